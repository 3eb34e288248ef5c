// The administrator's review of flags over HTTP: the lists, the overview
// counts and the resolution, on the current schema and on an older one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/served_api_fixture.h"
#include "http/response.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::HttpClient;
using testsupport::SongRow;

// Talks to a served API through two signed-in clients, an administrator and a listener. Most flags
// are written straight to the database, which gives them known ids and times to expect in the
// replies.
class FlagReviewTest : public fixtures::ServedApiTest {
protected:
    void SetUp() override {
        admin_ = std::make_unique<HttpClient>(signedIn("admin"));
        listener_ = std::make_unique<HttpClient>(signedIn("lena"));
        lena_ = userId("lena");
        testsupport::insertAlbum(db(), "al-1", "Album", "Artist");
        // s1 gets an album and artists while s2 has neither, so a listing shows both the filled
        // and the empty form of those fields.
        testsupport::insertSong(db(), SongRow("s1").withTitle("One").withAlbumId("al-1"));
        testsupport::insertSong(db(), SongRow("s2").withTitle("Two"));
        testsupport::insertArtist(db(), "ar-1", "Lead");
        testsupport::insertArtist(db(), "ar-2", "Co-Lead");
        // Two primary links: the flag is still listed once, with the first.
        testsupport::linkSongArtist(db(), "s1", "ar-2", true, 1);
        // Linked last but at position 0: "Lead" is expected in the listing, so the position
        // decides and not the order of insertion.
        testsupport::linkSongArtist(db(), "s1", "ar-1", true, 0);
    }

    // Names just the columns that the older schema has too, so the helper works before and after
    // useOlderSchema. A flag inserted as "resolved" therefore carries no action, time or resolver.
    void songFlag(const std::string& id, const std::string& songId, std::int64_t createdAt,
                  const std::string& status = "pending") {
        ASSERT_TRUE(db().exec("INSERT INTO song_flags (id, song_id, flag_type, created_by, reason, status, "
                              "created_at) VALUES (?, ?, 'metadata_issue', ?, NULL, ?, ?)",
                              {id, songId, lena_, status, createdAt})
                        .ok());
    }
    // Has a reason where songFlag stores NULL, so the listings cover both forms.
    void albumFlag(const std::string& id, std::int64_t createdAt) {
        ASSERT_TRUE(db().exec("INSERT INTO album_flags (id, album_id, flag_type, created_by, reason, status, "
                              "created_at) VALUES (?, 'al-1', 'other', ?, 'wrong cover', 'pending', ?)",
                              {id, lena_, createdAt})
                        .ok());
    }
    // Packs the resolution into one text, such as "pending|-|-" for an open flag. COALESCE is
    // needed because joining a NULL with || makes the whole text NULL. A missing row gives "". The
    // table name cannot be a bound parameter, so it is joined into the statement.
    std::string flagState(const std::string& table, const std::string& id) {
        auto row = db().queryRow(
            "SELECT status || '|' || COALESCE(resolution_action, '-') || '|' || "
            "COALESCE(resolved_by, '-') FROM " +
                table + " WHERE id = ?",
            {id});
        return row.ok() && row->has_value() ? (*row)->text(0) : "";
    }

    // The schema of a database from before the resolution and review columns.
    void useOlderSchema() {
        // Drops both flag tables with their rows, so it has to run before a test inserts flags.
        // The songs, the album and the artist links from SetUp remain.
        ASSERT_TRUE(db().execScript("ALTER TABLE songs DROP COLUMN review_status;"
                                    "DROP TABLE song_flags; DROP TABLE album_flags;"
                                    "CREATE TABLE song_flags (id TEXT PRIMARY KEY, song_id TEXT NOT NULL, "
                                    "flag_type TEXT NOT NULL, created_by TEXT NOT NULL, reason TEXT, "
                                    "status TEXT NOT NULL DEFAULT 'pending', created_at INTEGER NOT NULL);"
                                    "CREATE TABLE album_flags (id TEXT PRIMARY KEY, album_id TEXT NOT NULL, "
                                    "flag_type TEXT NOT NULL, created_by TEXT NOT NULL, reason TEXT, "
                                    "status TEXT NOT NULL DEFAULT 'pending', created_at INTEGER NOT NULL);")
                        .ok());
    }

