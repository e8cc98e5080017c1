// Requests from the port driver to the bus and back, through a real build loaded by the port
// driver, against the chip model and a disk. Compiled once per build (ORVO_BUILD_NAME and the
// build's switches).
#include "ScsiMiniPort/miniport.h"
#include "machine/scsi/target.h"
#include "tests/frame/driver_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

namespace orvo::testing {
namespace {

using scsiport::RequestSpec;

constexpr const char* kBuild = ORVO_BUILD_NAME;
constexpr bool kNt = !ORVO_WIN95;

// The i/251 term shifts the pattern every 251 bytes, so no block repeats its neighbour. For
// example, with seed 1, i=251 gives 7781+1+1 = 7783, which is stored as 103.
std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + seed + i / 251);
    return v;
}

// Searches every kept bus-trace line since the rig was built or the trace was last cleared. Any
// line containing the needle as a substring counts.
bool Traced(DriverRig& rig, const std::string& needle) {
    for (const auto& line : rig.pc().bus().trace().lines()) {
        if (line.find(needle) != std::string::npos) return true;
    }
    return false;
}

TEST(RequestPath, WriteThenReadRoundTripsInBothWidths) {
    // Each width gets a fresh rig, so the option string is parsed at load.
    for (const char* width : {"/BM", "/32"}) {
        DriverRig rig(kBuild, {std::string(width), {}});
        ASSERT_TRUE(rig.host().ready());
        EXPECT_EQ(rig.record<ADAPTER_EXTENSION>().TransferWidth,
                  std::string(width) == "/BM" ? ULONG(TRANSFER_WIDTH_BYTE) : ULONG(TRANSFER_WIDTH_32BIT));
        rig.clear_unit_attention(0);
        unsigned seed = 1;
        // The write and the read go to LBA 1000+blocks: 1001, 1003, 1008, 1128 and 1255. Each area
        // is written and read back before the next one, so overlapping ranges do not matter. The
        // highest block, 1509, is well inside the disk's 16,384 blocks.
        for (std::uint16_t blocks : {1, 3, 8, 128, 255}) {
            SCOPED_TRACE(std::string(width) + " " + std::to_string(blocks) + " blocks");
            const auto data = Pattern(blocks * 512u, seed++);
            const auto written = rig.execute(DriverRig::write10(0, 1000 + blocks, data));
            EXPECT_EQ(written.srb_status, SRB_STATUS_SUCCESS);
            EXPECT_EQ(written.data_transfer_length, data.size());
            const auto read = rig.execute(DriverRig::read10(0, 1000 + blocks, blocks));
            EXPECT_EQ(read.srb_status, SRB_STATUS_SUCCESS);
            EXPECT_EQ(read.scsi_status, SCSISTAT_GOOD);
            EXPECT_EQ(read.data_transfer_length, data.size());
            EXPECT_TRUE(read.data == data);
        }
    }
}

TEST(RequestPath, TheRecordHoldsNoPointerIntoItself) {
    DriverRig rig(kBuild);
    rig.clear_unit_attention(0);
    rig.execute(DriverRig::read10(0, 0, 1));
    const auto& ad = rig.record<ADAPTER_EXTENSION>();
    const auto inside = [&](const void* p) {
        return p >= static_cast<const void*>(&ad) && p < static_cast<const void*>(&ad + 1);
    };
    // After a completed request, CurrentLu and ChipBase must point outside the record's own bytes.
    EXPECT_FALSE(inside(ad.CurrentLu));
    EXPECT_FALSE(inside(ad.ChipBase));
}

