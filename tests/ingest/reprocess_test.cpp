// Importing a pending file with the administrator's metadata.
#include <gtest/gtest.h>

#include <filesystem>

#include "ingest/output_names.h"
#include "ingest/pending.h"
#include "pass_fixture.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;
using testsupport::MediaTags;

// Each test lets a real pass create the pending row and then imports or refuses it through
// reprocessWithMetadata, so the rows have the form that the pass itself writes.
class ReprocessTest : public testing::PassTest {
protected:
    // Parks a file through a real pass and returns its pending row's id and path.
    std::pair<std::string, std::string> park(const std::string& name,
                                             const std::optional<MediaTags>& tags = std::nullopt) {
        drop(name, tags);
        EXPECT_TRUE(ingestor_->process(settings()).ok());
        // The row is found by the last element of its path, with % matching the folders before it.
        // For a name without a slash, npos + 1 wraps to 0 and the whole name is used: "07 -
        // Lost.mp3" gives "%/07 - Lost.mp3". An underscore in a name would match any single
        // character.
        auto rows = db_->query("SELECT id, file_path FROM pending_metadata WHERE file_path LIKE ?",
                               {"%/" + name.substr(name.rfind('/') + 1)});
        EXPECT_TRUE(rows.ok() && rows->rows.size() == 1);
        // The checks above record a failure but do not leave the function, so an empty pair is
        // returned and callers can stop on the empty id.
        if (!rows || rows->rows.empty()) return {};
        return {rows->rows[0].text(0), rows->rows[0].text(1)};
    }

    ReprocessOptions options() const {
        ReprocessOptions o;
        o.processedDir = processed_;
        // The zero delay keeps a retried insert from slowing the tests down.
        o.retry = library::InsertRetry{5, std::chrono::milliseconds(0)};
        o.normalization.enabled = true;  // has no effect here
        return o;
    }
};

TEST_F(ReprocessTest, ImportsWithGivenMetadataAndDropsTheRow) {
    // A name made of a number and a title, dropped without tags, is parked by the pass, while
    // names such as "A - One.mp3" are imported directly.
    auto [id, path] = park("07 - Lost.mp3");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(reprocessWithMetadata(*db_, id, "Found", "A & B", "", options()).ok());

    auto rows = db_->query(
        "SELECT title, artist, album, album_id, original_path, processed_path, status, lufs_integrated IS "
        "NULL, "
        "lufs_true_peak IS NULL, normalized_at IS NULL, musicbrainz_recording_id IS NULL, duration FROM "
        "songs");
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->rows.size(), 1u);
    const auto& r = rows->rows[0];
    EXPECT_EQ(r.text(0), "Found");
    EXPECT_EQ(r.text(1), "A & B");
    EXPECT_EQ(r.text(2), "");
    EXPECT_EQ(r.text(4), path);
    // The blank album becomes "Unknown Album" only in the path; the song row and the albums table
    // keep the empty name. The artist folder uses the full "A & B", although the links below split
    // it.
    EXPECT_EQ(r.text(5), processed_ + "/A & B/Unknown Album/Found.opus");
    EXPECT_TRUE(fs::exists(r.text(5)));
    EXPECT_EQ(r.text(6), "ready");
    // Columns 7 to 10 are IS NULL tests, so 1 means null. Loudness stays unmeasured even though
    // options() switches normalisation on, and no MusicBrainz id is stored.
    for (int i = 7; i <= 10; ++i) EXPECT_EQ(r.integer(i), 1) << i;
    EXPECT_EQ(r.integer(11), 1);
    EXPECT_EQ(column("SELECT name FROM albums WHERE id = ?", {r.text(3)}), std::vector<std::string>{""});
    // The given artist text is split into two linked artists in their written order, and only the
    // first is primary.
    EXPECT_EQ(column("SELECT a.name || ':' || sa.is_primary FROM song_artists sa JOIN artists a ON a.id = "
                     "sa.artist_id ORDER BY sa.position"),
              (std::vector<std::string>{"A:1", "B:0"}));
    EXPECT_EQ(count("pending_metadata"), 0);
    EXPECT_TRUE(fs::exists(path));  // stays without deleteAfterImport
}

TEST_F(ReprocessTest, OpusIsTranscodedAndTheFileRemovedWhenAsked) {
    auto [id, path] = park("Nobody.opus", MediaTags{"", "", "", ""});
    ASSERT_FALSE(id.empty());
    // The bytes have to be read now, because the import removes this file.
    std::string original = testsupport::readFile(path);
    ReprocessOptions o = options();
    o.deleteAfterImport = true;
    ASSERT_TRUE(reprocessWithMetadata(*db_, id, "Somebody", "Someone", "Album", o).ok());
    std::string output = processed_ + "/Someone/Album/Somebody.opus";
    ASSERT_TRUE(fs::exists(output));
    EXPECT_NE(testsupport::readFile(output), original);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ReprocessTest, ExistingOutputGetsTheDigestOfThePendingPath) {
    auto [id, path] = park("07 - Clash.mp3");
    // Occupies the output name that title, artist and album lead to, so the import has to choose
    // another one without touching this content.
    testsupport::writeFile(processed_ + "/X/Y/Clash.opus", "someone else's");
    ASSERT_TRUE(reprocessWithMetadata(*db_, id, "Clash", "X", "Y", options()).ok());
    EXPECT_EQ(testsupport::readFile(processed_ + "/X/Y/Clash.opus"), "someone else's");
    // The suffix is computed from the pending file's path and not from its content or the
    // metadata, so the test can work out the expected name itself.
    EXPECT_EQ(column("SELECT processed_path FROM songs"),
              std::vector<std::string>{processed_ + "/X/Y/Clash_" + pathDigest8(path) + ".opus"});
}

TEST_F(ReprocessTest, RefusesBlankTitleOrArtistAndUnknownIds) {
    auto [id, path] = park("07 - Keep.mp3");
    // The id is valid in these calls, so it is the text check that refuses. Two spaces count as
    // blank, just like an empty string.
    for (auto [title, artist] : {std::pair{"", "A"}, std::pair{"T", ""}, std::pair{"  ", "A"}}) {
        auto status = reprocessWithMetadata(*db_, id, title, artist, "", options());
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message, "title and artist are required");
    }
    auto unknown = reprocessWithMetadata(*db_, "no-such-id", "T", "A", "", options());
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "file not found: sql: no rows in result set");
    EXPECT_EQ(count("songs"), 0);
    EXPECT_EQ(count("pending_metadata"), 1);
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(ReprocessTest, FileThatIsNotAudioFailsAndKeepsTheRow) {
    // The pass parks this file without noticing that it cannot be decoded. That comes to light
    // only when the import transcodes it.
    testsupport::writeFile(unprocessed_ + "/07 - Text.mp3", "not audio");
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    auto ids = column("SELECT id FROM pending_metadata");
    ASSERT_EQ(ids.size(), 1u);
    auto status = reprocessWithMetadata(*db_, ids[0], "T", "A", "", options());
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().message.starts_with("transcode: ffmpeg failed: ")) << status.error().message;
    EXPECT_EQ(count("pending_metadata"), 1);
    // Artist "A" and the blank album lead to this folder, where no partial output may remain.
    EXPECT_TRUE(scratch_.list("processed/A/Unknown Album").empty());
}

}  // namespace
}  // namespace auralcrate::ingest
