/*
 * Keeps a playback session per user, applies the commands of the user's devices to it and offers
 * snapshots to subscribed streams. An operation finds the user's entry, takes its mutex, prunes
 * what has gone stale, changes the session and publishes; methods ending in Locked expect that
 * mutex to be held. Replaced data is parked in a Retired object. The stored size of all sessions
 * counts against one shared total, and when it is full, sessions of users without streams can be
 * emptied. Users whose active device may leave are watched by releaseDepartedDevices.
 */
#include "playback/hub.h"

#include <algorithm>
#include <utility>

#include "playback/overtaken_commands.h"
#include "playback/records_json.h"
#include "playback/state_rules.h"

namespace auralcrate::playback {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// The compared time is in whole seconds, so a dropped fraction can make something look up to a
// second older than it is.
bool olderThanStale(std::int64_t seconds, std::int64_t nowNanos) {
    const std::int64_t staleNanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(PlaybackHub::kStaleAfter).count();
    return nowNanos - seconds * kNanosPerSecond > staleNanos;
}

bool graceOver(std::int64_t closedNanos, std::int64_t nowNanos) {
    const std::int64_t graceNanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(PlaybackHub::kDepartureGrace).count();
    return nowNanos - closedNanos >= graceNanos;
}

bool silenceOver(std::int64_t heardNanos, std::int64_t nowNanos) {
    const std::int64_t limitNanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(PlaybackHub::kSilenceLimit).count();
    return nowNanos - heardNanos >= limitNanos;
}

}  // namespace

// Taking the hub pointer out of the source leaves it inert, so one stream is unsubscribed only
// once.
PlaybackSubscription::PlaybackSubscription(PlaybackSubscription&& other) noexcept
    : hub_(std::exchange(other.hub_, nullptr)),
      userId_(std::move(other.userId_)),
      deviceId_(std::move(other.deviceId_)),
      queue_(std::move(other.queue_)) {}

void PlaybackSubscription::cancel() {
    if (!hub_) return;
    // The pointer is cleared before the call, so a second cancel() returns early and the device's
    // stream count is not lowered twice.
    std::exchange(hub_, nullptr)->unsubscribe(userId_, deviceId_, queue_);
}

// The entry is made on first sight and owned through a pointer, so the returned reference stays
// valid when the map grows and after usersMutex_ is released. Erasing an entry would leave such
// references dangling; forgetUser empties it instead.
PlaybackHub::UserPlayback& PlaybackHub::user(const std::string& userId) {
    std::lock_guard lock(usersMutex_);
    auto& entry = users_[userId];
    if (!entry) entry = std::make_unique<UserPlayback>();
    return *entry;
}

Snapshot PlaybackHub::getSession(const std::string& userId) {
    UserPlayback& user = this->user(userId);
    // Declared before the lock guard, so it is destroyed after the unlock: freeing an old session
    // or snapshot does not hold up the user's other calls. The same order is kept wherever both
    // appear.
    Retired retired;
    std::lock_guard lock(user.mutex);
    sessionLocked(user, userId);
    // Pruned before the snapshot is taken, so a reader is not shown a departed device as the
    // active one.
    const bool pruned = pruneStaleStateLocked(user, retired);
    Snapshot snapshot = snapshotLocked(user);
    if (pruned) publishLocked(user, snapshot, retired);
    return snapshot;
}

Snapshot PlaybackHub::registerDevice(const std::string& userId, const std::string& deviceId,
                                     const std::string& deviceName) {
    UserPlayback& user = this->user(userId);
    Retired retired;
    std::lock_guard lock(user.mutex);
    sessionLocked(user, userId);
    const bool pruned = pruneStaleStateLocked(user, retired);
    touchDevice(user, deviceId, deviceName);
    // The same version as the snapshots before it, unless the prune changed
    // the session: the opening frames of many devices share one text.
    Snapshot snapshot = snapshotLocked(user);
    // The snapshot also carries the device list, so streams are told of a device that was just
    // heard even when the session is the same.
    if (pruned || !deviceId.empty()) publishLocked(user, snapshot, retired);
    return snapshot;
}

