#include "machine/toml_prescan.h"

namespace orvo::machine {

namespace {

enum class Context { Bare, Comment, BasicString, LiteralString, MultiLineBasic, MultiLineLiteral };

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where this look trusts a quote to open a string: a key at the start of a line, or the value
// right after the line's one '='. The parser may see a quote anywhere else differently (`2"..."`
// is one broken token to it, read on past the quote), so a quote elsewhere opens nothing here
// and the rest of its line counts as outside strings. That refuses text other than ASCII in
// strings of arrays and inline tables too: valid TOML, but nothing a machine description needs.
bool opens_string_after(char last_significant, unsigned equals_on_line) {
    return last_significant == '\n' || (last_significant == '=' && equals_on_line == 1);
}

// How many times c repeats from position i.
std::size_t run_of(std::string_view text, std::size_t i, char c) {
    std::size_t n = 0;
    while (i + n < text.size() && text[i + n] == c) ++n;
    return n;
}

} // namespace

std::size_t first_line_with_text_outside_strings(std::string_view toml) {
    Context context = Context::Bare;
    char last_significant = '\n';  // the last character outside strings and comments but blanks
    unsigned equals_on_line = 0;    // '=' outside strings on this line
    bool untrusted_quote = false;   // a quote on this line opened nothing: no comment begins after it
    std::size_t line = 1;
    for (std::size_t i = 0; i < toml.size(); ++i) {
        const char c = toml[i];
        // Control characters are not TOML anywhere; refused too, so that this reading of where
        // strings begin and end cannot part from the parser's on a broken text.
        if ((static_cast<unsigned char>(c) < 0x20 && !is_space(c) && c != '\t') || c == 0x7F) return line;
        if (c == '\n') {
            ++line;
            // Single-line strings and comments end with their line (an unterminated string is
            // the parser's error to report).
            if (context != Context::MultiLineBasic && context != Context::MultiLineLiteral) context = Context::Bare;
            if (context == Context::Bare) {
                last_significant = '\n';
                equals_on_line = 0;
                untrusted_quote = false;
            }
            continue;
        }
        switch (context) {
        case Context::Bare:
            if (static_cast<unsigned char>(c) > 0x7F) return line;
            if (untrusted_quote) break;
            if (c == '#') {
                context = Context::Comment;
            } else if ((c == '"' || c == '\'') && !opens_string_after(last_significant, equals_on_line)) {
                untrusted_quote = true;
            } else if (c == '"' || c == '\'') {
                const bool multi_line = run_of(toml, i, c) >= 3;
                if (multi_line) i += 2;
                context = c == '"' ? (multi_line ? Context::MultiLineBasic : Context::BasicString)
                                   : (multi_line ? Context::MultiLineLiteral : Context::LiteralString);
            }
            if (c == '=') ++equals_on_line;
            if (!is_space(c)) last_significant = c;
            break;
        case Context::Comment:
            break;
        case Context::BasicString:
        case Context::MultiLineBasic:
            if (c == '\\') {
                // The parser asks whether the character after a backslash is whitespace.
                if (i + 1 < toml.size() && static_cast<unsigned char>(toml[i + 1]) > 0x7F) return line;
                if (context == Context::MultiLineBasic && i + 1 < toml.size() && is_space(toml[i + 1])) {
                    // A line-ending backslash: the whitespace and line breaks after it are skipped,
                    // asking the same of the first character that is not one.
                    while (i + 1 < toml.size() && is_space(toml[i + 1])) line += toml[++i] == '\n';
                    if (i + 1 < toml.size() && static_cast<unsigned char>(toml[i + 1]) > 0x7F) return line;
                } else if (i + 1 < toml.size() && toml[i + 1] != '\n') {
                    ++i;  // the escaped character
                }
            } else if (c == '"') {
                const std::size_t quotes = run_of(toml, i, '"');
                if (context == Context::BasicString) {
                    context = Context::Bare;
                } else if (quotes >= 3) {
                    i += quotes - 1;  // up to two quotes before the closing three are content
                    context = Context::Bare;
                }
            }
            break;
        case Context::LiteralString:
            if (c == '\'') context = Context::Bare;
            break;
        case Context::MultiLineLiteral:
            if (c == '\'') {
                const std::size_t quotes = run_of(toml, i, '\'');
                if (quotes >= 3) {
                    i += quotes - 1;
                    context = Context::Bare;
                }
            }
            break;
        }
    }
    return 0;
}

std::string text_outside_strings_error(const std::string& source, std::size_t line) {
    return source + ":" + std::to_string(line) +
           ": a control character, or text other than ASCII outside a string or a comment or right after a "
           "backslash (names and values that hold other characters are written in quotes)";
}

} // namespace orvo::machine
