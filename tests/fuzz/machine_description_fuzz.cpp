// The machine description: any text given as machine.toml is either a description whose
// parts fit together or an error that names the file; nothing else escapes.

#include "machine/description.h"
#include "tests/fuzz/harness_checks.h"

#include <algorithm>
#include <string_view>

namespace {

using orvo::fuzz::property_broken;
using orvo::machine::MachineDescription;

// Runs only on a description that parse_description returned without throwing, so every
// property_broken here marks a value the parser let through. Example: io_base 0xFFF0 with
// io_length 32 sums to 0x10010, past the 0x10000 ports of the I/O space.
void check_accepted(const MachineDescription& d) {
    if (d.card.io_base + d.card.io_length > 0x10000) property_broken("the card's range leaves the I/O space");
    for (std::size_t i = 0; i < d.devices.size(); ++i) {
        if (d.devices[i].id > 6) property_broken("SCSI id %u accepted", d.devices[i].id);
        // Each device is compared only with those before it, so every pair is checked once and a
        // duplicate id is reported at its second occurrence.
        for (std::size_t k = 0; k < i; ++k) {
            if (d.devices[k].id == d.devices[i].id) property_broken("SCSI id %u accepted twice", d.devices[i].id);
        }
        // The limits of 8, 16 and 4 bytes are the INQUIRY field widths that the message names.
        if (d.devices[i].vendor.size() > 8 || d.devices[i].product.size() > 16 || d.devices[i].revision.size() > 4) {
            property_broken("device identification longer than INQUIRY holds");
        }
    }
    for (std::size_t i = 0; i < d.pc_cards.size(); ++i) {
        // Only when the card is present does its socket count as taken; after that, PC cards are
        // compared pairwise as the devices are.
        if (d.card.present && d.pc_cards[i].socket == d.card.socket) property_broken("a socket holds two cards");
        for (std::size_t k = 0; k < i; ++k) {
            if (d.pc_cards[k].socket == d.pc_cards[i].socket) property_broken("a socket holds two cards");
        }
    }
    for (const auto& device : d.isa_devices) {
        if (device.io_base + device.io_length > 0x10000) property_broken("an ISA device's range leaves the I/O space");
        if (device.irq && *device.irq > 15) property_broken("IRQ %u accepted", *device.irq);
    }
}

} // namespace

// Only DescriptionError is caught, so any other exception type leaves the fuzz target uncaught.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        check_accepted(orvo::machine::parse_description(text, "/nonexistent", "machine.toml"));
    } catch (const orvo::machine::DescriptionError& error) {
        // The error must begin with the file name passed as the third argument, not with the
        // directory.
        if (!std::string_view(error.what()).starts_with("machine.toml")) {
            property_broken("an error that does not name the file: %s", error.what());
        }
    }
    return 0;
}
