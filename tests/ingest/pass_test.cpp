// Whole ingest passes over small generated libraries, with the real ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "ingest/output_names.h"
#include "media/tags.h"
#include "pass_fixture.h"
#include "testsupport/ogg_pages.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;
using testsupport::MediaTags;

class IngestPassTest : public testing::PassTest {};

TEST_F(IngestPassTest, UntaggedFileTakesArtistTitleAndAlbumFromItsPath) {
    std::string source = drop("Best Of/Artist A - Song B [Live].mp3");
    ASSERT_TRUE(ingestor_->process(settings()).ok());

    auto stored = songs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].title, "Song B");
    EXPECT_EQ(stored[0].artist, "Artist A");
    EXPECT_EQ(stored[0].album, "Best Of");
    EXPECT_EQ(stored[0].originalPath, source);
    EXPECT_EQ(stored[0].processedPath, processed_ + "/Artist A/Best Of/Song B.opus");
    EXPECT_TRUE(fs::exists(stored[0].processedPath));
    EXPECT_EQ(stored[0].duration, 1);
    EXPECT_EQ(stored[0].coverPath, "");
    EXPECT_EQ(stored[0].lufs, 0);  // loudness not asked for
    EXPECT_EQ(stored[0].normalizedAt, 0);
    EXPECT_EQ(stored[0].recordingMbid, "");
    EXPECT_EQ(column("SELECT a.name FROM song_artists sa JOIN artists a ON a.id = sa.artist_id"),
              std::vector<std::string>{"Artist A"});
    EXPECT_EQ(column("SELECT id FROM albums WHERE name = 'Best Of'"),
              std::vector<std::string>{stored[0].albumId});
    EXPECT_TRUE(fs::exists(source));  // without deleteAfterImport the source stays
    // Nothing but the song is left in its folder (no temporary files).
    EXPECT_EQ(scratch_.list("processed/Artist A/Best Of"), std::vector<std::string>{"Song B.opus"});

    jobs::ProcessStatus status = hub_->getStatus();
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.currentFile, "Complete");
    EXPECT_EQ(status.total, 1);
    EXPECT_EQ(status.processed, 1);
    EXPECT_EQ(status.failed, 0);
    ASSERT_TRUE(status.errors.has_value());
    EXPECT_TRUE(status.errors->empty());
    for (const char* line : {"Processor: starting", "Processor: found 1 audio files",
                             "Processor: finished. Processed: 1, Failed: 0"}) {
        EXPECT_TRUE(logged(line)) << line;
    }
}

TEST_F(IngestPassTest, AlbumIsGuessedFromTheFolderExceptAnUnprocessedRoot) {
    drop("X - Root Song.ogg");
    drop("Disc/Y - Sub Song.wav");
    // With both tags present the album is not guessed.
    drop("Folder/tagged.flac", MediaTags{"Tagged", "Z", "", ""});
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    auto stored = songs();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].title, "Root Song");
    EXPECT_EQ(stored[0].album, "");
    EXPECT_EQ(stored[0].processedPath, processed_ + "/X/Unknown Album/Root Song.opus");
    EXPECT_EQ(stored[1].title, "Sub Song");
    EXPECT_EQ(stored[1].album, "Disc");
    EXPECT_EQ(stored[2].title, "Tagged");
    EXPECT_EQ(stored[2].album, "");
    // Album-less songs share the album named ''.
    EXPECT_EQ(stored[0].albumId, stored[2].albumId);

    // A root with another name is an album name itself.
    ProcessSettings inbox = settings();
    inbox.unprocessedDir = scratch_.file("inbox");
    testsupport::makeTone(scratch_.file("inbox/W - Top.mp3"));
    ASSERT_TRUE(ingestor_->process(inbox).ok());
    EXPECT_EQ(column("SELECT album FROM songs WHERE title = 'Top'"), std::vector<std::string>{"inbox"});
}

