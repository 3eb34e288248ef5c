/*
 * Creates sessions, cuts device names, measures song text and compares pending commands. The two
 * measures add up the state and the pending command's state; both skip a current song whose text
 * the queue already holds.
 */
#include "playback/records.h"

#include <utility>

namespace auralcrate::playback {

PlaybackSession defaultPlaybackSession(std::string userId, std::int64_t nowSeconds) {
    PlaybackSession session;
    session.userId = std::move(userId);
    session.updatedAt = nowSeconds;
    session.state.queueIndex = -1;
    session.state.volume = kDefaultVolume;
    return session;
}

std::string boundedDeviceName(std::string_view name) {
    if (name.size() <= kMaxDeviceNameBytes) return std::string(name);
    // The name is longer than the limit, so name[cut] exists: it is the first byte left out. A
    // three-byte character at 255 to 257 moves the cut from 256 to 255.
    std::size_t cut = kMaxDeviceNameBytes;
    // Not inside a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

std::size_t heldSongBytes(const PlaybackState& state) {
    std::size_t bytes = state.queue.songBytes();
    // A current song without members is left out of the replies.
    const SongObject& current = state.currentSong;
    if (!current.empty() && !current.sharesTextWith(state.queue.block())) bytes += current.size();
    return bytes;
}

std::size_t heldSongBytes(const PlaybackSession& session) {
    std::size_t bytes = heldSongBytes(session.state);
    if (session.pendingCommand && session.pendingCommand->state)
        bytes += heldSongBytes(*session.pendingCommand->state);
    return bytes;
}

namespace {

std::size_t storedTextBytes(const PlaybackState& state) {
    // The whole joined text, where heldSongBytes() counts the entries alone.
    std::size_t bytes = state.queue.text().size();
    const SongObject& current = state.currentSong;
    // Asks present(), not empty(): the text of a current {} is in memory though no reply carries
    // it.
    if (current.present() && !current.sharesTextWith(state.queue.block())) bytes += current.size();
    return bytes;
}

}  // namespace

std::size_t storedTextBytes(const PlaybackSession& session) {
    std::size_t bytes = storedTextBytes(session.state);
    if (session.pendingCommand && session.pendingCommand->state)
        bytes += storedTextBytes(*session.pendingCommand->state);
    return bytes;
}

bool pendingCommandEqual(const std::optional<PlaybackPendingCommand>& a,
                         const std::optional<PlaybackPendingCommand>& b) {
    // The fields can be read only when both commands exist.
    if (!a || !b) return !a && !b;
    return a->sourceDeviceId == b->sourceDeviceId && a->command == b->command && a->state == b->state &&
           a->position == b->position && a->volume == b->volume && a->muted == b->muted;
}

}  // namespace auralcrate::playback
