#pragma once
// Runs a request script on a booted session: each line goes to the port driver as the script
// says, and each request's outcome is printed when the script waits for it (exec and function
// wait for their own request at once; start leaves it outstanding until its wait).

#include "tools/orvo/script.h"
#include "tools/orvo/session.h"

#include <iosfwd>
#include <vector>

namespace orvo::tool {

// Returns 1 when a request failed or never completed, 0 otherwise.
int run_script(Session& session, const std::vector<ScriptStep>& steps, bool json,
               std::ostream& out);

} // namespace orvo::tool
