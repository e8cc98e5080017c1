#pragma once
// What a run of orvo records of the SCSI bus's wires, besides its trace: a Value Change Dump
// (--vcd) and, for a timing chart, the samples in memory. Attached to the bus for its
// lifetime; the recording ends at the bus's time when it is destroyed.

#include "machine/scsi/bus.h"
#include "machine/scsi/bus_waveform.h"
#include "tools/orvo/vcd_writer.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace orvo::tool {

class BusRecording {
public:
    explicit BusRecording(scsi::ScsiBus& bus);
    ~BusRecording();
    BusRecording(const BusRecording&) = delete;
    BusRecording& operator=(const BusRecording&) = delete;

    // Throws std::runtime_error when the file cannot be written.
    void write_vcd(const std::filesystem::path& file);
    // Keeps every sample from now on in memory.
    void keep_samples();
    // The samples kept, with everything held back shown up to the bus's time.
    const std::vector<scsi::LineSample>& samples();

    std::uint64_t late_changes() const { return waveform_.late_changes(); }

private:
    class VcdSink;
    class MemorySink;

    scsi::ScsiBus& bus_;
    scsi::BusWaveform waveform_;
    std::ofstream file_;
    std::unique_ptr<VcdWriter> vcd_;
    std::unique_ptr<VcdSink> vcd_sink_;
    std::unique_ptr<MemorySink> memory_;
};

// The VCD header for the bus's wires.
VcdWriter::Header bus_vcd_header();

} // namespace orvo::tool
