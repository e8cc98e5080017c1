/*
 * Simulates an 8-bit SCSI bus on a virtual clock as a state machine: Free, Arbitration, Selection
 * or Reselection, Connected, and Reset. Arbitration requests are collected and settled by one
 * scheduled event after the bus-free and arbitration delays, and the winner's callback calls
 * select or reselect to connect a target with the single initiator. While connected, a target
 * posts one offer at a time through send or receive, the initiator moves its bytes with take or
 * give, and finish_offer tells the target once the offer is used up. State changes are shown to an
 * optional waveform through lines(), and the trace groups each phase's bytes into one line.
 */
#include "machine/scsi/bus.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace orvo::scsi {

namespace {
// Message, command and status bytes shown in a trace line before it is cut short.
constexpr std::size_t kTraceBytesShown = 32;
} // namespace

// The fallback name covers a value outside the enum.
const char* phase_trace_name(Phase p) {
    switch (p) {
    case Phase::DataOut: return "DATAOUT";
    case Phase::DataIn: return "DATAIN";
    case Phase::Command: return "COMMAND";
    case Phase::Status: return "STATUS";
    case Phase::MessageOut: return "MSGOUT";
    case Phase::MessageIn: return "MSGIN";
    }
    return "PHASE?";
}

ScsiBus::ScsiBus(io::VirtualClock& clock) : clock_(clock) {}

// Each pending event captures this, so all four are cancelled before the bus goes away.
ScsiBus::~ScsiBus() {
    cancel(arbitration_event_);
    cancel(response_event_);
    cancel(reselection_event_);
    cancel(reset_event_);
}

// Id 0 means nothing is scheduled. The id is zeroed either way, so a second cancel does nothing.
void ScsiBus::cancel(io::VirtualClock::EventId& id) {
    if (id != 0) clock_.cancel(id);
    id = 0;
}

// Attaching the same target again at its ID is accepted; a different device at an occupied ID
// throws.
void ScsiBus::attach_target(std::uint8_t id, TargetPort* target) {
    if (id >= kIds) throw std::invalid_argument("SCSI target ID " + std::to_string(id) + " is not 0-7");
    if (targets_[id] != nullptr && targets_[id] != target)
        throw std::invalid_argument("SCSI ID " + std::to_string(id) + " already has a device");
    targets_[id] = target;
}

// Out-of-range IDs are ignored. A detached target that holds the bus frees it first, and its
// pending arbitration request is dropped.
void ScsiBus::detach_target(std::uint8_t id) {
    if (id >= kIds) return;
    if (connected_ == id && connected()) go_free();
    targets_[id] = nullptr;
    target_requests_ &= std::uint8_t(~(1u << id));
}

// --- The wires, for waveforms ------------------------------------------------------------------

void ScsiBus::attach_waveform(BusWaveform* waveform) {
    waveform_ = waveform;
    show();
}

BusLines ScsiBus::lines() const {
    BusLines l;
    // Selection and reselection put two ID bits on the data lines. For example, initiator 7
    // selecting target 0 gives (1<<0)|(1<<7) = 0x81.
    const auto id_bits = [](std::uint8_t a, std::uint8_t b) { return std::uint8_t((1u << (a & 7)) | (1u << (b & 7))); };
    switch (state_) {
    case State::Free:
        break;
    case State::Arbitration:
        l.set(Wire::BSY, true);
        // Every candidate's ID bit is on the lines at once, without parity.
        l.drive_data_without_parity(arbitrating_);
        break;
    case State::Selection:
        l.set(Wire::SEL, true);
        l.set(Wire::ATN, atn_);
        l.drive_data(id_bits(selecting_, selecting_initiator_));
        break;
    case State::Reselection:
        l.set(Wire::SEL, true);
        l.set(Wire::IO, true);
        l.drive_data(id_bits(selecting_, reselecting_initiator_));
        break;
    case State::Connected: {
        // Until the target makes its first offer in a connection, phase_driven_ is false and MSG,
        // C/D and I/O stay off. phase_lines packs them into bits 4, 2 and 1.
        const std::uint8_t p = phase_driven_ ? scsi::phase_lines(phase_) : 0;
        l.set(Wire::BSY, true);
        l.set(Wire::ATN, atn_);
        l.set(Wire::MSG, (p & 4) != 0);
        l.set(Wire::CD, (p & 2) != 0);
        l.set(Wire::IO, (p & 1) != 0);
        l.set(Wire::REQ, req());
        l.set(Wire::ACK, ack_held_);
        // The target puts the byte it offers on the lines with REQ; else nobody drives them.
        if (req() && is_input(phase_)) l.drive_data(offer_.in != nullptr ? *offer_.in : 0, offer_.bad_parity);
        break;
    }
    case State::Reset:
        l.set(Wire::RST, true);
        break;
    }
    return l;
}

