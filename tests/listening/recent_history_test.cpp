// Seeding the recent history, its weekly aggregates and the recent listens.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

#include "listening/aggregates.h"
#include "listening/history_config.h"
#include "listening/recent_history.h"
#include "listening_fixture.h"
#include "testsupport/captured_log.h"

namespace auralcrate::listening {
namespace {

using fixtures::kDay;
using fixtures::kNow;
using fixtures::kUser;

// Adds rows straight to the history table and seeds through the cache, so a test chooses play
// times and lengths freely and decides itself when the cached entry is dropped.
class RecentHistoryTest : public fixtures::ListeningTest {
protected:
    // Goes to the database alone, so a listen added after a seeding stays unseen until the cached
    // entry is removed.
    void listenAt(const std::string& songId, std::int64_t playedAt, std::int64_t listenedMs = 1000) {
        testsupport::insertListen(*db, {kUser, songId, playedAt, listenedMs, false, std::nullopt});
    }
    // A fatal assertion can't stand in a function that returns a value, so a failed seeding is
    // noted and an empty history returned; the caller's checks on sizes then fail instead of
    // reading a missing result.
    SeededHistory seed() {
        auto seeded = ensureRecentHistorySeeded(history, kUser);
        EXPECT_TRUE(seeded.ok());
        return seeded.ok() ? *seeded : SeededHistory{};
    }
};

TEST_F(RecentHistoryTest, ConfigurationFollowsTheSettings) {
    // Recency of zero or less becomes 14 days, a window of zero or less becomes as long as the
    // recent part, and a positive window shorter than the recency cuts it: 7 and 30 give 7 and 7,
    // while -5 and -5 give 14 and 14.
    struct Case {
        std::int64_t window, recency, recentDays, historyDays;
    } cases[] = {{90, 30, 30, 90}, {0, 30, 30, 30}, {90, 0, 14, 90}, {7, 30, 7, 7}, {-5, -5, 14, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.window, c.recency));
        configure(c.window, c.recency);
        const HistoryConfig config = loadHistoryConfig(settings);
        EXPECT_EQ(config.recentDays, c.recentDays);
        EXPECT_EQ(config.historyDays, c.historyDays);
        EXPECT_EQ(config.bucketDays, 7);
        EXPECT_EQ(config.maxBuckets, 26);
    }
    // Settings that can't be read give 14 and 90 days, unlike stored values of zero or less, where
    // the window shrinks to the recent part.
    ASSERT_TRUE(db->exec("DROP TABLE settings").ok());
    const HistoryConfig fallback = loadHistoryConfig(settings);
    EXPECT_EQ(fallback.recentDays, 14);
    EXPECT_EQ(fallback.historyDays, 90);
}

TEST_F(RecentHistoryTest, SeedingReadsRecentListensAndAggregatesTheOlderOnes) {
    testsupport::CapturedLog log;
    // Default settings: listens of the last 30 days single, 30 to 90 days back aggregated.
    listenAt("song-240", kNow - 3600, 5000);
    // One day inside the recent 30, so it has to come back as a single listen and not in a bucket.
    listenAt("song-40", kNow - 29 * kDay);
    // Days 31, 33 and so on to 89: 30 listens of one song at 2000 ms each. That makes the listen
    // time of a bucket checkable from its play count alone.
    for (std::int64_t day = 31; day < 90; day += 2) listenAt("song-240", kNow - day * kDay, 2000);
    listenAt("song-40", kNow - 95 * kDay);  // beyond the window

    const SeededHistory seeded = seed();
    EXPECT_FALSE(seeded.fromCache);
    ASSERT_EQ(seeded.items.size(), 2u);
    EXPECT_EQ(seeded.items[0].songId, "song-240");
    EXPECT_EQ(seeded.items[0].listenMs, 5000);
    EXPECT_EQ(seeded.items[1].songId, "song-40");
    EXPECT_EQ(seeded.aggregatesUpdatedAt, kNow);

    ASSERT_FALSE(seeded.buckets.empty());
    EXPECT_LE(seeded.buckets.size(), 9u);
    std::int64_t plays = 0;
    for (std::size_t i = 0; i < seeded.buckets.size(); ++i) {
        const auto& bucket = seeded.buckets[i];
        // Buckets are weeks of 604800 seconds counted from time zero, not from the moment of
        // seeding, so seedings at different times share the same bucket borders and can replace
        // each other's rows.
        EXPECT_EQ(bucket.bucketStart % 604800, 0);
        EXPECT_EQ(bucket.bucketEnd, bucket.bucketStart + 604800);
        // Newest week first, with no week given twice.
        if (i > 0) {
            EXPECT_LT(bucket.bucketStart, seeded.buckets[i - 1].bucketStart);
        }
        // Three plays in a week must give 6000 ms. The day 95 listen, being of another song, would
        // show up here and in the top songs if the window let it in.
        EXPECT_EQ(bucket.listenMs, bucket.playCount * 2000);
        ASSERT_EQ(bucket.topSongs.size(), 1u);
        EXPECT_EQ(bucket.topSongs[0],
                  (cache::HistoryAggregateItem{"song-240", "Title of song-240", bucket.playCount}));
        EXPECT_EQ(bucket.topArtists[0], (cache::HistoryAggregateItem{"Artist", "Artist", bucket.playCount}));
        EXPECT_TRUE(bucket.topGenres.empty());
        plays += bucket.playCount;
    }
    // Of the 30 older listens at least 25 must land in buckets; the exact number is left open
    // because it depends on how the weeks fall against the ends of the window.
    EXPECT_GE(plays, 25);

    EXPECT_EQ(scalar("SELECT COUNT(*) FROM listening_history_aggregates WHERE user_id = ?", {kUser}),
              static_cast<std::int64_t>(seeded.buckets.size()));
    // An empty genre list is stored as the JSON text null, not as an empty array and not as an SQL
    // NULL.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM listening_history_aggregates WHERE top_genres_json = 'null' AND "
                     "updated_at = ? AND bucket_start % 604800 = 0",
                     {kNow}),
              static_cast<std::int64_t>(seeded.buckets.size()));
    // The line is compared as a whole, so a change to its wording, field order or any value, the
    // duration of 0 included, fails here.
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        fmt::format("listening aggregates computed user=u1 buckets={} recent_window_days=30 "
                                    "history_days=90 bucket_days=7 duration_ms=0",
                                    seeded.buckets.size())),
              lines.end());

    // The entry now answers from the cache.
    const SeededHistory again = seed();
    EXPECT_TRUE(again.fromCache);
    EXPECT_EQ(again.items, seeded.items);
    EXPECT_EQ(again.buckets, seeded.buckets);
}

