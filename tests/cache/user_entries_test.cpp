/*
 * Covers the per-user entries of the cache, recent history and recommendations: their keys,
 * 600-second life, log lines, limits and the clean-up of expired or unreadable text. An update
 * reads the stored history, puts the new listen in front and writes the result back, starting from
 * nothing when the old entry can't be used. Time comes from a manual clock, and CacheProbe shows
 * what is stored without logging or removing anything. The last test places a write between a
 * stale read and its clean-up.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "cache/builders.h"
#include "cache/cache.h"
#include "testsupport/cache_probe.h"
#include "testsupport/captured_log.h"
#include "testsupport/manual_clock.h"

namespace auralcrate::cache {
namespace {

using fixtures::bucketOf;
using fixtures::listenOf;

using nlohmann::json;

// The order of the members matters: the cache is built on the clock, so the clock must be declared
// first and outlive it.
class CacheUserEntriesTest : public ::testing::Test {
protected:
    testsupport::ManualClock clock;
    Cache cache{clock};
    ::testsupport::CapturedLog log;

    RecentListen listen(const std::string& songId, std::int64_t playedAt = 1) {
        return listenOf(songId, playedAt);
    }
    // The stored text as it is, even if expired or corrupt, or "" when there is no entry. Going
    // through the probe adds no line to the log under test.
    std::string rawRecent(const std::string& user) {
        auto v = CacheProbe::entry(cache, recentHistoryKey(user));
        return v ? v->value : "";
    }
};

TEST_F(CacheUserEntriesTest, KeysHaveTheirFixedForm) {
    // Entries are found by these exact strings, and tests below also use the keys to plant bad
    // text with a plain set.
    EXPECT_EQ(recentHistoryKey("u1"), "user:u1:recent:v1");
    EXPECT_EQ(recommendationKey("u1"), "user:u1:rec:v1");
}

// Both kinds of per-user entries: a hit up to 600 s after the write, expired
// (and removed) one second later.
TEST_F(CacheUserEntriesTest, ValidFor600SecondsThenExpiredAndRemoved) {
    struct Kind {
        // The writer returns void because ASSERT_TRUE leaves its function with a bare return.
        std::function<void()> write;
        std::function<bool()> read;
        std::string key;
        std::string expiredLine;
    };
    const std::vector<Kind> kinds = {
        {[&] { ASSERT_TRUE(cache.setRecentHistoryPayload("u", {listen("s")}, {}, 0).ok()); },
         [&] { return cache.getRecentHistoryPayload("u").has_value(); }, recentHistoryKey("u"),
         "cache recent history expired user=u duration_ms=0"},
        {[&] { ASSERT_TRUE(cache.setRecommendationCache("u", {"s"}, {}).ok()); },
         [&] { return cache.getRecommendationCache("u").has_value(); }, recommendationKey("u"),
         "cache recommendation expired user=u duration_ms=0"},
    };
    for (const auto& kind : kinds) {
        kind.write();
        clock.advanceSeconds(600);
        // This hit must not renew the entry, or the read one second later would hit as well.
        EXPECT_TRUE(kind.read()) << kind.key;
        clock.advanceSeconds(1);
        // Leaves just the line of the expired read to compare.
        log.clear();
        EXPECT_FALSE(kind.read()) << kind.key;
        EXPECT_EQ(log.lines(), std::vector<std::string>{kind.expiredLine});
        // Expiry alone would also give a miss; the probe shows that the entry is gone from the
        // store.
        EXPECT_FALSE(CacheProbe::entry(cache, kind.key)) << kind.key;
    }
}

TEST_F(CacheUserEntriesTest, LogLinesOfMissSetHitAndUpdate) {
    EXPECT_FALSE(cache.getRecentHistoryPayload("u"));
    ASSERT_TRUE(cache.setRecentHistoryPayload("u", {listen("s")}, {HistoryAggregateBucket{}}, 42).ok());
    EXPECT_TRUE(cache.getRecentHistoryPayload("u"));
    ASSERT_TRUE(cache.updateRecentHistory("u", listen("t")).ok());
    EXPECT_FALSE(cache.getRecommendationCache("u"));
    ASSERT_TRUE(cache.setRecommendationCache("u", {"a", "b"}, {}).ok());
    EXPECT_TRUE(cache.getRecommendationCache("u"));

    // Taken after the update, so its size matches the bytes of lines[3]. The earlier set and hit
    // logged a smaller entry, which is why their byte counts are left open.
    const std::string recentSet = rawRecent("u");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "cache recent history miss user=u duration_ms=0");
    EXPECT_TRUE(lines[1].starts_with("cache recent history set user=u items=1 buckets=1 bytes="));
    // Set and update end with aggregates_updated_at, a hit does not. The durations are 0 because
    // the manual clock stands still.
    EXPECT_TRUE(
        lines[1].ends_with(" max_items=1000 max_buckets=26 max_bytes=262144 duration_ms=0 "
                           "aggregates_updated_at=42"));
    EXPECT_TRUE(lines[2].starts_with("cache recent history hit user=u items=1 buckets=1 bytes="));
    EXPECT_TRUE(lines[2].ends_with(" max_items=1000 max_buckets=26 max_bytes=262144 duration_ms=0"));
    EXPECT_EQ(
        lines[3],
        "cache recent history update user=u items=2 buckets=1 bytes=" + std::to_string(recentSet.size()) +
            " max_items=1000 max_buckets=26 max_bytes=262144 duration_ms=0 aggregates_updated_at=42");
    EXPECT_EQ(lines[4], "cache recommendation miss user=u duration_ms=0");
    const auto rec = CacheProbe::entry(cache, recommendationKey("u"))->value;
    EXPECT_EQ(lines[5], "cache recommendation set user=u items=2 bytes=" + std::to_string(rec.size()) +
                            " max_items=120 max_bytes=98304 duration_ms=0");
    EXPECT_EQ(lines[6], "cache recommendation hit user=u items=2 bytes=" + std::to_string(rec.size()) +
                            " max_items=120 max_bytes=98304 duration_ms=0");
}

TEST_F(CacheUserEntriesTest, CorruptEntryIsRemovedAsAMiss) {
    // Plain and per-user entries share one store, so set can plant text that no builder would
    // write: first broken JSON, then valid JSON in which songIds is not a list.
    cache.set(recentHistoryKey("u"), "{not json");
    cache.set(recommendationKey("u"), R"({"songIds":"nope"})");
    EXPECT_FALSE(cache.getRecentHistoryPayload("u"));
    EXPECT_FALSE(cache.getRecommendationCache("u"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"cache recent history corrupt user=u duration_ms=0",
                                                     "cache recommendation corrupt user=u duration_ms=0"}));
    // Without the removal each later read would parse the same bad text and log it again.
    EXPECT_FALSE(CacheProbe::entry(cache, recentHistoryKey("u")));
    EXPECT_FALSE(CacheProbe::entry(cache, recommendationKey("u")));
}

TEST_F(CacheUserEntriesTest, UpdateWithoutEntryStoresOnlyTheNewItem) {
    // The zero durationMs and skipMs and the empty context and mode must not show up in the stored
    // text.
    RecentListen l{"s1", 100, 5000, 0, true, 0, "", "search", ""};
    ASSERT_TRUE(cache.updateRecentHistory("u", l).ok());
    EXPECT_EQ(rawRecent("u"), R"({"items":[{"songId":"s1","playedAt":100,"listenMs":5000,"skipped":true,)"
                              R"("source":"search"}]})");
}

TEST_F(CacheUserEntriesTest, UpdateMovesARepeatedSongToTheFront) {
    ASSERT_TRUE(cache
                    .setRecentHistoryPayload("u",
                                             {listen("a", 3), listen("b", 2), listen("a", 1), listen("c", 0)},
                                             {bucketOf(1, 2, 3, 4)}, 9)
                    .ok());
    // Both old listens of "a" go, not just the first one found, so a song appears once in the list
    // after its update.
    ASSERT_TRUE(cache.updateRecentHistory("u", listen("a", 10)).ok());
    auto payload = cache.getRecentHistoryPayload("u");
    ASSERT_TRUE(payload);
    std::vector<std::string> order;
    for (const auto& item : payload->items) order.push_back(item.songId);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(payload->items.front().playedAt, 10);
    // An update changes the items alone: the buckets and their time stamp are carried over from
    // the stored entry.
    EXPECT_EQ(payload->aggregates.size(), 1u);
    EXPECT_EQ(payload->aggregatesUpdatedAt, 9);
}

TEST_F(CacheUserEntriesTest, UpdateOfAFullListKeepsTheNewAnd999Newest) {
    std::vector<RecentListen> items;
    for (int i = 0; i < 1000; ++i) items.push_back(listen("old-" + std::to_string(i), 1000 - i));
    ASSERT_TRUE(cache.setRecentHistoryPayload("u", items, {}, 0).ok());
    // The list grows to 1001 and is cut back at the end, which loses old-999, the oldest.
    ASSERT_TRUE(cache.updateRecentHistory("u", listen("new", 2000)).ok());
    auto payload = cache.getRecentHistoryPayload("u");
    ASSERT_TRUE(payload);
    ASSERT_EQ(payload->items.size(), 1000u);
    EXPECT_EQ(payload->items.front().songId, "new");
    EXPECT_EQ(payload->items.back().songId, "old-998");
}

TEST_F(CacheUserEntriesTest, UpdateDoesNotReuseAnExpiredEntry) {
    ASSERT_TRUE(cache.setRecentHistoryPayload("u", {listen("a")}, {bucketOf(1, 2, 3, 4)}, 9).ok());
    // One second past the 600 allowed. The old item, the buckets and their time must all be gone,
    // as the exact text below shows.
    clock.advanceSeconds(601);
    ASSERT_TRUE(cache.updateRecentHistory("u", listen("b")).ok());
    EXPECT_EQ(rawRecent("u"), R"({"items":[{"songId":"b","playedAt":1,"skipped":false}]})");
}

TEST_F(CacheUserEntriesTest, UpdateTreatsAnUnreadableEntryAsEmpty) {
    cache.set(recentHistoryKey("u"), "garbage");
    // Unreadable text is not an error for the writer: the next listen replaces it with a good
    // entry.
    ASSERT_TRUE(cache.updateRecentHistory("u", listen("b")).ok());
    EXPECT_EQ(rawRecent("u"), R"({"items":[{"songId":"b","playedAt":1,"skipped":false}]})");
}

TEST_F(CacheUserEntriesTest, SetCutsBucketsAndIdsAndSaysSoInTheLog) {
    std::vector<HistoryAggregateBucket> buckets(30);
    ASSERT_TRUE(cache.setRecentHistoryPayload("u", {listen("a")}, buckets, 0).ok());
    // Too many buckets are cut without failing the call, so a caller can't tell from the status
    // that some were dropped.
    EXPECT_EQ(cache.getRecentHistoryPayload("u")->aggregates.size(), 26u);

    std::vector<std::string> ids;
    for (int i = 0; i < 150; ++i) ids.push_back("s" + std::to_string(i));
    log.clear();
    ASSERT_TRUE(cache.setRecommendationCache("u", ids, {}).ok());
    ASSERT_EQ(log.lines().size(), 1u);
    // The logged count is what was stored, 120, not the 150 passed in.
    EXPECT_TRUE(log.lines()[0].starts_with("cache recommendation set user=u items=120 bytes="))
        << log.lines()[0];
    EXPECT_EQ(cache.getRecommendationCache("u")->cache.songIds.size(), 120u);
}

TEST_F(CacheUserEntriesTest, TouchRenewsWithoutChangingGeneratedAt) {
    // Touching a user without an entry must not create an empty one.
    cache.touchRecommendationCache("nobody");
    EXPECT_FALSE(CacheProbe::entry(cache, recommendationKey("nobody")));

    const std::int64_t written = clock.nowSeconds();
    ASSERT_TRUE(cache.setRecommendationCache("u", {"a"}, {}).ok());
    clock.advanceSeconds(500);
    cache.touchRecommendationCache("u");
    clock.advanceSeconds(500);  // 1000 s after the write, 500 s after the touch
    auto hit = cache.getRecommendationCache("u");
    ASSERT_TRUE(hit);
    // generatedAt belongs to the payload and still tells when the list was made. updatedAt belongs
    // to the entry, is moved by the touch, and is what the 600 seconds are counted from.
    EXPECT_EQ(hit->cache.generatedAt, written);
    EXPECT_EQ(hit->updatedAt, written + 500);

    cache.deleteRecommendationCache("u");
    EXPECT_FALSE(cache.getRecommendationCache("u"));
}

TEST_F(CacheUserEntriesTest, TouchRevivesAnExpiredButUnremovedEntry) {
    ASSERT_TRUE(cache.setRecommendationCache("u", {"a"}, {}).ok());
    clock.advanceSeconds(700);
    // Touch does not look at the age, so an entry 100 s past its life becomes valid again. This
    // holds just until a read or a sweep has removed it.
    cache.touchRecommendationCache("u");
    EXPECT_TRUE(cache.getRecommendationCache("u"));
}

// A clock that runs an action the first time the code under test asks for the
// time after arming, to place a concurrent write between a read and its cleanup.
class InterleavingClock final : public Clock {
public:
    // Keeps a reference, so the base clock must outlive this one.
    explicit InterleavingClock(testsupport::ManualClock& base) : base_(base) {}
    std::int64_t nowSeconds() const override {
        // The action is taken out before it runs. It calls the cache, which asks for the time
        // again, and would otherwise start itself over without end.
        if (auto action = std::exchange(action_, nullptr)) action();
        return base_.nowSeconds();
    }
    std::int64_t nowNanos() const override { return base_.nowNanos(); }
    // Good for one run; a test arms it again for each race.
    void arm(std::function<void()> action) { action_ = std::move(action); }

private:
    testsupport::ManualClock& base_;
    // Mutable because nowSeconds is const but has to use up the action.
    mutable std::function<void()> action_;
};

TEST(CacheReadRace, AFreshWriteBetweenAStaleReadAndItsCleanupSurvives) {
    ::testsupport::CapturedLog log;
    testsupport::ManualClock base;
    InterleavingClock clock(base);
    Cache cache(clock);
    ASSERT_TRUE(cache.setRecentHistoryPayload("u", {listenOf("old", 1)}, {}, 0).ok());
    base.advanceSeconds(601);

    // The reader finds the old entry expired; before it removes it, a listen
    // stores a fresh payload.
    clock.arm([&] { ASSERT_TRUE(cache.updateRecentHistory("u", listenOf("fresh", 2)).ok()); });
    // The miss also shows that the write came after the lookup; an earlier one would have made
    // this a hit. The clean-up must therefore remove the entry only if it is still the one that
    // was read. As the write runs inside nowSeconds, a cache that asked for the time while holding
    // a non-recursive lock would hang here.
    EXPECT_FALSE(cache.getRecentHistoryPayload("u"));
    auto payload = cache.getRecentHistoryPayload("u");
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->items.front().songId, "fresh");

    // The same for an unreadable entry replaced in between.
    cache.set(recommendationKey("u"), "corrupt");
    clock.arm([&] { ASSERT_TRUE(cache.setRecommendationCache("u", {"x"}, {}).ok()); });
    // The reader judged the corrupt text it had read, so it reports a miss, yet the replacement
    // has to stay for the next read.
    EXPECT_FALSE(cache.getRecommendationCache("u"));
    EXPECT_TRUE(cache.getRecommendationCache("u"));
}

}  // namespace
}  // namespace auralcrate::cache
