// The per-user recommendation-list entry "user:%s:rec:v1".
#include <mutex>

#include "cache/cache.h"
#include "support/log.h"

namespace auralcrate::cache {

// Copies the entry under the shared lock, then checks its age and parses it without one; each way
// of failing is logged under its own word and answers nullopt.
std::optional<RecommendationHit> Cache::getRecommendationCache(const std::string& userId) {
    const std::int64_t start = clock_.nowNanos();
    const std::string key = recommendationKey(userId);
    auto entry = find(key);
    if (!entry) {
        log::printf("cache recommendation miss user={} duration_ms={}", userId, elapsedMs(start));
        return std::nullopt;
    }
    if (!isFresh(entry->updatedAt, clock_.nowSeconds())) {
        // A touch or write since the copy was taken has changed the version, so a list renewed in
        // that moment is kept.
        removeIfUnchanged(key, entry->version);
        log::printf("cache recommendation expired user={} duration_ms={}", userId, elapsedMs(start));
        return std::nullopt;
    }
    auto payload = parseRecommendationCache(entry->value);
    if (!payload) {
        removeIfUnchanged(key, entry->version);
        log::printf("cache recommendation corrupt user={} duration_ms={}", userId, elapsedMs(start));
        return std::nullopt;
    }
    log::printf("cache recommendation hit user={} items={} bytes={} max_items={} max_bytes={} duration_ms={}",
                userId, payload->songIds.size(), entry->value.size(), kRecommendationMaxItems,
                kRecommendationMaxBytes, elapsedMs(start));
    // The time comes from the same copy as the list, so the two belong together even if the entry
    // has changed since.
    return RecommendationHit{std::move(*payload), entry->updatedAt};
}

Status Cache::setRecommendationCache(const std::string& userId, std::vector<std::string> songIds,
                                     const RecommendationPrefs& prefs) {
    const std::int64_t start = clock_.nowNanos();
    // This time becomes generatedAt. store reads the clock again for updatedAt, which can
    // therefore be slightly later.
    auto built = buildRecommendationPayload(std::move(songIds), prefs, clock_.nowSeconds());
    // A non-finite preference ends here, with the earlier list still cached.
    if (!built) return built.error();
    set(recommendationKey(userId), built->json);
    log::printf("cache recommendation set user={} items={} bytes={} max_items={} max_bytes={} duration_ms={}",
                userId, built->payload.songIds.size(), built->json.size(), kRecommendationMaxItems,
                kRecommendationMaxBytes, elapsedMs(start));
    return {};
}

void Cache::deleteRecommendationCache(const std::string& userId) {
    remove(recommendationKey(userId));
}

void Cache::touchRecommendationCache(const std::string& userId) {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(recommendationKey(userId));
    if (it == entries_.end()) return;
    // Only the stamp moves; the stored text, with its generatedAt, stays as it was.
    it->second.updatedAt = clock_.nowSeconds();
    // Without a new version, a reader that copied the entry before the touch and found it expired
    // would erase the renewed list.
    it->second.version = nextVersion_++;
}

}  // namespace auralcrate::cache
