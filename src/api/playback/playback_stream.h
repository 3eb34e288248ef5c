// The playback event stream of one open connection: the user's session as it
// changes, one frame per published snapshot, with a ping comment at a fixed
// rate so idle connections stay open through proxies.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/playback/playback_stream_periods.h"
#include "api/stream_share.h"
#include "http/response.h"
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

// Runs once the HTTP layer has given the stream its place, so a refused
// stream registers nothing and publishes nothing. Takes a place in the user's
// share (ending the user's oldest playback stream past it), subscribes the
// user's queue, registers the device (or reads the session without one),
// writes ": connected" and that snapshot's frame, then every snapshot the
// queue delivers and a ping every period, until a write fails (the client
// has gone) or the stream loses its place. The queue is cancelled on every
// way out; a device the stream registered stays until the prune.
void runPlaybackStream(playback::PlaybackHub& hub, StreamShare& share, const PlaybackStreamOpening& opening,
                       PlaybackStreamPeriods periods, http::StreamWriter& out);

}  // namespace auralcrate::api
