/*
 * Picks a loader for each file. A Windows driver file goes to PeModule, whose entry() becomes the
 * DriverEntry routine; anything else is opened with dlopen and its exported DriverEntry looked up.
 * Only the shared-module path holds a dlopen handle, which the destructor closes.
 */
#include "scsiport/host/driver_module.h"

#include "scsiport/host/pe_module.h"

#include <dlfcn.h>

#include <cctype>

#include <fstream>
#include <stdexcept>
#include <string>

namespace orvo::scsiport {

bool is_windows_driver_file(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".sys" || extension == ".mpd") return true;
    char magic[2] = {};
    // A file that cannot be opened, or is shorter than two bytes, leaves magic at zero and so
    // counts as not Windows.
    std::ifstream(file, std::ios::binary).read(magic, sizeof magic);
    return magic[0] == 'M' && magic[1] == 'Z';
}

std::string windows_driver_file_name(const std::string& build) {
    // rfind at position 0 tests for the prefix: "orvo95a" gives "orvo95a.mpd" and "orvontx" gives
    // "orvontx.sys".
    const bool windows95 = build.rfind("orvo95", 0) == 0;
    return build + (windows95 ? ".mpd" : ".sys");
}

DriverModule::DriverModule(const std::filesystem::path& file) : file_(file) {
    if (is_windows_driver_file(file)) {
        windows_file_ = std::make_unique<PeModule>(file);
        entry_ = reinterpret_cast<DriverEntryRoutine>(windows_file_->entry());
        return;
    }
    // RTLD_NOW: an import this library does not provide fails here, not in the middle of a
    // request. RTLD_LOCAL: two builds loaded side by side keep their own symbols.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load driver module " + file.string() + ": " +
                                 (why ? why : "unknown error"));
    }
    void* symbol = dlsym(handle_, "DriverEntry");
    if (symbol == nullptr) {
        // A throwing constructor runs no destructor, so the handle is closed here before leaving.
        dlclose(handle_);
        throw std::runtime_error("driver module " + file.string() + " exports no DriverEntry");
    }
    entry_ = reinterpret_cast<DriverEntryRoutine>(symbol);
}

DriverModule::~DriverModule() {
    if (handle_ != nullptr) dlclose(handle_);
}

} // namespace orvo::scsiport
