// How often an open playback stream sends its ping comment.
#pragma once

#include <chrono>

namespace auralcrate::api {

// Counted from the stream's start, whether or not frames went out in between.
// Tests shorten it.
struct PlaybackStreamPeriods {
    std::chrono::milliseconds ping{20'000};
};

}  // namespace auralcrate::api
