// The album list and one album's page through the route table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/api_fixture.h"
#include "testsupport/captured_log.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::SongRow;

// Each test signs in one user and sends that session with its requests. The rows go straight into
// the fixture's database, so a test decides exactly which songs and albums the routes can see.
class AlbumPagesTest : public fixtures::ApiTest {
protected:
    void SetUp() override { cookie_ = registerUser("alice"); }

    // Fills the request by hand and passes it to the router, leaving the query text unparsed so
    // that malformed values such as "limit=abc" reach the route as written. It does not go through
    // get(), so the session cookie has to be added here. An empty query leaves a bare "?" at the
    // end of the target.
    http::Response getWithQuery(const std::string& path, const std::string& rawQuery) {
        http::Request request;
        request.method = "GET";
        request.rawPath = request.path = path;
        request.rawQuery = rawQuery;
        request.target = path + "?" + rawQuery;
        request.headers.add("Cookie", "session=" + cookie_);
        return router.dispatch(request);
    }
    // Uses EXPECT because a fatal assertion cannot stand in a function that returns a value: a
    // wrong status is reported with its body, and the caller's own checks still run.
    json page(const std::string& path) {
        auto reply = get(path, cookie_);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return body(reply);
    }

    std::string cookie_;
};

// The 205 albums exceed the largest page of 200 and leave a short page of 5 behind offset 200.
TEST_F(AlbumPagesTest, TheListPagesAlbumsByNameWithTheirTotal) {
    // Ids run against the name order.
    for (int i = 0; i < 205; ++i) {
        // The first row is "album-204" with "Name 000", so a list sorted by id would begin with
        // "Name 204" and fail.
        testsupport::insertAlbum(*db, fmt::format("album-{:03}", 204 - i), fmt::format("Name {:03}", i), "A");
    }
    // The limit and offset here are those the reply must report, which differ from the query when
    // a value is replaced or capped. The name in first is not looked at when the page is expected
    // to be empty.
    struct Case {
        std::string query;
        std::int64_t limit;
        std::int64_t offset;
        std::size_t albums;
        std::string first;
    };
    // A zero, negative, fractional or non-numeric limit gives the default of 50, and 500 is cut to
    // 200. A negative offset is reported back unchanged, yet the page starts at the first album.
    // An offset past the end gives an empty page with the full total.
    const std::vector<Case> cases = {
        {"", 50, 0, 50, "Name 000"},
        {"limit=0", 50, 0, 50, "Name 000"},
        {"limit=-3", 50, 0, 50, "Name 000"},
        {"limit=abc", 50, 0, 50, "Name 000"},
        {"limit=1.5", 50, 0, 50, "Name 000"},
        {"limit=500", 200, 0, 200, "Name 000"},
        {"limit=7&offset=3", 7, 3, 7, "Name 003"},
        {"offset=200", 50, 200, 5, "Name 200"},
        {"offset=-5", 50, -5, 50, "Name 000"},
        {"offset=999", 50, 999, 0, ""},
    };
    for (const auto& c : cases) {
        auto reply = getWithQuery("/api/albums", c.query);
        ASSERT_EQ(reply.status, 200) << c.query;
        const json got = body(reply);
        // The extra parentheses around the expected object keep the commas within its braces from
        // being taken as separators of macro arguments.
        EXPECT_EQ(got["pagination"], (json{{"total", 205}, {"limit", c.limit}, {"offset", c.offset}}))
            << c.query;
        // This must be fatal: the reply is const, and reading element 0 of an empty const array is
        // undefined.
        ASSERT_EQ(got["albums"].size(), c.albums) << c.query;
        if (c.albums > 0) {
            EXPECT_EQ(got["albums"][0]["album"], c.first) << c.query;
        }
    }
}

// The total and the list both include "a2", whose one song is pending: it shows a count of 0, an
// empty sampleId and no coverUrl. For "a1" the sample is "s2", the one given to its album row,
// while the cover comes from "s1", the only song that has one.
TEST_F(AlbumPagesTest, TheListCountsAlbumsWithoutReadySongs) {
    testsupport::insertAlbum(*db, "a1", "Full", "Band", std::string("s2"));
    testsupport::insertAlbum(*db, "a2", "Empty", "Nobody");
    testsupport::insertSong(*db, SongRow("s1").withAlbumId("a1").withCover("/c/1.jpg"));
    testsupport::insertSong(*db, SongRow("s2").withAlbumId("a1"));
    testsupport::insertSong(*db, SongRow("s3").withAlbumId("a2").withStatus("pending"));
    EXPECT_EQ(page("/api/albums"), json::parse(R"({"albums":[
        {"id":"a2","album":"Empty","artist":"Nobody","sampleId":"","songCount":0},
        {"id":"a1","album":"Full","artist":"Band","sampleId":"s2","songCount":2,"coverUrl":"/api/cover/s1"}],
        "pagination":{"total":2,"limit":50,"offset":0}})"));
}

