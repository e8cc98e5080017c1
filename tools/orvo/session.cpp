/*
 * Builds the simulated PC a command runs on and reports what its driver did there. Free functions
 * pick the machine directory, the driver module and a driver file's build. Session's constructor
 * loads or creates the machine and opens the traces. It then starts the simulated Windows to get
 * the card's resources and option string, and creates the port driver from them. boot loads the
 * module and scans the bus, and summary gathers machine, adapter, device, error and card state
 * into one ordered JSON object.
 */
#include "tools/orvo/session.h"

#include "scsiport/host/pe_image.h"

#include "machine/sample_media.h"
#include "system/windows_start.h"
#include "tools/orvo/adapter_record.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace orvo::tool {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (fs::temp_directory_path() / "orvo-machine-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so pattern holds the
    // folder's real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Lookup order: $ORVO_DRIVER_DIR when set and not empty, then the installed directory if the file
// exists there, then the build tree. For a program at /b/tools/orvo/orvo and build orvont, the
// last gives /b/tools/orvo/../../drivers/orvont.so.
fs::path driver_module(const std::string& build) {
    if (const char* dir = std::getenv("ORVO_DRIVER_DIR"); dir != nullptr && *dir != '\0') {
        return fs::path(dir) / (build + ".so");
    }
    std::error_code error;
    // /proc/self/exe is the running program's path on Linux, so modules are found next to the
    // binary, whatever the current directory is.
    const fs::path program_dir = fs::read_symlink("/proc/self/exe", error).parent_path();
#ifdef ORVO_INSTALLED_DRIVER_DIR
    // Installed: <prefix>/bin/orvo and the modules in <prefix>/lib/orvo88, wherever the prefix is.
    const fs::path installed = program_dir / ORVO_INSTALLED_DRIVER_DIR / (build + ".so");
    if (fs::exists(installed, error)) return installed.lexically_normal();
#endif
    // In the build tree: <build>/tools/orvo/orvo and <build>/drivers/.
    return program_dir / ".." / ".." / "drivers" / (build + ".so");
}

// An empty $ORVO_MACHINE counts as unset. The current directory is chosen only when the
// description file exists there; otherwise directory stays empty and source keeps its default.
MachineChoice choose_machine(const std::optional<fs::path>& given) {
    MachineChoice choice;
    if (given) {
        choice.directory = *given;
        choice.source = "--machine";
    } else if (const char* env = std::getenv("ORVO_MACHINE"); env != nullptr && *env != '\0') {
        choice.directory = fs::path(env);
        choice.source = "$ORVO_MACHINE";
    } else if (std::error_code error; fs::exists(machine::kDescriptionFile, error)) {
        choice.directory = fs::current_path();
        choice.source = "current directory";
    }
    // Relative choices become absolute against the current directory and are normalised:
    // 'm/../box' given in /w becomes /w/box.
    if (choice.directory) choice.directory = fs::absolute(*choice.directory).lexically_normal();
    return choice;
}

nlohmann::ordered_json MachineChoice::json() const {
    return {{"directory", directory ? nlohmann::ordered_json(directory->string()) : nlohmann::ordered_json(nullptr)},
            {"source", source}};
}

// The stem of the original file name is the build, so 'orvont.sys' gives 'orvont'. A missing name
// gives an empty string, which fails the same is_build check.
std::string driver_file_build(const fs::path& file) {
    if (!scsiport::is_windows_driver_file(file)) {
        throw std::invalid_argument(file.string() + ": not a Windows driver file; name its build with --build");
    }
    const std::optional<std::string> name = scsiport::pe::read_driver_file(file).image.original_filename;
    const std::string build = name ? fs::path(*name).stem().string() : std::string();
    if (!machine::is_build(build)) {
        throw std::invalid_argument(file.string() + ": its version resource names no build (" +
                                    name.value_or("no original file name") + "); name it with --build");
    }
    return build;
}

