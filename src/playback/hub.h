// The playback hub: one playback session per user, shared by all of that
// user's devices, kept in process memory, with the devices seen lately and the
// queues of the user's open streams.
//
// One lock guards everything, and every operation holds it from start to end,
// its publication included. Publication offers the snapshot to each queue
// without waiting; a queue holds only the latest snapshot, so a stalled stream
// never holds up a command and holds one snapshot however many follow.
// Snapshots leave the lock as independent, immutable copies; the ones a
// publication replaced are let go after the lock.
//
// Sessions are never removed; a user's device and queue entries go when they
// become empty. A session that has not changed for more than five minutes
// loses its active device at the user's next request, whether or not that
// device is still connected.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "playback/records.h"
#include "playback/snapshot.h"
#include "playback/snapshot_queue.h"
#include "support/clock.h"

namespace auralcrate::playback {

class PlaybackHub;

// One stream's queue, registered with the hub until cancel() (or destruction).
class PlaybackSubscription {
public:
    PlaybackSubscription(PlaybackHub& hub, std::string userId, std::shared_ptr<SnapshotQueue> queue)
        : hub_(&hub), userId_(std::move(userId)), queue_(std::move(queue)) {}
    ~PlaybackSubscription() { cancel(); }
    PlaybackSubscription(PlaybackSubscription&& other) noexcept;
    PlaybackSubscription& operator=(PlaybackSubscription&&) = delete;
    PlaybackSubscription(const PlaybackSubscription&) = delete;
    PlaybackSubscription& operator=(const PlaybackSubscription&) = delete;

    SnapshotQueue& queue() { return *queue_; }
    // The queue itself, for closing it from another thread (which ends the
    // stream's wait); the subscription still removes it from the hub.
    std::shared_ptr<SnapshotQueue> sharedQueue() const { return queue_; }
    // Removes the queue from the hub and closes it; later calls do nothing.
    void cancel();

private:
    PlaybackHub* hub_;
    std::string userId_;
    std::shared_ptr<SnapshotQueue> queue_;
};

class PlaybackHub {
public:
    // Devices not seen for longer than this leave the device list, and a
    // session unchanged for longer loses its active device.
    static constexpr std::chrono::seconds kStaleAfter{300};

    explicit PlaybackHub(const Clock& clock) : clock_(clock) {}
    PlaybackHub(const PlaybackHub&) = delete;
    PlaybackHub& operator=(const PlaybackHub&) = delete;

    // The user's session, created when the user has none.
    Snapshot getSession(const std::string& userId);
    // Records (or refreshes) the device and tells every open stream of the
    // user about it, at the same revision.
    Snapshot registerDevice(const std::string& userId, const std::string& deviceId,
                            const std::string& deviceName);
    PlaybackSubscription subscribe(const std::string& userId);
    // Carries out a command request; the answer is the session afterwards,
    // also when nothing changed.
    Snapshot apply(const std::string& userId, const PlaybackCommandRequest& request);

    // How many streams of the user are subscribed.
    std::size_t subscriberCount(const std::string& userId);

private:
    friend class PlaybackSubscription;
    void unsubscribe(const std::string& userId, const std::shared_ptr<SnapshotQueue>& queue);

    // All of these run under mutex_.
    PlaybackSession& sessionLocked(const std::string& userId);
    void touchDevice(const std::string& userId, const std::string& deviceId, const std::string& deviceName);
    bool pruneStaleStateLocked(const std::string& userId);
    // Step 5 of apply: whether the command changed the session.
    bool applyCommandLocked(PlaybackSession& session, const PlaybackCommandRequest& request);
    Snapshot snapshotLocked(const std::string& userId);
    // Snapshots the offers replaced go into `replaced`, to be let go after the lock.
    void publishLocked(const std::string& userId, const Snapshot& snapshot, std::vector<Snapshot>& replaced);

    const Clock& clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, PlaybackSession> sessions_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<SnapshotQueue>>> subscribers_;
    std::unordered_map<std::string, std::unordered_map<std::string, PlaybackDevice>> devices_;
};

}  // namespace auralcrate::playback
