// The metadata edits of signed-in users over HTTP: a song's title and album,
// an album's name and cover song.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/served_api_fixture.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::HttpClient;
using testsupport::SongRow;

// Sends raw or JSON bodies to the two metadata routes as a signed-in listener, then reads the
// tables directly to see what was stored. Every test starts from the same two albums and two
// songs, both songs on al-1, so the expected texts and album counts follow from those rows.
// Refused requests are rows of one parameter table, run through one check that the stored values
// stayed as they were. Accepted edits have their own tests, which check the status first and stop
// there if the edit was refused.
class UserEditsTest : public fixtures::ServedApiTest {
protected:
    void SetUp() override {
        admin_ = std::make_unique<HttpClient>(signedIn("admin"));
        listener_ = std::make_unique<HttpClient>(signedIn("lena"));
        testsupport::insertAlbum(db(), "al-1", "First Light", "Nova");
        testsupport::insertAlbum(db(), "al-2", "Other Album", "Someone Else");
        testsupport::insertSong(
            db(),
            SongRow("s1").withTitle("One").withArtist("Nova").withAlbum("First Light").withAlbumId("al-1"));
        // This song differs in its pending status, so the test that edits it also shows that a
        // listener's edit is accepted for such a song.
        testsupport::insertSong(db(), SongRow("s2")
                                          .withTitle("Two")
                                          .withArtist("Nova")
                                          .withAlbum("First Light")
                                          .withAlbumId("al-1")
                                          .withStatus("pending"));
    }

    // Binds the id to the single placeholder and returns the first column. A failed query or a
    // missing row records a test failure and gives "<null>"; a stored NULL gives the same text
    // without a failure, which the cover test relies on.
    std::string text(const std::string& sql, const std::string& id) {
        auto row = db().queryRow(sql, {id});
        EXPECT_TRUE(row.ok() && row->has_value()) << sql;
        return row.ok() && row->has_value() && !(*row)->isNull(0) ? (*row)->text(0) : "<null>";
    }
    // A failed query gives -1, which no COUNT can return, so a comparison with an expected count
    // fails instead of passing by chance.
    std::int64_t count(const std::string& sql) {
        auto row = db().queryRow(sql);
        return row.ok() && row->has_value() ? (*row)->integer(0) : -1;
    }

    std::unique_ptr<HttpClient> admin_;
    std::unique_ptr<HttpClient> listener_;
};

// One refused request and its expected answer. The label becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct Refusal {
    const char* label;
    std::string path;
    std::string body;
    int status;
    std::string error;
};

