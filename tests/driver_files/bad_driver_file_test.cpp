// Damaged copies of a real driver file: each fault gets an error that names the file and the
// fault, never a crash. The same reading and layout run before any byte of a file executes.
#include "scsiport/host/driver_module.h"
#include "scsiport/host/pe_image.h"
#include "scsiport/host/port_driver_operations.h"
#include "tests/driver_files/driver_files.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace orvo::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace pe = scsiport::pe;

// Reads a little-endian 32-bit word; the top byte is widened to 32 bits before the shift by 24 so
// it cannot overflow a signed int, and at() throws std::out_of_range past the end instead of
// reading beyond the buffer.
std::uint32_t get32(const Bytes& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t{b.at(at + 3)} << 24;
}
void put32(Bytes& b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint16_t value) {
    b.at(at) = static_cast<std::uint8_t>(value);
    b.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Where the fields the corruptions touch sit in the pristine file.
struct Layout {
    // File offsets of the COFF header (just after the four-byte PE signature), of the optional
    // header, and of the section table.
    std::size_t coff, optional, sections;
    pe::Image image;

    // The word at 0x3C gives where the PE signature starts, and the optional header's size sits at
    // bytes 16–17 of the 20-byte COFF header; for example, a signature at 0x80 with a 224-byte
    // optional header gives coff 0x84, optional 0x98 and sections 0x178.
    explicit Layout(const Bytes& file) : image(pe::parse(file)) {
        coff = get32(file, 0x3C) + 4;
        optional = coff + 20;
        sections = optional + (file.at(coff + 16) | file.at(coff + 17) << 8);
    }
    // The data directories begin 96 bytes into a PE32 optional header, eight bytes each; the table
    // below uses index 1 (imports) and 5 (base relocations).
    std::size_t directory(unsigned index) const { return optional + 96 + 8 * index; }
    // Finds the section whose raw data covers the RVA; for example, a section at RVA 0x1000 with
    // raw data at 0x400 maps RVA 0x1234 to offset 0x634.
    std::size_t file_offset(std::uint32_t rva) const {
        for (const pe::Section& s : image.sections) {
            if (rva >= s.virtual_address && rva < s.virtual_address + s.raw_size) return s.raw_offset + rva - s.virtual_address;
        }
        throw std::out_of_range("RVA not in the file");
    }
};

// Zeroes the whole match before copying, so a shorter replacement stays NUL-terminated; a missing
// match fails the test and returns without changing the file.
void replace_text(Bytes& file, std::string_view from, std::string_view to) {
    const auto at = std::search(file.begin(), file.end(), from.begin(), from.end());
    ASSERT_NE(at, file.end()) << from;
    std::fill_n(at, from.size(), 0);
    std::copy(to.begin(), to.end(), at);
}

struct Corruption {
    const char* name;
    std::function<void(Bytes&, const Layout&)> apply;
    const char* fault; // what the error must say
};

// Each entry damages a fresh copy of the pristine file; the offsets come from the Layout of that
// pristine file, so they stay valid whatever an earlier corruption did. The section offsets
// written are VirtualAddress at +12 of the last 40-byte section header and PointerToRawData at +20
// of the first; the optional-header offsets are entry point +16, image size +56 and subsystem +68.
const Corruption kCorruptions[] = {
    {"Empty", [](Bytes& f, const Layout&) { f.clear(); }, "no MZ header"},
    {"TruncatedInHeaders", [](Bytes& f, const Layout& l) { f.resize(l.coff + 10); }, "runs past the end"},
    {"TruncatedInSections", [](Bytes& f, const Layout&) { f.resize(f.size() / 2); }, "runs past the end of the file"},
    {"NoPeSignature", [](Bytes& f, const Layout& l) { f.at(l.coff - 4) = 'X'; }, "no PE signature"},
    {"MachineX64", [](Bytes& f, const Layout& l) { put16(f, l.coff, 0x8664); }, "machine type 0x8664 is not i386"},
    {"Pe32Plus", [](Bytes& f, const Layout& l) { put16(f, l.optional, 0x20B); }, "is not PE32"},
    {"GuiSubsystem", [](Bytes& f, const Layout& l) { put16(f, l.optional + 68, 2); }, "subsystem 2 is not native"},
    {"HugeImageSize", [](Bytes& f, const Layout& l) { put32(f, l.optional + 56, 0xFFFFF000u); }, "image size"},
    {"SectionOutsideImage",
     [](Bytes& f, const Layout& l) { put32(f, l.sections + 40 * (l.image.sections.size() - 1) + 12, 0x00F00000u); },
     "lies outside the image"},
    {"SectionDataOutsideFile", [](Bytes& f, const Layout& l) { put32(f, l.sections + 20, 0x7FFFFF00u); },
     "runs past the end of the file"},
    {"RelocationOutsideImage",
     [](Bytes& f, const Layout& l) { put32(f, l.file_offset(get32(f, l.directory(5))), 0x00F00000u); },
     "relocation at RVA 0xF00"},
    {"RelocationTableMissing", [](Bytes& f, const Layout& l) { put32(f, l.directory(5), 0); }, "no base relocations"},
    {"EntryOutsideCode", [](Bytes& f, const Layout& l) { put32(f, l.optional + 16, l.image.image_size - 4); },
     "is not in a code section"},
    {"ImportByOrdinal",
     [](Bytes& f, const Layout& l) {
         // The first import descriptor starts with the RVA of its lookup table; setting the high
         // bit of that table's first entry turns it into an import by ordinal 5.
         const std::uint32_t lookup = get32(f, l.file_offset(get32(f, l.directory(1))));
         put32(f, l.file_offset(lookup), 0x80000005u);
     },
     "imports ordinal 5 from SCSIPORT.SYS"},
    {"ImportNotOffered",
     [](Bytes& f, const Layout&) { replace_text(f, "ScsiPortStallExecution", "ScsiPortStallForever"); },
     "imports ScsiPortStallForever from SCSIPORT.SYS, which the port driver does not offer"},
    {"ImportFromAnotherLibrary", [](Bytes& f, const Layout&) { replace_text(f, "SCSIPORT.SYS", "HAL.DLL"); },
     "from HAL.DLL, which the port driver does not offer"},
};

// The real loader in the 32-bit x86 build (it maps the image but runs nothing before every
// check has passed); elsewhere the same checks and the layout into a buffer.
void load_as_the_port_driver_would(const std::filesystem::path& path) {
#if defined(__i386__)
    const scsiport::DriverModule module(path);
#else
    // Without the i386 loader, every import is bound to 0x1000 and the image is laid out at
    // 0x40000000, so each check that reading and layout make still runs.
    const pe::DriverFileImage read = pe::read_driver_file(path);
    std::vector<std::uint8_t> target(read.image.image_size);
    const std::vector<std::uint32_t> addresses(std::size(scsiport::kPortDriverOperations), 0x1000);
    pe::lay_out_driver_file(read, 0x40000000u, target, addresses);
#endif
}

class BadDriverFileTest : public ::testing::TestWithParam<Corruption> {};

TEST_P(BadDriverFileTest, GetsAnErrorNamingTheFileAndTheFault) {
    Bytes file = read_windows_build_file("drivers/orvont.sys");
    ASSERT_FALSE(file.empty());
    // The Layout is taken before the corruption, because a damaged file may not parse.
    const Layout layout(file);
    GetParam().apply(file, layout);
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / (std::string("bad_") + GetParam().name + ".sys");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    // Any exception other than std::runtime_error escapes and fails the test, and so does a load
    // that succeeds.
    try {
        load_as_the_port_driver_would(path);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(GetParam().fault), std::string::npos) << error.what();
    }
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Corruptions, BadDriverFileTest, ::testing::ValuesIn(kCorruptions),
                         [](const ::testing::TestParamInfo<Corruption>& info) { return std::string(info.param.name); });

