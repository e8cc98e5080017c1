/*
 * Implements the init, boot, run, read, write and chaos subcommands, each returning the process
 * exit status. Except for init and chaos, each builds a Session from the options, boots it and
 * then works through session.host(). Exit statuses follow one scheme: 0 for success, 1 for a
 * failed request or bad input, 2 when no adapter was found or initialised, 3 when the host's
 * contract recorded violations. Read and write share block_transfer, which sizes its
 * READ(10)/WRITE(10) requests from a READ CAPACITY answer and splits the range into chunks of at
 * most 64 KiB.
 */
#include "tools/orvo/commands.h"

#include "machine/registry/text_encoding.h"
#include "machine/sample_media.h"
#include "scsiport/scsiport.h"
#include "system/machine_setup.h"
#include "tools/orvo/report.h"
#include "tools/orvo/script.h"
#include "tools/orvo/script_run.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace orvo::tool {

namespace fs = std::filesystem;

namespace {

// Exit status of a session: 0 with an adapter that is ready and a clean contract.
int session_status(Session& session) {
    // Adapter readiness is checked first, so a session with both no adapter and violations reports
    // 2, not 3.
    if (!session.found() || !session.initialized()) return 2;
    return session.host().contract().violations().empty() ? 0 : 3;
}

} // namespace

int command_init(const fs::path& directory) {
    // Refuses an existing machine before touching anything, so a second init on the same directory
    // changes nothing and exits 1.
    if (fs::exists(directory / machine::kDescriptionFile)) {
        std::cerr << "orvo init: " << registry::terminal_safe(directory.string())
                  << " already holds a machine; nothing was changed\n";
        return 1;
    }
    fs::create_directories(directory);
    {
        std::ofstream out(directory / machine::kDescriptionFile);
        out << machine::default_description_text();
        // The stream is checked after writing, so a failed open or write throws and main turns it
        // into exit status 1.
        if (!out) throw std::runtime_error((directory / machine::kDescriptionFile).string() + ": cannot be written");
    }
    machine::write_sample_cd_image(directory / "cdrom3.iso");
    // Opening the machine creates the disk image described in machine.toml.
    machine::SimulatedPc pc(machine::load_description(directory));
    // The registry with the driver service installed, and ADAPTER.INI for the utility.
    system::set_up_utility_files(directory, system::default_adapter_info());
    std::cout << "machine written to " << registry::terminal_safe(directory.string())
              << ": machine.toml, disk0.img (64 MiB), cdrom3.iso, registry.reg, ADAPTER.INI\n";
    return 0;
}

int command_boot(const SessionOptions& options, const OutputOptions& output) {
    Session session(options);
    session.boot();
    const auto summary = session.summary();
    if (output.json) {
        print_json(std::cout, summary, 2);
    } else {
        print_boot_report(std::cout, summary);
    }
    return session_status(session);
}

int command_run(const SessionOptions& options, const OutputOptions& output, const std::string& script) {
    std::vector<ScriptStep> steps;
    if (script == "-") {
        steps = parse_script(std::cin, "<stdin>");
    } else {
        std::ifstream in(script);
        if (!in) throw std::runtime_error(script + ": cannot be read");
        steps = parse_script(in, script);
    }
    Session session(options);
    session.boot();
    // run_script's nonzero result only marks failure; its exact value is not passed on.
    const bool failed = run_script(session, steps, output.json, std::cout) != 0;
    // After the script: a breach of the contract while it ran counts too.
    int status = session_status(session);
    // Status 2 and 3 outrank a failed script line: a failed line with violations exits 3, a failed
    // line on a clean session exits 1.
    if (failed && status == 0) status = 1;
    const auto summary = session.summary();
    if (output.json) {
        print_json(std::cout, summary);
    } else {
        std::cout << '\n';
        print_boot_report(std::cout, summary);
    }
    return status;
}