TEST_F(IngestPassTest, FilesWithoutTitleOrArtistBecomePending) {
    std::string numbered = drop("07 - Numbered.mp3");
    drop("Solo - .flac", MediaTags{"", "Solo", "Their Album", ""});
    drop("Odd/.mp3");
    ASSERT_TRUE(ingestor_->process(settings()).ok());

    EXPECT_EQ(count("songs"), 0);
    jobs::ProcessStatus status = hub_->getStatus();
    EXPECT_EQ(status.failed, 3);
    EXPECT_EQ(status.processed, 0);
    ASSERT_TRUE(status.errors.has_value());
    std::vector<std::string> errors = *status.errors;
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{".mp3: Missing required metadata: title, artist",
                                                "07 - Numbered.mp3: Missing required metadata: artist",
                                                "Solo - .flac: Missing required metadata: title"}));

    auto rows = db_->query(
        "SELECT file_path, suggested_title, suggested_artist, suggested_album, error FROM pending_metadata "
        "ORDER BY file_path");
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->rows.size(), 3u);
    const auto& numberedRow = rows->rows[1];
    EXPECT_EQ(numberedRow.text(0), unprocessable_ + "/07 - Numbered.mp3");
    EXPECT_EQ(numberedRow.text(1), "Numbered");
    EXPECT_EQ(numberedRow.text(2), "");
    EXPECT_EQ(numberedRow.text(3), "");
    EXPECT_EQ(numberedRow.text(4), "Missing required metadata: artist");
    EXPECT_EQ(rows->rows[2].text(2), "Solo");
    EXPECT_EQ(rows->rows[2].text(3), "Their Album");
    EXPECT_EQ(rows->rows[0].text(3), "Odd");
    for (const auto& row : rows->rows) EXPECT_TRUE(fs::exists(row.text(0))) << row.text(0);
    // Parked files always leave the unprocessed tree.
    EXPECT_FALSE(fs::exists(numbered));
    EXPECT_TRUE(scratch_.list("unprocessed").size() == 1);  // only the folder "Odd"
}

TEST_F(IngestPassTest, AFileWithoutArtistReachesAnUnprocessableFolderMountedApart) {
    const auto elsewhere = testsupport::folderOnAnotherFileSystem(unprocessed_);
    if (!elsewhere) GTEST_SKIP() << "no second file system here";
    testsupport::ScratchDir apart(*elsewhere);
    unprocessable_ = apart.file("unprocessable");
    const std::string source = drop("07 - Numbered.mp3");
    const std::string bytes = testsupport::readFile(source);

    ASSERT_TRUE(ingestor_->process(settings()).ok());
    EXPECT_EQ(column("SELECT file_path FROM pending_metadata"),
              std::vector<std::string>{unprocessable_ + "/07 - Numbered.mp3"});
    EXPECT_EQ(testsupport::readFile(unprocessable_ + "/07 - Numbered.mp3"), bytes);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(apart.list("unprocessable"), std::vector<std::string>{"07 - Numbered.mp3"});
}

TEST_F(IngestPassTest, PendingFileNeverOverwritesAnotherOfTheSameName) {
    std::string first = drop("a/07 - Same.mp3");
    testsupport::ToneOptions other;
    other.frequency = 880;
    std::string second = unprocessed_ + "/b/07 - Same.mp3";
    testsupport::makeTone(second, other);
    std::string firstBytes = testsupport::readFile(first);
    std::string secondBytes = testsupport::readFile(second);
    ASSERT_NE(firstBytes, secondBytes);

    ASSERT_TRUE(ingestor_->process(settings()).ok());
    auto paths = column("SELECT file_path FROM pending_metadata ORDER BY file_path");
    ASSERT_EQ(paths.size(), 2u);
    // The walk reaches a/ first; with two workers either may move first, so the
    // plain name belongs to one of them and the other carries its digest.
    std::set<std::string> expected = {unprocessable_ + "/07 - Same.mp3",
                                      unprocessable_ + "/07 - Same_" + pathDigest8(first) + ".mp3",
                                      unprocessable_ + "/07 - Same_" + pathDigest8(second) + ".mp3"};
    std::set<std::string> contents;
    for (const auto& path : paths) {
        EXPECT_TRUE(expected.count(path)) << path;
        contents.insert(testsupport::readFile(path));
    }
    EXPECT_EQ(contents, (std::set<std::string>{firstBytes, secondBytes}));
}

