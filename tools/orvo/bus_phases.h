#pragma once
// The bus phases read off the wires, as a logic analyser's SCSI decoder reads them: RST is a
// reset; SEL with I/O a reselection, without it a selection; neither BSY nor SEL is bus
// free; BSY alone after bus free (or reset) is arbitration; an information transfer phase,
// named by MSG, C/D and I/O, begins when the target asserts REQ with them and lasts until it
// asks for another. A byte is taken at each rising edge of ACK in an information phase.

#include "machine/scsi/bus_waveform.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvo::tool {

enum class PhaseKind : std::uint8_t {
    BusFree, Arbitration, Selection, Reselection,
    DataOut, DataIn, Command, Status, Reserved, MessageOut, MessageIn,
    Reset,
};

struct PhaseLabel {
    std::string_view full;
    std::string_view brief;  // where the full one does not fit
};
PhaseLabel phase_label(PhaseKind kind);
bool is_information_phase(PhaseKind kind);

struct BusPhase {
    PhaseKind kind = PhaseKind::BusFree;
    io::Nanoseconds start = 0;
    io::Nanoseconds end = 0;
    std::vector<std::uint8_t> bytes;                // latched at each rising edge of ACK
    std::vector<io::Nanoseconds> handshake_starts;  // when REQ rose for each of them
};

// Samples in time order; the last phase ends at `end` (or at the last sample if later).
std::vector<BusPhase> decode_phases(const std::vector<scsi::LineSample>& samples, io::Nanoseconds end);

} // namespace orvo::tool
