/*
 * Turns the bytes of a 32-bit x86 PE driver file into an Image and then into a loaded copy. parse
 * walks the headers and sections, then the base relocations, the imports by name, the version
 * resource's OriginalFilename and the COFF symbol at the entry point. Any bad structure throws
 * FormatError naming it and where it lies. Bytes does bounds-checked little-endian reads, and
 * Reader translates RVAs once set_layout has the sections. lay_out copies, rebases and binds the
 * image through a resolver; the *_driver_file functions prefix errors with the path and bind
 * imports to the port driver's operations.
 */
#include "scsiport/host/pe_image.h"

#include "scsiport/host/port_driver_operations.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

namespace orvo::scsiport::pe {

namespace {

// Offsets of the fields read, from the start of their header (PE/COFF, 32-bit form).
constexpr std::size_t kDosSize = 0x40, kDosNewHeader = 0x3C;
constexpr std::size_t kCoffSize = 20;
// The data directories start right after these 96 bytes, at 8 bytes (RVA, size) each.
constexpr std::size_t kOptionalFixedSize = 96; // PE32 optional header before its data directories
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSymbolSize = 18;
// Indexes into the data directories. A directory the header does not hold reads as RVA 0, size 0.
constexpr unsigned kDirectoryImport = 1, kDirectoryResource = 2, kDirectoryRelocation = 5;
// These caps bound the work a corrupt header can cause. Too many sections, more than
// kMaximumImports imports over all libraries together, or a longer name make parse throw. Two
// cases are softer: an entry symbol's name is cut at kMaximumName, and an OriginalFilename that
// long is left unset.
constexpr unsigned kMaximumSections = 96;
constexpr unsigned kMaximumImports = 4096;
constexpr std::size_t kMaximumName = 256;
// Type 0 only pads a block and is skipped. Type 3 adds the load delta to a full 32-bit word.
// read_relocations rejects every other type.
constexpr std::uint16_t kRelocationAbsolute = 0, kRelocationHighLow = 3;
constexpr std::uint32_t kResourceVersion = 16;

// The 16 bytes hold "0x", up to eight hex digits and the NUL; 332 prints as 0x14C.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// Bounds-checked little-endian reads from a byte range; `what` names the structure in the error.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }

    void require(std::uint64_t offset, std::uint64_t length, const char* what) const {
        // length is compared with what is left after offset, so offset + length cannot overflow.
        // With 100 bytes, offset 98 and length 4 fails (4 > 2), while offset 100 with length 0
        // passes.
        if (offset > bytes_.size() || length > bytes_.size() - offset) {
            throw FormatError(std::string(what) + " at " + hex(static_cast<std::uint32_t>(offset)) +
                              " runs past the end of the data (" + std::to_string(bytes_.size()) +
                              " bytes)");
        }
    }
    std::uint16_t u16(std::uint64_t offset, const char* what) const {
        require(offset, 2, what);
        return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    std::uint32_t u32(std::uint64_t offset, const char* what) const {
        require(offset, 4, what);
        return static_cast<std::uint32_t>(bytes_[offset]) | static_cast<std::uint32_t>(bytes_[offset + 1]) << 8 |
               static_cast<std::uint32_t>(bytes_[offset + 2]) << 16 |
               static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
    }
    std::span<const std::uint8_t> slice(std::uint64_t offset, std::uint64_t length, const char* what) const {
        require(offset, length, what);
        return bytes_.subspan(offset, length);
    }

private:
    std::span<const std::uint8_t> bytes_;
};

struct Directory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

// The file as the parser walks it: the headers found so far and RVA-to-file translation.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> file) : file_(file) {}

    const Bytes& file() const { return file_; }

