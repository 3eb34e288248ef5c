// A user's recent history: the single listens of the last days with the
// weekly aggregates of the older part of the window, kept in the cache and
// seeded from the database when the entry is missing or stale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cache/payloads.h"
#include "listening/history.h"
#include "support/result.h"

namespace auralcrate::listening {

inline constexpr std::int64_t kMaxRecentListens = 1000;
inline constexpr std::int64_t kDefaultRecentListens = 12;

struct SeededHistory {
    std::vector<cache::RecentListen> items;              // newest first
    std::vector<cache::HistoryAggregateBucket> buckets;  // newest first
    std::int64_t aggregatesUpdatedAt = 0;
    bool fromCache = false;
};

// The cached entry when it is valid; otherwise reads the recent listens,
// computes and stores the aggregates and caches both. Fails only when the
// recent listens cannot be read (nothing is stored then).
Result<SeededHistory> ensureRecentHistorySeeded(const History& history, const std::string& userId);

struct RecentListens {
    std::vector<cache::RecentListen> items;
    bool fromCache = false;
};

// The first `limit` recent listens (below 1: 12; above 1000: 1000).
Result<RecentListens> getRecentListens(const History& history, const std::string& userId, std::int64_t limit);

// The user's listens of the last `recentDays` days (below 1: 14), newest
// first, at most 1000.
Result<std::vector<cache::RecentListen>> loadRecentHistory(db::Executor& db, const Clock& clock,
                                                           const std::string& userId,
                                                           std::int64_t recentDays);

}  // namespace auralcrate::listening
