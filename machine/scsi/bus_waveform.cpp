/*
 * Turns the bus model's state changes and byte runs into a time-ordered stream of wire states for
 * every sink. settle holds the newest state back, so a later byte run can place it at its first
 * byte's start; show sends every state and clamps any time earlier than one already sent.
 */
#include "machine/scsi/bus_waveform.h"

#include <algorithm>

namespace orvo::scsi {

void BusWaveform::remove_sink(LineSink* sink) {
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void BusWaveform::show(io::Nanoseconds at, BusLines lines) {
    // Sinks never see time go back: a state at 900 after one shown at 1000 goes out at 1000 and
    // counts as late.
    if (at < shown_at_) {
        at = shown_at_;
        ++late_changes_;
    }
    shown_at_ = at;
    shown_ = lines;
    for (LineSink* sink : sinks_) sink->lines(at, lines);
}

void BusWaveform::settle(io::Nanoseconds at, BusLines lines) {
    if (pending_ && at < pending_at_) {
        // The newer state holds the held-back change too; it already stood at `at`.
        pending_at_ = at;
        pending_lines_ = lines;
        return;
    }
    if (pending_) show(pending_at_, pending_lines_);
    pending_ = true;
    pending_at_ = at;
    pending_lines_ = lines;
}

void BusWaveform::handshakes(const Handshakes& h) {
    if (h.count == 0) return;
    const io::Nanoseconds t = std::max<io::Nanoseconds>(h.byte_time, 1);
    const io::Nanoseconds span = t * h.count;
    // Three bytes of 200 ns ending at 1000 start at 400; an earlier start is clamped at 0.
    const io::Nanoseconds first = h.end > span ? h.end - span : 0;
    if (pending_) {
        // The held-back state appears no later than the first byte begins.
        show(std::min(pending_at_, first), pending_lines_);
        pending_ = false;
    }
    // Byte times of 4 ns and more (every rate the chip runs) keep the four edges apart.
    const io::Nanoseconds quarter = t / 4;
    BusLines l = h.during;
    for (std::uint32_t i = 0; i < h.count; ++i) {
        const io::Nanoseconds start = first + t * i;
        l.drive_data(h.bytes[i], h.bad_parity);
        l.set(Wire::REQ, true);
        l.set(Wire::ACK, false);
        show(start, l);
        l.set(Wire::ACK, true);
        show(start + quarter, l);
        l.set(Wire::REQ, false);
        show(start + 2 * quarter, l);
        if (h.hold_last_ack && i + 1 == h.count) break;
        l.set(Wire::ACK, false);
        show(start + 3 * quarter, l);
    }
}

void BusWaveform::flush(io::Nanoseconds at) {
    if (pending_) show(pending_at_, pending_lines_);
    pending_ = false;
    // Repeats the last state so the waveform ends at `at`, or where it already stands.
    show(std::max(at, shown_at_), shown_);
}

} // namespace orvo::scsi