PlaybackSubscription PlaybackHub::subscribe(const std::string& userId, const std::string& deviceId) {
    UserPlayback& user = this->user(userId);
    auto queue = std::make_shared<SnapshotQueue>();
    std::lock_guard lock(user.mutex);
    // No snapshot is offered here; the queue gets the publications that follow.
    user.subscribers.push_back(queue);
    // A device may hold several streams, so they are counted. A stream without a device id
    // receives publications but does not count for any device.
    if (!deviceId.empty()) ++user.deviceStreams[deviceId].open;
    return PlaybackSubscription(*this, userId, deviceId, std::move(queue));
}

void PlaybackHub::unsubscribe(const std::string& userId, const std::string& deviceId,
                              const std::shared_ptr<SnapshotQueue>& queue) {
    UserPlayback& user = this->user(userId);
    std::lock_guard lock(user.mutex);
    std::erase(user.subscribers, queue);
    // Closed after its removal, under the lock that every publication holds,
    // so nothing is offered to a closed queue.
    queue->close();
    if (deviceId.empty()) return;
    DeviceStreams& streams = user.deviceStreams[deviceId];
    // With two streams open, the first close leaves 1 and returns; the second leaves 0 and starts
    // the grace period.
    if (streams.open > 0 && --streams.open > 0) return;
    // The device's last stream: it has left unless one comes back in time.
    streams.lastClosedNanos = clock_.nowNanos();
    watchUser(userId);
}

void PlaybackHub::watchUser(const std::string& userId) {
    // Callers hold the user's mutex, so departingMutex_ is the inner lock. Taking a user's mutex
    // while holding it could deadlock, which is why releaseDepartedDevices lets go of it before
    // its loop.
    std::lock_guard departing(departingMutex_);
    departing_.insert(userId);
}

void PlaybackHub::releaseDepartedDevices() {
    std::unordered_set<std::string> users;
    {
        std::lock_guard departing(departingMutex_);
        // The whole set is taken, so users added during this round, by the loop itself or by other
        // threads, wait for the next one.
        users.swap(departing_);
    }
    for (const std::string& userId : users) {
        UserPlayback& user = this->user(userId);
        Retired retired;
        std::lock_guard lock(user.mutex);
        if (pruneStaleStateLocked(user, retired)) publishLocked(user, snapshotLocked(user), retired);
        // Devices still in their grace, and an active device that may yet
        // fall silent, are looked at again next time.
        const bool waiting = std::any_of(user.deviceStreams.begin(), user.deviceStreams.end(),
                                         [](const auto& entry) { return entry.second.open == 0; });
        // An active device is watched even while its streams are open, because silence alone can
        // end its role.
        const bool holding = user.session && !user.session->activeDeviceId.empty();
        if (waiting || holding) watchUser(userId);
    }
}

AppliedCommand PlaybackHub::applyCommand(const std::string& userId, const PlaybackCommandRequest& request) {
    // The state is measured as sent, before any work is spent on normalizing it, and again below
    // in its normalized form.
    if (request.stateOverBudget ||
        (request.state && songObjectsWrittenSize(*request.state) > kMaxStateSongBytes))
        return refuseHeard(userId, request, CommandRefusal::StateTooLarge);
    // Prepared once, outside the user's lock; each try below works on a copy
    // (song texts are shared, so it is cheap).
    PreparedState prepared;
    if (request.state) {
        prepared.sent = normalizePlaybackState(*request.state);
        if (heldSongBytes(*prepared.sent) > kMaxStateSongBytes)
            return refuseHeard(userId, request, CommandRefusal::StateTooLarge);
        // The result is worked out on the sent state for the case that the sender is the active
        // device. Transfer and sync use the sent state itself, and a command without one is
        // applied to the session's state later.
        if (request.command != "transfer" && request.command != "sync")
            prepared.commanded = applyPlaybackCommand(*prepared.sent, request);
    }
    // Up to three tries follow: within the bound, again after other users gave way, and last with
    // small states allowed past the bound. A failed try leaves the missing bytes in shortBy. The
    // user's mutex is free between tries, because makeRoom locks other users, and two commands
    // waiting for each other's user would deadlock.
    std::size_t shortBy = 0;
    AppliedCommand applied = attemptCommand(userId, request, prepared, PastBound::Refused, shortBy);
    if (applied.refusal != CommandRefusal::StorageFull) return applied;
    if (makeRoom(shortBy, userId)) {
        applied = attemptCommand(userId, request, prepared, PastBound::Refused, shortBy);
        if (applied.refusal != CommandRefusal::StorageFull) return applied;
    }
    // A state above kAlwaysStoredStateBytes can still be refused here with StorageFull.
    return attemptCommand(userId, request, prepared, PastBound::SmallStateStored, shortBy);
}

