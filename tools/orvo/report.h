#pragma once
// Reports of a session and of requests: for people (text where outside bytes are shown
// safely, see registry::terminal_safe) and for programs (JSON that is well-formed UTF-8 for
// any input, see registry::utf8_keeping_bytes).

#include <nlohmann/json.hpp>

#include <iosfwd>

namespace orvo::tool {

void print_boot_report(std::ostream& out, const nlohmann::ordered_json& summary);
void print_request_line(std::ostream& out, const nlohmann::ordered_json& request);

// Everything --json prints goes through here: each string is made well-formed UTF-8 first, so
// that no input (an option string, a file name, a device's identification) stops the output.
void print_json(std::ostream& out, const nlohmann::ordered_json& value, int indent = -1);

const char* srb_status_name(unsigned status);

} // namespace orvo::tool
