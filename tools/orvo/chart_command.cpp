/*
 * Runs one request through the driver and draws the SCSI bus activity as an SVG timing chart. The
 * --request text is parsed as a single run-script line before any machine is built, so a bad line
 * fails without booting. After boot the recording is told to keep samples and the request runs.
 * The samples and the clock reading at the end then feed both the chart drawing and the phase
 * decoder, whose phase names become the printed summary.
 */
#include "tools/orvo/chart_command.h"

#include "tools/orvo/bus_phases.h"
#include "tools/orvo/report.h"
#include "tools/orvo/script.h"
#include "tools/orvo/timing_chart.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace orvo::tool {

namespace {

// Accepts exactly one parsed step, and only a request step; any line yielding no step, several
// steps or a different command throws ScriptError, which main reports with exit status 1.
scsiport::RequestSpec chart_request(const std::string& line) {
    std::istringstream in(line);
    const std::vector<ScriptStep> steps = parse_script(in, "--request");
    if (steps.size() != 1 || !std::holds_alternative<ScriptRequest>(steps[0].action)) {
        throw ScriptError("--request: one exec or function line is needed, not '" + line + "'");
    }
    return std::get<ScriptRequest>(steps[0].action).spec;
}

std::string chart_title(const std::string& build, const std::string& request, const scsiport::RequestResult& r) {
    // 96 bytes hold the fixed words plus three numbers; SRB 0x01, SCSI 0x02 and 36 bytes give "SRB
    // status 01, SCSI status 02, 36 bytes".
    char outcome[96];
    std::snprintf(outcome, sizeof outcome, "SRB status %02x, SCSI status %02x, %u bytes", unsigned(r.srb_status),
                  unsigned(r.scsi_status), unsigned(r.data_transfer_length));
    return build + ": " + request + "  (" + outcome + ")";
}

} // namespace

int command_chart(const SessionOptions& options, const OutputOptions& output, const ChartOptions& chart) {
    const scsiport::RequestSpec spec = chart_request(chart.request);
    Session session(options);
    BusRecording& recording = session.recording();
    session.boot();
    if (!session.found() || !session.initialized()) {
        std::cerr << "orvo chart: no adapter is ready (" << (session.found() ? "initialisation failed" : "not found")
                  << ")\n";
        return 2;
    }
    io::VirtualClock& clock = session.pc().backplane().clock;
    // Sample keeping is switched on after boot and just before execute, and samples and end time
    // are read right after the request, so boot activity comes before this point.
    recording.keep_samples();
    const scsiport::RequestResult result = session.host().execute(spec);

    ChartContent request;
    request.title = chart_title(session.build(), chart.request, result);
    request.samples = recording.samples();
    request.end = clock.now();
    {
        // The stream is checked only after the chart is written into it, so an unopenable path and
        // a failed write both throw.
        std::ofstream out(chart.file, std::ios::binary | std::ios::trunc);
        out << draw_timing_chart(request);
        if (!out) throw std::runtime_error(chart.file.string() + ": cannot be written");
    }

    nlohmann::ordered_json phases = nlohmann::ordered_json::array();
    for (const BusPhase& p : decode_phases(request.samples, request.end)) phases.push_back(phase_label(p.kind).full);
    if (output.json) {
        nlohmann::ordered_json j{{"file", chart.file.string()}, {"srb_status", result.srb_status},
                                 {"scsi_status", result.scsi_status},
                                 {"data_transfer_length", result.data_transfer_length}, {"phases", phases}};
        std::cout << j.dump() << '\n';
    } else {
        std::cout << "wrote " << chart.file.string() << ":";
        for (std::size_t i = 0; i < phases.size(); ++i) std::cout << (i == 0 ? " " : ", ") << phases[i].get<std::string>();
        std::cout << '\n';
    }
    // Status 2 was returned above for a missing adapter; here 1 means the request failed and 0
    // that it completed with success.
    return request_failed(result) ? 1 : 0;
}

} // namespace orvo::tool