// Answers a command that is refused before any attempt. The sender still counts as heard and takes
// a free role, so an oversized first command leaves the device active with the session's state as
// it was.
AppliedCommand PlaybackHub::refuseHeard(const std::string& userId, const PlaybackCommandRequest& request,
                                        CommandRefusal refusal) {
    UserPlayback& user = this->user(userId);
    Retired retired;
    std::lock_guard lock(user.mutex);
    PlaybackSession& session = sessionLocked(user, userId);
    const bool pruned = pruneStaleStateLocked(user, retired);
    touchDevice(user, request.deviceId, request.deviceName);
    if (session.activeDeviceId.empty() && !request.deviceId.empty())
        claimLocked(user, userId, request.deviceId, retired);
    Snapshot snapshot = snapshotLocked(user);
    // A claim alone is not published: the sender sees it in the returned snapshot, the streams
    // with the next publication.
    if (pruned) publishLocked(user, snapshot, retired);
    return {std::move(snapshot), refusal};
}

AppliedCommand PlaybackHub::attemptCommand(const std::string& userId, const PlaybackCommandRequest& request,
                                           const PreparedState& preparedOnce, PastBound pastBound,
                                           std::size_t& shortBy) {
    // applyCommandLocked moves parts out of its input, and a refusal for lack of storage may lead
    // to another try with the same one.
    PreparedState prepared = preparedOnce;
    UserPlayback& user = this->user(userId);
    Retired retired;
    std::lock_guard lock(user.mutex);
    PlaybackSession& session = sessionLocked(user, userId);
    const bool pruned = pruneStaleStateLocked(user, retired);
    // Worked out on a copy (song texts are shared, so it is cheap), which
    // replaces the session only when it stays within the bounds.
    PlaybackSession next = session;
    // The first device to send a command while none is active takes the role;
    // taking it is not a change of the session.
    const bool claimed = next.activeDeviceId.empty() && !request.deviceId.empty();
    // Set before the command is applied, so the sender counts as active there and its command acts
    // at once instead of waiting as a pending one.
    if (claimed) next.activeDeviceId = request.deviceId;
    const bool changed = applyCommandLocked(user, next, request, prepared);
    CommandRefusal refusal = CommandRefusal::None;
    // The size limit is checked ahead of the reservation, because a reservation already raises the
    // shared total and a later refusal would have to give it back.
    if (changed && heldSongBytes(next) > kMaxStateSongBytes) {
        refusal = CommandRefusal::StateTooLarge;
    } else if (changed &&
               !reserveStoredTextLocked(user, playback::storedTextBytes(next), pastBound, shortBy)) {
        refusal = CommandRefusal::StorageFull;
    }
    // Refused or not, the device was heard, and takes a free role.
    touchDevice(user, request.deviceId, request.deviceName);
    if (refusal != CommandRefusal::None) {
        // The working copy is dropped together with its claim, so the claim is made anew on the
        // real session.
        if (claimed) claimLocked(user, userId, request.deviceId, retired);
        Snapshot snapshot = snapshotLocked(user);
        if (pruned) publishLocked(user, snapshot, retired);
        return {std::move(snapshot), refusal};
    }
    // makeRoom empties the sessions with the oldest such time first; a refused command does not
    // renew it.
    user.lastCommandNanos = clock_.nowNanos();
    if (changed) {
        next.updatedAt = clock_.nowSeconds();
        ++next.revision;
    }
    // Must be read before the exchange below, which moves next into the session.
    const bool newHolder = next.activeDeviceId != session.activeDeviceId;
    if (changed || claimed) {
        // The old session is kept for noteMovesLocked to compare with. sessionChangedLocked comes
        // after the exchange, since it measures the session now in place.
        retired.session = std::exchange(session, std::move(next));
        noteMovesLocked(user, *retired.session);
        sessionChangedLocked(user, retired);
    }
    if (newHolder) watchUser(userId);
    Snapshot snapshot = snapshotLocked(user);
    if (changed || pruned) publishLocked(user, snapshot, retired);
    return {std::move(snapshot), CommandRefusal::None};
}

