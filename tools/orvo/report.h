#pragma once
// Reports of a session and of requests: for people (text where outside bytes are shown
// safely, see registry::terminal_safe) and for programs (JSON that is well-formed UTF-8 for
// any input, see registry::utf8_keeping_bytes).

#include "scsiport/host/host_types.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace orvo::tool {

void print_boot_report(std::ostream& out, const nlohmann::ordered_json& summary);
// The machine of a summary's "machine" object, for people: "DIR (current directory)".
std::string machine_text(const nlohmann::ordered_json& machine);
void print_request_line(std::ostream& out, const nlohmann::ordered_json& request);

// Everything --json prints goes through here: each string is made well-formed UTF-8 first, so
// that no input (an option string, a file name, a device's identification) stops the output.
void print_json(std::ostream& out, const nlohmann::ordered_json& value, int indent = -1);

const char* srb_status_name(unsigned status);
std::string hex_text(const std::vector<std::uint8_t>& bytes);  // two lower-case digits a byte

// A request's outcome as `orvo run` reports it: the script line that sent it, the statuses,
// the length, the data moved in, the sense data the port driver fetched, when it completed.
nlohmann::ordered_json request_json(unsigned line, const scsiport::RequestResult& r, bool data_in);
// Not completed, or completed with another status than success.
bool request_failed(const scsiport::RequestResult& r);

} // namespace orvo::tool
