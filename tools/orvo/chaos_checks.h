#pragma once
// The checks a chaos run makes on every finished request, each on plain inputs so that a test
// can show it fails: the request finished within its bound, and the data of a good READ or
// WRITE matches the target's image. Each returns what is wrong, or nothing.

#include "machine/io/clock.h"
#include "machine/scsi/image_file.h"
#include "scsiport/host/host_types.h"
#include "tools/orvo/chaos_requests.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvo::tool {

// SRB_STATUS_SUCCESS, or DATA_OVERRUN (a transfer of another length than asked), with status
// GOOD: the driver says the bytes it reports as moved are the target's.
bool good_completion(const scsiport::RequestResult& result);

// The request is completed, and within `bound` of virtual time from its start.
std::optional<std::string> check_finished(const scsiport::RequestResult& result, io::Nanoseconds bound);

// A good READ(6)/READ(10) into a data-in buffer: every byte it reports as moved equals the
// image's byte at the command's LBA onwards (and lies on the image).
std::optional<std::string> check_read_data(const scsiport::RequestSpec& spec, const scsiport::RequestResult& result,
                                           const scsi::ImageFile& image);

// A good WRITE(6)/WRITE(10): the whole blocks it reports as moved are on the image at its LBA.
// What any WRITE, good or failed, may leave elsewhere in its range is StoredDataWatch's.
std::optional<std::string> check_write_data(const scsiport::RequestSpec& spec, const scsiport::RequestResult& result,
                                            const scsi::ImageFile& image);

// Stored data changes only where a WRITE said it would, and only to what that WRITE carried.
// The image is compared with a copy taken at the last look; every block that differs must lie
// in the range of a WRITE to the unit named since and hold that WRITE's bytes for the block.
//
// What a WRITE may leave on the medium, whatever became of it: each block of its range either
// as it was or holding the WRITE's own bytes for that block. A WRITE that failed or moved
// fewer bytes than asked (an error, a time-out, a reset, a target that took part of the data)
// may have written any of its blocks, but never part of a block, bytes meant for another
// block, or bytes it never carried. A command the target got other than it was sent, data
// shifted on the way, or a write gone astray, shows.
class StoredDataWatch {
public:
    explicit StoredDataWatch(const scsi::ImageFile& image);

    // A WRITE of `data` (its data-out buffer) to `range`.
    void expect_write(const BlockRange& range, std::span<const std::uint8_t> data) {
        expected_.push_back({range, {data.begin(), data.end()}});
    }
    // Compares, then takes the image as it is now for the next look.
    std::optional<std::string> check();

private:
    struct ExpectedWrite {
        BlockRange range;
        std::vector<std::uint8_t> data;
    };
    std::optional<std::string> changed_block(std::uint64_t block, const std::uint8_t* now, std::size_t length) const;

    const scsi::ImageFile& image_;
    std::vector<std::uint8_t> copy_;
    std::vector<ExpectedWrite> expected_;
};

} // namespace orvo::tool
