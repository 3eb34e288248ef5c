// GET /api/search through the route table: what matches, in which order, and
// queries that must never fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/api_fixture.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::SongRow;

// Sends search queries straight to the router and checks which songs and albums come back and in
// what order. SetUp registers a user whose session goes with each request; the tests then fill the
// database with songs, albums, artists and genres chosen so that only the expected rule can
// explain the result. Most of them go through a helper that demands status 200 and parses the
// body, while tests of failures and odd input look at the raw response.
class SearchApiTest : public fixtures::ApiTest {
protected:
    void SetUp() override { cookie_ = registerUser("alice"); }

    // The reply to GET /api/search with the query text as sent (still encoded).
    http::Response search(const std::string& rawQuery) {
        // Filled in by hand so that the query reaches the handler exactly as written, including
        // broken escapes. The cookie is needed because the request is made as the signed-in user.
        http::Request request;
        request.method = "GET";
        request.rawPath = request.path = "/api/search";
        request.rawQuery = rawQuery;
        request.target = "/api/search?" + rawQuery;
        request.headers.add("Cookie", "session=" + cookie_);
        return router.dispatch(request);
    }
    // For queries that must succeed; the query text is put into the failure message because tests
    // call this several times.
    json found(const std::string& rawQuery) {
        auto reply = search(rawQuery);
        EXPECT_EQ(reply.status, 200) << rawQuery << ": " << reply.body;
        return body(reply);
    }
    // An item without the key gives "", so the missing id shows up in the compared list instead of
    // throwing.
    static std::vector<std::string> ids(const json& list, const char* key = "id") {
        std::vector<std::string> out;
        for (const auto& item : list) out.push_back(item.value(key, ""));
        return out;
    }

    std::string cookie_;
};

// One song for each way to match, and two that must not appear. Sorted by title alone, the four
// hits would come out in exactly the reverse order.
TEST_F(SearchApiTest, TitleMatchesComeBeforeArtistGenreAndAlbumMatches) {
    // Titles run against the expected order, so the order is the ranking's.
    testsupport::insertSong(
        *db, SongRow("by-album").withTitle("Alpha").withArtist("X").withAlbum("Nova Sessions"));
    testsupport::insertSong(*db, SongRow("by-genre").withTitle("Bravo").withArtist("Y").withAlbum("Plain"));
    testsupport::linkSongGenre(*db, "by-genre", "Nova-Wave");
    testsupport::insertSong(*db, SongRow("by-artist").withTitle("Charlie").withArtist("The Nova Band"));
    // The capitals also show that the lower-case query ignores the case of ASCII letters.
    testsupport::insertSong(*db, SongRow("by-title").withTitle("Zulu NOVA").withArtist("Z"));
    testsupport::insertSong(*db, SongRow("unrelated").withTitle("Delta").withArtist("W").withAlbum("Other"));
    // Its title matches, so only its status keeps it out.
    testsupport::insertSong(*db, SongRow("pending").withTitle("Nova demo").withStatus("pending"));

    const json reply = found("q=nova");
    EXPECT_EQ(ids(reply["songs"]),
              (std::vector<std::string>{"by-title", "by-artist", "by-genre", "by-album"}));
}

TEST_F(SearchApiTest, GenreTokensFindEverySpellingOfAGenreAndArtistGenres) {
    // Each spelling is a separate genre row linked to its own song; they have to be treated as one
    // genre although the separators and the case differ.
    const std::vector<std::string> spellings = {"hip hop", "Hip-Hop", "hip_hop", "HIP/HOP"};
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        const std::string id = fmt::format("song-{}", i);
        testsupport::insertSong(*db, SongRow(id).withTitle(fmt::format("Song {}", i)).withArtist("A"));
        testsupport::linkSongGenre(*db, id, spellings[i]);
    }
    // A song that reaches the genre only through its linked artist.
    testsupport::insertSong(*db, SongRow("via-artist").withTitle("Song 9").withArtist("B"));
    testsupport::insertArtist(*db, "artist-b", "B");
    testsupport::linkSongArtist(*db, "via-artist", "artist-b", true, 0);
    testsupport::linkArtistGenre(*db, "artist-b", "Hip Hop");
    testsupport::insertSong(*db, SongRow("other-genre").withTitle("Song 5").withArtist("C"));
    testsupport::linkSongGenre(*db, "other-genre", "trip rock");

    // The query is spelled like one of the four genres but must find them all, and the artist's
    // genre too. The titles "Song 0" to "Song 3" and "Song 9" fix the order.
    EXPECT_EQ(ids(found("q=Hip-Hop")["songs"]),
              (std::vector<std::string>{"song-0", "song-1", "song-2", "song-3", "via-artist"}));
    // The plus sign stands for a space, so this is the same genre written as two words.
    EXPECT_EQ(ids(found("q=hip+hop")["songs"]),
              (std::vector<std::string>{"song-0", "song-1", "song-2", "song-3", "via-artist"}));
    // A query without letters has no token: only the raw pattern counts,
    // which only "HIP/HOP" holds.
    EXPECT_EQ(ids(found("q=%2F")["songs"]), (std::vector<std::string>{"song-3"}));
}

