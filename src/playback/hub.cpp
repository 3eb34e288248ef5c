#include "playback/hub.h"

#include <algorithm>
#include <utility>

#include "playback/state_rules.h"

namespace auralcrate::playback {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

bool olderThanStale(std::int64_t seconds, std::int64_t nowNanos) {
    const std::int64_t staleNanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(PlaybackHub::kStaleAfter).count();
    return nowNanos - seconds * kNanosPerSecond > staleNanos;
}

}  // namespace

PlaybackSubscription::PlaybackSubscription(PlaybackSubscription&& other) noexcept
    : hub_(std::exchange(other.hub_, nullptr)),
      userId_(std::move(other.userId_)),
      queue_(std::move(other.queue_)) {}

void PlaybackSubscription::cancel() {
    if (!hub_) return;
    std::exchange(hub_, nullptr)->unsubscribe(userId_, queue_);
}

Snapshot PlaybackHub::getSession(const std::string& userId) {
    std::vector<Snapshot> replaced;  // let go after the lock
    std::lock_guard lock(mutex_);
    sessionLocked(userId);
    const bool pruned = pruneStaleStateLocked(userId);
    Snapshot snapshot = snapshotLocked(userId);
    if (pruned) publishLocked(userId, snapshot, replaced);
    return snapshot;
}

Snapshot PlaybackHub::registerDevice(const std::string& userId, const std::string& deviceId,
                                     const std::string& deviceName) {
    std::vector<Snapshot> replaced;  // let go after the lock
    std::lock_guard lock(mutex_);
    sessionLocked(userId);
    const bool pruned = pruneStaleStateLocked(userId);
    touchDevice(userId, deviceId, deviceName);
    Snapshot snapshot = snapshotLocked(userId);
    if (pruned || !deviceId.empty()) publishLocked(userId, snapshot, replaced);
    return snapshot;
}

PlaybackSubscription PlaybackHub::subscribe(const std::string& userId) {
    auto queue = std::make_shared<SnapshotQueue>();
    std::lock_guard lock(mutex_);
    subscribers_[userId].push_back(queue);
    return PlaybackSubscription(*this, userId, std::move(queue));
}

void PlaybackHub::unsubscribe(const std::string& userId, const std::shared_ptr<SnapshotQueue>& queue) {
    std::lock_guard lock(mutex_);
    auto entry = subscribers_.find(userId);
    if (entry != subscribers_.end()) {
        std::erase(entry->second, queue);
        if (entry->second.empty()) subscribers_.erase(entry);
    }
    // Closed after its removal, under the lock that every publication holds.
    // (A stream that lost its place in the user's share has its queue closed
    // earlier, from another thread; offers to it are refused until then.)
    queue->close();
}

Snapshot PlaybackHub::apply(const std::string& userId, const PlaybackCommandRequest& request) {
    std::vector<Snapshot> replaced;  // let go after the lock
    std::lock_guard lock(mutex_);
    PlaybackSession& session = sessionLocked(userId);
    const bool pruned = pruneStaleStateLocked(userId);
    touchDevice(userId, request.deviceId, request.deviceName);
    // The first device to send a command while none is active takes the role;
    // taking it is not a change of the session.
    if (session.activeDeviceId.empty()) session.activeDeviceId = request.deviceId;
    const bool changed = applyCommandLocked(session, request);
    if (changed) {
        session.updatedAt = clock_.nowSeconds();
        ++session.revision;
    }
    Snapshot snapshot = snapshotLocked(userId);
    if (changed || pruned) publishLocked(userId, snapshot, replaced);
    return snapshot;
}

std::size_t PlaybackHub::subscriberCount(const std::string& userId) {
    std::lock_guard lock(mutex_);
    auto found = subscribers_.find(userId);
    return found == subscribers_.end() ? 0 : found->second.size();
}

