/*
 * Runs random SCSI requests through each driver build on a simulated PC with one disk and two
 * chaos targets, and collects what goes wrong into a report. ChaosMachine builds the machine,
 * fills every disk image from the run's seed and loads the build, then sends requests either in
 * batches or overlapping. After each batch or each completion it checks the finished requests, the
 * stored blocks, the port driver's contract and the adapter record. Each finding carries the
 * request count needed to reach it, and replay_command turns that into a command line with the
 * same seed.
 */
#include "tools/orvo/chaos.h"

#include "machine/pc.h"
#include "scsiport/host/port_driver.h"
#include "tools/orvo/adapter_record.h"
#include "tools/orvo/chaos_checks.h"
#include "tools/orvo/chaos_requests.h"
#include "tools/orvo/report.h"
#include "tools/orvo/session.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace orvo::tool {

namespace {

using scsiport::RequestId;
using scsiport::RequestSpec;

constexpr std::uint8_t kDiskId = 0;
constexpr std::uint8_t kChaosIds[] = {2, 5};  // 1, 3, 4 and 6 stay empty; 7 is the adapter
// The machine's own disk at ID 0 holds 2 MiB; each chaos target's disk holds 1 MiB.
constexpr std::uint64_t kDiskBytes = 2u << 20;
constexpr std::uint64_t kChaosDiskBytes = 1u << 20;
// run_batches starts a new batch once three requests are waiting.
constexpr unsigned kLargestBatch = 3;  // requests in flight together, to different targets
// Idle time between batches, as requests come from a running system: the bus and the
// targets see time pass also when the driver is not called.
constexpr io::Nanoseconds kLongestPause = 5 * io::kMillisecond;

// Bytes that differ from block to block and within a block, so that data landing at the wrong
// offset cannot pass for the right data.
void fill_image(scsi::ImageFile& image, std::uint64_t seed) {
    std::vector<std::uint8_t> bytes(image.size());
    // The same seed gives the same bytes, so a run with a given seed can be repeated exactly.
    scsi::SeededRandom(seed).fill(bytes);
    if (!image.write(0, bytes.data(), bytes.size())) throw std::runtime_error(image.path() + ": cannot be filled");
}

std::string describe(const RequestSpec& spec) {
    // Non-SCSI functions print their function code before the CDB bytes; SCSI requests print only
    // the CDB, two hex digits per byte, so a CDB of 0x28 0x00 gives "cdb 2800".
    std::string what = spec.function == SRB_FUNCTION_EXECUTE_SCSI ? "cdb " : "function ";
    // Two hex digits and the terminating zero.
    char hex[4];
    if (spec.function != SRB_FUNCTION_EXECUTE_SCSI) {
        std::snprintf(hex, sizeof hex, "%02x", unsigned(spec.function));
        what += hex;
    }
    for (const std::uint8_t b : spec.cdb) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        what += hex;
    }
    char line[200];
    // snprintf cuts a description longer than the buffer instead of overrunning it.
    std::snprintf(line, sizeof line, "target %u lun %u %s, %u bytes in, %zu bytes out, time-out %u s",
                  unsigned(spec.target), unsigned(spec.lun), what.c_str(), spec.data_in_length, spec.data_out.size(),
                  unsigned(spec.timeout_seconds));
    return line;
}

// --vcd FILE as given for one build, else FILE-BUILD with FILE's extension.
std::filesystem::path chaos_vcd_file(const ChaosOptions& options, const std::string& build) {
    // With several builds each gets its own file: trace.vcd and build orvontx give
    // trace-orvontx.vcd.
    if (options.builds.size() == 1) return *options.vcd;
    std::filesystem::path file = *options.vcd;
    return file.replace_filename(file.stem().string() + "-" + build + file.extension().string());
}

// One build on its machine for the length of a run.
class ChaosMachine {
public:
    // Builds the machine, targets and port driver, then loads the build; it throws when the file
    // cannot be written or the adapter is not ready.
    ChaosMachine(const std::string& build, const ChaosOptions& options, ChaosBuildReport& report);
    void run();

private:
    // A request with its place in the run; run_batches keeps id at 0 until send replaces the
    // entry.
    struct Sent {
        unsigned index;
        RequestSpec spec;
        RequestId id;
    };

