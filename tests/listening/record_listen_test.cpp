// Recording a listen: the stored row, the repeat rule and the cache steps.
#include <gtest/gtest.h>

#include "listening/record_listen.h"
#include "listening_fixture.h"
#include "recommend/preferences.h"
#include "testsupport/captured_log.h"

namespace auralcrate::listening {
namespace {

using fixtures::kUser;

// Sends JSON bodies through the real parser into recordListen, then looks at the stored row and at
// the cache entries, which follow different rules for repeats and for trimming.
class RecordListenTest : public fixtures::ListeningTest {
protected:
    // A body the parser refuses fails the test and yields an empty request, so the test goes on
    // without reading a missing value.
    static RecordListenRequest request(const std::string& body) {
        auto parsed = parseRecordListenRequest(nlohmann::json::parse(body));
        EXPECT_TRUE(parsed.has_value()) << body;
        return parsed.value_or(RecordListenRequest{});
    }
    ListenOutcome record(const std::string& body) {
        // The stored listening mode is handed over as a function, to be looked up from the
        // database when it is called; a failed lookup gives an empty mode.
        return recordListen(history, kUser, request(body), [this] {
            auto preferences = recommend::getUserPreferences(*db, kUser);
            return preferences ? preferences->listeningMode : "";
        });
    }
    std::int64_t rows() { return scalar("SELECT COUNT(*) FROM listening_history"); }
    db::Row lastRow() {
        // Newest listen first, with rowid deciding between listens of the same second, which are
        // common on a clock that stands still. The tests address the columns by position, so their
        // order here must not change.
        auto row = db->queryRow(
            "SELECT song_id, played_at, listened_ms, duration_ms, skipped, skip_ms, context_song_id, source, "
            "skip_ranges, listening_mode FROM listening_history ORDER BY played_at DESC, rowid DESC LIMIT 1");
        EXPECT_TRUE(row.ok() && row->has_value());
        return row.ok() && row->has_value() ? **row : db::Row({});
    }
};

// 240 seconds of song become 240000 ms, and 3000 ms heard of it count as a skip at 3000 ms. The
// context song and source lose their outer spaces in the row.
TEST_F(RecordListenTest, RowHoldsTheDerivedValues) {
    ASSERT_EQ(record(R"({"songId":"song-240","listenMs":3000,"contextSongId":" song-40 ","source":" player ",
                        "listeningMode":"focus","skipRanges":[{"startMs":1000,"endMs":2000}]})"),
              ListenOutcome::Recorded);
    const db::Row row = lastRow();
    EXPECT_EQ(row.text(0), "song-240");
    EXPECT_EQ(row.integer(1), fixtures::kNow);
    EXPECT_EQ(row.integer(2), 3000);
    EXPECT_EQ(row.integer(3), 240000);
    EXPECT_EQ(row.integer(4), 1);
    EXPECT_EQ(row.integer(5), 3000);
    EXPECT_EQ(row.text(6), "song-40");
    EXPECT_EQ(row.text(7), "player");
    EXPECT_EQ(row.text(8), R"([{"startMs":1000,"endMs":2000}])");
    EXPECT_EQ(row.text(9), "focus");
}

TEST_F(RecordListenTest, ZerosAndBlankTextsAreStoredAsNull) {
    ASSERT_EQ(record(R"({"songId":"song-0","contextSongId":"  ","source":"\t","listeningMode":" ",
                        "skipRanges":[]})"),
              ListenOutcome::Recorded);
    const db::Row row = lastRow();
    // Lengths of zero, blank texts and an empty list of ranges all become NULL. The skipped flag
    // is the exception and stays 0.
    for (std::size_t column : {2, 3, 5, 6, 7, 8, 9}) EXPECT_TRUE(row.isNull(column)) << column;
    EXPECT_EQ(row.integer(4), 0);
}

TEST_F(RecordListenTest, EmptyModeIsFilledFromTheStoredPreference) {
    // No mode in the request and no preference row for the user: the mode becomes "default".
    ASSERT_EQ(record(R"({"songId":"song-240","listenMs":100000})"), ListenOutcome::Recorded);
    EXPECT_EQ(lastRow().text(9), "default");
    ASSERT_TRUE(
        db->exec("INSERT INTO user_preferences (user_id, listening_mode) VALUES (?, 'sleep')", {kUser}).ok());
    // Steps past the sixty-second repeat rule. Otherwise the second listen would write no row and
    // lastRow would still show the first one.
    clock.advanceSeconds(61);
    // An empty mode is filled from the preference just like an absent one. A mode of blanks is
    // not: it ends up as NULL, as the test before this one shows.
    ASSERT_EQ(record(R"({"songId":"song-240","listenMs":100000,"listeningMode":""})"),
              ListenOutcome::Recorded);
    EXPECT_EQ(lastRow().text(9), "sleep");
}

