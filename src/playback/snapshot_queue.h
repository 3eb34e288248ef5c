// The queue between the hub and one open playback stream. The hub offers
// snapshots under its lock and must never wait there, so an offer to a full
// queue is refused and that snapshot is lost for this stream; the next one
// carries the whole session again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "playback/snapshot.h"

namespace auralcrate::playback {

class SnapshotQueue {
public:
    // Bounds the memory of a stream whose client reads slowly or not at all.
    static constexpr std::size_t kCapacity = 4;

    enum class Pop { Snapshot, Timeout, Closed };

    // Never waits: false when the queue is full or closed.
    bool offer(Snapshot snapshot);
    // Waits until a snapshot is there, the deadline passes or the queue is
    // closed. Snapshots queued before the close are still handed out.
    Pop popUntil(std::chrono::steady_clock::time_point deadline, Snapshot& out);
    // Wakes a waiting pop; nothing is accepted afterwards.
    void close();

    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Snapshot> snapshots_;
    bool closed_ = false;
};

}  // namespace auralcrate::playback
