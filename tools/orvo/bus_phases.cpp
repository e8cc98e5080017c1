/*
 * Turns time-ordered samples of the SCSI lines into a list of bus phases, each holding the bytes
 * taken during it. decode_phases feeds each sample, together with the kind of the phase so far, to
 * next_kind. next_kind ranks RST, then SEL, then BSY, then REQ. A change of kind closes the
 * current phase at that sample's time and opens a new one. phase_label and is_information_phase
 * both depend on the order of PhaseKind.
 */
#include "tools/orvo/bus_phases.h"

#include <array>

namespace orvo::tool {

namespace {

using scsi::BusLines;
using scsi::Wire;

// phase_label indexes this table by the PhaseKind value, so its entries must stay in the enum's
// order.
constexpr std::array<PhaseLabel, 12> kLabels{{
    {"BUS FREE", "FREE"},
    {"ARBITRATION", "ARB"},
    {"SELECTION", "SEL"},
    {"RESELECTION", "RESEL"},
    {"DATA OUT", "DOUT"},
    {"DATA IN", "DIN"},
    {"COMMAND", "CMD"},
    {"STATUS", "STAT"},
    {"RESERVED", "RSVD"},
    {"MESSAGE OUT", "MSGO"},
    {"MESSAGE IN", "MSGI"},
    {"RESET", "RST"},
}};

// MSG, C/D, I/O to the phase they name (the two reserved codes share one name).
constexpr std::array<PhaseKind, 8> kInformationPhases{
    PhaseKind::DataOut, PhaseKind::DataIn, PhaseKind::Command, PhaseKind::Status,
    PhaseKind::Reserved, PhaseKind::Reserved, PhaseKind::MessageOut, PhaseKind::MessageIn,
};

// MSG counts 4, C/D 2 and I/O 1: C/D with I/O gives 3, Status; all three give 7, MessageIn.
PhaseKind information_phase(BusLines l) {
    return kInformationPhases[(l[Wire::MSG] ? 4u : 0u) | (l[Wire::CD] ? 2u : 0u) | (l[Wire::IO] ? 1u : 0u)];
}

// The phase lines count while REQ is asserted: a target sets them before it asks.
PhaseKind next_kind(PhaseKind previous, BusLines l) {
    // The order of the tests sets their priority: RST wins over SEL, and SEL wins over a missing
    // BSY.
    if (l[Wire::RST]) return PhaseKind::Reset;
    if (l[Wire::SEL]) return l[Wire::IO] ? PhaseKind::Reselection : PhaseKind::Selection;
    if (!l[Wire::BSY]) return PhaseKind::BusFree;
    if (l[Wire::REQ]) return information_phase(l);
    // BSY without REQ right after bus free or reset is arbitration; in any other phase it keeps
    // that phase.
    if (previous == PhaseKind::BusFree || previous == PhaseKind::Reset) return PhaseKind::Arbitration;
    return previous;  // until the target asks for the next phase
}

} // namespace

PhaseLabel phase_label(PhaseKind kind) { return kLabels[static_cast<std::size_t>(kind)]; }

bool is_information_phase(PhaseKind kind) {
    // Depends on DataOut through MessageIn being contiguous in the enum; Reserved lies between
    // them and counts.
    return kind >= PhaseKind::DataOut && kind <= PhaseKind::MessageIn;
}

std::vector<BusPhase> decode_phases(const std::vector<scsi::LineSample>& samples, io::Nanoseconds end) {
    std::vector<BusPhase> phases;
    BusLines previous;
    io::Nanoseconds req_rose = 0;
    for (const scsi::LineSample& s : samples) {
        // The first sample is judged as if bus free came before it, so BSY alone there reads as
        // arbitration.
        const PhaseKind kind = next_kind(phases.empty() ? PhaseKind::BusFree : phases.back().kind, s.lines);
        if (phases.empty() || kind != phases.back().kind) {
            if (!phases.empty()) phases.back().end = s.at;
            phases.push_back({kind, s.at, s.at, {}, {}});
        }
        if (s.lines[Wire::REQ] && !previous[Wire::REQ]) req_rose = s.at;
        if (s.lines[Wire::ACK] && !previous[Wire::ACK] && is_information_phase(kind)) {
            phases.back().bytes.push_back(s.lines.data());
            // When REQ is asserted now or was in the previous sample, the handshake began at REQ's
            // last rise; otherwise the ACK edge's own time stands in.
            phases.back().handshake_starts.push_back(s.lines[Wire::REQ] || previous[Wire::REQ] ? req_rose : s.at);
        }
        previous = s.lines;
    }
    // phases is not empty only when samples has entries, so back() is valid. The last phase is
    // never cut short of its final sample.
    if (!phases.empty()) phases.back().end = std::max(end, samples.back().at);
    return phases;
}

} // namespace orvo::tool