TEST_F(RecordListenTest, RepeatWithinSixtySecondsWritesNoRowButStillUpdatesTheCache) {
    ASSERT_EQ(record(R"({"songId":"song-240","listenMs":3000})"), ListenOutcome::Recorded);
    clock.advanceSeconds(30);
    ASSERT_EQ(record(R"({"songId":"song-240","listenMs":200000,"source":"search"})"),
              ListenOutcome::Recorded);
    // The second listen, 30 seconds later, adds no row, yet the cached item below carries its
    // time, length and source in place of the first listen's.
    EXPECT_EQ(rows(), 1);
    auto recent = cache.getRecentHistoryPayload(kUser);
    ASSERT_TRUE(recent.has_value());
    ASSERT_EQ(recent->items.size(), 1u);
    EXPECT_EQ(recent->items[0].playedAt, fixtures::kNow + 30);
    EXPECT_EQ(recent->items[0].listenMs, 200000);
    EXPECT_EQ(recent->items[0].source, "search");

    // 61 seconds after the stored row but 31 after the repeat. A row is written, so the sixty
    // seconds run from the last stored listen and a repeat doesn't extend them.
    clock.advanceSeconds(31);
    ASSERT_EQ(record(R"({"songId":"song-240","listenMs":3000})"), ListenOutcome::Recorded);
    EXPECT_EQ(rows(), 2);
    // Another song is never a repeat.
    ASSERT_EQ(record(R"({"songId":"song-40","listenMs":3000})"), ListenOutcome::Recorded);
    EXPECT_EQ(rows(), 3);
}

TEST_F(RecordListenTest, RecentHistoryKeepsTheUntrimmedTextsAndTheRecommendationListLivesOn) {
    ASSERT_TRUE(cache.setRecommendationCache(kUser, {"song-40"}, {}).ok());
    clock.advanceSeconds(500);
    ASSERT_EQ(record(R"({"songId":"song-240","listenMs":3000,"source":" player ","listeningMode":" "})"),
              ListenOutcome::Recorded);
    auto recent = cache.getRecentHistoryPayload(kUser);
    ASSERT_TRUE(recent.has_value());
    ASSERT_EQ(recent->items.size(), 1u);
    // The cache keeps the texts as they were sent, blanks included, while the row in the database
    // has them trimmed. The 3000 ms appear twice: as the time heard and as the place of the skip.
    const cache::RecentListen expected{"song-240", fixtures::kNow + 500, 3000, 240000, true, 3000,
                                       "",         " player ",           " "};
    EXPECT_EQ(recent->items[0], expected);
    clock.advanceSeconds(500);  // 1000 s after the list was written, 500 after the touch
    EXPECT_TRUE(cache.getRecommendationCache(kUser).has_value());
}

// A song that exists but isn't ready is answered in the same way as an unknown id, and neither
// leaves a row.
TEST_F(RecordListenTest, UnknownOrNotReadySongIsNotFound) {
    ASSERT_TRUE(db->exec("UPDATE songs SET status = 'pending' WHERE id = 'song-40'").ok());
    EXPECT_EQ(record(R"({"songId":"song-40"})"), ListenOutcome::SongNotFound);
    EXPECT_EQ(record(R"({"songId":"nope"})"), ListenOutcome::SongNotFound);
    EXPECT_EQ(rows(), 0);
}

TEST_F(RecordListenTest, FailedWriteTouchesNoCacheEntry) {
    testsupport::CapturedLog log;
    ASSERT_TRUE(cache.setRecommendationCache(kUser, {"song-40"}, {}).ok());
    // The song lookup still succeeds and the insert alone is refused, with a message that can be
    // recognised in the log.
    ASSERT_TRUE(db->exec("CREATE TRIGGER refuse BEFORE INSERT ON listening_history "
                         "BEGIN SELECT RAISE(ABORT, 'disk says no'); END")
                    .ok());
    clock.advanceSeconds(500);
    EXPECT_EQ(record(R"({"songId":"song-240","listenMs":3000})"), ListenOutcome::Failed);
    EXPECT_FALSE(cache.getRecentHistoryPayload(kUser).has_value());
    clock.advanceSeconds(200);
    // 700 seconds after it was written the list has expired. Had the failed listen at 500 renewed
    // it, it would still be here, as it is in the test above at 500 seconds after a renewal.
    EXPECT_FALSE(cache.getRecommendationCache(kUser).has_value());
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to record listening history: disk says no"),
              lines.end());
}

}  // namespace
}  // namespace auralcrate::listening