TEST_F(IngestPassTest, SecondPassSkipsDuplicatesInAnyCaseAndSpacing) {
    drop("one.mp3", MediaTags{"Song", "Artist", "Album", ""});
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    ASSERT_EQ(count("songs"), 1);

    std::string variant = drop("variant.flac", MediaTags{"  SONG ", "artist  ", "Other", ""});
    ProcessSettings again = settings();
    ASSERT_TRUE(ingestor_->process(again).ok());
    EXPECT_EQ(count("songs"), 1);
    jobs::ProcessStatus status = hub_->getStatus();
    EXPECT_EQ(status.total, 2);
    EXPECT_EQ(status.processed, 2);  // both skipped, both count as processed
    EXPECT_EQ(status.failed, 0);
    EXPECT_TRUE(fs::exists(variant));

    // With deleteAfterImport a duplicate's source is removed.
    again.deleteAfterImport = true;
    ASSERT_TRUE(ingestor_->process(again).ok());
    EXPECT_EQ(count("songs"), 1);
    EXPECT_TRUE(scratch_.list("unprocessed").empty());
}

TEST_F(IngestPassTest, DeleteAfterImportRemovesTheSourceOnlyAfterSuccess) {
    std::string good = drop("A - Good.mp3");
    std::string bad = unprocessed_ + "/A - Bad.mp3";
    testsupport::writeFile(bad, "not audio");
    ProcessSettings s = settings();
    s.deleteAfterImport = true;
    ASSERT_TRUE(ingestor_->process(s).ok());
    EXPECT_FALSE(fs::exists(good));
    EXPECT_TRUE(fs::exists(bad));  // a failed file stays for the next pass
    EXPECT_EQ(count("songs"), 1);
}

TEST_F(IngestPassTest, OpusIsCopiedUnchangedUnlessReconvertIsOn) {
    std::string copied = drop("copied.opus", MediaTags{"Copied", "Op", "Opus Album", ""});
    std::string reencoded = drop("reencoded.opus", MediaTags{"Reencoded", "Op", "", ""});
    ProcessSettings s = settings();
    s.normalization.enabled = true;
    ASSERT_TRUE(ingestor_->process(s).ok());
    auto stored = songs();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(testsupport::readFile(stored[0].processedPath), testsupport::readFile(copied));
    // Tags were read and loudness measured although the audio was only copied.
    EXPECT_EQ(stored[0].artist, "Op");
    EXPECT_LT(stored[0].lufs, 0);
    EXPECT_GT(stored[0].lufs, -100);
    EXPECT_GT(stored[0].normalizedAt, 0);
    EXPECT_TRUE(logged("Processor: Volume normalization enabled (target: -14.0 LUFS, true peak: -1.0 dB)"));

    ASSERT_TRUE(fs::remove(stored[1].processedPath));
    ASSERT_TRUE(db_->exec("DELETE FROM songs WHERE title = 'Reencoded'").ok());
    fs::remove(copied);
    s.reconvertOpus = true;
    ASSERT_TRUE(ingestor_->process(s).ok());
    auto again = songs();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].title, "Reencoded");
    EXPECT_TRUE(fs::exists(again[1].processedPath));
    EXPECT_NE(testsupport::readFile(again[1].processedPath), testsupport::readFile(reencoded));
}

// A song stored without its cover (the image could not be written: a full
// disk, or it came later) gets it at a later pass that meets its source
// again; a song of the same name from another folder takes nothing.
TEST_F(IngestPassTest, ALaterPassGivesASongItsMissingCoverFromTheImagesBesideItsSource) {
    drop("Covered/01.mp3", MediaTags{"Song", "Artist", "Covered", ""});
    drop("Other/01.mp3", MediaTags{"Elsewhere", "Artist", "Other", ""});
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    auto stored = songs();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].coverPath, "");

    testsupport::makeImage(unprocessed_ + "/Covered/cover.png");
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    stored = songs();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].title, "Song");
    EXPECT_EQ(stored[1].coverPath, processed_ + "/Artist/Covered/cover.webp");
    EXPECT_TRUE(fs::exists(stored[1].coverPath));
    EXPECT_EQ(stored[0].coverPath, "");
}

