// The song list, its count, a song's playlists and autoplay over HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/served_api_fixture.h"
#include "auth/liked_playlist.h"
#include "testsupport/captured_log.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::HttpClient;
using testsupport::SongRow;

// Sends requests to a served API and compares the answers with a song table whose list order idAt
// works out on its own. SetUp stores 205 ready songs and a pending one, enough to show both the
// page cap of 200 and a short last page of five. Tests sign in one client per user and change rows
// directly in the database before the request that must see the change. The number 205 also stands
// as a literal in the count, log and offset expectations, so those change together with this
// constant.
constexpr int kReadySongs = 205;

class SongsApiTest : public fixtures::ServedApiTest {
protected:
    void SetUp() override {
        // Ids run against the list order, so the order is the query's, not the table's.
        for (int i = 0; i < kReadySongs; ++i) {
            // i = 0 becomes song-205 and i = 204 becomes song-001. Three padded digits make text
            // order equal number order. Each artist gets ten songs in a row, except the last,
            // Artist 020, which gets five, and the albums alternate between 0 and 1.
            testsupport::insertSong(db(), SongRow(fmt::format("song-{:03}", kReadySongs - i))
                                              .withArtist(fmt::format("Artist {:03}", i / 10))
                                              .withAlbum(fmt::format("Album {}", i % 2))
                                              .withTitle(fmt::format("Title {:03}", i)));
        }
        // Artist "A" sorts before "Artist 000", so this song would head the list if pending songs
        // were let in.
        testsupport::insertSong(db(), SongRow("song-pending").withArtist("A").withStatus("pending"));
    }

    // The id of the song at position i of the whole list.
    static std::string idAt(int i) {
        // Within an artist of ten songs, album 0 (even i) comes before album 1.
        const int artist = i / 10;
        // The position inside the artist: 0 to 4 are the songs of album 0, 5 to 9 those of album
        // 1.
        const int within = i % 10;
        // Turns the list position back into the i of SetUp. Position 7 is the third song of album
        // 1: (7 - 5) * 2 + 1 = 5, so the id is song-200. This counts on five songs per album, so
        // it holds up to position 202, because the last artist has only five songs in all.
        const int original = artist * 10 + (within < 5 ? within * 2 : (within - 5) * 2 + 1);
        return fmt::format("song-{:03}", kReadySongs - original);
    }
};

TEST_F(SongsApiTest, SignedInRoutesRefuseAnonymousCallers) {
    HttpClient client = anonymous();
    // The stream and cover routes answer this refusal in JSON too, although their own errors are
    // plain text.
    for (const char* path :
         {"/api/songs", "/api/songs/count", "/api/autoplay", "/api/songs/song-001/playlists",
          "/api/stream/song-001", "/api/cover/song-001"}) {
        auto reply = client.get(path);
        EXPECT_EQ(reply.status, 401) << path;
        EXPECT_EQ(reply.body, R"({"error":"unauthorized"})") << path;
    }
}

