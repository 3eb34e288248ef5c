// The artist page through the route table: id and name forms, songs, albums
// and what is known of the artist row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "testsupport/captured_log.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::SongRow;

// Both have 36 characters and four hyphens, the form the route takes for an id. Only the first
// gets an artist row.
constexpr const char* kArtistId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kNoSuchId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

class ArtistPageTest : public fixtures::ApiTest {
protected:
    // Three ready songs carry exactly the text "Nova". The featured and the pending one are there
    // to be left out, as is the album of "Other".
    void SetUp() override {
        cookie_ = registerUser("alice");
        testsupport::insertArtist(*db, kArtistId, "Nova");
        testsupport::setArtistImage(*db, kArtistId, "https://images.example/nova.jpg");
        testsupport::linkArtistGenre(*db, kArtistId, "synth pop");
        testsupport::linkArtistGenre(*db, kArtistId, "  ");
        testsupport::linkArtistGenre(*db, kArtistId, "ambient");
        // Inserted ahead of "s-b1" although its title sorts after it, so the order of insertion
        // cannot pass for the order by title.
        testsupport::insertSong(*db, SongRow("s-b2")
                                         .withTitle("B2")
                                         .withArtist("Nova")
                                         .withAlbum("Second")
                                         .withAlbumId("alb-2")
                                         .withCover("/c/b2.jpg"));
        testsupport::insertSong(
            *db, SongRow("s-b1").withTitle("B1").withArtist("Nova").withAlbum("Second").withAlbumId("alb-2"));
        // Its title sorts last but its album text sorts first, so it leads the list only if the
        // album is compared before the title. It is given no album id.
        testsupport::insertSong(
            *db, SongRow("s-a1").withTitle("Z last title").withArtist("Nova").withAlbum("First"));
        testsupport::insertSong(*db, SongRow("s-feat").withArtist("Nova feat. Other").withAlbum("First"));
        testsupport::insertSong(*db, SongRow("s-pending").withArtist("Nova").withStatus("pending"));
        testsupport::insertAlbum(*db, "alb-2", "Second", "Nova");
        // An album without songs still belongs on the page, which shows that albums are matched by
        // their own artist text.
        testsupport::insertAlbum(*db, "alb-0", "Empty", "Nova");
        testsupport::insertAlbum(*db, "alb-x", "Theirs", "Other");
    }
    json page(const std::string& path) {
        auto reply = get(path, cookie_);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return body(reply);
    }
    // Sorts the ids so that the checks on albums do not depend on the order in which the reply
    // lists them.
    static std::vector<std::string> ids(const json& list) {
        std::vector<std::string> out;
        for (const auto& item : list) out.push_back(item["id"]);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string cookie_;
};

// The two replies are compared whole, so the checks that follow on one of them hold for both forms
// of the parameter.
TEST_F(ArtistPageTest, TheIdAndTheNameGiveTheSamePage) {
    const json byId = page(std::string("/api/artists/") + kArtistId);
    EXPECT_EQ(byId, page("/api/artists/Nova"));
    EXPECT_EQ(byId["name"], "Nova");
    EXPECT_EQ(byId["id"], kArtistId);
    EXPECT_EQ(byId["imageUrl"], "https://images.example/nova.jpg");
    EXPECT_EQ(byId["genres"], json::parse(R"(["ambient","synth pop"])"));  // the blank one dropped
    EXPECT_EQ(byId["songCount"], 3);
    // By album text, then title; a song without album link has "albumId" "".
    ASSERT_EQ(byId["songs"].size(), 3u);
    EXPECT_EQ(byId["songs"][0]["id"], "s-a1");
    EXPECT_EQ(byId["songs"][0]["albumId"], "");
    EXPECT_EQ(byId["songs"][1]["id"], "s-b1");
    EXPECT_EQ(byId["songs"][2]["id"], "s-b2");
    // No link between song and artist is set up here; the id is found through the song's artist
    // text, which equals the row's name.
    EXPECT_EQ(byId["songs"][2]["artistUuid"], kArtistId);
    EXPECT_EQ(byId["songs"][2]["coverUrl"], "/api/cover/s-b2");
    EXPECT_EQ(ids(byId["albums"]), (std::vector<std::string>{"alb-0", "alb-2"}));
}

// Songs and albums are matched on the full artist text, so "Nova feat. Other" gets one song and
// none of Nova's three. Keys that come from the artist row are absent, not null or empty.
TEST_F(ArtistPageTest, ANameWithoutRowStillHasItsSongsAndAlbums) {
    testsupport::insertAlbum(*db, "alb-f", "Featuring", "Nova feat. Other");
    const json reply = page("/api/artists/Nova%20feat.%20Other");
    EXPECT_EQ(reply["name"], "Nova feat. Other");
    EXPECT_EQ(reply["songCount"], 1);
    EXPECT_EQ(reply["songs"][0]["id"], "s-feat");
    EXPECT_FALSE(reply["songs"][0].contains("artistUuid"));
    EXPECT_EQ(ids(reply["albums"]), (std::vector<std::string>{"alb-f"}));
    for (const char* key : {"id", "imageUrl", "genres"}) EXPECT_FALSE(reply.contains(key)) << key;

    // Nothing at all is still a page.
    EXPECT_EQ(page("/api/artists/Nobody"),
              json::parse(R"({"name":"Nobody","songs":[],"albums":[],"songCount":0})"));
}

// A parameter with the form of an id is never tried as a name: the song inserted here would
// otherwise give a page with one song.
TEST_F(ArtistPageTest, AnIdShapedParameterMustNameARow) {
    // Songs carry the text, yet the id form only looks for a row.
    testsupport::insertSong(*db, SongRow("s-odd").withArtist(kNoSuchId));
    auto reply = get(std::string("/api/artists/") + kNoSuchId, cookie_);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(body(reply), error("artist not found"));
    // Another length or another number of hyphens is a name.
    for (const std::string name :
         {"0f8fad5bd9cb-469f-a165-70867728950ee", "0f8fad5b-d9cb-469f-a165-70867728950"}) {
        // The first name has 36 characters but three hyphens, the second four hyphens but 35
        // characters. Each misses one half of the id form, and the count of 1 shows that it was
        // looked up as a name.
        testsupport::insertSong(*db, SongRow("s-" + name).withArtist(name));
        EXPECT_EQ(page("/api/artists/" + name)["songCount"], 1) << name;
    }
}

// The row exists, so the id is sent, but an empty image address and a list with only a blank genre
// count as nothing.
TEST_F(ArtistPageTest, RowsWithoutImageOrGenresLeaveTheKeysOut) {
    testsupport::insertArtist(*db, "plain-id", "Plain");
    testsupport::setArtistImage(*db, "plain-id", "");
    testsupport::linkArtistGenre(*db, "plain-id", " ");
    const json reply = page("/api/artists/Plain");
    EXPECT_EQ(reply["id"], "plain-id");
    EXPECT_FALSE(reply.contains("imageUrl"));
    EXPECT_FALSE(reply.contains("genres"));
}

// The escaped slash must not split the path: "AC%2FDC" has to match the route as one segment and
// be decoded after that. A plus sign stays a plus sign, and a broken escape leaves the text as it
// came.
TEST_F(ArtistPageTest, TheParameterIsDecodedAsAPathSegment) {
    testsupport::insertSong(*db, SongRow("s-acdc").withArtist("AC/DC"));
    testsupport::insertSong(*db, SongRow("s-plus").withArtist("A+B"));
    testsupport::insertSong(*db, SongRow("s-raw").withArtist("100%zz"));
    // Has to exist before the requests are sent, since their log lines are read from it
    // afterwards.
    testsupport::CapturedLog log;
    EXPECT_EQ(page("/api/artists/AC%2FDC")["songs"][0]["id"], "s-acdc");
    EXPECT_EQ(page("/api/artists/A+B")["songs"][0]["id"], "s-plus");
    EXPECT_EQ(page("/api/artists/100%zz")["songs"][0]["id"], "s-raw");
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"(getArtist: artist="AC/DC")"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"(getArtist: artist="100%zz")"), lines.end());
}

// The id form depends on the artist row, so a failed lookup ends the request with 500. For a name
// the row only adds details, and its failure costs no more than those keys.
TEST_F(ArtistPageTest, StorageFailures) {
    ASSERT_TRUE(db->exec("ALTER TABLE artists RENAME TO artists_elsewhere").ok());
    auto reply = get(std::string("/api/artists/") + kArtistId, cookie_);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(body(reply), error("no such table: artists"));
    // The name form goes on without the row.
    const json byName = page("/api/artists/Nova");
    EXPECT_EQ(byName["songCount"], 3);
    EXPECT_FALSE(byName.contains("id"));
}

}  // namespace
}  // namespace auralcrate::api
