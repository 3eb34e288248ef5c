// Weekly aggregates of the older part of the listening window: per
// epoch-aligned bucket the plays, the listened time and the top songs,
// artists and genres, kept in the recent-history entry and written to
// listening_history_aggregates.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cache/payloads.h"
#include "db/database.h"
#include "listening/history_config.h"
#include "support/clock.h"
#include "support/result.h"

namespace auralcrate::listening {

inline constexpr std::size_t kTopItemsPerBucket = 20;

struct AggregateOutcome {
    // Newest first. Empty when a query failed; all of them when only a
    // table write failed.
    std::vector<cache::HistoryAggregateBucket> buckets;
    std::optional<Error> error;
};

// Buckets over the listens from historyDays to recentDays before now, the
// newest ceil((historyDays - recentDays) / bucketDays) of them (at most
// maxBuckets); nothing when the range is empty.
AggregateOutcome computeAndStoreAggregates(db::Executor& db, const Clock& clock, const std::string& userId,
                                           const HistoryConfig& config);

// The stored form of a bucket's list: a JSON array of {"id","name","count"},
// or the JSON literal null for an empty list.
std::string aggregateItemsText(const std::vector<cache::HistoryAggregateItem>& items);

}  // namespace auralcrate::listening