// An Opus file whose last page claims three times its length imports with
// the length of its audio, copied as it is or with its tags rewritten.
TEST_F(IngestPassTest, AnOpusFileImportsWithTheLengthOfItsAudioWhateverItsLastPageClaims) {
    testsupport::ToneOptions tagged;
    tagged.seconds = 3;
    tagged.tags = MediaTags{"As It Is", "Op", "Claims", ""};
    testsupport::makeTone(unprocessed_ + "/as it is.opus", tagged);
    testsupport::ToneOptions untagged;
    untagged.seconds = 3;
    testsupport::makeTone(unprocessed_ + "/Op - Retagged.opus", untagged);
    for (const char* name : {"/as it is.opus", "/Op - Retagged.opus"})
        testsupport::setLastPageGranule(unprocessed_ + name, testsupport::opusGranuleOf(9));

    ASSERT_TRUE(ingestor_->process(settings()).ok());
    auto stored = songs();
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& song : stored) EXPECT_EQ(song.duration, 3) << song.title;
}

// An Opus file whose tags are not what the library records (here it has none:
// the name gives artist and title) keeps its audio but carries the recorded tags.
TEST_F(IngestPassTest, AnOpusCopyCarriesTheRecordedTags) {
    drop("Artist X - Named Song.opus");
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    auto stored = songs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].title, "Named Song");
    const media::AudioTags tags = media::readTags(stored[0].processedPath);
    EXPECT_EQ(tags.title, "Named Song");
    EXPECT_EQ(tags.artist, "Artist X");
    EXPECT_EQ(tags.album, stored[0].album);
    EXPECT_EQ(stored[0].duration, 1);
}

TEST_F(IngestPassTest, SilenceIsStoredWithTheLoudnessSentinel) {
    testsupport::makeSilence(unprocessed_ + "/Quiet - Silence.wav");
    ProcessSettings s = settings();
    s.normalization.enabled = true;
    ASSERT_TRUE(ingestor_->process(s).ok());
    auto stored = songs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].lufs, -999);
    EXPECT_EQ(stored[0].truePeak, -999);
    bool sentinelLogged = false;
    for (const auto& line : logLines()) {
        if (line.starts_with("Processor: invalid loudness for Quiet - Silence (lufs=-Inf, tp=") &&
            line.ends_with("), using sentinel")) {
            sentinelLogged = true;
        }
    }
    EXPECT_TRUE(sentinelLogged);
}

TEST_F(IngestPassTest, FailedFilesCountOnButOnlyTenErrorsAreKept) {
    for (int i = 1; i <= 12; ++i) {
        testsupport::writeFile(unprocessed_ + "/Artist - Broken " + std::to_string(i) + ".mp3",
                               "not audio at all");
    }
    ProcessSettings s = settings();
    s.parallel = 4;
    ASSERT_TRUE(ingestor_->process(s).ok());
    jobs::ProcessStatus status = hub_->getStatus();
    EXPECT_EQ(status.total, 12);
    EXPECT_EQ(status.failed, 12);
    EXPECT_EQ(status.processed, 0);
    ASSERT_TRUE(status.errors.has_value());
    ASSERT_EQ(status.errors->size(), 10u);
    for (const auto& error : *status.errors) {
        EXPECT_TRUE(error.starts_with("Artist - Broken ")) << error;
        EXPECT_NE(error.find(".mp3: transcode: ffmpeg failed: exit status 1\nOutput: "), std::string::npos)
            << error;
    }
    EXPECT_TRUE(logged("Processor: finished. Processed: 0, Failed: 12"));
    EXPECT_EQ(count("songs"), 0);
    // A failed transcode leaves no partial file behind.
    EXPECT_TRUE(scratch_.list("processed/Artist/Unknown Album").empty());
}

TEST_F(IngestPassTest, TreeWithoutAudioEndsAtOnce) {
    testsupport::writeFile(unprocessed_ + "/notes.txt", "x");
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    jobs::ProcessStatus status = hub_->getStatus();
    EXPECT_EQ(status.total, 0);
    EXPECT_EQ(status.currentFile, "Complete");
    EXPECT_FALSE(status.running);
    EXPECT_TRUE(fs::is_directory(processed_));
    EXPECT_TRUE(fs::is_directory(unprocessable_));
    EXPECT_TRUE(logged("Processor: found 0 audio files"));
}

