// The records of a user's shared playback session: what plays on that user's
// devices, the command waiting for the active device, the devices seen, and
// the body of a command request. They live in process memory only.
//
// Song objects (the current song and the queue entries) are whatever the
// clients sent: JSON objects kept as their compact text, shared by every copy
// and written back unchanged (song_text.h). The server reads only their "id".
//
// Everything a session holds is bounded: the song objects of its state and of
// its pending command's state together by kMaxStateSongBytes, every other text
// by a limit of its own, and the devices of a user by their number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/song_text.h"

namespace auralcrate::playback {

// What plays on a user's devices.
struct PlaybackState {
    SongObject currentSong;  // absent, or an object
    bool isPlaying = false;
    SongQueue queue;              // each entry an object or null
    std::int64_t queueIndex = 0;  // -1: no entry
    std::string listenSource;     // client vocabulary, not interpreted
    bool shuffle = false;         // not interpreted
    std::int64_t autoplay = 0;    // not interpreted
    double currentTime = 0;       // seconds
    double duration = 0;          // seconds, 0 = unknown
    double volume = 0;            // 0..1
    bool muted = false;

    // Song objects compare as their texts.
    friend bool operator==(const PlaybackState&, const PlaybackState&) = default;
};

// A command from a device that is not the active one, waiting for the active
// device to carry it out.
struct PlaybackPendingCommand {
    std::int64_t id = 0;  // the session revision at which it was stored
    std::string sourceDeviceId;
    std::string command;
    std::optional<PlaybackState> state;
    std::optional<double> position;
    std::optional<double> volume;
    std::optional<bool> muted;
};

// The per-user record every playback route answers with.
struct PlaybackSession {
    std::string userId;
    std::int64_t revision = 0;   // rises by exactly 1 at every change
    std::string activeDeviceId;  // empty: no active device
    std::string sourceDeviceId;  // the device whose request made the latest change
    std::int64_t updatedAt = 0;  // Unix seconds of the latest change or of creation
    PlaybackState state;
    std::optional<PlaybackPendingCommand> pendingCommand;
};

// A device the hub has seen for a user.
struct PlaybackDevice {
    std::string id;
    std::string name;
    std::int64_t lastSeen = 0;  // Unix seconds
};

// The body of a command request.
struct PlaybackCommandRequest {
    std::string deviceId;
    std::string deviceName;
    std::int64_t revision = 0;  // the revision the sender last saw; 0 = unknown
    std::string command;
    std::int64_t ackCommandId = 0;  // the pending command the active device carried out; 0 = none
    std::optional<double> position;
    std::optional<double> volume;
    std::optional<bool> muted;
    std::optional<PlaybackState> state;
    // The song objects of `state` passed kMaxStateSongBytes as they were read,
    // so the reader kept none of them: the request is refused.
    bool stateOverBudget = false;
};

// The most the song objects of a state (the queue and the current song) may
// take as the replies write them; a larger state is refused before it reaches
// the hub. The same figure bounds a whole session: its state and its pending
// command's state together, a current song that is its queue entry counted
// once (they share the text). Well above a queue of 10,000 real song objects.
inline constexpr std::size_t kMaxStateSongBytes = 8 * 1024 * 1024;
static_assert(kMaxStateSongBytes < (std::size_t{1} << 32), "queue offsets are 32-bit");

// The most song text the sessions of all users together may keep
// (storedTextBytes): sessions live as long as the process, so without it the
// accounts of a server would bound its memory. 32 users at the budget fit.
// When a command needs more room than is left, the large states of users
// with no open stream give way, the one whose user sent a command longest ago first; failing
// that a large state is refused and nothing stored goes for it.
inline constexpr std::size_t kMaxStoredStateBytes = 256 * 1024 * 1024;
// A session keeping no more song text than this (a household's queue) is
// always stored, past kMaxStoredStateBytes if nothing can give way, and never
// gives way itself: one user's large queue cannot cost another user theirs.
inline constexpr std::size_t kAlwaysStoredStateBytes = 64 * 1024;

// The other texts of a command and of a session. The web client's ids are
// UUIDs, its names "Desktop" or "Mobile", its listen sources single words;
// these leave room for other clients. An id or listen source past its limit
// (or a command word, which can then be no known word) refuses the request;
// a device name is only a label, so a longer one is cut.
inline constexpr std::size_t kMaxDeviceIdBytes = 128;
inline constexpr std::size_t kMaxDeviceNameBytes = 256;
inline constexpr std::size_t kMaxListenSourceBytes = 256;
inline constexpr std::size_t kMaxCommandWordBytes = 16;

// The devices kept per user; a new one beyond them replaces the one seen
// longest ago.
inline constexpr std::size_t kMaxDevicesPerUser = 32;

// A device name cut to kMaxDeviceNameBytes, at the start of a UTF-8 sequence.
std::string boundedDeviceName(std::string_view name);

// The bytes of song objects the state holds: the queue's entries, and the
// current song unless it is one of them (then it shares their text) or has
// no members.
std::size_t heldSongBytes(const PlaybackState& state);
// The same over the whole session: its state and its pending command's state.
std::size_t heldSongBytes(const PlaybackSession& session);
// The bytes of song text the session keeps in memory, separators included
// (what kMaxStoredStateBytes counts): its queues' texts, and current songs
// that are not entries of them.
std::size_t storedTextBytes(const PlaybackSession& session);

// Volume of a new session.
inline constexpr double kDefaultVolume = 0.7;

// A new session: no devices, nothing queued, nothing pending.
PlaybackSession defaultPlaybackSession(std::string userId, std::int64_t nowSeconds);

// Equal when everything but the id is equal; two absent commands are equal.
bool pendingCommandEqual(const std::optional<PlaybackPendingCommand>& a,
                         const std::optional<PlaybackPendingCommand>& b);

}  // namespace auralcrate::playback
