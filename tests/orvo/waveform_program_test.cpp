// The waveform files of the orvo program read by programs of their own: sigrok-cli decodes the
// Value Change Dump of a run into samples, and the bytes at ACK's rising edges must be the
// commands sent and the data read, in the phases a request goes through; xmllint reads the
// timing chart, whose phases must be the ones of the request it draws.
#include "shell_command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Ran = orvo::test::ShellOutcome;

// A shell command line; standard output only (errors go to the test's log).
Ran Shell(const std::string& command) { return orvo::test::run_shell(command); }

// Takes two hex digits per byte from the start. An odd last digit is dropped, so "12a" gives
// {0x12}, and "" gives an empty vector.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) v.push_back(std::uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return v;
}

// The index is MSG·4 + C/D·2 + I/O, as DecodeCsv builds it. For example, C/D and I/O set gives 3,
// "STATUS". The mask keeps the index inside the table.
const char* PhaseName(unsigned msg_cd_io) {
    static constexpr std::array<const char*, 8> kNames{"DATA OUT", "DATA IN", "COMMAND", "STATUS",
                                                       "RESERVED", "RESERVED", "MESSAGE OUT", "MESSAGE IN"};
    return kNames[msg_cd_io & 7];
}

// What the analyser's samples show: the phases in order, and the bytes taken in each.
struct Seen {
    // The phase's name, and the bytes latched on ACK's rising edges while it lasted.
    std::string phase;
    std::vector<std::uint8_t> bytes;
};

// bad_parity counts bytes whose eight data lines plus DBP hold an even number of ones. problem is
// set, and nothing else filled in, when a needed channel is missing.
struct Decoded {
    std::vector<Seen> phases;
    unsigned bad_parity = 0;
    std::string problem;
};

// sigrok-cli's CSV (a "Time,..." header naming the channels, then one row per change).
Decoded DecodeCsv(const std::string& csv) {
    Decoded d;
    std::istringstream in(csv);
    std::string line;
    std::map<std::string, std::size_t> column;
    // Lines before the first one starting "Time," are skipped. Its names are mapped to their
    // columns, with Time taking column 0. If there is no such line, column stays empty and the
    // check below reports the first channel.
    while (std::getline(in, line)) {
        if (line.rfind("Time,", 0) != 0) continue;
        std::istringstream names(line);
        std::size_t i = 0;
        for (std::string name; std::getline(names, name, ',');) column[name] = i++;
        break;
    }
    // Only these channels are checked by name before decoding starts.
    for (const char* name : {"BSY", "SEL", "RST", "C/D", "I/O", "MSG", "REQ", "ACK", "DB0", "DB7", "DBP"}) {
        if (!column.count(name)) {
            d.problem = std::string("no channel ") + name + " in: " + line;
            return d;
        }
    }
    std::vector<int> previous;
    while (std::getline(in, line)) {
        std::vector<int> v;
        std::istringstream cells(line);
        // A cell counts as 1 only when it is exactly "1", so the time column reads as 0. Rows with
        // a different cell count from the header are skipped.
        for (std::string cell; std::getline(cells, cell, ',');) v.push_back(cell == "1" ? 1 : 0);
        if (v.size() != column.size()) continue;
        const auto at = [&](const char* name) { return v[column[name]] != 0; };
        // was is false on the first row, so an ACK already high there counts as a rising edge.
        const auto was = [&](const char* name) { return !previous.empty() && previous[column[name]] != 0; };
        // The phase lines count while REQ is asserted; without it the phase goes on.
        std::string phase;
        // Priority: reset, then selection (reselection when I/O is set), then bus free once BSY
        // drops. With BSY held, REQ picks the information phase. BSY without REQ right after bus
        // free or reset is arbitration.
        if (at("RST")) phase = "RESET";
        else if (at("SEL")) phase = at("I/O") ? "RESELECTION" : "SELECTION";
        else if (!at("BSY")) phase = "BUS FREE";
        else if (at("REQ")) phase = PhaseName((at("MSG") ? 4 : 0) | (at("C/D") ? 2 : 0) | (at("I/O") ? 1 : 0));
        else if (d.phases.empty() || d.phases.back().phase == "BUS FREE" || d.phases.back().phase == "RESET") phase = "ARBITRATION";
        else phase = d.phases.back().phase;
        // A new entry starts only when the name changes, so rows of one phase merge. A phase seen
        // again after another phase gets a new entry.
        if (d.phases.empty() || d.phases.back().phase != phase) d.phases.push_back({phase, {}});
        // A byte is taken on each rising edge of ACK while BSY is held, with DB0 as bit 0.
        if (at("ACK") && !was("ACK") && at("BSY")) {
            unsigned byte = 0, ones = 0;
            for (int b = 0; b < 8; ++b) {
                const bool bit = v[column["DB" + std::to_string(b)]] != 0;
                byte |= unsigned(bit) << b;
                ones += bit;
            }
            // Odd parity: the nine lines must hold an odd number of ones. 0x00 with DBP set has
            // one and is good; 0x00 with DBP clear has none and is counted.
            if ((ones + (at("DBP") ? 1 : 0)) % 2 == 0) ++d.bad_parity;
            d.phases.back().bytes.push_back(std::uint8_t(byte));
        }
        previous = v;
    }
    return d;
}

