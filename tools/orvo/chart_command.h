#pragma once
// orvo chart: one request through the driver, drawn as a timing chart of the SCSI bus.

#include "tools/orvo/commands.h"

#include <filesystem>
#include <string>

namespace orvo::tool {

struct ChartOptions {
    std::string request = "exec 0 0 12 00 00 00 24 00 in 36";  // a script line: INQUIRY
    std::filesystem::path file;                                 // the SVG to write
};

int command_chart(const SessionOptions& session, const OutputOptions& output, const ChartOptions& chart);

} // namespace orvo::tool
