/*
 * Writes a VCD stream of one-bit wires. The constructor checks the header and writes the
 * declarations, and each wire gets a one-character code counting up from '!'. sample holds the
 * latest state for the current time and writes only when time moves on: the first write lists
 * every wire under $dumpvars, and later writes list only the bits that differ from the last
 * written state. finish writes the state still held and a closing time stamp, and the destructor
 * calls it.
 */
#include "tools/orvo/vcd_writer.h"

#include <stdexcept>

namespace orvo::tool {

namespace {

bool is_word(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        // Any byte outside '!'..'~' is rejected, including spaces, control bytes and non-ASCII
        // bytes.
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

} // namespace

VcdWriter::VcdWriter(std::ostream& out, const Header& header) : out_(out), wires_(unsigned(header.wires.size())) {
    // The state is a 32-bit word, and 32 codes run from '!' to '@'.
    if (wires_ == 0 || wires_ > 32) throw std::invalid_argument("a waveform holds 1 to 32 wires");
    for (std::size_t i = 0; i < header.wires.size(); ++i) {
        const std::string& name = header.wires[i];
        if (!is_word(name)) throw std::invalid_argument("wire name '" + name + "' is empty or has blanks");
        for (std::size_t j = 0; j < i; ++j) {
            if (header.wires[j] == name) throw std::invalid_argument("wire name '" + name + "' is given twice");
        }
    }
    if (!is_word(header.scope)) throw std::invalid_argument("scope name '" + header.scope + "' is empty or has blanks");
    if (header.comment.find("$end") != std::string::npos) throw std::invalid_argument("a VCD comment cannot hold $end");

    out_ << "$version orvo $end\n";
    if (!header.comment.empty()) out_ << "$comment\n  " << header.comment << "\n$end\n";
    out_ << "$timescale " << header.timescale << " $end\n";
    out_ << "$scope module " << header.scope << " $end\n";
    for (unsigned i = 0; i < wires_; ++i) out_ << "$var wire 1 " << code_of(i) << ' ' << header.wires[i] << " $end\n";
    out_ << "$upscope $end\n$enddefinitions $end\n";
}

VcdWriter::~VcdWriter() { finish(); }

void VcdWriter::sample(std::uint64_t at, std::uint32_t bits) {
    if (finished_) return;
    // Clears the bits above the last wire; with 11 wires the mask is 0x7FF. With 32 wires the
    // shift would be undefined, so the mask is skipped.
    if (wires_ < 32) bits &= (1u << wires_) - 1;
    // The first sample only sets the time and the state. Nothing is written until time advances or
    // finish runs.
    if (!started_) {
        started_ = true;
        time_ = at;
        held_ = bits;
        return;
    }
    // An earlier time is moved up to the held time, so this sample replaces the held state.
    if (at < time_) {
        at = time_;
        ++late_samples_;
    }
    if (at > time_) {
        write_changes();
        time_ = at;
    }
    held_ = bits;
}

void VcdWriter::write_changes() {
    if (!time_written_) {
        out_ << '#' << time_ << "\n$dumpvars\n";
        for (unsigned i = 0; i < wires_; ++i) out_ << ((held_ >> i) & 1u) << code_of(i) << '\n';
        out_ << "$end\n";
        time_written_ = true;
        written_time_ = time_;
        written_ = held_;
        return;
    }
    const std::uint32_t changed = held_ ^ written_;
    if (changed == 0) return;
    out_ << '#' << time_ << '\n';
    for (unsigned i = 0; i < wires_; ++i) {
        if ((changed >> i) & 1u) out_ << ((held_ >> i) & 1u) << code_of(i) << '\n';
    }
    written_time_ = time_;
    written_ = held_;
}

void VcdWriter::finish() {
    if (finished_ || !started_) return;
    write_changes();
    // The closing stamp marks where the recording ends, and is written only when no change was
    // written at that time.
    if (time_ > written_time_) out_ << '#' << time_ << '\n';  // where the recording ends
    out_.flush();
    finished_ = true;
}

} // namespace orvo::tool
