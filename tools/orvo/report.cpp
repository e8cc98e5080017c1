/*
 * Formats the results of sessions and requests for output: names for SRB status codes, hex strings
 * of bytes, the JSON object of one request, the failure test used for exit statuses, and the text
 * forms of a boot summary and a request line. The text writers read the JSON that sessions produce
 * and build the whole text in a string stream, which is passed through terminal_safe once before
 * printing. JSON output is printed from a copy whose strings are made valid UTF-8.
 */
#include "tools/orvo/report.h"

#include "machine/registry/text_encoding.h"
#include "scsiport/scsiport.h"

#include <cstdio>
#include <ostream>
#include <sstream>

namespace orvo::tool {

// Looks the status up in a fixed table after masking; a status that also carries a flag bit 0x40
// or 0x80 gets the same name as without it, and unlisted codes give "other".
const char* srb_status_name(unsigned status) {
    static const struct {
        unsigned code;
        const char* name;
    } names[] = {
        {SRB_STATUS_PENDING, "pending"},
        {SRB_STATUS_SUCCESS, "success"},
        {SRB_STATUS_ABORTED, "aborted"},
        {SRB_STATUS_ABORT_FAILED, "abort failed"},
        {SRB_STATUS_ERROR, "error"},
        {SRB_STATUS_BUSY, "busy"},
        {SRB_STATUS_INVALID_REQUEST, "invalid request"},
        {SRB_STATUS_NO_DEVICE, "no device"},
        {SRB_STATUS_TIMEOUT, "time-out"},
        {SRB_STATUS_SELECTION_TIMEOUT, "selection time-out"},
        {SRB_STATUS_BUS_RESET, "bus reset"},
        {SRB_STATUS_DATA_OVERRUN, "data overrun"},
        {SRB_STATUS_UNEXPECTED_BUS_FREE, "unexpected bus free"},
        {SRB_STATUS_PHASE_SEQUENCE_FAILURE, "phase sequence failure"},
        {SRB_STATUS_NO_HBA, "no adapter"},
    };
    for (const auto& n : names) {
        if (n.code == (status & 0x3F)) return n.name;
    }
    return "other";
}

// Two lowercase digits per byte with no separator: {0x12, 0xab} becomes "12ab"; an empty vector
// gives an empty string.
std::string hex_text(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    // Two digits plus the terminating NUL.
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        s += digits;
    }
    return s;
}

nlohmann::ordered_json request_json(unsigned line, const scsiport::RequestResult& r, bool data_in) {
    nlohmann::ordered_json j;
    j["line"] = line;
    j["srb_status"] = r.srb_status;
    j["scsi_status"] = r.scsi_status;
    j["data_transfer_length"] = r.data_transfer_length;
    // Data is included only for data-in requests, sense only when present and timed_out only when
    // true, so readers must treat those keys as optional.
    if (data_in) j["data"] = hex_text(r.data);
    if (!r.sense.empty()) j["sense"] = hex_text(r.sense);
    if (r.timed_out) j["timed_out"] = true;
    // Integer division drops any sub-microsecond part of the completion time.
    j["completed_at_us"] = r.completed_at / io::kMicrosecond;
    return j;
}

bool request_failed(const scsiport::RequestResult& r) {
    // A request fails unless it both reached the Completed state and its masked SRB status is
    // success.
    return r.state != scsiport::RequestState::Completed || (r.srb_status & 0x3F) != SRB_STATUS_SUCCESS;
}