    std::unique_ptr<HttpClient> admin_;
    std::unique_ptr<HttpClient> listener_;
    // The listener's user id: the creator of the inserted flags and part of the expected replies.
    std::string lena_;
};

// Compared as raw text to pin that an empty list is written as [] and that both keys are present.
TEST_F(FlagReviewTest, NoFlagsGiveTwoEmptyLists) {
    auto reply = admin_->get("/api/admin/flags");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"albumFlags":[],"songFlags":[]})");
}

TEST_F(FlagReviewTest, ListsFlagsOfTheStatusNewestFirstWithEveryKey) {
    songFlag("f-old", "s1", 100);
    songFlag("f-new", "s2", 200);
    // The newest of the three song flags, yet absent from the first listing, which shows pending
    // flags when no status is given.
    songFlag("f-done", "s1", 300, "resolved");
    albumFlag("af-1", 150);

    auto reply = admin_->get("/api/admin/flags");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json body = reply.json();
    ASSERT_EQ(body["songFlags"].size(), 2u) << reply.body;
    EXPECT_EQ(body["songFlags"][0]["id"], "f-new");
    // A missing album or artist is written as "", unlike the resolution fields of an open flag,
    // which are null.
    EXPECT_EQ(body["songFlags"][0]["songAlbumId"], "");
    EXPECT_EQ(body["songFlags"][0]["songArtistId"], "");
    // Searched for in the raw body because parsing into nlohmann::json sorts the keys and would
    // hide their order. The closing brace in the expected text also shows that no further key
    // follows.
    EXPECT_EQ(reply.body.find(
                  R"({"id":"f-old","songId":"s1","flagType":"metadata_issue","createdBy":")" + lena_ +
                  R"(","createdByUsername":"lena","reason":null,"status":"pending","createdAt":100,)"
                  R"("resolvedAt":null,"resolvedBy":null,"resolutionAction":null,"songTitle":"One",)"
                  R"("songArtist":"Artist","songAlbum":"Album","songAlbumId":"al-1",)"
                  R"("songArtistId":"ar-1","songArtistName":"Lead","songReviewStatus":"unreviewed"})") !=
                  std::string::npos,
              true)
        << reply.body;
    // Compared after parsing, so this checks the keys and values of the album flag but not their
    // order.
    EXPECT_EQ(body["albumFlags"],
              json::parse(R"([{"id":"af-1","albumId":"al-1","flagType":"other","createdBy":")" + lena_ +
                          R"(","createdByUsername":"lena","reason":"wrong cover","status":"pending",)"
                          R"("createdAt":150,"resolvedAt":null,"resolvedBy":null,"resolutionAction":null,)"
                          R"("albumName":"Album","albumArtist":"Artist"}])"));

    // The status parameter applies to both lists: the one album flag is pending, so its list is
    // empty here.
    auto resolved = admin_->get("/api/admin/flags?status=resolved").json();
    ASSERT_EQ(resolved["songFlags"].size(), 1u);
    EXPECT_EQ(resolved["songFlags"][0]["id"], "f-done");
    EXPECT_EQ(resolved["albumFlags"], json::array());
}

// Texts come out as the reply writer writes them: escapes, "<>&", and
// invalid UTF-8 replaced.
TEST_F(FlagReviewTest, TextsAreWrittenAsTheReplyWriterWritesThem) {
    // Mixes characters that JSON must escape, such as the tab, the quotes, the backslash and
    // control bytes, with some that need no escape, such as "/" and the two-byte "é".
    const std::string tricky = "Tab\t \"quoted\" \\ <b>&</b> \x01\x1f\x7f \xc3\xa9 /";
    // The bytes ff and fe do not occur in valid UTF-8, and e6 9d is the start of a three-byte
    // character whose last byte is absent.
    const std::string broken = "Broken \xff\xfe title \xe6\x9d";
    testsupport::insertSong(db(), SongRow("s3").withTitle(tricky));
    testsupport::insertSong(db(), SongRow("s4").withTitle(broken));
    songFlag("f-3", "s3", 300);
    songFlag("f-4", "s4", 400);

    auto reply = admin_->get("/api/admin/flags");
    ASSERT_EQ(reply.status, 200);
    // The expected text comes from dumpJson itself, so the listing has to match that writer
    // whatever its escaping rules are. The comma after it makes sure the value ends there.
    EXPECT_NE(reply.body.find(R"("songTitle":)" + http::dumpJson(json(tricky)) + ","), std::string::npos)
        << reply.body;
    EXPECT_NE(reply.body.find(R"({"id":"f-4","songId":"s4",)"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find(R"("songTitle":)" + http::dumpJson(json(broken)) + ","), std::string::npos)
        << reply.body;
    // One broken title must not spoil the reply: it still parses as a whole and holds both flags.
    EXPECT_FALSE(reply.json().is_discarded());
    EXPECT_EQ(reply.json()["songFlags"].size(), 2u);
}

TEST_F(FlagReviewTest, AListingThatFailsAnswersWithDetail) {
    // The new table exists but lacks columns such as flag_type, so the query fails on a column and
    // not on a missing table. The detail is checked for SQLite's own wording.
    ASSERT_TRUE(db().execScript("DROP TABLE song_flags;"
                                "CREATE TABLE song_flags (id TEXT, song_id TEXT, status TEXT);")
                    .ok());
    auto reply = admin_->get("/api/admin/flags");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.json()["error"], "failed to query song flags");
    EXPECT_NE(reply.json()["detail"].get<std::string>().find("no such column"), std::string::npos)
        << reply.body;
}