TEST_F(RecentHistoryTest, TopListsKeepTwentyLargestFirst) {
    configure(90, 30);
    // Integer division drops the remainder, which gives the start of the week that holds the
    // moment 60 days back: 1694816000 becomes 1694649600. The listens added from one hour after it
    // stay inside one bucket.
    const std::int64_t weekStart = ((kNow - 60 * kDay) / 604800) * 604800;
    for (int i = 0; i < 25; ++i) {
        const std::string id = fmt::format("extra-{:02}", i);
        testsupport::insertSong(*db, testsupport::SongRow(id).withTitle(id).withArtist("Artist " + id));
        testsupport::linkSongGenre(*db, id, fmt::format("genre {:02}", i));
        // Song i gets i + 1 listens, so the counts run from 1 to 25 without ties and the order of
        // the lists is fully determined.
        for (int n = 0; n <= i; ++n) listenAt(id, weekStart + 3600 + n);
    }
    const SeededHistory seeded = seed();
    ASSERT_EQ(seeded.buckets.size(), 1u);
    const auto& bucket = seeded.buckets[0];
    // 1 + 2 + ... + 25 = 325: the songs cut from the top lists still count towards the plays of
    // the bucket.
    EXPECT_EQ(bucket.playCount, 25 * 26 / 2);
    ASSERT_EQ(bucket.topSongs.size(), 20u);
    EXPECT_EQ(bucket.topSongs.front(), (cache::HistoryAggregateItem{"extra-24", "extra-24", 25}));
    // Twenty entries from 25 downwards end at 6; the five songs with 1 to 5 plays drop out.
    EXPECT_EQ(bucket.topSongs.back().count, 6);
    ASSERT_EQ(bucket.topArtists.size(), 20u);
    EXPECT_EQ(bucket.topArtists.front().id, "Artist extra-24");
    ASSERT_EQ(bucket.topGenres.size(), 20u);
    // Genres keep an id apart from their name, whereas for artists the name serves as both.
    EXPECT_EQ(bucket.topGenres.front(), (cache::HistoryAggregateItem{"genre-genre 24", "genre 24", 25}));
}

