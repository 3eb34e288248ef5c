// GET /api/recommend through the route table, with the fixed random source
// of the fixture (exact orders).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "api/listening/query_get.h"
#include "testsupport/captured_log.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::SongRow;

// Fills the library with numbered songs and checks which of them the recommendation route returns,
// how many, and in what order. A genre link is what makes a song a candidate, so leaving it out
// gives a library with nothing to recommend. Two different lists can come back: the recommender's
// own, or an autoplay list when the recommender fails, and the tests tell them apart by whether
// the songs carry genres.
class RecommendRouteTest : public fixtures::ApiTest {
protected:
    void SetUp() override { alice_ = registerUser("alice"); }

    // `count` ready songs "s00".. with a genre each, so all are candidates.
    void addSongs(int count, bool withGenre = true) {
        for (int i = 0; i < count; ++i) {
            const std::string id = (i < 10 ? "s0" : "s") + std::to_string(i);
            testsupport::insertSong(*db, SongRow(id).withTitle("Title " + id).withArtist("Artist " + id));
            if (withGenre) testsupport::linkSongGenre(*db, id, "rock");
        }
    }
    json songs(const std::string& query) {
        auto reply = fixtures::getWithQuery(router, "/api/recommend" + query, alice_);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return body(reply)["songs"];
    }
    static std::vector<std::string> ids(const json& songs) {
        std::vector<std::string> out;
        for (const auto& song : songs) out.push_back(song["id"]);
        return out;
    }

    std::string alice_;
};

TEST_F(RecommendRouteTest, CountIsClampedAndDefaultsToTen) {
    // More songs than the upper limit of 50, so the sizes below come from the limits and not from
    // a small library.
    addSongs(60);
    // Zero, negative, unreadable and overflowing counts fall back to 10. A readable count that is
    // too large is lowered to 50 instead.
    const struct {
        std::string query;
        std::size_t size;
    } cases[] = {
        {"", 10},
        {"?count=0", 10},
        {"?count=-3", 10},
        {"?count=abc", 10},
        {"?count=7", 7},
        {"?count=100", 50},
        {"?count=99999999999999999999", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(songs(c.query).size(), c.size);
    }
}

TEST_F(RecommendRouteTest, ItemsAreTheAutoplayRowsInRecommendationOrder) {
    addSongs(3);
    testsupport::insertSong(*db, SongRow("pending").withStatus("processing"));
    // The unfinished song has a genre like the others, so its status alone must keep it out: three
    // songs come back although five were asked for.
    testsupport::linkSongGenre(*db, "pending", "rock");
    const json list = songs("?count=5");
    ASSERT_EQ(list.size(), 3u);
    for (const auto& song : list) {
        // The autoplay list adds genres to its songs, so their absence shows that this answer came
        // from the recommender.
        EXPECT_FALSE(song.contains("artists"));
        EXPECT_FALSE(song.contains("genres"));
        EXPECT_EQ(song["playable"], true);
    }
    // The order is the recommender's own: the cached list answers the same.
    const auto first = ids(list);
    EXPECT_EQ(ids(songs("?count=5")), first);
}

TEST_F(RecommendRouteTest, ExcludedIdsAreTrimmedAndEmptyPiecesDropped) {
    addSongs(3);
    // The value splits into "s00", "", " s02 " and "". Trimming and dropping the empty pieces
    // leaves two ids to exclude, and so "s01" remains.
    EXPECT_EQ(ids(songs("?exclude=s00,,%20s02%20,")), (std::vector<std::string>{"s01"}));
    // Excluding every song gives an empty list; the autoplay list does not step in.
    EXPECT_EQ(songs("?exclude=s00,s01,s02"), json::array());
    EXPECT_EQ(songs("?exclude=,,,").size(), 3u);
}

TEST_F(RecommendRouteTest, ALibraryWithoutGenresGivesNoSongsNotAutoplay) {
    addSongs(5, false);
    // Having no candidates is a normal result and not a failure, so the five existing songs are
    // not offered through autoplay.
    EXPECT_EQ(songs(""), json::array());
}

TEST_F(RecommendRouteTest, AFailingRecommenderAnswersTheAutoplayList) {
    addSongs(4);
    // Takes away a table the recommender reads, while the songs that autoplay needs stay in place.
    ASSERT_TRUE(db->exec("DROP TABLE user_preferences").ok());
    testsupport::CapturedLog log;
    // Four songs less the excluded one are exactly the three asked for, so the fallback must
    // honour both count and exclude.
    const json list = songs("?count=3&exclude=s00");
    ASSERT_EQ(list.size(), 3u);
    for (const auto& song : list) {
        EXPECT_NE(song["id"], "s00");
        EXPECT_TRUE(song.contains("genres")) << song.dump();  // the autoplay list decorates its songs
    }
    bool logged = false;
    for (const auto& line : log.lines()) logged = logged || line.starts_with("handleRecommend error: ");
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace auralcrate::api