// f-1 and f-2 make two pending song flags; the resolved f-3 is left out. Of the four songs, s3 is
// the one counted as missing a genre.
TEST_F(FlagReviewTest, CountsPendingFlagsAndSongsWithoutGenre) {
    songFlag("f-1", "s1", 100);
    songFlag("f-2", "s2", 100);
    songFlag("f-3", "s2", 100, "resolved");
    albumFlag("af-1", 100);
    testsupport::insertSong(db(), SongRow("s3"));
    testsupport::insertSong(db(), SongRow("s4").withStatus("pending"));
    testsupport::linkSongGenre(db(), "s2", "rock");
    // s1's genre comes through its artist; s3 has none; s4 is not ready.
    ASSERT_TRUE(
        db().exec("INSERT INTO artist_genres (artist_id, genre_id) VALUES ('ar-2', 'genre-rock')").ok());

    auto reply = admin_->get("/api/admin/overview-counts");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"missingGenres":1,"pendingAlbumFlags":1,"pendingSongFlags":2})");

    // A count whose table is gone is reported as 0 while the reply stays 200. s3 still has no
    // genre, yet missingGenres falls from 1 to 0; the song flags are counted as before.
    ASSERT_TRUE(db().execScript("DROP TABLE album_flags; DROP TABLE artist_genres;").ok());
    reply = admin_->get("/api/admin/overview-counts");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"missingGenres":0,"pendingAlbumFlags":0,"pendingSongFlags":2})");
}

