// bench-libs: orvo_tool
// Host cost of the whole request path: a READ handed to the port-driver stand-in, run by a
// driver build (orvont) against the simulated PC's chip, bus and disk, and its data copied
// back. Each READ size is measured byte-wide (/BM) and with 32-bit transfers (/32) against a
// memcpy of the same bytes in the same run. Also: a boot (discovery, initialisation and the
// bus scan), the same boot with the device check (/CHECK), and chaos requests per second.
// Prints the ratios and the aims at the end.

#include "machine/pc.h"
#include "scsiport/host/port_driver.h"
#include "tools/orvo/chaos.h"
#include "tools/orvo/session.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvo;

constexpr const char* kBuild = "orvont";
constexpr std::uint32_t kDiskBlocks = (8u << 20) / 512;

// The default PC cut down to its disk, in a scratch folder, with the card where Windows puts
// it for the build.
std::unique_ptr<machine::SimulatedPc> make_pc(const std::filesystem::path& dir) {
    machine::MachineDescription description = machine::default_description(dir);
    description.devices.resize(1);
    description.devices[0].size_bytes = std::uint64_t{kDiskBlocks} * 512;
    auto pc = std::make_unique<machine::SimulatedPc>(std::move(description));
    pc->place_configured_card(kBuild);
    return pc;
}

std::unique_ptr<scsiport::PortDriver> make_host(machine::SimulatedPc& pc, const std::string& param) {
    scsiport::HostConfig config;
    const auto& card = pc.description().card;
    config.adapter.first_access_range = scsiport::BusRange{card.io_base, card.io_length, false};
    config.adapter.argument_string = param;
    return std::make_unique<scsiport::PortDriver>(pc.backplane(), config);
}

scsiport::RequestSpec read10(std::uint32_t lba, std::uint16_t blocks) {
    scsiport::RequestSpec spec;
    spec.cdb = {0x28, 0, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16), std::uint8_t(lba >> 8), std::uint8_t(lba),
                0, std::uint8_t(blocks >> 8), std::uint8_t(blocks), 0};
    spec.data_in_length = blocks * 512u;
    return spec;
}

// A booted machine with the unit attention of the disk cleared.
struct ReadyMachine {
    tool::ScratchDirectory dir;
    std::unique_ptr<machine::SimulatedPc> pc = make_pc(dir.path());
    std::unique_ptr<scsiport::PortDriver> host;

    explicit ReadyMachine(const std::string& param) : host(make_host(*pc, param)) {
        host->load_module(tool::driver_module(kBuild));
        if (!host->ready()) std::fprintf(stderr, "the adapter is not ready\n");
        scsiport::RequestSpec tur;
        tur.cdb = {0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 3 && host->execute(tur).scsi_status != 0; ++i) {
        }
    }
};

// state.range(0): bytes per READ; state.range(1): 32-bit transfers.
void BM_Read(benchmark::State& state) {
    const auto bytes = static_cast<std::uint32_t>(state.range(0));
    ReadyMachine m(state.range(1) != 0 ? "/32" : "/BM");
    const auto blocks = static_cast<std::uint16_t>(bytes / 512);
    const io::Nanoseconds started = m.pc->backplane().clock.now();
    std::uint32_t lba = 0;
    std::uint64_t failed = 0;
    for (auto _ : state) {
        const auto result = m.host->execute(read10(lba, blocks));
        failed += result.srb_status != SRB_STATUS_SUCCESS || result.data.size() != bytes;
        benchmark::DoNotOptimize(result.data.data());
        lba = (lba + blocks) % (kDiskBlocks - blocks);
    }
    const double virtual_seconds = double(m.pc->backplane().clock.now() - started) / double(io::kSecond);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    state.counters["failed"] = double(failed);
    state.counters["virtual_MBps"] = double(state.iterations()) * bytes / virtual_seconds / 1e6;
}
BENCHMARK(BM_Read)->ArgNames({"bytes", "wide"})->Args({65536, 0})->Args({65536, 1})->Args({512, 0})->Args({512, 1});

// The baseline: the same bytes copied once, out of a buffer as large as the disk's reads range
// over (so the source is not always in cache either).
void BM_Memcpy(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> source(std::size_t{kDiskBlocks} * 512, 0x5A);
    std::vector<std::uint8_t> copy(bytes);
    std::size_t at = 0;
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data() + at, bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        at = (at + bytes) % (source.size() - bytes);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_Memcpy)->ArgName("bytes")->Arg(65536)->Arg(512);

