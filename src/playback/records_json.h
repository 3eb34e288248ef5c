// Reading the playback records from the JSON the clients send.
//
// The body is read in one pass that builds no JSON tree: the members the
// server uses are taken as they come, and each song object is kept as the
// compact text of its span of the body (song_text.h). Nesting is refused past
// jsonread::kMaxDepth, as for every JSON the server reads.
//
// Reading is strict about types and lenient about presence: a missing or null
// member takes the zero value of its type (not the value of a new session), a
// member of another type is an error naming its path. Integers must be whole
// numbers that fit 64 bits. Of a member given twice the last counts.
#pragma once

#include <cstddef>
#include <string_view>

#include "playback/records.h"
#include "support/result.h"

namespace auralcrate::playback {

// The body of a command request. A text past its limit (records.h) is an
// error, except the device name, which is cut. Song objects past
// kMaxStateSongBytes are not kept: the request comes back with
// stateOverBudget set (and no state) once the rest of the body has been read.
Result<PlaybackCommandRequest> readPlaybackCommandRequest(std::string_view body);

// The bytes the queue and the current song take as the replies write them
// (compact, "<", ">" and "&" as six-character escapes): the sizes of their
// texts, a current song without members not counted.
std::size_t songObjectsWrittenSize(const PlaybackState& state);

}  // namespace auralcrate::playback
