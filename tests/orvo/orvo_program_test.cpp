// The orvo program as a user runs it: a machine directory made by init, boot and run read
// back as JSON, and script errors caught before anything reaches the driver.
#include "shell_command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using Outcome = orvo::test::ShellOutcome;

// Runs a shell command and captures its standard output.
Outcome orvo_command(const std::string& command) { return orvo::test::run_shell(command); }

// Runs orvo with arguments (shell words) and captures standard output (and error, merged).
Outcome orvo(const std::string& arguments) { return orvo_command(std::string(ORVO_PROGRAM) + " " + arguments + " 2>&1"); }

struct MachineDir : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("orvo-program-" + std::to_string(getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path machine = dir / "machine";
    void SetUp() override {
        fs::create_directories(dir);
        ASSERT_EQ(orvo("init " + machine.string()).status, 0);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
};

TEST_F(MachineDir, InitWritesAMachineAndRefusesToOverwriteIt) {
    EXPECT_TRUE(fs::exists(machine / "machine.toml"));
    EXPECT_EQ(fs::file_size(machine / "disk0.img"), 64u << 20);
    EXPECT_TRUE(fs::exists(machine / "cdrom3.iso"));
    std::ofstream(machine / "machine.toml", std::ios::app) << "# edited by hand\n";
    const auto before = fs::file_size(machine / "machine.toml");
    const Outcome again = orvo("init " + machine.string());
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.out.find("already holds a machine"), std::string::npos) << again.out;
    EXPECT_EQ(fs::file_size(machine / "machine.toml"), before);
}

TEST_F(MachineDir, BootReportsTheAdapterAndTheDevicesItFound) {
    const Outcome run = orvo("boot --json --machine " + machine.string());
    ASSERT_EQ(run.status, 0) << run.out;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["build"], "orvont");
    EXPECT_TRUE(j["found"]);
    EXPECT_TRUE(j["initialized"]);
    EXPECT_EQ(j["access_range"]["start"], 0x740);
    EXPECT_EQ(j["access_range"]["length"], 0x10);
    EXPECT_EQ(j["chip_base"], 0x740);
    EXPECT_EQ(j["sram"].get<std::string>(), std::string(256, '0'));
    EXPECT_TRUE(j["violations"].empty());
    ASSERT_EQ(j["devices"].size(), 2u) << run.out;
    EXPECT_EQ(j["devices"][0]["target"], 0);
    EXPECT_EQ(j["devices"][0]["type"], "disk");
    EXPECT_EQ(j["devices"][0]["product"], "VIRTUAL DISK");
    EXPECT_EQ(j["devices"][1]["target"], 3);
    EXPECT_EQ(j["devices"][1]["type"], "cdrom");
    EXPECT_EQ(j["adapter"]["OfferPeriod"].size(), 64u);
    EXPECT_EQ(j["adapter"]["AsyncTarget"].size(), 8u);
    EXPECT_EQ(j["adapter"]["TransferWidth"], 2);
}

TEST_F(MachineDir, RunReportsEachRequestAndTheOptionStringTakesEffect) {
    const std::string script = write("read.txt",
                                     "# a test unit ready clears the power-on unit attention\n"
                                     "exec 0 0 00 00 00 00 00 00\n"
                                     "exec 0 0 28 00 00 00 00 00 00 00 01 00 in 512\n"
                                     "exec 5 0 00 00 00 00 00 00\n");
    const Outcome run = orvo("run --json --param '/32 /NS5' --machine " + machine.string() + " " + script);
    std::istringstream lines(run.out);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), 4u) << run.out;
    EXPECT_EQ(objects[0]["line"], 2);
    EXPECT_EQ(objects[0]["scsi_status"], 2);  // unit attention after power-on
    EXPECT_FALSE(objects[0]["sense"].get<std::string>().empty());
    EXPECT_EQ(objects[1]["srb_status"], 1);
    EXPECT_EQ(objects[1]["data_transfer_length"], 512);
    EXPECT_EQ(objects[1]["data"].get<std::string>().size(), 1024u);
    EXPECT_EQ(objects[2]["srb_status"], 0x0A);  // /NS5: never selected
    EXPECT_EQ(objects[3]["adapter"]["TransferWidth"], 1);
    EXPECT_EQ(objects[3]["adapter"]["NoSelect"][5], 1);
    EXPECT_NE(run.status, 0);  // a request failed
}

