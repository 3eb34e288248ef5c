// The songs of a playlist over the route table, and the refusals every
// change route shares.
#include <gtest/gtest.h>

#include "playlist_routes_fixture.h"

namespace auralcrate::api {
namespace {

using fixtures::Entries;
using nlohmann::json;

class PlaylistSongRoutesTest : public fixtures::PlaylistRoutesTest {};

TEST_F(PlaylistSongRoutesTest, AddBatchRemoveAndMove) {
    const std::string id = create("Mix");
    const std::string base = "/api/playlists/" + id + "/songs";
    EXPECT_EQ(body(call("POST", base, R"({"songId":"a"})")), json({{"success", true}}));
    // Adding a song that is already there succeeds and changes nothing, so a client may repeat the
    // request.
    EXPECT_EQ(body(call("POST", base, R"({"songId":"a"})")), json({{"success", true}}));
    // "b" and "c" are new; the second "b", the empty id and the already present "a" are skipped.
    // added therefore says 2, not 5, and the new songs continue at positions 1 and 2.
    auto batch = call("POST", base + "/batch", R"({"songIds":["b","c","b","","a"]})");
    ASSERT_EQ(batch.status, 200) << batch.body;
    EXPECT_EQ(body(batch), json({{"success", true}, {"added", 2}}));
    EXPECT_EQ(entries(id), (Entries{{"a", 0}, {"b", 1}, {"c", 2}}));

    // Removing "b" leaves its position 1 empty instead of closing the gap, and removing it again
    // still succeeds. The next song goes after the highest position, so "d" gets 3 and not the
    // count of 2.
    EXPECT_EQ(call("DELETE", base + "/b").status, 200);
    EXPECT_EQ(call("DELETE", base + "/b").status, 200);
    EXPECT_EQ(call("POST", base, R"({"songId":"d"})").status, 200);
    EXPECT_EQ(entries(id), (Entries{{"a", 0}, {"c", 2}, {"d", 3}}));

    clock.advanceSeconds(5);
    // Moving "d" from 3 to 0 shifts the entries between by one: "a" goes from 0 to 1 and "c" from
    // 2 to 3. The gap moves along with them and is not closed.
    EXPECT_EQ(call("PUT", base + "/reorder", R"({"songId":"d","newPosition":0})").status, 200);
    EXPECT_EQ(entries(id), (Entries{{"d", 0}, {"a", 1}, {"c", 3}}));
    EXPECT_EQ(scalar("SELECT updated_at FROM playlists WHERE id = ?", {id}), clock.nowSeconds());
    // Without newPosition the song moves to 0. "c" leaves 3, "d" goes from 0 to 1 and "a" from 1
    // to 2, which happens to use up the gap.
    EXPECT_EQ(call("PUT", base + "/reorder", R"({"songId":"c"})").status, 200);
    EXPECT_EQ(entries(id), (Entries{{"c", 0}, {"d", 1}, {"a", 2}}));
}

// The "liked" path needs no playlist id, so the routes must create the playlist on demand, for a
// removal as well as for an addition.
TEST_F(PlaylistSongRoutesTest, LikedRoutesWorkBeforeTheLikedPlaylistExists) {
    exec("DELETE FROM playlists WHERE user_id = ?", {aliceId});
    auto added = call("POST", "/api/playlists/liked/songs", R"({"songId":"c"})");
    ASSERT_EQ(added.status, 200) << added.body;
    EXPECT_EQ(entries(likedOf(aliceId)), (Entries{{"c", 0}}));

    exec("DELETE FROM playlists WHERE user_id = ?", {bobId});
    // Removing from a playlist that does not exist succeeds and leaves a new liked playlist for
    // bob. Alice's "c" is untouched by it and is removed by her own request below.
    auto removed = call("DELETE", "/api/playlists/liked/songs/c", "", bob);
    ASSERT_EQ(removed.status, 200) << removed.body;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlists WHERE user_id = ? AND default_type = 'liked'", {bobId}),
              1);
    EXPECT_EQ(call("DELETE", "/api/playlists/liked/songs/c").status, 200);
    EXPECT_TRUE(entries(likedOf(aliceId)).empty());
}

TEST_F(PlaylistSongRoutesTest, BadInputAndItsWords) {
    const std::string id = create("Mix", {"a", "b"});
    const std::string base = "/api/playlists/" + id + "/songs";
    const std::string before = playlistTables();
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        int status;
        std::string error;
    };
    // An empty error means only the status is checked. In the batch with "no-such-song" the valid
    // "c" must not stay behind, which the closing snapshot proves. The ids with a NUL begin with
    // the existing "c", so cutting them at the NUL would wrongly add that song. The reorder on
    // "nope" answers 400 and not 404, so the position is checked before the playlist is looked up.
    const std::vector<Case> cases = {
        {"POST", base, "nope", 400, "invalid body"},
        {"POST", base, R"({"songId":5})", 400, "invalid body"},
        {"POST", base, R"({"songId":"no-such-song"})", 500, ""},
        {"POST", base, R"({})", 500, ""},
        {"POST", base + "/batch", "nope", 400, "invalid body"},
        {"POST", base + "/batch", R"({"songIds":"a"})", 400, "invalid body"},
        {"POST", base + "/batch", R"({"songIds":[1]})", 400, "invalid body"},
        {"POST", base + "/batch", R"({"songIds":[]})", 400, "songIds must be provided"},
        {"POST", base + "/batch", R"({})", 400, "songIds must be provided"},
        {"POST", base + "/batch", R"({"songIds":["c","no-such-song"]})", 500, ""},
        // An id holding a NUL names no song, whatever comes before it.
        {"POST", base + "/batch", R"({"songIds":["c\u0000not-a-song"]})", 500, ""},
        {"POST", base, R"({"songId":"c\u0000not-a-song"})", 500, ""},
        {"PUT", base + "/reorder", "nope", 400, "invalid body"},
        {"PUT", base + "/reorder", R"({"songId":"a","newPosition":"1"})", 400, "invalid body"},
        {"PUT", base + "/reorder", R"({"songId":"a","newPosition":1.5})", 400, "invalid body"},
        {"PUT", base + "/reorder", R"({"newPosition":1})", 400, "songId is required"},
        {"PUT", base + "/reorder", R"({"songId":"a","newPosition":-1})", 400, "newPosition must be >= 0"},
        {"PUT", "/api/playlists/nope/songs/reorder", R"({"songId":"a","newPosition":-1})", 400,
         "newPosition must be >= 0"},
        {"PUT", base + "/reorder", R"({"songId":"c","newPosition":0})", 404, "song not in playlist"},
        {"POST", "/api/playlists/liked/songs", R"({"songId":[]})", 400, "invalid body"},
    };
    for (const auto& c : cases) {
        auto reply = call(c.method, c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << " " << c.body << " " << reply.body;
        if (!c.error.empty()) {
            EXPECT_EQ(body(reply), error(c.error)) << c.path << " " << c.body;
        }
    }
    EXPECT_EQ(playlistTables(), before);
}

TEST_F(PlaylistSongRoutesTest, ABatchOfTenThousandIds) {
    const std::string id = create("Huge");
    json ids = json::array();
    // The songs are inserted in one transaction, which avoids a commit for each of the 10,000
    // rows. It is committed before the request so that the route can see them.
    auto tx = db->begin();
    ASSERT_TRUE(tx.ok());
    for (int i = 0; i < 10'000; ++i) {
        ids.push_back("bulk-" + std::to_string(i));
        testsupport::insertSong(*tx, testsupport::SongRow(ids.back()));
    }
    ASSERT_TRUE(tx->commit().ok());
    auto reply = call("POST", "/api/playlists/" + id + "/songs/batch", json{{"songIds", ids}}.dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(body(reply)["added"], 10'000);
    // Positions start at 0, so 10,000 songs end at 9,999.
    EXPECT_EQ(scalar("SELECT MAX(position) FROM playlist_songs WHERE playlist_id = ?", {id}), 9'999);
}

// Every route that changes a playlist or its songs, as (method, path suffix, body).
struct ChangeRoute {
    std::string method;
    // Appended to "/api/playlists/<id>"; empty for the playlist itself.
    std::string suffix;
    std::string body;
};
// The bodies are well-formed, so a refusal comes from the playlist and not from the input. Tests
// using this table put "a" and "b" in the playlist first: "a" is there to be removed or moved, and
// "d" is still free to add.
const std::vector<ChangeRoute> kChangeRoutes = {
    {"PUT", "", R"({"name":"x"})"},
    {"PUT", "/reorder", R"({"newPosition":0})"},
    {"PUT", "/pin", R"({"pinned":true})"},
    {"POST", "/songs", R"({"songId":"d"})"},
    {"POST", "/songs/batch", R"({"songIds":["d"]})"},
    {"DELETE", "/songs/a", ""},
    {"PUT", "/songs/reorder", R"({"songId":"a","newPosition":1})"},
};

TEST_F(PlaylistSongRoutesTest, GeneratedPlaylistsRefuseEveryChangeBeforeReadingTheBody) {
    testsupport::insertPlaylist(*db, "generated", aliceId, "for_you:because_you_liked");
    testsupport::addPlaylistSong(*db, "generated", "a");
    testsupport::addPlaylistSong(*db, "generated", "b");
    const std::string before = playlistTables();
    for (const auto& route : kChangeRoutes) {
        // Each route is sent its proper body and then one that is not JSON. The same read-only
        // error both times shows that the playlist's kind is checked before the body is parsed.
        for (const std::string& sent : {route.body, std::string("not json")}) {
            auto reply = call(route.method, "/api/playlists/generated" + route.suffix, sent);
            EXPECT_EQ(reply.status, 400) << route.method << " " << route.suffix;
            EXPECT_EQ(body(reply), error("for_you playlists are read-only")) << route.suffix;
        }
    }
    EXPECT_EQ(playlistTables(), before);
}

TEST_F(PlaylistSongRoutesTest, AnotherUsersPlaylistIsUnknownEverywhere) {
    // Bob creates this playlist with his own cookie; the requests in the loop go out as alice.
    const std::string bobs =
        body(call("POST", "/api/playlists", R"({"name":"Bob's","songIds":["a","b"]})", bob))["id"];
    const std::string before = playlistTables();
    // The shared table is copied so that reading, deleting, copying and playing can be added. They
    // do not belong in it, because a generated playlist does not refuse them all as read-only.
    std::vector<ChangeRoute> routes = kChangeRoutes;
    routes.push_back({"GET", "", ""});
    routes.push_back({"DELETE", "", ""});
    routes.push_back({"POST", "/copy", ""});
    routes.push_back({"POST", "/played", ""});
    for (const auto& route : routes) {
        auto reply = call(route.method, "/api/playlists/" + bobs + route.suffix, route.body);
        // The answer is 404 with the words for an unknown playlist, so alice is not told that the
        // id exists.
        EXPECT_EQ(reply.status, 404) << route.method << " " << route.suffix << " " << reply.body;
        EXPECT_EQ(body(reply), error("playlist not found")) << route.method << " " << route.suffix;
    }
    EXPECT_EQ(playlistTables(), before);
}

}  // namespace
}  // namespace auralcrate::api
