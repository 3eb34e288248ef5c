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

bool pendingCommandEqual(const std::optional<PlaybackPendingCommand>& a,
                         const std::optional<PlaybackPendingCommand>& b) {
    if (!a || !b) return !a && !b;
    return a->sourceDeviceId == b->sourceDeviceId && a->command == b->command && a->state == b->state &&
           a->position == b->position && a->volume == b->volume && a->muted == b->muted;
}

}  // namespace auralcrate::playback
