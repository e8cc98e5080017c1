#pragma once
// A driver file in the Windows image format (PE32), read and checked the way the port driver
// must before it runs a line of it: headers, sections, base relocations, imports, and the two
// things the host learns from it (the build, from the version resource; the entry's name, from
// the symbol table when the file carries one). Reading and laying out are plain data work on
// any host; only running the image needs a 32-bit x86 process (see pe_module.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvo::scsiport::pe {

// A fault in the file; the message names the fault, the caller adds the file's name.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kOptionalMagicPe32 = 0x010B;
inline constexpr std::uint16_t kSubsystemNative = 1;
// No driver comes near this; a larger claim is a damaged header, not a reason to allocate.
inline constexpr std::uint32_t kMaximumImageSize = 16u << 20;

struct Section {
    std::string name;
    std::uint32_t virtual_address = 0;
    std::uint32_t virtual_size = 0; // bytes the section spans in the image
    std::uint32_t raw_offset = 0;
    std::uint32_t raw_size = 0; // bytes of it stored in the file (the rest is zero)
    std::uint32_t characteristics = 0;

    bool executable() const { return (characteristics & 0x20000020u) != 0; } // code or execute
};

struct Import {
    std::string library;
    std::string name;
    std::uint32_t slot_rva = 0; // the import address table slot the loader fills
};

struct Image {
    std::uint16_t machine = 0;
    std::uint16_t subsystem = 0;
    std::uint32_t image_base = 0;
    std::uint32_t image_size = 0;
    std::uint32_t headers_size = 0;
    std::uint32_t entry_rva = 0;
    std::vector<Section> sections;
    std::vector<Import> imports;
    std::vector<std::uint32_t> relocations; // RVAs of 32-bit absolute addresses
    std::optional<std::string> original_filename; // from the version resource
    std::optional<std::string> entry_symbol;      // from the COFF symbol table, undecorated
};

// Reads and checks the whole file. Throws FormatError naming the fault.
Image parse(std::span<const std::uint8_t> file);

// The address an import is bound to, or nothing when the port driver does not offer it.
using ImportResolver = std::function<std::optional<std::uint32_t>(const Import&)>;

// Lays the image out in `target` (image_size bytes) as if loaded at `load_address`: headers
// and sections copied, the rest zero, base relocations applied, every import bound through
// `resolve`. Throws FormatError naming the first import `resolve` refuses.
void lay_out(const Image& image, std::span<const std::uint8_t> file, std::uint32_t load_address,
             std::span<std::uint8_t> target, const ImportResolver& resolve);

// Where an import goes among the port driver's operations (index into kPortDriverOperations),
// or nothing when it is not one of them. The library name is compared without regard to case,
// as Windows does.
std::optional<std::size_t> port_driver_operation(const Import& import);

// A driver file read from disk and checked; every error names the file.
struct DriverFileImage {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
    Image image;
};

// Throws FormatError "driver file <path>: <fault>".
DriverFileImage read_driver_file(const std::filesystem::path& path);

// lay_out for a file read by read_driver_file, binding the port driver's operations to
// `operation_addresses` (one per kPortDriverOperations entry); errors name the file.
void lay_out_driver_file(const DriverFileImage& file, std::uint32_t load_address, std::span<std::uint8_t> target,
                         std::span<const std::uint32_t> operation_addresses);

} // namespace orvo::scsiport::pe
