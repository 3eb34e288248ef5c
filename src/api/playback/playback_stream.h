// The playback event stream of one open connection: the user's session as it
// changes, one frame per published snapshot, with a ping comment at a fixed
// rate so idle connections stay open through proxies.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/playback/playback_stream_periods.h"
#include "api/stream_share.h"
#include "http/event_source.h"
#include "playback/hub.h"
#include "playback/snapshot.h"

namespace auralcrate::api {

// "data: " + the snapshot as compact JSON + a blank line; written once per
// snapshot, by whichever of its reply and its streams needs it first, and
// then the same text for all of them.
std::shared_ptr<const std::string> playbackFrame(const playback::Snapshot& snapshot);
// The snapshot's JSON inside its frame: what a reply answers.
std::string_view playbackFrameJson(const std::string& frame);

// Who opens the stream: the user and, when not empty, the device it registers.
struct PlaybackStreamOpening {
    std::string userId;
    std::string deviceId;
    std::string deviceName;
    // The sign-in session it was opened with; the stream ends with it.
    std::string sessionId;
};

// The stream's source. It does nothing until the HTTP layer opens it, so a
// refused stream registers nothing and publishes nothing. Opening subscribes
// a queue for the user and the device (which wakes the stream on every
// snapshot and holds only the latest one), takes a place in the user's share
// (ending the user's oldest playback stream past it), and registers the
// device (or reads the session without one).
// The first step sends ": connected" and that snapshot's frame; later steps
// send the snapshot waiting in the queue and a ping every period (a due ping
// first; pings a slow client made late are not made up for). The stream ends
// when the HTTP layer lets it go (the client left, the stream lost its place,
// its sign-in ended): the subscription is cancelled and the place given back
// on every way out. A device the stream registered stays listed until the
// prune; while it is the active device, its last stream's end starts the
// hub's grace for its return.
class PlaybackStream final : public http::EventSource {
public:
    PlaybackStream(playback::PlaybackHub& hub, StreamShare& share, PlaybackStreamOpening opening,
                   PlaybackStreamPeriods periods)
        : hub_(hub), share_(share), opening_(std::move(opening)), periods_(periods) {}

    void open(const http::StreamLink& link) override;
    http::StreamStep next(http::StreamStep::Clock::time_point now) override;

private:
    playback::PlaybackHub& hub_;
    StreamShare& share_;
    const PlaybackStreamOpening opening_;
    const PlaybackStreamPeriods periods_;
    std::optional<playback::PlaybackSubscription> subscription_;
    std::optional<StreamShare::Place> place_;
    playback::Snapshot first_;
    bool started_ = false;
    http::StreamStep::Clock::time_point nextPing_{};
};

}  // namespace auralcrate::api
