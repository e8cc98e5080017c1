/*
 * Turns a request script into a list of steps, reading the whole script before anything runs. Each
 * line has any '#' comment cut off and is split into words, which a LineParser hands out left to
 * right. The verb picks a parse function that takes the words it needs, and the first error is
 * thrown as ScriptError naming the script and line. A map of started names makes a start of a name
 * still outstanding, or a wait for one never started, fail here.
 */
#include "tools/orvo/script.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvo::tool {

namespace {

// Holds one line's words and a cursor into them; each read advances the cursor, so callers must
// check done() before peek().
class LineParser {
public:
    LineParser(const std::string& text, std::string where) : where_(std::move(where)) {
        std::istringstream in(text);
        for (std::string word; in >> word;) words_.push_back(word);
    }

    [[noreturn]] void fail(const std::string& what) const { throw ScriptError(where_ + ": " + what); }
    bool done() const { return next_ >= words_.size(); }
    const std::string& peek() const { return words_[next_]; }
    std::string word(const char* what) {
        if (done()) fail(std::string("missing ") + what);
        return words_[next_++];
    }
    // Rejects anything above max, and the whole word must be digits, so '12abc' and '-1' fail. A
    // hexadecimal word longer than two characters may start with 0x: '0x1A' parses '1A' to 26,
    // while '0x' alone leaves 'x' unread and fails.
    std::uint64_t number(const char* what, int base, std::uint64_t max) {
        const std::string text = word(what);
        std::uint64_t value = 0;
        const char* begin = text.data();
        const char* end = text.data() + text.size();
        if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) begin += 2;
        const auto [ptr, ec] = std::from_chars(begin, end, value, base);
        if (ec != std::errc() || ptr != end || begin == end) {
            fail(std::string(what) + " '" + text + "' is not a " + (base == 16 ? "hexadecimal" : "decimal") + " number");
        }
        if (value > max) fail(std::string(what) + " " + text + " is too large");
        return value;
    }
    // Only one or two hex digits: a word such as '1234' ends the run of bytes and is then read as
    // whatever comes next.
    static bool is_hex_byte(const std::string& w) {
        return w.size() <= 2 && w.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    }
    // Takes words until the first that is not a hex byte, which is left for the caller. In 'exec 0
    // 0 12 00 00 00 24 00 in 36' the six CDB bytes stop at 'in'. May return an empty vector.
    std::vector<std::uint8_t> hex_bytes(const char* what) {
        std::vector<std::uint8_t> bytes;
        while (!done() && is_hex_byte(peek())) bytes.push_back(static_cast<std::uint8_t>(number(what, 16, 0xFF)));
        return bytes;
    }

private:
    std::string where_;
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};

// The most a request moves either way (a data-in length is held to the same bound).
constexpr std::uint32_t kMaxTransferBytes = 16u << 20;