TEST_F(SearchApiTest, SongsCarryEveryOptionalKey) {
    testsupport::insertSong(*db, SongRow("s1")
                                     .withTitle("Glow")
                                     .withArtist("Aria")
                                     .withAlbum("Night")
                                     .withAlbumId("album-1")
                                     .withCover("/covers/s1.jpg")
                                     .withLoudness(-9.5, -1.25));
    testsupport::insertArtist(*db, "artist-1", "Aria");
    testsupport::linkSongArtist(*db, "s1", "artist-1", true, 0);
    testsupport::linkSongGenre(*db, "s1", "synth");
    const json reply = found("q=glow");
    ASSERT_EQ(reply["songs"].size(), 1u);
    // Comparing the whole object catches extra keys as well as missing ones. The stored cover path
    // does not appear in it: the client gets an address made from the song's id.
    EXPECT_EQ(reply["songs"][0], json::parse(R"({"id":"s1","title":"Glow","artist":"Aria","album":"Night",
        "albumId":"album-1","duration":180,"playable":true,"coverUrl":"/api/cover/s1","lufsIntegrated":-9.5,
        "lufsTruePeak":-1.25,"artists":[{"id":"artist-1","name":"Aria","isPrimary":true}],"genres":["synth"]})"));
    // The song names an album id, but no album row was inserted, so there is nothing to list.
    EXPECT_EQ(reply["albums"], json::array());
}

// The names "Aaa" and "Bbb" sort before the "Nova" albums, yet come last because they match by
// genre and by artist. Within the name matches "Nova One" precedes "Nova Two", although it is
// inserted later.
TEST_F(SearchApiTest, AlbumsMatchByNameThenArtistThenGenre) {
    testsupport::insertAlbum(*db, "a-genre", "Aaa", "Somebody");
    testsupport::insertAlbum(*db, "a-artist", "Bbb", "Nova Trio");
    testsupport::insertAlbum(*db, "a-name-2", "Nova Two", "Q");
    // The cover song refers to no existing song; its id is still reported as sampleId, but without
    // a coverUrl.
    testsupport::insertAlbum(*db, "a-name-1", "Nova One", "R", std::string("gone-song"));
    testsupport::insertAlbum(*db, "a-none", "Ccc", "Nobody");
    testsupport::insertSong(*db, SongRow("g1").withTitle("x").withAlbum("Aaa").withAlbumId("a-genre"));
    // The album itself holds no genre; it is found through this ready song.
    testsupport::linkSongGenre(*db, "g1", "nova disco");
    // A genre on a song that is not ready does not bring its album.
    testsupport::insertSong(*db, SongRow("g2").withAlbum("Ccc").withAlbumId("a-none").withStatus("pending"));
    testsupport::linkSongGenre(*db, "g2", "nova disco");
    testsupport::insertSong(
        *db, SongRow("n2").withTitle("y").withAlbum("Nova Two").withAlbumId("a-name-2").withCover("/c.jpg"));

    const json albums = found("q=nova")["albums"];
    EXPECT_EQ(ids(albums), (std::vector<std::string>{"a-name-1", "a-name-2", "a-artist", "a-genre"}));
    // An album without ready songs is found by its name with "songCount" 0.
    EXPECT_EQ(albums[0],
              json::parse(R"({"id":"a-name-1","album":"Nova One","artist":"R","sampleId":"gone-song",
        "songCount":0})"));
    // This album was given no cover song, so its ready song "n2" supplies both the sampleId and
    // the cover.
    EXPECT_EQ(albums[1], json::parse(R"({"id":"a-name-2","album":"Nova Two","artist":"Q","sampleId":"n2",
        "songCount":1,"coverUrl":"/api/cover/n2"})"));
}

