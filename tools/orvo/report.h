#pragma once
// Human-readable reports of a session and of requests.

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>

namespace orvo::tool {

void print_boot_report(std::ostream& out, const nlohmann::ordered_json& summary);
// The machine of a summary's "machine" object, for people: "DIR (current directory)".
std::string machine_text(const nlohmann::ordered_json& machine);
void print_request_line(std::ostream& out, const nlohmann::ordered_json& request);

const char* srb_status_name(unsigned status);

} // namespace orvo::tool