// The directory name carries the process id and test name, so tests and parallel runs never share
// a machine. SetUp creates one with init before each test, and TearDown deletes the whole
// directory.
struct WaveformRun : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("orvo-waveform-" + std::to_string(getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path machine = dir / "machine";
    void SetUp() override {
        fs::create_directories(dir);
        ASSERT_EQ(Shell(std::string(ORVO_PROGRAM) + " init " + machine.string() + " >/dev/null").status, 0);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(WaveformRun, SigrokFindsTheCommandAndTheDataOfEachRequestInTheVcd) {
    // The test stops here when sigrok-cli cannot run at all.
    ASSERT_EQ(Shell("sigrok-cli --version >/dev/null").status, 0) << "sigrok-cli is missing: run tools/install-deps.sh";
    // The command blocks of the script's second and third lines, compared with the bytes of their
    // COMMAND phases.
    const std::vector<std::uint8_t> inquiry{0x12, 0, 0, 0, 0x24, 0};
    const std::vector<std::uint8_t> read{0x28, 0, 0, 0, 0, 0x05, 0, 0, 0x01, 0};
    std::ofstream(dir / "script") << "exec 0 0 00 00 00 00 00 00\n"  // the power-on unit attention
                                     "exec 0 0 12 00 00 00 24 00 in 36\n"
                                     "exec 0 0 28 00 00 00 00 05 00 00 01 00 in 512\n";
    const fs::path vcd = dir / "bus.vcd";
    // With --json each result is one line of output. results[1] and results[2] belong to the
    // INQUIRY and READ lines, and their hex data is what the DATA IN phases must carry.
    const Ran run = Shell(std::string(ORVO_PROGRAM) + " run --json --vcd " + vcd.string() + " --machine " +
                        machine.string() + " " + (dir / "script").string());
    std::istringstream lines(run.out);
    std::vector<nlohmann::json> results;
    for (std::string line; std::getline(lines, line);) results.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(results.size(), 4u) << run.out;
    const auto inquiry_data = Bytes(results[1]["data"].get<std::string>());
    const auto read_data = Bytes(results[2]["data"].get<std::string>());
    ASSERT_EQ(inquiry_data.size(), 36u);
    ASSERT_EQ(read_data.size(), 512u);

    std::ifstream header(vcd);
    std::string text((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("computed from the byte times"), std::string::npos) << "the header says how edges were made";

    // Idle stretches are squeezed to 1 us so that the analyser does not fill hours of samples.
    const Ran csv = Shell("sigrok-cli -I vcd:compress=1000 -i " + vcd.string() +
                        " -O csv:dedup=true:header=false:time=true:label=channel");
    ASSERT_EQ(csv.status, 0);
    const Decoded d = DecodeCsv(csv.out);
    ASSERT_TRUE(d.problem.empty()) << d.problem;
    EXPECT_EQ(d.bad_parity, 0u);

    // The last two requests, from their arbitration to bus free.
    std::vector<std::string> names;
    for (const Seen& s : d.phases) names.push_back(s.phase);
    const std::vector<std::string> request{"ARBITRATION", "SELECTION", "MESSAGE OUT", "COMMAND", "DATA IN",
                                           "STATUS",      "MESSAGE IN", "BUS FREE"};
    // Each request spans 8 phases, so READ starts 8 from the end and INQUIRY 8 before that. With
    // 20 phases, read_at is 12 and inquiry_at is 4, and earlier phases go unchecked.
    ASSERT_GE(names.size(), 2 * request.size());
    const std::size_t read_at = names.size() - request.size(), inquiry_at = read_at - request.size();
    EXPECT_EQ(std::vector<std::string>(names.begin() + std::ptrdiff_t(inquiry_at), names.begin() + std::ptrdiff_t(read_at)), request);
    EXPECT_EQ(std::vector<std::string>(names.begin() + std::ptrdiff_t(read_at), names.end()), request);
    // Offsets inside a request: +2 MESSAGE OUT, +3 COMMAND, +4 DATA IN, +5 STATUS, +6 MESSAGE IN.
    for (const auto& [at, cdb, data] : {std::tuple{inquiry_at, inquiry, inquiry_data}, std::tuple{read_at, read, read_data}}) {
        SCOPED_TRACE(at == read_at ? "READ" : "INQUIRY");
        // Only the first MESSAGE OUT byte is checked; its top two bits must be 10.
        EXPECT_EQ(d.phases[at + 2].bytes.front() & 0xC0, 0x80);  // IDENTIFY
        EXPECT_EQ(d.phases[at + 3].bytes, cdb);
        EXPECT_EQ(d.phases[at + 4].bytes, data);
        EXPECT_EQ(d.phases[at + 5].bytes, std::vector<std::uint8_t>{0x00});  // GOOD
        EXPECT_EQ(d.phases[at + 6].bytes, std::vector<std::uint8_t>{0x00});  // COMMAND COMPLETE
    }
}

// Given --vcd, chaos writes no file at that path but one chaos-<build>.vcd beside it per build.
// Only orvont's dump is decoded, and it must show at least one COMMAND phase.
TEST_F(WaveformRun, ChaosWritesOneDumpPerBuild) {
    const fs::path vcd = dir / "chaos.vcd";
    ASSERT_EQ(Shell(std::string(ORVO_PROGRAM) + " chaos --requests 2 --vcd " + vcd.string() + " >/dev/null").status, 0);
    EXPECT_FALSE(fs::exists(vcd));
    for (const char* build : {"orvontx", "orvont", "orvo95a", "orvo95"}) {
        EXPECT_TRUE(fs::exists(dir / (std::string("chaos-") + build + ".vcd"))) << build;
    }
    const Decoded d = DecodeCsv(Shell("sigrok-cli -I vcd:compress=1000 -i " + (dir / "chaos-orvont.vcd").string() +
                                      " -O csv:dedup=true:header=false:time=true:label=channel").out);
    EXPECT_TRUE(d.problem.empty()) << d.problem;
    EXPECT_EQ(d.bad_parity, 0u);
    EXPECT_TRUE(std::any_of(d.phases.begin(), d.phases.end(), [](const Seen& s) { return s.phase == "COMMAND"; }));
}

// xmllint must find the chart well formed. The phase titles are then collected in document order
// and must run from bus free to bus free.
TEST_F(WaveformRun, TheChartIsWellFormedAndLabelsThePhasesOfItsRequest) {
    ASSERT_EQ(Shell("xmllint --version 2>/dev/null >/dev/null").status, 0) << "xmllint is missing: run tools/install-deps.sh";
    const fs::path svg = dir / "inquiry.svg";
    const Ran run = Shell(std::string(ORVO_PROGRAM) + " chart --json --machine " + machine.string() +
                        " --request 'exec 0 0 12 00 00 00 24 00 in 36' " + svg.string());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Shell("xmllint --noout " + svg.string()).status, 0);

    std::ifstream in(svg);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> labelled;
    // Matches only titles made of capital letters and blanks, in exactly this markup.
    const std::regex phase("<g class=\"phase\"><title>([A-Z ]+)</title>");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), phase); m != std::sregex_iterator(); ++m) {
        labelled.push_back((*m)[1]);
    }
    const std::vector<std::string> expected{"BUS FREE", "ARBITRATION", "SELECTION", "MESSAGE OUT", "COMMAND",
                                            "DATA IN",  "STATUS",      "MESSAGE IN", "BUS FREE"};
    EXPECT_EQ(labelled, expected);
    // The command's bytes are written on the data row.
    const auto result = nlohmann::json::parse(run.out);
    EXPECT_EQ(result["data_transfer_length"], 36);
    // The 0x24 searched for is 36, the same as data_transfer_length.
    for (const char* byte : {">12<", ">24<"}) EXPECT_NE(text.find(byte), std::string::npos) << byte;
}

} // namespace