// Describes a burst of n byte handshakes for the waveform. During is the line state before the
// burst. The byte time is the agreed data rate in data phases and the asynchronous rate otherwise.
// In MessageIn the last ACK is held.
void ScsiBus::show_handshakes(BusLines during, const std::uint8_t* bytes, std::uint32_t n, io::Nanoseconds end) {
    BusWaveform::Handshakes h;
    h.during = during;
    h.bytes = bytes;
    h.count = n;
    h.end = end;
    h.byte_time = is_data(phase_) ? data_byte_time_ : async_byte_time_;
    h.bad_parity = offer_.bad_parity && is_input(phase_);
    h.hold_last_ack = phase_ == Phase::MessageIn;
    waveform_->handshakes(h);
}

void ScsiBus::notify_initiator() {
    // While the target runs transfer_done inside finish_offer, bus_changed is suppressed, so it is
    // not called from within take, give or release_ack.
    if (initiator_ != nullptr && !in_transfer_) initiator_->bus_changed();
}

// --- Phase lines of the trace -----------------------------------------------------------------

void ScsiBus::open_phase_line(Phase phase) {
    // Consecutive bytes of one phase share a trace line stamped with the time it opened; a
    // different phase closes the old line first.
    if (line_.open && line_.phase == phase) return;
    close_phase_line();
    line_.open = true;
    line_.phase = phase;
    line_.start = clock_.now();
    line_.count = 0;
    line_.bytes.clear();
}

// The line is marked closed even when tracing is off. Data phases show only a byte count. Other
// phases list up to kTraceBytesShown bytes in hex, then the total: a 40-byte message shows 32
// bytes and " ... (40 bytes)".
void ScsiBus::close_phase_line() {
    if (!line_.open) return;
    line_.open = false;
    if (!trace_.on()) return;
    std::string text = phase_trace_name(line_.phase);
    if (is_data(line_.phase)) {
        text += ' ';
        text += std::to_string(line_.count);
    } else {
        text += line_.bytes;
        if (line_.count > kTraceBytesShown) text += " ... (" + std::to_string(line_.count) + " bytes)";
    }
    trace_.record(line_.start, text);
}

void ScsiBus::note_bytes(const std::uint8_t* bytes, std::uint32_t n) {
    if (!trace_.on()) return;
    // make_offer opens a line only while tracing is on, so a line may be missing if tracing
    // started after the offer.
    if (!line_.open) open_phase_line(phase_);
    if (!is_data(line_.phase)) {
        // line_.count carries over from earlier calls, so across all calls only the first
        // kTraceBytesShown bytes of a line get hex; the count still grows by all n.
        for (std::uint32_t i = 0; i < n && line_.count + i < kTraceBytesShown; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
            line_.bytes += hex;
        }
    }
    line_.count += n;
}

// --- Arbitration, selection, reselection ------------------------------------------------------

void ScsiBus::initiator_arbitrate(std::uint8_t id) {
    // The ID is masked to 0..7, and a new request replaces any earlier one.
    initiator_request_ = id & 7;
    schedule_arbitration();
}

// An arbitration event already scheduled still runs; with no target requests it finds no
// candidates and does nothing.
void ScsiBus::initiator_withdraw() { initiator_request_ = kNobody; }

void ScsiBus::target_arbitrate(std::uint8_t id) {
    if (id >= kIds) return;
    target_requests_ |= std::uint8_t(1u << id);
    schedule_arbitration();
}

void ScsiBus::target_withdraw(std::uint8_t id) {
    if (id < kIds) target_requests_ &= std::uint8_t(~(1u << id));
}

void ScsiBus::schedule_arbitration() {
    // At most one arbitration event is pending, and only on a free bus with a request. If the bus
    // went free at t and now is earlier than t + kBusFreeDelay, the event fires at t +
    // kBusFreeDelay + kArbitrationDelay.
    if (state_ != State::Free || arbitration_event_ != 0) return;
    if (target_requests_ == 0 && initiator_request_ == kNobody) return;
    const io::Nanoseconds start = std::max(clock_.now(), free_since_ + kBusFreeDelay);
    arbitration_event_ = clock_.schedule_at(start + kArbitrationDelay, [this] {
        arbitration_event_ = 0;
        run_arbitration();
    });
}

