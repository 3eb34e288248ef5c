#include "playback/snapshot_queue.h"

#include <utility>

namespace auralcrate::playback {

bool SnapshotQueue::offer(Snapshot snapshot, Snapshot& replaced) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        replaced = std::exchange(waiting_, std::move(snapshot));
    }
    available_.notify_one();
    return true;
}

SnapshotQueue::Pop SnapshotQueue::popUntil(std::chrono::steady_clock::time_point deadline, Snapshot& out) {
    std::unique_lock lock(mutex_);
    if (!available_.wait_until(lock, deadline, [&] { return closed_ || waiting_ != nullptr; }))
        return Pop::Timeout;
    if (!waiting_) return Pop::Closed;
    out = std::exchange(waiting_, nullptr);
    return Pop::Snapshot;
}

void SnapshotQueue::dropIfWaiting(const Snapshot& snapshot) {
    Snapshot dropped;  // let go outside the lock
    std::lock_guard lock(mutex_);
    if (waiting_ == snapshot) dropped = std::exchange(waiting_, nullptr);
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
    return waiting_ ? 1 : 0;
}

}  // namespace auralcrate::playback
