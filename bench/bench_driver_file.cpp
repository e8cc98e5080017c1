// bench-libs: orvo_machine scsiport
// Host cost of one 64 KiB READ(10) through the orvont driver on the simulated PC, once with the
// build's Linux module and once with its Windows driver file (orvont.sys) mapped by our PE
// loader, in the same run; prints the ratio at the end. The Windows file runs only in the
// 32-bit x86 build (build/x86); elsewhere the bench measures the module alone.

#include "machine/description.h"
#include "machine/pc.h"
#include "scsiport/host/driver_module.h"
#include "scsiport/host/port_driver.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace orvo;

constexpr std::uint16_t kBlocks = 128; // 64 KiB of 512-byte blocks

// orvont with its card where Windows configured it and one disk at ID 0.
class DriverMachine {
public:
    explicit DriverMachine(const std::filesystem::path& driver) {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvo-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
        dir_ = pattern;
        machine::MachineDescription description = machine::default_description(dir_);
        description.devices.resize(1);
        description.devices[0].size_bytes = 8u << 20;
        pc_ = std::make_unique<machine::SimulatedPc>(std::move(description));
        pc_->place_configured_card("orvont");
        scsiport::HostConfig config;
        const auto& card = pc_->description().card;
        config.adapter.first_access_range = scsiport::BusRange{card.io_base, card.io_length, false};
        host_ = std::make_unique<scsiport::PortDriver>(pc_->backplane(), config);
        host_->load_module(driver);
        if (!host_->ready()) throw std::runtime_error(driver.string() + ": the adapter is not ready");
        read_.cdb = {0x28, 0, 0, 0, 0, 0, 0, kBlocks >> 8, kBlocks & 0xFF, 0};
        read_.data_in_length = kBlocks * 512u;
        for (int i = 0; i < 3; ++i) host_->execute(scsiport::RequestSpec{.cdb = {0, 0, 0, 0, 0, 0}}); // unit attention
    }
    ~DriverMachine() {
        host_->shutdown();
        host_.reset();
        pc_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::uint32_t read() { return host_->execute(read_).data_transfer_length; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<machine::SimulatedPc> pc_;
    std::unique_ptr<scsiport::PortDriver> host_;
    scsiport::RequestSpec read_;
};

void read_64k(benchmark::State& state, const std::filesystem::path& driver) {
    DriverMachine m(driver);
    for (auto _ : state) {
        if (m.read() != kBlocks * 512u) state.SkipWithError("the READ moved fewer bytes than asked");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kBlocks * 512);
}

const std::filesystem::path kLinuxModule = std::filesystem::path(ORVO_DRIVER_DIR) / "orvont.so";
const std::filesystem::path kWindowsFile = std::filesystem::path(ORVO_WINDOWS_DRIVER_DIR) / "orvont.sys";

BENCHMARK_CAPTURE(read_64k, linux_module, kLinuxModule)->Unit(benchmark::kMicrosecond);
#if defined(__i386__)
BENCHMARK_CAPTURE(read_64k, windows_file, kWindowsFile)->Unit(benchmark::kMicrosecond);
#endif

// Host time per READ: CPU time of the process (what the driver and the models cost) and wall
// time (which a busy machine inflates).
class TimeReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpu_us, wall_us;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            cpu_us[r.benchmark_name()] = r.GetAdjustedCPUTime();
            wall_us[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double module = reporter.cpu_us["read_64k/linux_module"];
    const double file = reporter.cpu_us["read_64k/windows_file"];
    if (module > 0 && file > 0) {
        std::printf("\n64 KiB READ through orvont, CPU time: Linux module %.0f us, Windows file %.0f us: "
                    "the Windows file takes %.2f x the module's time (wall time: %.2f x)\n",
                    module, file, file / module,
                    reporter.wall_us["read_64k/windows_file"] / reporter.wall_us["read_64k/linux_module"]);
    } else if (module > 0) {
        std::printf("\n64 KiB READ through orvont.so: %.0f us of CPU time (the Windows file runs in build/x86)\n",
                    module);
    }
    benchmark::Shutdown();
    return 0;
}
