// The per-user cached recommendation list: hits, misses and the bypass.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "recommend/preferences.h"
#include "recommend_fixture.h"
#include "testsupport/captured_log.h"

namespace auralcrate::recommend {
namespace {

using fixtures::kUser;

// Asks for recommendations through the cache and checks from the fromCache flag, the log and the
// stored entry whether the list was computed or reused. A miss computes at least 60 ids, stores
// them and returns the part asked for; later calls are served from that entry while it is fresh,
// not empty and made with matching preferences. The tests move the fixture's clock, change
// preferences or write entries directly to reach each of these states.
class CachedListTest : public fixtures::RecommendTest {
protected:
    void SetUp() override {
        // Seventy songs are more than the 60 of a small miss, so the tests can tell a limited list
        // from the whole library. Titles and artists all differ, so none is merged as a duplicate.
        for (int i = 0; i < 70; ++i) {
            addSong(fmt::format("s{:02}", i), fmt::format("Title {}", i), fmt::format("Artist {}", i),
                    "rock");
        }
    }
    CachedRecommendations cached(int count, const std::string& context = "") {
        auto result = getRecommendedSongsCached(engine, kUser, context, count);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
        return result.ok() ? *result : CachedRecommendations{};
    }
    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(CachedListTest, MissComputesSixtyAndLaterSmallerCallsHit) {
    testsupport::CapturedLog log;
    const auto first = cached(10);
    EXPECT_FALSE(first.fromCache);
    EXPECT_EQ(first.songIds.size(), 10u);
    EXPECT_TRUE(contains(log.lines(), "recommendation cache miss user=u1 computed=60"));
    auto entry = cache.getRecommendationCache(kUser);
    ASSERT_TRUE(entry.has_value());
    ASSERT_EQ(entry->cache.songIds.size(), 60u);
    EXPECT_EQ(std::vector<std::string>(entry->cache.songIds.begin(), entry->cache.songIds.begin() + 10),
              first.songIds);

    // The hit is 100 seconds later, yet the log below still shows kNow as updated_at: a hit does
    // not renew the entry.
    clock.advanceSeconds(100);
    log.clear();
    const auto second = cached(20);
    EXPECT_TRUE(second.fromCache);
    EXPECT_EQ(second.songIds,
              std::vector<std::string>(entry->cache.songIds.begin(), entry->cache.songIds.begin() + 20));
    EXPECT_TRUE(contains(
        log.lines(), fmt::format("recommendation cache hit user=u1 size=60 updated_at={}", fixtures::kNow)));
    // A count of 0 means the whole entry. A count above its size is still a hit and gives the 60
    // stored ids, although the library has 70.
    EXPECT_EQ(cached(0).songIds.size(), 60u);
    EXPECT_EQ(cached(500).songIds.size(), 60u);
}

// The 60 is a minimum, not a limit: asking for 100 ranks the library and returns all 70 songs.
TEST_F(CachedListTest, LargerCountOnAMissIsComputedWhole) {
    const auto all = cached(100);
    EXPECT_FALSE(all.fromCache);
    EXPECT_EQ(all.songIds.size(), 70u);
    // The cache keeps at most 120 ids; all 70 fit.
    EXPECT_EQ(cache.getRecommendationCache(kUser)->cache.songIds.size(), 70u);
}

TEST_F(CachedListTest, TinySliderChangeHitsAndAModeChangeMisses) {
    setPreferences(0.5, 0.5, 0.5, "default");
    ASSERT_FALSE(cached(10).fromCache);
    // A difference of 0.00005 counts as the same preferences. The listening mode has no such
    // tolerance.
    setPreferences(0.50005, 0.5, 0.5, "default");
    EXPECT_TRUE(cached(10).fromCache);
    setPreferences(0.5, 0.5, 0.5, "focus");
    EXPECT_FALSE(cached(10).fromCache);
    EXPECT_EQ(cache.getRecommendationCache(kUser)->cache.prefs.listeningMode, "focus");
    // The entry holds the values after the mode is applied: the slider was set to 0.5, but "focus"
    // makes it 0.8.
    EXPECT_NEAR(cache.getRecommendationCache(kUser)->cache.prefs.familiarity, 0.8, 1e-12);
    EXPECT_TRUE(cached(10).fromCache);
}

TEST_F(CachedListTest, ExpiredOrEmptyEntryIsAMiss) {
    ASSERT_FALSE(cached(10).fromCache);
    // An entry was still used after 100 seconds, but at 601 it has expired. The miss stores a new
    // one, which is then replaced by a fresh but empty list to show that emptiness alone also
    // causes a miss.
    clock.advanceSeconds(601);
    EXPECT_FALSE(cached(10).fromCache);
    ASSERT_TRUE(cache.setRecommendationCache(kUser, {}, toCachePrefs(UserPreferences{})).ok());
    EXPECT_FALSE(cached(10).fromCache);
}

// "stale" is no song of the library, so it can only come from the cache. The call with a context
// song neither returns nor overwrites it, and the plain call afterwards still gets it.
TEST_F(CachedListTest, ContextSongBypassesTheCacheBothWays) {
    ASSERT_TRUE(cache.setRecommendationCache(kUser, {"stale"}, toCachePrefs(UserPreferences{})).ok());
    const auto withContext = cached(5, "s01");
    EXPECT_FALSE(withContext.fromCache);
    EXPECT_EQ(withContext.songIds.size(), 5u);
    EXPECT_EQ(cache.getRecommendationCache(kUser)->cache.songIds, std::vector<std::string>{"stale"});
    EXPECT_EQ(cached(5).songIds, std::vector<std::string>{"stale"});
}

}  // namespace
}  // namespace auralcrate::recommend
