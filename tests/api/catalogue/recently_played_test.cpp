// GET /api/recently-played: the caller's latest albums, one entry per album.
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

// Checks how one user's listens are folded into a list of albums, newest first, by calling the
// endpoint and comparing its JSON. SetUp registers "alice" and keeps both her session cookie for
// requests and her id for the rows of listening history. Tests insert albums, songs and listens
// with chosen times directly into the database, then read the list back.
class RecentlyPlayedTest : public fixtures::ApiTest {
protected:
    void SetUp() override {
        cookie_ = registerUser("alice");
        userId_ = scalarText("SELECT id FROM users WHERE username = 'alice'");
    }
    // Returns "" both for a failed query and for no row.
    std::string scalarText(const std::string& sql) {
        auto row = db->queryRow(sql);
        return row.ok() && row->has_value() ? (*row)->text(0) : "";
    }
    // A wrong status is recorded with the reply body but does not stop the test, since EXPECT is
    // used in a function that returns a value.
    json recent() {
        auto reply = get("/api/recently-played", cookie_);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return body(reply)["albums"];
    }

    std::string cookie_;
    std::string userId_;
};

TEST_F(RecentlyPlayedTest, NothingPlayedIsAnEmptyList) {
    EXPECT_EQ(body(get("/api/recently-played", cookie_)), json::parse(R"({"albums":[]})"));
}

TEST_F(RecentlyPlayedTest, OneEntryPerAlbumCountingDistinctPlayedSongs) {
    // The last argument makes "s2" the album's cover song, which the entry reports as its
    // sampleId.
    testsupport::insertAlbum(*db, "alb-1", "First", "Band", std::string("s2"));
    testsupport::insertSong(*db, SongRow("s1").withAlbum("First").withAlbumId("alb-1").withCover("/c/1.jpg"));
    testsupport::insertSong(*db, SongRow("s2").withAlbum("First").withAlbumId("alb-1"));
    testsupport::insertSong(*db, SongRow("s3").withAlbum("First").withAlbumId("alb-1"));  // never played
    // Songs without album row group by their album text.
    testsupport::insertSong(*db, SongRow("t1").withAlbum("Loose").withArtist("Solo"));
    // The two songs share the album text but not the artist, so their common entry has an empty
    // artist and no id. Its cover comes from "t2", the only one of them that has one.
    testsupport::insertSong(*db, SongRow("t2").withAlbum("Loose").withArtist("Other").withCover("/c/t2.jpg"));
    // Never listed: an empty album text, a song that is not ready.
    testsupport::insertSong(*db, SongRow("u1").withAlbum(""));
    testsupport::insertSong(*db, SongRow("p1").withAlbum("Hidden").withStatus("pending"));

    // "s1" is played twice but counts once: with "s2" that makes a songCount of 2, and lastPlayed
    // is the latest time, 300.
    testsupport::insertListen(*db, userId_, "s1", 100);
    testsupport::insertListen(*db, userId_, "s1", 300);
    testsupport::insertListen(*db, userId_, "s2", 200);
    testsupport::insertListen(*db, userId_, "t2", 250);
    testsupport::insertListen(*db, userId_, "t1", 150);
    // At 900 these two would head the list if they were let in, so their absence cannot be a
    // matter of order.
    testsupport::insertListen(*db, userId_, "u1", 900);
    testsupport::insertListen(*db, userId_, "p1", 900);

    // The cover song s2 has no cover, so the cover is the played song that has one.
    EXPECT_EQ(recent(), json::parse(R"([
        {"id":"alb-1","album":"First","artist":"Band","sampleId":"s2","songCount":2,"lastPlayed":300,
         "coverUrl":"/api/cover/s1"},
        {"album":"Loose","artist":"","sampleId":"t1","songCount":2,"lastPlayed":250,"coverUrl":"/api/cover/t2"}])"));
}

TEST_F(RecentlyPlayedTest, TheCoverSongNamesTheCoverWhenItHasOne) {
    testsupport::insertAlbum(*db, "alb-1", "First", "Band", std::string("s9"));
    testsupport::insertSong(*db, SongRow("s1").withAlbumId("alb-1").withCover("/c/1.jpg"));
    // An unplayed song can still stand for the album, because it is the album's cover song and has
    // a cover.
    testsupport::insertSong(*db, SongRow("s9").withAlbumId("alb-1").withCover("/c/9.jpg"));  // not played
    // Has no cover song, so the sampleId falls back to the played "b1".
    testsupport::insertAlbum(*db, "alb-2", "Bare", "Band");
    testsupport::insertSong(*db, SongRow("b1").withAlbum("Bare").withAlbumId("alb-2"));
    testsupport::insertListen(*db, userId_, "s1", 100);
    testsupport::insertListen(*db, userId_, "b1", 50);
    const json albums = recent();
    ASSERT_EQ(albums.size(), 2u);
    EXPECT_EQ(albums[0]["sampleId"], "s9");
    EXPECT_EQ(albums[0]["coverUrl"], "/api/cover/s9");
    EXPECT_EQ(albums[1]["sampleId"], "b1");
    EXPECT_FALSE(albums[1].contains("coverUrl"));  // no played song with a cover
}

TEST_F(RecentlyPlayedTest, TheEleventhAlbumAndOtherUsersListensAreLeftOut) {
    for (int i = 0; i < 11; ++i) {
        const std::string album = fmt::format("alb-{:02}", i);
        testsupport::insertAlbum(*db, album, "Album " + album, "A");
        testsupport::insertSong(*db, SongRow("song-" + album).withAlbum("Album " + album).withAlbumId(album));
        // Times run from 1000 to 1010, so "alb-10" is the newest and "alb-00" the one that falls
        // off a list of ten.
        testsupport::insertListen(*db, userId_, "song-" + album, 1000 + i);
    }
    openRegistration();
    registerUser("bob");
    const std::string bob = scalarText("SELECT id FROM users WHERE username = 'bob'");
    // If this listen counted for alice, "alb-00" would lead the list with 5000 instead of being
    // left out.
    testsupport::insertListen(*db, bob, "song-alb-00", 5000);

    const json albums = recent();
    ASSERT_EQ(albums.size(), 10u);
    EXPECT_EQ(albums[0]["id"], "alb-10");
    EXPECT_EQ(albums[0]["lastPlayed"], 1010);
    EXPECT_EQ(albums[9]["id"], "alb-01");
}

TEST_F(RecentlyPlayedTest, AFailedQueryAnswersTheStorageError) {
    // Without the table the query fails, and the database's own message must reach the client with
    // status 500.
    ASSERT_TRUE(db->exec("DROP TABLE listening_history").ok());
    auto reply = get("/api/recently-played", cookie_);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(body(reply), error("no such table: listening_history"));
}

}  // namespace
}  // namespace auralcrate::api