namespace {

// Each byte becomes two lower-case digits; the three-character buffer holds those two digits and
// snprintf's terminating NUL.
std::string hex(const std::uint8_t* bytes, std::size_t n) {
    std::string s;
    char digits[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        s += digits;
    }
    return s;
}

// The codes are SCSI peripheral device types; any type not listed is reported as 'other'.
const char* device_type_name(UCHAR type) {
    switch (type) {
    case 0x00: return "disk";
    case 0x01: return "tape";
    case 0x05: return "cdrom";
    case 0x07: return "optical";
    default: return "other";
    }
}

// What the driver set up in the Orvo-88's socket, as the controller and the card hold it now
// (orvontx configures the card itself); null when the card sits in no socket.
nlohmann::ordered_json card_setup(machine::SimulatedPc& pc) {
    pcmcia::SocketController* controller = pc.socket_controller();
    const pcmcia::PcCard* card = pc.orvo88();
    if (controller == nullptr || card == nullptr) return nullptr;
    unsigned n = 0;
    while (n < controller->config().sockets && controller->card(n) != card) ++n;
    if (n == controller->config().sockets) return nullptr;
    const pcmcia::Socket& socket = controller->socket(n);
    nlohmann::ordered_json j;
    j["socket"] = n;
    j["state"] = pcmcia::to_string(socket.state());
    if (const auto w = socket.io_window(0)) {
        j["io_window"] = {{"start", w->first}, {"end", w->last}};
    } else {
        j["io_window"] = nullptr;
    }
    // The IRQ is reported only while interrupt control marks an I/O card and an IRQ is set;
    // otherwise it is null.
    const bool io_card = (socket.reg(pcmcia::reg::kInterruptControl) & pcmcia::intctl::kIoCard) != 0;
    j["irq"] = io_card && socket.irq() != 0 ? nlohmann::ordered_json(socket.irq()) : nlohmann::ordered_json(nullptr);
    j["config_index"] = card->configured() ? nlohmann::ordered_json(card->configuration_index()) : nlohmann::ordered_json(nullptr);
    j["cor"] = card->cor();
    return j;
}

// Absent optional values become JSON null rather than missing keys, so the object always has the
// same keys except detail, which is omitted when empty.
nlohmann::ordered_json windows_summary(const machine::MachineDescription& machine, const system::StartReport& w) {
    nlohmann::ordered_json j;
    j["os"] = machine::os_display_name(machine.os);
    j["service"] = w.service;
    j["option_string"] = w.option_string ? nlohmann::ordered_json(*w.option_string) : nlohmann::ordered_json(nullptr);
    j["option_source"] = w.option_source;
    j["card"] = system::to_string(w.card);
    if (!w.detail.empty()) j["detail"] = w.detail;
    if (w.assigned) {
        nlohmann::ordered_json windows = nlohmann::ordered_json::array();
        for (const auto& window : w.assigned->windows) windows.push_back({{"start", window.base}, {"length", window.length}});
        j["assigned"] = {{"io", windows}, {"irq", w.assigned->irq}};
    } else {
        j["assigned"] = nullptr;
    }
    j["restarts_requested"] = w.restarts_requested;
    return j;
}

} // namespace

// The machine and build are settled before the PC exists. The traces and a --vcd recording are
// attached before Windows starts, so they see it. The port driver comes last, from the adapter
// resources Windows assigned.
Session::Session(const SessionOptions& options) : machine_(choose_machine(options.machine_dir)), param_(options.param) {
    machine::MachineDescription description;
    if (machine_.directory) {
        description = machine::load_description(*machine_.directory);
    } else {
        // Nothing written there is kept: a command that stores data runs there only when
        // asked to, and every command says that it does.
        if (options.stores_data && !options.scratch) {
            throw std::runtime_error(
                "no machine to keep the data: give --machine DIR, set $ORVO_MACHINE or run in a machine "
                "directory (orvo init DIR makes one); --scratch writes to a temporary machine that is "
                "deleted when the command ends");
        }
        std::cerr << "orvo: no machine given and no " << machine::kDescriptionFile
                  << " in the current directory: running on a temporary default machine, deleted when the "
                     "command ends\n";
        scratch_ = std::make_unique<ScratchDirectory>();
        description = machine::default_description(scratch_->path());
        machine::write_sample_cd_image(scratch_->path() / "cdrom3.iso");
    }
    // An explicit build wins, then the build named inside the driver file, then the machine
    // description's.
    build_ = options.build                ? *options.build
             : options.driver_file ? driver_file_build(*options.driver_file)
                                   : description.build;
    driver_file_ = options.driver_file;
    if (!machine::is_build(build_)) throw std::invalid_argument("unknown build '" + build_ + "' (orvontx, orvont, orvo95a, orvo95)");

    pc_ = std::make_unique<machine::SimulatedPc>(std::move(description));
    if (options.port_trace) {
        port_trace_.open(*options.port_trace);
        if (!port_trace_) throw std::runtime_error(options.port_trace->string() + ": cannot be written");
        pc_->backplane().ports.set_trace([this](std::string_view line) { port_trace_ << line << '\n'; });
    }
    if (options.bus_trace) {
        bus_trace_.open(*options.bus_trace);
        if (!bus_trace_) throw std::runtime_error(options.bus_trace->string() + ": cannot be written");
        pc_->bus().trace().set_sink([this](std::string_view line) { bus_trace_ << line << '\n'; });
    }
    // Creating the recording here, before Windows starts, lets --vcd capture from the start;
    // otherwise recording() creates one on its first call.
    if (options.vcd) recording().write_vcd(*options.vcd);

    // Windows starts: the card's resources and the option string come from the registry.
    registry_ = pc_->description().directory.empty() || scratch_
                    ? std::make_unique<registry::Store>()
                    : std::make_unique<registry::Store>(pc_->description().registry_file());
    windows_ = system::start_windows(*pc_, *registry_, {build_, param_});
    scsiport::HostConfig config;
    config.adapter = windows_.adapter;
    config.timer_tick = pc_->description().timer_tick;
    host_ = std::make_unique<scsiport::PortDriver>(pc_->backplane(), std::move(config));
}