// Empties other users' sessions, longest without a command first, until the wanted bytes are free,
// and tells whether they are. One pass adds up what could be had, a second does the work.
// usersMutex_ is released before the first user's mutex is taken, and those are held one at a
// time.
bool PlaybackHub::makeRoom(std::size_t bytes, const std::string& forUser) {
    std::vector<UserPlayback*> others;
    {
        std::lock_guard lock(usersMutex_);
        for (auto& [id, entry] : users_)
            if (id != forUser) others.push_back(entry.get());
    }
    // Must be asked under the user's mutex. The answer may change between the two passes, so the
    // second asks again.
    const auto givesWay = [](const UserPlayback& user) {
        return user.session && user.subscribers.empty() && user.storedTextBytes > kAlwaysStoredStateBytes;
    };
    struct Candidate {
        UserPlayback* user;
        std::int64_t usedAt;
    };
    std::vector<Candidate> candidates;
    std::size_t available = 0;
    for (UserPlayback* other : others) {
        std::lock_guard lock(other->mutex);
        if (!givesWay(*other)) continue;
        candidates.push_back({other, other->lastCommandNanos});
        // This counts full sizes, although an emptied session may still need some bytes; the
        // return value therefore rests on what was really freed.
        available += other->storedTextBytes;
    }
    // Nobody gives way for a room that could not be had anyway.
    if (available < bytes) return false;
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.usedAt < b.usedAt; });
    std::size_t freed = 0;
    for (const Candidate& candidate : candidates) {
        if (freed >= bytes) break;
        UserPlayback& user = *candidate.user;
        Retired retired;
        std::lock_guard lock(user.mutex);
        if (!givesWay(user)) continue;  // a stream opened meanwhile
        const std::size_t before = user.storedTextBytes;
        PlaybackSession emptied = defaultPlaybackSession(user.session->userId, clock_.nowSeconds());
        // Counting on from the old revision keeps late reports out: after revision 7 the emptied
        // session has 8, so a sync that still names 7 is ignored.
        emptied.revision = user.session->revision + 1;
        emptied.state.volume = user.session->state.volume;
        emptied.state.muted = user.session->state.muted;
        // Nothing is published after this exchange, since givesWay has just found no subscribers.
        retired.session = std::exchange(*user.session, std::move(emptied));
        noteMovesLocked(user, *retired.session);
        sessionChangedLocked(user, retired);
        freed += before - user.storedTextBytes;
    }
    return freed >= bytes;
}

// Removes the session and what was noted about it but leaves the entry, its subscribers and its
// stream counts in place.
void PlaybackHub::forgetUser(const std::string& userId) {
    UserPlayback* user = nullptr;
    {
        std::lock_guard lock(usersMutex_);
        // A plain search, because user() would create an entry for an unknown id.
        auto it = users_.find(userId);
        if (it == users_.end()) return;
        user = it->second.get();
    }
    Retired retired;
    std::lock_guard lock(user->mutex);
    if (!user->session) return;
    retired.session = std::exchange(user->session, std::nullopt);
    // The cached version must go with the session, or snapshotLocked would hand out the forgotten
    // one for the next session.
    retired.version = std::move(user->version);
    storedTextBytes_ -= user->storedTextBytes;
    user->storedTextBytes = 0;
    user->devices.clear();
    // A later session counts its revisions from 0 again.
    user->songSince = 0;
    user->roleLostAt.clear();
}

// Entries are collected first and examined after usersMutex_ is released, so a busy user does not
// block look-ups of others. A session may come or go before the caller reads the list.
std::vector<std::string> PlaybackHub::usersWithSessions() {
    std::vector<std::pair<std::string, UserPlayback*>> all;
    {
        std::lock_guard lock(usersMutex_);
        for (auto& [id, entry] : users_) all.emplace_back(id, entry.get());
    }
    std::vector<std::string> users;
    for (auto& [id, user] : all) {
        std::lock_guard lock(user->mutex);
        if (user->session) users.push_back(id);
    }
    return users;
}