// An outfile's bytes: a regular file that a request can carry. Devices and pipes are refused,
// so that a mistyped /dev/zero or a terminal is an error rather than a run that never ends.
std::vector<std::uint8_t> read_file(const std::string& path, LineParser& p) {
    // Filesystem errors land in error rather than throwing; a size that cannot be read skips the
    // size check, and the open below decides.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) p.fail("outfile " + path + " is not a readable file");
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size > kMaxTransferBytes) {
        p.fail("outfile " + path + " holds more than " + std::to_string(kMaxTransferBytes) + " bytes");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) p.fail("outfile " + path + " cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Options may come in any order and may repeat, and the last value wins. out and outfile set the
// same data, so the later one replaces the earlier. A nonzero in combined with data out is refused
// only after every option has been read.
ScriptRequest parse_exec(LineParser& p) {
    ScriptRequest r;
    r.spec.target = static_cast<UCHAR>(p.number("target", 10, 7));
    r.spec.lun = static_cast<UCHAR>(p.number("lun", 10, 7));
    r.spec.cdb = p.hex_bytes("CDB byte");
    if (r.spec.cdb.empty()) p.fail("exec needs the command bytes (hexadecimal)");
    if (r.spec.cdb.size() > 16) p.fail("a command has at most 16 bytes");
    while (!p.done()) {
        const std::string key = p.word("option");
        if (key == "in") {
            // The bound is 16 << 20 = 16777216 bytes.
            r.spec.data_in_length = static_cast<std::uint32_t>(p.number("data-in length", 10, kMaxTransferBytes));
        } else if (key == "out") {
            r.spec.data_out = p.hex_bytes("data byte");
            if (r.spec.data_out.empty()) p.fail("out needs data bytes (hexadecimal)");
        } else if (key == "outfile") {
            r.spec.data_out = read_file(p.word("file name"), p);
        } else if (key == "flags") {
            r.spec.srb_flags = static_cast<ULONG>(p.number("flags", 16, 0xFFFFFFFF));
        } else if (key == "timeout") {
            // The bound check lets 0 through, so 0 is refused separately.
            r.spec.timeout_seconds = static_cast<ULONG>(p.number("timeout", 10, 86400));
            if (r.spec.timeout_seconds == 0) p.fail("timeout must be at least 1 second");
        } else {
            p.fail("unknown option '" + key + "' (in, out, outfile, flags, timeout)");
        }
    }
    if (r.spec.data_in_length != 0 && !r.spec.data_out.empty()) p.fail("a request moves data in or out, not both");
    return r;
}

// Words after the code are left unread and caught by parse_script's end-of-line check.
ScriptRequest parse_function(LineParser& p) {
    ScriptRequest r;
    r.spec.target = static_cast<UCHAR>(p.number("target", 10, 7));
    r.spec.lun = static_cast<UCHAR>(p.number("lun", 10, 7));
    r.spec.function = static_cast<UCHAR>(p.number("function code", 16, 0xFF));
    // A SCSI command needs its command bytes: that is what exec is for.
    if (r.spec.function == SRB_FUNCTION_EXECUTE_SCSI) p.fail("function 00 runs a SCSI command: write exec T L CDB...");
    return r;
}

ScriptRequest parse_request(const std::string& verb, LineParser& p) {
    return verb == "exec" ? parse_exec(p) : parse_function(p);
}

// word() already rules out an empty name, so names have 1 to 32 allowed characters.
std::string parse_name(LineParser& p) {
    const std::string name = p.word("request name");
    const bool plain = name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
                       std::string::npos;
    if (!plain || name.size() > 32) p.fail("request name '" + name + "' (letters, digits, _ and -, at most 32)");
    return name;
}

} // namespace

// Line numbers count blank and comment-only lines too, so they match the script file as written.
std::vector<ScriptStep> parse_script(std::istream& in, const std::string& name) {
    std::vector<ScriptStep> steps;
    std::map<std::string, unsigned> outstanding;  // started and not yet waited for: name, line
    std::string text;
    for (unsigned line = 1; std::getline(in, text); ++line) {
        // A '#' anywhere starts a comment, even after words on the same line.
        if (const auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        LineParser p(text, name + ":" + std::to_string(line));
        if (p.done()) continue;
        const std::string verb = p.word("command");
        // The reset-bus value is only a placeholder: every branch below either sets action or
        // throws.
        ScriptStep step{line, ScriptResetBus{}};
        if (verb == "exec" || verb == "function") {
            step.action = parse_request(verb, p);
        } else if (verb == "start") {
            ScriptStart start{parse_name(p), {}};
            if (const auto it = outstanding.find(start.name); it != outstanding.end()) {
                p.fail("'" + start.name + "' is still outstanding (started on line " + std::to_string(it->second) +
                       "); wait for it first");
            }
            const std::string kind = p.word("exec or function");
            if (kind != "exec" && kind != "function") p.fail("start NAME is followed by exec or function, not '" + kind + "'");
            start.request = parse_request(kind, p);
            outstanding.emplace(start.name, line);
            step.action = std::move(start);
        } else if (verb == "wait") {
            ScriptWait wait{parse_name(p), 0};
            const auto it = outstanding.find(wait.name);
            if (it == outstanding.end()) p.fail("no outstanding request named '" + wait.name + "' (start NAME ... first)");
            // The wait carries its start's line, and removing the entry lets the name be started
            // again.
            wait.start_line = it->second;
            outstanding.erase(it);
            step.action = std::move(wait);
        } else if (verb == "reset-bus") {
            step.action = ScriptResetBus{};
        } else if (verb == "advance") {
            // The bound keeps the count times 1000 within 64 bits.
            step.action = ScriptAdvance{p.number("microseconds", 10, UINT64_MAX / 1000)};
        } else {
            p.fail("unknown command '" + verb + "' (exec, function, start, wait, reset-bus, advance)");
        }
        // Catches words a command left unread, such as an extra word after reset-bus or after wait
        // NAME.
        if (!p.done()) p.fail("unexpected '" + p.peek() + "' at the end of the line");
        steps.push_back(std::move(step));
    }
    return steps;
}

} // namespace orvo::tool
