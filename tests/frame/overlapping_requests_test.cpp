// Overlapping requests through a real build, as the port driver issues them: a disk that
// disconnects keeps its request, the driver asks for the next one, and the disk's reselection
// is served inside the poll of a later request (the selection of another target's command).
// Compiled once per build (ORVO_BUILD_NAME and the build's switches).
#include "ScsiMiniPort/miniport.h"
#include "machine/scsi/disk.h"
#include "machine/scsi/scripted_target.h"
#include "machine/scsi/target.h"
#include "tests/frame/driver_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace orvo::testing {
namespace {

using scsiport::RequestId;
using scsiport::RequestSpec;
using scsiport::RequestState;

constexpr const char* kBuild = ORVO_BUILD_NAME;
constexpr bool kNt = !ORVO_WIN95;
constexpr UCHAR kDisk = 0;   // disconnects after every command
constexpr UCHAR kOther = 3;  // a second disk, well behaved
constexpr std::uint32_t kLba = 5;
constexpr std::uint16_t kBlocks = 2;
constexpr std::uint32_t kBytes = kBlocks * 512u;

RequestSpec inquiry(UCHAR target) { return {.target = target, .cdb = {0x12, 0, 0, 0, 36, 0}, .data_in_length = 36}; }

// The line of the bus trace where `event` first appears at or after `from`, or the end.
std::size_t find_event(const std::vector<std::string>& events, const std::string& event, std::size_t from = 0) {
    for (std::size_t i = from; i < events.size(); ++i) {
        if (events[i].starts_with(event)) return i;
    }
    return events.size();
}

// The rig with the second disk at kOther and blocks of both disks filled with bytes that
// differ from block to block; both disks have reported their power-on unit attention.
class OverlapRig {
public:
    explicit OverlapRig(std::optional<std::string> param = std::nullopt)
        : rig_(kBuild, {std::move(param), [](machine::MachineDescription& m) {
                            machine::DeviceDescription other = m.devices[0];
                            other.id = kOther;
                            other.image = "disk3.img";
                            m.devices.push_back(other);
                            m.devices[0].behaviour.ignore_disconnect_privilege = true;
                        }}) {
        for (const UCHAR id : {kDisk, kOther}) {
            std::vector<std::uint8_t> bytes(64 * 512);
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i / 512 * 7 + i * 13 + id);
            EXPECT_TRUE(disk(id).image().write(0, bytes.data(), bytes.size()));
            rig_.clear_unit_attention(id);
        }
    }

    DriverRig& rig() { return rig_; }
    scsiport::PortDriver& host() { return rig_.host(); }
    scsi::DiskUnit& disk(UCHAR id) { return static_cast<scsi::DiskUnit&>(*rig_.pc().target(id)->unit(0)); }
    std::vector<std::uint8_t> stored(UCHAR id, std::uint32_t lba, std::size_t bytes) {
        std::vector<std::uint8_t> data(bytes);
        EXPECT_TRUE(disk(id).image().read(lba * 512ull, data.data(), bytes));
        return data;
    }
    const LU_EXTENSION* unit(UCHAR id) {
        return static_cast<const LU_EXTENSION*>(rig_.host().logical_unit(0, id, 0));
    }
    io::Nanoseconds now() { return rig_.pc().backplane().clock.now(); }

    // The disk's READ is started: it disconnects after the command, and the driver asks for
    // the next request with the request still open in the disk's unit.
    RequestId start_disconnecting_read(std::int32_t data_delta = 0) {
        auto& behaviour = rig_.pc().target(kDisk)->behaviour();
        behaviour.disconnect_after_command = true;
        behaviour.data_length_delta = data_delta;
        rig_.pc().bus().trace().clear();
        const RequestId id = host().submit(DriverRig::read10(kDisk, kLba, kBlocks));
        host().run_until(now());
        EXPECT_EQ(host().result(id).state, RequestState::Started);
        EXPECT_NE(unit(kDisk)->Srb, nullptr);
        return id;
    }

private:
    DriverRig rig_;
};

// The residual of a request finished by the reselection service: the disk moves all, fewer or
// more bytes than asked. Every build reports the bytes moved (never more than the buffer); the
// Windows NT builds report any difference as a data overrun, the Windows 95 builds keep the
// status. A read that moved nothing reports 0 bytes in every build: reporting the length asked
// for would pass the buffer's old bytes off as data.
struct ResidualCase {
    const char* name;
    std::int32_t delta;
    ULONG reported;
    bool differs;
};

class ServedReselection : public ::testing::TestWithParam<ResidualCase> {};

