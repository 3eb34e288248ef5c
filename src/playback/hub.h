// The playback hub: one playback session per user, shared by all of that
// user's devices, kept in process memory, with the devices seen lately and the
// queues of the user's open streams.
//
// Each user has a lock of their own, which guards that user's session, devices
// and queues; every operation holds it from start to end, its publication
// included, so a user's revisions rise by one per change and reach the
// streams in order. Users never wait for one another: the hub-wide lock only
// finds a user's entry. Nothing large is copied, compared or written under a
// user's lock either: song texts are shared, states compare by their texts'
// lengths and fingerprints, the request's own state is normalised before the
// lock is taken, and snapshots are written to text after it.
//
// Publication offers the snapshot to each queue without waiting; a queue
// holds only the latest snapshot, so a stalled stream never holds up a
// command and holds one snapshot however many follow. Snapshots leave the
// lock as independent, immutable copies; every snapshot taken between two
// changes of the session shares one SessionVersion, and with it one text of
// the session (snapshot.h). What the lock replaced (snapshots, a session, a
// version) is let go after it.
//
// A command whose outcome would hold more song objects than
// kMaxStateSongBytes (its state with the pending command's) is refused and
// changes nothing. One that would take the song text of all users' sessions
// past kMaxStoredStateBytes first makes room: the large states of users with
// no open stream give way, the one whose user sent a command longest ago first
// (emptied as a new session is); a small state is then stored in any case, a large one that
// still does not fit is refused.
//
// A user's session goes when the user does (forgetUser: deleted, or signed
// out of every session); a user's device and queue entries go when they
// become empty. A session loses its active device when it has not changed
// for more than five minutes, whether or not that device is still
// connected; when that device has left (every stream it opened has closed
// and none has come back within kDepartureGrace); and when it has not been
// heard from for kSilenceLimit. The user's devices hear of it within a
// second, from releaseDepartedDevices(), which the application runs every
// second, or at once when a request of the user comes first; a device that
// only reads slowly keeps its streams open and so its role.
//
// A device is heard by every command it sends, one that is refused (too
// large a state, a full store) as much as one that is carried out: a device
// whose state cannot be kept still plays, and keeps its role.
//
// A command of a device that does not hold the role changes nothing when it
// was overtaken (overtaken_commands.h): sent while its sender still held the
// role, or about a song that is no longer the current one. The held "next"
// of a laptop whose link stalled thus never moves the song of the device
// that took over meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "playback/records.h"
#include "playback/snapshot.h"
#include "playback/snapshot_queue.h"
#include "support/clock.h"

namespace auralcrate::playback {

class PlaybackHub;

// One stream's queue, registered with the hub until cancel() (or destruction),
// and the device the stream was opened for (empty: none).
class PlaybackSubscription {
public:
    PlaybackSubscription(PlaybackHub& hub, std::string userId, std::string deviceId,
                         std::shared_ptr<SnapshotQueue> queue)
        : hub_(&hub), userId_(std::move(userId)), deviceId_(std::move(deviceId)), queue_(std::move(queue)) {}
    ~PlaybackSubscription() { cancel(); }
    PlaybackSubscription(PlaybackSubscription&& other) noexcept;
    PlaybackSubscription& operator=(PlaybackSubscription&&) = delete;
    PlaybackSubscription(const PlaybackSubscription&) = delete;
    PlaybackSubscription& operator=(const PlaybackSubscription&) = delete;

    SnapshotQueue& queue() { return *queue_; }
    // Removes the queue from the hub and closes it; later calls do nothing.
    void cancel();

private:
    PlaybackHub* hub_;
    std::string userId_;
    std::string deviceId_;
    std::shared_ptr<SnapshotQueue> queue_;
};

enum class CommandRefusal {
    None,
    // The session would have held more than kMaxStateSongBytes.
    StateTooLarge,
    // All users' sessions would have kept more than kMaxStoredStateBytes.
    StorageFull,
};

// What a command did: the session afterwards (unchanged when refused).
struct AppliedCommand {
    Snapshot snapshot;
    CommandRefusal refusal = CommandRefusal::None;
};

class PlaybackHub {
public:
    // Devices not seen for longer than this leave the device list, and a
    // session unchanged for longer loses its active device.
    static constexpr std::chrono::seconds kStaleAfter{300};
    // How long the active device may be without an open stream before it
    // counts as gone: a client reconnects 1.2 s after its stream dropped, and
    // a busy one takes a little longer; someone who closed the player waits
    // no more than this (and the second of the periodic run) for another
    // device to take over.
    static constexpr std::chrono::seconds kDepartureGrace{5};
    // How long the active device may go unheard: its client is heard at
    // least twice within it while it holds the role (every 6 s: a forced
    // sync while it plays, a bare "sync" otherwise), so one beat lost or
    // late is forgiven; another device's click then plays within this and
    // the second of the periodic run (and that click's own round trip).
    static constexpr std::chrono::seconds kSilenceLimit{15};

