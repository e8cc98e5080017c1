#pragma once
// A Value Change Dump of one-bit wires (IEEE 1364 §18), as waveform viewers and logic
// analyser software read it. Every wire is its own one-bit variable with its own name.
//
// Samples give the state of all wires from a time on. Only real changes are written: states
// that come for the same time are merged (the last one counts, so a change undone at the
// same time leaves nothing), and a time is written only when something changed at it.
// Times never go back: a sample earlier than the last one counts for the last one.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::tool {

class VcdWriter {
public:
    struct Header {
        std::vector<std::string> wires;  // at most 32, names without blanks
        std::string scope = "top";
        std::string comment;             // written in the header as a $comment
        std::string timescale = "1 ns";
    };

    // Writes the header; throws std::invalid_argument for a header that cannot be written.
    VcdWriter(std::ostream& out, const Header& header);
    ~VcdWriter();
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;

    // Bit i of `bits` is wire i.
    void sample(std::uint64_t at, std::uint32_t bits);
    // Writes what is held and a last time stamp (the end of the recording); idempotent.
    void finish();

    std::uint64_t last_time() const { return time_; }
    std::uint64_t late_samples() const { return late_samples_; }

private:
    void write_changes();
    char code_of(unsigned wire) const { return char('!' + wire); }

    std::ostream& out_;
    unsigned wires_ = 0;
    bool started_ = false;    // the initial values are written
    bool finished_ = false;
    std::uint64_t time_ = 0;  // of the state held
    std::uint64_t written_time_ = 0;
    bool time_written_ = false;
    std::uint32_t held_ = 0;  // the state at time_
    std::uint32_t written_ = 0;
    std::uint64_t late_samples_ = 0;
};

} // namespace orvo::tool