std::size_t PlaybackHub::subscriberCount(const std::string& userId) {
    UserPlayback& user = this->user(userId);
    std::lock_guard lock(user.mutex);
    return user.subscribers.size();
}

// Changes the caller's copy and returns whether anything changed. Transfer moves the active role
// to the sender, and sync stores what the active device reports. Other commands act at once when
// the active device sends them; from another device they wait as the pending command.
bool PlaybackHub::applyCommandLocked(const UserPlayback& user, PlaybackSession& session,
                                     const PlaybackCommandRequest& request, PreparedState& prepared) {
    const bool fromActive = request.deviceId == session.activeDeviceId;
    if (request.command == "transfer") {
        // The active device has nothing to take over, so even a state sent along is ignored,
        // unless a waiting command has to be dropped.
        if (fromActive && !session.pendingCommand) return false;
        if (prepared.sent) session.state = std::move(*prepared.sent);
        session.activeDeviceId = request.deviceId;
        session.sourceDeviceId = request.deviceId;
        session.pendingCommand.reset();
        return true;
    }
    if (request.command == "sync") {
        // A device reporting from an older revision has not seen the latest
        // change yet; its report would undo it.
        if (request.revision > 0 && request.revision < session.revision) return false;
        // A report with revision 0 skips the check above, but it too counts only when the active
        // device sends it.
        if (!fromActive) return false;
        bool changed = false;
        // An equal state is no change, so repeated reports do not raise the revision or cause a
        // publication.
        if (prepared.sent && !(*prepared.sent == session.state)) {
            session.state = std::move(*prepared.sent);
            changed = true;
        }
        // An acknowledgement covers ids up to its own: a waiting command with id 8 is cleared by 8
        // or 9, while 7 leaves it in place.
        if (request.ackCommandId > 0 && session.pendingCommand &&
            session.pendingCommand->id <= request.ackCommandId) {
            session.pendingCommand.reset();
            changed = true;
        }
        if (changed) session.sourceDeviceId = request.deviceId;
        return changed;
    }
    if (fromActive) {
        PlaybackState next = prepared.commanded ? std::move(*prepared.commanded)
                                                : applyStatelessCommand(session.state, request);
        // Dropping a waiting command is a change in itself, so an equal state ends the work only
        // when none is waiting.
        if (next == session.state && !session.pendingCommand) return false;
        session.state = std::move(next);
        session.pendingCommand.reset();
        session.sourceDeviceId = request.deviceId;
        return true;
    }
    // A command sent about a playback that is gone changes nothing for the
    // device that plays now.
    const auto lost = user.roleLostAt.find(request.deviceId);
    // 0 stands for a device with no noted loss of the role; a noted loss carries the revision that
    // was counted up for it.
    const CommandTimes times{user.songSince, lost == user.roleLostAt.end() ? 0 : lost->second};
    if (overtakenCommand(request, times)) return false;
    // Another device's command waits for the active device to carry it out.
    PlaybackPendingCommand pending;
    // This is the revision the session gets when attemptCommand counts the change: at revision 7
    // the command gets id 8. Later commands thus have higher ids, which the acknowledgement check
    // relies on.
    pending.id = session.revision + 1;
    pending.sourceDeviceId = request.deviceId;
    pending.command = request.command;
    if (prepared.sent) pending.state = std::move(*prepared.sent);
    pending.position = request.position;
    pending.volume = request.volume;
    pending.muted = request.muted;
    // Only one command can wait: an equal one leaves the session alone, a different one takes its
    // place.
    if (pendingCommandEqual(session.pendingCommand, pending)) return false;
    session.pendingCommand = std::move(pending);
    session.sourceDeviceId = request.deviceId;
    return true;
}

// Makes the default session on first use. It has to run before snapshotLocked and claimLocked,
// which read the session without checking that there is one.
PlaybackSession& PlaybackHub::sessionLocked(UserPlayback& user, const std::string& userId) {
    if (!user.session) user.session = defaultPlaybackSession(userId, clock_.nowSeconds());
    return *user.session;
}

