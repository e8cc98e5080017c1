#pragma once
// Request scripts for `orvo run`, one request per line:
//   exec T L CDB-HEX... [in N] [out HEX...|outfile PATH] [flags HEX] [timeout S]
//   function T L CODE        any other SRB function code (hexadecimal)
//   start NAME exec ...      send a request (exec or function) and go on without waiting:
//   start NAME function ...  several may be outstanding, as the port driver holds them
//   wait NAME                wait for a started request and report it
//   reset-bus
//   advance MICROSECONDS     let virtual time pass (timers and time-outs run)
//   # comment
// exec and function wait for their own request only. Started requests nobody waited for are
// waited for at the end, in the order they were started. The whole script is read before
// anything is sent; an error names its line.

#include "scsiport/host/host_types.h"

#include <istream>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace orvo::tool {

struct ScriptRequest {
    scsiport::RequestSpec spec;
};
struct ScriptResetBus {};
struct ScriptAdvance {
    std::uint64_t microseconds = 0;
};
struct ScriptStart {
    std::string name;
    ScriptRequest request;
};
struct ScriptWait {
    std::string name;
    unsigned start_line = 0;  // the line that started the request
};

struct ScriptStep {
    unsigned line = 0;
    std::variant<ScriptRequest, ScriptResetBus, ScriptAdvance, ScriptStart, ScriptWait> action;
};

class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ScriptError ("NAME:LINE: what").
std::vector<ScriptStep> parse_script(std::istream& in, const std::string& name);

} // namespace orvo::tool