TEST_F(FlagReviewTest, ResolvingStoresTheActionOnceAndLeavesTheSongAlone) {
    // Flagged through the API and not with songFlag, because the request also sets the song's
    // review_status to "flagged", which is checked further down. The table holds no other flag, so
    // the query below needs no condition.
    ASSERT_EQ(listener_->post("/api/songs/s1/flag", json{{"flagType", "other"}}).status, 200);
    auto flagRow = db().queryRow("SELECT id FROM song_flags");
    ASSERT_TRUE(flagRow.ok() && flagRow->has_value());
    const std::string flagId = (*flagRow)->text(0);

    auto reply = admin_->post("/api/admin/flags/songs/" + flagId + "/resolve", json{{"action", "dismissed"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), (json{{"success", true}}));
    EXPECT_EQ(flagState("song_flags", flagId), "resolved|dismissed|" + userId("admin"));
    auto song = db().queryRow("SELECT review_status FROM songs WHERE id = 's1'");
    // Resolving the flag does not reset the song's review status.
    EXPECT_EQ((*song)->text(0), "flagged");

    // Again, and for an unknown flag: success, nothing changes.
    reply = admin_->post("/api/admin/flags/songs/" + flagId + "/resolve", json{{"action", "fixed"}});
    EXPECT_EQ(reply.status, 200);
    // The second request asked for "fixed", but the first action and its resolver are kept.
    EXPECT_EQ(flagState("song_flags", flagId), "resolved|dismissed|" + userId("admin"));
    EXPECT_EQ(admin_->post("/api/admin/flags/albums/nope/resolve", json{{"action", "fixed"}}).status, 200);
}

// One refused body with the error it must produce. The label becomes part of the test's name,
// where GoogleTest accepts letters, digits and underscores, hence "not_json".
struct ResolveRefusal {
    const char* label;
    std::string body;
    std::string error;
};

// Adds the parameter to the existing fixture, so each body runs with a fresh SetUp and its own
// pending flag.
class ResolveRefusals : public FlagReviewTest, public ::testing::WithParamInterface<ResolveRefusal> {};

TEST_P(ResolveRefusals, AnswerBadRequest) {
    albumFlag("af-1", 100);
    // Sends the body as plain text, since one of the cases is not JSON at all.
    auto reply = admin_->request("POST", "/api/admin/flags/albums/af-1/resolve", GetParam().body,
                                 {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.json(), (json{{"error", GetParam().error}}));
    // A refused request leaves the flag open, with no action and no resolver.
    EXPECT_EQ(flagState("album_flags", "af-1"), "pending|-|-");
}

// Two kinds of refusal: a readable body with an absent or unknown action is told the allowed
// values, while a wrong type or unreadable text gives "invalid body". "Fixed" shows that letter
// case counts.
INSTANTIATE_TEST_SUITE_P(Bodies, ResolveRefusals,
                         ::testing::Values(ResolveRefusal{"capital", R"({"action":"Fixed"})",
                                                          "action must be 'fixed' or 'dismissed'"},
                                           ResolveRefusal{"missing", R"({})",
                                                          "action must be 'fixed' or 'dismissed'"},
                                           ResolveRefusal{"number", R"({"action":1})", "invalid body"},
                                           ResolveRefusal{"not_json", "action=fixed", "invalid body"}),
                         [](const auto& info) { return std::string(info.param.label); });

// There is no flag "x"; the listener is refused with 403 all the same, for reading as well as for
// resolving.
TEST_F(FlagReviewTest, ListenersCannotReview) {
    EXPECT_EQ(listener_->get("/api/admin/flags").status, 403);
    EXPECT_EQ(listener_->post("/api/admin/flags/songs/x/resolve", json{{"action", "fixed"}}).status, 403);
}

TEST_F(FlagReviewTest, OlderSchemaListsNullsAndGetsTheActionColumnOnFirstResolution) {
    // Has to come before the flags are inserted, because it replaces their tables.
    useOlderSchema();
    songFlag("f-1", "s1", 100);
    albumFlag("af-1", 100);

    auto listed = admin_->get("/api/admin/flags");
    ASSERT_EQ(listed.status, 200) << listed.body;
    const json song = listed.json()["songFlags"][0];
    EXPECT_EQ(song["resolvedAt"], nullptr);
    EXPECT_EQ(song["resolvedBy"], nullptr);
    EXPECT_EQ(song["resolutionAction"], nullptr);
    // The absent review_status column reads as "", whereas the absent resolution columns read as
    // null.
    EXPECT_EQ(song["songReviewStatus"], "");
    EXPECT_EQ(listed.json()["albumFlags"][0]["resolutionAction"], nullptr);
    // Both songs count as missing a genre, because neither they nor the linked artists have been
    // given one in this test.
    EXPECT_EQ(admin_->get("/api/admin/overview-counts").body,
              R"({"missingGenres":2,"pendingAlbumFlags":1,"pendingSongFlags":1})");

    ASSERT_EQ(admin_->post("/api/admin/flags/songs/f-1/resolve", json{{"action", "fixed"}}).status, 200);
    // This query names resolution_action, which the older table did not have, so it can succeed
    // only if resolving the flag added the column.
    auto row = db().queryRow("SELECT status, resolution_action FROM song_flags WHERE id = 'f-1'");
    ASSERT_TRUE(row.ok() && row->has_value()) << (row.ok() ? "" : row.error().message);
    EXPECT_EQ((*row)->text(0), "resolved");
    EXPECT_EQ((*row)->text(1), "fixed");
    auto resolved = admin_->get("/api/admin/flags?status=resolved").json()["songFlags"][0];
    EXPECT_EQ(resolved["resolutionAction"], "fixed");
    // The action is all that is kept on this schema: the time and the resolver stay null even
    // though the flag is resolved.
    EXPECT_EQ(resolved["resolvedAt"], nullptr);
    EXPECT_EQ(resolved["resolvedBy"], nullptr);
}

}  // namespace
}  // namespace auralcrate::api