TEST_F(RecentHistoryTest, ManyDistinctSongsGiveTheSameListsThroughTheWholeScan) {
    // One hour into a week; the 4100 listens that follow, one second apart, end well before the
    // next week starts.
    const std::int64_t playedAt = ((kNow - 60 * kDay) / 604800) * 604800 + 3600;
    // One transaction around the thousands of inserts, so that they are committed once and not row
    // by row.
    ASSERT_TRUE(db->exec("BEGIN").ok());
    for (int i = 0; i < 4100; ++i) {
        const std::string id = fmt::format("many-{:04}", i);
        testsupport::insertSong(
            *db, testsupport::SongRow(id).withTitle("T" + id).withArtist(i % 2 ? "Odd" : "Even"));
        listenAt(id, playedAt + i);
    }
    // The second listen of the last song added puts it at the top. It is found there only if the
    // counts of all the distinct songs are carried through to the end of the scan.
    listenAt("many-4099", playedAt);
    ASSERT_TRUE(db->exec("COMMIT").ok());
    const SeededHistory seeded = seed();
    ASSERT_EQ(seeded.buckets.size(), 1u);
    const auto& bucket = seeded.buckets[0];
    EXPECT_EQ(bucket.playCount, 4101);
    ASSERT_EQ(bucket.topSongs.size(), 20u);
    EXPECT_EQ(bucket.topSongs[0], (cache::HistoryAggregateItem{"many-4099", "Tmany-4099", 2}));
    // The other 4099 songs tie at one play; many-0000 comes first among them, being lowest by id
    // and also earliest by play time.
    EXPECT_EQ(bucket.topSongs[1], (cache::HistoryAggregateItem{"many-0000", "Tmany-0000", 1}));
    // The 4100 songs split evenly into 2050 and 2050, and the extra listen of many-4099, an odd
    // number, makes it 2051.
    EXPECT_EQ(bucket.topArtists,
              (std::vector<cache::HistoryAggregateItem>{{"Odd", "Odd", 2051}, {"Even", "Even", 2050}}));
}

TEST_F(RecentHistoryTest, NoAggregatesWhenTheWindowLeavesNoOlderPart) {
    // In both cases the window ends where the recent part ends: 0 and 30 give 30 and 30 days, 7
    // and 30 give 7 and 7. Nothing is left between them to aggregate.
    for (auto [window, recency, recentDays] : {std::tuple{0, 30, 30}, {7, 30, 7}}) {
        SCOPED_TRACE(window);
        // Without this the second round would be answered from the entry of the first and the new
        // settings would go untested.
        cache.remove(cache::recentHistoryKey(kUser));
        configure(window, recency);
        ASSERT_TRUE(db->exec("DELETE FROM listening_history").ok());
        // One listen a day inside the border and one a day outside; the outer one must vanish,
        // neither listed nor put in a bucket.
        listenAt("song-240", kNow - (recentDays - 1) * kDay);
        listenAt("song-40", kNow - (recentDays + 1) * kDay);
        const SeededHistory seeded = seed();
        EXPECT_TRUE(seeded.buckets.empty());
        ASSERT_EQ(seeded.items.size(), 1u);
        EXPECT_EQ(seeded.items[0].songId, "song-240");
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM listening_history_aggregates"), 0);
    }
}