TEST_F(SearchApiTest, APercentSignMatchesEverythingUpToTheLimits) {
    for (int i = 0; i < 55; ++i) {
        // Titles run against the ids: "s00" gets "T54" and "s54" gets "T00". A result sorted by id
        // would therefore start at the wrong end; the albums below are built the same way.
        testsupport::insertSong(*db,
                                SongRow(fmt::format("s{:02}", i)).withTitle(fmt::format("T{:02}", 54 - i)));
    }
    for (int i = 0; i < 25; ++i) {
        testsupport::insertAlbum(*db, fmt::format("a{:02}", i), fmt::format("Album {:02}", 24 - i), "A");
    }
    // %25 decodes to a percent sign, which as a LIKE wildcard matches any text. Of 55 songs and 25
    // albums the first 50 and the first 20 by name remain, hence "T49" and "Album 19" at the ends.
    const json reply = found("q=%25");
    ASSERT_EQ(reply["songs"].size(), 50u);
    EXPECT_EQ(reply["songs"][0]["title"], "T00");
    EXPECT_EQ(reply["songs"][49]["title"], "T49");
    ASSERT_EQ(reply["albums"].size(), 20u);
    EXPECT_EQ(reply["albums"][0]["album"], "Album 00");
    EXPECT_EQ(reply["albums"][19]["album"], "Album 19");
    // "_" is a wildcard too: one character.
    EXPECT_EQ(found("q=T_3")["songs"].size(), 6u);  // T03, T13, ... T53
}

TEST_F(SearchApiTest, EmptyAndOddQueriesAnswerListsNeverAnError) {
    // One song exists, so an empty list means that a blank query lists nothing, not that there was
    // nothing to list.
    testsupport::insertSong(*db, SongRow("s1").withTitle("Song"));
    const json empty = json::parse(R"({"songs":[],"albums":[]})");
    // Covers no query string, an empty value, spaces only, a Unicode space with a tab, and a query
    // without the "q" parameter.
    for (const std::string query : {"", "q=", "q=+++", "q=%E2%80%83%09", "other=song"}) {
        auto reply = search(query);
        EXPECT_EQ(reply.status, 200) << query;
        EXPECT_EQ(body(reply), empty) << query;
    }
    // Invalid UTF-8, a NUL, bare punctuation, wildcards, broken escapes, SQL text, very long words
    // and many short ones. What they find is left open; only status 200 and two arrays are
    // required.
    const std::vector<std::string> odd = {"q=%FF",
                                          "q=%00",
                                          "q=%21%3F%2C%3B%2E",
                                          "q=%25%25_%25_",
                                          "q=%25%5F%5C%27",
                                          "q=%ZZ%2",
                                          "q=%22%29%3B%20DROP%20TABLE%20songs%3B--",
                                          "q=" + std::string(4000, 'x'),
                                          "q=" + std::string(2000, 'a') + "+" + std::string(1990, 'b'),
                                          "q=" + std::string(1000, '+') + "a+b+c+d+e+f+g+h+i+j+k+l+m+n+o+p"};
    for (const auto& query : odd) {
        auto reply = search(query);
        // Query and body are cut short because some of these texts run to thousands of characters.
        EXPECT_EQ(reply.status, 200) << query.substr(0, 40) << ": " << reply.body.substr(0, 200);
        const json got = body(reply);
        EXPECT_TRUE(got["songs"].is_array() && got["albums"].is_array()) << query.substr(0, 40);
    }
    // The table still exists with its one row, so the DROP TABLE text was treated as search text
    // and not run.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM songs"), 1);
}

TEST_F(SearchApiTest, AFailedStatementAnswersTheStorageError) {
    testsupport::insertSong(*db, SongRow("s1").withTitle("Song"));
    ASSERT_TRUE(db->exec("DROP TABLE albums").ok());
    auto reply = search("q=song");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(body(reply), error("no such table: albums"));

    // The albums table is still gone at this point, yet the error now names artist_genres: a
    // statement that needs it fails before any that needs albums.
    ASSERT_TRUE(db->exec("DROP TABLE artist_genres").ok());
    reply = search("q=song");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(body(reply), error("no such table: artist_genres"));
}

}  // namespace
}  // namespace auralcrate::api
