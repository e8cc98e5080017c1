// The port driver's reading of a Windows driver file, before any of it runs: the input is the
// file. Every check (headers, sections, relocations, imports, version resource, symbol table)
// and the layout into an image-sized heap block run on it; the sanitizers stop any read or
// write outside the file or the block. Runs without executing the image, on any host.
//
// Checked for every accepted input: every relocation and import slot lies inside the image,
// and the layout writes each bound import's address into its slot.

#include "scsiport/host/pe_image.h"
#include "scsiport/host/port_driver_operations.h"
#include "tests/fuzz/harness_checks.h"

#include <cstdint>
#include <map>
#include <vector>

namespace {

using namespace orvo::scsiport;

std::uint32_t word_at(const std::vector<std::uint8_t>& image, std::uint32_t at) {
    return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | std::uint32_t{image[at + 3]} << 24;
}

void check(bool condition, const char* what) {
    if (!condition) orvo::fuzz::property_broken("%s", what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvo::scsiport::pe::Image image;
    try {
        image = pe::parse({data, size});
    } catch (const pe::FormatError&) {
        return 0;
    }
    for (std::uint32_t rva : image.relocations) check(std::uint64_t{rva} + 4 <= image.image_size, "relocation outside");
    for (const pe::Import& i : image.imports) check(std::uint64_t{i.slot_rva} + 4 <= image.image_size, "slot outside");

    std::vector<std::uint8_t> laid_out(image.image_size);
    constexpr std::uint32_t kOperationBase = 0xF0000000u;
    try {
        pe::lay_out(image, {data, size}, 0x00400000u, laid_out, [](const pe::Import& import) -> std::optional<std::uint32_t> {
            const std::optional<std::size_t> index = pe::port_driver_operation(import);
            if (!index) return std::nullopt;
            return kOperationBase + 4 * static_cast<std::uint32_t>(*index);
        });
    } catch (const pe::FormatError&) {
        return 0; // an import the port driver does not offer
    }
    // A slot named twice holds the binding of the last import that names it.
    std::map<std::uint32_t, std::uint32_t> bound;
    for (const pe::Import& import : image.imports) {
        bound[import.slot_rva] = kOperationBase + 4 * static_cast<std::uint32_t>(pe::port_driver_operation(import).value());
    }
    for (const auto& [slot, address] : bound) check(word_at(laid_out, slot) == address, "import slot not bound");
    return 0;
}
