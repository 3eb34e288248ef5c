// The playback event stream of one open connection: the user's session as it
// changes, one frame per published snapshot, with a ping comment at a fixed
// rate so idle connections stay open through proxies.
#pragma once

#include <string>

#include "api/playback/playback_stream_periods.h"
#include "http/response.h"
#include "playback/hub.h"
#include "playback/snapshot.h"

namespace auralcrate::api {

// "data: " + the snapshot as compact JSON + a blank line; encoded once per
// snapshot however many streams send it.
const std::string& playbackFrame(const playback::Snapshot& snapshot);

// Subscribes the user's stream queue, writes ": connected" and the frame of
// the first snapshot, then every snapshot the queue delivers and a ping every
// period, until a write fails (the client has gone). The queue is cancelled on
// every way out; a device the stream registered stays until the prune.
void runPlaybackStream(playback::PlaybackHub& hub, const std::string& userId, const playback::Snapshot& first,
                       PlaybackStreamPeriods periods, http::StreamWriter& out);

}  // namespace auralcrate::api
