// What every hub operation returns and publishes: an independent copy of the
// stored session with the user's devices at that moment. Once built it is
// never changed, so one snapshot is shared by the reply and by every open
// stream of the user. The copy itself is cheap: song texts are shared with
// the stored session.
//
// A snapshot is written to text in two parts, outside the hub's lock, by the
// first of its readers that needs it. The session's part, nearly all of the
// bytes, belongs to the session as it stands (a SessionVersion): every
// snapshot the hub takes until the session next changes shares it, so the
// devices that register meanwhile (each one a snapshot at the same revision)
// do not each cost a text of the whole session. The device list is the
// snapshot's own, and small.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "playback/records.h"

namespace auralcrate::playback {

// The stored session between two changes.
class SessionVersion {
public:
    explicit SessionVersion(PlaybackSession session) : session_(std::move(session)) {}
    SessionVersion(const SessionVersion&) = delete;
    SessionVersion& operator=(const SessionVersion&) = delete;

    const PlaybackSession& session() const { return session_; }

    // The text encode(session()) makes: the same object for every caller
    // while any of them still holds it. The version itself does not keep it
    // (the hub keeps the version of every user), so a text nobody sends any
    // more is let go, and written again only if the session is asked for again.
    template <typename Encode>
    std::shared_ptr<const std::string> encoded(Encode encode) const {
        std::lock_guard lock(textMutex_);
        if (auto text = text_.lock()) return text;
        auto text = std::make_shared<const std::string>(encode(session_));
        text_ = text;
        return text;
    }

private:
    const PlaybackSession session_;
    mutable std::mutex textMutex_;
    mutable std::weak_ptr<const std::string> text_;
};

class SessionSnapshot {
public:
    SessionSnapshot(std::shared_ptr<const SessionVersion> version, std::vector<PlaybackDevice> devices)
        : version_(std::move(version)), devices_(std::move(devices)) {}
    // A snapshot of a session of its own (tests).
    SessionSnapshot(PlaybackSession session, std::vector<PlaybackDevice> devices)
        : SessionSnapshot(std::make_shared<const SessionVersion>(std::move(session)), std::move(devices)) {}
    SessionSnapshot(const SessionSnapshot&) = delete;
    SessionSnapshot& operator=(const SessionSnapshot&) = delete;

    const PlaybackSession& session() const { return version_->session(); }
    const std::shared_ptr<const SessionVersion>& version() const { return version_; }
    // The user's devices, in no defined order.
    const std::vector<PlaybackDevice>& devices() const { return devices_; }

    // The session's text (SessionVersion::encoded), which the snapshot keeps
    // from the first call on: a snapshot waiting in a stalled stream's queue
    // keeps its text for every stream it waits in.
    template <typename Encode>
    std::shared_ptr<const std::string> sessionText(Encode encode) const {
        std::call_once(sessionFlag_, [&] { sessionText_ = version_->encoded(encode); });
        return sessionText_;
    }
    // The text encode(devices()) made on the first call; later calls, from
    // any thread, return that same object.
    template <typename Encode>
    std::shared_ptr<const std::string> devicesText(Encode encode) const {
        std::call_once(devicesFlag_,
                       [&] { devicesText_ = std::make_shared<const std::string>(encode(devices_)); });
        return devicesText_;
    }

private:
    const std::shared_ptr<const SessionVersion> version_;
    const std::vector<PlaybackDevice> devices_;
    mutable std::once_flag sessionFlag_;
    mutable std::shared_ptr<const std::string> sessionText_;
    mutable std::once_flag devicesFlag_;
    mutable std::shared_ptr<const std::string> devicesText_;
};

using Snapshot = std::shared_ptr<const SessionSnapshot>;

}  // namespace auralcrate::playback