TEST_F(MachineDir, AdvanceMovesVirtualTimeByItsSpan) {
    const std::string plain = write("plain.txt", "# nothing\n");
    const std::string waiting = write("wait.txt", "advance 2000000\n");
    const auto time_of = [&](const std::string& script) {
        const Outcome run = orvo("run --json --machine " + machine.string() + " " + script);
        EXPECT_EQ(run.status, 0) << run.out;
        return nlohmann::json::parse(run.out)["virtual_time_us"].get<std::uint64_t>();
    };
    EXPECT_EQ(time_of(waiting) - time_of(plain), 2000000u);
}

TEST_F(MachineDir, ScriptErrorsNameTheLineAndSendNothing) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"exec 0 0 00 00 00 00 00 00\nexec 0 0 28 in\n", "bad.txt:2:"},
        {"start a exec 0 0 00 00 00 00 00 00\nstart a exec 3 0 00 00 00 00 00 00\n",
         "bad.txt:2: 'a' is still outstanding (started on line 1)"},
        {"start a exec 0 0 00 00 00 00 00 00\nwait a\nwait a\n", "bad.txt:3: no outstanding request named 'a'"},
        {"start a/b exec 0 0 00 00 00 00 00 00\n", "bad.txt:1: request name 'a/b'"},
        {"start a reset-bus\n", "bad.txt:1: start NAME is followed by exec or function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string script = write("bad.txt", c.text);
        const std::string trace = (dir / "bus.txt").string();
        fs::remove(trace);
        const Outcome run = orvo("run --machine " + machine.string() + " --bus-trace " + trace + " " + script);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.out.find(c.error), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(trace) && fs::file_size(trace) > 0);
    }

    // A device that never ends is refused rather than read until the memory runs out.
    const std::string endless = write("endless.txt", "exec 0 0 2a 00 00 00 00 00 00 00 01 00 outfile /dev/zero\n");
    const Outcome refused = orvo("run --machine " + machine.string() + " " + endless);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.out.find("endless.txt:1: outfile /dev/zero is not a readable file"), std::string::npos) << refused.out;
}

// The bus trace written by --bus-trace: each line's time in microseconds and its event.
std::vector<std::pair<double, std::string>> read_trace(const fs::path& file) {
    std::vector<std::pair<double, std::string>> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        if (space == std::string::npos || line.starts_with("#")) continue;
        lines.emplace_back(std::stod(line.substr(0, space)), line.substr(space + 1));
    }
    return lines;
}

// "RESET=5" arms a 5 s settle countdown with each bus reset; the timer counts it down at every
// clock tick while the adapter is idle too, and the first selection waits out what is left,
// a millisecond per count. One idle second is 100 ticks of 10 ms (4.9 s left), or 1000 ticks of
// 1 ms with a machine whose clock ticks every millisecond (4.0 s left).
TEST_F(MachineDir, TheSettleCountdownRunsWhileTheAdapterIsIdle) {
    struct Case {
        const char* tick_setting;
        double reset_to_selection_s;
    };
    const std::string script = write("settle.txt", "reset-bus\nadvance 1000000\nexec 0 0 12 00 00 00 24 00 in 36\n");
    for (const Case c : {Case{"", 5.9}, Case{"timer_tick_us = 1000\n", 5.0}}) {
        SCOPED_TRACE(c.tick_setting);
        if (*c.tick_setting != '\0') {
            std::ifstream in(machine / "machine.toml");
            std::string toml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            toml.replace(toml.find("timer_tick_us = 10000"), std::string("timer_tick_us = 10000").size(), c.tick_setting);
            std::ofstream(machine / "machine.toml") << toml;
        }
        const fs::path trace = dir / "settle-bus.txt";
        const Outcome run = orvo("run --param /RESET=5 --machine " + machine.string() + " --bus-trace " + trace.string() +
                                 " " + script);
        ASSERT_EQ(run.status, 0) << run.out;
        const auto lines = read_trace(trace);
        const auto reset = std::find_if(lines.rbegin(), lines.rend(), [](const auto& l) { return l.second == "RESET"; });
        ASSERT_NE(reset, lines.rend());
        const auto selection = std::find_if(reset.base(), lines.end(), [](const auto& l) { return l.second.starts_with("SELECT 0"); });
        ASSERT_NE(selection, lines.end());
        EXPECT_NEAR((selection->first - reset->first) / 1e6, c.reset_to_selection_s, 0.015);
    }
}