    void run_batches();
    void run_batch(std::vector<Sent>& batch);
    void run_overlapping();
    Sent send(unsigned index, RequestSpec spec);
    bool finish_completed(std::vector<Sent>& open);
    void note_started(const std::vector<Sent>& open);
    void check_stored_data(unsigned index, const std::vector<Sent>& open);
    void pause(io::Nanoseconds length);
    void check_request(const Sent& sent);
    void check_record(unsigned index);
    void take_contract_violations(unsigned index);
    void violation(const char* kind, unsigned index, std::string message);
    const scsi::ImageFile* image_at(std::uint8_t target);
    // A request is overdue after its own time-out plus the run's hang_slack: a 10 s time-out
    // allows 10 s and the slack.
    io::Nanoseconds bound(const RequestSpec& spec) const {
        return io::Nanoseconds{spec.timeout_seconds} * io::kSecond + options_.hang_slack;
    }

    const ChaosOptions& options_;
    ChaosBuildReport& report_;
    scsi::SeededRandom random_;
    ScratchDirectory dir_;
    std::ofstream bus_trace_;  // before the machine, whose bus writes to it
    std::unique_ptr<machine::SimulatedPc> pc_;
    std::unique_ptr<BusRecording> recording_;  // ends before the machine
    std::vector<std::unique_ptr<scsi::ChaosTarget>> chaos_;
    // Declared after the targets and the machine, so it is destroyed before them.
    std::unique_ptr<scsiport::PortDriver> host_;
    DiskBlocks disks_{};
    std::vector<std::pair<std::uint8_t, StoredDataWatch>> stored_;  // per disk's ID
    std::vector<scsiport::Violation> contract_;  // reported since the last look
    // Resets counted before the run, so resets during the boot are not reported.
    std::uint64_t resets_at_start_ = 0;
    // One past the last request index sent so far; each violation records at least this count, so
    // a replay sends everything the run had sent.
    unsigned batch_end_ = 0;
};

ChaosMachine::ChaosMachine(const std::string& build, const ChaosOptions& options, ChaosBuildReport& report)
    : options_(options), report_(report), random_(options.seed) {
    // The default description, reduced to the single 2 MiB disk at ID 0.
    machine::MachineDescription description = machine::default_description(dir_.path());
    description.devices.resize(1);
    description.devices[0].id = kDiskId;
    description.devices[0].size_bytes = kDiskBytes;
    pc_ = std::make_unique<machine::SimulatedPc>(std::move(description));
    if (options.bus_trace) {
        // Opened for appending, with a header naming the build and seed, so several runs can share
        // one file.
        bus_trace_.open(*options.bus_trace, std::ios::app);
        if (!bus_trace_) throw std::runtime_error(options.bus_trace->string() + ": cannot be written");
        bus_trace_ << "# " << build << ", seed " << options.seed << '\n';
        pc_->bus().trace().set_sink([this](std::string_view line) { bus_trace_ << line << '\n'; });
    }
    if (options.vcd) {
        recording_ = std::make_unique<BusRecording>(pc_->bus());
        recording_->write_vcd(chaos_vcd_file(options, build));
    }
    auto& disk = static_cast<scsi::DiskUnit&>(*pc_->target(kDiskId)->unit(0));
    // Each image gets its own seed derived from the run's seed; the chaos disks shift their
    // constant by ID, so IDs 2 and 5 differ.
    fill_image(disk.image(), options.seed ^ 0xD15C);
    // Block counts per ID, which random_request draws its addresses from.
    disks_[kDiskId] = disk.block_count();
    for (const std::uint8_t id : kChaosIds) {
        const std::string path = (dir_.path() / ("chaos" + std::to_string(id) + ".img")).string();
        auto unit = std::make_unique<scsi::DiskUnit>(scsi::ImageFile::open_or_create(path, kChaosDiskBytes),
                                                     scsi::Identity{"ORVO", "CHAOS DISK", "1.0"});
        fill_image(unit->image(), options.seed ^ (0xC4A05ull << id));
        disks_[id] = unit->block_count();
        // Each target its own stream, drawn from the run's seed.
        chaos_.push_back(std::make_unique<scsi::ChaosTarget>(pc_->bus(), id, random_.next(), std::move(unit)));
    }

    // The card where the build expects it, as the machine's set-up leaves it.
    scsiport::HostConfig config;
    config.timer_tick = pc_->description().timer_tick;
    // As in MachineBoot: every build except orvontx finds its card already placed, with the card's
    // range handed to it.
    if (build != "orvontx") {
        pc_->place_configured_card(build);
        const auto& card = pc_->description().card;
        config.adapter.first_access_range = scsiport::BusRange{card.io_base, card.io_length, false};
    }
    host_ = std::make_unique<scsiport::PortDriver>(pc_->backplane(), config);
    // Violations are collected here and reported at the next check, tagged with the request index
    // of that moment.
    host_->contract().set_handler([this](const scsiport::Violation& v) { contract_.push_back(v); });
    // The module is chosen in order: an explicit file, then build.so in the given folder, then the
    // build's default module.
    host_->load_module(options.driver_file  ? *options.driver_file
                       : options.driver_dir ? *options.driver_dir / (build + ".so")
                                            : driver_module(build));
    if (!host_->ready()) {
        throw std::runtime_error(build + ": the adapter is not ready (" + scsiport::to_string(host_->adapter_state()) + ")");
    }
    // One watch per disk, in the order disk, then the two chaos targets.
    for (const std::uint8_t id : {kDiskId, kChaosIds[0], kChaosIds[1]}) stored_.emplace_back(id, *image_at(id));
    resets_at_start_ = pc_->bus().stats().resets;
    // Problems from the boot are reported against request 0.
    take_contract_violations(0);
    check_record(0);
}