// The file is laid out twice, at its preferred base and 0x01230000 above it; each relocated word
// must differ by exactly that amount. Each operation gets its own address, 16 apart from the next,
// so an import bound to the wrong operation shows up.
TEST(DriverFileLayoutTest, RelocatesEveryAddressAndBindsEveryImport) {
    const Bytes file = read_windows_build_file("drivers/orvontx.sys");
    ASSERT_FALSE(file.empty());
    const std::filesystem::path path = windows_build_path("drivers/orvontx.sys");
    const pe::DriverFileImage read = pe::read_driver_file(path);
    std::vector<std::uint32_t> addresses(std::size(scsiport::kPortDriverOperations));
    for (std::size_t i = 0; i < addresses.size(); ++i) addresses[i] = 0xF0000000u + 16 * static_cast<std::uint32_t>(i);
    std::vector<std::uint8_t> at_base(read.image.image_size), moved(read.image.image_size);
    pe::lay_out_driver_file(read, read.image.image_base, at_base, addresses);
    pe::lay_out_driver_file(read, read.image.image_base + 0x01230000u, moved, addresses);
    for (std::uint32_t rva : read.image.relocations) {
        EXPECT_EQ(get32(moved, rva) - get32(at_base, rva), 0x01230000u) << "relocation at " << rva;
    }
    for (const pe::Import& import : read.image.imports) {
        // value() throws if the import is not an operation of the port driver, which fails the
        // test.
        const std::size_t index = pe::port_driver_operation(import).value();
        EXPECT_EQ(get32(moved, import.slot_rva), addresses[index]) << import.name;
    }
}

} // namespace
} // namespace orvo::test