// Requests kept outstanding: each is reported when the script waits for it, by name and with
// the line that started it; one nobody waited for is reported at the end.
TEST_F(MachineDir, StartedRequestsAreReportedWhenWaitedFor) {
    const std::string script = write("overlap.txt",
                                     "exec 0 0 00 00 00 00 00 00\n"  // the disk's power-on unit attention
                                     "start disk exec 0 0 28 00 00 00 00 00 00 00 01 00 in 512\n"
                                     "start cd exec 3 0 12 00 00 00 24 00 in 36\n"
                                     "start again exec 0 0 00 00 00 00 00 00\n"
                                     "wait cd\n"
                                     "exec 0 0 00 00 00 00 00 00\n");
    const Outcome run = orvo("run --json --machine " + machine.string() + " " + script);
    std::istringstream lines(run.out);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), 6u) << run.out;
    EXPECT_EQ(objects[1]["name"], "cd");
    EXPECT_EQ(objects[1]["line"], 3);
    EXPECT_EQ(objects[1]["data_transfer_length"], 36);
    EXPECT_FALSE(objects[2].contains("name"));
    EXPECT_EQ(objects[2]["line"], 6);
    EXPECT_EQ(objects[3]["name"], "disk");
    EXPECT_EQ(objects[3]["line"], 2);
    EXPECT_EQ(objects[3]["data_transfer_length"], 512);
    EXPECT_EQ(objects[4]["name"], "again");
    EXPECT_EQ(objects[4]["srb_status"], 1);
// The same unit's second command went only after the first had completed.
    EXPECT_LE(objects[3]["completed_at_us"].get<std::uint64_t>(), objects[4]["completed_at_us"].get<std::uint64_t>());
}