TEST(RequestPath, CommandsWithoutDataAndTheUnitAttentionSense) {
    DriverRig rig(kBuild);
    RequestSpec tur;
    tur.cdb = {0, 0, 0, 0, 0, 0};
    const auto first = rig.execute(tur);
    // SRB_STATUS masks off the flag bits, such as autosense valid, before comparing.
    EXPECT_EQ(SRB_STATUS(first.srb_status), SRB_STATUS_ERROR);  // CHECK CONDITION: power-on unit attention
    EXPECT_EQ(first.scsi_status, SCSISTAT_CHECK_CONDITION);
    ASSERT_GE(first.sense.size(), 14u);
    // The sense key is the low nibble of byte 2. 6 is UNIT ATTENTION, which is sent once after
    // power-on, so the second command succeeds with no sense.
    EXPECT_EQ(first.sense[2] & 0x0F, 0x06);
    const auto second = rig.execute(tur);
    EXPECT_EQ(second.srb_status, SRB_STATUS_SUCCESS);
    EXPECT_EQ(second.data_transfer_length, 0u);
    EXPECT_TRUE(second.sense.empty());
}

TEST(RequestPath, ShortAndLongTransfersReportTheBytesMovedWithTheBuildsStatus) {
    struct Case {
        std::int32_t delta;
        ULONG moved;  // as reported: never more than the buffer holds
    };
    // The read asks for 8 blocks, 4096 bytes. With -512 the disk moves 3584 bytes. With +512 it
    // offers 4608, but the report is capped at the 4096-byte buffer.
    for (const Case c : {Case{-512, 3584}, Case{+512, 4096}}) {
        SCOPED_TRACE(c.delta);
        DriverRig rig(kBuild, {std::nullopt, [&](machine::MachineDescription& m) {
                                   m.devices[0].behaviour.data_length_delta = c.delta;
                               }});
        rig.clear_unit_attention(0);
        const auto read = rig.execute(DriverRig::read10(0, 0, 8));
        EXPECT_EQ(read.scsi_status, SCSISTAT_GOOD);
        EXPECT_EQ(read.data_transfer_length, c.moved);
        // The NT builds flag either difference as a data overrun, while the Windows 95 builds keep
        // success.
        EXPECT_EQ(read.srb_status, kNt ? SRB_STATUS_DATA_OVERRUN : SRB_STATUS_SUCCESS);
    }
}

// "RESET=5": the settle countdown a bus reset arms is counted down by the driver's timer at
// every clock tick also while the adapter is idle, one count per tick; the first selection then
// waits out what is left, a millisecond per count.
TEST(RequestPath, TheSettleCountdownRunsWhileTheAdapterIsIdle) {
    // With one second of idle time, a 10 ms tick takes 100 counts off the countdown and a 1 ms
    // tick takes 1000.
    for (const io::Nanoseconds tick : {10 * io::kMillisecond, io::kMillisecond}) {
        SCOPED_TRACE(std::to_string(tick / io::kMicrosecond) + " us clock tick");
        DriverRig rig(kBuild, {std::string("/RESET=5"), [&](machine::MachineDescription& m) { m.timer_tick = tick; }});
        rig.clear_unit_attention(0);  // after the countdown armed by initialisation
        const auto& ad = rig.record<ADAPTER_EXTENSION>();
        rig.host().reset_bus(0);
        // "/RESET=5" arms 5000 counts. After one idle second, 4900 remain at the 10 ms tick and
        // 4000 at the 1 ms tick.
        EXPECT_EQ(ad.SettlePending, 1u);
        EXPECT_EQ(ad.SettleCount, 5000u);

        const io::Nanoseconds idle_end = rig.pc().backplane().clock.now() + io::kSecond;
        rig.host().advance_to(idle_end);
        const ULONG left = ad.SettleCount;
        // The tolerance of one count covers a tick that falls on the boundary of the idle second.
        EXPECT_NEAR(double(left), 5000.0 - double(io::kSecond / tick), 1.0);

        rig.pc().bus().trace().clear();
        RequestSpec tur;
        tur.cdb = {0, 0, 0, 0, 0, 0};
        rig.execute(tur);
        const auto& lines = rig.pc().bus().trace().lines();
        const auto selection = std::find_if(lines.begin(), lines.end(),
                                            [](const std::string& l) { return l.find(" SELECT 0") != std::string::npos; });
        ASSERT_NE(selection, lines.end());
        // Each trace line starts with its time in microseconds. Scaled to nanoseconds and measured
        // from idle_end, the time to the selection must equal the counts left as milliseconds, up
        // to one extra millisecond.
        const double waited_ms = (std::stod(*selection) * 1000.0 - double(idle_end)) / 1e6;
        EXPECT_GE(waited_ms, double(left));
        EXPECT_LE(waited_ms, double(left) + 1.0);
        EXPECT_EQ(ad.SettlePending, 0u);
        EXPECT_EQ(ad.SettleCount, 0u);
    }
}

