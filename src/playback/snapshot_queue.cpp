/*
 * Keeps one snapshot slot, a closed flag and a wake hook under one mutex. An accepted offer or the
 * first close copies the hook's pointer under the mutex and calls it after release. A reader
 * learns of the close once the slot is empty.
 */
#include "playback/snapshot_queue.h"

#include <utility>

namespace auralcrate::playback {

bool SnapshotQueue::offer(Snapshot snapshot, Snapshot& replaced) {
    std::shared_ptr<const std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        replaced = std::exchange(waiting_, std::move(snapshot));
        // The copied pointer keeps this hook alive through the call, even if onOffer replaces it
        // meanwhile.
        wake = wake_;
    }
    if (wake) (*wake)();
    return true;
}

SnapshotQueue::Take SnapshotQueue::tryTake(Snapshot& out) {
    std::lock_guard lock(mutex_);
    if (waiting_) {
        out = std::exchange(waiting_, nullptr);
        return Take::Snapshot;
    }
    return closed_ ? Take::Closed : Take::Empty;
}

void SnapshotQueue::onOffer(std::function<void()> wake) {
    auto hook = std::make_shared<const std::function<void()>>(std::move(wake));
    bool due = false;
    {
        // One lock covers both steps: an earlier offer makes due true, a later one finds the new
        // hook.
        std::lock_guard lock(mutex_);
        wake_ = hook;
        due = closed_ || waiting_ != nullptr;
    }
    if (due) (*hook)();
}

void SnapshotQueue::dropIfWaiting(const Snapshot& snapshot) {
    Snapshot dropped;  // let go outside the lock
    std::lock_guard lock(mutex_);
    if (waiting_ == snapshot) dropped = std::exchange(waiting_, nullptr);
}

void SnapshotQueue::close() {
    std::shared_ptr<const std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        wake = wake_;
    }
    if (wake) (*wake)();
}

std::size_t SnapshotQueue::size() const {
    std::lock_guard lock(mutex_);
    return waiting_ ? 1 : 0;
}

}  // namespace auralcrate::playback
