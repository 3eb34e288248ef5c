// GET /api/insights/overview through the route table.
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
using Ids = std::vector<std::string>;

// Seeds songs and listens straight into the database, asks the overview route for them as one
// signed-in user, and checks the JSON that comes back. Listens are placed by seconds relative to
// this midnight, so a test can put them on either side of a UTC day boundary, while the clock
// stands at noon of the same day. The set-up has to run first, because inserted listens carry the
// user id it looks up and requests carry the session it opens. The last test removes a table to
// see how the route copes when one of its queries fails.
constexpr std::int64_t kMidnight = 1'700'006'400;  // 2023-11-15 00:00:00 UTC

class InsightsRouteTest : public fixtures::ApiTest {
protected:
    void SetUp() override {
        clock.setSeconds(kMidnight + 12 * 3600);
        // The returned value is the session cookie that getWithQuery sends, not the user's id. The
        // id is therefore read back from the users table for the rows that listen() inserts.
        alice_ = registerUser("alice");
        auto row = db->queryRow("SELECT id FROM users WHERE username = 'alice'");
        aliceId_ = row.ok() && row->has_value() ? (*row)->text(0) : "";
    }
    // Each song is linked to the genre "rock", which gives the recommendation test its candidates
    // and the genre rankings a single group to add up.
    void addSong(const std::string& id, const std::string& artistId = "", const std::string& cover = "") {
        SongRow song = SongRow(id).withTitle("Title " + id).withArtist("Artist " + id);
        if (!cover.empty()) song.withCover(cover);
        testsupport::insertSong(*db, song);
        testsupport::linkSongGenre(*db, id, "rock");
        if (!artistId.empty()) {
            // Songs may share an artist id, so the artist row is inserted just for the first of
            // them.
            if (scalar("SELECT COUNT(*) FROM artists WHERE id = ?", {artistId}) == 0)
                testsupport::insertArtist(*db, artistId, "Name " + artistId);
            testsupport::linkSongArtist(*db, id, artistId, true, 0);
        }
    }
    // `at` is in Unix seconds. Without a mode the listen is stored with none, and the reply later
    // shows it as null.
    void listen(const std::string& songId, std::int64_t at, bool skipped = false,
                std::optional<std::string> mode = std::nullopt) {
        testsupport::insertListen(*db, {aliceId_, songId, at, 1000, skipped, std::move(mode)});
    }
    json overview(const std::string& query = "") {
        auto reply = fixtures::getWithQuery(router, "/api/insights/overview" + query, alice_);
        // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
        EXPECT_EQ(reply.status, 200) << reply.body;
        return body(reply);
    }
    // Keeps the order of the list, so comparing the result checks the ranking as well as the
    // members.
    static Ids field(const json& list, const char* key) {
        Ids out;
        for (const auto& item : list) out.push_back(item[key]);
        return out;
    }

    std::string alice_;
    std::string aliceId_;
};

TEST_F(InsightsRouteTest, AUserWithoutListensGetsZerosAndEmptyLists) {
    const json reply = overview();
    EXPECT_EQ(reply["mode"], "default");
    // Comparing whole objects also fails on an added or lost member. With no plays to divide by,
    // the rate is 0.0.
    EXPECT_EQ(reply["history"],
              json::parse(R"({"totalPlays":0,"totalSkips":0,"skipRate":0.0,"byDay":[],"topSongs":[],
                  "topArtists":[],"topGenres":[]})"));
    EXPECT_EQ(reply["skips"], json::parse(R"({"songs":[],"artists":[],"genres":[]})"));
    EXPECT_EQ(reply["recent"], json::array());
    EXPECT_EQ(reply["recommendations"], json::parse(R"({"top":[],"low":[]})"));
}