TEST(RequestPath, FunctionsTheDriverDoesNotHandleAreRefused) {
    DriverRig rig(kBuild);
    // Each of these four functions must end with SRB_STATUS_INVALID_REQUEST.
    for (UCHAR function : {UCHAR(SRB_FUNCTION_SHUTDOWN), UCHAR(SRB_FUNCTION_FLUSH), UCHAR(SRB_FUNCTION_IO_CONTROL),
                           UCHAR(SRB_FUNCTION_CLAIM_DEVICE)}) {
        RequestSpec spec;
        spec.function = function;
        EXPECT_EQ(rig.execute(spec).srb_status, SRB_STATUS_INVALID_REQUEST) << int(function);
    }
}

TEST(RequestPath, ExcludedAndAbsentTargetsEndWithSelectionTimeout) {
    // "/NS2" excludes target 2. Its request ends with a selection time-out without any selection
    // on the bus, while absent target 4 is really selected and waits at least 200 ms.
    DriverRig rig(kBuild, {std::string("/NS2"), {}});
    RequestSpec spec;
    spec.cdb = {0, 0, 0, 0, 0, 0};
    spec.target = 2;
    const auto excluded = rig.execute(spec);
    EXPECT_EQ(excluded.srb_status, SRB_STATUS_SELECTION_TIMEOUT);
    EXPECT_FALSE(Traced(rig, "SELECT 2"));
    spec.target = 4;  // nobody there
    const auto absent = rig.execute(spec);
    EXPECT_EQ(absent.srb_status, SRB_STATUS_SELECTION_TIMEOUT);
    EXPECT_TRUE(Traced(rig, "SELTIMEOUT 4"));
    EXPECT_GE(absent.completed_at - absent.started_at, 200 * io::kMillisecond);
}

TEST(RequestPath, AbortAndDeviceResetCarryTheirOwnMessage) {
    DriverRig rig(kBuild);
    rig.clear_unit_attention(0);
    rig.pc().bus().trace().clear();
    RequestSpec abort;
    abort.function = SRB_FUNCTION_ABORT_COMMAND;
    abort.srb_flags = SRB_FLAGS_DISABLE_DISCONNECT;
    // With disconnect disabled, the message is IDENTIFY without disconnect privilege (0x80)
    // followed by ABORT (0x06), and no command phase follows. The result is ABORT_FAILED.
    EXPECT_EQ(rig.execute(abort).srb_status, SRB_STATUS_ABORT_FAILED);
    EXPECT_TRUE(Traced(rig, "MSGOUT 80 06")) << rig.pc().bus().trace().text();
    EXPECT_FALSE(Traced(rig, "COMMAND"));

    rig.pc().bus().trace().clear();
    RequestSpec reset;
    reset.function = SRB_FUNCTION_RESET_DEVICE;
    const auto result = rig.execute(reset);
    // BUS DEVICE RESET (0x0C) is sent as a message, again with no command phase.
    EXPECT_TRUE(Traced(rig, "MSGOUT 0c")) << rig.pc().bus().trace().text();
    EXPECT_FALSE(Traced(rig, "COMMAND"));
    EXPECT_EQ(result.srb_status, SRB_STATUS_SUCCESS);
}

