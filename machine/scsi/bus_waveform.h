#pragma once
// The bus model as wires over virtual time, for waveform files and timing charts.
//
// The bus shows its state (settle) whenever it changes, and hands over the bytes it moves
// (handshakes). The bus model does not step bulk transfers byte by byte: the initiator
// accounts for a run of bytes at once, giving the time the last one ended. Their REQ/ACK
// edges are computed here from that time and the byte time the bus model used: byte i of n
// occupies [end - (n-i)*byte_time, end - (n-i-1)*byte_time], with REQ rising and the byte on
// the data lines at its start, ACK rising a quarter in, REQ falling half-way, ACK falling
// three quarters in (a message-in byte leaves ACK asserted until the initiator releases it).
//
// Because the initiator accounts for bytes after they ended, a line change it makes just
// before moving them (ATN dropped before the last message-out byte) carries a later clock
// time than those bytes. So the latest state is held back: bytes that began before it came
// show it at the start of the first byte, where the initiator made it. Anything else earlier
// than what was already shown is shown at the latest time shown and counted (late_changes).

#include "machine/io/clock.h"
#include "machine/scsi/bus_lines.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvo::scsi {

struct LineSample {
    io::Nanoseconds at = 0;
    BusLines lines;
};

// Receives the wires' state in time order (times never decrease; several states may come
// for the same time, the last one counts).
class LineSink {
public:
    virtual void lines(io::Nanoseconds at, BusLines lines) = 0;

protected:
    ~LineSink() = default;
};

class BusWaveform {
public:
    // What a waveform file should say about the handshake edges it holds.
    static constexpr std::string_view kComputedEdgesNote =
        "The bus model moves bulk data without stepping each byte: the REQ/ACK edges of every byte "
        "are computed from the byte times the model used (its transfer rate), byte i of a run ending "
        "at T with byte time t occupying T-(n-i)t .. T-(n-i-1)t.";

    void add_sink(LineSink* sink) { sinks_.push_back(sink); }
    void remove_sink(LineSink* sink);

    // The bus shows `lines` from `at` on.
    void settle(io::Nanoseconds at, BusLines lines);
    // n bytes moved in the current phase, the last one ending at `end`. `during` is the bus
    // as it stood (phase lines, BSY, ATN); input: whether the target drives the data lines.
    struct Handshakes {
        BusLines during;
        const std::uint8_t* bytes = nullptr;
        std::uint32_t count = 0;
        io::Nanoseconds end = 0;
        io::Nanoseconds byte_time = 1;
        bool bad_parity = false;
        bool hold_last_ack = false;
    };
    void handshakes(const Handshakes& h);
    // Writes the state held back; the waveform then ends at `at` (or where it stands).
    void flush(io::Nanoseconds at);

    BusLines current() const { return pending_ ? pending_lines_ : shown_; }
    std::uint64_t late_changes() const { return late_changes_; }

private:
    void show(io::Nanoseconds at, BusLines lines);

    std::vector<LineSink*> sinks_;
    BusLines shown_;
    io::Nanoseconds shown_at_ = 0;
    bool pending_ = false;
    io::Nanoseconds pending_at_ = 0;
    BusLines pending_lines_;
    std::uint64_t late_changes_ = 0;
};

} // namespace orvo::scsi