// Bytes that are not UTF-8 and control characters, from the option string and the script:
// the JSON output stays well-formed UTF-8 and parses (each stray byte as the character of its
// value), the text output shows them as \xhh.
TEST_F(MachineDir, OutsideTextNeverBreaksTheOutput) {
    const std::string param = "--param \"$(printf '/RESET=\\301\\342 /32 \\033[2J')\" --machine " + machine.string();

    const Outcome json = orvo("boot --json " + param);
    ASSERT_EQ(json.status, 0) << json.out;
    const auto j = nlohmann::json::parse(json.out);  // throws on anything but well-formed JSON
    EXPECT_EQ(j["windows"]["option_string"], "/RESET=\u00c1\u00e2 /32 \x1b[2J");
    EXPECT_EQ(j["adapter"]["TransferWidth"], 1);  // the driver read the rest of the string

    const Outcome text = orvo("boot " + param);
    ASSERT_EQ(text.status, 0) << text.out;
    EXPECT_NE(text.out.find("\"/RESET=\\xc1\\xe2 /32 \\x1b[2J\""), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;

    const std::string script = write("odd.txt", "exec 0 0 00 00 00 00 00 00\n\x1b]0;title\x07\xff\n");
    const Outcome error = orvo("run --json --machine " + machine.string() + " " + script);
    EXPECT_NE(error.status, 0);
    EXPECT_NE(error.out.find("odd.txt:2: unknown command '\\x1b]0;title\\x07\\xff'"), std::string::npos) << error.out;
}

// The machine a command runs on when none is named: the current directory's, else a temporary
// one that every command announces and that `write` uses only when asked to.
struct MachineChoice : MachineDir {
    fs::path elsewhere = dir / "elsewhere";  // a directory without a machine
    void SetUp() override {
        MachineDir::SetUp();
        fs::create_directories(elsewhere);
    }

    struct Run {
        int status = -1;
        std::string out, err;
    };
    // Runs orvo in `cwd` with $ORVO_MACHINE set to `env` (unset when empty), standard error apart.
    Run orvo_in(const fs::path& cwd, const std::string& arguments, const std::string& env = "") {
        const fs::path err = dir / "stderr.txt";
        const std::string command = "cd '" + cwd.string() + "' && env -u ORVO_MACHINE " +
                                    (env.empty() ? "" : "ORVO_MACHINE='" + env + "' ") + ORVO_PROGRAM + " " +
                                    arguments + " 2>'" + err.string() + "'";
        const Outcome o = orvo_command(command);
        std::ifstream in(err);
        return {o.status, o.out, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    }
    std::string bytes_of(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(MachineChoice, WritesInAMachineDirectoryStayOnItsDisk) {
    std::string data(1000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + 1);
    std::ofstream(dir / "data.bin", std::ios::binary) << data;

    const Run write = orvo_in(machine, "write --json --lba 5000 " + (dir / "data.bin").string());
    ASSERT_EQ(write.status, 0) << write.out << write.err;
    EXPECT_EQ(write.err, "");
    const auto j = nlohmann::json::parse(write.out);
    EXPECT_EQ(j["machine"]["source"], "current directory");
    EXPECT_EQ(j["machine"]["directory"], machine.string());
    EXPECT_EQ(j["blocks"], 2);

    const Run read = orvo_in(machine, "read --lba 5000 --count 2 " + (dir / "back.bin").string());
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    EXPECT_NE(read.out.find("machine " + machine.string() + " (current directory)"), std::string::npos) << read.out;
    EXPECT_EQ(bytes_of(dir / "back.bin"), data + std::string(24, '\0'));
}

TEST_F(MachineChoice, ATemporaryMachineIsAnnouncedAndTakesWritesOnlyWhenAsked) {
    const Run boot = orvo_in(elsewhere, "boot --json");
    ASSERT_EQ(boot.status, 0) << boot.out << boot.err;
    EXPECT_NE(boot.err.find("temporary default machine, deleted when the command ends"), std::string::npos) << boot.err;
    const auto j = nlohmann::json::parse(boot.out);
    EXPECT_TRUE(j["machine"]["directory"].is_null());
    EXPECT_EQ(j["machine"]["source"], "temporary");
    const Run text = orvo_in(elsewhere, "boot");
    EXPECT_NE(text.out.find("machine       temporary, deleted when the command ends\n"), std::string::npos) << text.out;

    std::ofstream(dir / "data.bin") << "some bytes";
    const Run refused = orvo_in(elsewhere, "write " + (dir / "data.bin").string());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("no machine to keep the data"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--scratch"), std::string::npos) << refused.err;

    const Run scratch = orvo_in(elsewhere, "write --scratch " + (dir / "data.bin").string());
    EXPECT_EQ(scratch.status, 0) << scratch.out << scratch.err;
    EXPECT_NE(scratch.out.find("wrote 1 blocks"), std::string::npos) << scratch.out;
    EXPECT_NE(scratch.err.find("temporary default machine"), std::string::npos) << scratch.err;
    EXPECT_NE(scratch.out.find("machine temporary, deleted when the command ends"), std::string::npos) << scratch.out;
}

// --machine before $ORVO_MACHINE before the current directory.
TEST_F(MachineChoice, TheNamedMachineComesFirst) {
    const struct {
        bool in_machine;
        bool env;
        bool flag;
        const char* source;
    } cases[] = {
        {true, false, false, "current directory"},
        {true, true, false, "$ORVO_MACHINE"},
        {false, true, true, "--machine"},
        {true, false, true, "--machine"},
    };
    for (const auto& c : cases) {
        const Run run = orvo_in(c.in_machine ? machine : elsewhere,
                                std::string("boot --json") + (c.flag ? " --machine " + machine.string() : ""),
                                c.env ? machine.string() : "");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "") << c.source;
        const auto j = nlohmann::json::parse(run.out);
        EXPECT_EQ(j["machine"]["source"], c.source);
        EXPECT_EQ(j["machine"]["directory"], machine.string()) << c.source;
    }
}

} // namespace
