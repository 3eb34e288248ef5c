// The album library and the library collections over the route table.
#include <gtest/gtest.h>

#include "playlist_routes_fixture.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

// Two albums whose titles sort opposite to their ids, so a listing by title can be told from one
// by id. Only al-1 has songs and a cover.
class LibraryRoutesTest : public fixtures::PlaylistRoutesTest {
protected:
    void SetUp() override {
        PlaylistRoutesTest::SetUp();
        testsupport::insertAlbum(*db, "al-1", "Zeta", "Band", "b");
        testsupport::insertAlbum(*db, "al-2", "Alpha", "Band");
        // The base SetUp must have run by now: this moves its songs a and b into al-1, which gives
        // the songCount of 2 expected below.
        exec("UPDATE songs SET album_id = 'al-1', cover_path = '/c.jpg' WHERE id IN ('a', 'b')");
    }
};

TEST_F(LibraryRoutesTest, StatusAddAndRemove) {
    const std::string path = "/api/albums/al-1/library";
    EXPECT_EQ(body(call("GET", path)), json({{"inLibrary", false}}));
    const std::int64_t firstAdd = clock.nowSeconds();
    EXPECT_EQ(body(call("POST", path)), json({{"success", true}}));
    clock.advanceSeconds(50);
    EXPECT_EQ(body(call("POST", path)), json({{"success", true}}));
    // The second POST came 50 seconds later, yet the link keeps its first time: adding an album
    // again succeeds without renewing the row.
    EXPECT_EQ(scalar("SELECT created_at FROM user_album_links WHERE user_id = ?", {aliceId}), firstAdd);
    EXPECT_EQ(body(call("GET", path)), json({{"inLibrary", true}}));
    EXPECT_EQ(body(call("GET", path, "", bob)), json({{"inLibrary", false}}));
    EXPECT_EQ(body(call("DELETE", path)), json({{"success", true}}));
    // Removing a link that is already gone still reports success, so a client may repeat the
    // request.
    EXPECT_EQ(body(call("DELETE", path)), json({{"success", true}}));
    EXPECT_EQ(body(call("GET", path)), json({{"inLibrary", false}}));
}

TEST_F(LibraryRoutesTest, UnknownAlbums) {
    auto added = call("POST", "/api/albums/nope/library");
    EXPECT_EQ(added.status, 404);
    EXPECT_EQ(body(added), error("album not found"));
    // Asking about an unknown album gives a plain false, while adding it is a 404 that leaves no
    // link row.
    EXPECT_EQ(body(call("GET", "/api/albums/nope/library")), json({{"inLibrary", false}}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_album_links"), 0);
}

TEST_F(LibraryRoutesTest, CollectionsHoldTheCardsOfPlaylistsAndLinkedAlbums) {
    // This removes alice's liked playlist too, so the listing has to bring it back by itself.
    exec("DELETE FROM playlists WHERE user_id = ?", {aliceId});
    testsupport::insertPlaylist(*db, "generated", aliceId, "for_you:favorites_mix");
    ASSERT_EQ(call("POST", "/api/albums/al-1/library").status, 200);
    ASSERT_EQ(call("POST", "/api/albums/al-2/library").status, 200);
    ASSERT_EQ(call("POST", "/api/albums/al-2/library", "", bob).status, 200);
    // Moves the clock past the setup, so that createdAt below can only match if the GET itself
    // made the liked playlist. The generated one exists as well but is not listed, hence the size
    // of 1.
    clock.advanceSeconds(5);
    auto reply = call("GET", "/api/library/collections");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json collections = body(reply);
    ASSERT_EQ(collections["playlists"].size(), 1u);
    EXPECT_EQ(collections["playlists"][0]["id"], likedOf(aliceId));
    EXPECT_EQ(collections["playlists"][0]["createdAt"], clock.nowSeconds());
    EXPECT_EQ(collections["playlists"], body(get("/api/playlists", alice))["playlists"]);
    // Alpha comes first although al-1 was linked before al-2. An album without songs still gets a
    // card, with an empty sampleId and no coverUrl key.
    EXPECT_EQ(collections["albums"], json::parse(R"([
        {"id":"al-2","album":"Alpha","artist":"Band","sampleId":"","songCount":0},
        {"id":"al-1","album":"Zeta","artist":"Band","sampleId":"b","songCount":2,"coverUrl":"/api/cover/b"}])"));

    // Despite the variable's name bob has one album, the al-2 he linked himself; alice's link to
    // al-1 does not show up for him.
    const json empty = body(call("GET", "/api/library/collections", "", bob));
    EXPECT_EQ(empty["albums"].size(), 1u);
    EXPECT_EQ(empty["playlists"].size(), 1u);
}

}  // namespace
}  // namespace auralcrate::api