TEST_F(InsightsRouteTest, CountSizesTopAndLowFromThreeTimesAsManyCandidates) {
    // The ids run from "s00" to "s11", padded so that text order equals number order.
    for (int i = 0; i < 12; ++i) addSong("s" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    // A count of 5 looks at 3 * 5 = 15 candidates, more than the 12 songs here. Both short lists
    // are therefore cut from the same full ranking that the next request returns.
    const json lists = overview("?count=2")["recommendations"];  // raised to 5
    ASSERT_EQ(lists["top"].size(), 5u);
    ASSERT_EQ(lists["low"].size(), 5u);
    const json all = overview("?count=500")["recommendations"];  // lowered to 50: all 12
    ASSERT_EQ(all["top"].size(), 12u);
    const Ids ranked = field(all["top"], "id");
    EXPECT_EQ(field(lists["top"], "id"), Ids(ranked.begin(), ranked.begin() + 5));
    // The low list starts with the worst song: positions 11 down to 7 of the ranking, while top
    // holds 0 to 4.
    EXPECT_EQ(field(lists["low"], "id"), Ids(ranked.rbegin(), ranked.rbegin() + 5));
    // Fewer candidates than count: the same songs in opposite orders.
    EXPECT_EQ(field(all["low"], "id"), Ids(ranked.rbegin(), ranked.rend()));

    const json item = all["top"][0];
    for (const char* key :
         {"title", "artist", "score", "familiarityScore", "explorationScore", "recencyScore", "affinityScore",
          "genreMatch", "playCount", "lastPlayedDays", "addedDays", "album"})
        EXPECT_TRUE(item.contains(key)) << key;
    EXPECT_FALSE(item.contains("hintBias"));
    // No album or cover was given to the song. The missing album stays as a null member, but the
    // missing cover leaves its member out, so a reader has to handle both forms.
    EXPECT_TRUE(item["albumId"].is_null());
    EXPECT_FALSE(item.contains("coverUrl"));
}

TEST_F(InsightsRouteTest, ModesFilterTheHistoryByExactText) {
    addSong("a", "artist-a");
    addSong("b", "artist-b");
    const std::int64_t at = kMidnight + 3600;
    listen("a", at, false, std::string("focus"));
    listen("a", at + 10, true, std::string("focus"));
    listen("b", at + 20, false, std::string("party"));
    listen("b", at + 30);
    // "default" and "all" do not filter: 2 focus, 1 party and 1 without a mode make 4. Other
    // values are decoded and trimmed, then matched with case, so "All" is taken as a mode that no
    // listen has and counts 0.
    const struct {
        std::string query;
        std::string mode;
        std::int64_t plays;
    } cases[] = {
        {"", "default", 4},      {"?mode=all", "all", 4},     {"?mode=%20focus%20", "focus", 2},
        {"?mode=All", "All", 0}, {"?mode=party", "party", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const json reply = overview(c.query);
        EXPECT_EQ(reply["mode"], c.mode);
        EXPECT_EQ(reply["history"]["totalPlays"], c.plays);
        EXPECT_EQ(reply["recent"].size(), static_cast<std::size_t>(c.plays));
    }
    const json focus = overview("?mode=focus");
    EXPECT_EQ(focus["history"]["totalSkips"], 1);
    // One skip in two focus plays gives 0.5.
    EXPECT_EQ(focus["history"]["skipRate"], 0.5);
    EXPECT_EQ(focus["recent"][0]["listeningMode"], "focus");
    // The recent list is newest first, so item 0 is the listen at + 30, the one stored without a
    // mode.
    EXPECT_TRUE(overview()["recent"][0]["listeningMode"].is_null());
}

TEST_F(InsightsRouteTest, DaysAreUtcDates) {
    addSong("a");
    listen("a", kMidnight - 1800);  // 23:30 the day before
    listen("a", kMidnight + 1800);  // 00:30
    listen("a", kMidnight + 3600, true);
    const json byDay = overview()["history"]["byDay"];
    // The newest day comes first, and a skipped listen still counts in the total, giving 1 / 2 =
    // 0.5. Shifting the dates by an hour either way would group these three listens differently.
    EXPECT_EQ(byDay, json::parse(R"([{"day":"2023-11-15","total":2,"skips":1,"skipRate":0.5},
                                      {"day":"2023-11-14","total":1,"skips":0,"skipRate":0.0}])"));
}

TEST_F(InsightsRouteTest, RankingsAndTheTwoListenRuleOfSkips) {
    addSong("often", "artist-1", "/covers/o.jpg");
    addSong("once", "artist-2");
    testsupport::mapGenreToTopGenre(*db, "rock", "rock-top");
    const std::int64_t at = kMidnight + 60;
    listen("often", at);
    listen("often", at + 1, true);
    listen("often", at + 2);
    listen("once", at + 3, true);  // one skipped play: not among the most skipped

    const json reply = overview();
    const json& top = reply["history"]["topSongs"];
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]["songId"], "often");
    EXPECT_EQ(top[0]["plays"], 3);
    EXPECT_EQ(top[0]["skips"], 1);
    // The skipped listen at + 1 is one of the three plays, and the last play is the newest time.
    EXPECT_EQ(top[0]["lastPlayed"], at + 2);
    // The URL is built from the song id; the stored cover path does not appear in it.
    EXPECT_EQ(top[0]["coverUrl"], "/api/cover/often");
    EXPECT_FALSE(top[1].contains("coverUrl"));
    EXPECT_EQ(field(reply["history"]["topArtists"], "artistId"), (Ids{"artist-1", "artist-2"}));
    EXPECT_EQ(reply["history"]["topGenres"][0]["slug"], "test-rock-top");
    // Both songs are in "rock", which is reported under the top genre it was mapped to: 3 + 1
    // plays.
    EXPECT_EQ(reply["history"]["topGenres"][0]["plays"], 4);

    EXPECT_EQ(field(reply["skips"]["songs"], "songId"), (Ids{"often"}));
    EXPECT_FALSE(reply["skips"]["songs"][0].contains("lastPlayed"));
    EXPECT_EQ(field(reply["skips"]["artists"], "artistId"), (Ids{"artist-1"}));
    // The genre has four listens, so the single skip of "once" counts here although that song and
    // its artist are left out above.
    EXPECT_EQ(reply["skips"]["genres"][0]["skips"], 2);
}

TEST_F(InsightsRouteTest, AFailingPartIsLoggedAndAnsweredEmpty) {
    addSong("a", "artist-a");
    listen("a", kMidnight + 60);
    // Breaks the artist ranking but leaves the play counts readable, so the reply can be checked
    // for being partly filled.
    ASSERT_TRUE(db->exec("DROP TABLE song_artists").ok());
    testsupport::CapturedLog log;
    const json reply = overview();
    EXPECT_EQ(reply["history"]["topArtists"], json::array());
    EXPECT_EQ(reply["history"]["totalPlays"], 1);
    bool logged = false;
    // Only the prefix is compared, because the text after it comes from the failed query.
    for (const auto& line : log.lines()) logged = logged || line.starts_with("insights top artists error: ");
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace auralcrate::api
