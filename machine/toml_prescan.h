#pragma once
// A look at a TOML text before the TOML library parses it. In TOML, text that is not ASCII
// belongs only in strings and comments; the library's check of such a character elsewhere (is
// it a kind of whitespace?) reaches a path it marks unreachable for many characters (Latin-1
// letters, Japanese, ...), which is undefined behaviour. It asks the same right after a
// backslash in a string. Such a character in those places is therefore refused here, with its
// line, before the library sees the text; none of them is valid TOML there anyway. So are
// control characters, which TOML allows nowhere.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvo::machine {

// The 1-based line of the first byte above 0x7F outside strings and comments, or right after a
// backslash (and the whitespace a line-ending backslash skips) in a string, or of the first
// control character other than tab and line breaks; 0 when none.
std::size_t first_line_with_text_outside_strings(std::string_view toml);

// The error for such a line of `source`: "SOURCE:LINE: a control character, or text ...".
std::string text_outside_strings_error(const std::string& source, std::size_t line);

} // namespace orvo::machine
