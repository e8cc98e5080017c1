// Encoding decisions and conversions for the files the machine reads.

#include "machine/registry/text_encoding.h"

#include <gtest/gtest.h>

namespace orvo::registry {
namespace {

std::vector<std::uint8_t> le(std::initializer_list<std::uint16_t> units, bool odd_byte = false) {
    std::vector<std::uint8_t> bytes;
    for (auto u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    if (odd_byte) bytes.push_back(0x41);
    return bytes;
}

TEST(TextEncoding, Utf16ToUtf8AsAnAnsiCallSeesIt) {
    EXPECT_EQ(utf16le_to_utf8(le({'A', 0x65E5, 0})), std::string("A日\0", 5));
    EXPECT_EQ(utf16le_to_utf8(le({0xD83D, 0xDE00})), "\xF0\x9F\x98\x80"); // surrogate pair
    EXPECT_EQ(utf16le_to_utf8(le({0xDE00, 'x'})), "?x");                  // lone low surrogate
    EXPECT_EQ(utf16le_to_utf8(le({'x', 0xD83D})), "x?"); // high surrogate at the end
    EXPECT_EQ(utf16le_to_utf8(le({'x'}, true)), "x");    // odd trailing byte
}

TEST(TextEncoding, DecidesPerFile) {
    EXPECT_EQ(detect_text_encoding("plain ascii"), TextEncoding::Utf8);
    EXPECT_EQ(detect_text_encoding("日本"), TextEncoding::Utf8);
    EXPECT_EQ(detect_text_encoding("\xEF\xBB\xBF"
                                   "x"),
              TextEncoding::Utf8);
    EXPECT_EQ(detect_text_encoding(std::string_view("\xFF\xFE"
                                                    "x\0",
                                                    4)),
              TextEncoding::Utf16Le);
    EXPECT_EQ(detect_text_encoding("\x93\xfa\x96\x7b"), TextEncoding::Cp932);
    // Overlong and surrogate encodings are not UTF-8.
    EXPECT_EQ(detect_text_encoding("\xC0\xAF"), TextEncoding::Cp932);
    EXPECT_EQ(detect_text_encoding("\xED\xA0\x80"), TextEncoding::Cp932);
}

TEST(TextEncoding, Cp932StrictStopsAtTheBadByteLenientReplacesIt) {
    std::size_t bad = 0;
    EXPECT_EQ(cp932_to_utf8("\x93\xfa\xb1", &bad), "日ｱ"); // half-width katakana
    EXPECT_EQ(bad, std::string_view::npos);
    EXPECT_EQ(cp932_to_utf8("ab\x82", &bad), "ab"); // lead byte cut off by the end
    EXPECT_EQ(bad, 2u);
    EXPECT_EQ(cp932_to_utf8("a\x82 b"), "a? b");
    EXPECT_EQ(decode_text_file("l1\nl2\n\x82\"\n", true).bad_line, 3u);
}

TEST(TextEncoding, Utf8ToCp932WritesWhatCp932ReadsBack) {
    EXPECT_EQ(utf8_to_cp932("日ｱ　a"), "\x93\xfa\xb1\x81\x40" "a"); // half-width katakana, U+3000
    EXPECT_EQ(cp932_to_utf8(utf8_to_cp932("Orvo-88 PCMCIA Sound/SCSI カード\r\n")),
              "Orvo-88 PCMCIA Sound/SCSI カード\r\n");
    // A character code page 932 lacks is one '?', whatever its UTF-8 length.
    EXPECT_EQ(utf8_to_cp932("a\xF0\x9F\x98\x80" "b"), "a?b");
}

TEST(TextEncoding, FileMarkedUtf8DecodesToUtf8WhateverItHolds) {
    // Code page 932 bytes, a stray continuation byte and a cut-off sequence after the mark.
    const std::string_view file = "\xEF\xBB\xBFl1\n\x93\xfa\x80 \xE6\x97";
    DecodedText lenient = decode_text_file(file, false);
    EXPECT_EQ(lenient.encoding, TextEncoding::Utf8);
    EXPECT_EQ(lenient.utf8, "l1\n??? ??");
    DecodedText strict = decode_text_file(file, true);
    EXPECT_EQ(strict.bad_line, 2u);
    EXPECT_EQ(strict.utf8, "l1\n");
    EXPECT_EQ(decode_text_file("\xEF\xBB\xBF日本", true).utf8, "日本");
}

// Outside bytes on their way to JSON and to a terminal: the same input, both renderings.
TEST(TextEncoding, OutsideBytesBecomeWellFormedUtf8AndSafeTerminalText) {
    struct Case {
        std::string_view input;
        std::string_view utf8;      // utf8_keeping_bytes
        std::string_view terminal;  // terminal_safe
    };
    const Case cases[] = {
        {"/RESET=30 /32", "/RESET=30 /32", "/RESET=30 /32"},
        {"\xE7\x8F\xBE\xE5\x9C\xA8", "\xE7\x8F\xBE\xE5\x9C\xA8", "\xE7\x8F\xBE\xE5\x9C\xA8"},  // UTF-8 passes
        {"/RESET=\xC1\xE2", "/RESET=\xC3\x81\xC3\xA2", "/RESET=\\xc1\\xe2"},                      // lone bytes
        {"\xE7\x8F", "\xC3\xA7\xC2\x8F", "\\xe7\\x8f"},                  // a sequence cut short
        {"\xC0\xAF", "\xC3\x80\xC2\xAF", "\\xc0\\xaf"},                  // overlong '/'
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", "\\xed\\xa0\\x80"},  // a surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\x1B[2Jred", "\x1B[2Jred", "\\x1b[2Jred"},                           // C0 control
        {"a\x7F\xC2\x9B" "1m", "a\x7F\xC2\x9B" "1m", "a\\x7f\\xc2\\x9b" "1m"},  // DEL, C1 control
        {std::string_view("nul\0", 4), std::string_view("nul\0", 4), "nul\\x00"},
        {"two\nlines\tand tab", "two\nlines\tand tab", "two\nlines\tand tab"},
    };
    for (const Case& c : cases) {
        const std::string utf8 = utf8_keeping_bytes(c.input);
        EXPECT_EQ(utf8, c.utf8) << c.input;
        EXPECT_TRUE(is_valid_utf8(utf8)) << c.input;
        const std::string terminal = terminal_safe(c.input);
        EXPECT_EQ(terminal, c.terminal) << c.input;
        EXPECT_TRUE(is_valid_utf8(terminal)) << c.input;
    }
    // Every byte value alone: the byte can be read back from its character.
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string utf8 = utf8_keeping_bytes(std::string(1, static_cast<char>(byte)));
        ASSERT_EQ(utf8.size(), 2u);
        EXPECT_EQ(((static_cast<unsigned char>(utf8[0]) & 0x1F) << 6 | (static_cast<unsigned char>(utf8[1]) & 0x3F)), byte);
    }
}

} // namespace
} // namespace orvo::registry
