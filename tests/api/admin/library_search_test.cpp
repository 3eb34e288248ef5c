// The administrator's library search and the list of songs without genre.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/admin_fixture.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api::fixtures {
namespace {

using nlohmann::json;
using testsupport::SongRow;

// The tests fill the catalogue with rows, ask the search route and check which names come back, in
// which order and with which artist id. The helper takes the query as it stands in the URL, so
// callers write a space as %20. Names are pulled out in reply order, which lets one comparison
// cover both content and sorting.
class LibrarySearchTest : public AdminTest {
protected:
    json search(const std::string& q) {
        auto reply = adminGet("/api/admin/library/search?q=" + q);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return body(reply);
    }
    static std::vector<std::string> names(const json& list) {
        std::vector<std::string> out;
        for (const auto& item : list) out.push_back(item["name"]);
        return out;
    }
};

// A query that is blank after trimming gives empty arrays, while a real query without hits gives
// null. Clients have to handle both forms.
TEST_F(LibrarySearchTest, BlankQueryAnswersEmptyListsAndNoHitsAnswersNull) {
    testsupport::insertArtist(*db, "a1", "Rock Band");
    EXPECT_EQ(search("%20%20"), json::parse(R"({"artists":[],"albums":[]})"));
    EXPECT_EQ(search(""), json::parse(R"({"artists":[],"albums":[]})"));
    EXPECT_EQ(search("zzz"), json::parse(R"({"artists":null,"albums":null})"));
}

TEST_F(LibrarySearchTest, NameMatchesComeFirstWithTheArtistRowOfTheAlbumArtist) {
    testsupport::insertArtist(*db, "a1", "Rock Band");
    testsupport::insertAlbum(*db, "al1", "Zebra Rock", "Nobody Known");
    testsupport::insertAlbum(*db, "al2", "Alpha", "Rock Band");
    testsupport::insertAlbum(*db, "al3", "Best of ROCK", "Rock Band");
    testsupport::insertAlbum(*db, "al4", "Quiet", "Someone");
    const json found = search("%20rock%20");
    EXPECT_EQ(found["artists"], json::parse(R"([{"id":"a1","name":"Rock Band"}])"));
    // The two albums with "rock" in their own name come first, sorted by name. "Alpha" matches
    // just through its artist and follows, although it would sort before them, and "Quiet" matches
    // in neither way.
    EXPECT_EQ(names(found["albums"]), (std::vector<std::string>{"Best of ROCK", "Zebra Rock", "Alpha"}));
    // No artist row is called "Nobody Known", so the id is an empty string and not null.
    EXPECT_EQ(found["albums"][1], json::parse(R"({"id":"al1","name":"Zebra Rock","artist":"Nobody Known",
                                                  "artistId":""})"));
    EXPECT_EQ(found["albums"][2]["artistId"], "a1");
}

TEST_F(LibrarySearchTest, EachListHoldsAtMostTwentyByName) {
    // Rows go in from 25 down to 1, so the order of insertion can't pass for the order by name.
    for (int i = 25; i >= 1; --i) {
        // The leading zero makes text order equal number order; without it "10" would sort before
        // "2".
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        testsupport::insertArtist(*db, "a" + n, "Artist " + n);
        testsupport::insertAlbum(*db, "al" + n, "Album " + n, "x");
    }
    const json found = search("a");
    ASSERT_EQ(found["artists"].size(), 20u);
    ASSERT_EQ(found["albums"].size(), 20u);
    EXPECT_EQ(found["artists"][0]["name"], "Artist 01");
    EXPECT_EQ(found["artists"][19]["name"], "Artist 20");
}

// Six songs, of which three count as missing a genre. The others drop out for one reason each: a
// genre of their own, a genre through their artist, or a status other than ready. The bare songs
// are added out of date order, so sorting by age has to be done by the query.
class MissingGenresTest : public AdminTest {
protected:
    MissingGenresTest() {
        addSong("bare-old", 100);
        addSong("bare-new", 300);
        addSong("bare-mid", 200);
        addSong("own-genre", 400);
        testsupport::linkSongGenre(*db, "own-genre", "rock");
        addSong("artist-genre", 500);
        testsupport::insertArtist(*db, "a1", "Artist");
        testsupport::linkSongArtist(*db, "artist-genre", "a1", true, 0);
        // The genre is copied from the genres table, so this has to follow the link made for
        // "own-genre". From an empty table the statement would succeed and insert nothing.
        EXPECT_TRUE(
            db->exec("INSERT INTO artist_genres (artist_id, genre_id) SELECT 'a1', id FROM genres").ok());
        addSong("not-ready", 600, "pending");
    }
    void addSong(const std::string& id, std::int64_t addedAt, const std::string& status = "ready") {
        testsupport::insertSong(*db, SongRow(id).withStatus(status));
        EXPECT_TRUE(db->exec("UPDATE songs SET added_at = ? WHERE id = ?", {addedAt, id}).ok());
    }
};

// A limit is held between 1 and 500 and a negative offset becomes 0: 0 and -4 give 1, 1000 gives
// 500. Text that isn't a number falls back to 100. The reply shows the values used, not those
// sent.
TEST_F(MissingGenresTest, NewestFirstWithTheClampedPage) {
    struct Case {
        std::string query;
        std::vector<std::string> ids;
        int limit;
        int offset;
    } cases[] = {
        {"", {"bare-new", "bare-mid", "bare-old"}, 100, 0},
        {"?limit=0", {"bare-new"}, 1, 0},
        {"?limit=-4&offset=1", {"bare-mid"}, 1, 1},
        {"?limit=1000&offset=-3", {"bare-new", "bare-mid", "bare-old"}, 500, 0},
        {"?limit=2&offset=2", {"bare-old"}, 2, 2},
        {"?limit=abc&offset=9", {}, 100, 9},
    };
    for (const auto& c : cases) {
        auto reply = adminGet("/api/admin/issues/missing-genres" + c.query);
        ASSERT_EQ(reply.status, 200) << reply.body;
        const json page = body(reply);
        std::vector<std::string> ids;
        for (const auto& song : page["songs"]) ids.push_back(song["id"]);
        EXPECT_EQ(ids, c.ids) << c.query;
        // A page past the end, such as offset 9 of 3 songs, is an empty array and not null.
        EXPECT_TRUE(page["songs"].is_array()) << c.query;
        // The total counts all matching songs, whatever the page holds.
        EXPECT_EQ(page["total"], 3) << c.query;
        EXPECT_EQ(page["limit"], c.limit) << c.query;
        EXPECT_EQ(page["offset"], c.offset) << c.query;
    }
    const json first = body(adminGet("/api/admin/issues/missing-genres?limit=1"))["songs"][0];
    EXPECT_EQ(first, json::parse(R"({"id":"bare-new","title":"Title","artist":"Artist","album":"Album",
                                     "addedAt":300})"));
}

TEST_F(MissingGenresTest, StorageFailuresAnswerTheirTexts) {
    // With the table renamed the count fails, and its text is the one the reply carries.
    ASSERT_TRUE(db->exec("ALTER TABLE song_genres RENAME TO song_genres_gone").ok());
    auto reply = adminGet("/api/admin/issues/missing-genres");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(body(reply), error("failed to count missing genres"));
}

}  // namespace
}  // namespace auralcrate::api::fixtures