TEST_F(IngestPassTest, DirectoryThatCannotBeCreatedEndsThePass) {
    testsupport::writeFile(scratch_.file("blocker"), "x");
    ProcessSettings s = settings();
    s.processedDir = scratch_.file("blocker/processed");
    auto result = ingestor_->process(s);
    ASSERT_FALSE(result.ok());
    std::string expected =
        "failed to create directory " + s.processedDir + ": mkdir " + s.processedDir + ": not a directory";
    EXPECT_EQ(result.error().message, expected);
    jobs::ProcessStatus status = hub_->getStatus();
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.currentFile, "Error: " + expected);
    // The unprocessable directory comes after the failing one and is not made.
    EXPECT_FALSE(fs::exists(unprocessable_));
    // The single-run flag is free again.
    EXPECT_TRUE(ingestor_->process(settings()).ok());
}

TEST_F(IngestPassTest, NamesBecomeSafeFoldersAndFiles) {
    drop("a.mp3", MediaTags{"Back", "AC/DC", "Live/Dead", ""});
    drop("b.mp3", MediaTags{std::string(150, 'x'), "Long", "", ""});
    drop("c.mp3", MediaTags{"Escape", "..", "..", ""});
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    EXPECT_TRUE(fs::exists(processed_ + "/AC_DC/Live_Dead/Back.opus"));
    EXPECT_TRUE(fs::exists(processed_ + "/Long/Unknown Album/" + std::string(100, 'x') + ".opus"));
    EXPECT_TRUE(fs::exists(processed_ + "/Unknown Artist/Unknown Album/Escape.opus"));
    EXPECT_EQ(scratch_.list("processed"), (std::vector<std::string>{"AC_DC", "Long", "Unknown Artist"}));
}

TEST_F(IngestPassTest, TitlesThatSanitizeAlikeGetTheDigestName) {
    drop("first.mp3", MediaTags{"Why?", "Same", "Album", ""});
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    std::string second = drop("second.mp3", MediaTags{"Why*", "Same", "Album", ""});
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    EXPECT_EQ(column("SELECT processed_path FROM songs WHERE title = 'Why?'"),
              std::vector<std::string>{processed_ + "/Same/Album/Why_.opus"});
    EXPECT_EQ(column("SELECT processed_path FROM songs WHERE title = 'Why*'"),
              std::vector<std::string>{processed_ + "/Same/Album/Why__" + pathDigest8(second) + ".opus"});
}

TEST_F(IngestPassTest, WorkersOfOnePassNeverShareAnOutputFile) {
    for (const char* title : {"Clash?", "Clash*", "Clash:", "Clash|"}) {
        drop(std::string("f") + title[5] + ".mp3", MediaTags{title, "Same", "Album", ""});
    }
    ProcessSettings s = settings();
    s.parallel = 4;
    ASSERT_TRUE(ingestor_->process(s).ok());
    auto stored = songs();
    ASSERT_EQ(stored.size(), 4u);
    std::set<std::string> paths;
    for (const auto& song : stored) {
        paths.insert(song.processedPath);
        EXPECT_TRUE(fs::exists(song.processedPath));
    }
    EXPECT_EQ(paths.size(), 4u);
    EXPECT_TRUE(paths.count(processed_ + "/Same/Album/Clash_.opus"));
}

TEST(ClampSettingsTest, OutOfRangeNumbersFallBack) {
    struct Case {
        int parallel, kbps, wantParallel, wantKbps;
    };
    for (const Case& c : {Case{0, 128, 1, 128}, Case{-5, 32, 1, 32}, Case{64, 512, 64, 512},
                          Case{2, 31, 2, 128}, Case{2, 513, 2, 128}, Case{2, -1, 2, 128}}) {
        ProcessSettings s;
        s.parallel = c.parallel;
        s.opusKbps = c.kbps;
        ProcessSettings out = clampSettings(s);
        EXPECT_EQ(out.parallel, c.wantParallel) << c.parallel;
        EXPECT_EQ(out.opusKbps, c.wantKbps) << c.kbps;
    }
}

}  // namespace
}  // namespace auralcrate::ingest
