#pragma once
// One run of the simulated PC for the orvo commands: the machine (from its directory, or
// the default machine in a temporary folder), the port driver with the chosen build, and
// the traces the user asked for.

#include "machine/pc.h"
#include "machine/registry/store.h"
#include "scsiport/host/port_driver.h"
#include "system/windows_start.h"
#include "tools/orvo/bus_recording.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::tool {

struct SessionOptions {
    std::optional<std::filesystem::path> machine_dir;  // none: see choose_machine()
    bool stores_data = false;  // the command writes to the machine's media
    bool scratch = false;      // ... and may do so on a temporary machine, which keeps nothing
    std::optional<std::string> build;                  // none: the driver file's, else the machine's
    std::optional<std::filesystem::path> driver_file;  // load this file instead of the build's module
    std::optional<std::string> param;                  // the option string for this run
    std::optional<std::filesystem::path> port_trace;
    std::optional<std::filesystem::path> bus_trace;
    std::optional<std::filesystem::path> vcd;  // the bus's wires as a Value Change Dump
};

// A temporary folder removed when the session ends.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The machine a command runs on: --machine, else $ORVO_MACHINE, else the current directory
// when it holds a machine.toml, else the default machine in a temporary folder that is
// deleted when the command ends.
struct MachineChoice {
    std::optional<std::filesystem::path> directory;  // none: a temporary machine
    const char* source = "temporary";  // "--machine", "$ORVO_MACHINE", "current directory"
    nlohmann::ordered_json json() const;
};
MachineChoice choose_machine(const std::optional<std::filesystem::path>& given);

// Where the driver modules of this installation are.
std::filesystem::path driver_module(const std::string& build);

// The build a Windows driver file is, from the original file name in its version resource.
// Throws std::invalid_argument naming the file when it names no build.
std::string driver_file_build(const std::filesystem::path& file);

class Session {
public:
    explicit Session(const SessionOptions& options);
    ~Session();

    // Loads the build: discovery, initialisation, and the port driver's bus scan.
    void boot();

    const std::string& build() const { return build_; }
    const MachineChoice& machine() const { return machine_; }
    machine::SimulatedPc& pc() { return *pc_; }
    scsiport::PortDriver& host() { return *host_; }
    // The bus's wires, recorded from the start with --vcd, else from the first call.
    BusRecording& recording();
    const std::vector<scsiport::ScannedUnit>& devices() const { return devices_; }
    const system::StartReport& windows() const { return windows_; }
    bool found() const;
    bool initialized() const { return host_->ready(); }

    // The summary every command prints: what was found, the adapter record, what went wrong.
    nlohmann::ordered_json summary() const;

private:
    MachineChoice machine_;
    std::unique_ptr<ScratchDirectory> scratch_;
    std::string build_;
    std::optional<std::filesystem::path> driver_file_;
    std::optional<std::string> param_;
    std::unique_ptr<machine::SimulatedPc> pc_;
    std::unique_ptr<BusRecording> recording_;  // ends before the machine
    std::unique_ptr<registry::Store> registry_;
    system::StartReport windows_;
    std::unique_ptr<scsiport::PortDriver> host_;
    std::vector<scsiport::ScannedUnit> devices_;
    std::ofstream port_trace_;
    std::ofstream bus_trace_;
};

} // namespace orvo::tool
