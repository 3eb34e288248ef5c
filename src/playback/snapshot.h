// What every hub operation returns and publishes: an independent copy of the
// stored session with the user's devices at that moment. Once built it is never
// changed, so one snapshot is shared by the reply and by every open stream of
// the user, and its text is written once, by the first of them that needs it,
// outside the hub's lock; every stream then sends that same text. The copy
// itself is cheap: song texts are shared with the stored session.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "playback/records.h"

namespace auralcrate::playback {

class SessionSnapshot {
public:
    SessionSnapshot(PlaybackSession session, std::vector<PlaybackDevice> devices)
        : session_(std::move(session)), devices_(std::move(devices)) {}
    SessionSnapshot(const SessionSnapshot&) = delete;
    SessionSnapshot& operator=(const SessionSnapshot&) = delete;

    const PlaybackSession& session() const { return session_; }
    // The user's devices, in no defined order.
    const std::vector<PlaybackDevice>& devices() const { return devices_; }

    // The text encode(*this) made on the first call; later calls, from any
    // thread, return that same text (the same object). A stream keeps only
    // the text while it writes.
    template <typename Encode>
    std::shared_ptr<const std::string> encodedOnce(Encode encode) const {
        std::call_once(encodedFlag_, [&] { encoded_ = std::make_shared<const std::string>(encode(*this)); });
        return encoded_;
    }

private:
    const PlaybackSession session_;
    const std::vector<PlaybackDevice> devices_;
    mutable std::once_flag encodedFlag_;
    mutable std::shared_ptr<const std::string> encoded_;
};

using Snapshot = std::shared_ptr<const SessionSnapshot>;

}  // namespace auralcrate::playback
