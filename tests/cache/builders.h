// Short constructors for payload records in tests.
#pragma once

#include "cache/payloads.h"

namespace auralcrate::cache::fixtures {

// Fields not set here keep their defaults, so the encoded item has just songId, playedAt and
// skipped.
inline RecentListen listenOf(std::string songId, std::int64_t playedAt = 1) {
    RecentListen l;
    l.songId = std::move(songId);
    l.playedAt = playedAt;
    return l;
}

// The top lists stay empty; a test that needs them fills them in on the returned bucket.
inline HistoryAggregateBucket bucketOf(std::int64_t start, std::int64_t end, std::int64_t plays = 0,
                                       std::int64_t listenMs = 0) {
    HistoryAggregateBucket b;
    b.bucketStart = start;
    b.bucketEnd = end;
    b.playCount = plays;
    b.listenMs = listenMs;
    return b;
}

}  // namespace auralcrate::cache::fixtures