class UserEditRefusals : public UserEditsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UserEditRefusals, AnswerTheirTextAndChangeNothing) {
    const Refusal& c = GetParam();
    // The body goes out as raw text because some rows are not JSON at all, so the content type has
    // to be given by hand.
    auto reply = listener_->request("PUT", c.path, c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(reply.json(), (json{{"error", c.error}}));
    // Joining the columns checks them in one comparison. In SQL a NULL operand makes the whole
    // joined text NULL, so a lost album_id would show up as "<null>".
    EXPECT_EQ(text("SELECT title || '|' || album || '|' || album_id FROM songs WHERE id = ?", "s1"),
              "One|First Light|al-1");
    // The album starts without a cover, so COALESCE is needed here: without it the NULL would
    // swallow the name as well.
    EXPECT_EQ(text("SELECT name || '|' || COALESCE(cover_song_id, '-') FROM albums WHERE id = ?", "al-1"),
              "First Light|-");
    // Catches an album created on the way to a refusal, such as one named "A" for the unknown
    // song.
    EXPECT_EQ(count("SELECT COUNT(*) FROM albums"), 2);
}

// An unknown cover song is not an error of its own: it is dropped, and with nothing else in the
// body the answer is "no updates provided". A name already taken by another album answers 500, not
// 400.
INSTANTIATE_TEST_SUITE_P(
    Bodies, UserEditRefusals,
    ::testing::Values(
        Refusal{"song_not_json", "/api/songs/s1/metadata", "title=x", 400, "invalid body"},
        Refusal{"song_title_number", "/api/songs/s1/metadata", R"({"title":5,"album":"A"})", 400,
                "invalid body"},
        Refusal{"song_empty_title", "/api/songs/s1/metadata", R"({"title":"","album":"A"})", 400,
                "title and album are required"},
        Refusal{"song_missing_album", "/api/songs/s1/metadata", R"({"title":"T"})", 400,
                "title and album are required"},
        Refusal{"song_unknown", "/api/songs/nope/metadata", R"({"title":"T","album":"A"})", 404,
                "song not found"},
        Refusal{"album_not_json", "/api/albums/al-1/metadata", "[", 400, "invalid body"},
        Refusal{"album_remove_cover_text", "/api/albums/al-1/metadata", R"({"removeCover":"yes"})", 400,
                "invalid body"},
        Refusal{"album_unknown", "/api/albums/nope/metadata", R"({"name":"N"})", 404, "album not found"},
        Refusal{"album_nothing", "/api/albums/al-1/metadata", R"({"name":""})", 400, "no updates provided"},
        Refusal{"album_unknown_cover_only", "/api/albums/al-1/metadata", R"({"coverSongId":"ghost"})", 400,
                "no updates provided"},
        Refusal{"album_rename_to_taken_name", "/api/albums/al-1/metadata", R"({"name":"Other Album"})", 500,
                "failed to update album"}),
    [](const auto& info) { return std::string(info.param.label); });

// The album is matched by name alone: al-2 belongs to "Someone Else", yet the song by Nova moves
// to it and keeps its own artist. The spaces around the title are stored as sent.
TEST_F(UserEditsTest, SongEditReusesAnAlbumOfThatNameWhateverItsArtist) {
    auto reply =
        listener_->put("/api/songs/s1/metadata", json{{"title", " One (live) "}, {"album", "Other Album"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), (json{{"success", true}}));
    EXPECT_EQ(text("SELECT title || '|' || album || '|' || album_id || '|' || artist FROM songs WHERE id = ?",
                   "s1"),
              " One (live) |Other Album|al-2|Nova");
    EXPECT_EQ(count("SELECT COUNT(*) FROM albums"), 2);
}

// The new album's id is not known beforehand, so it is read from the song and then used to look up
// the album, which proves the link as well as the row.
TEST_F(UserEditsTest, SongEditCreatesAMissingAlbumForTheSongsArtist) {
    auto reply = listener_->put("/api/songs/s2/metadata", json{{"title", "Two"}, {"album", "Second Wind"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::string albumId = text("SELECT album_id FROM songs WHERE id = ?", "s2");
    EXPECT_EQ(text("SELECT name || '|' || artist FROM albums WHERE id = ?", albumId), "Second Wind|Nova");
    EXPECT_EQ(text("SELECT review_status FROM songs WHERE id = ?", "s2"), "unreviewed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM albums"), 3);  // the left album stays
}

TEST_F(UserEditsTest, AlbumRenameRewritesTheAlbumTextOfItsSongs) {
    auto reply = listener_->put("/api/albums/al-1/metadata", json{{"name", "First Light (Deluxe)"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(text("SELECT name FROM albums WHERE id = ?", "al-1"), "First Light (Deluxe)");
    // Both songs of al-1 are counted, the pending one included, since each song row carries its
    // own copy of the album name.
    EXPECT_EQ(count("SELECT COUNT(*) FROM songs WHERE album = 'First Light (Deluxe)'"), 2);
}

TEST_F(UserEditsTest, AlbumCoverIsSetOnlyToAKnownSongAndRemovalWins) {
    // A null name does not make the body invalid, and the cover beside it is still applied.
    auto set = listener_->put("/api/albums/al-1/metadata", json{{"coverSongId", "s2"}, {"name", nullptr}});
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(text("SELECT cover_song_id FROM albums WHERE id = ?", "al-1"), "s2");

    // s1 is a known song and could have been the cover, so the NULL afterwards shows that removal
    // takes precedence. The cover set in the step before gives it something to remove.
    auto cleared =
        listener_->put("/api/albums/al-1/metadata", json{{"removeCover", true}, {"coverSongId", "s1"}});
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    EXPECT_EQ(text("SELECT cover_song_id FROM albums WHERE id = ?", "al-1"), "<null>");

    // The unknown cover song is skipped while the rename goes through, so the same id that is
    // refused alone is harmless beside a valid name.
    auto renamed =
        listener_->put("/api/albums/al-1/metadata", json{{"name", "Renamed"}, {"coverSongId", "ghost"}});
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(text("SELECT name || '|' || COALESCE(cover_song_id, '-') FROM albums WHERE id = ?", "al-1"),
              "Renamed|-");
}

}  // namespace
}  // namespace auralcrate::api