namespace {

struct Capacity {
    std::uint64_t blocks = 0;
    std::uint32_t block_size = 0;
};

// Sends READ CAPACITY(10) and decodes the 8-byte answer: bytes 0-3 hold the last block address and
// bytes 4-7 the block length, both big-endian. Answer 00 00 ff ff 00 00 02 00 gives 65536 blocks
// of 512 bytes. Returns nullopt when all three attempts fail or return fewer than 8 bytes.
std::optional<Capacity> read_capacity(Session& session, unsigned target, unsigned lun) {
    scsiport::RequestSpec spec;
    spec.target = static_cast<UCHAR>(target);
    spec.lun = static_cast<UCHAR>(lun);
    spec.cdb = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    spec.data_in_length = 8;
    for (int attempt = 0; attempt < 3; ++attempt) {  // a unit attention clears on retry
        const auto r = session.host().execute(spec);
        if (!request_failed(r) && r.data.size() >= 8) {
            const auto be32 = [&](int at) {
                return std::uint32_t(r.data[at]) << 24 | std::uint32_t(r.data[at + 1]) << 16 |
                       std::uint32_t(r.data[at + 2]) << 8 | r.data[at + 3];
            };
            // The answer names the last address, so one is added to get a count.
            return Capacity{std::uint64_t(be32(0)) + 1, be32(4)};
        }
    }
    return std::nullopt;
}

class Progress {
public:
    // Drawn only when stderr is a terminal and the transfer has at least 2048 blocks, which also
    // keeps total_ nonzero whenever update divides by it.
    Progress(std::uint64_t total, const char* verb) : total_(total), verb_(verb), on_(isatty(STDERR_FILENO) && total >= 2048) {}
    void update(std::uint64_t done) {
        if (!on_) return;
        const int width = 40;
        // With total 4096 and done 1024 the bar gets 10 of its 40 marks and reads 25%.
        const int filled = int(done * width / total_);
        std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", verb_, filled, "########################################",
                     width - filled, "", int(done * 100 / total_));
        // The newline is printed only when the last update reaches the total exactly, leaving the
        // cursor after a finished bar.
        if (done == total_) std::fprintf(stderr, "\n");
    }

private:
    std::uint64_t total_;
    const char* verb_;
    bool on_;
};

constexpr std::uint32_t kChunkBytes = 64 * 1024;

// Builds a 10-byte READ/WRITE(10) CDB: the low 32 bits of lba go big-endian into bytes 2-5 and the
// low 16 bits of blocks into bytes 7-8.
scsiport::RequestSpec block_request(const BlockTransfer& t, std::uint8_t opcode, std::uint64_t lba, std::uint32_t blocks) {
    scsiport::RequestSpec spec;
    spec.target = static_cast<UCHAR>(t.target);
    spec.lun = static_cast<UCHAR>(t.lun);
    spec.cdb = {opcode, 0, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16), std::uint8_t(lba >> 8), std::uint8_t(lba),
                0, std::uint8_t(blocks >> 8), std::uint8_t(blocks), 0};
    return spec;
}

