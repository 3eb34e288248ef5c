// The per-user recent-history entry "user:%s:recent:v1".
#include <mutex>

#include "cache/cache.h"
#include "support/log.h"

namespace auralcrate::cache {
namespace {

// The counts and bytes are those left after trimming, printed beside the limits so that a payload
// that was cut can be recognised. The byte count can exceed its limit when a single item is too
// large.
void logRecentHistory(std::string_view what, const std::string& userId, const BuiltRecentHistory& built,
                      std::int64_t durationMs) {
    log::printf(
        "cache recent history {} user={} items={} buckets={} bytes={} max_items={} max_buckets={} "
        "max_bytes={} "
        "duration_ms={} aggregates_updated_at={}",
        what, userId, built.payload.items.size(), built.payload.aggregates.size(), built.json.size(),
        kRecentMaxItems, kRecentMaxBuckets, kRecentMaxBytes, durationMs, built.payload.aggregatesUpdatedAt);
}

}  // namespace

// Works on a copy taken by find, so judging and parsing a large entry holds no lock. The entry may
// change meanwhile, which is why removals go by version.
std::optional<RecentHistoryPayload> Cache::getRecentHistoryPayload(const std::string& userId) {
    const std::int64_t start = clock_.nowNanos();
    const std::string key = recentHistoryKey(userId);
    auto entry = find(key);
    if (!entry) {
        log::printf("cache recent history miss user={} duration_ms={}", userId, elapsedMs(start));
        return std::nullopt;
    }
    // An age of 600 seconds is still fresh; 601 is expired.
    if (!isFresh(entry->updatedAt, clock_.nowSeconds())) {
        removeIfUnchanged(key, entry->version);
        log::printf("cache recent history expired user={} duration_ms={}", userId, elapsedMs(start));
        return std::nullopt;
    }
    auto payload = parseRecentHistoryPayload(entry->value);
    if (!payload) {
        removeIfUnchanged(key, entry->version);
        log::printf("cache recent history corrupt user={} duration_ms={}", userId, elapsedMs(start));
        return std::nullopt;
    }
    log::printf(
        "cache recent history hit user={} items={} buckets={} bytes={} max_items={} max_buckets={} "
        "max_bytes={} "
        "duration_ms={}",
        userId, payload->items.size(), payload->aggregates.size(), entry->value.size(), kRecentMaxItems,
        kRecentMaxBuckets, kRecentMaxBytes, elapsedMs(start));
    return payload;
}

Status Cache::setRecentHistoryPayload(const std::string& userId, std::vector<RecentListen> items,
                                      std::vector<HistoryAggregateBucket> buckets,
                                      std::int64_t aggregatesUpdatedAt) {
    const std::int64_t start = clock_.nowNanos();
    auto built = buildRecentHistoryPayload(std::move(items), std::move(buckets), aggregatesUpdatedAt);
    // Nothing has been stored yet, so a failed build leaves the previous entry in place.
    if (!built) return built.error();
    set(recentHistoryKey(userId), built->json);
    logRecentHistory("set", userId, *built, elapsedMs(start));
    return {};
}

Status Cache::updateRecentHistory(const std::string& userId, const RecentListen& listen) {
    const std::int64_t start = clock_.nowNanos();
    const std::string key = recentHistoryKey(userId);
    // The mutex is not recursive: from here on the map and store are used directly, because find
    // or set would lock it again and hang.
    std::unique_lock lock(mutex_);
    const std::int64_t now = clock_.nowSeconds();

    RecentHistoryPayload old;
    if (auto it = entries_.find(key); it != entries_.end() && isFresh(it->second.updatedAt, now)) {
        // An expired or unreadable entry counts as empty, so the history starts over with this
        // listen alone and without buckets. store overwrites the old entry, so it needs no
        // removal.
        old = parseRecentHistoryPayload(it->second.value).value_or(RecentHistoryPayload{});
    }
    std::vector<RecentListen> items;
    items.reserve(std::min(old.items.size() + 1, kRecentMaxItems));
    items.push_back(listen);
    for (auto& item : old.items) {
        // With 1000 old listens of other songs, the new one takes the first place and the oldest
        // falls off.
        if (items.size() >= kRecentMaxItems) break;
        // For old songs A, B, C and a new listen of B the result is B, A, C.
        if (item.songId != listen.songId) items.push_back(std::move(item));
    }
    auto built =
        buildRecentHistoryPayload(std::move(items), std::move(old.aggregates), old.aggregatesUpdatedAt);
    if (!built) return built.error();
    store(key, built->json);
    // Released before logging, so that writing the log line holds up no other thread.
    lock.unlock();
    logRecentHistory("update", userId, *built, elapsedMs(start));
    return {};
}

}  // namespace auralcrate::cache
