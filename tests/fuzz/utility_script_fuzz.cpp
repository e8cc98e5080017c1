// The steps of `orvoset --script`: any text is either an error naming the script and line, or
// steps that the utility, running headless on a machine in memory, takes or refuses with a
// script error. Nothing else escapes, whatever the steps do to the dialogs.

#include "mfc/headless_driver.h"
#include "mfc/script.h"
#include "orvoset/resource_app.h"
#include "orvoset/resources.h"
#include "tests/fuzz/harness_checks.h"
#include "winapi/environment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

CResourceApp theApp;

namespace {

using orvo::fuzz::property_broken;

constexpr const char* kAdapterInfo = "[Options]\r\n"
                                     "Driver=orvont\r\n"
                                     "DeviceDesc=Orvo-88 PCMCIA Sound/SCSI (SCSI)\r\n"
                                     "[IRQChoices]\r\n"
                                     "IRQ_0=IRQ 5,5\r\n"
                                     "IRQ_1=IRQ 10,10\r\n"
                                     "[IOBaseAddrChoices]\r\n"
                                     "IOBase_0=0x340-0x35F,832,32\r\n"
                                     "IOBase_1=0x300-0x31F,768,32\r\n";

// The utility's current directory, with ADAPTER.INI: made once for the whole run.
const std::filesystem::path& utility_directory() {
    static const std::filesystem::path directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvoset-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) property_broken("no temporary folder");
        std::ofstream(std::filesystem::path(pattern) / "ADAPTER.INI", std::ios::binary) << kAdapterInfo;
        return std::filesystem::path(pattern);
    }();
    return directory;
}

// A fresh machine in memory (registry, restart record) with the driver service installed.
void install_machine() {
    orvo::winapi::MachineSettings settings;
    settings.current_directory = utility_directory();
    orvo::winapi::Environment& environment = orvo::winapi::install_environment(settings);
    environment.registry().modify([](orvo::registry::Tree& tree) {
        tree.create({"HKEY_LOCAL_MACHINE", "System", "CurrentControlSet", "Services", "orvont", "Parameters", "Device"});
        return true;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<orvo::mfc::ScriptStep> steps;
    try {
        steps = orvo::mfc::parse_script(text, "steps");
    } catch (const orvo::mfc::ScriptError& error) {
        if (!std::string_view(error.what()).starts_with("steps:")) {
            property_broken("a script error that names no line: %s", error.what());
        }
        return 0;
    }
    install_machine();
    auto driver = std::make_shared<orvo::mfc::HeadlessDriver>();
    for (orvo::mfc::ScriptStep& step : steps) driver->add(std::move(step));
    orvo::mfc::install_headless_driver(driver);
    // What the program file holds: its dialogs, strings and icon.
    orvo::mfc::set_resource_module(&OrvosetResources());
    try {
        AfxWinMain("orvoset");
    } catch (const orvo::mfc::ScriptError&) {
        // A step the dialog cannot take, or the steps ran out while a dialog waits: what
        // orvoset reports and ends with.
    }
    orvo::mfc::set_modal_host(nullptr);
    return 0;
}
