// The waveform's edges for bytes the bus model moves in one go, and the order of what it shows.
#include "machine/scsi/bus_waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

namespace orvo::scsi {
namespace {

struct Recorder final : LineSink {
    void lines(io::Nanoseconds at, BusLines l) override { got.push_back({at, l}); }
    std::vector<LineSample> got;
};

BusLines DataInPhase() {
    BusLines l;
    l.set(Wire::BSY, true);
    l.set(Wire::IO, true);
    l.set(Wire::REQ, true);
    return l;
}

bool OddParity(BusLines l) { return (std::popcount(unsigned(l.data())) + (l[Wire::DBP] ? 1 : 0)) % 2 == 1; }

TEST(BusWaveform, EachByteGetsRequestAndAcknowledgeEdgesBackFromTheEndOfTheRun) {
    const std::uint8_t bytes[] = {0x00, 0x01, 0xFF};
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "message in: ACK held" : "data");
        BusWaveform waveform;
        Recorder r;
        waveform.add_sink(&r);
        waveform.handshakes({DataInPhase(), bytes, 3, 1600, 200, false, hold});
        // Byte i occupies 1000 + 200i .. 1200 + 200i: REQ up with the byte, ACK up, REQ down, ACK down.
        std::vector<io::Nanoseconds> times;
        for (io::Nanoseconds start : {1000, 1200, 1400}) {
            for (io::Nanoseconds q : {0, 50, 100, 150}) times.push_back(start + q);
        }
        if (hold) times.pop_back();
        ASSERT_EQ(r.got.size(), times.size());
        for (std::size_t i = 0; i < r.got.size(); ++i) {
            SCOPED_TRACE(i);
            const BusLines l = r.got[i].lines;
            EXPECT_EQ(r.got[i].at, times[i]);
            EXPECT_EQ(l.data(), bytes[i / 4]);
            EXPECT_TRUE(OddParity(l));
            EXPECT_EQ(l[Wire::REQ], i % 4 < 2);
            EXPECT_EQ(l[Wire::ACK], i % 4 == 1 || i % 4 == 2);
            EXPECT_TRUE(l[Wire::BSY] && l[Wire::IO]);  // the phase stays as it was
        }
        if (hold) {
            EXPECT_TRUE(r.got.back().lines[Wire::ACK]);
        }
    }
}

TEST(BusWaveform, ParityIsOddForEveryByteAndWrongForABadParityByte) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        BusLines good, bad;
        good.drive_data(std::uint8_t(byte));
        bad.drive_data(std::uint8_t(byte), true);
        ASSERT_TRUE(OddParity(good)) << byte;
        ASSERT_FALSE(OddParity(bad)) << byte;
        ASSERT_TRUE(good.data_driven());
    }
}

TEST(BusWaveform, AChangeMadeJustBeforeTheLastBytesIsShownWhereTheyBegin) {
    // The initiator drops ATN at 2000 and then accounts for the last message byte, which ended
    // at 2000: the drop belongs before that byte's ACK, not after it.
    BusWaveform waveform;
    Recorder r;
    waveform.add_sink(&r);
    BusLines message_out;
    message_out.set(Wire::BSY, true);
    message_out.set(Wire::MSG, true);
    message_out.set(Wire::CD, true);
    message_out.set(Wire::ATN, true);
    message_out.set(Wire::REQ, true);
    waveform.settle(1000, message_out);
    BusLines atn_off = message_out;
    atn_off.set(Wire::ATN, false);
    waveform.settle(2000, atn_off);
    const std::uint8_t identify = 0x80;
    waveform.handshakes({atn_off, &identify, 1, 2000, 200, false, false});
    waveform.flush(2000);

    EXPECT_EQ(waveform.late_changes(), 0u);
    for (std::size_t i = 1; i < r.got.size(); ++i) ASSERT_LE(r.got[i - 1].at, r.got[i].at);
    const auto ack = std::find_if(r.got.begin(), r.got.end(), [](const LineSample& s) { return s.lines[Wire::ACK]; });
    ASSERT_NE(ack, r.got.end());
    EXPECT_FALSE(ack->lines[Wire::ATN]);
    EXPECT_EQ(ack->at, 1850);
}

TEST(BusWaveform, WhatComesEarlierThanShownIsShownLateAndCounted) {
    BusWaveform waveform;
    Recorder r;
    waveform.add_sink(&r);
    BusLines a, b, c;
    a.set(Wire::BSY, true);
    b.set(Wire::SEL, true);
    c.set(Wire::RST, true);
    waveform.settle(100, a);
    waveform.settle(200, b);  // shows a at 100
    waveform.settle(300, a);  // shows b at 200
    waveform.settle(150, c);  // replaces a at 300: c stood by 150, but b is shown from 200
    waveform.flush(400);
    EXPECT_EQ(waveform.late_changes(), 1u);
    ASSERT_GE(r.got.size(), 3u);
    EXPECT_EQ(r.got[2].at, 200);
    EXPECT_EQ(r.got[2].lines, c);
    for (std::size_t i = 1; i < r.got.size(); ++i) ASSERT_LE(r.got[i - 1].at, r.got[i].at);
}

} // namespace
} // namespace orvo::scsi