void ChaosMachine::run() {
    // outstanding 0 chooses the batch mode; any other value lets requests overlap.
    if (options_.outstanding == 0) {
        run_batches();
    } else {
        run_overlapping();
    }
    host_->shutdown();
    // With no requests the index is 0, which avoids the unsigned wrap of 0 - 1.
    take_contract_violations(options_.requests == 0 ? 0 : options_.requests - 1);

    report_.bus_resets = pc_->bus().stats().resets - resets_at_start_;
    report_.timeouts = unsigned(host_->timeouts().size());
    for (const auto& target : chaos_) {
        const scsi::ChaosStats& stats = target->stats();
        for (std::size_t i = 0; i < scsi::kChaosActions; ++i) report_.actions[i] += stats.actions[i];
        // The reselection total includes phantom ones, which are also counted on their own.
        report_.reselections += stats.reselections + stats.phantom_reselections;
        report_.phantom_reselections += stats.phantom_reselections;
        report_.gave_up += stats.gave_up;
    }
}

void ChaosMachine::run_batches() {
    std::vector<Sent> batch;
    for (unsigned index = 0; index < options_.requests; ++index) {
        RequestSpec spec = random_request(random_, disks_);
        // One request per target in a batch: its data is checked against an image nobody
        // else changes meanwhile.
        const bool target_busy = std::any_of(batch.begin(), batch.end(), [&](const Sent& s) {
            return s.spec.target == spec.target;
        });
        // The waiting batch runs before this request joins when its target is already in it, when
        // it already holds three, or on a coin toss. With targets 0 and 2 waiting, a new request
        // for 0 runs that pair and starts a fresh batch.
        if (target_busy || batch.size() == kLargestBatch || (!batch.empty() && random_.chance(50))) run_batch(batch);
        batch.push_back({index, std::move(spec), 0});
    }
    // Sends whatever is left; run_batch does nothing for an empty batch.
    run_batch(batch);
}

void ChaosMachine::run_batch(std::vector<Sent>& batch) {
    if (batch.empty()) return;
    batch_end_ = batch.back().index + 1;
    io::Nanoseconds budget = 0;
    for (Sent& sent : batch) {
        // The spec moves into send and comes back in the returned entry, which now carries the
        // host's id.
        sent = send(sent.index, std::move(sent.spec));
        // Summing the bounds gives every request its full time even if the driver serves them one
        // after another.
        budget += bound(sent.spec);
    }
    host_->run_until(pc_->backplane().clock.now() + budget);
    for (const Sent& sent : batch) check_request(sent);
    // Every request of the batch is done, so no write is still expected.
    check_stored_data(batch.back().index, {});
    take_contract_violations(batch.back().index);
    check_record(batch.back().index);
    report_.requests += unsigned(batch.size());
    batch.clear();
    pause(random_.below(kLongestPause));
}

