// GET /api/home through the route table: the three sections, the For You
// playlists and the refresh the request starts.
#include <gtest/gtest.h>

#include <set>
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

// Asks for the home page as one registered user and compares its sections with songs, listens and
// settings the test has put in place. A request may also start a refresh of the For You playlists
// in the background, so its result shows only in a later reply, and a test must wait for the jobs
// before it counts or lists them. Section 0 holds recommendations, section 1 the listening history
// and section 2 quick picks; the tests address them by these positions.
class HomeRouteTest : public fixtures::ApiTest {
protected:
    void SetUp() override {
        alice_ = registerUser("alice");
        aliceId_ = accountId("alice");
    }
    // A refresh started by a home request may still be running when the test body ends, so it is
    // waited for before the fixture is taken down.
    void TearDown() override { jobTasks.waitAll(); }

    std::string accountId(const std::string& username) {
        auto row = db->queryRow("SELECT id FROM users WHERE username = ?", {username});
        return row.ok() && row->has_value() ? (*row)->text(0) : "";
    }
    // Ids are padded to two digits, as in s07 and s12, and every song has its own artist. The
    // genre can be left out to test the case where there is none to go by.
    void addSongs(int count, bool withGenre = true) {
        for (int i = 0; i < count; ++i) {
            const std::string id = (i < 10 ? "s0" : "s") + std::to_string(i);
            testsupport::insertSong(*db, SongRow(id).withTitle("Title " + id).withArtist("Artist " + id));
            if (withGenre) testsupport::linkSongGenre(*db, id, "rock");
        }
    }
    // Saves a fresh Settings with this one value changed, so all the others return to their
    // defaults.
    void setForYou(bool enabled) {
        config::Settings values;
        values.forYouEnabled = enabled;
        ASSERT_TRUE(settings.set(values).ok());
    }
    // The query has to bring its own question mark. A status other than 200 is recorded as a
    // failure, but the body is still parsed and returned.
    json home(const std::string& query = "") {
        auto reply = fixtures::getWithQuery(router, "/api/home" + query, alice_);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return body(reply);
    }
    static Ids ids(const json& items) {
        Ids out;
        for (const auto& item : items) out.push_back(item["id"]);
        return out;
    }
    // The prefix "for_you:" is eight characters long, hence the 8 in substr. Playlists of all
    // users are counted.
    std::int64_t generated() {
        return scalar("SELECT COUNT(*) FROM playlists WHERE substr(default_type, 1, 8) = 'for_you:'");
    }

    std::string alice_;
    std::string aliceId_;
};

TEST_F(HomeRouteTest, ANewUserGetsTheThreeSectionsInOrder) {
    addSongs(30);
    const json reply = home();
    ASSERT_EQ(reply["sections"].size(), 3u);
    EXPECT_EQ(reply["sections"][0]["id"], "recommendations");
    EXPECT_EQ(reply["sections"][0]["title"], "Recommendations");
    EXPECT_EQ(reply["sections"][1]["id"], "last_played");
    EXPECT_EQ(reply["sections"][1]["title"], "Last played");
    EXPECT_EQ(reply["sections"][2]["id"], "quick_picks");
    EXPECT_EQ(reply["sections"][2]["title"], "Quick picks");
    EXPECT_EQ(reply["sections"][0]["items"].size(), 12u);
    EXPECT_EQ(reply["sections"][1]["items"], json::array());
    EXPECT_EQ(reply["sections"][2]["items"].size(), 12u);
    EXPECT_EQ(reply["forYouPlaylists"], json::array());  // For You is off by default
    for (const auto& item : reply["sections"][0]["items"]) {
        EXPECT_FALSE(item.contains("artists"));
        EXPECT_FALSE(item.contains("genres"));
    }
    // Quick picks start with the first four recommendations, heard or not.
    auto recommended = fixtures::getWithQuery(router, "/api/recommend?count=4", alice_);
    // No listen is recorded between the two requests, so the recommender must give the same first
    // four songs both times.
    const Ids firstFour = ids(body(recommended)["songs"]);
    const Ids picks = ids(reply["sections"][2]["items"]);
    EXPECT_EQ(Ids(picks.begin(), picks.begin() + 4), firstFour);
    // A set drops duplicates, so equal sizes mean that no song is picked twice.
    EXPECT_EQ(std::set<std::string>(picks.begin(), picks.end()).size(), picks.size());
}

