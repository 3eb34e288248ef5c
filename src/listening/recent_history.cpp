/*
 * Serves a user's recent listens from the cache and rebuilds the entry from the database when the
 * cache has none to give. A rebuild reads the listens first, then computes the aggregates, then
 * stores both; only the first step can fail the call, the other two log and go on.
 * getRecentListens sits on top and cuts the seeded list to the length asked for.
 */
#include "listening/recent_history.h"

#include <algorithm>

#include "listening/aggregates.h"
#include "listening/history_config.h"
#include "support/log.h"

namespace auralcrate::listening {
namespace {

constexpr std::int64_t kDefaultRecentDays = 14;

}  // namespace

Result<std::vector<cache::RecentListen>> loadRecentHistory(db::Executor& db, const Clock& clock,
                                                           const std::string& userId,
                                                           std::int64_t recentDays) {
    if (recentDays < 1) recentDays = kDefaultRecentDays;
    // The window is counted back from this moment, not from midnight: 14 days reach back 1,209,600
    // seconds.
    const std::int64_t since = clock.nowSeconds() - recentDays * kSecondsPerDay;
    auto rows = db.query(
        "SELECT song_id, played_at, listened_ms, duration_ms, skipped, skip_ms, context_song_id, source, "
        "listening_mode FROM listening_history WHERE user_id = ? AND played_at >= ? "
        "ORDER BY played_at DESC LIMIT ?",
        {userId, since, kMaxRecentListens});
    if (!rows) return rows.error();
    std::vector<cache::RecentListen> listens;
    listens.reserve(rows->rows.size());
    for (const db::Row& row : rows->rows) {
        // A row without a song id is left out, so the result can be shorter than the rows read.
        if (row.isNull(0)) continue;
        listens.push_back({row.text(0), row.integer(1), row.integer(2), row.integer(3), row.integer(4) == 1,
                           row.integer(5), row.text(6), row.text(7), row.text(8)});
    }
    return listens;
}

Result<SeededHistory> ensureRecentHistorySeeded(const History& history, const std::string& userId) {
    if (auto cached = history.cache.getRecentHistoryPayload(userId)) {
        return SeededHistory{std::move(cached->items), std::move(cached->aggregates),
                             cached->aggregatesUpdatedAt, true};
    }
    // The settings are read only on a cache miss, so a hit costs no work on the database here.
    const HistoryConfig config = loadHistoryConfig(history.settings);
    auto listens = loadRecentHistory(history.db, history.clock, userId, config.recentDays);
    if (!listens) return listens.error();

    // Runs only once the listens are in hand. After an error the outcome's buckets are still used
    // as they are.
    AggregateOutcome aggregates = computeAndStoreAggregates(history.db, history.clock, userId, config);
    if (aggregates.error) log::printf("Failed to compute aggregates: {}", aggregates.error->message);

    SeededHistory seeded{std::move(*listens), std::move(aggregates.buckets), history.clock.nowSeconds(),
                         false};
    // The values are stored before they are returned, and a failed store costs the caller nothing:
    // the same data goes back with fromCache false.
    if (auto stored = history.cache.setRecentHistoryPayload(userId, seeded.items, seeded.buckets,
                                                            seeded.aggregatesUpdatedAt);
        !stored) {
        log::printf("Failed to seed recent history cache: {}", stored.error().message);
    }
    return seeded;
}

Result<RecentListens> getRecentListens(const History& history, const std::string& userId,
                                       std::int64_t limit) {
    if (limit < 1) limit = kDefaultRecentListens;
    // With the limit now between 1 and 1000, the casts to size_t below cannot wrap a negative
    // number.
    limit = std::min(limit, kMaxRecentListens);
    auto seeded = ensureRecentHistorySeeded(history, userId);
    if (!seeded) return seeded.error();
    std::vector<cache::RecentListen> items = std::move(seeded->items);
    // Cuts from the back. Only this answer is shortened; the seeding above has already cached the
    // full list.
    if (items.size() > static_cast<std::size_t>(limit)) items.resize(static_cast<std::size_t>(limit));
    return RecentListens{std::move(items), seeded->fromCache};
}

}  // namespace auralcrate::listening
