// The per-user payload records kept in the cache, their JSON forms, and the
// builders that keep each payload within its size limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace auralcrate::cache {

// Recent-history limits: items and buckets kept, and the JSON size aimed at.
inline constexpr std::size_t kRecentMaxItems = 1000;
inline constexpr std::size_t kRecentMaxBuckets = 26;
inline constexpr std::size_t kRecentMaxBytes = 262144;
// Recommendation-list limits.
inline constexpr std::size_t kRecommendationMaxItems = 120;
inline constexpr std::size_t kRecommendationMaxBytes = 98304;

struct RecentListen {
    std::string songId;
    std::int64_t playedAt = 0;
    std::int64_t listenMs = 0;
    std::int64_t durationMs = 0;
    bool skipped = false;
    std::int64_t skipMs = 0;
    std::string contextSongId;
    std::string source;
    std::string listeningMode;
    bool operator==(const RecentListen&) const = default;
};

struct HistoryAggregateItem {
    std::string id;
    std::string name;
    std::int64_t count = 0;
    bool operator==(const HistoryAggregateItem&) const = default;
};

struct HistoryAggregateBucket {
    std::int64_t bucketStart = 0;
    std::int64_t bucketEnd = 0;
    std::int64_t playCount = 0;
    std::int64_t listenMs = 0;
    std::vector<HistoryAggregateItem> topSongs;
    std::vector<HistoryAggregateItem> topArtists;
    std::vector<HistoryAggregateItem> topGenres;
    bool operator==(const HistoryAggregateBucket&) const = default;
};

// A user's recent listens (newest first) with the weekly aggregates.
struct RecentHistoryPayload {
    std::vector<RecentListen> items;
    std::vector<HistoryAggregateBucket> aggregates;
    std::int64_t aggregatesUpdatedAt = 0;
    bool operator==(const RecentHistoryPayload&) const = default;
};

// The preferences a recommendation list was computed with.
struct RecommendationPrefs {
    double familiarity = 0;
    double exploration = 0;
    double recency = 0;
    bool enabled = false;
    std::string listeningMode;
    std::int64_t recResetAt = 0;
    bool operator==(const RecommendationPrefs&) const = default;
};

// A user's last computed recommendation list, best first.
struct RecommendationCache {
    std::vector<std::string> songIds;
    std::int64_t generatedAt = 0;
    RecommendationPrefs prefs;
    bool operator==(const RecommendationCache&) const = default;
};

// A payload as it will be stored: the kept parts and their JSON text.
struct BuiltRecentHistory {
    RecentHistoryPayload payload;
    std::string json;
};
struct BuiltRecommendation {
    RecommendationCache payload;
    std::string json;
};

// Keeps the first 1000 items and 26 buckets, then drops buckets from the end,
// then items from the end (at least one stays), while the JSON is over the
// byte limit. A payload still over the limit is returned all the same.
Result<BuiltRecentHistory> buildRecentHistoryPayload(std::vector<RecentListen> items,
                                                     std::vector<HistoryAggregateBucket> buckets,
                                                     std::int64_t aggregatesUpdatedAt);

// Keeps the first 120 ids, then drops ids from the end (at least one stays)
// while the JSON is over the byte limit; "generatedAt" is set to `now`.
Result<BuiltRecommendation> buildRecommendationPayload(std::vector<std::string> songIds,
                                                       const RecommendationPrefs& prefs, std::int64_t now);

// The stored JSON read back; nullopt when it is not a payload of that kind.
std::optional<RecentHistoryPayload> parseRecentHistoryPayload(std::string_view json);
std::optional<RecommendationCache> parseRecommendationCache(std::string_view json);

}  // namespace auralcrate::cache