// The highest ID on the bus wins; the losers try again at the next bus free.
void ScsiBus::run_arbitration() {
    if (state_ != State::Free) return;
    unsigned candidates = target_requests_;
    if (initiator_request_ != kNobody) candidates |= 1u << initiator_request_;
    if (candidates == 0) return;
    // bit_width - 1 is the highest set bit. Candidates 0b10000001 (IDs 0 and 7) give width 8, so 7
    // wins.
    const std::uint8_t winner = std::uint8_t(std::bit_width(candidates) - 1);
    state_ = State::Arbitration;
    arbitrating_ = std::uint8_t(candidates);
    show_at(clock_.now() - kArbitrationDelay);  // every candidate has held BSY and its ID since
    // The winner's request is cleared before its callback, so it can go straight on to select or
    // reselect while the losers keep theirs.
    if (winner == initiator_request_) {
        initiator_request_ = kNobody;
        if (initiator_ != nullptr) initiator_->arbitration_won();
    } else {
        target_requests_ &= std::uint8_t(~(1u << winner));
        if (targets_[winner] != nullptr) targets_[winner]->arbitration_won();
    }
    if (state_ == State::Arbitration) {  // the winner did not go on
        // free_since_ is not updated here, so the next round does not wait for another bus-free
        // delay.
        state_ = State::Free;
        show();
        schedule_arbitration();
    }
}

// Selection only follows arbitration. With no device at the target ID, or with the initiator's own
// ID, no response is scheduled and the bus stays in Selection until selection_timed_out is called.
void ScsiBus::select(std::uint8_t initiator_id, std::uint8_t target, bool atn) {
    if (state_ != State::Arbitration) return;
    state_ = State::Selection;
    selecting_ = target & 7;
    selecting_initiator_ = initiator_id & 7;
    atn_ = atn;
    ++stats_.selections;
    if (trace_.on()) event("SELECT " + std::to_string(selecting_) + (atn ? " ATN" : ""));
    show();
    TargetPort* t = targets_[selecting_];
    if (t != nullptr && selecting_ != selecting_initiator_) {
        response_event_ = clock_.schedule_in(t->selection_response(), [this] {
            response_event_ = 0;
            selection_response();
        });
    }
}

void ScsiBus::selection_response() {
    // Checks again because a reset or detach may have happened while the response waited.
    if (state_ != State::Selection) return;
    TargetPort* t = targets_[selecting_];
    if (t == nullptr) return;
    state_ = State::Connected;
    connected_ = selecting_;
    // A new connection starts with no offer, no phase on the lines and ACK released.
    offer_ = {};
    phase_driven_ = false;
    ack_held_ = false;
    t->selected(selecting_initiator_, atn_);
    show();
    notify_initiator();
}

void ScsiBus::selection_timed_out() {
    if (state_ != State::Selection) return;
    // Cancels a response still pending, so a target slower than the timeout never connects.
    cancel(response_event_);
    ++stats_.selection_timeouts;
    if (trace_.on()) event("SELTIMEOUT " + std::to_string(selecting_));
    state_ = State::Free;
    free_since_ = clock_.now();
    show();
    schedule_arbitration();
}

void ScsiBus::reselect(std::uint8_t target, std::uint8_t initiator_id, std::uint8_t lun) {
    // Reselection also follows arbitration only. If the initiator does not answer at once, the
    // target waits kReselectionTimeout for answer_pending_reselection and otherwise gets
    // reselection_failed.
    if (state_ != State::Arbitration || target >= kIds) return;
    state_ = State::Reselection;
    selecting_ = target;
    reselecting_initiator_ = initiator_id & 7;
    ++stats_.reselections;
    if (trace_.on()) event("RESELECT " + std::to_string(target) + " LUN " + std::to_string(lun & 7));
    show();
    const bool answered = initiator_ != nullptr && initiator_->answer_reselection(target, reselecting_initiator_);
    if (state_ != State::Reselection) return;  // the initiator reset the bus instead
    if (answered) return connect_reselection();
    reselection_event_ = clock_.schedule_in(kReselectionTimeout, [this] {
        reselection_event_ = 0;
        reselection_timeout();
    });
}

void ScsiBus::answer_pending_reselection() {
    if (state_ != State::Reselection) return;
    cancel(reselection_event_);
    connect_reselection();
}