    // `length` bytes at `rva`, as stored in the file: in the headers or in one section's data.
    std::span<const std::uint8_t> at_rva(std::uint32_t rva, std::uint32_t length, const char* what) const {
        // An RVA range inside the headers is also a file offset, and parse has made sure the
        // headers lie within the file. Any other range must fall inside one section's stored
        // bytes. For a section at RVA 0x1000 with 0x200 bytes stored from file offset 0x400, RVA
        // 0x1010 reads file offset 0x410; an RVA in the zero-filled rest of the section throws.
        // Anything beyond the headers needs set_layout to have been called first.
        if (std::uint64_t{rva} + length <= headers_size_) return file_.slice(rva, length, what);
        for (const Section& section : *sections_) {
            if (rva >= section.virtual_address &&
                std::uint64_t{rva} + length <= std::uint64_t{section.virtual_address} + section.raw_size) {
                return file_.slice(std::uint64_t{section.raw_offset} + (rva - section.virtual_address), length, what);
            }
        }
        throw FormatError(std::string(what) + " at RVA " + hex(rva) + " (" + std::to_string(length) +
                          " bytes) is not stored in the file");
    }
    std::uint32_t u32_at_rva(std::uint32_t rva, const char* what) const { return Bytes(at_rva(rva, 4, what)).u32(0, what); }
    std::uint16_t u16_at_rva(std::uint32_t rva, const char* what) const { return Bytes(at_rva(rva, 2, what)).u16(0, what); }

    // A NUL-terminated name at `rva`, within one stored range.
    std::string name_at_rva(std::uint32_t rva, const char* what) const {
        // Each byte is looked up by itself. The NUL must come within kMaximumName bytes and every
        // byte before it must be stored, or the read throws.
        std::string name;
        for (std::uint32_t i = 0; i < kMaximumName; ++i) {
            const std::uint8_t c = at_rva(rva + i, 1, what)[0];
            if (c == 0) return name;
            name.push_back(static_cast<char>(c));
        }
        throw FormatError(std::string(what) + " at RVA " + hex(rva) + " is longer than " +
                          std::to_string(kMaximumName) + " bytes");
    }

    void set_layout(std::uint32_t headers_size, const std::vector<Section>& sections) {
        // Keeps a pointer to the vector, not a copy. The vector must stay alive and unchanged
        // while RVAs are translated, which parse ensures by calling this only after read_sections
        // has filled it.
        headers_size_ = headers_size;
        sections_ = &sections;
    }

private:
    Bytes file_;
    std::uint32_t headers_size_ = 0;
    const std::vector<Section>* sections_ = nullptr;
};

void read_sections(const Reader& reader, std::size_t table, unsigned count, Image& image) {
    // Reads count 40-byte headers starting at file offset table. Sections must ascend by RVA
    // without overlapping the headers or each other, end within image_size, and keep their stored
    // bytes inside the file; lay_out copies by these fields with no checks of its own. Example:
    // headers_size 0x400 and a first section at 0x1000 of 0x300 bytes leave previous_end at
    // 0x1300, so a next section at 0x1200 throws.
    if (count == 0 || count > kMaximumSections) {
        throw FormatError("section count " + std::to_string(count) + " is out of range (1 to " +
                          std::to_string(kMaximumSections) + ")");
    }
    std::uint32_t previous_end = image.headers_size;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t at = table + i * kSectionHeaderSize;
        const std::span<const std::uint8_t> raw_name = reader.file().slice(at, 8, "section header");
        Section section;
        // The name runs to the first NUL. An eight-character name has no NUL and keeps all eight
        // bytes.
        section.name.assign(raw_name.begin(), std::find(raw_name.begin(), raw_name.end(), 0));
        section.virtual_size = reader.file().u32(at + 8, "section header");
        section.virtual_address = reader.file().u32(at + 12, "section header");
        section.raw_size = reader.file().u32(at + 16, "section header");
        section.raw_offset = reader.file().u32(at + 20, "section header");
        section.characteristics = reader.file().u32(at + 36, "section header");
        // A virtual size of 0 takes the stored size, so such a section spans exactly its stored
        // bytes.
        if (section.virtual_size == 0) section.virtual_size = section.raw_size;
        // Stored bytes beyond the section's span are padding to the file alignment.
        section.raw_size = std::min(section.raw_size, section.virtual_size);
        const std::string label = "section " + std::to_string(i) + " '" + section.name + "'";
        if (section.virtual_address < previous_end) {
            throw FormatError(label + " at RVA " + hex(section.virtual_address) +
                              " overlaps the headers or the section before it");
        }
        const std::uint64_t end = std::uint64_t{section.virtual_address} + section.virtual_size;
        if (end > image.image_size) {
            throw FormatError(label + " (RVA " + hex(section.virtual_address) + ", " +
                              std::to_string(section.virtual_size) + " bytes) lies outside the image (" +
                              std::to_string(image.image_size) + " bytes)");
        }
        if (std::uint64_t{section.raw_offset} + section.raw_size > reader.file().size()) {
            throw FormatError(label + " data (file offset " + hex(section.raw_offset) + ", " +
                              std::to_string(section.raw_size) + " bytes) runs past the end of the file (" +
                              std::to_string(reader.file().size()) + " bytes)");
        }
        previous_end = static_cast<std::uint32_t>(end);
        image.sections.push_back(std::move(section));
    }
}

