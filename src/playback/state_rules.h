// The pure rules that keep a received state consistent and that carry out a
// transport command on a state. The server never reads shuffle or autoplay:
// wrapping at the end of the queue, fetching more songs and repeating are the
// active device's decisions, which it reports with a "sync".
#pragma once

#include "playback/records.h"

namespace auralcrate::playback {

// The consistent form of a state: the index inside the queue (or -1), the
// current song taken from the indexed entry or the index found from the
// current song's "id", and volume, duration and position clamped.
PlaybackState normalizePlaybackState(PlaybackState state);

// The state after the request's command: the request's own state (normalised)
// replaces the given one when it carries one, then the command word acts on it,
// then the result is normalised again.
PlaybackState applyPlaybackCommand(const PlaybackState& state, const PlaybackCommandRequest& request);

// applyPlaybackCommand for a request without a state, on a state that is
// normalised already (as every stored one is). The same result without the
// lookup of the current song in the queue, which would find nothing again:
// a command moves only to an entry it names.
PlaybackState applyStatelessCommand(const PlaybackState& normalized, const PlaybackCommandRequest& request);

}  // namespace auralcrate::playback
