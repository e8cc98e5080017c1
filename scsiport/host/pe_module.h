#pragma once
// A Windows driver file loaded the way the platform's loader would: checked, mapped, relocated,
// its imports bound to this port driver's operations. Runs only in a 32-bit x86 build, where
// the file's code executes natively in the process.

#include "scsiport/scsiport.h"

#include <cstddef>
#include <filesystem>

namespace orvo::scsiport {

class PeModule {
public:
    // Throws std::runtime_error naming the file and the fault; nothing of the file has run then.
    explicit PeModule(const std::filesystem::path& file);
    ~PeModule();
    PeModule(const PeModule&) = delete;
    PeModule& operator=(const PeModule&) = delete;

    // DriverEntry: the image's entry point.
    void* entry() const { return entry_; }

private:
    void* base_ = nullptr;
    std::size_t size_ = 0;
    void* entry_ = nullptr;
};

} // namespace orvo::scsiport
