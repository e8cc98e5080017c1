#pragma once
// A miniport build loaded from its file, the way the platform loads a driver image: either a
// Linux shared module, whose ScsiPort* imports resolve against this library (already loaded),
// or the Windows driver file itself (PE32), mapped and bound by our own loader (pe_module.h).

#include "scsiport/scsiport.h"

#include <filesystem>
#include <memory>
#include <string>

namespace orvo::scsiport {

class PeModule;

using DriverEntryRoutine = ULONG(NTAPI*)(PVOID DriverObject, PVOID RegistryPath);

class DriverModule {
public:
    enum class Kind { SharedModule, WindowsFile };

    // The kind follows from is_windows_driver_file. Throws std::runtime_error naming the file
    // when it cannot be loaded or has no DriverEntry.
    explicit DriverModule(const std::filesystem::path& file);
    ~DriverModule();
    DriverModule(const DriverModule&) = delete;
    DriverModule& operator=(const DriverModule&) = delete;

    DriverEntryRoutine entry() const { return entry_; }
    const std::filesystem::path& file() const { return file_; }
    Kind kind() const { return windows_file_ ? Kind::WindowsFile : Kind::SharedModule; }

private:
    std::filesystem::path file_;
    void* handle_ = nullptr;
    std::unique_ptr<PeModule> windows_file_;
    DriverEntryRoutine entry_ = nullptr;
};

// True when the file is named like a Windows driver file (.sys, .mpd) or starts like a Windows
// image ("MZ"); such a file goes to the PE loader, which names whatever is wrong with it.
bool is_windows_driver_file(const std::filesystem::path& file);

// The name of a build's Windows driver file: orvontx.sys, orvont.sys, orvo95a.mpd, orvo95.mpd.
std::string windows_driver_file_name(const std::string& build);

} // namespace orvo::scsiport
