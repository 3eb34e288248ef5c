#include "jobs/storage_meter.h"

#include <utility>

namespace auralcrate::jobs {

StorageMeter::StorageMeter(Measure measure, SteadyNow now)
    : measure_(std::move(measure)), now_(std::move(now)) {}

std::int64_t StorageMeter::bytes(const std::string& folder) {
    std::unique_lock lock(mutex_);
    for (;;) {
        auto known = figures_.find(folder);
        if (known != figures_.end() && (walking_ || now_() - known->second.measuredAt < kFreshFor)) {
            return known->second.bytes;
        }
        if (!walking_) break;
        walkDone_.wait(lock);
    }
    walking_ = true;
    lock.unlock();
    std::int64_t measured = 0;
    try {
        measured = measure_(folder);
    } catch (...) {
        lock.lock();
        walking_ = false;
        walkDone_.notify_all();
        throw;
    }
    lock.lock();
    figures_[folder] = Figure{measured, now_()};
    walking_ = false;
    walkDone_.notify_all();
    return measured;
}

}  // namespace auralcrate::jobs
