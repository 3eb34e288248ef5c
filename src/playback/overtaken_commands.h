// Commands overtaken by what happened after they were sent. A device's link
// can hold its requests for a while (a stalled network) and deliver them
// late, or a browser sends again a request whose connection broke: a "next"
// that a laptop sent at the end of its song then reaches the hub after
// another device took the role and plays a song of its own. The revision a
// command carries says what its sender had seen, and so what the command was
// about.
#pragma once

#include <cstdint>

#include "playback/records.h"

namespace auralcrate::playback {

// What a command from a device that does not hold the role is judged by.
struct CommandTimes {
    // The revision from which the current song has been the current one.
    std::int64_t songSince = 0;
    // The revision at which the sender lost the role; 0 when it has not held
    // it since the session began.
    std::int64_t roleLostAt = 0;
};

// Whether a command of a device that is not the active one changes nothing,
// since it was sent about a playback that is gone: while its sender still
// held the role (it was that device's own next or pause, not a request for
// the device that plays now), or, for the commands that act on the playing
// song (next, previous, seek), before that song became the current one. A
// sender whose revision is unknown (0) is taken at its word, and so are
// "transfer" (taking the role is always asked for on purpose) and "sync"
// (which from such a device changes nothing anyway).
bool overtakenCommand(const PlaybackCommandRequest& request, const CommandTimes& times);

}  // namespace auralcrate::playback
