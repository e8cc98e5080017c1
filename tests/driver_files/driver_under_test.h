#pragma once
// The file a driver suite loads for a build: the build's Linux module, or, in the run of the
// Windows files (ORVO_WINDOWS_DRIVER_DIR, 32-bit x86 build), the build's Windows driver file.
// The suites are the same for both.

#include "scsiport/host/driver_module.h"

#include <string>

namespace orvo::test {

inline std::string driver_under_test(const std::string& build) {
#ifdef ORVO_WINDOWS_DRIVER_DIR
    return std::string(ORVO_WINDOWS_DRIVER_DIR) + "/" + scsiport::windows_driver_file_name(build);
#else
    return std::string(ORVO_DRIVER_DIR) + "/" + build + ".so";
#endif
}

} // namespace orvo::test
