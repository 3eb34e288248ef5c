// The process-wide in-memory key-value store: the plain entry "storage_bytes"
// and the per-user entries for recent listening history and the last
// recommendation list. Nothing is persisted; the store cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cache/payloads.h"
#include "support/clock.h"
#include "support/result.h"

namespace auralcrate::cache {

// Per-user entries are valid this long after their last write or touch...
inline constexpr std::int64_t kUserEntryValiditySeconds = 600;
// ...and the sweep removes them once they are this old.
inline constexpr std::int64_t kSweepMaxAgeSeconds = 1800;
inline constexpr std::string_view kUserKeyPrefix = "user:";
inline constexpr std::string_view kStorageBytesKey = "storage_bytes";

std::string recentHistoryKey(const std::string& userId);   // "user:%s:recent:v1"
std::string recommendationKey(const std::string& userId);  // "user:%s:rec:v1"

struct RecommendationHit {
    RecommendationCache cache;
    // The time of the entry's last write or touch (differs from generatedAt after a touch).
    std::int64_t updatedAt = 0;
};

class Cache {
public:
    explicit Cache(const Clock& clock = SystemClock::instance()) : clock_(clock) {}
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // Plain entries: no expiry is applied.
    std::optional<std::string> get(const std::string& key) const;
    void set(const std::string& key, std::string value);
    void remove(const std::string& key);
    // Not found when missing or not a base-10 64-bit integer.
    std::optional<std::int64_t> getInt(const std::string& key) const;
    void setInt(const std::string& key, std::int64_t value);

    // Recent history. A miss, an expired entry and an unreadable entry all
    // answer nullopt (the last two remove the entry).
    std::optional<RecentHistoryPayload> getRecentHistoryPayload(const std::string& userId);
    Status setRecentHistoryPayload(const std::string& userId, std::vector<RecentListen> items,
                                   std::vector<HistoryAggregateBucket> buckets,
                                   std::int64_t aggregatesUpdatedAt);
    // Puts the listen first (dropping older listens of the same song), keeping
    // the buckets; one read-modify-write under the exclusive lock, so
    // concurrent listens never lose an item.
    Status updateRecentHistory(const std::string& userId, const RecentListen& listen);

    // Recommendation list.
    std::optional<RecommendationHit> getRecommendationCache(const std::string& userId);
    Status setRecommendationCache(const std::string& userId, std::vector<std::string> songIds,
                                  const RecommendationPrefs& prefs);
    void deleteRecommendationCache(const std::string& userId);
    // Renews an existing list for another validity period; creates nothing.
    void touchRecommendationCache(const std::string& userId);

    // One pass of the periodic sweep: removes every "user:" entry last written
    // or touched more than 1800 seconds ago.
    void sweep();

private:
    friend struct CacheProbe;  // tests look at an entry's time of writing

    struct Entry {
        std::string value;
        std::int64_t updatedAt = 0;
        // Changes with every write or touch, so a reader can tell whether the
        // entry it judged stale is still the one in the map.
        std::uint64_t version = 0;
    };

    bool isFresh(std::int64_t updatedAt, std::int64_t now) const {
        return updatedAt > 0 && now - updatedAt <= kUserEntryValiditySeconds;
    }
    std::optional<Entry> find(const std::string& key) const;
    // Caller holds the exclusive lock.
    void store(const std::string& key, std::string value);
    void removeIfUnchanged(const std::string& key, std::uint64_t version);
    std::int64_t elapsedMs(std::int64_t startNanos) const;

    const Clock& clock_;
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t nextVersion_ = 1;
};

}  // namespace auralcrate::cache