// Requests are sent while older ones are still open, each to a target with nothing open (its
// data is checked against an image nobody else changes meanwhile); time passes in random
// steps in between, as requests come from a running system, and every request is checked when
// it has completed.
void ChaosMachine::run_overlapping() {
    // The option is capped at ChaosOptions::kMostOutstanding.
    const unsigned most = std::min(options_.outstanding, ChaosOptions::kMostOutstanding);
    std::vector<Sent> open;
    std::optional<RequestSpec> drawn;  // the next request, held while its target is busy
    unsigned index = 0;
    while (index < options_.requests || !open.empty()) {
        // Fills up to the limit. It stops at a busy target, keeping the drawn request for a later
        // turn, or on a coin toss so that the number open varies.
        while (index < options_.requests && open.size() < most) {
            if (!drawn) drawn = random_request(random_, disks_);
            const bool target_busy = std::any_of(open.begin(), open.end(), [&](const Sent& s) {
                return s.spec.target == drawn->target;
            });
            if (target_busy) break;
            open.push_back(send(index++, std::move(*drawn)));
            drawn.reset();
            if (random_.chance(50)) break;
        }
        // The count sent so far, since an overlapping run has no batch edges.
        batch_end_ = index;
        // Runs the driver up to the present time without moving the clock forward.
        host_->run_until(pc_->backplane().clock.now());  // the driver takes what it can now
        note_started(open);
        pause(random_.below(kLongestPause));
        // After any completion the loop goes back to send more.
        if (finish_completed(open)) continue;
        // A held request or a full set of open ones leaves no room, so the machine runs on instead
        // of sending.
        const bool room = index < options_.requests && open.size() < most && !drawn;
        if (room) continue;
        // Nothing finished and nothing more to send: run on until one of them is completed.
        std::vector<RequestId> ids;
        for (const Sent& sent : open) ids.push_back(sent.id);
        host_->run_until_completed(ids);
        if (finish_completed(open)) continue;
        // Whatever is still open after run_until_completed is reported as a hang and left with the
        // host.
        for (const Sent& sent : open) check_request(sent);  // reports each as a hang
        open.clear();
    }
}

ChaosMachine::Sent ChaosMachine::send(unsigned index, RequestSpec spec) {
    if (bus_trace_.is_open()) bus_trace_ << "# request " << index << ": " << describe(spec) << '\n';
    const RequestId id = host_->submit(spec);
    // Only LUN 0 has an image, so only writes to LUN 0 tell the target's watch which blocks will
    // change and to what.
    const std::optional<BlockRange> written = write_range(spec.cdb);
    for (auto& [target, watch] : stored_) {
        if (written && target == spec.target && spec.lun == 0) watch.expect_write(*written, spec.data_out);
    }
    return {index, std::move(spec), id};
}

void ChaosMachine::note_started(const std::vector<Sent>& open) {
    const auto started = std::count_if(open.begin(), open.end(), [&](const Sent& sent) {
        return host_->result(sent.id).state == scsiport::RequestState::Started;
    });
    report_.most_started = std::max(report_.most_started, unsigned(started));
}

// Checks and hands back the requests of `open` that have completed; true when there were any.
bool ChaosMachine::finish_completed(std::vector<Sent>& open) {
    // stable_partition keeps the open requests first in their order and moves the completed ones
    // to the end.
    const auto done = std::stable_partition(open.begin(), open.end(), [&](const Sent& sent) {
        return host_->result(sent.id).state != scsiport::RequestState::Completed;
    });
    if (done == open.end()) return false;
    // Findings of this step are tagged with the highest index among the requests just completed.
    const unsigned last = std::max_element(done, open.end(), [](const Sent& a, const Sent& b) {
                              return a.index < b.index;
                          })->index;
    for (auto it = done; it != open.end(); ++it) check_request(*it);
    report_.requests += unsigned(open.end() - done);
    open.erase(done, open.end());
    // After the erase, open holds only unfinished requests, whose writes check_stored_data expects
    // again.
    check_stored_data(last, open);
    take_contract_violations(last);
    check_record(last);
    return true;
}

// Stored blocks changed only where a WRITE named them; a WRITE still open may write more
// after this look, so its blocks stay expected.
void ChaosMachine::check_stored_data(unsigned index, const std::vector<Sent>& open) {
    for (auto& [target, watch] : stored_) {
        // Each check is followed by expecting again the writes of the requests still open, since
        // they may write after this look.
        if (const auto problem = watch.check()) violation("data", index, "target " + std::to_string(target) + ": " + *problem);
        for (const Sent& sent : open) {
            const std::optional<BlockRange> written = write_range(sent.spec.cdb);
            if (written && sent.spec.target == target && sent.spec.lun == 0) watch.expect_write(*written, sent.spec.data_out);
        }
    }
}

// Idle time: the port driver's timers and time-outs run on the way.
void ChaosMachine::pause(io::Nanoseconds length) {
    // advance_to moves the clock forward while letting the port driver's timers and time-outs
    // fire.
    host_->advance_to(pc_->backplane().clock.now() + length);
}

