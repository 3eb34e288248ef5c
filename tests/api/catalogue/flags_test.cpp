// Flags that signed-in users raise on songs and albums, over HTTP: the gate
// setting, the checks in their order and the review status they set.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "api/served_api_fixture.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::HttpClient;
using testsupport::SongRow;

// Exercises the flag endpoints for songs and albums as real HTTP requests and then reads the
// database to see what they left behind. SetUp signs in an admin and an ordinary listener, and
// seeds the songs "s1" and "s2" (the latter pending) and the album "al-1", so a test starts from
// known items. A typical test posts a flag through one of the two clients, compares status and
// JSON, and then uses the query helpers on the stored rows. Two derived fixtures run the same
// seeding for tables of cases: one for the settings gate, one for refused requests.
class FlagsTest : public fixtures::ServedApiTest {
protected:
    void SetUp() override {
        admin_ = std::make_unique<HttpClient>(signedIn("admin"));
        listener_ = std::make_unique<HttpClient>(signedIn("lena"));
        testsupport::insertSong(db(), SongRow("s1"));
        testsupport::insertSong(db(), SongRow("s2").withStatus("pending"));
        testsupport::insertAlbum(db(), "al-1", "Album", "Artist");
    }

    // Sets (or with nullopt removes) a settings row.
    void settingRow(const std::string& key, const std::optional<std::string>& value) {
        // Deleting first lets a new value replace an existing row, and leaves nullopt with no row
        // at all. A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(db().exec("DELETE FROM settings WHERE key = ?", {key}).ok());
        if (value) {
            ASSERT_TRUE(db().exec("INSERT INTO settings (key, value) VALUES (?, ?)", {key, *value}).ok());
        }
    }
    // A failed query and an unknown song both give "", which differs from the statuses the tests
    // expect, so the comparison fails instead of dereferencing an empty row.
    std::string reviewStatus(const std::string& songId) {
        auto row = db().queryRow("SELECT review_status FROM songs WHERE id = ?", {songId});
        return row.ok() && row->has_value() ? (*row)->text(0) : "";
    }
    // Gives -1 when the query fails, so that a broken statement is not taken for a count of zero.
    std::int64_t count(const std::string& sql) {
        auto row = db().queryRow(sql);
        return row.ok() && row->has_value() ? (*row)->integer(0) : -1;
    }

    // Sends the "reason" key even when it is empty; tests that need the key absent build their
    // JSON themselves.
    static json metadataIssue(const std::string& reason = "") {
        return json{{"flagType", "metadata_issue"}, {"reason", reason}};
    }

    // Both stay null until SetUp has signed the users in.
    std::unique_ptr<HttpClient> admin_;
    std::unique_ptr<HttpClient> listener_;
};

// The gate setting: its row, the legacy row, and who may flag.
struct GateCase {
    // Becomes part of the test's name, where gtest accepts only letters, digits and underscores.
    const char* label;
    // Value stored under "allowUserFlags"; nullopt means that the row does not exist, which is a
    // different case from any text.
    std::optional<std::string> current;
    std::optional<std::string> legacy;
    bool listenerMayFlag;
};

// The fixture already derives from gtest's Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FlagGate : public FlagsTest, public ::testing::WithParamInterface<GateCase> {};

// For each pair of rows the listener tries a song and an album, which must agree, and the admin
// must get through whatever the setting says.
TEST_P(FlagGate, ClosesForListenersOnlyOnExactlyFalse) {
    settingRow("allowUserFlags", GetParam().current);
    settingRow("allow_user_flags", GetParam().legacy);

    auto song = listener_->post("/api/songs/s1/flag", metadataIssue());
    auto album = listener_->post("/api/albums/al-1/flag", metadataIssue());
    if (GetParam().listenerMayFlag) {
        EXPECT_EQ(song.status, 200) << song.body;
        EXPECT_EQ(album.status, 200) << album.body;
    } else {
        EXPECT_EQ(song.status, 403);
        EXPECT_EQ(song.json(), (json{{"error", "only admins can flag songs"}}));
        EXPECT_EQ(album.status, 403);
        EXPECT_EQ(album.json(), (json{{"error", "only admins can flag albums"}}));
    }
    // The admin flags "s2" because in the open cases "s1" already holds the listener's pending
    // flag of this type, and a second one would get 400.
    auto byAdmin = admin_->post("/api/songs/s2/flag", metadataIssue());
    EXPECT_EQ(byAdmin.status, 200) << byAdmin.body;
}

