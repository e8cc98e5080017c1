/*
 * Plays parsed script steps against the session's port driver. A plain exec or function is
 * finished as soon as it is submitted. A started request waits in outstanding_ until its wait step
 * or until wait_for_the_rest. finish runs the driver until the request completes, prints one JSON
 * or text line, and folds the outcome into failed_, which run_script turns into the exit status.
 */
#include "tools/orvo/script_run.h"

#include "tools/orvo/report.h"

#include <algorithm>
#include <ostream>
#include <string>

namespace orvo::tool {

namespace {

class ScriptRun {
public:
    ScriptRun(Session& session, bool json, std::ostream& out)
        : host_(session.host()), clock_(session.pc().backplane().clock), json_(json), out_(out) {}

    void step(const ScriptStep& step);
    // Started requests nobody waited for, in the order they were started.
    void wait_for_the_rest();
    bool failed() const { return failed_; }

private:
    // name is empty for requests that were not started, and finish then leaves the report without
    // a name.
    struct Started {
        std::string name;
        unsigned line;
        scsiport::RequestId id;
        bool data_in;
    };

    // Runs the port driver until the request is completed and prints its outcome.
    void finish(const Started& request);

    scsiport::PortDriver& host_;
    io::VirtualClock& clock_;
    bool json_;
    std::ostream& out_;
    std::vector<Started> outstanding_;
    bool failed_ = false;
};

void ScriptRun::step(const ScriptStep& step) {
    if (const auto* request = std::get_if<ScriptRequest>(&step.action)) {
        // data_in tells the report whether data moves in, and it is true exactly when the data-in
        // length is nonzero.
        finish({"", step.line, host_.submit(request->spec), request->spec.data_in_length != 0});
    } else if (const auto* start = std::get_if<ScriptStart>(&step.action)) {
        const scsiport::RequestSpec& spec = start->request.spec;
        outstanding_.push_back(
            {start->name, step.line, host_.submit(spec), spec.data_in_length != 0});
        // Handed to the driver now if it has asked for the next request; otherwise it waits.
        host_.run_until(clock_.now());
    } else if (const auto* wait = std::get_if<ScriptWait>(&step.action)) {
        const auto it = std::find_if(outstanding_.begin(), outstanding_.end(),
                                     [&](const Started& s) { return s.name == wait->name; });
        const Started request = *it;  // the parser saw it started
        // Erasing the entry before finish keeps outstanding_ limited to requests that have not yet
        // been reported.
        outstanding_.erase(it);
        finish(request);
    } else if (std::holds_alternative<ScriptResetBus>(step.action)) {
        host_.reset_bus(0);
        // The driver runs at the current time only, so no virtual time passes for the reset.
        host_.run_until(clock_.now());
    } else if (const auto* advance = std::get_if<ScriptAdvance>(&step.action)) {
        host_.advance_to(clock_.now() + advance->microseconds * io::kMicrosecond);
    }
}

void ScriptRun::wait_for_the_rest() {
    for (const Started& request : outstanding_)
        finish(request);
    outstanding_.clear();
}

void ScriptRun::finish(const Started& request) {
    host_.run_until_completed(request.id);
    const scsiport::RequestResult& current = host_.result(request.id);
    // A completed result is taken from the driver. One that never completed is copied as it
    // stands, and request_failed then counts it as a failure.
    const scsiport::RequestResult result = current.state == scsiport::RequestState::Completed
                                               ? host_.take_result(request.id)
                                               : current;
    nlohmann::ordered_json j = request_json(request.line, result, request.data_in);
    if (!request.name.empty()) j["name"] = request.name;
    if (json_) {
        out_ << j.dump() << '\n';
    } else {
        print_request_line(out_, j);
    }
    failed_ = failed_ || request_failed(result);
}

} // namespace

int run_script(Session& session, const std::vector<ScriptStep>& steps, bool json,
               std::ostream& out) {
    ScriptRun run(session, json, out);
    for (const ScriptStep& step : steps)
        run.step(step);
    run.wait_for_the_rest();
    return run.failed() ? 1 : 0;
}

} // namespace orvo::tool
