// What the listening history reads and writes: the database, the settings,
// the cache with the users' recent-history entries, and the clock.
#pragma once

#include "cache/cache.h"
#include "config/settings_store.h"
#include "db/database.h"
#include "support/clock.h"

namespace auralcrate::listening {

struct History {
    db::Database& db;
    config::SettingsStore& settings;
    cache::Cache& cache;
    const Clock& clock;
};

inline constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace auralcrate::listening
