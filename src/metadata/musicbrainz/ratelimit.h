// The process-wide pacing of MusicBrainz requests: every request of every
// client, from any task, takes a slot here, so the whole process sends at most
// one request every two seconds, as the service asks of anonymous clients.
#pragma once

#include <chrono>

#include "net/interval_limiter.h"

namespace auralcrate::metadata::musicbrainz {

inline constexpr std::chrono::seconds kRequestInterval{2};

// Static state present from the start of the process; the first request goes at once.
net::IntervalLimiter& processLimiter();

}  // namespace auralcrate::metadata::musicbrainz