// Discovery, initialisation and the port driver's bus scan (INQUIRY to every target and LUN);
// state.range(0): with the device check (/CHECK) that probes every device at start-up.
void BM_Boot(benchmark::State& state) {
    tool::ScratchDirectory dir;
    const std::string param = state.range(0) != 0 ? "/CHECK" : "";
    std::size_t devices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto pc = make_pc(dir.path());
        auto host = make_host(*pc, param);
        state.ResumeTiming();
        host->load_module(tool::driver_module(kBuild));
        devices = host->ready() ? host->scan_bus().size() : 0;
        state.PauseTiming();
        host.reset();
        pc.reset();
        state.ResumeTiming();
    }
    state.counters["devices"] = double(devices);
}
BENCHMARK(BM_Boot)->ArgName("check")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Random requests against misbehaving targets, with every check of `orvo chaos`.
void BM_Chaos(benchmark::State& state) {
    tool::ChaosOptions options;
    options.requests = 200;
    std::uint64_t requests = 0;
    std::size_t violations = 0;
    for (auto _ : state) {
        const auto report = tool::run_chaos_build(kBuild, options);
        requests += report.requests;
        violations += report.violations.size();
        ++options.seed;
    }
    state.SetItemsProcessed(std::int64_t(requests));
    state.counters["violations"] = double(violations);
}
BENCHMARK(BM_Chaos)->Unit(benchmark::kMillisecond);

// Keeps each run's figures so that main() can set them side by side.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> bytes_per_second, items_per_second, seconds_per_iteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            if (const auto it = r.counters.find("bytes_per_second"); it != r.counters.end()) bytes_per_second[name] = it->second;
            if (const auto it = r.counters.find("items_per_second"); it != r.counters.end()) items_per_second[name] = it->second;
            seconds_per_iteration[name] = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

const char* aim(bool met) { return met ? "aim met" : "aim MISSED"; }

} // namespace

int main(int argc, char** argv) {
    setenv("ORVO_DRIVER_DIR", ORVO_BUILD_DRIVER_DIR, 0);  // unless the caller names other modules
    benchmark::Initialize(&argc, argv);
    FigureReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);

    // Rates are of CPU time, which a machine shared with other work disturbs least.
    std::printf("\nWhole request path (%s), host CPU time, against memcpy of the same bytes in this run:\n", kBuild);
    for (const char* size : {"65536", "512"}) {
        const double copy = r.bytes_per_second[std::string("BM_Memcpy/bytes:") + size];
        for (const char* wide : {"0", "1"}) {
            const std::string name = std::string("BM_Read/bytes:") + size + "/wide:" + wide;
            const double rate = r.bytes_per_second[name];
            if (rate <= 0 || copy <= 0) continue;
            std::printf("  READ %5s bytes %-9s %8.1f MB/s  %9.0f requests/s  memcpy %8.1f MB/s  ratio 1:%.0f\n", size,
                        wide[0] == '1' ? "32-bit" : "byte-wide", rate / 1e6, r.items_per_second[name], copy / 1e6,
                        copy / rate);
        }
    }
    const double read64 = std::min(r.bytes_per_second["BM_Read/bytes:65536/wide:0"],
                                   r.bytes_per_second["BM_Read/bytes:65536/wide:1"]);
    const double read512 = std::min(r.items_per_second["BM_Read/bytes:512/wide:0"],
                                    r.items_per_second["BM_Read/bytes:512/wide:1"]);
    const double boot = r.seconds_per_iteration["BM_Boot/check:0"];
    const double check = r.seconds_per_iteration["BM_Boot/check:1"];
    std::printf("  64 KiB READ, slower width: %.2f GB/s (aim 2 GB/s: %s)\n", read64 / 1e9, aim(read64 >= 2e9));
    std::printf("  512-byte READ, slower width: %.0f requests/s (aim 200000: %s)\n", read512, aim(read512 >= 2e5));
    std::printf("  boot (discovery, initialisation, bus scan): %.2f ms (aim < 20 ms: %s)\n", boot * 1e3, aim(boot < 0.020));
    std::printf("  boot with the device check (/CHECK): %.2f ms, %.1f times the plain boot\n", check * 1e3,
                boot > 0 ? check / boot : 0.0);
    std::printf("  chaos: %.0f requests/s\n", r.items_per_second["BM_Chaos"]);
    return 0;
}
