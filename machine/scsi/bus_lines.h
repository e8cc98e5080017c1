#pragma once
// The wires of the SCSI bus as a logic analyser sees them: one bit per wire, 1 = asserted
// (the cable is active low; waveforms show the asserted state, as analysers do).
//
// Data lines are driven with odd parity on DBP; a released data bus reads 0 on every line,
// DBP included, so "driven 0x00" (DBP set) and "released" can be told apart.

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

namespace orvo::scsi {

enum class Wire : std::uint8_t {
    BSY, SEL, ATN, RST, CD, IO, MSG, REQ, ACK,
    DB0, DB1, DB2, DB3, DB4, DB5, DB6, DB7, DBP,
};
inline constexpr unsigned kWires = 18;

// One name per wire, as waveform files and charts show it.
inline constexpr std::array<std::string_view, kWires> kWireNames{
    "BSY", "SEL", "ATN", "RST", "C/D", "I/O", "MSG", "REQ", "ACK",
    "DB0", "DB1", "DB2", "DB3", "DB4", "DB5", "DB6", "DB7", "DBP",
};

struct BusLines {
    static constexpr unsigned kDataShift = static_cast<unsigned>(Wire::DB0);
    static constexpr std::uint32_t kDataMask = 0x1FFu << kDataShift;  // DB0-DB7 and DBP

    std::uint32_t bits = 0;

    static constexpr std::uint32_t bit(Wire w) { return 1u << static_cast<unsigned>(w); }
    constexpr bool operator[](Wire w) const { return (bits & bit(w)) != 0; }
    constexpr void set(Wire w, bool on) { bits = on ? bits | bit(w) : bits & ~bit(w); }

    constexpr std::uint8_t data() const { return std::uint8_t(bits >> kDataShift); }
    // Anything on DB0-DB7 or DBP: a driven byte always has a line asserted (odd parity).
    constexpr bool data_driven() const { return (bits & kDataMask) != 0; }
    // A byte on DB0-DB7 with odd parity on DBP; a bad-parity byte gets the wrong DBP.
    constexpr void drive_data(std::uint8_t byte, bool bad_parity = false) {
        const bool parity = (std::popcount(byte) % 2 == 0) != bad_parity;
        bits = (bits & ~kDataMask) | std::uint32_t(byte) << kDataShift | (parity ? bit(Wire::DBP) : 0u);
    }
    // Bits on the data lines without parity (the ID bits of arbitration).
    constexpr void drive_data_without_parity(std::uint8_t byte) {
        bits = (bits & ~kDataMask) | std::uint32_t(byte) << kDataShift;
    }
    constexpr void release_data() { bits &= ~kDataMask; }

    friend constexpr bool operator==(BusLines, BusLines) = default;
};

} // namespace orvo::scsi
