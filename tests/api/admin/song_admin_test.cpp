// The administrator's routes over single songs, over HTTP: audio replacement,
// deletion, approval and its undoing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/served_api_fixture.h"
#include "media/tags.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/multipart_body.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::FormPart;
using testsupport::HttpClient;
using testsupport::SongRow;

// Gives each test a served API, an administrator, an ordinary listener and one song, "s1", backed
// by real generated audio. The song's original bytes are kept, so a test can tell whether the file
// on disk was replaced.
class SongAdminTest : public fixtures::ServedApiTest {
protected:
    void SetUp() override {
        admin_ = std::make_unique<HttpClient>(signedIn("admin"));
        listener_ = std::make_unique<HttpClient>(signedIn("lena"));
        // The order matters: the folder must exist before the tone is written, and the tone must
        // exist before its bytes are read. The row then points at that same file.
        processed_ = (workDir() / "processed" / "Artist" / "Album" / "Song.opus").string();
        std::filesystem::create_directories(std::filesystem::path(processed_).parent_path());
        testsupport::makeTone(processed_);
        original_ = testsupport::readFile(processed_);
        testsupport::insertSong(db(), SongRow("s1").withPath(processed_));

        // Temporary files of the replacement land here, so the test can see them.
        const char* tmp = std::getenv("TMPDIR");
        // The value is copied because setenv may invalidate the pointer from getenv. nullopt
        // records that the variable was unset, which differs from being empty.
        savedTmp_ = tmp ? std::optional<std::string>(tmp) : std::nullopt;
        tmp_ = workDir() / "tmp";
        std::filesystem::create_directories(tmp_);
        ::setenv("TMPDIR", tmp_.c_str(), 1);
    }
    // TMPDIR belongs to the whole process, so without this later tests would keep using this
    // test's folder.
    void TearDown() override {
        if (savedTmp_) {
            ::setenv("TMPDIR", savedTmp_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // Uploads as the administrator. The content type names the boundary used inside the body, so
    // both must come from the same form.
    testsupport::HttpResponse replace(const std::string& songId, const std::vector<FormPart>& parts) {
        const auto form = testsupport::multipartBody(parts);
        return admin_->request("POST", "/api/admin/songs/" + songId + "/replace-audio", form.body,
                               {{"Content-Type", form.contentType}});
    }
    bool tmpEmpty() const { return std::filesystem::is_empty(tmp_); }
    // Returns the first column as text, so numbers compare as strings such as "3". A failed query,
    // no row and SQL NULL all give "<null>", which shows up as a mismatch instead of a crash.
    std::string text(const std::string& sql) {
        auto row = db().queryRow(sql);
        return row.ok() && row->has_value() && !(*row)->isNull(0) ? (*row)->text(0) : "<null>";
    }

    // Descriptors of this process that still hold the song's old audio after
    // it was removed or replaced (the kernel names them "<path> (deleted)").
    int descriptorsOfRemovedAudio() const {
        // The kernel reports absolute paths, so a relative one would never match.
        const std::string removed = std::filesystem::absolute(processed_).string() + " (deleted)";
        int held = 0;
        std::error_code ec;
        // Error codes replace exceptions because a descriptor may close between listing and
        // reading. A failed read gives an empty path, which matches nothing; if the folder cannot
        // be opened, the loop is skipped and the count is 0.
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(fd.path(), linkError).string() == removed) ++held;
        }
        return held;
    }

    std::unique_ptr<HttpClient> admin_;
    std::unique_ptr<HttpClient> listener_;
    std::string processed_;
    std::string original_;
    std::filesystem::path tmp_;
    std::optional<std::string> savedTmp_;
    // Uploads are prepared here, outside tmp_, so they do not disturb tmpEmpty().
    testsupport::ScratchDir scratch_;
};

// An Opus upload that already carries the song's tags is stored byte for
// byte; one with other tags gets the song's, its audio copied unchanged.
TEST_F(SongAdminTest, AnOpusReplacementWithTheSongsTagsIsStoredByteForByte) {
    const std::string upload = scratch_.file("new.opus");
    testsupport::ToneOptions longer;
    // A length of 3 seconds and another pitch set the upload apart from the song, and the length
    // reappears below as the stored duration.
    longer.seconds = 3.0;
    longer.frequency = 660;
    longer.tags = testsupport::MediaTags{"Title", "Artist", "Album", ""};
    testsupport::makeTone(upload, longer);
    const std::string bytes = testsupport::readFile(upload);
    // If both files were equal, the comparison after the upload would pass even when nothing was
    // replaced.
    ASSERT_NE(bytes, original_);

    // The folder and the capitals in the upload's name do not affect where the audio goes: it
    // still lands at the song's existing path.
    auto reply = replace("s1", {{"file", "take 2/NEW.OPUS", bytes}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), (json{{"success", true}}));
    EXPECT_EQ(testsupport::readFile(processed_), bytes);
    EXPECT_EQ(text("SELECT duration FROM songs WHERE id = 's1'"), "3");
    EXPECT_TRUE(tmpEmpty());
}

TEST_F(SongAdminTest, AnOpusReplacementWithOtherTagsIsStoredWithTheSongs) {
    const std::string upload = scratch_.file("new.opus");
    testsupport::ToneOptions tagged;
    tagged.seconds = 3.0;
    // The song's values must win over different tags and also fill the empty album.
    tagged.tags = testsupport::MediaTags{"Upload Title", "Upload Artist", "", "Jazz"};
    testsupport::makeTone(upload, tagged);

    auto reply = replace("s1", {{"file", "new.opus", testsupport::readFile(upload)}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const media::AudioTags stored = media::readTags(processed_);
    EXPECT_EQ(stored.title, "Title");
    EXPECT_EQ(stored.artist, "Artist");
    EXPECT_EQ(stored.album, "Album");
    EXPECT_EQ(text("SELECT duration FROM songs WHERE id = 's1'"), "3");
}

TEST_F(SongAdminTest, ANonAudioReplacementFailsAndKeepsTheOldAudio) {
    auto reply = replace("s1", {{"file", "notes.txt", "just some words"}});
    EXPECT_EQ(reply.status, 500);
    // The prefix shows that the upload got as far as conversion and failed there. The old bytes
    // must still be in place afterwards.
    EXPECT_TRUE(reply.json()["error"].get<std::string>().starts_with("transcode: ")) << reply.body;
    EXPECT_EQ(testsupport::readFile(processed_), original_);
    EXPECT_TRUE(tmpEmpty());
}

TEST_F(SongAdminTest, ReplacementRefusals) {
    // "x" is not audio either, yet the reply names the song, so the lookup comes before any
    // conversion.
    auto unknown = replace("nope", {{"file", "a.opus", "x"}});
    EXPECT_EQ(unknown.status, 500);
    EXPECT_EQ(unknown.json(), (json{{"error", "song not found"}}));

    // The first part has a file name but the wrong field; the second has the right field but no
    // file name. Neither counts as the file.
    auto wrongField = replace("s1", {{"files", "a.opus", "x"}, {"file", std::nullopt, "value"}});
    EXPECT_EQ(wrongField.status, 400);
    EXPECT_EQ(wrongField.json(), (json{{"error", "file is required"}}));

    auto notMultipart = admin_->post("/api/admin/songs/s1/replace-audio", json{{"file", "a"}});
    EXPECT_EQ(notMultipart.status, 400);
    EXPECT_EQ(notMultipart.json(), (json{{"error", "file is required"}}));

    EXPECT_EQ(testsupport::readFile(processed_), original_);
    EXPECT_TRUE(tmpEmpty());
}

// The file sending keeps the descriptor of a file it sent; deleting the song or
// replacing its audio lets go of it at once, so the old file's space is freed.
TEST_F(SongAdminTest, DeletionAndReplacementLetGoOfTheSentFile) {
    const std::string upload = scratch_.file("new.opus");
    testsupport::makeTone(upload);
    const std::string bytes = testsupport::readFile(upload);
    // Both changes act on the same song, so deletion must come last.
    const std::vector<std::pair<std::string, std::function<int()>>> changes{
        {"replace",
         [&] {
             return replace("s1", {{"file", "new.opus", bytes}}).status;
         }},
        {"delete", [&] { return admin_->post("/api/admin/delete-song/s1", json::object()).status; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Streaming makes the server open the file; without it, a count of zero would prove
        // nothing. The second round streams the replacement.
        auto streamed = listener_->get("/api/stream/s1");
        ASSERT_EQ(streamed.status, 200);
        ASSERT_EQ(change(), 200);
        EXPECT_EQ(descriptorsOfRemovedAudio(), 0);
    }
}

TEST_F(SongAdminTest, DeletionRemovesTheRowAndItsAudio) {
    auto reply = admin_->post("/api/admin/delete-song/s1", json::object());
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), (json{{"success", true}}));
    EXPECT_EQ(text("SELECT COUNT(*) FROM songs"), "0");
    EXPECT_FALSE(std::filesystem::exists(processed_));

    // Deleting again is an error here, answered with 500. Only the start of the message is
    // compared because more text follows it.
    auto again = admin_->post("/api/admin/delete-song/s1", json::object());
    EXPECT_EQ(again.status, 500);
    EXPECT_TRUE(again.json()["error"].get<std::string>().starts_with("song not found: ")) << again.body;
}

TEST_F(SongAdminTest, ApprovalResolvesPendingFlagsAndUnapprovalLeavesThem) {
    testsupport::insertSong(db(), SongRow("s2"));
    // Two flags on "s1" show that approval resolves all of a song's pending flags; the one on "s2"
    // must stay untouched.
    ASSERT_EQ(listener_->post("/api/songs/s1/flag", json{{"flagType", "other"}}).status, 200);
    ASSERT_EQ(listener_->post("/api/songs/s1/flag", json{{"flagType", "audio_issue"}}).status, 200);
    ASSERT_EQ(listener_->post("/api/songs/s2/flag", json{{"flagType", "other"}}).status, 200);
    const std::string admin = userId("admin");

    auto approved = admin_->post("/api/admin/songs/s1/approve", json::object());
    ASSERT_EQ(approved.status, 200) << approved.body;
    EXPECT_EQ(approved.json(), (json{{"success", true}}));
    // Joining the columns checks them in one comparison. The time varies, so only its being above
    // zero is tested, which SQL gives as 1.
    EXPECT_EQ(
        text("SELECT review_status || '|' || reviewed_by || '|' || (reviewed_at > 0) FROM songs WHERE id = "
             "'s1'"),
        "approved|" + admin + "|1");
    EXPECT_EQ(text("SELECT COUNT(*) FROM song_flags WHERE song_id = 's1' AND status = 'resolved' AND "
                   "resolution_action = 'approved' AND resolved_by = '" +
                   admin + "' AND resolved_at > 0"),
              "2");
    EXPECT_EQ(text("SELECT status FROM song_flags WHERE song_id = 's2'"), "pending");

    auto unapproved = admin_->post("/api/admin/songs/s1/unapprove", json::object());
    ASSERT_EQ(unapproved.status, 200) << unapproved.body;
    // Joining with NULL gives NULL for the whole string, so COALESCE turns each cleared column
    // into "-" and the status stays readable.
    EXPECT_EQ(text("SELECT review_status || '|' || COALESCE(reviewed_by, '-') || '|' || "
                   "COALESCE(reviewed_at, '-') FROM songs WHERE id = 's1'"),
              "unreviewed|-|-");
    // Undoing the approval does not reopen the flags: both remain resolved.
    EXPECT_EQ(text("SELECT COUNT(*) FROM song_flags WHERE song_id = 's1' AND status = 'resolved'"), "2");
}

TEST_F(SongAdminTest, ApprovalOfUnknownSongsAndByListeners) {
    for (const char* action : {"approve", "unapprove"}) {
        auto unknown = admin_->post(std::string("/api/admin/songs/nope/") + action, json::object());
        EXPECT_EQ(unknown.status, 404) << action;
        EXPECT_EQ(unknown.json(), (json{{"error", "song not found"}}));
        // The song exists, so the listener's 403 comes from the role, whereas the administrator's
        // 404 above comes from the id.
        EXPECT_EQ(listener_->post(std::string("/api/admin/songs/s1/") + action, json::object()).status, 403);
    }
    EXPECT_EQ(text("SELECT review_status FROM songs WHERE id = 's1'"), "unreviewed");
}

}  // namespace
}  // namespace auralcrate::api