// Only the exact text "false" closes the gate: "False" and "0" leave it open, as does having no
// row. The legacy row decides when the current one is absent, so a current "true" beats a legacy
// "false".
INSTANTIATE_TEST_SUITE_P(Settings, FlagGate,
                         ::testing::Values(GateCase{"false", "false", std::nullopt, false},
                                           GateCase{"capital_false", "False", std::nullopt, true},
                                           GateCase{"zero", "0", std::nullopt, true},
                                           GateCase{"true", "true", std::nullopt, true},
                                           GateCase{"no_row", std::nullopt, std::nullopt, true},
                                           GateCase{"legacy_false", std::nullopt, "false", false},
                                           GateCase{"legacy_true", std::nullopt, "true", true},
                                           GateCase{"current_row_wins", "true", "false", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Renaming the table makes reads of it fail, unlike a missing row, which leaves the gate open. The
// listener is then refused, while the admin can still flag.
TEST_F(FlagsTest, GateFailsClosedWhenTheSettingsCannotBeRead) {
    ASSERT_TRUE(db().exec("ALTER TABLE settings RENAME TO settings_gone").ok());
    EXPECT_EQ(listener_->post("/api/songs/s1/flag", metadataIssue()).status, 403);
    EXPECT_EQ(admin_->post("/api/songs/s1/flag", metadataIssue()).status, 200);
    ASSERT_TRUE(db().exec("ALTER TABLE settings_gone RENAME TO settings").ok());
}

TEST_F(FlagsTest, FlagIsStoredPendingAndMarksTheSong) {
    auto reply =
        listener_->post("/api/songs/s2/flag", json{{"flagType", "audio_issue"}, {"reason", "clicks"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Checked with ASSERT because converting a missing value to a string on the next line would
    // throw.
    ASSERT_TRUE(reply.json().contains("flagId"));
    const std::string flagId = reply.json()["flagId"];
    // The id is generated, so it is taken from the reply itself; comparing the whole object still
    // proves that no other key is sent.
    EXPECT_EQ(reply.json(), (json{{"success", true}, {"flagId", flagId}}));
    // The time of creation is not known in advance, so SQL reduces it to a comparison that yields
    // 1 for any positive value.
    auto row = db().queryRow(
        "SELECT song_id, flag_type, created_by, reason, status, created_at > 0 FROM song_flags WHERE id = ?",
        {flagId});
    ASSERT_TRUE(row.ok() && row->has_value());
    const db::Row& flag = **row;
    EXPECT_EQ(flag.text(0), "s2");
    EXPECT_EQ(flag.text(1), "audio_issue");
    EXPECT_EQ(flag.text(2), userId("lena"));
    EXPECT_EQ(flag.text(3), "clicks");
    EXPECT_EQ(flag.text(4), "pending");
    EXPECT_EQ(flag.integer(5), 1);
    // "s2" was seeded as pending, so this also shows that a song need not be ready to be flagged.
    EXPECT_EQ(reviewStatus("s2"), "flagged");

    auto noReason = listener_->post("/api/albums/al-1/flag", json{{"flagType", "other"}});
    ASSERT_EQ(noReason.status, 200) << noReason.body;
    // A missing reason has to be stored as empty text: NULL would not satisfy reason = '' and the
    // count would be 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM album_flags WHERE reason = '' AND status = 'pending'"), 1);
}

// The Cyrillic letter takes two bytes in UTF-8, so 80 of them are 160 bytes. A limit on bytes
// would refuse the first post; one more "a" makes 81 code points and is refused.
TEST_F(FlagsTest, ReasonCountsCodePoints) {
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += "ж";
    EXPECT_EQ(listener_->post("/api/songs/s1/flag", metadataIssue(eighty)).status, 200);
    // Uses the other song, since "s1" now has a pending flag of this type and would be refused for
    // that reason.
    auto refused = listener_->post("/api/songs/s2/flag", metadataIssue(eighty + "a"));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json(), (json{{"error", "reason must be 80 characters or less"}}));
}

struct CheckCase {
    const char* label;
    std::string path;
    // Raw text instead of a json value, so that a case can send something that does not parse.
    std::string body;
    int status;
    std::string error;
};

class FlagChecks : public FlagsTest, public ::testing::WithParamInterface<CheckCase> {};

// Each refusal must leave both flag tables empty and the review status of "s1" at its starting
// value.
TEST_P(FlagChecks, RefuseWithTheirTextAndStoreNothing) {
    const CheckCase& c = GetParam();
    auto reply = listener_->request("POST", c.path, c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(reply.json(), (json{{"error", c.error}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM song_flags") + count("SELECT COUNT(*) FROM album_flags"), 0);
    EXPECT_EQ(reviewStatus("s1"), "unreviewed");
}

// A reason of the wrong JSON type spoils the whole body even though the flag type is valid. A
// missing type gets the same text as an unknown one. The cases for unknown items carry a valid
// body, so that the lookup is what refuses them.
INSTANTIATE_TEST_SUITE_P(
    Bodies, FlagChecks,
    ::testing::Values(CheckCase{"not_json", "/api/songs/s1/flag", "flagType=other", 400, "invalid body"},
                      CheckCase{"reason_number", "/api/songs/s1/flag", R"({"flagType":"other","reason":3})",
                                400, "invalid body"},
                      CheckCase{"type_wrong_case", "/api/songs/s1/flag", R"({"flagType":"Other"})", 400,
                                "flagType must be 'metadata_issue', 'audio_issue', or 'other'"},
                      CheckCase{"type_missing", "/api/albums/al-1/flag", R"({})", 400,
                                "flagType must be 'metadata_issue', 'audio_issue', or 'other'"},
                      CheckCase{"unknown_song", "/api/songs/nope/flag", R"({"flagType":"other"})", 404,
                                "song not found"},
                      CheckCase{"unknown_album", "/api/albums/nope/flag", R"({"flagType":"other"})", 404,
                                "album not found"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FlagsTest, OnePendingFlagPerItemAndType) {
    ASSERT_EQ(listener_->post("/api/songs/s1/flag", metadataIssue()).status, 200);
    // Another user with another reason is still refused: the limit belongs to the item and the
    // type, not to whoever raises the flag.
    auto twin = admin_->post("/api/songs/s1/flag", metadataIssue("again"));
    EXPECT_EQ(twin.status, 400);
    EXPECT_EQ(twin.json(), (json{{"error", "song already has a pending flag of this type"}}));
    EXPECT_EQ(listener_->post("/api/songs/s1/flag", json{{"flagType", "other"}}).status, 200);

    ASSERT_EQ(listener_->post("/api/albums/al-1/flag", metadataIssue()).status, 200);
    auto albumTwin = listener_->post("/api/albums/al-1/flag", metadataIssue());
    EXPECT_EQ(albumTwin.status, 400);
    EXPECT_EQ(albumTwin.json(), (json{{"error", "album already has a pending flag of this type"}}));
    // Two song flags are the metadata issue and the "other" one; the refused twins added no row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM song_flags"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM album_flags"), 1);
}

// Both flags stop being pending, yet only "fixed" blocks the type for this song. The dismissed
// type can be raised again, and the refusal has its own text, distinct from the one for a pending
// twin.
TEST_F(FlagsTest, AFixedIssueCannotBeRaisedAgainButADismissedOneCan) {
    const std::string fixed = listener_->post("/api/songs/s1/flag", metadataIssue()).json()["flagId"];
    const std::string dismissed =
        listener_->post("/api/songs/s1/flag", json{{"flagType", "audio_issue"}}).json()["flagId"];
    ASSERT_EQ(admin_->post("/api/admin/flags/songs/" + fixed + "/resolve", json{{"action", "fixed"}}).status,
              200);
    ASSERT_EQ(admin_->post("/api/admin/flags/songs/" + dismissed + "/resolve", json{{"action", "dismissed"}})
                  .status,
              200);

    auto again = listener_->post("/api/songs/s1/flag", metadataIssue());
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json(), (json{{"error", "this issue type has already been resolved for this song"}}));
    EXPECT_EQ(listener_->post("/api/songs/s1/flag", json{{"flagType", "audio_issue"}}).status, 200);
}

TEST_F(FlagsTest, AnApprovedSongCannotBeFlagged) {
    ASSERT_EQ(admin_->post("/api/admin/songs/s1/approve", json::object()).status, 200);
    auto reply = listener_->post("/api/songs/s1/flag", metadataIssue());
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.json(), (json{{"error", "song has been approved and cannot be flagged"}}));
    // The refused flag must not turn the status into "flagged".
    EXPECT_EQ(reviewStatus("s1"), "approved");
}

// A database from before the review and resolution columns.
TEST_F(FlagsTest, FlagsOnAnOlderSchema) {
    // Drops the review columns but keeps the seeded songs, and rebuilds song_flags with nothing
    // about a resolution. Flagging must then work without those columns, while still refusing a
    // pending twin and an unknown song.
    ASSERT_TRUE(db().execScript("ALTER TABLE songs DROP COLUMN review_status;"
                                "ALTER TABLE songs DROP COLUMN reviewed_at;"
                                "ALTER TABLE songs DROP COLUMN reviewed_by;"
                                "DROP TABLE song_flags;"
                                "CREATE TABLE song_flags (id TEXT PRIMARY KEY, song_id TEXT NOT NULL, "
                                "flag_type TEXT NOT NULL, created_by TEXT NOT NULL, reason TEXT, "
                                "status TEXT NOT NULL DEFAULT 'pending', created_at INTEGER NOT NULL);")
                    .ok());
    EXPECT_EQ(listener_->post("/api/songs/s1/flag", metadataIssue()).status, 200);
    EXPECT_EQ(listener_->post("/api/songs/s1/flag", metadataIssue()).status, 400);
    EXPECT_EQ(listener_->post("/api/songs/nope/flag", metadataIssue()).status, 404);
    EXPECT_EQ(count("SELECT COUNT(*) FROM song_flags WHERE status = 'pending'"), 1);
}

}  // namespace
}  // namespace auralcrate::api