TEST_P(ServedReselection, CompletesTheRightRequestWithItsDataAndLength) {
    const ResidualCase& c = GetParam();
    OverlapRig o;
    const RequestId away = o.start_disconnecting_read(c.delta);
    o.host().advance_to(o.now() + io::kMillisecond);  // the disk comes back and waits on the bus
    const RequestId next = o.host().submit(inquiry(kOther));
    o.host().run_until_completed(next);

    // Served within the other request's call: both are done when that call returns.
    const auto other = o.host().take_result(next);
    const auto served = o.host().take_result(away);
    EXPECT_EQ(served.completed_at, other.completed_at);
    EXPECT_FALSE(served.timed_out);
    EXPECT_EQ(served.scsi_status, SCSISTAT_GOOD);
    EXPECT_EQ(served.data_transfer_length, c.reported);
    EXPECT_EQ(served.srb_status, kNt && c.differs ? SRB_STATUS_DATA_OVERRUN : SRB_STATUS_SUCCESS);
    EXPECT_EQ(served.data, o.stored(kDisk, kLba, c.reported));
    EXPECT_EQ(other.srb_status, SRB_STATUS_SUCCESS);
    EXPECT_EQ(other.data.size(), 36u);
    EXPECT_EQ(o.unit(kDisk)->Srb, nullptr);

    // On the bus: the disk disconnected, reselected, and was served before the other target's
    // selection was made again.
    const auto events = o.rig().pc().bus().trace().events();
    const std::size_t disconnect = find_event(events, "DISCONNECT");
    const std::size_t reselect = find_event(events, "RESELECT 0 LUN 0", disconnect);
    const std::size_t selected = find_event(events, "SELECT 3");
    EXPECT_LT(disconnect, reselect) << o.rig().pc().bus().trace().text();
    EXPECT_LT(reselect, selected) << o.rig().pc().bus().trace().text();
    EXPECT_EQ(find_event(events, "SELECT 0", disconnect), events.size());
}

INSTANTIATE_TEST_SUITE_P(Residuals, ServedReselection,
                         ::testing::Values(ResidualCase{"AllMoved", 0, kBytes, false},
                                           ResidualCase{"Short", -312, kBytes - 312, true},
                                           ResidualCase{"NothingMoved", -int(kBytes), 0, true},
                                           ResidualCase{"Long", 256, kBytes, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The value of a port read in the port trace ("R8 0745 04"), if the line is a byte read of
// `port`.
std::optional<unsigned> read_of(std::string_view line, std::uintptr_t port) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "R8 %04x ", unsigned(port));
    if (!line.starts_with(prefix)) return std::nullopt;
    unsigned value = 0;
    const std::string_view digits = line.substr(std::strlen(prefix));
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return value;
}

// The adapter record as the interrupted selection left it when its poll took the reselection
// interrupt, and as the service leaves it when it asks for the next request: the same, byte for
// byte (the current unit is still the one being selected), apart from the interrupt status the
// poll has just read.
TEST(OverlappingRequests, TheServiceLeavesTheAdapterRecordAsItFoundIt) {
    OverlapRig o;
    const auto& record = o.rig().record<ADAPTER_EXTENSION>();
    const std::uintptr_t int_status = reinterpret_cast<std::uintptr_t>(record.ChipBase) + 0x05;
    const RequestId away = o.start_disconnecting_read();
    o.host().advance_to(o.now() + io::kMillisecond);

    std::optional<ADAPTER_EXTENSION> found, left;
    o.rig().pc().backplane().ports.set_trace([&](std::string_view line) {
        const auto value = read_of(line, int_status);
        if (!found && value && (*value & 0x04) != 0) found = record;
    });
    o.host().set_event_sink([&](std::string_view line) {
        if (found && !left && line.ends_with("NextRequest")) left = record;
    });
    const RequestId next = o.host().submit(inquiry(kOther));
    o.host().run_until_completed(next);
    o.rig().pc().backplane().ports.set_trace({});
    o.host().set_event_sink({});

    ASSERT_TRUE(found && left);
    EXPECT_EQ(o.host().take_result(away).srb_status, SRB_STATUS_SUCCESS);
    EXPECT_EQ(o.host().take_result(next).srb_status, SRB_STATUS_SUCCESS);
    EXPECT_EQ(left->CurrentLu, o.host().logical_unit(0, kOther, 0));
    EXPECT_EQ(left->TargetId, kOther);
    EXPECT_EQ(left->InterruptStatus & 0x04, 0x04);
    left->InterruptStatus = found->InterruptStatus;
    EXPECT_EQ(std::memcmp(&*found, &*left, sizeof(ADAPTER_EXTENSION)), 0);
}

// A bus reset while the disk is away completes its request with the bus-reset status, through
// the driver's own reset routine, and leaves its unit without a request.
TEST(OverlappingRequests, ABusResetCompletesADisconnectedRequest) {
    OverlapRig o;
    const RequestId away = o.start_disconnecting_read();
    std::vector<std::string> events;
    o.host().set_event_sink([&](std::string_view line) { events.emplace_back(line); });
    o.host().reset_bus(0);
    o.host().set_event_sink({});
    const auto reset = o.host().take_result(away);
    EXPECT_EQ(reset.srb_status, SRB_STATUS_BUS_RESET);
    EXPECT_FALSE(reset.timed_out);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return e.find("ScsiPortCompleteRequest(0, 255, 255, 0e)") != std::string::npos;
    }));
    EXPECT_FALSE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return e.find("completed by the host") != std::string::npos;
    }));
    EXPECT_EQ(o.unit(kDisk)->Srb, nullptr);
}