void ChaosMachine::check_request(const Sent& sent) {
    const scsiport::RequestResult& current = host_->result(sent.id);
    if (const auto problem = check_finished(current, bound(sent.spec))) {
        violation("hang", sent.index, describe(sent.spec) + ": " + *problem);
        // A request that has not completed cannot be taken; a completed one with a problem, such
        // as finishing late, is still taken and checked below.
        if (current.state != scsiport::RequestState::Completed) return;  // left with the host
    }
    // Takes the result off the host, so each request is counted once.
    const scsiport::RequestResult r = host_->take_result(sent.id);
    ++report_.completions[srb_status_name(r.srb_status)];
    if (bus_trace_.is_open()) {
        bus_trace_ << "# request " << sent.index << " ended: " << srb_status_name(r.srb_status) << ", SCSI status "
                   << unsigned(r.scsi_status) << ", " << r.data_transfer_length << " bytes" << (r.timed_out ? ", timed out" : "")
                   << '\n';
    }
    const io::Nanoseconds took = r.completed_at - r.started_at;
    if (took > report_.longest) {
        report_.longest = took;
        report_.longest_request = sent.index;
    }
    // Only LUN 0 on a known target has an image to compare with; every other request stops here.
    const scsi::ImageFile* image = sent.spec.lun == 0 ? image_at(sent.spec.target) : nullptr;
    if (image == nullptr) return;
    // Both checks run on every request; each returns a problem or nothing.
    for (const auto& problem : {check_read_data(sent.spec, r, *image), check_write_data(sent.spec, r, *image)}) {
        if (problem) violation("data", sent.index, describe(sent.spec) + ": " + *problem);
    }
}

void ChaosMachine::check_record(unsigned index) {
    for (std::string& problem : adapter_record_problems(report_.build, host_->device_extension())) {
        violation("record", index, "adapter record: " + problem);
    }
}

void ChaosMachine::take_contract_violations(unsigned index) {
    for (const scsiport::Violation& v : contract_) {
        violation("contract", index, std::string(scsiport::to_string(v.kind)) + ": " + v.message);
    }
    contract_.clear();
}

void ChaosMachine::violation(const char* kind, unsigned index, std::string message) {
    // batch_end is at least index + 1, so a replay reaches the request that was found wrong.
    report_.violations.push_back({kind, index, std::max(batch_end_, index + 1), std::move(message)});
}

const scsi::ImageFile* ChaosMachine::image_at(std::uint8_t target) {
    // ID 0 is the machine's own disk; any other ID is looked up among the chaos targets, and an
    // unknown ID gives null.
    if (target == kDiskId) return &static_cast<scsi::DiskUnit&>(*pc_->target(kDiskId)->unit(0)).image();
    for (const auto& chaos : chaos_) {
        if (chaos->id() == target) return &chaos->disk().image();
    }
    return nullptr;
}

} // namespace

std::size_t ChaosReport::violations() const {
    std::size_t n = 0;
    for (const ChaosBuildReport& b : builds) n += b.violations.size();
    return n;
}

ChaosBuildReport run_chaos_build(const std::string& build, const ChaosOptions& options) {
    ChaosBuildReport report;
    report.build = build;
    report.seed = options.seed;
    report.outstanding = options.outstanding;
    // The temporary machine runs to the end of this statement, so its recording and files are
    // finished before the report is returned.
    ChaosMachine(build, options, report).run();
    return report;
}

ChaosReport run_chaos(const ChaosOptions& options) {
    ChaosReport report;
    report.seed = options.seed;
    report.requests = options.requests;
    report.outstanding = options.outstanding;
    const std::vector<std::string> all(std::begin(machine::kBuilds), std::end(machine::kBuilds));
    // An empty build list runs every build in machine::kBuilds.
    for (const std::string& build : options.builds.empty() ? all : options.builds) {
        report.builds.push_back(run_chaos_build(build, options));
    }
    return report;
}

std::string replay_command(const std::string& build, std::uint64_t seed, const ChaosViolation& v,
                           unsigned outstanding) {
    // The same seed draws the same requests, and --requests stops the replay after batch_end of
    // them. Seed 7 with batch_end 12 gives "orvo chaos --build orvontx --seed 7 --requests 12",
    // plus --outstanding when the run overlapped.
    return "orvo chaos --build " + build + " --seed " + std::to_string(seed) + " --requests " +
           std::to_string(v.batch_end) + (outstanding == 0 ? "" : " --outstanding " + std::to_string(outstanding));
}

} // namespace orvo::tool