TEST_F(SongsApiTest, LimitAndOffsetFollowTheirRules) {
    HttpClient client = signedIn("alice");
    struct Case {
        std::string query;
        std::int64_t limit;
        std::int64_t offset;
        std::size_t songs;
    };
    // A limit that is zero, negative or no whole number becomes 50, and a leading blank (%20)
    // already spoils the number. Limits above 200, even ones too long for 64 bits, become 200. An
    // offset that is too long becomes the largest 64-bit value, and one that is no number becomes
    // 0. Offset 200 leaves 205 - 200 = 5 songs.
    const std::vector<Case> cases = {
        {"", 50, 0, 50},
        {"?limit=0", 50, 0, 50},
        {"?limit=-3", 50, 0, 50},
        {"?limit=abc", 50, 0, 50},
        {"?limit=%2012", 50, 0, 50},
        {"?limit=1.5", 50, 0, 50},
        {"?limit=7", 7, 0, 7},
        {"?limit=200", 200, 0, 200},
        {"?limit=500", 200, 0, 200},
        {"?limit=99999999999999999999999", 200, 0, 200},
        {"?offset=200", 50, 200, 5},
        {"?offset=205", 50, 205, 0},
        {"?offset=100000", 50, 100000, 0},
        {"?offset=99999999999999999999999", 50, 9223372036854775807, 0},
        {"?offset=-5&limit=3", 3, -5, 3},
        {"?offset=xyz", 50, 0, 50},
        {"?limit=3&offset=20", 3, 20, 3},
    };
    for (const auto& c : cases) {
        auto reply = client.get("/api/songs" + c.query);
        ASSERT_EQ(reply.status, 200) << c.query << " " << reply.body;
        const json body = reply.json();
        EXPECT_EQ(body["limit"], c.limit) << c.query;
        EXPECT_EQ(body["offset"], c.offset) << c.query;
        // The total ignores the page, so a page past the end still reports 205.
        EXPECT_EQ(body["total"], kReadySongs) << c.query;
        ASSERT_EQ(body["songs"].size(), c.songs) << c.query;
        if (c.songs > 0) {
            // A negative offset is echoed as sent but lists from the start: -5 must begin with
            // idAt(0), which is song-205.
            const int first = static_cast<int>(std::max<std::int64_t>(c.offset, 0));
            EXPECT_EQ(body["songs"][0]["id"], idAt(first)) << c.query;
        }
    }
}

TEST_F(SongsApiTest, ListIsInArtistAlbumTitleOrderAndLogsThePage) {
    HttpClient client = signedIn("alice");
    // Capturing has to begin before the request, or its line would be missed.
    testsupport::CapturedLog log;
    const json songs = client.get("/api/songs?limit=200").json()["songs"];
    ASSERT_EQ(songs.size(), 200u);
    // ASSERT stops at the first wrong position; one shifted song would otherwise report almost
    // every position after it.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(songs[i]["id"], idAt(i)) << i;
    const auto lines = log.lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "getSongsPaginated returning 200 songs (offset=0, total=205)"),
        lines.end());
}