    explicit PlaybackHub(const Clock& clock) : clock_(clock) {}
    PlaybackHub(const PlaybackHub&) = delete;
    PlaybackHub& operator=(const PlaybackHub&) = delete;

    // The user's session, created when the user has none.
    Snapshot getSession(const std::string& userId);
    // Records (or refreshes) the device and tells every open stream of the
    // user about it, at the same revision.
    Snapshot registerDevice(const std::string& userId, const std::string& deviceId,
                            const std::string& deviceName);
    // A queue for one stream of the user; a stream opened for a device keeps
    // that device present (see kDepartureGrace) until it is cancelled.
    PlaybackSubscription subscribe(const std::string& userId, const std::string& deviceId = {});
    // Carries out a command request; the answer is the session afterwards,
    // also when nothing changed or the command was refused.
    AppliedCommand applyCommand(const std::string& userId, const PlaybackCommandRequest& request);

    // Lets go of the user's session and devices (a deleted user, or one
    // signed out of every session): its stored text is given back at once.
    // A later request of the user starts a new session.
    void forgetUser(const std::string& userId);
    // The users who have a session kept.
    std::vector<std::string> usersWithSessions();

    // Releases the active role of every session whose active device has
    // left or gone silent, as the prune would, and tells the user's open
    // streams. Never waits for a stream; run periodically by the application.
    void releaseDepartedDevices();

    // How many streams of the user are subscribed.
    std::size_t subscriberCount(const std::string& userId);
    // The song text all sessions keep together (storedTextBytes).
    std::size_t storedTextBytes() const { return storedTextBytes_.load(); }

private:
    friend class PlaybackSubscription;

    struct KnownDevice {
        PlaybackDevice device;
        std::uint64_t seenOrder = 0;  // rises with every sighting: the smallest was seen longest ago
        std::int64_t heardNanos = 0;  // the last sighting, at full precision
    };
    // The streams opened for one device; kept apart from the device list,
    // which the prune empties on its own schedule.
    struct DeviceStreams {
        std::size_t open = 0;
        std::int64_t lastClosedNanos = 0;  // when `open` last fell to 0
    };
    // Everything of one user, guarded by its mutex.
    struct UserPlayback {
        std::mutex mutex;
        std::optional<PlaybackSession> session;
        // The session as snapshots share it; made again after every change.
        std::shared_ptr<const SessionVersion> version;
        // The session's part of storedTextBytes_.
        std::size_t storedTextBytes = 0;
        // When the user's last command was carried out: how long the stored
        // state has been idle (the hub's own releases are not the user's use).
        std::int64_t lastCommandNanos = 0;
        std::vector<std::shared_ptr<SnapshotQueue>> subscribers;
        std::unordered_map<std::string, KnownDevice> devices;
        std::uint64_t sightings = 0;
        // Devices with a stream open, or whose last stream closed within the
        // grace; an entry goes once its grace is over.
        std::unordered_map<std::string, DeviceStreams> deviceStreams;
        // What overtaken commands are told by: the revision from which the
        // current song has been current, and the revision at which each
        // device that held the role lost it (at most kMaxDevicesPerUser, the
        // oldest loss going first).
        std::int64_t songSince = 0;
        std::unordered_map<std::string, std::int64_t> roleLostAt;
    };
    // What a user's lock replaced, let go after the lock (a last reference
    // to a large text is costly to drop).
    struct Retired {
        std::vector<Snapshot> snapshots;
        std::shared_ptr<const SessionVersion> version;
        std::optional<PlaybackSession> session;
    };
    // The request's own state as the command rules would make it, worked out
    // before the user's lock is taken: it does not depend on the session.
    struct PreparedState {
        std::optional<PlaybackState> sent;       // normalised
        std::optional<PlaybackState> commanded;  // after the command word
    };

