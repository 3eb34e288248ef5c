// How far back single listens are kept and the aggregates reach, read from
// the settings on every seeding.
#pragma once

#include <cstdint>

#include "config/settings_store.h"

namespace auralcrate::listening {

struct HistoryConfig {
    std::int64_t recentDays = 14;
    std::int64_t historyDays = 90;
    std::int64_t bucketDays = 7;
    std::int64_t maxBuckets = 26;
};

// The recent listens cover the shorter of the history window and the
// recency weighting, the aggregates the whole window. Unreadable settings
// give 14 and 90 days.
HistoryConfig loadHistoryConfig(config::SettingsStore& settings);

}  // namespace auralcrate::listening
