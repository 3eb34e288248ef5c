/*
 * Checks how the autoplay handler picks songs: how many, whose first, and which never. The tests
 * call the handler directly on a database of their own, without router or sign-in, and read the
 * songs array of its reply. As the fill is random, they compare sizes, sets and membership instead
 * of fixed lists. The last test also counts the prepared statements the database keeps, which must
 * not grow with the length of the exclusion list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/catalogue/song_handlers.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/database_probe.h"
#include "testsupport/statement_executors.h"
#include "testsupport/test_database.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::SongRow;

class AutoplayTest : public ::testing::Test {
protected:
    // Leaves 62 ready songs, two by "X" and sixty by "Other", a total the later checks calculate
    // with. The pending song of "X" must never be returned. If the database does not open, the
    // fatal assertion keeps the test body from running.
    void SetUp() override {
        db_ = testsupport::openTestDatabase();
        ASSERT_TRUE(db_);
        for (int i = 0; i < 2; ++i)
            testsupport::insertSong(*db_, SongRow("x" + std::to_string(i)).withArtist("X"));
        for (int i = 0; i < 60; ++i) {
            testsupport::insertSong(*db_, SongRow(fmtId("o", i)).withArtist("Other"));
        }
        testsupport::insertSong(*db_, SongRow("x-pending").withArtist("X").withStatus("pending"));
    }

    static std::string fmtId(const char* prefix, int i) { return prefix + std::to_string(i); }

    // The query is handed over still encoded, so decoding and parsing are part of what is tested.
    json autoplay(const std::string& query) {
        http::Request request;
        request.method = "GET";
        request.rawQuery = query;
        const http::Response response = handleGetAutoplaySongs(*db_, request);
        EXPECT_EQ(response.status, 200) << query;
        return json::parse(response.body)["songs"];
    }

    std::unique_ptr<db::Database> db_;
};

// Missing, zero, negative, fractional and non-numeric counts fall back to 10, while larger ones
// are cut to 50, even a number too big for 64 bits. "%2B3" decodes to "+3" and is read as 3.
TEST_F(AutoplayTest, CountIsClampedAndDefaulted) {
    const std::vector<std::pair<std::string, std::size_t>> table = {
        {"", 10},
        {"count=abc", 10},
        {"count=0", 10},
        {"count=-4", 10},
        {"count=1", 1},
        {"count=7", 7},
        {"count=50", 50},
        {"count=100", 50},
        {"count=2.5", 10},
        {"count=%2B3", 3},
        {"count=99999999999999999999999", 50},
    };
    for (const auto& [query, expected] : table) EXPECT_EQ(autoplay(query).size(), expected) << query;
}

// With count=4 the artist's share is 4/2 = 2, which is both songs of "X"; the other two places go
// to the fill.
TEST_F(AutoplayTest, ArtistSongsComeFirstUpToHalf) {
    const json four = autoplay("count=4&artist=X");
    ASSERT_EQ(four.size(), 4u);
    // Compared as sets, so the artist's two songs may come in either order.
    EXPECT_EQ((std::set<std::string>{four[0]["id"], four[1]["id"]}), (std::set<std::string>{"x0", "x1"}));
    EXPECT_EQ(four[2]["artist"], "Other");
    EXPECT_EQ(four[3]["artist"], "Other");

    // count=1 asks the artist for none (1/2 = 0); the one song may be anyone's.
    EXPECT_EQ(autoplay("count=1&artist=X").size(), 1u);

    // The artist text is compared exactly: "x" puts no song of "X" first. The
    // fill is random and may bring both first by chance (1 in 1891), so one of
    // three tries must not.
    bool someTryStartsElsewhere = false;
    // All three tries would have to bring both songs first by chance for a false failure, about 1
    // in 6.8 billion.
    for (int attempt = 0; attempt < 3 && !someTryStartsElsewhere; ++attempt) {
        const json lower = autoplay("count=4&artist=x");
        ASSERT_EQ(lower.size(), 4u);
        someTryStartsElsewhere =
            std::set<std::string>{lower[0]["id"], lower[1]["id"]} != std::set<std::string>{"x0", "x1"};
    }
    EXPECT_TRUE(someTryStartsElsewhere);
}

// Spaces around an id are trimmed and empty entries skipped. Of the 62 ready songs 2 + 55 are
// excluded, so 5 remain, and the reply is simply shorter than the 50 asked for.
TEST_F(AutoplayTest, ExcludedAndUnreadySongsNeverCome) {
    std::string exclude = "exclude= x0 ,,x1";
    for (int i = 0; i < 55; ++i) exclude += "," + fmtId("o", i);
    const json rest = autoplay("count=50&artist=X&" + exclude);
    std::set<std::string> ids;
    for (const auto& song : rest) ids.insert(song["id"].get<std::string>());
    EXPECT_EQ(ids, (std::set<std::string>{"o55", "o56", "o57", "o58", "o59"}));

    std::string all = "exclude=x0,x1";
    for (int i = 0; i < 60; ++i) all += "," + fmtId("o", i);
    EXPECT_EQ(autoplay(all), json::array());

    // Ids that match no song, and the empty entry after the last comma, must not reduce the
    // result: the default of 10 still comes.
    std::string unknown = "exclude=";
    for (int i = 0; i < 200; ++i) unknown += fmt::format("{:08x}-0000-4000-8000-000000000000,", i);
    EXPECT_EQ(autoplay(unknown).size(), 10u);
}

// With count=2 the artist's share is one song, and excluding "x1" makes that "x0". The second song
// is then one by "Other" without links, so it has no artists key.
TEST_F(AutoplayTest, SongsCarryArtistsAndGenres) {
    testsupport::insertArtist(*db_, "art-x", "X");
    testsupport::linkSongArtist(*db_, "x0", "art-x", true, 0);
    testsupport::linkSongGenre(*db_, "x0", "rock");
    const json songs = autoplay("count=2&artist=X&exclude=x1");
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0]["id"], "x0");
    EXPECT_EQ(songs[0]["artists"][0]["id"], "art-x");
    EXPECT_EQ(songs[0]["genres"], json{"rock"});
    EXPECT_FALSE(songs[1].contains("artists"));
}

// Every length of exclusion list is one statement text: the statements kept
// do not grow with the lengths, whichever songs are left out.
TEST_F(AutoplayTest, ExclusionListsOfEveryLengthShareTheirStatements) {
    // Ids repeat after sixty, so a list of 400 entries still names only the sixty songs of
    // "Other".
    auto excluding = [](int length) {
        std::string ids;
        for (int i = 0; i < length; ++i) ids += (i ? "," : "") + fmtId("o", i % 60);
        return "count=5&exclude=" + ids;
    };
    // Runs once before the count is taken, so that the statements of this kind of request are
    // already kept and later growth can only come from the list's length.
    ASSERT_EQ(autoplay(excluding(1)).size(), 5u);
    const std::size_t kept = db::DatabaseProbe::keptStatements(*db_);
    for (int length : {2, 3, 17, 59, 60, 61, 400, 1899}) {
        const json songs = autoplay(excluding(length));
        // 62 ready songs; from 60 on every "o" song is left out, the two of "X" remain.
        const std::size_t left = 62 - static_cast<std::size_t>(std::min(length, 60));
        // For length 17 there are 45 songs left and 5 come back; from 60 on only 2 are left, fewer
        // than the 5 asked for.
        EXPECT_EQ(songs.size(), std::min<std::size_t>(5, left)) << length;
        for (const auto& song : songs) {
            const std::string id = song["id"];
            if (id[0] == 'o') {
                // The list names the numbers below its length, so with length 17 only "o17" to
                // "o59" may appear.
                EXPECT_GE(std::stoi(id.substr(1)), length) << length;
            }
        }
    }
    EXPECT_EQ(db::DatabaseProbe::keptStatements(*db_), kept);
}

}  // namespace
}  // namespace auralcrate::api
