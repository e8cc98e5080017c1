/*
 * Keeps every request record in an id-ordered map that owns it, with a second index from each
 * record's SRB address to the record. create fills both indexes. retire takes the record out of
 * both and moves ownership into a bounded queue, so its SRB and buffers keep their addresses for a
 * while. After retire, owner_of no longer finds the SRB, but retired still recognises it until the
 * record is pushed out of the queue. The scans over live records (earliest deadline, outstanding,
 * unit busy) all walk the map in id order, which is creation order.
 */
#include "scsiport/host/request_table.h"

namespace orvo::scsiport {

RequestRecord& RequestTable::create() {
    auto record = std::make_unique<RequestRecord>();
    record->id = next_id_++;
    // The reference is taken before the unique_ptr is moved into live_. Moving the pointer does
    // not move the heap object, so the SRB address used as the by_srb_ key stays valid for the
    // record's lifetime.
    RequestRecord& added = *record;
    by_srb_.emplace(&added.srb, &added);
    live_.emplace(added.id, std::move(record));
    return added;
}

RequestRecord* RequestTable::find(RequestId id) {
    const auto it = live_.find(id);
    return it == live_.end() ? nullptr : it->second.get();
}

const RequestRecord* RequestTable::find(RequestId id) const {
    const auto it = live_.find(id);
    return it == live_.end() ? nullptr : it->second.get();
}

RequestRecord* RequestTable::owner_of(const SCSI_REQUEST_BLOCK* srb) {
    const auto it = by_srb_.find(srb);
    return it == by_srb_.end() ? nullptr : it->second;
}

bool RequestTable::retired(const SCSI_REQUEST_BLOCK* srb) const {
    for (const auto& record : retired_) {
        // This is a linear scan by address over at most kRetiredKept plus one records. by_srb_ no
        // longer holds retired SRBs.
        if (&record->srb == srb) return true;
    }
    return false;
}

std::unique_ptr<RequestRecord> RequestTable::retire(RequestId id) {
    const auto it = live_.find(id);
    if (it == live_.end()) return nullptr;
    // The SRB entry is erased first, while the record is still reachable through the iterator, so
    // that owner_of never returns a record that is no longer live.
    by_srb_.erase(&it->second->srb);
    retired_.push_back(std::move(it->second));
    live_.erase(it);
    // With kRetiredKept at 64, the 65th retirement hands back the oldest retired record. The
    // caller then owns it and frees it by dropping the pointer.
    if (retired_.size() <= kRetiredKept) return nullptr;
    std::unique_ptr<RequestRecord> dropped = std::move(retired_.front());
    retired_.pop_front();
    return dropped;
}

RequestRecord* RequestTable::earliest_deadline() {
    RequestRecord* earliest = nullptr;
    for (auto& [id, record] : live_) {
        // Because the comparison is strict, ties keep the first record found, which is the lowest
        // id among equal deadlines.
        if (record->outstanding() && (earliest == nullptr || record->deadline < earliest->deadline)) {
            earliest = record.get();
        }
    }
    return earliest;
}

bool RequestTable::any_outstanding() const {
    for (const auto& [id, record] : live_) {
        if (record->outstanding()) return true;
    }
    return false;
}

bool RequestTable::unit_busy(UCHAR path, UCHAR target, UCHAR lun) const {
    for (const auto& [id, record] : live_) {
        const SCSI_REQUEST_BLOCK& srb = record->srb;
        if (record->state() == RequestState::Started && srb.PathId == path && srb.TargetId == target && srb.Lun == lun) {
            return true;
        }
    }
    return false;
}

} // namespace orvo::scsiport