Session::~Session() = default;

BusRecording& Session::recording() {
    if (!recording_) recording_ = std::make_unique<BusRecording>(pc_->bus());
    return *recording_;
}

void Session::boot() {
    // A given driver file is loaded as is; otherwise the module is looked up by build. The bus is
    // scanned only when the driver is ready, so devices_ stays empty after a failed start.
    host_->load_module(driver_file_ ? *driver_file_ : driver_module(build_));
    if (host_->ready()) devices_ = host_->scan_bus();
}

bool Session::found() const {
    // If the adapter search never ran, the optional is empty, which compares unequal and counts as
    // not found.
    return host_->find_adapter_result() == std::optional<ULONG>(SP_RETURN_FOUND);
}

nlohmann::ordered_json Session::summary() const {
    nlohmann::ordered_json j;
    j["machine"] = machine_.json();
    j["build"] = build_;
    if (driver_file_) j["driver_file"] = driver_file_->string();
    j["found"] = found();
    j["initialized"] = host_->ready();
    const auto ranges = host_->access_ranges();
    // Only the first access range is reported, and only when the adapter was found.
    if (found() && !ranges.empty()) {
        j["access_range"] = {{"start", static_cast<std::uint64_t>(ranges[0].RangeStart.QuadPart)},
                             {"length", ranges[0].RangeLength}};
    } else {
        j["access_range"] = nullptr;
    }
    nlohmann::ordered_json record;
    // The adapter record is read from the device extension only when found; otherwise chip_base
    // and adapter are null.
    if (found()) {
        record = adapter_record_fields(build_, host_->device_extension());
        j["chip_base"] = record["ChipBase"];
    } else {
        j["chip_base"] = nullptr;
    }
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (const scsiport::ScannedUnit& unit : devices_) {
        devices.push_back({{"target", unit.target}, {"lun", unit.lun},
                           {"type", device_type_name(unit.peripheral_type)},
                           {"vendor", unit.vendor}, {"product", unit.product}, {"revision", unit.revision}});
    }
    j["devices"] = devices;
    const auto sram = pc_->chip().sram();
    j["sram"] = hex(sram.data(), sram.size());
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    for (const scsiport::LoggedError& e : host_->logged_errors()) {
        errors.push_back({{"target", e.target}, {"lun", e.lun}, {"code", e.error_code}});
    }
    j["error_log"] = errors;
    nlohmann::ordered_json violations = nlohmann::ordered_json::array();
    for (const auto& v : host_->contract().violations()) violations.push_back(v.message);
    j["violations"] = violations;
    j["virtual_time_us"] = pc_->backplane().clock.now() / io::kMicrosecond;
    // Builds other than orvontx report null here.
    j["card_setup"] = build_ == "orvontx" ? card_setup(*pc_) : nlohmann::ordered_json(nullptr);
    j["windows"] = windows_summary(pc_->description(), windows_);
    j["adapter"] = found() ? record : nlohmann::ordered_json(nullptr);
    return j;
}

} // namespace orvo::tool