void PlaybackHub::touchDevice(UserPlayback& user, const std::string& deviceId,
                              const std::string& deviceName) {
    if (deviceId.empty()) return;
    auto found = user.devices.find(deviceId);
    if (found == user.devices.end()) {
        // Room is made before the insertion, so the list stays within kMaxDevicesPerUser. The
        // device heard longest ago goes; a counter gives the order, so equal clock readings do not
        // matter.
        if (user.devices.size() >= kMaxDevicesPerUser) {
            auto oldest = std::min_element(
                user.devices.begin(), user.devices.end(),
                [](const auto& a, const auto& b) { return a.second.seenOrder < b.second.seenOrder; });
            user.devices.erase(oldest);
        }
        found = user.devices.emplace(deviceId, KnownDevice{}).first;
    }
    PlaybackDevice& device = found->second.device;
    device.id = deviceId;
    // A request without a name keeps the name already known.
    if (!deviceName.empty()) device.name = boundedDeviceName(deviceName);
    found->second.heardNanos = clock_.nowNanos();
    device.lastSeen = found->second.heardNanos / kNanosPerSecond;
    found->second.seenOrder = ++user.sightings;
}

// Forgets stale devices and frees the active role when its device has left, fallen silent or not
// updated the session for too long. True means that the session changed and the caller has to
// publish; removing devices alone returns false.
bool PlaybackHub::pruneStaleStateLocked(UserPlayback& user, Retired& retired) {
    const std::int64_t nowNanos = clock_.nowNanos();
    std::erase_if(user.devices,
                  [&](const auto& entry) { return olderThanStale(entry.second.device.lastSeen, nowNanos); });
    // Runs ahead of the session checks because it also clears ended stream entries, which must
    // happen for a user without a session too, or releaseDepartedDevices would keep watching that
    // user.
    const bool departed = activeDeviceDepartedLocked(user, nowNanos);
    if (!user.session) return false;
    PlaybackSession& session = *user.session;
    if (session.activeDeviceId.empty()) return false;
    const bool gone = departed || activeDeviceSilentLocked(user, nowNanos);
    if (!gone && !olderThanStale(session.updatedAt, nowNanos)) return false;
    const std::string released = std::exchange(session.activeDeviceId, std::string());
    session.sourceDeviceId.clear();
    session.pendingCommand.reset();
    // The song and queue stay for the next device; only the playing stops, as no device is left to
    // do it.
    session.state.isPlaying = false;
    session.updatedAt = nowNanos / kNanosPerSecond;
    ++session.revision;
    // Noted after the count-up, so the loss carries the revision of this very change.
    noteRoleLostLocked(user, released, session.revision);
    sessionChangedLocked(user, retired);
    return true;
}

// Gives the free role to a device without raising the revision. The cached version is still
// dropped, so the next snapshot names the new holder.
void PlaybackHub::claimLocked(UserPlayback& user, const std::string& userId, const std::string& deviceId,
                              Retired& retired) {
    user.session->activeDeviceId = deviceId;
    user.roleLostAt.erase(deviceId);
    sessionChangedLocked(user, retired);
    watchUser(userId);
}

// Compares the session now in place with the one before it and records at which revision the song
// changed and the role was lost. It must run after the exchange and the count-up: a change from 7
// to 8 is recorded as 8.
void PlaybackHub::noteMovesLocked(UserPlayback& user, const PlaybackSession& before) {
    const PlaybackSession& now = *user.session;
    // The index counts as well as the song, so moving between two copies of one song in the queue
    // is a move too.
    if (now.state.queueIndex != before.state.queueIndex ||
        !(now.state.currentSong == before.state.currentSong))
        user.songSince = now.revision;
    if (!before.activeDeviceId.empty() && before.activeDeviceId != now.activeDeviceId)
        noteRoleLostLocked(user, before.activeDeviceId, now.revision);
    // A device that holds the role again is no longer judged by its earlier loss.
    if (!now.activeDeviceId.empty()) user.roleLostAt.erase(now.activeDeviceId);
}