TEST_F(SongsApiTest, SortAddedListsTheNewestSongsFirstThenById) {
    // new-b goes in before new-a with the same time, so only the order by id can put new-a first.
    testsupport::insertSong(db(), SongRow("new-b").withArtist("Zed").withAddedAt(1'800'000'000));
    testsupport::insertSong(db(), SongRow("new-a").withArtist("Zed").withAddedAt(1'800'000'000));
    testsupport::insertSong(db(), SongRow("newer").withArtist("Zed").withAddedAt(1'900'000'000));
    // This song has the latest time of all and would lead the list if pending songs were let in.
    testsupport::insertSong(db(), SongRow("new-pending").withAddedAt(2'000'000'000).withStatus("pending"));
    HttpClient client = signedIn("alice");
    const json reply = client.get("/api/songs?sort=added&limit=5").json();
    std::vector<std::string> ids;
    for (const auto& song : reply["songs"]) ids.push_back(song["id"]);
    // The songs from SetUp set no added time of their own, so they tie and follow by id.
    EXPECT_EQ(ids, (std::vector<std::string>{"newer", "new-a", "new-b", "song-001", "song-002"}));
    // Three and not four, because the pending song is not counted.
    EXPECT_EQ(reply["total"], kReadySongs + 3);
    // Any other value keeps the name order.
    EXPECT_EQ(client.get("/api/songs?sort=ADDED&limit=1").json()["songs"][0]["id"], idAt(0));
}

TEST_F(SongsApiTest, SongsCarryTheirDecorationsAndTheCallersPlaylists) {
    HttpClient alice = signedIn("alice");
    HttpClient bob = signedIn("bob");
    const std::string aliceId = userId("alice");
    const std::string bobId = userId("bob");
    // Artist "000 First" sorts before "Artist 000", which puts this song at position 0. The
    // loudness of -999 must come back unchanged and not be left out.
    testsupport::insertSong(
        db(),
        SongRow("aaa-first").withArtist("000 First").withCover("/covers/x.jpg").withLoudness(-999.0, -999.0));
    testsupport::insertArtist(db(), "art-1", "000 First");
    testsupport::linkSongArtist(db(), "aaa-first", "art-1", true, 0);
    testsupport::linkSongGenre(db(), "aaa-first", "rock");
    const std::string liked = auth::ensureLikedPlaylist(db(), aliceId).value();
    // Alice owns this playlist and it holds the song, yet its "for_you:" kind keeps it out of
    // playlistIds.
    testsupport::insertPlaylist(db(), "alice-mix", aliceId, "for_you:daily_mix");
    testsupport::insertPlaylist(db(), "bob-own", bobId);
    for (const auto& p : {liked, std::string("alice-mix"), std::string("bob-own")}) {
        testsupport::addPlaylistSong(db(), p, "aaa-first");
    }

    const json first = alice.get("/api/songs?limit=2").json()["songs"];
    // Compares the whole object, so an extra key fails as well as a missing one.
    EXPECT_EQ(first[0], (json{{"id", "aaa-first"},
                              {"title", "Title"},
                              {"artist", "000 First"},
                              {"album", "Album"},
                              {"albumId", ""},
                              {"duration", 180},
                              {"playable", true},
                              {"coverUrl", "/api/cover/aaa-first"},
                              {"lufsIntegrated", -999.0},
                              {"lufsTruePeak", -999.0},
                              {"artists", {{{"id", "art-1"}, {"name", "000 First"}, {"isPrimary", true}}}},
                              {"genres", {"rock"}},
                              {"playlistIds", {liked}}}));
    // A song without decorations leaves these keys out altogether, while an absent album id is
    // sent as an empty string.
    EXPECT_FALSE(first[1].contains("playlistIds"));
    EXPECT_FALSE(first[1].contains("coverUrl"));
    EXPECT_FALSE(first[1].contains("artists"));
    EXPECT_FALSE(first[1].contains("genres"));
    EXPECT_FALSE(first[1].contains("lufsIntegrated"));

    // Braces around one string make a json array with one element, so bob sees his own playlist
    // and none of alice's.
    EXPECT_EQ(bob.get("/api/songs?limit=1").json()["songs"][0]["playlistIds"], json{"bob-own"});
}

TEST_F(SongsApiTest, CountCountsReadySongs) {
    HttpClient client = signedIn("alice");
    auto reply = client.get("/api/songs/count");
    EXPECT_EQ(reply.status, 200);
    // The table holds 206 rows; the pending one is left out.
    EXPECT_EQ(reply.body, R"({"count":205})");
}

TEST_F(SongsApiTest, StorageFailuresAnswer500WithTheError) {
    HttpClient client = signedIn("alice");
    // The rename comes after signing in and makes each later query on songs fail with SQLite's own
    // message, which both routes pass on to the caller.
    ASSERT_TRUE(db().exec("ALTER TABLE songs RENAME TO songs_elsewhere").ok());
    testsupport::CapturedLog log;
    auto list = client.get("/api/songs");
    EXPECT_EQ(list.status, 500);
    EXPECT_EQ(list.json()["error"], "no such table: songs");
    auto count = client.get("/api/songs/count");
    EXPECT_EQ(count.status, 500);
    EXPECT_EQ(count.json()["error"], "no such table: songs");
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "getSongsPaginated query error: no such table: songs"),
              lines.end());
    // Autoplay never fails; it answers fewer songs.
    auto autoplay = client.get("/api/autoplay");
    EXPECT_EQ(autoplay.status, 200);
    EXPECT_EQ(autoplay.body, R"({"songs":[]})");
}

TEST_F(SongsApiTest, SongPlaylistsListTheCallersOwnOrNull) {
    HttpClient alice = signedIn("alice");
    HttpClient bob = signedIn("bob");
    const std::string aliceId = userId("alice");
    const std::string liked = auth::ensureLikedPlaylist(db(), aliceId).value();
    testsupport::insertPlaylist(db(), "alice-own", aliceId);
    testsupport::insertPlaylist(db(), "alice-mix", aliceId, "for_you:discover");
    testsupport::addPlaylistSong(db(), liked, "song-001");
    testsupport::addPlaylistSong(db(), "alice-mix", "song-001");
    // song-002 sits only in the "for_you:" playlist, so its answer is null and not an empty list.
    testsupport::addPlaylistSong(db(), "alice-mix", "song-002");
    testsupport::addPlaylistSong(db(), "alice-own", "song-003");
    testsupport::addPlaylistSong(db(), liked, "song-003");

    EXPECT_EQ(alice.get("/api/songs/song-001/playlists").json(), (json{{"playlistIds", {liked}}}));
    EXPECT_EQ(alice.get("/api/songs/song-002/playlists").body, R"({"playlistIds":null})");
    auto both =
        alice.get("/api/songs/song-003/playlists").json()["playlistIds"].get<std::vector<std::string>>();
    // Both sides are sorted because the test makes no claim about the order of the ids.
    std::sort(both.begin(), both.end());
    std::vector<std::string> expected = {liked, "alice-own"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(both, expected);
    EXPECT_EQ(alice.get("/api/songs/no-such-song/playlists").body, R"({"playlistIds":null})");
    // Alice's liked playlist holds this song, but bob has no playlist with it.
    EXPECT_EQ(bob.get("/api/songs/song-001/playlists").body, R"({"playlistIds":null})");
    // An empty id matches no route.
    EXPECT_EQ(alice.get("/api/songs//playlists").status, 404);
}

TEST_F(SongsApiTest, AutoplayAnswersOverHttp) {
    HttpClient client = signedIn("alice");
    // Without a count ten songs come back; a count of 100 is cut to 50.
    EXPECT_EQ(client.get("/api/autoplay").json()["songs"].size(), 10u);
    EXPECT_EQ(client.get("/api/autoplay?count=100").json()["songs"].size(), 50u);
    const json songs = client.get("/api/autoplay?count=4&artist=Artist%20003").json()["songs"];
    ASSERT_EQ(songs.size(), 4u);
    EXPECT_EQ(songs[0]["artist"], "Artist 003");
    EXPECT_EQ(songs[1]["artist"], "Artist 003");
    EXPECT_EQ(client.head("/api/autoplay").status, 200);

    // 200 excluded ids do not fit the request head: a clear refusal, never a 500.
    std::string exclude;
    // Each id is 36 characters and a comma, so 200 of them make 7400 bytes of query.
    for (int i = 0; i < 200; ++i) exclude += fmt::format("{:08x}-0000-4000-8000-000000000000,", i);
    auto tooLong = client.get("/api/autoplay?exclude=" + exclude);
    EXPECT_EQ(tooLong.status, 431);
    // As many as fit are honoured.
    std::string some = "song-001";
    // 100 ids of eight characters and 99 commas are 899 bytes, which fits. 105 songs remain to
    // choose from.
    for (int i = 2; i <= 100; ++i) some += fmt::format(",song-{:03}", i);
    const json rest = client.get("/api/autoplay?count=50&exclude=" + some).json();
    for (const auto& song : rest["songs"]) {
        // Comparing as text works because the numbers are padded to three digits.
        EXPECT_GT(song["id"].get<std::string>(), "song-100");
    }
    // An id holding a NUL excludes no song, not even the one its text begins with.
    std::string allButOne = "song-001%00x";
    // Excludes song-002 to song-205, so song-001 is the only song that can remain.
    for (int i = 2; i <= kReadySongs; ++i) allButOne += fmt::format(",song-{:03}", i);
    const json left = client.get("/api/autoplay?exclude=" + allButOne).json()["songs"];
    // Had the first id been cut at its NUL, song-001 would be excluded too and the list would be
    // empty.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["id"], "song-001");
}

}  // namespace
}  // namespace auralcrate::api