// Sorting by title alone would put "Abc" first; with the artist ahead of it the order is A's
// "Yes", then B's "Abc" and "Zed".
TEST_F(AlbumPagesTest, ThePageListsReadySongsByArtistThenTitle) {
    testsupport::insertAlbum(*db, "a1", "Split", "Album Artist Text");
    testsupport::insertArtist(*db, "artist-b", "B");
    // This song's album text differs from the name in the album row, to tell the two sources
    // apart: the page's title follows the row, the song keeps its own text.
    testsupport::insertSong(*db, SongRow("s1")
                                     .withTitle("Zed")
                                     .withArtist("B")
                                     .withAlbum("Split (own text)")
                                     .withAlbumId("a1")
                                     .withCover("/c/1.jpg")
                                     .withLoudness(-8, -0.5));
    testsupport::insertSong(
        *db, SongRow("s2").withTitle("Yes").withArtist("A").withAlbum("Split").withAlbumId("a1"));
    testsupport::insertSong(
        *db, SongRow("s3").withTitle("Abc").withArtist("B").withAlbum("Split").withAlbumId("a1"));
    // If pending songs counted, this one would add a third artist, "C", and a fourth song.
    testsupport::insertSong(
        *db, SongRow("s4").withTitle("Pending").withArtist("C").withAlbumId("a1").withStatus("pending"));
    testsupport::linkSongArtist(*db, "s1", "artist-b", true, 0);
    testsupport::linkSongGenre(*db, "s1", "pop");

    const json reply = page("/api/albums/a1");
    EXPECT_EQ(reply["album"], "Split");
    // Two different artists among the ready songs give the collective name; the artist text of the
    // album row is not used.
    EXPECT_EQ(reply["artist"], "Various Artists");
    EXPECT_EQ(reply["artists"], json::parse(R"(["A","B"])"));
    ASSERT_EQ(reply["songs"].size(), 3u);
    EXPECT_EQ(reply["songs"][0]["id"], "s2");
    EXPECT_FALSE(reply["songs"][0].contains("artistUuid"));  // no row named "A"
    EXPECT_EQ(reply["songs"][1]["id"], "s3");
    // Comparing the whole object also catches a key too many. The raw string needs its own
    // delimiter j because the text holds a parenthesis followed by a quote, which would end a
    // plain one.
    EXPECT_EQ(reply["songs"][2],
              json::parse(R"j({"id":"s1","title":"Zed","artist":"B","album":"Split (own text)",
        "albumId":"a1","duration":180,"playable":true,"coverUrl":"/api/cover/s1","lufsIntegrated":-8.0,
        "lufsTruePeak":-0.5,"artistUuid":"artist-b","artists":[{"id":"artist-b","name":"B","isPrimary":true}],
        "genres":["pop"]})j"));
}

// When the ready songs share one artist, that name replaces the album row's "X" and is listed once
// for both songs. An album whose songs are all pending is still found, not a 404.
TEST_F(AlbumPagesTest, OneArtistOrNoReadySongs) {
    testsupport::insertAlbum(*db, "solo", "Solo", "X");
    testsupport::insertSong(*db, SongRow("s1").withArtist("Only").withAlbumId("solo"));
    testsupport::insertSong(*db, SongRow("s2").withArtist("Only").withAlbumId("solo"));
    const json solo = page("/api/albums/solo");
    EXPECT_EQ(solo["artist"], "Only");
    EXPECT_EQ(solo["artists"], json::parse(R"(["Only"])"));

    testsupport::insertAlbum(*db, "quiet", "Quiet", "Y");
    testsupport::insertSong(*db, SongRow("s3").withAlbumId("quiet").withStatus("pending"));
    // Without ready songs the artists key is null, not an empty array, while songs stays an empty
    // array.
    EXPECT_EQ(page("/api/albums/quiet"),
              json::parse(R"({"songs":[],"artist":"","artists":null,"album":"Quiet"})"));
}

// Path decoding turns "%20" into a space but leaves "+" alone, unlike the decoding of form data;
// the albums "a b" and "a+b" would otherwise be mixed up.
TEST_F(AlbumPagesTest, TheParameterIsDecodedAsAPathSegment) {
    testsupport::insertAlbum(*db, "a b", "Spaced", "X");
    testsupport::insertAlbum(*db, "a+b", "Plus", "X");
    testsupport::insertAlbum(*db, "%zz", "Broken", "X");
    testsupport::CapturedLog log;
    EXPECT_EQ(page("/api/albums/a%20b")["album"], "Spaced");
    EXPECT_EQ(page("/api/albums/a+b")["album"], "Plus");
    EXPECT_EQ(page("/api/albums/%zz")["album"], "Broken");  // broken escapes: the raw text
    // The segment decodes to a single space. It still reaches the route, which looks it up as an
    // ordinary id and finds no album.
    auto reply = get("/api/albums/%20", cookie_);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(body(reply), error("album not found"));
    // The logged lines carry the decoded parameter, not the escaped text of the request.
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"(getAlbumSongs: album="a b")"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"(getAlbumSongs: album=" ")"), lines.end());
}

// Only the songs table goes away, so the album row can still be read and the failure comes from
// the query on songs. The list fails too, as its counts need that table. Both replies pass on the
// database's message.
TEST_F(AlbumPagesTest, StorageFailures) {
    testsupport::insertAlbum(*db, "a1", "One", "X");
    ASSERT_TRUE(db->exec("ALTER TABLE songs RENAME TO songs_elsewhere").ok());
    auto reply = get("/api/albums/a1", cookie_);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(body(reply), error("no such table: songs"));
    reply = get("/api/albums", cookie_);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(body(reply), error("no such table: songs"));
}

}  // namespace
}  // namespace auralcrate::api
