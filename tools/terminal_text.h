#pragma once
// What both programs write for people passes through registry::terminal_safe, since it can
// quote outside text: command-line errors (CLI11 quotes what the user typed) and transcripts.

#include "machine/registry/text_encoding.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>

namespace orvo::tool {

// Parses the command line; on an error or --help returns the exit status (the message written).
inline std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out, err;
        const int status = app.exit(error, out, err);
        std::cout << registry::terminal_safe(out.str());
        std::cerr << registry::terminal_safe(err.str());
        return status;
    }
    return std::nullopt;
}

// An output stream that writes to another line by line, each line made terminal-safe; what is
// left of an unfinished line goes out when the stream ends.
class TerminalSafeStream : public std::ostream {
public:
    explicit TerminalSafeStream(std::ostream& out) : std::ostream(&buffer_), buffer_(out) {}
    ~TerminalSafeStream() override { buffer_.pubsync(); }

private:
    class LineBuffer : public std::streambuf {
    public:
        explicit LineBuffer(std::ostream& out) : out_(out) {}

    protected:
        int_type overflow(int_type c) override {
            if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
            line_ += traits_type::to_char_type(c);
            if (c == '\n') sync();
            return c;
        }
        int sync() override {
            out_ << registry::terminal_safe(line_) << std::flush;
            line_.clear();
            return out_ ? 0 : -1;
        }

    private:
        std::ostream& out_;
        std::string line_;
    };
    LineBuffer buffer_;
};

} // namespace orvo::tool