    // Whether a too large command may still be stored past the bound.
    enum class PastBound { Refused, SmallStateStored };

    // Found or made under the hub-wide lock; entries are never removed, so
    // the reference stays good.
    UserPlayback& user(const std::string& userId);
    // One try of applyCommand with the state it prepared once; on
    // StorageFull `shortBy` says how many more bytes the store would have
    // needed.
    AppliedCommand attemptCommand(const std::string& userId, const PlaybackCommandRequest& request,
                                  const PreparedState& prepared, PastBound pastBound, std::size_t& shortBy);
    // A command refused before it reached the session: its device is heard
    // all the same; the session as it is.
    AppliedCommand refuseHeard(const std::string& userId, const PlaybackCommandRequest& request,
                               CommandRefusal refusal);
    // Empties the large states of users with no open stream, used longest
    // ago first, until `bytes` are free for `forUser`; whether they are.
    // Takes one user's lock at a time, never with the caller's held.
    bool makeRoom(std::size_t bytes, const std::string& forUser);
    void unsubscribe(const std::string& userId, const std::string& deviceId,
                     const std::shared_ptr<SnapshotQueue>& queue);

    // All of these run under the user's mutex.
    PlaybackSession& sessionLocked(UserPlayback& user, const std::string& userId);
    void touchDevice(UserPlayback& user, const std::string& deviceId, const std::string& deviceName);
    // Releases the active role of a stale session or of one whose active
    // device has left or gone silent; whether the session changed.
    bool pruneStaleStateLocked(UserPlayback& user, Retired& retired);
    // Forgets the devices whose grace is over: whether the active one was among them.
    bool activeDeviceDepartedLocked(UserPlayback& user, std::int64_t nowNanos);
    // Whether the active device has not been heard from for kSilenceLimit
    // (or is no longer known at all).
    bool activeDeviceSilentLocked(const UserPlayback& user, std::int64_t nowNanos) const;
    // Puts the user among those the periodic run looks at.
    void watchUser(const std::string& userId);
    // Step 5 of apply: whether the command changed the session.
    bool applyCommandLocked(const UserPlayback& user, PlaybackSession& session,
                            const PlaybackCommandRequest& request, PreparedState& prepared);
    // After a change from `before` to the stored session: notes a song that
    // became current and a device that lost the role.
    void noteMovesLocked(UserPlayback& user, const PlaybackSession& before);
    void noteRoleLostLocked(UserPlayback& user, const std::string& deviceId, std::int64_t revision);
    // A refused command's device takes the role nobody holds, as any
    // command's does (no change of the session by itself).
    void claimLocked(UserPlayback& user, const std::string& userId, const std::string& deviceId,
                     Retired& retired);
    // After every change of the stored session: snapshots get a new version,
    // and the session's share of the stored text is counted anew (it can
    // only have shrunk; growth is reserved before the change).
    void sessionChangedLocked(UserPlayback& user, Retired& retired);
    // Takes `bytes` as the user's share of storedTextBytes_ if the total stays
    // within kMaxStoredStateBytes (or, allowed past it, when the session stays
    // within kAlwaysStoredStateBytes); false (and nothing changed) otherwise,
    // with what was missing in `shortBy`.
    bool reserveStoredTextLocked(UserPlayback& user, std::size_t bytes, PastBound pastBound,
                                 std::size_t& shortBy);
    Snapshot snapshotLocked(UserPlayback& user);
    void publishLocked(UserPlayback& user, const Snapshot& snapshot, Retired& retired);

    const Clock& clock_;
    std::atomic<std::size_t> storedTextBytes_{0};
    std::mutex usersMutex_;
    std::unordered_map<std::string, std::unique_ptr<UserPlayback>> users_;
    // Users with a device in its grace or with an active device, for
    // releaseDepartedDevices(). Taken after a user's lock, never before one.
    std::mutex departingMutex_;
    std::unordered_set<std::string> departing_;
};

}  // namespace auralcrate::playback
