/*
 * Turns a file's bytes into UTF-8 text. detect_text_encoding picks one encoding for the whole
 * file, from a byte-order mark or a full UTF-8 validity scan. decode_text_file then strips the
 * mark and passes the rest to the UTF-16LE decoder, the UTF-8 checker or an iconv code page 932
 * converter. Every UTF-8 path rests on utf8_sequence_length, which also backs the validity test
 * and the two functions that make outside bytes JSON-ready or terminal-ready. In strict mode the
 * helpers stop at the first bad byte and report its offset, which becomes a 1-based line;
 * otherwise bad input becomes '?'.
 */
#include "machine/registry/text_encoding.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace orvo::registry {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// Encodes one code point as 1 to 4 bytes. For example, 0xE9 is below 0x800, so it gives
// 0xC0|(0xE9>>6) = C3 and 0x80|(0xE9&0x3F) = A9. Callers pass bytes 0x80..0xFF, non-surrogate
// UTF-16 units or a combined surrogate pair, all of which fit these four forms.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// Declared here so that Cp932Converter can measure the UTF-8 sequence it skips in the encoding
// direction.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);

// One iconv descriptor per conversion: cheap enough for files read a handful of times, and
// free of shared state. A character the target cannot hold becomes '?': in the decoding
// direction one byte is passed over, in the encoding direction the whole UTF-8 sequence.
class Cp932Converter {
  public:
    enum class Direction { ToUtf8, FromUtf8 };
    // iconv_open takes the target first and the source second. A failed open returns (iconv_t)-1
    // and becomes an exception, so every constructed converter holds an open descriptor for the
    // destructor to close.
    explicit Cp932Converter(Direction direction = Direction::ToUtf8)
        : direction_(direction),
          cd_(direction == Direction::ToUtf8 ? iconv_open("UTF-8", "CP932") : iconv_open("CP932", "UTF-8")) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("code page 932 conversion is not available (iconv CP932)");
    }
    ~Cp932Converter() { iconv_close(cd_); }
    // Copying is deleted so that no two objects close the same descriptor.
    Cp932Converter(const Cp932Converter&) = delete;
    Cp932Converter& operator=(const Cp932Converter&) = delete;

    // Converts through a 1024-byte output buffer in rounds. E2BIG only means that the buffer
    // filled, so its contents are appended and the loop goes on. Any other failure either ends a
    // strict conversion with the offset of the bad input or, when lenient, replaces that input
    // with '?'.
    std::string convert(std::string_view bytes, std::size_t* bad_offset) {
        std::string out;
        char* in = const_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        char buffer[1024];
        while (in_left > 0) {
            char* out_ptr = buffer;
            std::size_t out_left = sizeof buffer;
            std::size_t rc = iconv(cd_, &in, &in_left, &out_ptr, &out_left);
            // errno is saved before append, which may allocate and change it.
            int error = errno;
            // Whatever iconv wrote before failing is kept, so a '?' lands after the text converted
            // so far.
            out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
            if (rc != static_cast<std::size_t>(-1) || error == E2BIG) continue;
            // EILSEQ (not code page 932) or EINVAL (a lead byte cut off by the end).
            if (bad_offset) {
                *bad_offset = static_cast<std::size_t>(in - bytes.data());
                return out;
            }
            out += '?';
            // In the FromUtf8 direction the whole UTF-8 sequence is skipped, or 1 byte if none
            // starts there. A 3-byte character that code page 932 lacks therefore gives one '?',
            // not three. min keeps the skip within the input that is left.
            std::size_t skip = 1;
            if (direction_ == Direction::FromUtf8)
                skip = std::max<std::size_t>(1, utf8_sequence_length(bytes, static_cast<std::size_t>(in - bytes.data())));
            skip = std::min(skip, in_left);
            in += skip;
            in_left -= skip;
            // A call with null buffers returns the descriptor to its initial shift state before
            // converting resumes after the skipped bytes.
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        if (bad_offset) *bad_offset = std::string_view::npos;
        return out;
    }

  private:
    Direction direction_;
    iconv_t cd_;
};

// The length of the UTF-8 sequence at bytes[i], or 0 when none starts there (a stray or
// missing continuation byte, an overlong form, a surrogate, a code point past U+10FFFF).
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i) {
    // The lead byte's high bits give the length and its low bits start the code point; each
    // continuation byte adds 6 bits. For example, E2 82 AC has length 3 and payload 0x2, then
    // (0x2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) return 1;
    std::size_t length;
    std::uint32_t code_point;
    if ((b & 0xE0) == 0xC0) {
        length = 2;
        code_point = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        code_point = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        code_point = b & 0x07;
    } else {
        // A continuation byte (10xxxxxx) or a byte of 0xF8 or above starts no sequence.
        return 0;
    }
    // A sequence cut off by the end of the input is invalid, not a short read.
    if (i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        auto c = static_cast<unsigned char>(bytes[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        code_point = (code_point << 6) | (c & 0x3F);
    }
    // The smallest code point each length may hold, indexed by length. C0 80 decodes to 0, which
    // is below 0x80, so this overlong form is rejected.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length] || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF))
        return 0;
    return length;
}

// The text of a file marked UTF-8 by its byte-order mark. Strict: stops at the first byte that
// starts no UTF-8 sequence and stores its offset (npos when all went well). Otherwise each
// such byte becomes '?', so that what comes back is always UTF-8.
std::string checked_utf8(std::string_view bytes, std::size_t* bad_offset) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            if (bad_offset) {
                *bad_offset = i;
                return out;
            }
            // In lenient mode each bad byte becomes one '?', and the scan resumes at the very next
            // byte.
            out += '?';
            ++i;
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    if (bad_offset) *bad_offset = std::string_view::npos;
    return out;
}

} // namespace