void PlaybackHub::noteRoleLostLocked(UserPlayback& user, const std::string& deviceId, std::int64_t revision) {
    user.roleLostAt[deviceId] = revision;
    // One entry too many is dropped at once, the one with the lowest revision, so the newest
    // losses remain.
    if (user.roleLostAt.size() <= kMaxDevicesPerUser) return;
    user.roleLostAt.erase(std::min_element(user.roleLostAt.begin(), user.roleLostAt.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; }));
}

bool PlaybackHub::activeDeviceDepartedLocked(UserPlayback& user, std::int64_t nowNanos) {
    const std::string* active = user.session ? &user.session->activeDeviceId : nullptr;
    bool departed = false;
    // The predicate removes ended entries and also looks for the active device among them, so it
    // visits the whole map rather than stopping at a match. A device that came back has an open
    // stream and is kept, whatever its last closing time.
    std::erase_if(user.deviceStreams, [&](const auto& entry) {
        const auto& [deviceId, streams] = entry;
        if (streams.open > 0 || !graceOver(streams.lastClosedNanos, nowNanos)) return false;
        departed |= active != nullptr && deviceId == *active;
        return true;
    });
    return departed;
}

bool PlaybackHub::activeDeviceSilentLocked(const UserPlayback& user, std::int64_t nowNanos) const {
    const auto found = user.devices.find(user.session->activeDeviceId);
    // An active device missing from the list, forgotten as stale or pushed out by newer ones,
    // counts as silent. The session must exist here.
    return found == user.devices.end() || silenceOver(found->second.heardNanos, nowNanos);
}

// Must follow a change of the stored session: it drops the cached version, so the next snapshot is
// built anew, and gives freed bytes back to the shared total. A session shrinking from 900 to 300
// bytes lowers the total by 600.
void PlaybackHub::sessionChangedLocked(UserPlayback& user, Retired& retired) {
    // A prune and a command in one operation: the version is still the one retired first.
    if (user.version) retired.version = std::move(user.version);
    const std::size_t bytes = playback::storedTextBytes(*user.session);
    if (bytes < user.storedTextBytes) storedTextBytes_ -= user.storedTextBytes - bytes;
    user.storedTextBytes = bytes;
}

// Books the growth of a session in the total shared by all users, before the session is replaced,
// or reports how many bytes are missing.
bool PlaybackHub::reserveStoredTextLocked(UserPlayback& user, std::size_t bytes, PastBound pastBound,
                                          std::size_t& shortBy) {
    if (bytes <= user.storedTextBytes) return true;  // given back by sessionChangedLocked
    const std::size_t more = bytes - user.storedTextBytes;
    const bool mayPass = pastBound == PastBound::SmallStateStored && bytes <= kAlwaysStoredStateBytes;
    // Other users change the total at the same time. A failed exchange loads the new value into
    // total, so each round checks the bound afresh and two users cannot both take the last room.
    std::size_t total = storedTextBytes_.load();
    do {
        // With a bound of 1000, a total of 950 and 80 bytes more, shortBy becomes 30.
        if (total + more > kMaxStoredStateBytes && !mayPass) {
            shortBy = total + more - kMaxStoredStateBytes;
            return false;
        }
    } while (!storedTextBytes_.compare_exchange_weak(total, total + more));
    // Recorded together with the booking, so sessionChangedLocked finds the sizes equal and does
    // not adjust the total again.
    user.storedTextBytes = bytes;
    return true;
}

Snapshot PlaybackHub::snapshotLocked(UserPlayback& user) {
    // One version serves the snapshots until sessionChangedLocked drops it; the device list is
    // copied each time, as it changes without a new version.
    if (!user.version) user.version = std::make_shared<const SessionVersion>(*user.session);
    std::vector<PlaybackDevice> devices;
    devices.reserve(user.devices.size());
    for (const auto& [id, known] : user.devices) devices.push_back(known.device);
    return std::make_shared<const SessionSnapshot>(user.version, std::move(devices));
}

void PlaybackHub::publishLocked(UserPlayback& user, const Snapshot& snapshot, Retired& retired) {
    for (const auto& queue : user.subscribers) {
        Snapshot older;
        // A snapshot handed back by the queue is kept in retired, so that its last reference is
        // not dropped under the user's mutex.
        if (queue->offer(snapshot, older) && older) retired.snapshots.push_back(std::move(older));
    }
}

}  // namespace auralcrate::playback
