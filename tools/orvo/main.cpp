// orvo: boot the simulated PC with an Orvo-88 driver build, scan its SCSI bus, and run
// requests through the driver.
#include "machine/description.h"
#include "machine/registry/text_encoding.h"
#include "tools/terminal_text.h"
#include "tools/orvo/chart_command.h"
#include "tools/orvo/commands.h"
#include "tools/orvo/script.h"

#include <CLI/CLI.hpp>

#include <iostream>

// Each subcommand registers options straight into shared locals; since one subcommand is required,
// only that one's options fill them.
int main(int argc, char** argv) {
    using namespace orvo::tool;
    CLI::App app{"orvo: the Orvo-88 drivers on a simulated PC"};
    app.require_subcommand(1);

    SessionOptions session;
    OutputOptions output;
    std::string machine_dir, build, param, port_trace, bus_trace, vcd, driver_file;
    // The shared options write into the same variables for every subcommand that takes them, and
    // only afterwards are they copied into session.
    auto add_session_options = [&](CLI::App* cmd) {
        cmd->add_option("--machine", machine_dir,
                        "machine directory (default: $ORVO_MACHINE, else the current directory when it holds "
                        "machine.toml, else a temporary default machine)");
        cmd->add_option("--build", build, "driver build: orvontx, orvont, orvo95a, orvo95")
            ->check(CLI::IsMember({"orvontx", "orvont", "orvo95a", "orvo95"}));
        cmd->add_option("--driver-file", driver_file,
                        "load this driver file (a Windows .sys/.mpd or a module); its build follows from "
                        "the file's version resource unless --build names it");
        cmd->add_option("--param", param, "option string handed to the driver");
        cmd->add_option("--port-trace", port_trace, "write every port access to FILE");
        cmd->add_option("--bus-trace", bus_trace, "write every SCSI bus event to FILE");
        cmd->add_option("--vcd", vcd, "write the SCSI bus's wires to FILE as a Value Change Dump");
        cmd->add_flag("--json", output.json, "machine-readable output");
    };

    std::string init_dir;
    auto* init = app.add_subcommand("init", "write a new machine directory");
    init->add_option("DIR", init_dir, "directory to create")->required();

    auto* boot = app.add_subcommand("boot", "load the driver, initialise it and scan the bus");
    add_session_options(boot);

    std::string script;
    auto* run = app.add_subcommand("run", "boot, then run one request per script line");
    add_session_options(run);
    run->add_option("SCRIPT", script, "request script, or - for standard input")->required();

    BlockTransfer transfer;
    // count is a plain integer because CLI11 fills it directly; whether --count was given is read
    // back from the parsed command below.
    std::uint64_t count = 0;
    std::string file;
    auto add_block_options = [&](CLI::App* cmd) {
        add_session_options(cmd);
        cmd->add_option("--target", transfer.target, "SCSI ID")->check(CLI::Range(0, 7));
        cmd->add_option("--lun", transfer.lun, "logical unit")->check(CLI::Range(0, 7));
        cmd->add_option("--lba", transfer.lba, "first block");
        cmd->add_option("--count", count, "number of blocks");
        cmd->add_option("FILE", file, "file to read into / write from")->required();
    };
    auto* read = app.add_subcommand("read", "copy blocks from a SCSI device into a file");
    add_block_options(read);
    auto* write = app.add_subcommand("write", "copy a file onto blocks of a SCSI device");
    add_block_options(write);
    // Only write offers --scratch, so other subcommands keep its default in session.
    write->add_flag("--scratch", session.scratch, "write even to a temporary machine (nothing written is kept)");

    ChartOptions chart_options;
    auto* chart = app.add_subcommand("chart", "boot, run one request and draw the SCSI bus as an SVG timing chart");
    add_session_options(chart);
    chart->add_option("--request", chart_options.request, "the request, as a line of a run script")->capture_default_str();
    chart->add_option("FILE", chart_options.file, "SVG file to write")->required();

    ChaosOptions chaos_options;
    std::string chaos_build, chaos_trace, chaos_vcd;
    auto* chaos = app.add_subcommand("chaos", "random requests through each build against misbehaving targets");
    chaos->add_option("--seed", chaos_options.seed, "seed of the run (the same seed replays it)")->capture_default_str();
    chaos->add_option("--requests", chaos_options.requests, "requests per build")->capture_default_str();
    chaos->add_option("--build", chaos_build, "one build only: orvontx, orvont, orvo95a, orvo95")
        ->check(CLI::IsMember({"orvontx", "orvont", "orvo95a", "orvo95"}));
    chaos->add_option("--outstanding", chaos_options.outstanding,
                      "keep up to N requests outstanding, sending new ones while older targets are disconnected")
        ->check(CLI::Range(1u, ChaosOptions::kMostOutstanding));
    chaos->add_option("--bus-trace", chaos_trace, "write every SCSI bus event to FILE");
    chaos->add_option("--vcd", chaos_vcd, "write the SCSI bus's wires to FILE (one build), else FILE-BUILD");
    chaos->add_option("--driver-file", driver_file, "run one build from this driver file (see boot)");
    chaos->add_flag("--json", output.json, "machine-readable output");

    std::string import_dir;
    std::vector<std::filesystem::path> import_files;
    auto* import = app.add_subcommand("import", "bring registry exports (REGEDIT4 / 5.00) into the machine's registry");
    import->add_option("--machine", import_dir, "machine directory")->required();
    import->add_option("FILE", import_files, "exported keys; each replaces the machine's key and its subkeys")->required();

    // A value here ends the program with that status without running any subcommand.
    if (const auto status = parse_command_line(app, argc, argv)) return *status;
    // Empty strings stand for options not given, leaving the defaults of ChaosOptions and
    // SessionOptions in place.
    if (!chaos_build.empty()) chaos_options.builds = {chaos_build};
    if (!chaos_trace.empty()) chaos_options.bus_trace = chaos_trace;
    if (!chaos_vcd.empty()) chaos_options.vcd = chaos_vcd;
    // One --driver-file variable serves both the session subcommands and chaos.
    if (!driver_file.empty()) session.driver_file = chaos_options.driver_file = driver_file;

    if (!machine_dir.empty()) session.machine_dir = machine_dir;
    // Marks the session as one whose data should be kept, only for the write subcommand.
    session.stores_data = write->parsed();
    if (!build.empty()) session.build = build;
    for (CLI::App* cmd : {boot, run, read, write, chart}) {
        // --param is copied only when given, so --param "" hands the driver an empty option string
        // rather than leaving it at its default.
        if (cmd->parsed() && cmd->count("--param") > 0) session.param = param;
    }
    if (!port_trace.empty()) session.port_trace = port_trace;
    if (!bus_trace.empty()) session.bus_trace = bus_trace;
    if (!vcd.empty()) session.vcd = vcd;
    transfer.file = file;
    for (CLI::App* cmd : {read, write}) {
        // Presence is read from the subcommand that actually parsed, since read and write share
        // count.
        if (cmd->parsed() && cmd->count("--count") > 0) transfer.count = count;
    }

    try {
        if (init->parsed()) return command_init(init_dir);
        if (boot->parsed()) return command_boot(session, output);
        if (run->parsed()) return command_run(session, output, script);
        if (read->parsed()) return command_read(session, output, transfer);
        if (write->parsed()) return command_write(session, output, transfer);
        if (chart->parsed()) return command_chart(session, output, chart_options);
        if (chaos->parsed()) {
            if (chaos_options.driver_file) {
                // With a driver file, chaos runs a single build: the one named by --build, else
                // the one derived from the file, replacing any earlier builds list.
                chaos_options.builds = {chaos_build.empty() ? driver_file_build(*chaos_options.driver_file) : chaos_build};
            }
            return command_chaos(chaos_options, output);
        }
        if (import->parsed()) return command_import(import_dir, import_files);
    } catch (const std::exception& e) {
        // The message may carry file names or driver text, so it goes through terminal_safe before
        // reaching the terminal.
        std::cerr << "orvo: " << orvo::registry::terminal_safe(e.what()) << '\n';
        return 1;
    }
    // Reached only when no listed subcommand reports having been parsed.
    return 1;
}
