// The request script of `orvo run`: any text is either a list of requests the port driver can
// take or an error that names the script and the line; nothing else escapes.

#include "tests/fuzz/harness_checks.h"
#include "tools/orvo/script.h"

#include <sstream>
#include <string>

namespace {

using orvo::fuzz::property_broken;

// Targets and LUNs run 0..7, so 8 or more is a value the script parser should have refused.
void check_request(const orvo::scsiport::RequestSpec& spec, unsigned line) {
    if (spec.target > 7 || spec.lun > 7) property_broken("line %u: target %u lun %u accepted", line, spec.target, spec.lun);
    // Only SCSI execute requests are held to a command of 1 to 16 bytes; other functions may carry
    // any cdb.
    if (spec.function == SRB_FUNCTION_EXECUTE_SCSI && (spec.cdb.empty() || spec.cdb.size() > 16)) {
        property_broken("line %u: a command of %zu bytes accepted", line, spec.cdb.size());
    }
    // A request may move data in or out, not both: a nonzero read length together with bytes to
    // send breaks the rule.
    if (spec.data_in_length != 0 && !spec.data_out.empty()) property_broken("line %u: data both ways", line);
    // 16u << 20 is 16 MiB, the bound on either direction.
    if (spec.data_in_length > (16u << 20) || spec.data_out.size() > (16u << 20)) property_broken("line %u: unbounded data", line);
    if (spec.timeout_seconds == 0) property_broken("line %u: a time-out of 0 s accepted", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        unsigned previous = 0;
        for (const orvo::tool::ScriptStep& step : orvo::tool::parse_script(in, "script")) {
            // previous starts at 0, so the first step must have a line of at least 1, and each
            // later step must stand on a strictly later line.
            if (step.line <= previous) property_broken("steps out of line order");
            previous = step.line;
            if (const auto* request = std::get_if<orvo::tool::ScriptRequest>(&step.action)) {
                check_request(request->spec, step.line);
            }
        }
    } catch (const orvo::tool::ScriptError& error) {
        // The prefix is the name given to parse_script plus a colon; the line number follows it.
        if (!std::string_view(error.what()).starts_with("script:")) {
            property_broken("an error that does not name the script and line: %s", error.what());
        }
    }
    return 0;
}
