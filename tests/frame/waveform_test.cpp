// The bus's wires while a real build runs requests: every byte the requests moved is on the
// data lines at a rising edge of ACK, in the phase the lines name, with odd parity, and the
// waveform never had to show anything later than the model did it. Decoded here from the
// wires alone (not from the bus trace). Compiled once per build, like the request paths.
#include "ScsiMiniPort/miniport.h"
#include "machine/scsi/bus_waveform.h"
#include "tests/frame/driver_rig.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace orvo::testing {
namespace {

using scsi::BusLines;
using scsi::Wire;

// A logic analyser's view: bytes taken at ACK rising, grouped by phase, a new group at every
// phase change or bus free.
class Analyser final : public scsi::LineSink {
public:
    struct Transfer {
        std::uint8_t phase_lines = 0;  // MSG, C/D, I/O
        std::vector<std::uint8_t> bytes;
        std::vector<io::Nanoseconds> acks;
    };

    void lines(io::Nanoseconds at, BusLines l) override {
        if (at < last_at_) ++backwards;
        last_at_ = at;
        const std::uint8_t phase = std::uint8_t((l[Wire::MSG] ? 4 : 0) | (l[Wire::CD] ? 2 : 0) | (l[Wire::IO] ? 1 : 0));
        if (!l[Wire::BSY] || phase != phase_) open_ = false;
        phase_ = phase;
        if (l[Wire::BSY] && !l[Wire::SEL] && l[Wire::ACK] && !previous_[Wire::ACK]) {
            if (!open_) transfers.push_back({phase, {}, {}});
            open_ = true;
            transfers.back().bytes.push_back(l.data());
            transfers.back().acks.push_back(at);
            if (std::popcount(unsigned(l.data())) % 2 == (l[Wire::DBP] ? 1 : 0)) ++bad_parity;
        }
        previous_ = l;
    }

    std::vector<Transfer> transfers;
    unsigned backwards = 0;
    unsigned bad_parity = 0;

private:
    io::Nanoseconds last_at_ = 0;
    BusLines previous_;
    std::uint8_t phase_ = 0;
    bool open_ = false;
};

constexpr std::uint8_t kDataOut = 0, kDataIn = 1, kCommand = 2, kStatus = 3, kMessageOut = 6, kMessageIn = 7;

std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 37 + i / 256);
    return v;
}

TEST(Waveform, EveryByteOfAWriteAndReadIsOnTheWiresInItsPhase) {
    DriverRig rig(ORVO_BUILD_NAME);
    rig.clear_unit_attention(0);
    scsi::BusWaveform waveform;
    Analyser analyser;
    waveform.add_sink(&analyser);
    rig.pc().bus().attach_waveform(&waveform);

    const auto data = Pattern(3 * 512);
    const auto write = DriverRig::write10(0, 77, data);
    const auto read = DriverRig::read10(0, 77, 3);
    ASSERT_EQ(rig.execute(write).srb_status, SRB_STATUS_SUCCESS);
    const auto result = rig.execute(read);
    ASSERT_EQ(result.srb_status, SRB_STATUS_SUCCESS);
    ASSERT_EQ(result.data, data);
    waveform.flush(rig.pc().backplane().clock.now());
    rig.pc().bus().attach_waveform(nullptr);

    EXPECT_EQ(waveform.late_changes(), 0u);
    EXPECT_EQ(analyser.backwards, 0u);
    EXPECT_EQ(analyser.bad_parity, 0u);

    // Per request: MESSAGE OUT (IDENTIFY, maybe a negotiation), COMMAND, DATA, STATUS, MESSAGE IN.
    std::vector<std::uint8_t> phases;
    for (const auto& t : analyser.transfers) phases.push_back(t.phase_lines);
    const std::vector<std::uint8_t> expected{kMessageOut, kCommand, kDataOut, kStatus, kMessageIn,
                                             kMessageOut, kCommand, kDataIn,  kStatus, kMessageIn};
    ASSERT_EQ(phases, expected);
    const auto& t = analyser.transfers;
    EXPECT_EQ(t[0].bytes.front() & 0xC0, 0x80);  // IDENTIFY
    EXPECT_EQ(t[1].bytes, write.cdb);
    EXPECT_EQ(t[2].bytes, data);
    EXPECT_EQ(t[3].bytes, std::vector<std::uint8_t>{0x00});
    EXPECT_EQ(t[4].bytes, std::vector<std::uint8_t>{0x00});  // COMMAND COMPLETE
    EXPECT_EQ(t[6].bytes, read.cdb);
    EXPECT_EQ(t[7].bytes, data);
    // The data bytes follow each other at least a byte time apart, never on the same edge.
    for (const std::size_t i : {2u, 7u}) {
        for (std::size_t b = 1; b < t[i].acks.size(); ++b) ASSERT_GT(t[i].acks[b], t[i].acks[b - 1]) << "byte " << b;
    }
}

} // namespace
} // namespace orvo::testing