TEST_F(RecentHistoryTest, BucketsAreOverwrittenOnTheNextSeeding) {
    listenAt("song-240", kNow - 40 * kDay);
    seed();
    // Forces a new computation; the cached entry would otherwise hide both new listens.
    cache.remove(cache::recentHistoryKey(kUser));
    listenAt("song-40", kNow - 40 * kDay + 1);
    listenAt("song-40", kNow - 40 * kDay + 2);
    clock.advanceSeconds(10);
    const SeededHistory seeded = seed();
    ASSERT_EQ(seeded.buckets.size(), 1u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM listening_history_aggregates"), 1);
    // Replaced, not added to: the first seeding stored 1 and the second counts all 3 listens anew,
    // where adding up would give 4.
    EXPECT_EQ(scalar("SELECT play_count FROM listening_history_aggregates"), 3);
    EXPECT_EQ(scalar("SELECT updated_at FROM listening_history_aggregates"), kNow + 10);
}

TEST_F(RecentHistoryTest, BucketListenTimeStopsAtTheLargestValueInsteadOfWrapping) {
    // Rows written before listen lengths were clamped.
    for (std::int64_t i = 0; i < 3; ++i)
        listenAt("song-0", kNow - 40 * kDay + i, std::numeric_limits<std::int64_t>::max() - 1);
    // Two such lengths already exceed the 64-bit range, so the sum has to stop at the limit; a
    // wrapped sum would come out negative or small.
    const SeededHistory seeded = seed();
    ASSERT_EQ(seeded.buckets.size(), 1u);
    EXPECT_EQ(seeded.buckets[0].listenMs, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(scalar("SELECT listen_ms FROM listening_history_aggregates"),
              std::numeric_limits<std::int64_t>::max());
}

TEST_F(RecentHistoryTest, FailedAggregatesStillSeedTheListens) {
    testsupport::CapturedLog log;
    listenAt("song-240", kNow - 3600);
    listenAt("song-240", kNow - 40 * kDay);
    // The listens can still be read and counted without this table; what fails is storing the
    // result.
    ASSERT_TRUE(db->exec("DROP TABLE listening_history_aggregates").ok());
    const SeededHistory seeded = seed();
    EXPECT_EQ(seeded.items.size(), 1u);
    EXPECT_EQ(seeded.buckets.size(), 1u);  // only the write failed: the buckets stay
    EXPECT_TRUE(cache.getRecentHistoryPayload(kUser).has_value());
    const auto lines = log.lines();
    // Matched by its beginning, since the rest is the text of the database error.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Failed to compute aggregates: ");
    }));
}

TEST_F(RecentHistoryTest, FailedListenReadStoresNothing) {
    // Any read of the listens now fails. The error has to reach the caller, and no empty entry may
    // be cached, as later calls would take it for a seeded history.
    ASSERT_TRUE(db->exec("ALTER TABLE listening_history RENAME TO gone").ok());
    EXPECT_FALSE(ensureRecentHistorySeeded(history, kUser).ok());
    EXPECT_FALSE(cache.getRecentHistoryPayload(kUser).has_value());
    EXPECT_FALSE(getRecentListens(history, kUser, 5).ok());
}

TEST_F(RecentHistoryTest, RecentListensLimitRules) {
    ASSERT_TRUE(db->exec("BEGIN").ok());
    // 1005 listens are more than the cap of 1000, so the last two cases show the cap and not a
    // lack of rows. Play times fall as i grows, which makes the first row inserted the newest.
    for (int i = 0; i < 1005; ++i) listenAt(i % 2 ? "song-240" : "song-40", kNow - i);
    ASSERT_TRUE(db->exec("COMMIT").ok());
    // Zero and negative limits mean the default of 12, and anything above 1000 is cut to 1000.
    struct Case {
        std::int64_t limit;
        std::size_t size;
    } cases[] = {{0, 12}, {-3, 12}, {1, 1}, {5, 5}, {1000, 1000}, {5000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        auto listens = getRecentListens(history, kUser, c.limit);
        ASSERT_TRUE(listens.ok());
        EXPECT_EQ(listens->items.size(), c.size);
        EXPECT_EQ(listens->items.front().playedAt, kNow);
    }
}

}  // namespace
}  // namespace auralcrate::listening
