/*
 * Gives out folder sizes from a cache and runs one walk at a time, either on the thread calling
 * bytes or on walker_. The walking_ flag, guarded by mutex_, claims the walk. measure_ runs with
 * the mutex released, and finishWalk then stores the figure, frees the claim and wakes the
 * waiters.
 */
#include "jobs/storage_meter.h"

#include <exception>
#include <utility>

#include "support/log.h"

namespace auralcrate::jobs {

StorageMeter::StorageMeter(Measure measure, SteadyNow now)
    : measure_(std::move(measure)), now_(std::move(now)) {}

StorageMeter::~StorageMeter() {
    if (walker_.joinable()) walker_.join();
}

std::int64_t StorageMeter::bytes(const std::string& folder) {
    std::unique_lock lock(mutex_);
    for (;;) {
        auto known = figures_.find(folder);
        // A figure 9 seconds old is returned as it is; at 10 seconds it is stale and returned only
        // while a walk runs.
        if (known != figures_.end() && (walking_ || now_() - known->second.measuredAt < kFreshFor)) {
            return known->second.bytes;
        }
        if (!walking_) break;
        // The finished walk may have been for another folder or have failed, so the loop looks
        // again before claiming a walk itself.
        walkDone_.wait(lock);
    }
    walking_ = true;
    lock.unlock();
    std::int64_t measured = 0;
    try {
        measured = measure_(folder);
    } catch (...) {
        finishWalk(folder, std::nullopt);
        throw;
    }
    finishWalk(folder, measured);
    return measured;
}

std::optional<std::int64_t> StorageMeter::lastBytes(const std::string& folder) {
    std::lock_guard lock(mutex_);
    auto known = figures_.find(folder);
    const bool fresh = known != figures_.end() && now_() - known->second.measuredAt < kFreshFor;
    if (!fresh && !walking_) startWalkLocked(folder);
    if (known == figures_.end()) return std::nullopt;
    return known->second.bytes;
}

void StorageMeter::startWalkLocked(const std::string& folder) {
    walking_ = true;
    // The thread of the walk before has ended its work (no walk runs); it
    // takes no lock on its way out, so joining here never waits for long.
    if (walker_.joinable()) walker_.join();
    walker_ = std::thread([this, folder] {
        std::optional<std::int64_t> measured;
        try {
            measured = measure_(folder);
        } catch (const std::exception& e) {
            log::printf("storage size of {}: {}", folder, e.what());
        }
        finishWalk(folder, measured);
    });
}

void StorageMeter::finishWalk(const std::string& folder, std::optional<std::int64_t> measured) {
    std::lock_guard lock(mutex_);
    // The age counts from the end of the walk; a failed walk leaves the earlier figure and its
    // time as they were.
    if (measured) figures_[folder] = Figure{*measured, now_()};
    walking_ = false;
    walkDone_.notify_all();
}

}  // namespace auralcrate::jobs
