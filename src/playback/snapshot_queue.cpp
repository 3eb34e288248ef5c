#include "playback/snapshot_queue.h"

#include <utility>

namespace auralcrate::playback {

bool SnapshotQueue::offer(Snapshot snapshot) {
    {
        std::lock_guard lock(mutex_);
        if (closed_ || snapshots_.size() >= kCapacity) return false;
        snapshots_.push_back(std::move(snapshot));
    }
    available_.notify_one();
    return true;
}

SnapshotQueue::Pop SnapshotQueue::popUntil(std::chrono::steady_clock::time_point deadline, Snapshot& out) {
    std::unique_lock lock(mutex_);
    if (!available_.wait_until(lock, deadline, [&] { return closed_ || !snapshots_.empty(); }))
        return Pop::Timeout;
    if (snapshots_.empty()) return Pop::Closed;
    out = std::move(snapshots_.front());
    snapshots_.pop_front();
    return Pop::Snapshot;
}

void SnapshotQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    available_.notify_all();
}

std::size_t SnapshotQueue::size() const {
    std::lock_guard lock(mutex_);
    return snapshots_.size();
}

}  // namespace auralcrate::playback
