// Listing, reading, creating, renaming, deleting, copying and playing
// playlists over the route table.
#include <gtest/gtest.h>

#include "playlist_routes_fixture.h"

namespace auralcrate::api {
namespace {

using fixtures::Entries;
using nlohmann::json;

class PlaylistRoutesTest : public fixtures::PlaylistRoutesTest {};

TEST_F(PlaylistRoutesTest, TheListCreatesTheLikedPlaylistAndLeavesGeneratedOnesOut) {
    // The user already has a liked playlist after SetUp, so it is removed to make the list request
    // create one.
    exec("DELETE FROM playlists WHERE user_id = ?", {aliceId});
    testsupport::insertPlaylist(*db, "generated", aliceId, "for_you:newly_added");
    auto reply = get("/api/playlists", alice);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json list = body(reply)["playlists"];
    ASSERT_EQ(list.size(), 1u) << list;
    // The whole object is compared, so an extra key such as a cover or a pin time would fail the
    // test too. The id is looked up after the request because the row did not exist before it.
    EXPECT_EQ(list[0], (json{{"id", likedOf(aliceId)},
                             {"name", "Liked Songs"},
                             {"description", "Your liked songs"},
                             {"createdAt", clock.nowSeconds()},
                             {"songCount", 0},
                             {"orderId", 1},
                             {"defaultType", "liked"}}));

    // Being left out of the list does not hide a generated playlist: its owner can still read it
    // by id.
    auto generated = get("/api/playlists/generated", alice);
    ASSERT_EQ(generated.status, 200);
    EXPECT_EQ(body(generated)["defaultType"], "for_you:newly_added");
}

TEST_F(PlaylistRoutesTest, CreateStoresTheSongsOnceInOrder) {
    // Moving the clock sets the creation time apart from the time the users signed up.
    clock.advanceSeconds(10);
    // The repeated "a" and the empty id are dropped before positions are given out, so "a" gets 0
    // and "b" gets 1 with no gap, and the count is 2. The spaces around the name are kept.
    auto reply = call("POST", "/api/playlists", R"({"name":" Road ","songIds":["a","a","","b"]})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json created = body(reply);
    // The id is generated, so it is taken from the reply itself; the other values are fixed by the
    // test.
    EXPECT_EQ(created, (json{{"id", created["id"]},
                             {"name", " Road "},
                             {"description", ""},
                             {"createdAt", clock.nowSeconds()},
                             {"songCount", 2},
                             {"orderId", 1}}));
    EXPECT_EQ(entries(created["id"]), (Entries{{"a", 0}, {"b", 1}}));
}

// Each refusal is checked for its status and words, and one snapshot at the end proves that none
// of them left a row behind.
TEST_F(PlaylistRoutesTest, CreateRefusalsLeaveNothing) {
    const std::string before = playlistTables();
    struct Case {
        std::string body;
        std::string contentType;
        int status;
        std::string error;
    };
    // The text/plain case carries valid JSON, so the content type alone causes its refusal. In the
    // last case "a" exists but the other song does not, so neither the playlist nor its first
    // entry may remain. An empty error means the words of the reply are not checked.
    const std::vector<Case> cases = {
        {"not json", "application/json", 400, "invalid body"},
        {R"({"name":"x"})", "text/plain", 400, "invalid body"},
        {R"(["x"])", "application/json", 400, "invalid body"},
        {R"({"name":7})", "application/json", 400, "invalid body"},
        {R"({"name":"x","songIds":"a"})", "application/json", 400, "invalid body"},
        {R"({"name":"x","songIds":["a",3]})", "application/json", 400, "invalid body"},
        {R"({"name":"","songIds":["a"]})", "application/json", 400, "name is required"},
        {R"({"songIds":["a"]})", "application/json", 400, "name is required"},
        {R"({"name":"x","songIds":["a","no-such-song"]})", "application/json", 500, ""},
    };
    for (const auto& c : cases) {
        // send is used here because call fixes the content type to application/json.
        auto reply = send({"POST", "/api/playlists", c.body, alice, c.contentType});
        EXPECT_EQ(reply.status, c.status) << c.body;
        if (!c.error.empty()) {
            EXPECT_EQ(body(reply), error(c.error)) << c.body;
        }
    }
    EXPECT_EQ(playlistTables(), before);
}

// The list holds 120 songs, more than the largest page of 100, so both the cap and the end of the
// list can be reached.
TEST_F(PlaylistRoutesTest, PageQueryValuesFollowTheirRules) {
    std::vector<std::string> ids;
    for (int i = 0; i < 120; ++i) {
        // Numbering from 1000 gives ids of equal length, page-1000 to page-1119, so the index in
        // ids is also the expected position.
        ids.push_back("page-" + std::to_string(1000 + i));
        testsupport::insertSong(*db, testsupport::SongRow(ids.back()).withLoudness(-9.5, -1.25));
    }
    const std::string id = create("Long", ids);
    struct Case {
        std::string query;
        std::int64_t offset;
        std::int64_t limit;
        std::size_t songs;
        bool hasMore;
        bool loudness;
    };
    // A limit of 0, 500 or "abc" falls back to 100, and a negative or unreadable offset to 0.
    // hasMore compares the end of the page with the total: offset 20 plus 100 songs reaches 120,
    // so nothing is left, while 0 plus 100 leaves 20. An offset past the end is still a 200 with
    // no songs. includeLufs takes only the lower-case "true"; "TRUE" leaves the loudness out.
    const std::vector<Case> cases = {
        {"", 0, 100, 100, true, false},
        {"?limit=0", 0, 100, 100, true, false},
        {"?limit=500", 0, 100, 100, true, false},
        {"?limit=abc", 0, 100, 100, true, false},
        {"?limit=7", 0, 7, 7, true, false},
        {"?limit=100&offset=20", 20, 100, 100, false, false},
        {"?offset=-3", 0, 100, 100, true, false},
        {"?offset=abc", 0, 100, 100, true, false},
        {"?offset=119", 119, 100, 1, false, false},
        {"?offset=500", 500, 100, 0, false, false},
        {"?includeLufs=TRUE&limit=1", 0, 1, 1, true, false},
        {"?includeLufs=true&limit=1", 0, 1, 1, true, true},
    };
    for (const auto& c : cases) {
        auto reply = call("GET", "/api/playlists/" + id + c.query);
        ASSERT_EQ(reply.status, 200) << c.query;
        const json page = body(reply);
        EXPECT_EQ(page["offset"], c.offset) << c.query;
        EXPECT_EQ(page["limit"], c.limit) << c.query;
        EXPECT_EQ(page["songCount"], 120) << c.query;
        EXPECT_EQ(page["hasMore"], c.hasMore) << c.query;
        ASSERT_EQ(page["songs"].size(), c.songs) << c.query;
        // A page without songs has no first entry to look at, so the remaining checks are skipped.
        if (c.songs == 0) continue;
        const json& first = page["songs"][0];
        // The cases that reach this line have offsets from 0 to 119; the min merely keeps the
        // index inside ids if a case is added with a wrong expectation.
        EXPECT_EQ(first["id"], ids[std::min<std::size_t>(c.offset, 119)]) << c.query;
        EXPECT_EQ(first["position"], std::min<std::int64_t>(c.offset, 119)) << c.query;
        EXPECT_EQ(first.contains("lufsIntegrated"), c.loudness) << c.query;
        if (c.loudness) {
            EXPECT_EQ(first["lufsTruePeak"], -1.25);
        }
    }
}

TEST_F(PlaylistRoutesTest, APageCarriesItsSongsDecorationsAndTheFallbackCover) {
    testsupport::insertSong(*db, testsupport::SongRow("covered").withCover("/c.jpg"));
    // A pending song with a cover, placed first in the playlist, shows whether the page or the
    // cover search picks up songs that are not ready.
    testsupport::insertSong(*db, testsupport::SongRow("hidden").withStatus("pending").withCover("/h.jpg"));
    testsupport::insertArtist(*db, "art-1", "Artist");
    testsupport::linkSongArtist(*db, "a", "art-1", true, 0);
    testsupport::linkSongGenre(*db, "a", "rock");
    const std::string id = create("Mixed", {"hidden", "a", "covered"});
    // Set directly in the table to get a NULL description, which the page must return as an empty
    // text, and a known pin time.
    exec("UPDATE playlists SET pinned_at = 77, description = NULL WHERE id = ?", {id});

    const json first = body(call("GET", "/api/playlists/" + id + "?limit=1"));
    // "hidden" sits at position 0 and is skipped, so "a" is the first song of the page yet keeps
    // its stored position 1. Positions on a page are therefore not indexes into it.
    EXPECT_EQ(first["songs"], json::parse(R"([{"id":"a","title":"Title","artist":"Artist","album":"Album",
        "albumId":"","duration":180,"playable":true,"position":1,
        "artists":[{"id":"art-1","name":"Artist","isPrimary":true}],"genres":["rock"]}])"));
    // The only song on this page has no cover, so the cover comes from "covered", which is beyond
    // the limit. The cover of "hidden" is passed over although it comes earlier.
    EXPECT_EQ(first["coverUrl"], "/api/cover/covered");
    EXPECT_EQ(first["songCount"], 2);
    EXPECT_EQ(first["hasMore"], true);
    EXPECT_EQ(first["pinnedAt"], 77);
    EXPECT_EQ(first["description"], "");
    EXPECT_FALSE(first.contains("defaultType"));

    // The cover does not depend on the page: it is found even when the offset is past the last
    // song.
    const json past = body(call("GET", "/api/playlists/" + id + "?offset=50"));
    EXPECT_EQ(past["songs"], json::array());
    EXPECT_EQ(past["hasMore"], false);
    EXPECT_EQ(past["coverUrl"], "/api/cover/covered");

    const json card = body(get("/api/playlists", alice))["playlists"][0];  // pinned first
    // The card counts all three entries, the page only the two that are ready.
    EXPECT_EQ(card["songCount"], 3);
    EXPECT_EQ(card["coverUrl"], "/api/cover/covered");
}

TEST_F(PlaylistRoutesTest, AllUnreadySongsCountOnTheCardButNotOnThePage) {
    testsupport::insertSong(*db, testsupport::SongRow("p1").withStatus("pending"));
    testsupport::insertSong(*db, testsupport::SongRow("p2").withStatus("error"));
    const std::string id = create("Waiting", {"p1", "p2"});
    // Index 1 because the liked playlist comes before it in the list. The card counts both entries
    // though neither can be played, while the page below counts none.
    EXPECT_EQ(body(get("/api/playlists", alice))["playlists"][1]["songCount"], 2);
    const json page = body(get("/api/playlists/" + id, alice));
    EXPECT_EQ(page["songCount"], 0);
    EXPECT_EQ(page["songs"], json::array());
    EXPECT_EQ(page["coverUrl"], "");
}

TEST_F(PlaylistRoutesTest, UpdateKeepsAbsentTextsAndRefusesAnEmptyName) {
    const std::string id = create("Before");
    exec("UPDATE playlists SET description = 'kept' WHERE id = ?", {id});
    // Moving the clock makes the updated_at check meaningful; without it the creation time would
    // match as well.
    clock.advanceSeconds(30);
    auto renamed = call("PUT", "/api/playlists/" + id, R"({"name":"After"})");
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(body(renamed), json({{"success", true}}));
    // An empty object is a valid update: it succeeds and leaves both texts as they were.
    EXPECT_EQ(call("PUT", "/api/playlists/" + id, "{}").status, 200);
    const json page = body(get("/api/playlists/" + id, alice));
    EXPECT_EQ(page["name"], "After");
    EXPECT_EQ(page["description"], "kept");
    EXPECT_EQ(scalar("SELECT updated_at FROM playlists WHERE id = ?", {id}), clock.nowSeconds());

    // An absent name keeps the old one, but an empty name is an error. The description differs: an
    // empty one is accepted and stored, as the last step shows.
    auto empty = call("PUT", "/api/playlists/" + id, R"({"name":""})");
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(body(empty), error("name is required"));
    EXPECT_EQ(body(call("PUT", "/api/playlists/" + id, R"({"name":3})")), error("invalid body"));
    EXPECT_EQ(body(get("/api/playlists/" + id, alice))["name"], "After");
    ASSERT_EQ(call("PUT", "/api/playlists/" + id, R"({"description":""})").status, 200);
    EXPECT_EQ(body(get("/api/playlists/" + id, alice))["description"], "");
}

TEST_F(PlaylistRoutesTest, DefaultPlaylistsCannotBeDeleted) {
    testsupport::insertPlaylist(*db, "generated", aliceId, "for_you:rediscover");
    // Both kinds of default playlist are tried, the liked one and a generated one; the refusal
    // covers each with the same words.
    for (const std::string& id : {likedOf(aliceId), std::string("generated")}) {
        auto reply = call("DELETE", "/api/playlists/" + id);
        EXPECT_EQ(reply.status, 400) << id;
        EXPECT_EQ(body(reply), error("cannot delete default playlist"));
    }
    const std::string mine = create("Mine", {"a"});
    ASSERT_EQ(call("DELETE", "/api/playlists/" + mine).status, 200);
    EXPECT_EQ(call("GET", "/api/playlists/" + mine).status, 404);
    // Read from the table, because the route answers 404 by now and could not show entries left
    // behind.
    EXPECT_TRUE(entries(mine).empty());
}

TEST_F(PlaylistRoutesTest, CopiesTakeTheNameOrTheSourcesWithCopyAppended) {
    const std::string liked = likedOf(aliceId);
    // "b" is added before "a", so a copy that sorted its songs by id instead of keeping the
    // source's order would fail.
    ASSERT_EQ(call("POST", "/api/playlists/liked/songs", R"({"songId":"b"})").status, 200);
    ASSERT_EQ(call("POST", "/api/playlists/liked/songs", R"({"songId":"a"})").status, 200);
    struct Case {
        std::string body;
        std::string name;
    };
    // A missing body and an empty name both fall back to the source's name with " (Copy)" added;
    // only a non-empty name replaces it. The empty name is no error here, unlike in create and
    // update.
    for (const auto& c : {Case{"", "Liked Songs (Copy)"}, Case{R"({"name":""})", "Liked Songs (Copy)"},
                          Case{R"({"name":"Keep"})", "Keep"}}) {
        // Each round gets its own second, so createdAt must come from the copy and not from the
        // source or an earlier round.
        clock.advanceSeconds(1);
        auto reply = call("POST", "/api/playlists/" + liked + "/copy", c.body);
        ASSERT_EQ(reply.status, 200) << c.body << reply.body;
        const json copy = body(reply);
        EXPECT_EQ(copy["name"], c.name);
        EXPECT_EQ(copy["description"], "Your liked songs");
        EXPECT_EQ(copy["songCount"], 2);
        EXPECT_EQ(copy["createdAt"], clock.nowSeconds());
        EXPECT_EQ(entries(copy["id"]), (Entries{{"b", 0}, {"a", 1}}));
        // Removing each copy keeps the list at a known size for the count at the end of the test.
        EXPECT_EQ(call("DELETE", "/api/playlists/" + copy["id"].get<std::string>()).status, 200);
    }
    // Only a wholly empty body counts as absent; a broken one is refused.
    EXPECT_EQ(body(call("POST", "/api/playlists/" + liked + "/copy", "{")), error("invalid body"));
    EXPECT_EQ(body(call("POST", "/api/playlists/" + liked + "/copy", R"({"name":1})")),
              error("invalid body"));

    testsupport::insertPlaylist(*db, "generated", aliceId, "for_you:rediscover");
    testsupport::addPlaylistSong(*db, "generated", "c");
    auto fromGenerated = call("POST", "/api/playlists/generated/copy");
    ASSERT_EQ(fromGenerated.status, 200);
    EXPECT_EQ(body(fromGenerated)["name"], "Playlist generated (Copy)");
    // The two are the liked playlist and the new copy. The copy of a generated playlist is listed
    // like an ordinary one, while its source stays out.
    EXPECT_EQ(body(get("/api/playlists", alice))["playlists"].size(), 2u);
}

TEST_F(PlaylistRoutesTest, PlayedShowsOnTheCard) {
    testsupport::insertPlaylist(*db, "generated", aliceId, "for_you:rediscover");
    clock.advanceSeconds(60);
    const std::string liked = likedOf(aliceId);
    // The generated playlist is included because playing is allowed on it, although changes to its
    // songs or name are refused.
    for (const std::string& id : {liked, std::string("generated")}) {
        auto reply = call("POST", "/api/playlists/" + id + "/played");
        ASSERT_EQ(reply.status, 200) << id;
        EXPECT_EQ(scalar("SELECT last_listened_at FROM playlists WHERE id = ?", {id}), clock.nowSeconds());
    }
    // Index 0 is the liked playlist, the only one listed, since the generated one does not appear.
    EXPECT_EQ(body(get("/api/playlists", alice))["playlists"][0]["lastListenedAt"], clock.nowSeconds());
}

TEST_F(PlaylistRoutesTest, PercentEncodedIdsAreDecoded) {
    // Inserted directly because the create route picks its own ids, and this test needs one with a
    // space.
    exec(
        "INSERT INTO playlists (id, user_id, name, created_at, updated_at) VALUES ('odd id', ?, 'Odd', 1, 1)",
        {aliceId});
    EXPECT_EQ(body(get("/api/playlists/odd%20id", alice))["name"], "Odd");
    // "%zz" is not a valid escape; the request ends as a 404 rather than a server error.
    EXPECT_EQ(get("/api/playlists/%zz", alice).status, 404);
}

}  // namespace
}  // namespace auralcrate::api