void ScsiBus::connect_reselection() {
    state_ = State::Connected;
    connected_ = selecting_;
    offer_ = {};
    phase_driven_ = false;
    ack_held_ = false;
    // Unlike selection, a reselected connection starts with ATN off.
    atn_ = false;
    if (targets_[connected_] != nullptr) targets_[connected_]->reselection_answered();
    show();
    notify_initiator();
}

void ScsiBus::reselection_timeout() {
    if (state_ != State::Reselection) return;
    const std::uint8_t target = selecting_;
    state_ = State::Free;
    free_since_ = clock_.now();
    show();
    // The bus is already free when the target hears of the failure, so it can ask to arbitrate
    // again from that callback.
    if (targets_[target] != nullptr) targets_[target]->reselection_failed();
    schedule_arbitration();
}

// --- Information transfer ---------------------------------------------------------------------

void ScsiBus::make_offer(std::uint8_t id, Phase phase, const std::uint8_t* in, std::uint8_t* out,
                         std::uint32_t length, bool bad_parity) {
    if (state_ != State::Connected || connected_ != id) return;  // stale: the bus moved on
    if (trace_.on()) open_phase_line(phase);
    phase_ = phase;
    phase_driven_ = true;
    // The fields are active, bad_parity, in, out and left. A zero-length offer sets the phase but
    // starts inactive.
    offer_ = Offer{length > 0, bad_parity, in, out, length};
    show();
    notify_initiator();
}

void ScsiBus::send(std::uint8_t id, Phase phase, const std::uint8_t* data, std::uint32_t length,
                   bool bad_parity) {
    make_offer(id, phase, data, nullptr, length, bad_parity);
}

void ScsiBus::receive(std::uint8_t id, Phase phase, std::uint8_t* buffer, std::uint32_t length) {
    make_offer(id, phase, nullptr, buffer, length, false);
}

void ScsiBus::finish_offer(io::Nanoseconds at) {
    offer_.active = false;
    TargetPort* t = targets_[connected_];
    if (t == nullptr) return;
    in_transfer_ = true;
    // transfer_end_ holds the time of the last byte while the target runs transfer_done.
    transfer_end_ = at;
    t->transfer_done(at);
    in_transfer_ = false;
}

std::uint32_t ScsiBus::take(std::uint8_t* dst, std::uint32_t max, io::Nanoseconds at, bool* bad_parity) {
    // Works only while REQ is up in an input phase. In MessageIn at most one byte moves per call,
    // and the offer is finished by release_ack, even for its last byte.
    if (!req() || !is_input(phase_)) return 0;
    std::uint32_t n = std::min(max, offer_.left);
    if (phase_ == Phase::MessageIn) n = std::min<std::uint32_t>(n, 1);
    // The lines are captured before the counts change, so the waveform starts from the state
    // before this burst.
    const BusLines during = waveform_ != nullptr ? lines() : BusLines{};
    if (offer_.in != nullptr) {
        std::memcpy(dst, offer_.in, n);
        offer_.in += n;
    } else {
        std::memset(dst, 0, n);  // a receive offer in an input phase: nothing driven
    }
    offer_.left -= n;
    // Reports the offer's single parity flag, which covers every byte of it.
    if (bad_parity != nullptr) *bad_parity = offer_.bad_parity;
    stats_.bytes_in += n;
    note_bytes(dst, n);
    if (waveform_ != nullptr) show_handshakes(during, dst, n, at);
    if (phase_ == Phase::MessageIn) {
        ack_held_ = true;  // the initiator decides before the target may go on
    } else if (offer_.left == 0) {
        finish_offer(at);
    }
    show_at(at);
    return n;
}

std::uint32_t ScsiBus::give(const std::uint8_t* src, std::uint32_t max, io::Nanoseconds at) {
    // The output counterpart of take: the initiator's bytes go into the target's buffer, at most
    // the offer's remaining length, and finish_offer runs once it is full.
    if (!req() || is_input(phase_)) return 0;
    const std::uint32_t n = std::min(max, offer_.left);
    if (waveform_ != nullptr) show_handshakes(lines(), src, n, at);
    if (offer_.out != nullptr) {  // else a send offer in an output phase: the bytes are dropped
        std::memcpy(offer_.out, src, n);
        offer_.out += n;
    }
    offer_.left -= n;
    stats_.bytes_out += n;
    note_bytes(src, n);
    if (offer_.left == 0) finish_offer(at);
    show_at(at);
    return n;
}