TEST_F(HomeRouteTest, CountIsClampedToOneThroughTwentyFour) {
    addSongs(40);
    const struct {
        std::string query;
        std::size_t size;
    } cases[] = {{"?count=0", 1}, {"?count=-7", 1}, {"?count=100", 24}, {"?count=x", 12}, {"?count=5", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const json reply = home(c.query);
        EXPECT_EQ(reply["sections"][0]["items"].size(), c.size);
        EXPECT_EQ(reply["sections"][2]["items"].size(), c.size);
    }
}

TEST_F(HomeRouteTest, WithoutGenresTheSectionsAreFilledAtRandom) {
    // No song is linked to a genre, yet both sections must still reach the requested five out of
    // eight.
    addSongs(8, false);
    const json reply = home("?count=5");
    EXPECT_EQ(reply["sections"][0]["items"].size(), 5u);
    EXPECT_EQ(reply["sections"][2]["items"].size(), 5u);
}

TEST_F(HomeRouteTest, RecommendationsPutUnheardSongsFirstAndLastPlayedFollowsTheHistory) {
    addSongs(6);
    clock.setSeconds(1'700'000'000);
    // s03 is heard twice, and the clock moves on after each listen so that the order is
    // unambiguous. Its later listen, at 240 seconds, puts it ahead of s01 at 120 and behind s05 at
    // 360, and it is listed once.
    for (const char* id : {"s03", "s01", "s03", "s05"}) {
        ASSERT_EQ(post("/api/listen", json{{"songId", id}, {"durationMs", 1000}}.dump(), alice_).status, 200);
        clock.advanceSeconds(120);
    }
    const json reply = home("?count=3");
    const Ids recommended = ids(reply["sections"][0]["items"]);
    ASSERT_EQ(recommended.size(), 3u);
    // Exactly three songs are unheard and three are asked for, so the set is fixed while the order
    // stays open.
    for (const auto& id : recommended) EXPECT_TRUE(id == "s00" || id == "s02" || id == "s04") << id;
    EXPECT_EQ(ids(reply["sections"][1]["items"]), (Ids{"s05", "s03", "s01"}));
}

TEST_F(HomeRouteTest, TheFirstRequestStartsTheForYouRefreshAndLaterOnesListIt) {
    addSongs(3);
    // Gives the playlist a song with a known cover, whose id must then appear in the playlist's
    // cover address. With the three plain songs it makes the song count of 4.
    testsupport::insertSong(*db, SongRow("covered").withCover("/covers/c.jpg"));
    testsupport::linkSongGenre(*db, "covered", "rock");
    setForYou(true);
    // The reply does not wait for the refresh it starts, so the list is still empty.
    EXPECT_EQ(home()["forYouPlaylists"], json::array());
    jobTasks.waitAll();
    ASSERT_EQ(generated(), 2);

    const json playlists = home()["forYouPlaylists"];
    ASSERT_EQ(playlists.size(), 2u);
    const json& first = playlists[0];
    EXPECT_EQ(first["name"], "Newly Added");
    EXPECT_EQ(first["defaultType"], "for_you:newly_added");
    EXPECT_EQ(first["songCount"], 4);
    EXPECT_EQ(first["coverUrl"], "/api/cover/covered");
    for (const char* key : {"id", "description", "updatedAt"}) EXPECT_TRUE(first.contains(key)) << key;

    // Switching the feature off does more than hide the playlists: after the next home request the
    // generated rows are gone from the table.
    setForYou(false);
    EXPECT_EQ(home()["forYouPlaylists"], json::array());
    EXPECT_EQ(generated(), 0);
}

TEST_F(HomeRouteTest, FailingPartsAreLoggedAndLeftEmpty) {
    addSongs(4);
    setForYou(true);
    // Makes every read of the history fail. The home request must still answer 200, which the
    // helper checks.
    ASSERT_TRUE(db->exec("DROP TABLE listening_history").ok());
    testsupport::CapturedLog log;
    const json reply = home("?count=3");
    jobTasks.waitAll();  // the refresh it started logs too
    // The recommender reads the history: both of its sections fall back as
    // far as they can; the history section is empty.
    EXPECT_EQ(reply["sections"][1]["items"], json::array());
    // Other parts may log failures too, so one matching line anywhere is enough. Only the start is
    // compared, because the database's error text follows it.
    bool lastPlayedLogged = false;
    for (const auto& line : log.lines())
        lastPlayedLogged = lastPlayedLogged || line.starts_with("home sections last played error: ");
    EXPECT_TRUE(lastPlayedLogged);
}

}  // namespace
}  // namespace auralcrate::api
