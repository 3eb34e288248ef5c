// One imported file's writes land together or not at all, and a pass mends
// songs that an older crash left without their artists.
#include <gtest/gtest.h>

#include <filesystem>

#include "pass_fixture.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;
using testsupport::MediaTags;
using Texts = std::vector<std::string>;

class SongRecordTest : public testing::PassTest {
protected:
    // Gives each artist linked to the songs of this title as name:is_primary in position order, so
    // "Artist 3 feat. Guest" reads back as {"Artist 3:1", "Guest:0"}. The joins are inner, so a
    // song without links gives an empty list, just as a missing song does. Only the title picks
    // the song, so a test needs distinct titles.
    Texts linkedArtists(const std::string& title) {
        return column(
            "SELECT a.name || ':' || sa.is_primary FROM song_artists sa JOIN artists a ON a.id = "
            "sa.artist_id "
            "JOIN songs s ON s.id = sa.song_id WHERE s.title = ? ORDER BY sa.position",
            {title});
    }
};

// A step after the song row that fails: the trigger refuses it.
struct InjectedFailure {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters and
    // digits.
    std::string name;
    // Has to create a trigger called injected, because the test drops it by that name before the
    // second pass.
    std::string trigger;
    // Compared as a prefix after "song.mp3: ", so a case can stop before the part of the message
    // it does not pin.
    std::string errorStart;
};

// GoogleTest finds this by argument lookup; without it a failing case would be printed as raw
// bytes.
void PrintTo(const InjectedFailure& failure, std::ostream* out) {
    *out << failure.name;
}

// SongRecordTest already is a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StoreFailureTest : public SongRecordTest, public ::testing::WithParamInterface<InjectedFailure> {};

TEST_P(StoreFailureTest, LeavesNeitherRowNorLinksAndTheNextPassImportsTheFileWhole) {
    const InjectedFailure& failure = GetParam();
    std::string source = drop("song.mp3", MediaTags{"Song 13", "Artist 3 feat. Guest", "Record", ""});
    ASSERT_TRUE(db_->execScript(failure.trigger).ok());
    ProcessSettings s = settings();
    // With deletion on, the source's survival shows that a failed import keeps it, and its absence
    // at the end shows that a finished one does not.
    s.deleteAfterImport = true;

    // A file that fails is counted in the status and does not fail the pass itself.
    ASSERT_TRUE(ingestor_->process(s).ok());
    jobs::ProcessStatus status = hub_->getStatus();
    EXPECT_EQ(status.failed, 1);
    ASSERT_TRUE(status.errors && status.errors->size() == 1);
    EXPECT_TRUE(status.errors->front().starts_with("song.mp3: " + failure.errorStart))
        << status.errors->front();
    // The SecondArtist trigger lets Artist 3 through and refuses only Guest, so zero artists in
    // that case means earlier writes were undone too.
    for (const char* table : {"songs", "song_artists", "artists", "albums", "damaged_imports"}) {
        EXPECT_EQ(count(table), 0) << table;
    }
    EXPECT_TRUE(fs::exists(source));
    EXPECT_TRUE(scratch_.list("processed/Artist 3 feat. Guest/Record").empty()) << "no unreferenced audio";

    // The trigger is part of the database schema, so it would refuse the second pass as well.
    ASSERT_TRUE(db_->execScript("DROP TRIGGER injected").ok());
    ASSERT_TRUE(ingestor_->process(s).ok());
    // The first pass left this at 1, so each pass starts its own count.
    EXPECT_EQ(hub_->getStatus().failed, 0);
    ASSERT_EQ(songs().size(), 1u);
    EXPECT_EQ(linkedArtists("Song 13"), (Texts{"Artist 3:1", "Guest:0"}));
    EXPECT_EQ(count("albums"), 1);
    EXPECT_TRUE(fs::exists(songs()[0].processedPath));
    EXPECT_FALSE(fs::exists(source));
}