void read_relocations(const Reader& reader, Directory directory, Image& image) {
    // The table is a run of blocks. Each block is a page RVA and a block size that counts its own
    // 8-byte header, followed by 2-byte entries: the top 4 bits give the type and the low 12 bits
    // the offset in the page. Entry 0x3123 in a block for page 0x1000 records RVA 0x1123. A
    // missing table throws, because lay_out must be able to move the image. Fewer than 8 bytes
    // left after the last block are ignored.
    if (directory.rva == 0 || directory.size == 0) {
        throw FormatError("no base relocations: the image cannot be loaded at another address");
    }
    const Bytes table(reader.at_rva(directory.rva, directory.size, "base relocation table"));
    std::uint32_t block = 0;
    while (block + 8 <= table.size()) {
        const std::uint32_t page = table.u32(block, "relocation block");
        const std::uint32_t block_size = table.u32(block + 4, "relocation block");
        // A size below 8 would never advance block, an odd size would split an entry, and one past
        // the table would read beyond it.
        if (block_size < 8 || block_size % 2 != 0 || block_size > table.size() - block) {
            throw FormatError("relocation block at RVA " + hex(directory.rva + block) + " has a bad size (" +
                              std::to_string(block_size) + ")");
        }
        for (std::uint32_t entry = block + 8; entry < block + block_size; entry += 2) {
            const std::uint16_t value = table.u16(entry, "relocation entry");
            const std::uint16_t type = value >> 12;
            const std::uint64_t target = std::uint64_t{page} + (value & 0x0FFF);
            if (type == kRelocationAbsolute) continue; // padding
            if (type != kRelocationHighLow) {
                throw FormatError("relocation type " + std::to_string(type) + " at RVA " +
                                  hex(static_cast<std::uint32_t>(target)) + " is not a 32-bit x86 relocation");
            }
            // Checking the full 4 bytes here lets lay_out patch the word without bounds checks of
            // its own.
            if (target + 4 > image.image_size) {
                throw FormatError("relocation at RVA " + hex(static_cast<std::uint32_t>(target)) +
                                  " lies outside the image (" + std::to_string(image.image_size) + " bytes)");
            }
            image.relocations.push_back(static_cast<std::uint32_t>(target));
        }
        block += block_size;
    }
}

void read_imports(const Reader& reader, Directory directory, Image& image) {
    // Walks 20-byte descriptors until one whose lookup table, name and address table RVAs are all
    // 0; the directory's size is not used. Each lookup entry is the RVA of a 2-byte hint followed
    // by the name, hence entry + 2. The address slot for entry i is at slots + 4 * i. A file with
    // no import directory gets no imports.
    if (directory.rva == 0) return;
    for (std::uint32_t descriptor = directory.rva;; descriptor += 20) {
        const std::uint32_t lookup = reader.u32_at_rva(descriptor, "import descriptor");
        const std::uint32_t name_rva = reader.u32_at_rva(descriptor + 12, "import descriptor");
        const std::uint32_t slots = reader.u32_at_rva(descriptor + 16, "import descriptor");
        if (lookup == 0 && name_rva == 0 && slots == 0) return;
        const std::string library = reader.name_at_rva(name_rva, "import library name");
        // Without a lookup table, the names are read from the address table itself.
        const std::uint32_t names = lookup != 0 ? lookup : slots;
        for (std::uint32_t index = 0;; ++index) {
            if (image.imports.size() >= kMaximumImports) {
                throw FormatError("more than " + std::to_string(kMaximumImports) + " imports");
            }
            const std::uint32_t entry = reader.u32_at_rva(names + index * 4, "import lookup table");
            if (entry == 0) break;
            // A set high bit means an import by ordinal. port_driver_operation matches operations
            // by name only, so such an import could not be bound.
            if ((entry & 0x80000000u) != 0) {
                throw FormatError("imports ordinal " + std::to_string(entry & 0xFFFF) + " from " + library +
                                  "; only imports by name are bound");
            }
            Import import;
            import.library = library;
            import.name = reader.name_at_rva(entry + 2, "import name");
            import.slot_rva = slots + index * 4;
            if (std::uint64_t{import.slot_rva} + 4 > image.image_size) {
                throw FormatError("import address slot of " + import.name + " at RVA " + hex(import.slot_rva) +
                                  " lies outside the image");
            }
            image.imports.push_back(std::move(import));
        }
    }
}