// A target back for its disconnected request asks for a message of its own accord: it gets
// NO OPERATION, not the IDENTIFY the interrupted selection had queued for another target's
// unit (which would move its command onto that unit).
TEST(OverlappingRequests, AServedTargetAskingForAMessageGetsNoOperation) {
    constexpr UCHAR kAsker = 5;
    OverlapRig o(std::string("/AS"));  // the selection queues IDENTIFY alone: 0x80
    scsi::ScriptedTarget asker(o.rig().pc().bus(), kAsker,
                               {scsi::ScriptStep::receive(scsi::Phase::MessageOut, 1),
                                scsi::ScriptStep::receive(scsi::Phase::Command, 6),
                                scsi::ScriptStep::send(scsi::Phase::MessageIn, {0x04}), scsi::ScriptStep::disconnect(),
                                scsi::ScriptStep::reselect(0, io::kMicrosecond),
                                scsi::ScriptStep::send(scsi::Phase::MessageIn, {0x80}),
                                scsi::ScriptStep::receive(scsi::Phase::MessageOut, 1),
                                scsi::ScriptStep::send(scsi::Phase::Status, {0x00}),
                                scsi::ScriptStep::send(scsi::Phase::MessageIn, {0x00}), scsi::ScriptStep::release()});
    const RequestId served = o.host().submit({.target = kAsker, .cdb = {0, 0, 0, 0, 0, 0}});
    const RequestId next = o.host().submit(inquiry(kOther));
    o.host().run_until_completed(next);
    ASSERT_EQ(asker.received().size(), 3u) << o.rig().pc().bus().trace().text();
    EXPECT_EQ(asker.received()[2], std::vector<std::uint8_t>{0x08});
    EXPECT_EQ(o.host().take_result(served).srb_status, SRB_STATUS_SUCCESS);
    EXPECT_EQ(o.host().take_result(next).srb_status, SRB_STATUS_SUCCESS);
}

// A target that comes back again and again, each time only to disconnect once more, beats
// every selection the driver makes for another request: after 127 such reselections served
// the request ends with a selection time-out, although its target is present, and it never
// went out on the bus.
TEST(OverlappingRequests, ASelectionLosingToReselectionsGivesUpAfter127Attempts) {
    constexpr UCHAR kPest = 5;
    constexpr unsigned kComebacks = 130;
    OverlapRig o(std::string("/AS"));  // no synchronous offer: the pest takes one message byte
    std::vector<scsi::ScriptStep> script{scsi::ScriptStep::receive(scsi::Phase::MessageOut, 1),
                                         scsi::ScriptStep::receive(scsi::Phase::Command, 6),
                                         scsi::ScriptStep::send(scsi::Phase::MessageIn, {0x04}),
                                         scsi::ScriptStep::disconnect()};
    for (unsigned i = 0; i < kComebacks; ++i) {
        script.push_back(scsi::ScriptStep::reselect(0, io::kMicrosecond));
        script.push_back(scsi::ScriptStep::send(scsi::Phase::MessageIn, {0x80}));  // IDENTIFY
        script.push_back(scsi::ScriptStep::send(scsi::Phase::MessageIn, {0x04}));  // DISCONNECT
        script.push_back(scsi::ScriptStep::disconnect());
    }
    scsi::ScriptedTarget pest(o.rig().pc().bus(), kPest, script);
    o.rig().pc().bus().trace().clear();

    const RequestId pest_request = o.host().submit({.target = kPest, .cdb = {0, 0, 0, 0, 0, 0}});
    const RequestId loser = o.host().submit(inquiry(kOther));
    o.host().run_until_completed(loser);
    const auto lost = o.host().take_result(loser);
    EXPECT_EQ(lost.srb_status, SRB_STATUS_SELECTION_TIMEOUT);
    EXPECT_FALSE(lost.timed_out);

    const auto events = o.rig().pc().bus().trace().events();
    const auto served = std::count_if(events.begin(), events.end(),
                                      [](const std::string& e) { return e.starts_with("MSGIN 80"); });
    EXPECT_EQ(served, 127) << o.rig().pc().bus().trace().text();
    EXPECT_EQ(find_event(events, "SELECT 3"), events.size());

    o.host().reset_bus(0);  // the pest's request is still open: the reset ends it
    EXPECT_EQ(o.host().take_result(pest_request).srb_status, SRB_STATUS_BUS_RESET);
}

} // namespace
} // namespace orvo::testing