// RAISE(ABORT) undoes only the statement that fired the trigger and leaves SQLite's transaction
// open. What earlier statements wrote therefore goes only if the import rolls back itself, and
// each case stops it at a different statement.
INSTANTIATE_TEST_SUITE_P(
    Steps, StoreFailureTest,
    ::testing::Values(
        InjectedFailure{"FirstArtistLink",
                        "CREATE TRIGGER injected BEFORE INSERT ON song_artists "
                        "BEGIN SELECT RAISE(ABORT, 'injected'); END",
                        "link artists: link song "},
        InjectedFailure{"SecondArtist",
                        "CREATE TRIGGER injected BEFORE INSERT ON artists WHEN NEW.name = 'Guest' "
                        "BEGIN SELECT RAISE(ABORT, 'injected'); END",
                        "link artists: upsert artist Guest: injected"},
        InjectedFailure{
            "SongRow",
            "CREATE TRIGGER injected BEFORE INSERT ON songs BEGIN SELECT RAISE(ABORT, 'injected'); END",
            "db insert: injected"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SongRecordTest, DuplicateOfASongWithoutArtistsRepairsItsLinksFromTheTags) {
    drop("first.mp3", MediaTags{"Song 13", "Artist 3 feat. Guest", "Record", ""});
    drop("other.mp3", MediaTags{"Other", "Artist 3", "Record", ""});
    // These settings must leave both sources in place, since the next pass has to meet them again
    // as duplicates.
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    ASSERT_EQ(count("songs"), 2);
    // What a crash between the statements of an older build left behind.
    ASSERT_TRUE(db_->exec("DELETE FROM song_artists WHERE song_id = (SELECT id FROM songs WHERE title = ?)",
                          {std::string("Song 13")})
                    .ok());
    // A song that has links keeps them as they are, whatever its file says.
    ASSERT_TRUE(db_->exec("UPDATE artists SET name = 'Renamed' WHERE name = 'Artist 3'").ok());
    // Drops the first import's messages, so the log check below sees the repairing pass alone.
    clearLog();

    ProcessSettings s = settings();
    s.deleteAfterImport = true;
    ASSERT_TRUE(ingestor_->process(s).ok());
    // Duplicates count as processed although no song is added.
    EXPECT_EQ(hub_->getStatus().processed, 2);
    EXPECT_EQ(count("songs"), 2);
    // The artist row once called Artist 3 is now Renamed, so this name can only come from the
    // file's tags, through a second artist row. Other still points at the renamed row, which shows
    // that its links were not rebuilt.
    EXPECT_EQ(linkedArtists("Song 13"), (Texts{"Artist 3:1", "Guest:0"}));
    EXPECT_EQ(linkedArtists("Other"), (Texts{"Renamed:1"}));
    EXPECT_TRUE(logged("Processor: repaired artist links of Artist 3 feat. Guest - Song 13"));
    EXPECT_TRUE(scratch_.list("unprocessed").empty()) << "both were duplicates, so both sources went";

    // Once mended, a later duplicate changes nothing.
    clearLog();
    // The file name is new but the tags are the same, so the song is recognised without its old
    // source path.
    drop("again.mp3", MediaTags{"Song 13", "Artist 3 feat. Guest", "Record", ""});
    ASSERT_TRUE(ingestor_->process(s).ok());
    EXPECT_EQ(linkedArtists("Song 13"), (Texts{"Artist 3:1", "Guest:0"}));
    EXPECT_FALSE(logged("Processor: repaired artist links of Artist 3 feat. Guest - Song 13"));
}

// A song of no length is what an import of a damaged source looked like before
// such imports were marked: its duplicate's source stays too.
TEST_F(SongRecordTest, DuplicateOfASongWithoutLengthKeepsItsSource) {
    // The paths name files unrelated to the one dropped below, so the match has to rest on title,
    // artist and album. The duration of 0 is what keeps the source.
    ASSERT_TRUE(
        db_->exec("INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, "
                  "added_at, status) VALUES ('s0', 'Cut', 'Band', 'Album', '/gone.flac', "
                  "'/processed/cut.opus', 0, 0, 'ready')")
            .ok());
    std::string source = drop("cut.flac", MediaTags{"Cut", "Band", "Album", ""});
    ProcessSettings s = settings();
    s.deleteAfterImport = true;
    ASSERT_TRUE(ingestor_->process(s).ok());
    EXPECT_EQ(count("songs"), 1);
    // Deletion is on and the file is a duplicate, which for a song with a length would remove it.
    EXPECT_TRUE(fs::exists(source));
    EXPECT_TRUE(logged("Processor: kept damaged source " + source));
}

}  // namespace
}  // namespace auralcrate::ingest