TEST(RequestPath, ResetBusRequestSucceedsAndResetsTheBus) {
    DriverRig rig(kBuild);
    rig.pc().bus().trace().clear();
    RequestSpec reset;
    reset.function = SRB_FUNCTION_RESET_BUS;
    EXPECT_EQ(rig.execute(reset).srb_status, SRB_STATUS_SUCCESS);
    EXPECT_TRUE(Traced(rig, "RESET"));
    // The bus reset raises a fresh unit attention, so it is cleared before the read.
    rig.clear_unit_attention(0);
    EXPECT_EQ(rig.execute(DriverRig::read10(0, 0, 1)).srb_status, SRB_STATUS_SUCCESS);
}

TEST(RequestPath, CheckConditionIsFollowedByThePortDriversRequestSense) {
    DriverRig rig(kBuild);
    rig.clear_unit_attention(0);
    // Injects exactly one CHECK CONDITION. The port driver's REQUEST SENSE then gets sense key 4,
    // and the second read succeeds.
    rig.pc().target(0)->behaviour().check_condition_count = 1;
    const auto failed = rig.execute(DriverRig::read10(0, 0, 1));
    EXPECT_EQ(SRB_STATUS(failed.srb_status), SRB_STATUS_ERROR);
    EXPECT_EQ(failed.scsi_status, SCSISTAT_CHECK_CONDITION);
    ASSERT_GE(failed.sense.size(), 13u);
    EXPECT_EQ(failed.sense[2] & 0x0F, 0x04);  // the injected hardware error
    EXPECT_EQ(rig.execute(DriverRig::read10(0, 0, 1)).srb_status, SRB_STATUS_SUCCESS);
}

TEST(Discovery, StoresTheDefaultsThenTheOptionString) {
    {
        DriverRig rig(kBuild);
        const auto& ad = rig.record<ADAPTER_EXTENSION>();
        for (int t = 0; t < 8; ++t) {
            // The default for asynchronous targets depends on the build's socket setup, while no
            // target is excluded by default.
            EXPECT_EQ(ad.AsyncTarget[t], ORVO_SOCKET_SETUP ? 1 : 0);
            EXPECT_EQ(ad.NoSelect[t], 0);
        }
        for (int i = 0; i < TARGET_LUN_PAIRS; ++i) {
            // ASSERT stops at the first pair with a wrong default instead of reporting every pair.
            ASSERT_EQ(ad.OfferPeriod[i], 25);
            ASSERT_EQ(ad.OfferOffset[i], 15);
            ASSERT_EQ(ad.TargetPeriod[i], 0);
        }
        EXPECT_EQ(ad.ParityEnable, 1);
        EXPECT_EQ(ad.InitiatorId, 7);
        // The Windows 95 builds settle the width at initialisation: no bridge here, so 32-bit.
        EXPECT_EQ(ad.TransferWidth, kNt ? ULONG(TRANSFER_WIDTH_BYTE) : ULONG(TRANSFER_WIDTH_32BIT));
#if ORVO_HAS_DMA_AND_DELAY
        EXPECT_EQ(ad.DataInDelay, 1);
        EXPECT_EQ(ad.DmaMode, 0);
#endif
    }
    {
        // The option string's switches are checked against the fields they set; "/RESET=02"
        // becomes 2000. The read afterwards shows the driver still works with these switches.
        DriverRig rig(kBuild, {std::string("/AS3 /BM -parityoff /RESET=02 /NODELAY"), {}});
        const auto& ad = rig.record<ADAPTER_EXTENSION>();
        EXPECT_EQ(ad.AsyncTarget[3], 1);
        EXPECT_EQ(ad.TransferWidth, ULONG(TRANSFER_WIDTH_BYTE));
        EXPECT_EQ(ad.ParityEnable, 0);
        EXPECT_EQ(ad.ResetDelay, 2000u);
#if ORVO_HAS_DMA_AND_DELAY
        EXPECT_EQ(ad.DataInDelay, 0);
#endif
        rig.clear_unit_attention(0);
        EXPECT_EQ(rig.execute(DriverRig::read10(0, 0, 2)).srb_status, SRB_STATUS_SUCCESS);
    }
}