// Empty input counts as valid. One invalid position anywhere makes the whole string invalid.
bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string utf8_keeping_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            // Only bytes from 0x80 up reach this branch, because every byte below 0x80 is a
            // sequence of length 1. A lone 0xE9 comes out as C3 A9.
            append_utf8(out, static_cast<unsigned char>(bytes[i++]));
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string terminal_safe(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    auto escape = [&](unsigned char byte) {
        out += "\\x";
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = utf8_sequence_length(bytes, i);
        // Tab and newline pass so that text keeps its layout; every other byte under 0x20, and
        // 0x7F, is escaped.
        const bool c0_or_del = length == 1 && (first < 0x20 || first == 0x7F) && first != '\n' && first != '\t';
        // The C1 controls U+0080..U+009F are encoded as C2 80..C2 9F, so a valid two-byte sequence
        // with lead C2 and second byte below A0 is one of them. Both of its bytes are escaped; for
        // example, C2 9B shows as \xc2\x9b.
        const bool c1 = length == 2 && first == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0;
        if (length == 0 || c0_or_del || c1) {
            // An invalid position has length 0, so exactly one byte is escaped and the scan
            // resumes at the next byte.
            for (std::size_t k = 0; k < std::max<std::size_t>(length, 1); ++k) escape(static_cast<unsigned char>(bytes[i + k]));
            i += std::max<std::size_t>(length, 1);
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

TextEncoding detect_text_encoding(std::string_view bytes) {
    if (bytes.starts_with(kUtf16LeBom)) return TextEncoding::Utf16Le;
    // A file with the UTF-8 mark counts as UTF-8 even when its bytes are not valid;
    // decode_text_file checks them afterwards. Empty input passes the validity scan and counts as
    // UTF-8.
    if (bytes.starts_with(kUtf8Bom) || is_valid_utf8(bytes)) return TextEncoding::Utf8;
    return TextEncoding::Cp932;
}

std::string cp932_to_utf8(std::string_view bytes, std::size_t* bad_offset) {
    // Each call opens and closes its own descriptor, so this can throw std::runtime_error when
    // iconv lacks CP932.
    return Cp932Converter().convert(bytes, bad_offset);
}

std::string utf8_to_cp932(std::string_view text) {
    // No offset is passed, so the lenient path always runs.
    return Cp932Converter(Cp932Converter::Direction::FromUtf8).convert(text, nullptr);
}

std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Integer division drops an odd trailing byte.
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = unit(i);
        // A high surrogate followed by a low one is combined, and the low unit is consumed. For
        // example, D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600, written as four bytes.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += '?';
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

DecodedText decode_text_file(std::string_view bytes, bool strict) {
    DecodedText result;
    result.encoding = detect_text_encoding(bytes);
    std::size_t bad = std::string_view::npos;
    // A lenient decode passes a null pointer, so the helpers replace bad input instead of
    // stopping; bad then stays npos and bad_line stays 0.
    std::size_t* bad_offset = strict ? &bad : nullptr;
    switch (result.encoding) {
    case TextEncoding::Utf16Le: {
        // The UTF-16 path never reports an offset; its invalid units become '?' even in strict
        // mode.
        bytes.remove_prefix(kUtf16LeBom.size());
        auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        result.utf8 = utf16le_to_utf8({data, bytes.size()});
        break;
    }
    case TextEncoding::Utf8:
        // Without the mark the text was found valid already; with it, it may not be.
        if (bytes.starts_with(kUtf8Bom)) {
            bytes.remove_prefix(kUtf8Bom.size());
            result.utf8 = checked_utf8(bytes, bad_offset);
        } else {
            result.utf8 = std::string(bytes);
        }
        break;
    case TextEncoding::Cp932:
        result.utf8 = cp932_to_utf8(bytes, bad_offset);
        break;
    }
    // bad counts from after any removed mark, the same bytes the helper scanned. Lines are found
    // by counting '\n' before that offset: with "a\nb\nXY" and the bad byte at offset 4, two
    // newlines precede it, so bad_line is 3.
    if (bad != std::string_view::npos)
        result.bad_line =
            1 + static_cast<std::size_t>(std::count(
                    bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bad), '\n'));
    return result;
}

} // namespace orvo::registry
