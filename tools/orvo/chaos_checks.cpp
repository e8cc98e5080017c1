/*
 * Implements the checks made on each finished request: it finished within a virtual-time bound,
 * and a good READ's or WRITE's bytes match the target's image. The READ and WRITE checks both come
 * down to compare_with_image, which reads the image at the command's LBA times 512 and reports the
 * first differing byte. StoredDataWatch keeps a full copy of the image. expect_write records each
 * WRITE's range and bytes, and check() compares the image with the copy, then replaces the copy
 * and drops the recorded writes. So every WRITE sent between two checks must be recorded before
 * the second check, or its blocks show as unexplained changes.
 */
#include "tools/orvo/chaos_checks.h"

#include "tools/orvo/chaos_requests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace orvo::tool {

namespace {

// Block size in bytes; a command's LBA times this is its image offset, e.g. LBA 3 starts at image
// byte 1536.
constexpr std::uint64_t kBlock = 512;

// Formats into a fixed 200-byte buffer; snprintf cuts a longer message short rather than writing
// past the buffer.
std::string text(const char* format, auto... values) {
    char line[200];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

double seconds(io::Nanoseconds t) { return double(t) / double(io::kSecond); }

// The first byte where `moved` differs from the image from `offset` on.
std::optional<std::string> compare_with_image(const std::uint8_t* moved, std::size_t length, std::uint64_t offset,
                                              const scsi::ImageFile& image, const char* what) {
    // An empty transfer has nothing to compare, so it passes even when its offset lies past the
    // image's end.
    if (length == 0) return std::nullopt;
    // Offset is tested first so that image.size() - offset cannot wrap, and the length is tested
    // against that difference so that offset + length is never computed and cannot overflow.
    if (offset > image.size() || length > image.size() - offset) {
        return text("%s reports %zu bytes from image byte %llu; the image ends at %llu", what, length,
                    (unsigned long long)offset, (unsigned long long)image.size());
    }
    std::vector<std::uint8_t> stored(length);
    if (!image.read(offset, stored.data(), length)) return text("%s: the image cannot be read", what);
    // stored holds exactly length bytes, so mismatch never reads past either range.
    const auto [at, unused] = std::mismatch(moved, moved + length, stored.begin());
    if (at == moved + length) return std::nullopt;
    const std::size_t i = std::size_t(at - moved);
    return text("%s byte %zu (image byte %llu) is %02x, the image holds %02x", what, i,
                (unsigned long long)(offset + i), unsigned(moved[i]), unsigned(stored[i]));
}

} // namespace

bool good_completion(const scsiport::RequestResult& result) {
    // SRB_STATUS keeps only the status code, so flag bits in the SRB status do not hide a success
    // or an overrun.
    const UCHAR status = SRB_STATUS(result.srb_status);
    return result.state == scsiport::RequestState::Completed && result.scsi_status == SCSISTAT_GOOD &&
           (status == SRB_STATUS_SUCCESS || status == SRB_STATUS_DATA_OVERRUN);
}

std::optional<std::string> check_finished(const scsiport::RequestResult& result, io::Nanoseconds bound) {
    if (result.state != scsiport::RequestState::Completed) {
        return text("still %s after %.3f s of virtual time", scsiport::to_string(result.state), seconds(bound));
    }
    const io::Nanoseconds took = result.completed_at - result.started_at;
    if (took > bound) return text("took %.3f s of virtual time; the bound is %.3f s", seconds(took), seconds(bound));
    return std::nullopt;
}

std::optional<std::string> check_read_data(const scsiport::RequestSpec& spec, const scsiport::RequestResult& result,
                                           const scsi::ImageFile& image) {
    const std::optional<BlockRange> range = read_range(spec.cdb);
    // Nothing is claimed about data that is not from a READ, has no data-in buffer, or did not
    // complete well, so nothing is checked; the length compared is result.data.size(), the bytes
    // reported moved.
    if (!range || spec.data_in_length == 0 || !good_completion(result)) return std::nullopt;
    return compare_with_image(result.data.data(), result.data.size(), range->lba * kBlock, image, "READ data");
}

std::optional<std::string> check_write_data(const scsiport::RequestSpec& spec, const scsiport::RequestResult& result,
                                            const scsi::ImageFile& image) {
    const std::optional<BlockRange> range = write_range(spec.cdb);
    if (!range || spec.data_out.empty() || !good_completion(result)) return std::nullopt;
    const std::size_t moved = std::min<std::size_t>(result.data_transfer_length, spec.data_out.size());
    // Only whole blocks are compared, capped at the range. Example: 1300 bytes moved of a 4-block
    // WRITE gives 1300/512 = 2 blocks, so 1024 bytes; the part of the third block is left to
    // StoredDataWatch.
    const std::size_t whole = std::min<std::size_t>(moved / kBlock, range->blocks) * kBlock;
    return compare_with_image(spec.data_out.data(), whole, range->lba * kBlock, image, "WRITE data");
}

StoredDataWatch::StoredDataWatch(const scsi::ImageFile& image) : image_(image), copy_(image.size()) {
    // This read is the baseline for the first check; without it there is nothing to compare, so
    // the failure is thrown.
    if (!image_.read(0, copy_.data(), copy_.size())) throw std::runtime_error(image.path() + ": cannot be read");
}

// A block that differs from the last look: what is wrong with it, or nothing when a WRITE
// named since put its own bytes for the block there.
std::optional<std::string> StoredDataWatch::changed_block(std::uint64_t block, const std::uint8_t* now,
                                                          std::size_t length) const {
    bool named = false;
    for (const ExpectedWrite& w : expected_) {
        // Every recorded WRITE covering the block gets a chance, so overlapping WRITEs are
        // accepted when the block holds either one's bytes.
        if (block < w.range.lba || block - w.range.lba >= w.range.blocks) continue;
        named = true;
        const std::uint64_t at = (block - w.range.lba) * kBlock;
        // A WRITE whose buffer is shorter than its range cannot account for the blocks its buffer
        // does not reach.
        if (at + length <= w.data.size() && std::memcmp(now, &w.data[at], length) == 0) return std::nullopt;
    }
    if (!named) return text("stored block %llu changed, and no WRITE named it", (unsigned long long)block);
    return text("stored block %llu holds neither its old bytes nor those a WRITE carried for it",
                (unsigned long long)block);
}

std::optional<std::string> StoredDataWatch::check() {
    std::vector<std::uint8_t> now(copy_.size());
    if (!image_.read(0, now.data(), now.size())) return text("the image %s cannot be read", image_.path().c_str());
    std::optional<std::string> problem;
    // Stops at the first problem. The last block is shorter than 512 bytes when the image size is
    // not a multiple of it.
    for (std::uint64_t at = 0; at < now.size() && !problem; at += kBlock) {
        const std::size_t length = std::size_t(std::min<std::uint64_t>(kBlock, now.size() - at));
        if (std::memcmp(&now[at], &copy_[at], length) == 0) continue;
        problem = changed_block(at / kBlock, &now[at], length);
    }
    // The copy is replaced even after a problem, so the next check reports only changes made since
    // this one.
    copy_ = std::move(now);
    expected_.clear();
    return problem;
}

} // namespace orvo::tool