// The first resource under `id` (or the first of any id when id is 0) of a resource directory;
// returns the entry's offset field. Resource offsets are relative to the resource section.
std::optional<std::uint32_t> resource_entry(const Bytes& resources, std::uint32_t directory, std::uint32_t id) {
    // A directory is a 16-byte header, with the counts of named and numbered entries at 12 and 14,
    // followed by 8-byte entries, named ones first. A named entry has the high bit of its first
    // word set, so a nonzero id matches numbered entries only, while id 0 takes the first entry of
    // either kind. In the returned word a set high bit marks a subdirectory and a clear one a data
    // entry. An offset outside the table makes the read throw rather than return nothing.
    const unsigned named = resources.u16(directory + 12, "resource directory");
    const unsigned numbered = resources.u16(directory + 14, "resource directory");
    for (unsigned i = 0; i < named + numbered; ++i) {
        const std::uint32_t entry = directory + 16 + i * 8;
        const std::uint32_t entry_id = resources.u32(entry, "resource entry");
        if (id == 0 || ((entry_id & 0x80000000u) == 0 && entry_id == id)) return resources.u32(entry + 4, "resource entry");
    }
    return std::nullopt;
}

// "OriginalFilename" of the version resource: the key in UTF-16, its value after the padding
// that aligns it to 32 bits within the version data.
std::optional<std::string> read_original_filename(const Reader& reader, Directory directory) {
    if (directory.rva == 0 || directory.size == 0) return std::nullopt;
    const Bytes resources(reader.at_rva(directory.rva, directory.size, "resource table"));
    // Type directory -> the version resource's name directory -> its first language -> data.
    const std::optional<std::uint32_t> names = resource_entry(resources, 0, kResourceVersion);
    // The levels must be a subdirectory, another subdirectory, then a data entry. Any other shape
    // leaves the name unset.
    if (!names || (*names & 0x80000000u) == 0) return std::nullopt;
    const std::optional<std::uint32_t> languages = resource_entry(resources, *names & 0x7FFFFFFFu, 0);
    if (!languages || (*languages & 0x80000000u) == 0) return std::nullopt;
    const std::optional<std::uint32_t> node = resource_entry(resources, *languages & 0x7FFFFFFFu, 0);
    if (!node || (*node & 0x80000000u) != 0) return std::nullopt;
    // The data entry holds an RVA, not an offset into the resource table, so the version bytes are
    // fetched through at_rva.
    const std::uint32_t data_rva = resources.u32(*node, "resource data entry");
    const std::uint32_t data_size = resources.u32(*node + 4, "resource data entry");
    const Bytes version(reader.at_rva(data_rva, data_size, "version resource"));
    constexpr std::u16string_view key = u"OriginalFilename";
    // Scans every 2-byte position for the key with its NUL, and the first match wins. The value
    // starts at the next multiple of 4 from the start of the version data: a key at 0x30 ends, NUL
    // included, at 0x52, which rounds up to 0x54.
    for (std::uint32_t at = 0; at + (key.size() + 1) * 2 <= version.size(); at += 2) {
        bool match = true;
        for (std::size_t i = 0; i <= key.size() && match; ++i) {
            const char16_t expected = i < key.size() ? key[i] : u'\0';
            match = version.u16(at + i * 2, "version resource") == expected;
        }
        if (!match) continue;
        std::uint32_t value = (at + static_cast<std::uint32_t>(key.size() + 1) * 2 + 3) & ~3u;
        std::string name;
        while (value + 2 <= version.size() && name.size() < kMaximumName) {
            const std::uint16_t c = version.u16(value, "version resource");
            if (c == 0) return name;
            // Characters outside ASCII become '?'. A value with no NUL within the data, or within
            // kMaximumName characters, leaves the name unset.
            name.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            value += 2;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The external symbol at the entry point, from the COFF symbol table when the file keeps one;
// a stdcall name loses its leading underscore and its "@n" argument size.
std::optional<std::string> read_entry_symbol(const Bytes& file, std::uint32_t table, std::uint32_t count,
                                             const Image& image) {
    // The symbol table sits at a file offset, 18 bytes per record, with the string table right
    // after it; a table that does not fit in the file gives no name rather than an error. Each
    // record gives its value at 8, its 1-based section number at 12, its storage class at 16, and
    // at 17 the count of auxiliary records to skip. The first external symbol whose section RVA
    // plus value equals the entry RVA wins: "_DriverEntry@8" yields "DriverEntry".
    if (table == 0 || count == 0 || std::uint64_t{table} + std::uint64_t{count} * kSymbolSize > file.size()) {
        return std::nullopt;
    }
    const std::uint64_t strings = std::uint64_t{table} + std::uint64_t{count} * kSymbolSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = table + std::uint64_t{i} * kSymbolSize;
        const std::uint32_t value = file.u32(at + 8, "symbol");
        const std::uint16_t section = file.u16(at + 12, "symbol");
        const std::uint8_t storage = file.slice(at + 16, 1, "symbol")[0];
        const std::uint8_t auxiliary = file.slice(at + 17, 1, "symbol")[0];
        i += auxiliary;
        // Section number 0, and numbers past the section count such as 0xFFFF, name no section
        // here.
        if (storage != 2 /* external */ || section == 0 || section > image.sections.size()) continue;
        if (std::uint64_t{image.sections[section - 1].virtual_address} + value != image.entry_rva) continue;
        std::string name;
        // A zero first word means the name lies in the string table, at the offset given in the
        // next word. It is cut at kMaximumName bytes or at the end of the file.
        if (file.u32(at, "symbol") == 0) {
            for (std::uint64_t c = strings + file.u32(at + 4, "symbol"); name.size() < kMaximumName; ++c) {
                if (c >= file.size() || file.slice(c, 1, "symbol name")[0] == 0) break;
                name.push_back(static_cast<char>(file.slice(c, 1, "symbol name")[0]));
            }
        } else {
            const std::span<const std::uint8_t> raw = file.slice(at, 8, "symbol");
            name.assign(raw.begin(), std::find(raw.begin(), raw.end(), 0));
        }
        if (!name.empty() && name.front() == '_') name.erase(0, 1);
        if (const std::size_t at_sign = name.find('@'); at_sign != std::string::npos) name.resize(at_sign);
        return name;
    }
    return std::nullopt;
}

} // namespace

Image parse(std::span<const std::uint8_t> bytes) {
    // Each header check gives the later reads their ground: the DOS header's offset leads to the
    // PE signature and the COFF header, whose optional-header size bounds the data directories.
    // Only i386, PE32 images with the native subsystem pass.
    Reader reader(bytes);
    const Bytes& file = reader.file();
    // With at least 64 bytes, the new-header offset at 0x3C can be read and bytes[0] and bytes[1]
    // indexed directly.
    if (file.size() < kDosSize || bytes[0] != 'M' || bytes[1] != 'Z') {
        throw FormatError("not a Windows image file (no MZ header)");
    }
    const std::uint32_t pe = file.u32(kDosNewHeader, "DOS header");
    // Requiring the signature and the 20-byte COFF header here keeps the direct indexing below
    // inside the file.
    file.require(pe, 4 + kCoffSize, "PE header");
    if (bytes[pe] != 'P' || bytes[pe + 1] != 'E' || bytes[pe + 2] != 0 || bytes[pe + 3] != 0) {
        throw FormatError("no PE signature at " + hex(pe));
    }
    const std::size_t coff = pe + 4;
    Image image;
    image.machine = file.u16(coff, "COFF header");
    if (image.machine != kMachineI386) {
        throw FormatError("machine type " + hex(image.machine) + " is not i386 (0x14C)");
    }
    const unsigned section_count = file.u16(coff + 2, "COFF header");
    const std::uint32_t symbol_table = file.u32(coff + 8, "COFF header");
    const std::uint32_t symbol_count = file.u32(coff + 12, "COFF header");
    const std::uint16_t optional_size = file.u16(coff + 16, "COFF header");
    const std::size_t optional = coff + kCoffSize;
    if (optional_size < kOptionalFixedSize) {
        throw FormatError("optional header of " + std::to_string(optional_size) + " bytes is too short for PE32");
    }
    file.require(optional, optional_size, "optional header");
    if (file.u16(optional, "optional header") != kOptionalMagicPe32) {
        throw FormatError("optional header magic " + hex(file.u16(optional, "optional header")) +
                          " is not PE32 (0x10B)");
    }
    // These are PE32 optional header fields: entry point at 16, image base at 28, image size at
    // 56, headers size at 60, subsystem at 68 and directory count at 92.
    image.entry_rva = file.u32(optional + 16, "optional header");
    image.image_base = file.u32(optional + 28, "optional header");
    image.image_size = file.u32(optional + 56, "optional header");
    image.headers_size = file.u32(optional + 60, "optional header");
    image.subsystem = file.u16(optional + 68, "optional header");
    if (image.subsystem != kSubsystemNative) {
        throw FormatError("subsystem " + std::to_string(image.subsystem) + " is not native (1): not a driver");
    }
    if (image.image_size == 0 || image.image_size > kMaximumImageSize) {
        throw FormatError("image size " + std::to_string(image.image_size) + " is out of range (1 to " +
                          std::to_string(kMaximumImageSize) + " bytes)");
    }
    const std::size_t section_table = optional + optional_size;
    // The headers must cover the section table and fit both the image and the file. at_rva reads
    // RVAs below headers_size straight from the file, and lay_out copies that many bytes into the
    // target.
    if (image.headers_size > image.image_size || image.headers_size > file.size() ||
        image.headers_size < section_table + section_count * kSectionHeaderSize) {
        throw FormatError("headers size " + std::to_string(image.headers_size) +
                          " does not cover the section table or exceeds the image or the file");
    }
    const std::uint32_t directory_count = file.u32(optional + 92, "optional header");
    auto directory = [&](unsigned index) {
        Directory entry;
        // A directory is read only when the header counts it and the optional header is long
        // enough to hold it; otherwise it stays empty.
        if (index < directory_count && kOptionalFixedSize + (index + 1) * 8 <= optional_size) {
            entry.rva = file.u32(optional + kOptionalFixedSize + index * 8, "data directory");
            entry.size = file.u32(optional + kOptionalFixedSize + index * 8 + 4, "data directory");
        }
        return entry;
    };

    // Sections come before every other table because the later readers translate RVAs through
    // them.
    read_sections(reader, section_table, section_count, image);
    reader.set_layout(image.headers_size, image.sections);
    // The entry must lie in the stored bytes of a section whose executable() is true, not in a
    // zero-filled tail.
    const bool entry_in_code = std::any_of(image.sections.begin(), image.sections.end(), [&](const Section& s) {
        return s.executable() && image.entry_rva >= s.virtual_address &&
               image.entry_rva < std::uint64_t{s.virtual_address} + s.raw_size;
    });
    if (!entry_in_code) throw FormatError("entry point RVA " + hex(image.entry_rva) + " is not in a code section");
    read_relocations(reader, directory(kDirectoryRelocation), image);
    read_imports(reader, directory(kDirectoryImport), image);
    image.original_filename = read_original_filename(reader, directory(kDirectoryResource));
    image.entry_symbol = read_entry_symbol(file, symbol_table, symbol_count, image);
    return image;
}

void lay_out(const Image& image, std::span<const std::uint8_t> file, std::uint32_t load_address,
             std::span<std::uint8_t> target, const ImportResolver& resolve) {
    // target must be exactly image_size bytes and file the same bytes parse checked, since the
    // copies rely on those checks alone. Zeroing first makes unstored section tails and gaps read
    // as 0. Then come the headers and each section's stored bytes, then delta is added to every
    // relocated word, then each import slot gets its resolved address. A resolver that returns
    // nothing makes this throw, with the target left partly written.
    if (target.size() != image.image_size) throw FormatError("layout target does not match the image size");
    std::fill(target.begin(), target.end(), std::uint8_t{0});
    std::copy_n(file.begin(), image.headers_size, target.begin());
    for (const Section& section : image.sections) {
        std::copy_n(file.begin() + section.raw_offset, section.raw_size, target.begin() + section.virtual_address);
    }
    auto store = [&](std::uint32_t rva, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) target[rva + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // Image base 0x10000 loaded at 0x80001000 gives a delta of 0x7FFF1000, so a stored 0x00010123
    // becomes 0x80001123. A load below the base wraps the same way.
    const std::uint32_t delta = load_address - image.image_base; // modulo 2^32, as the CPU adds it
    for (std::uint32_t rva : image.relocations) {
        // Words are read from the target after the copies, so a relocation in a zero-filled tail
        // turns 0 into delta.
        const std::uint32_t value = static_cast<std::uint32_t>(target[rva]) | static_cast<std::uint32_t>(target[rva + 1]) << 8 |
                                    static_cast<std::uint32_t>(target[rva + 2]) << 16 |
                                    static_cast<std::uint32_t>(target[rva + 3]) << 24;
        store(rva, value + delta);
    }
    for (const Import& import : image.imports) {
        const std::optional<std::uint32_t> address = resolve(import);
        if (!address) {
            throw FormatError("imports " + import.name + " from " + import.library +
                              ", which the port driver does not offer");
        }
        store(import.slot_rva, *address);
    }
}

std::optional<std::size_t> port_driver_operation(const Import& import) {
    // Only the import's library name is uppercased, so this matches only if kPortDriverLibrary is
    // written in capitals. The operation name must match exactly, and its index in
    // kPortDriverOperations is the result.
    const bool from_port_driver = std::equal(import.library.begin(), import.library.end(), kPortDriverLibrary.begin(),
                                             kPortDriverLibrary.end(), [](char a, char b) {
                                                 return std::toupper(static_cast<unsigned char>(a)) == b;
                                             });
    if (!from_port_driver) return std::nullopt;
    const auto* found = std::find(std::begin(kPortDriverOperations), std::end(kPortDriverOperations), import.name);
    if (found == std::end(kPortDriverOperations)) return std::nullopt;
    return static_cast<std::size_t>(found - std::begin(kPortDriverOperations));
}

DriverFileImage read_driver_file(const std::filesystem::path& path) {
    DriverFileImage file;
    file.path = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FormatError("driver file " + path.string() + ": cannot be opened");
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which the size check below rejects.
    const std::streamoff size = in.tellg();
    // A file larger than any image it could hold is not read in.
    if (size < 0 || size > std::streamoff{kMaximumImageSize}) {
        throw FormatError("driver file " + path.string() + ": size " + std::to_string(size) +
                          " is out of range for a driver");
    }
    in.seekg(0);
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The parse error is thrown again with the path in front, so the message names the file.
    try {
        file.image = parse(file.bytes);
    } catch (const FormatError& fault) {
        throw FormatError("driver file " + path.string() + ": " + fault.what());
    }
    return file;
}

void lay_out_driver_file(const DriverFileImage& file, std::uint32_t load_address, std::span<std::uint8_t> target,
                         std::span<const std::uint32_t> operation_addresses) {
    try {
        // operation_addresses is indexed like kPortDriverOperations, so an import found at index 3
        // gets operation_addresses[3]. An index past the span counts as not offered, and lay_out
        // then throws naming the import and its library.
        lay_out(file.image, file.bytes, load_address, target, [&](const Import& import) -> std::optional<std::uint32_t> {
            const std::optional<std::size_t> index = port_driver_operation(import);
            if (!index || *index >= operation_addresses.size()) return std::nullopt;
            return operation_addresses[*index];
        });
    } catch (const FormatError& fault) {
        throw FormatError("driver file " + file.path.string() + ": " + fault.what());
    }
}

} // namespace orvo::scsiport::pe
