/*
 * Records the bus's line states through a BusWaveform attached to the bus for the recording's
 * lifetime. Sinks added to the waveform get each change: one writes a Value Change Dump, the other
 * keeps samples for decode_phases. Each sink is first given the current lines at the bus's time,
 * so its record starts with a known state. The destructor flushes up to the bus's time before
 * detaching, then finishes the dump.
 */
#include "tools/orvo/bus_recording.h"

#include <iostream>
#include <stdexcept>

namespace orvo::tool {

class BusRecording::VcdSink final : public scsi::LineSink {
public:
    explicit VcdSink(VcdWriter& writer) : writer_(writer) {}
    // Hands the raw line bits to the writer unchanged.
    void lines(io::Nanoseconds at, scsi::BusLines lines) override { writer_.sample(at, lines.bits); }

private:
    VcdWriter& writer_;
};

class BusRecording::MemorySink final : public scsi::LineSink {
public:
    void lines(io::Nanoseconds at, scsi::BusLines lines) override {
        // A time earlier than the last kept sample is moved up to it, so the samples stay in time
        // order.
        if (!samples.empty() && samples.back().at > at) at = samples.back().at;
        // Several changes at one time collapse into the last of them; an unchanged state at a
        // later time adds nothing, so only real changes are kept.
        if (!samples.empty() && samples.back().at == at) {
            samples.back().lines = lines;
        } else if (samples.empty() || samples.back().lines != lines) {
            samples.push_back({at, lines});
        }
    }
    std::vector<scsi::LineSample> samples;
};

VcdWriter::Header bus_vcd_header() {
    VcdWriter::Header h;
    h.wires.assign(scsi::kWireNames.begin(), scsi::kWireNames.end());
    h.scope = "scsi";
    h.timescale = "1 ns";
    h.comment = "SCSI bus of the simulated PC; time is its virtual time; 1 = asserted. " +
                std::string(scsi::BusWaveform::kComputedEdgesNote);
    return h;
}

BusRecording::BusRecording(scsi::ScsiBus& bus) : bus_(bus) { bus_.attach_waveform(&waveform_); }

BusRecording::~BusRecording() {
    // Flushing before detaching lets changes the waveform still holds reach the sinks up to the
    // bus's present time.
    waveform_.flush(bus_.clock().now());
    bus_.attach_waveform(nullptr);
    // Finished only after the flush, so the dump includes the last changes.
    if (vcd_) vcd_->finish();
    if (waveform_.late_changes() != 0) {
        std::cerr << "orvo: " << waveform_.late_changes()
                  << " bus changes came earlier than changes already recorded; they are shown at the later time\n";
    }
}

void BusRecording::write_vcd(const std::filesystem::path& file) {
    file_.open(file, std::ios::binary | std::ios::trunc);
    if (!file_) throw std::runtime_error(file.string() + ": cannot be written");
    vcd_ = std::make_unique<VcdWriter>(file_, bus_vcd_header());
    vcd_sink_ = std::make_unique<VcdSink>(*vcd_);
    // The current state goes in before the sink is added, so the dump opens with the bus as it is
    // now.
    vcd_sink_->lines(bus_.clock().now(), waveform_.current());
    waveform_.add_sink(vcd_sink_.get());
}

void BusRecording::keep_samples() {
    memory_ = std::make_unique<MemorySink>();
    memory_->lines(bus_.clock().now(), waveform_.current());
    waveform_.add_sink(memory_.get());
}

const std::vector<scsi::LineSample>& BusRecording::samples() {
    // Flushes first so samples held back up to the bus's time are included.
    waveform_.flush(bus_.clock().now());
    // Returned when keep_samples was never called; being static, the reference stays valid.
    static const std::vector<scsi::LineSample> none;
    return memory_ ? memory_->samples : none;
}

} // namespace orvo::tool