namespace {
// Null prints "-"; otherwise at least three hex digits, so 0x280 prints "0x280" and 0x1f prints
// "0x01f".
std::string hex_port(const nlohmann::ordered_json& value) {
    if (value.is_null()) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "0x%03llx", static_cast<unsigned long long>(value.get<std::uint64_t>()));
    return text;
}
// "card          socket 0, I/O 0x280-0x29f, IRQ 5, configuration index 0x20 (COR 0x60)"
void print_card_setup(std::ostream& out, const nlohmann::ordered_json& c) {
    char line[160];
    std::snprintf(line, sizeof line, "card          socket %u", c["socket"].get<unsigned>());
    out << line;
    // The I/O window and the IRQ are each printed only when present, and a missing configuration
    // index replaces the index text with the card's state.
    if (!c["io_window"].is_null()) {
        std::snprintf(line, sizeof line, ", I/O 0x%03x-0x%03x", c["io_window"]["start"].get<unsigned>(),
                      c["io_window"]["end"].get<unsigned>());
        out << line;
    }
    if (!c["irq"].is_null()) out << ", IRQ " << c["irq"].get<unsigned>();
    if (c["config_index"].is_null()) {
        out << ", not configured (" << c["state"].get<std::string>() << ")\n";
    } else {
        std::snprintf(line, sizeof line, ", configuration index 0x%02x (COR 0x%02x)\n",
                      c["config_index"].get<unsigned>(), c["cor"].get<unsigned>());
        out << line;
    }
}

} // namespace

std::string machine_text(const nlohmann::ordered_json& machine) {
    // A null directory means the machine lives in a temporary directory.
    if (machine["directory"].is_null()) return "temporary, deleted when the command ends";
    return machine["directory"].get<std::string>() + " (" + machine["source"].get<std::string>() + ")";
}

