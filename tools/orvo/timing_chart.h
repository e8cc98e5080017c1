#pragma once
// A timing chart of the SCSI bus as an SVG picture: the phases on top, one row per control
// wire, the data lines as one bus row with the byte values, odd parity on DBP, and a time
// axis in virtual microseconds.
//
// Time is drawn to scale except where that would drown the picture: idle stretches longer
// than a few microseconds and the middle of long transfers (all but the first and last
// bytes) are cut out, each cut shown as a shaded band that says what it left out.

#include "machine/scsi/bus_waveform.h"

#include <string>
#include <vector>

namespace orvo::tool {

struct ChartContent {
    std::string title;
    std::vector<scsi::LineSample> samples;  // in time order
    io::Nanoseconds end = 0;                // of the recording
};

// The whole SVG document.
std::string draw_timing_chart(const ChartContent& chart);

} // namespace orvo::tool