int block_transfer(const SessionOptions& options, const OutputOptions& output, const BlockTransfer& t, bool write) {
    Session session(options);
    session.boot();
    // Only status 2 stops here; contract violations during boot do not stop the transfer but still
    // show in the final status.
    if (session_status(session) == 2) {
        std::cerr << "orvo: no adapter is ready (" << (session.found() ? "initialisation failed" : "not found") << ")\n";
        return 2;
    }
    const auto capacity = read_capacity(session, t.target, t.lun);
    // A zero block size would make the chunk and rounding divisions below divide by zero, so it is
    // rejected like a missing answer.
    if (!capacity || capacity->block_size == 0) {
        std::cerr << "orvo: target " << t.target << " lun " << t.lun << " does not report its capacity\n";
        return 1;
    }
    std::vector<std::uint8_t> file_data;
    std::uint64_t count = t.count.value_or(0);
    if (write) {
        std::ifstream in(t.file, std::ios::binary);
        if (!in) throw std::runtime_error(t.file.string() + ": cannot be read");
        file_data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Without --count the file is rounded up to whole blocks: 1000 bytes on 512-byte blocks
        // gives count 2.
        if (!t.count) count = (file_data.size() + capacity->block_size - 1) / capacity->block_size;
        // Pads the last block with zeros, or drops file bytes beyond count blocks when --count is
        // smaller than the file.
        file_data.resize(count * capacity->block_size, 0);
    } else if (!t.count) {
        std::cerr << "orvo read: --count is needed\n";
        return 1;
    }
    // With 131072 blocks, lba 131070 and count 4 asks for 131070..131073 and is refused, as the
    // last block is 131071.
    if (t.lba + count > capacity->blocks) {
        std::cerr << "orvo: blocks " << t.lba << ".." << t.lba + count - 1 << " lie beyond the last block "
                  << capacity->blocks - 1 << '\n';
        return 1;
    }
    std::ofstream out;
    // The output file is opened only after every check passes, so a refused read leaves an
    // existing file untouched.
    if (!write) {
        out.open(t.file, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error(t.file.string() + ": cannot be written");
    }
    // Whole blocks per request within 64 KiB: 512-byte blocks give 128, 2048-byte blocks 32, and
    // blocks above 64 KiB still one.
    const std::uint32_t per_request = std::max<std::uint32_t>(1, kChunkBytes / capacity->block_size);
    Progress progress(count, write ? "writing" : "reading");
    const io::Nanoseconds started = session.pc().backplane().clock.now();
    for (std::uint64_t done = 0; done < count;) {
        const std::uint32_t blocks = static_cast<std::uint32_t>(std::min<std::uint64_t>(per_request, count - done));
        auto spec = block_request(t, write ? 0x2A : 0x28, t.lba + done, blocks);
        const std::size_t bytes = std::size_t(blocks) * capacity->block_size;
        if (write) {
            const auto* first = file_data.data() + done * capacity->block_size;
            spec.data_out.assign(first, first + bytes);
        } else {
            spec.data_in_length = static_cast<std::uint32_t>(bytes);
        }
        const auto r = session.host().execute(spec);
        // A short transfer counts as failure even with success status, since the next chunk
        // assumes every byte moved; a read stops with the output holding only earlier chunks.
        if (request_failed(r) || r.data_transfer_length != bytes) {
            std::cerr << "\norvo: " << (write ? "WRITE" : "READ") << " at block " << t.lba + done << " ended with "
                      << srb_status_name(r.srb_status) << ", SCSI status " << unsigned(r.scsi_status)
                      << (r.sense.empty() ? "" : ", sense " + hex_text(r.sense)) << '\n';
            return 1;
        }
        if (!write) out.write(reinterpret_cast<const char*>(r.data.data()), static_cast<std::streamsize>(r.data.size()));
        done += blocks;
        progress.update(done);
    }
    // Elapsed time comes from the simulated backplane clock, so throughput is in virtual seconds.
    const double seconds = double(session.pc().backplane().clock.now() - started) / double(io::kSecond);
    const std::uint64_t total = count * capacity->block_size;
    if (output.json) {
        nlohmann::ordered_json j{{"machine", session.machine().json()}, {"blocks", count}, {"bytes", total},
                                 {"virtual_seconds", seconds},
                                 {"bytes_per_virtual_second", seconds > 0 ? double(total) / seconds : 0.0}};
        print_json(std::cout, j);
    } else {
        std::printf("%s %llu blocks (%llu bytes) %s target %u lun %u in %.3f s of virtual time (%.0f KB/s)\n"
                    "machine %s\n",
                    write ? "wrote" : "read", (unsigned long long)count, (unsigned long long)total,
                    write ? "to" : "from", t.target, t.lun, seconds, seconds > 0 ? total / seconds / 1000 : 0.0,
                    machine_text(session.machine().json()).c_str());
    }
    // The final status still reports 3 when the transfer caused contract violations.
    return session_status(session);
}

} // namespace

int command_read(const SessionOptions& options, const OutputOptions& output, const BlockTransfer& transfer) {
    return block_transfer(options, output, transfer, false);
}

int command_write(const SessionOptions& options, const OutputOptions& output, const BlockTransfer& transfer) {
    return block_transfer(options, output, transfer, true);
}

int command_chaos(const ChaosOptions& options, const OutputOptions& output) {
    const ChaosReport report = run_chaos(options);
    if (output.json) {
        print_json(std::cout, chaos_report_json(report), 2);
    } else {
        std::ostringstream text;
        print_chaos_report(text, report);
        std::cout << registry::terminal_safe(text.str());
    }
    // Text output goes through terminal_safe after the whole report is built; JSON is printed with
    // indent 2.
    return report.violations() == 0 ? 0 : 3;
}

} // namespace orvo::tool
