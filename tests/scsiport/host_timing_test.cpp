// Virtual time: the miniport's timer runs between calls when due, at the platform's clock
// ticks, also while nothing is open if time is let pass; a request whose time-out passes ends
// in a bus reset and the completion of everything open.
#include "fake_miniport.h"

namespace orvo::scsiport::testing {
namespace {

std::vector<std::string> tail(const std::vector<std::string>& calls, std::size_t count) {
    return {calls.end() - static_cast<std::ptrdiff_t>(std::min(count, calls.size())), calls.end()};
}

TEST_F(HostTest, ATimerRunsBetweenCallsOnceItsTimeHasCome) {
    fake.initialize = [](PVOID extension) {
        ScsiPortNotification(RequestTimerCall, extension, &FakeMiniport::TimerA, ULONG{500});
        return BOOLEAN{TRUE};
    };
    bool timer_ran_inside = false;
    fake.start_io = [&](PVOID extension, PSCSI_REQUEST_BLOCK srb) {
        ScsiPortStallExecution(20'000);  // the timer falls due in here (at the first tick)...
        timer_ran_inside = fake.calls.back() == "TimerA";
        FakeMiniport::complete_at_once(extension, srb);
    };
    boot();

    // Not due and nothing open: the host does not move time on for it.
    host->run_until_idle();
    EXPECT_EQ(now(), 0u);
    EXPECT_TRUE(host->timer().armed);

    submit(1);
    host->run_until_idle();
    EXPECT_FALSE(timer_ran_inside);  // ...but runs only after the call
    EXPECT_EQ(tail(fake.calls, 2), (std::vector<std::string>{"StartIo 00", "TimerA"}));
    EXPECT_FALSE(host->timer().armed);
}

TEST_F(HostTest, ANewTimerCallReplacesTheArmedOneAndZeroCancels) {
    PSCSI_REQUEST_BLOCK open = nullptr;
    fake.start_io = [&](PVOID extension, PSCSI_REQUEST_BLOCK srb) {
        open = srb;
        ScsiPortNotification(RequestTimerCall, extension, &FakeMiniport::TimerA, ULONG{100});
        ScsiPortNotification(RequestTimerCall, extension, &FakeMiniport::TimerB, ULONG{200});
        FakeMiniport::keep_open(extension, srb);
    };
    fake.timer_b = [&](PVOID extension) {
        open->SrbStatus = SRB_STATUS_SUCCESS;
        ScsiPortNotification(RequestComplete, extension, open);
    };
    boot();
    const RequestId id = submit(1);
    host->run_until_idle();
    EXPECT_EQ(tail(fake.calls, 2), (std::vector<std::string>{"StartIo 00", "TimerB"}));
    const RequestResult& done = host->result(id);
    EXPECT_EQ(done.started_at, 0u);
    EXPECT_EQ(done.completed_at, 10 * io::kMillisecond);  // 200 us asked: the first tick

    fake.start_io = [](PVOID extension, PSCSI_REQUEST_BLOCK srb) {
        ScsiPortNotification(RequestTimerCall, extension, &FakeMiniport::TimerA, ULONG{100});
        ScsiPortNotification(RequestTimerCall, extension, &FakeMiniport::TimerA, ULONG{0});
        FakeMiniport::keep_open(extension, srb);
    };
    const RequestId cancelled = submit(2);
    host->run_until_idle();  // runs on to the request's time-out; the timer never fires
    EXPECT_EQ(tail(fake.calls, 2), (std::vector<std::string>{"StartIo 00", "ResetBus 0"}));
    EXPECT_TRUE(host->result(cancelled).timed_out);
}

// A timer fires at the first clock tick (a multiple of the tick from power-on) at or after the
// time it asked for; with a fine tick, at that time itself.
TEST_F(HostTest, TimersFireAtTheNextClockTick) {
    struct Case {
        io::Nanoseconds tick;
        ULONG armed_at_us, interval_us;
        io::Nanoseconds fires_at;
    };
    const Case cases[] = {
        {10 * io::kMillisecond, 3'000, 1, 10 * io::kMillisecond},
        {10 * io::kMillisecond, 10'000, 1, 20 * io::kMillisecond},
        {10 * io::kMillisecond, 3'000, 7'000, 10 * io::kMillisecond},
        {10 * io::kMillisecond, 0, 25'000, 30 * io::kMillisecond},
        {15'625 * io::kMicrosecond, 1'000, 1, 15'625 * io::kMicrosecond},
        {io::kMicrosecond, 3'000, 1, 3'001 * io::kMicrosecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tick " << c.tick << " ns, armed at " << c.armed_at_us << " us for "
                                        << c.interval_us << " us");
        machine.clock = io::VirtualClock();
        fake.calls.clear();
        config.timer_tick = c.tick;
        fake.initialize = [&](PVOID extension) {
            ScsiPortStallExecution(c.armed_at_us);
            ScsiPortNotification(RequestTimerCall, extension, &FakeMiniport::TimerA, c.interval_us);
            return BOOLEAN{TRUE};
        };
        boot();
        EXPECT_EQ(host->timer().due, c.fires_at);
        host->advance_to(c.fires_at - 1);
        EXPECT_EQ(fake.calls.back(), "Initialize");
        host->advance_to(c.fires_at);
        EXPECT_EQ(fake.calls.back(), "TimerA");
    }
}

// Letting time pass runs the timer at every tick while nothing is open: one that arms itself
// again for 1 us is called once per tick. Running until idle does not move time for it.
TEST_F(HostTest, LettingTimePassRunsTheTimerWhileIdle) {
    int calls = 0;
    fake.initialize = [](PVOID extension) {
        ScsiPortNotification(RequestTimerCall, extension, &FakeMiniport::TimerA, ULONG{1});
        return BOOLEAN{TRUE};
    };
    fake.timer_a = [&](PVOID extension) {
        if (++calls < 150) ScsiPortNotification(RequestTimerCall, extension, &FakeMiniport::TimerA, ULONG{1});
    };
    boot();
    host->run_until_idle();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(now(), 0u);

    host->advance_to(io::kSecond);
    EXPECT_EQ(calls, 100);  // ticks at 10, 20, ... 1000 ms
    EXPECT_EQ(now(), io::kSecond);
    host->advance_to(3 * io::kSecond);
    EXPECT_EQ(calls, 150);  // then it stopped arming itself
    EXPECT_EQ(now(), 3 * io::kSecond);
    EXPECT_FALSE(host->timer().armed);
}

// One untagged request per unit on the bus: a command for a unit whose request is still open
// (its target disconnected) waits until that one is completed; a command for another unit
// goes ahead of it. An abort is sent in its turn, while the unit's request is open.
TEST_F(HostTest, ACommandWaitsWhileItsUnitHasARequestOpen) {
    fake.start_io = [](PVOID extension, PSCSI_REQUEST_BLOCK srb) {
        if (srb->Function == SRB_FUNCTION_EXECUTE_SCSI && srb->Cdb[0] == 0x28) {
            FakeMiniport::keep_open(extension, srb);
        } else {
            FakeMiniport::complete_at_once(extension, srb);
        }
    };
    boot();
    const RequestId open = host->submit({.target = 1, .cdb = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, .data_in_length = 512});
    const RequestId same_unit = submit(1);
    const RequestId abort = host->submit({.function = SRB_FUNCTION_ABORT_COMMAND, .target = 1});
    const RequestId other_unit = submit(2);
    host->run_until(now());
    EXPECT_EQ(host->result(same_unit).state, RequestState::Queued);
    EXPECT_EQ(host->result(abort).state, RequestState::Completed);
    EXPECT_EQ(host->result(other_unit).state, RequestState::Completed);
    EXPECT_EQ(tail(fake.calls, 3), (std::vector<std::string>{"StartIo 28", "StartIo ff", "StartIo 00"}));

    host->reset_bus();  // completes the open request; the waiting one goes now
    host->run_until(now());
    EXPECT_EQ(host->result(open).srb_status, SRB_STATUS_BUS_RESET);
    EXPECT_EQ(host->result(same_unit).state, RequestState::Completed);
    EXPECT_EQ(tail(fake.calls, 2), (std::vector<std::string>{"ResetBus 0", "StartIo 00"}));
}

TEST_F(HostTest, ATimeOutResetsTheBusAndCompletesEverythingOpen) {
    struct Case {
        const char* what;
        std::function<BOOLEAN(PVOID, ULONG)> reset;
    };
    const Case cases[] = {
        {"the reset completes all", FakeMiniport::complete_everything},
        {"the reset completes nothing", [](PVOID, ULONG) { return BOOLEAN{TRUE}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.calls.clear();
        fake.start_io = FakeMiniport::keep_open;
        fake.reset_bus = c.reset;
        boot();
        std::vector<std::string> events;
        host->set_event_sink([&](std::string_view line) { events.emplace_back(line); });
        const io::Nanoseconds start = now();
        const RequestId late = host->submit({.target = 1, .cdb = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0},
                                             .data_in_length = 512, .timeout_seconds = 3});
        const RequestId caught = host->submit({.target = 2, .cdb = {0}, .timeout_seconds = 10});
        host->run_until_idle();

        EXPECT_EQ(now() - start, 3 * io::kSecond);
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "ResetBus 0"), 1);
        const RequestResult& timed_out = host->result(late);
        EXPECT_EQ(timed_out.state, RequestState::Completed);
        EXPECT_EQ(timed_out.srb_status, SRB_STATUS_TIMEOUT);
        EXPECT_TRUE(timed_out.timed_out);
        const RequestResult& reset = host->result(caught);
        EXPECT_EQ(reset.state, RequestState::Completed);
        EXPECT_EQ(reset.srb_status, SRB_STATUS_BUS_RESET);
        EXPECT_FALSE(reset.timed_out);
        ASSERT_EQ(host->timeouts().size(), 1u);
        EXPECT_EQ(host->timeouts()[0].request, late);
        EXPECT_EQ(host->timeouts()[0].opcode, 0x28);
        EXPECT_EQ(host->timeouts()[0].timed_out_at - host->timeouts()[0].started_at, 3 * io::kSecond);
        EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                                [](const std::string& e) { return e.find("time-out of request #1") != std::string::npos; }));
        host->set_event_sink({});
    }
}

TEST_F(HostTest, WithoutAResetRoutineTheHostCompletesWhatIsOpen) {
    fake.registration.HwResetBus = nullptr;
    fake.start_io = FakeMiniport::keep_open;
    boot();
    const RequestId first = submit(4);
    const RequestId second = submit(5);
    host->run_until(now());  // both start and stay open; time stands still
    EXPECT_EQ(host->result(second).state, RequestState::Started);
    host->reset_bus();
    EXPECT_EQ(host->result(first).srb_status, SRB_STATUS_BUS_RESET);
    EXPECT_EQ(host->result(second).srb_status, SRB_STATUS_BUS_RESET);

    const RequestId late = submit(4);
    host->run_until_idle();
    EXPECT_EQ(host->result(late).srb_status, SRB_STATUS_TIMEOUT);
    EXPECT_EQ(now(), 10 * io::kSecond);  // the default time-out
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "ResetBus 0"), 0);
}

} // namespace
} // namespace orvo::scsiport::testing