void ScsiBus::release_ack(io::Nanoseconds at) {
    // Has effect only after a MessageIn take. If that byte ended the offer, the target learns of
    // it now, at the time ACK is released.
    if (!ack_held_) return;
    ack_held_ = false;
    if (connected() && offer_.active && offer_.left == 0) finish_offer(at);
    show_at(at);
}

// Compares the initiator's settings with the target's agreement and reports only the first
// mismatch found, as a bus error. A byte time is still chosen: synchronous when the target agreed
// synchronous and the initiator's offset is nonzero, using the slower period. For example, factor
// 25 gives 100 ns agreed; an 80 ns initiator period is reported, and 100 ns is used.
io::Nanoseconds ScsiBus::data_byte_time(const InitiatorTiming& initiator) {
    const TargetPort* t = connected() ? targets_[connected_] : nullptr;
    if (t == nullptr) return data_byte_time_ = async_byte_time_;
    const TransferAgreement agreed = t->agreement();
    const io::Nanoseconds agreed_period = io::Nanoseconds(agreed.period_factor) * 4;
    char problem[128] = "";
    if (agreed.wide) {
        std::snprintf(problem, sizeof problem, "wide transfers agreed on an 8-bit bus");
    } else if (!agreed.synchronous() && initiator.offset != 0) {
        std::snprintf(problem, sizeof problem, "initiator offset %u, target asynchronous",
                      unsigned(initiator.offset));
    } else if (agreed.synchronous() && initiator.offset == 0) {
        std::snprintf(problem, sizeof problem, "initiator asynchronous, target agreed offset %u",
                      unsigned(agreed.offset));
    } else if (agreed.synchronous() && initiator.offset != agreed.offset) {
        std::snprintf(problem, sizeof problem, "initiator offset %u, agreed %u",
                      unsigned(initiator.offset), unsigned(agreed.offset));
    } else if (agreed.synchronous() && initiator.period < agreed_period) {
        std::snprintf(problem, sizeof problem, "initiator period %" PRIu64 "ns, agreed %" PRIu64 "ns",
                      initiator.period, agreed_period);
    }
    if (problem[0] != '\0') {
        ++stats_.bus_errors;
        last_bus_error_ = problem;
        if (trace_.on()) event("BUSERROR " + std::to_string(connected_) + " " + problem);
    }
    data_byte_time_ = agreed.synchronous() && initiator.offset != 0
                          ? std::max<io::Nanoseconds>({initiator.period, agreed_period, 1})
                          : async_byte_time_;
    return data_byte_time_;
}

void ScsiBus::note_parity_error() {
    ++stats_.parity_errors;
    if (trace_.on()) event("PARITY " + std::to_string(connected_));
}

// --- Bus free and reset -----------------------------------------------------------------------

void ScsiBus::go_free() {
    // free_since_ makes the next arbitration wait kBusFreeDelay, and waiting requests are
    // scheduled at once. ATN and the phase are left as they are.
    state_ = State::Free;
    connected_ = kNobody;
    offer_ = {};
    ack_held_ = false;
    free_since_ = clock_.now();
    show();
    schedule_arbitration();
}

void ScsiBus::release(std::uint8_t id, bool keeps_nexus) {
    // Only the connected target can release the bus. keeps_nexus changes only the trace word.
    if (state_ != State::Connected || connected_ != id) return;
    close_phase_line();
    if (trace_.on()) event(keeps_nexus ? "DISCONNECT" : "BUSFREE");
    go_free();
    notify_initiator();
}

// Cancels every event and arbitration request, tells every target and then the initiator, and
// holds RST for hold before the bus goes free. The state becomes Reset before these callbacks;
// reselect relies on that to see that an initiator reset the bus inside answer_reselection.
void ScsiBus::reset(io::Nanoseconds hold) {
    close_phase_line();
    ++stats_.resets;
    event("RESET");
    cancel(arbitration_event_);
    cancel(response_event_);
    cancel(reselection_event_);
    cancel(reset_event_);
    target_requests_ = 0;
    initiator_request_ = kNobody;
    state_ = State::Reset;
    connected_ = kNobody;
    offer_ = {};
    ack_held_ = false;
    atn_ = false;
    show();
    for (TargetPort* t : targets_) {
        if (t != nullptr) t->bus_reset();
    }
    if (initiator_ != nullptr) initiator_->bus_reset_seen();
    reset_event_ = clock_.schedule_in(hold, [this] {
        reset_event_ = 0;
        go_free();
        notify_initiator();
    });
}

} // namespace orvo::scsi
