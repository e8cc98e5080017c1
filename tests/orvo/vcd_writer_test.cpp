// The Value Change Dump writer, read back by a strict little reader: every wire declared once,
// time stamps rising, and only real changes written.
#include "tools/orvo/vcd_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvo::tool {
namespace {

// What Read gathers from one dump: the header's declarations, every time stamp in order, each
// wire's $dumpvars value, and each later change paired with the stamp before it. Any rule the text
// breaks goes into faults, so a test only has to check that faults is empty.
struct Dump {
    std::map<char, std::string> names;  // code to wire name
    std::string timescale;
    bool has_comment = false;
    std::vector<std::uint64_t> times;
    std::map<std::string, bool> initial;
    std::vector<std::pair<std::uint64_t, std::string>> changes;  // (time, "NAME=v")
    std::vector<std::string> faults;
};

// Reads in two passes over blank-separated words. Up to $enddefinitions it keeps $var, $timescale
// and $comment and skips every other word. After that, each word is a #stamp, a $dumpvars or $end
// bracket, or a value character directly followed by its wire's code.
Dump Read(const std::string& text) {
    Dump d;
    std::istringstream in(text);
    std::string word;
    // Both $scope and $upscope are ignored word by word, so the scope never reaches the Dump.
    while (in >> word && word != "$enddefinitions") {
        if (word == "$var") {
            std::string type, width, code, name, end;
            in >> type >> width >> code >> name >> end;
            // A $var takes five more words: type, width, code, name and its $end. A code of more
            // than one character, or one already mapped, is a fault.
            if (code.size() != 1 || d.names.count(code[0])) d.faults.push_back("code " + code + " twice or long");
            // The map is keyed by code, so this scan is what catches one name declared under two
            // different codes.
            for (const auto& [c, n] : d.names) {
                if (n == name) d.faults.push_back("name " + name + " twice");
            }
            d.names[code[0]] = name;
        } else if (word == "$timescale") {
            // The timescale's words are joined with single blanks, so "$timescale 1 ns $end" gives
            // "1 ns".
            std::string unit;
            while (in >> unit && unit != "$end") d.timescale += (d.timescale.empty() ? "" : " ") + unit;
        } else if (word == "$comment") {
            d.has_comment = true;
        }
    }
    in >> word;  // the $end of $enddefinitions
    // Holds each wire's latest value, from $dumpvars or from a change, so that a change repeating
    // it can be reported.
    std::map<std::string, bool> value;
    bool in_dumpvars = false;
    // Counts value words since the last stamp. Values inside $dumpvars count as well, so a first
    // stamp followed only by the initial dump passes.
    std::size_t changes_at_time = 0;
    while (in >> word) {
        if (word == "$dumpvars") {
            in_dumpvars = true;
        } else if (word == "$end") {
            in_dumpvars = false;
        } else if (word[0] == '#') {
            const std::uint64_t t = std::stoull(word.substr(1));
            // The stamp before this one is reported if it had no values. For example, "#10 #20"
            // reports "time 10 without changes". The last stamp is never checked this way, since
            // nothing follows it.
            if (!d.times.empty() && changes_at_time == 0) d.faults.push_back("time " + std::to_string(d.times.back()) + " without changes");
            // Equal stamps are a fault too, so time must strictly rise.
            if (!d.times.empty() && t <= d.times.back()) d.faults.push_back("time " + word + " does not rise");
            d.times.push_back(t);
            changes_at_time = 0;
        } else {
            // A code that was never declared is recorded under the name "?".
            const std::string name = d.names.count(word[1]) ? d.names[word[1]] : "?";
            const bool v = word[0] == '1';
            ++changes_at_time;
            // Values inside $dumpvars only set the initial state. Every other value is a change at
            // the latest stamp, and it is a fault if it equals the wire's previous value.
            if (in_dumpvars) {
                d.initial[name] = v;
            } else {
                if (value.count(name) && value[name] == v) d.faults.push_back(name + " written again at its value");
                d.changes.push_back({d.times.back(), name + "=" + (v ? "1" : "0")});
            }
            value[name] = v;
        }
    }
    return d;
}

// REQ is declared first and ACK second. The cases below read bit 0 of a sample as REQ and bit 1 as
// ACK: in the handshake, 1 gives REQ=1 and 3 then gives ACK=1.
VcdWriter::Header TwoWires() {
    VcdWriter::Header h;
    h.wires = {"REQ", "ACK"};
    h.scope = "bus";
    h.comment = "edges computed from byte times";
    return h;
}

TEST(VcdWriter, DeclaresEachWireOnceAndTheTimescale) {
    std::ostringstream out;
    VcdWriter::Header h = TwoWires();
    // 2 + 30 makes 32 wires, and each must get its own code.
    for (int i = 0; i < 30; ++i) h.wires.push_back("DB" + std::to_string(i));
    { VcdWriter vcd(out, h); }
    const Dump d = Read(out.str());
    EXPECT_TRUE(d.faults.empty()) << ::testing::PrintToString(d.faults);
    EXPECT_EQ(d.names.size(), 32u);
    // The header sets no timescale, so "1 ns" must come from the writer itself.
    EXPECT_EQ(d.timescale, "1 ns");
    EXPECT_TRUE(d.has_comment);
    EXPECT_TRUE(d.times.empty());  // nothing sampled, nothing dumped
}

TEST(VcdWriter, WritesOnlyRealChangesAtRisingTimes) {
    // samples are (time, bits) pairs given in order. changes and times are what the dump must
    // show. late is the expected count of samples whose time lies before an earlier sample's.
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> samples;
        std::vector<std::pair<std::uint64_t, std::string>> changes;
        std::vector<std::uint64_t> times;
        std::uint64_t late;
    };
    // Traced: in the fifth case the sample at 5 comes after 10, so it is counted late and its bits
    // 2 apply at 10. REQ goes 0→1→0 within time 10 and writes nothing, while ACK=1 is written at
    // 10. In the fourth case the stamp 9 carries no change and only marks the end that finish
    // writes.
    const std::vector<Case> cases{
        {"a handshake", {{0, 0}, {10, 1}, {20, 3}, {30, 2}, {40, 0}},
         {{10, "REQ=1"}, {20, "ACK=1"}, {30, "REQ=0"}, {40, "ACK=0"}}, {0, 10, 20, 30, 40}, 0},
        {"a change undone at the same time leaves nothing", {{0, 0}, {10, 1}, {10, 0}, {20, 2}},
         {{20, "ACK=1"}}, {0, 20}, 0},
        {"the last state of a time counts", {{0, 0}, {10, 1}, {10, 3}}, {{10, "REQ=1"}, {10, "ACK=1"}}, {0, 10}, 0},
        {"unchanged samples write nothing but the end", {{0, 1}, {5, 1}, {9, 1}}, {}, {0, 9}, 0},
        {"an earlier sample counts for the last time", {{0, 0}, {10, 1}, {5, 2}, {20, 0}},
         {{10, "ACK=1"}, {20, "ACK=0"}}, {0, 10, 20}, 1},
        {"bits beyond the wires are ignored", {{0, 0}, {10, 4}, {20, 5}}, {{20, "REQ=1"}}, {0, 20}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out;
        std::uint64_t late = 0;
        {
            // Each case gets a fresh writer and stream.
            VcdWriter vcd(out, TwoWires());
            for (const auto& [at, bits] : c.samples) vcd.sample(at, bits);
            vcd.finish();
            vcd.finish();  // once is enough
            // late is read while the writer still exists.
            late = vcd.late_samples();
        }
        const Dump d = Read(out.str());
        EXPECT_TRUE(d.faults.empty()) << ::testing::PrintToString(d.faults) << out.str();
        EXPECT_EQ(d.changes, c.changes) << out.str();
        EXPECT_EQ(d.times, c.times) << out.str();
        // Both wires get a $dumpvars value in every case, even when nothing changes later.
        EXPECT_EQ(d.initial.size(), 2u);
        EXPECT_EQ(late, c.late);
    }
}

// Each header must make the constructor throw std::invalid_argument. 33 wires is one more than the
// 32 accepted above.
TEST(VcdWriter, RefusesAHeaderItCannotWrite) {
    // Copies TwoWires and applies one edit, so each bad header differs from a good one in a single
    // respect.
    const auto with = [](auto change) {
        VcdWriter::Header h = TwoWires();
        change(h);
        return h;
    };
    const std::vector<std::pair<const char*, VcdWriter::Header>> bad{
        {"no wires", with([](auto& h) { h.wires.clear(); })},
        {"33 wires", with([](auto& h) { h.wires.resize(33, "W"); })},
        {"a blank in a name", with([](auto& h) { h.wires[0] = "C D"; })},
        {"an empty name", with([](auto& h) { h.wires[1] = ""; })},
        {"a name twice", with([](auto& h) { h.wires[1] = "REQ"; })},
        {"$end in the comment", with([](auto& h) { h.comment = "see $end"; })},
    };
    for (const auto& [what, header] : bad) {
        std::ostringstream out;
        EXPECT_THROW(VcdWriter(out, header), std::invalid_argument) << what;
    }
}

} // namespace
} // namespace orvo::tool