TEST(DeviceCheck, RecordsEveryTargetsTermsAndWritesThemWithTheSignature) {
    DriverRig rig(kBuild, {std::string("/CHECK"), [](machine::MachineDescription& m) {
                               m.devices[0].behaviour.min_period_factor = 50;
                               m.devices[0].behaviour.max_offset = 8;
                           }});
    ASSERT_TRUE(rig.host().ready());
    const auto& ad = rig.record<ADAPTER_EXTENSION>();
    // The check flag is cleared once the check has run.
    EXPECT_EQ(ad.DeviceCheck, 0);
    // orvontx never starts a negotiation, so a device that does not negotiate on its own
    // leaves no terms behind there.
    EXPECT_EQ(ad.TargetPeriod[TL_INDEX(0, 0)], ORVO_SOCKET_SETUP ? 0 : 50);
    // The disk offers period factor 50 and offset 8 when asked. Builds with socket setup never
    // ask, so they record zeros.
    EXPECT_EQ(ad.TargetOffset[TL_INDEX(0, 0)], ORVO_SOCKET_SETUP ? 0 : 8);
    EXPECT_EQ(ad.TargetPeriod[TL_INDEX(1, 0)], 0);  // nobody at ID 1
    // Negotiation is forgotten after the check: the next request starts asynchronous.
    for (int i = 0; i < TARGET_LUN_PAIRS; ++i) {
        // Every pair is returned to the default offer, with no agreed period and no pending
        // negotiation.
        ASSERT_EQ(ad.OfferPeriod[i], DEFAULT_OFFER_PERIOD);
        ASSERT_EQ(ad.SyncPeriod[i], 0);
        ASSERT_EQ(ad.SdtrSent[i], 0);
    }
    const auto sram = rig.pc().chip().sram();
    // Target 0's period is at SRAM offset 0x00 and its offset at 0x08.
    EXPECT_EQ(sram[0x00], ORVO_SOCKET_SETUP ? 0 : 50);
    EXPECT_EQ(sram[0x08], ORVO_SOCKET_SETUP ? 0 : 8);
    // The eight signature bytes at 0x78 are compared literally.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sram[0x78]), 8), "Vinz,QDA");
    // A successful check logs no errors with the port driver.
    EXPECT_TRUE(rig.host().logged_errors().empty());
}

TEST(DeviceCheck, TargetsThatNegotiateOnTheirOwnLeaveTheirTermsInEveryBuild) {
    DriverRig rig(kBuild, {std::string("/CHECK /AS"), [](machine::MachineDescription& m) {
                               // The disk starts synchronous negotiation itself while "/AS" keeps
                               // the driver from offering. The terms are recorded even in builds
                               // that never offer.
                               m.devices[0].behaviour.initiate_sdtr = true;
                               m.devices[0].behaviour.min_period_factor = 50;
                               m.devices[0].behaviour.max_offset = 8;
                           }});
    ASSERT_TRUE(rig.host().ready());
    const auto& ad = rig.record<ADAPTER_EXTENSION>();
    EXPECT_EQ(ad.TargetPeriod[TL_INDEX(0, 0)], 50);
    EXPECT_EQ(ad.TargetOffset[TL_INDEX(0, 0)], 8);
}

TEST(DeviceCheck, WithoutTheOptionTheSramHoldsZeros) {
    DriverRig rig(kBuild);
    const auto sram = rig.pc().chip().sram();
    // Without "/CHECK" the driver writes nothing, so every SRAM byte stays zero.
    EXPECT_TRUE(std::all_of(sram.begin(), sram.end(), [](std::uint8_t b) { return b == 0; }));
}

} // namespace
} // namespace orvo::testing
