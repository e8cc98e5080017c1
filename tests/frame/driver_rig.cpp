/*
 * Builds a simulated PC with an 8 MiB disk at ID 0, loads the build's driver module into a port
 * driver over it, and gives tests helpers that make READ(10) and WRITE(10) requests. The machine
 * description can be changed by the caller's hook before the PC is built. The guard is attached
 * before the module loads and is checked in the destructor after the port driver shuts down. Each
 * rig owns a scratch directory, named by process ID and a counter, that is removed when the rig is
 * destroyed.
 */
#include "tests/frame/driver_rig.h"

#include "tests/driver_files/driver_under_test.h"

#include <unistd.h>

namespace orvo::testing {

std::string DriverModule(const std::string& build) { return test::driver_under_test(build); }

ScratchDir::ScratchDir() {
    // Counts up across every ScratchDir in the process, so rigs built one after another get
    // distinct directories.
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("orvo-rig-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Removal errors are swallowed, so a destructor never throws over a leftover file.
    std::filesystem::remove_all(path_, ignored);
}

DriverRig::DriverRig(const std::string& build, RigOptions options) : build_(build) {
    machine::MachineDescription description = machine::default_description(dir_.path());
    // Default devices other than the first are dropped. The caller's hook runs afterwards, so it
    // can add devices or change this disk.
    description.devices.resize(1);  // the disk at ID 0
    // 8 << 20 is 8,388,608 bytes, which is 16,384 blocks of 512 bytes.
    description.devices[0].size_bytes = 8u << 20;
    if (options.machine) options.machine(description);
    pc_ = std::make_unique<machine::SimulatedPc>(std::move(description));
    pc_->bus().trace().keep_lines(true);

    scsiport::HostConfig config;
    config.timer_tick = pc_->description().timer_tick;
    // For "orvontx" no card is placed and no I/O range is given to the adapter.
    if (build != "orvontx") {
        pc_->place_configured_card(build);
        const auto& card = pc_->description().card;
        config.adapter.first_access_range = scsiport::BusRange{card.io_base, card.io_length, false};
    }
    config.adapter.argument_string = options.param;
    host_ = std::make_unique<scsiport::PortDriver>(pc_->backplane(), config);
    guard_.attach(*host_);
    host_->load_module(DriverModule(build));
}

DriverRig::~DriverRig() {
    host_->shutdown();
    guard_.verify();
}

void DriverRig::clear_unit_attention(UCHAR target) {
    scsiport::RequestSpec tur;
    tur.target = target;
    tur.cdb = {0, 0, 0, 0, 0, 0};
    // Up to three TEST UNIT READY commands, stopping at the first GOOD. If all three fail, the
    // failure is not reported.
    for (int i = 0; i < 3 && execute(tur).scsi_status != SCSISTAT_GOOD; ++i) {
    }
}

scsiport::RequestSpec DriverRig::read10(UCHAR target, std::uint32_t lba, std::uint16_t blocks) {
    scsiport::RequestSpec spec;
    spec.target = target;
    // The LBA and block count are big-endian. For example, lba 5 and 2 blocks give bytes 2..5 =
    // 0,0,0,5 and bytes 7..8 = 0,2.
    spec.cdb = {0x28, 0, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16), std::uint8_t(lba >> 8), std::uint8_t(lba),
                0, std::uint8_t(blocks >> 8), std::uint8_t(blocks), 0};
    spec.data_in_length = blocks * 512u;
    return spec;
}

scsiport::RequestSpec DriverRig::write10(UCHAR target, std::uint32_t lba, std::vector<std::uint8_t> data) {
    // The block count is the data size divided by 512 and rounded down, so 1024 bytes gives 2
    // blocks.
    const auto blocks = static_cast<std::uint16_t>(data.size() / 512);
    scsiport::RequestSpec spec;
    spec.target = target;
    spec.cdb = {0x2A, 0, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16), std::uint8_t(lba >> 8), std::uint8_t(lba),
                0, std::uint8_t(blocks >> 8), std::uint8_t(blocks), 0};
    spec.data_out = std::move(data);
    return spec;
}

} // namespace orvo::testing