namespace {

// Keys checked with contains are optional; build, found, access_range, adapter, devices,
// initialized, error_log, violations and virtual_time_us are read directly and must be present.
void write_boot_report(std::ostream& out, const nlohmann::ordered_json& s) {
    if (s.contains("machine")) out << "machine       " << machine_text(s["machine"]) << '\n';
    out << "build         " << s["build"].get<std::string>() << '\n';
    if (s.contains("driver_file")) out << "driver file   " << s["driver_file"].get<std::string>() << '\n';
    out << "adapter       " << (s["found"].get<bool>() ? "found" : "not found");
    // The initialisation outcome is shown only for a found adapter.
    if (s["found"].get<bool>()) out << (s["initialized"].get<bool>() ? ", initialised" : ", initialisation failed");
    out << '\n';
    if (s.contains("windows")) {
        const auto& w = s["windows"];
        out << "windows       " << w["os"].get<std::string>() << ", service " << w["service"].get<std::string>() << '\n';
        out << "options       "
            << (w["option_string"].is_null() ? std::string("(none)") : "\"" + w["option_string"].get<std::string>() + "\"")
            << " from " << w["option_source"].get<std::string>() << '\n';
        out << "resources     " << w["card"].get<std::string>();
        if (!w["assigned"].is_null()) {
            out << ':';
            for (const auto& window : w["assigned"]["io"]) {
                const unsigned start = window["start"].get<unsigned>();
                char text[32];
                // Ends are inclusive: start 0x280 with length 32 prints 0x280-0x29f.
                std::snprintf(text, sizeof text, " 0x%03x-0x%03x", start, start + window["length"].get<unsigned>() - 1);
                out << text;
            }
            out << " IRQ " << w["assigned"]["irq"].get<unsigned>();
        }
        if (w.contains("detail")) out << " (" << w["detail"].get<std::string>() << ")";
        out << '\n';
        if (w["restarts_requested"].get<unsigned>() != 0) {
            out << "restarts      " << w["restarts_requested"].get<unsigned>() << " requested since the last start\n";
        }
    }
    if (!s["access_range"].is_null()) {
        out << "access range  " << hex_port(s["access_range"]["start"]) << ", "
            << s["access_range"]["length"].get<unsigned>() << " ports\n";
        out << "chip          " << hex_port(s["chip_base"]) << '\n';
    }
    if (s.contains("card_setup") && !s["card_setup"].is_null()) print_card_setup(out, s["card_setup"]);
    if (!s["adapter"].is_null()) {
        // Width 0, 1 or 2 picks its name from the table; any larger value prints "32-bit".
        static const char* widths[] = {"undecided", "32-bit", "byte-wide"};
        const unsigned width = s["adapter"]["TransferWidth"].get<unsigned>();
        out << "transfers     " << (width < 3 ? widths[width] : "32-bit") << '\n';
        // Targets the driver treats specially because of its defaults or the option string.
        for (const auto& [field, label] : {std::pair{"AsyncTarget", "asynchronous  IDs"}, std::pair{"NoSelect", "never select  IDs"}}) {
            std::string ids;
            const auto& flags = s["adapter"][field];
            // Each array holds one flag per SCSI ID; flags [0,0,1,0] print "asynchronous  IDs 2",
            // and a line is printed only when some ID is flagged.
            for (std::size_t id = 0; id < flags.size(); ++id) {
                if (flags[id].get<unsigned>() != 0) ids += " " + std::to_string(id);
            }
            if (!ids.empty()) out << label << ids << '\n';
        }
    }
    if (!s["devices"].empty()) {
        out << "\nID LUN TYPE   VENDOR   PRODUCT          REV\n";
        for (const auto& d : s["devices"]) {
            char line[96];
            std::snprintf(line, sizeof line, "%2u %3u %-6s %-8s %-16s %s\n", d["target"].get<unsigned>(),
                          d["lun"].get<unsigned>(), d["type"].get<std::string>().c_str(),
                          d["vendor"].get<std::string>().c_str(), d["product"].get<std::string>().c_str(),
                          d["revision"].get<std::string>().c_str());
            out << line;
        }
    } else if (s["initialized"].get<bool>()) {
        out << "\nno SCSI devices answered\n";
    }
    for (const auto& e : s["error_log"]) {
        out << "error log     target " << e["target"] << " lun " << e["lun"] << " code " << e["code"] << '\n';
    }
    for (const auto& v : s["violations"]) out << "VIOLATION     " << v.get<std::string>() << '\n';
    // Microseconds divided by 1000.0 give milliseconds with a fraction: 1500 prints 1.5 ms.
    out << "virtual time  " << s["virtual_time_us"].get<std::uint64_t>() / 1000.0 << " ms\n";
}

void write_request_line(std::ostream& out, const nlohmann::ordered_json& r) {
    char line[200];
    // A named request gets "name: " in front of its status.
    const std::string name = r.contains("name") ? r["name"].get<std::string>() + ": " : "";
    std::snprintf(line, sizeof line, "line %-4u %s%-18s scsi %02x  %u bytes", r["line"].get<unsigned>(), name.c_str(),
                  srb_status_name(r["srb_status"].get<unsigned>()), r["scsi_status"].get<unsigned>(),
                  r["data_transfer_length"].get<unsigned>());
    out << line;
    if (r.contains("sense")) out << "  sense " << r["sense"].get<std::string>();
    if (r.contains("data")) {
        std::string data = r["data"].get<std::string>();
        // 64 hex digits are 32 bytes; longer data is cut there and marked with "...".
        if (data.size() > 64) data = data.substr(0, 64) + "...";
        out << "  data " << data;
    }
    out << '\n';
}

// Strings of the JSON value as well-formed UTF-8 (object keys are the program's own).
void make_utf8(nlohmann::ordered_json& value) {
    if (value.is_string()) {
        std::string& text = value.get_ref<std::string&>();
        // Only invalid strings are rewritten, so valid text reaches the output unchanged.
        if (!registry::is_valid_utf8(text)) text = registry::utf8_keeping_bytes(text);
    } else if (value.is_structured()) {
        // Recurses through arrays and objects, rewriting values only.
        for (auto& element : value) make_utf8(element);
    }
}

} // namespace

void print_boot_report(std::ostream& out, const nlohmann::ordered_json& summary) {
    std::ostringstream text;
    // The text is built in full first so terminal_safe treats the report as one string.
    write_boot_report(text, summary);
    out << registry::terminal_safe(text.str());
}

void print_request_line(std::ostream& out, const nlohmann::ordered_json& request) {
    std::ostringstream text;
    write_request_line(text, request);
    out << registry::terminal_safe(text.str());
}

void print_json(std::ostream& out, const nlohmann::ordered_json& value, int indent) {
    // Works on a copy so the caller's JSON keeps its original strings.
    nlohmann::ordered_json copy = value;
    make_utf8(copy);
    out << copy.dump(indent) << '\n';
}

} // namespace orvo::tool