bool PlaybackHub::applyCommandLocked(PlaybackSession& session, const PlaybackCommandRequest& request) {
    const bool fromActive = request.deviceId == session.activeDeviceId;
    if (request.command == "transfer") {
        if (fromActive && !session.pendingCommand) return false;
        if (request.state) session.state = normalizePlaybackState(*request.state);
        session.activeDeviceId = request.deviceId;
        session.sourceDeviceId = request.deviceId;
        session.pendingCommand.reset();
        return true;
    }
    if (request.command == "sync") {
        // A device reporting from an older revision has not seen the latest
        // change yet; its report would undo it.
        if (request.revision > 0 && request.revision < session.revision) return false;
        if (!fromActive) return false;
        bool changed = false;
        if (request.state) {
            PlaybackState reported = normalizePlaybackState(*request.state);
            if (!(reported == session.state)) {
                session.state = std::move(reported);
                changed = true;
            }
        }
        if (request.ackCommandId > 0 && session.pendingCommand &&
            session.pendingCommand->id <= request.ackCommandId) {
            session.pendingCommand.reset();
            changed = true;
        }
        if (changed) session.sourceDeviceId = request.deviceId;
        return changed;
    }
    if (fromActive) {
        PlaybackState next = applyPlaybackCommand(session.state, request);
        if (next == session.state && !session.pendingCommand) return false;
        session.state = std::move(next);
        session.pendingCommand.reset();
        session.sourceDeviceId = request.deviceId;
        return true;
    }
    // Another device's command waits for the active device to carry it out.
    PlaybackPendingCommand pending;
    pending.id = session.revision + 1;
    pending.sourceDeviceId = request.deviceId;
    pending.command = request.command;
    if (request.state) pending.state = normalizePlaybackState(*request.state);
    pending.position = request.position;
    pending.volume = request.volume;
    pending.muted = request.muted;
    if (pendingCommandEqual(session.pendingCommand, pending)) return false;
    session.pendingCommand = std::move(pending);
    session.sourceDeviceId = request.deviceId;
    return true;
}

PlaybackSession& PlaybackHub::sessionLocked(const std::string& userId) {
    auto found = sessions_.find(userId);
    if (found != sessions_.end()) return found->second;
    return sessions_.emplace(userId, defaultPlaybackSession(userId, clock_.nowSeconds())).first->second;
}

void PlaybackHub::touchDevice(const std::string& userId, const std::string& deviceId,
                              const std::string& deviceName) {
    if (deviceId.empty()) return;
    PlaybackDevice& device = devices_[userId][deviceId];
    device.id = deviceId;
    if (!deviceName.empty()) device.name = deviceName;
    device.lastSeen = clock_.nowSeconds();
}

bool PlaybackHub::pruneStaleStateLocked(const std::string& userId) {
    const std::int64_t nowNanos = clock_.nowNanos();
    if (auto devices = devices_.find(userId); devices != devices_.end()) {
        std::erase_if(devices->second,
                      [&](const auto& entry) { return olderThanStale(entry.second.lastSeen, nowNanos); });
        if (devices->second.empty()) devices_.erase(devices);
    }
    auto found = sessions_.find(userId);
    if (found == sessions_.end()) return false;
    PlaybackSession& session = found->second;
    if (session.activeDeviceId.empty() || !olderThanStale(session.updatedAt, nowNanos)) return false;
    session.activeDeviceId.clear();
    session.sourceDeviceId.clear();
    session.pendingCommand.reset();
    session.state.isPlaying = false;
    session.updatedAt = nowNanos / kNanosPerSecond;
    ++session.revision;
    return true;
}

Snapshot PlaybackHub::snapshotLocked(const std::string& userId) {
    std::vector<PlaybackDevice> devices;
    if (auto found = devices_.find(userId); found != devices_.end()) {
        devices.reserve(found->second.size());
        for (const auto& [id, device] : found->second) devices.push_back(device);
    }
    return std::make_shared<const SessionSnapshot>(cloneSession(sessionLocked(userId)), std::move(devices));
}

void PlaybackHub::publishLocked(const std::string& userId, const Snapshot& snapshot,
                                std::vector<Snapshot>& replaced) {
    auto found = subscribers_.find(userId);
    if (found == subscribers_.end()) return;
    for (const auto& queue : found->second) {
        Snapshot older;
        if (queue->offer(snapshot, older) && older) replaced.push_back(std::move(older));
    }
}

}  // namespace auralcrate::playback
