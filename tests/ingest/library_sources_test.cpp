// What a pass makes of sources as people keep them: several artists in one
// tag, tags the server corrected, and kept sources of songs edited since.
#include <gtest/gtest.h>

#include <filesystem>

#include "ingest/pending.h"
#include "media/tags.h"
#include "pass_fixture.h"
#include "testsupport/artist_tag_writers.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;
using testsupport::MediaTags;

class LibrarySourcesTest : public testing::PassTest {
protected:
    std::size_t storedFiles() {
        std::size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(processed_))
            if (entry.path().extension() == ".opus") ++n;
        return n;
    }

    std::vector<std::string> artistLinks(const std::string& title) {
        return column(
            "SELECT a.name || ':' || sa.is_primary || ':' || sa.position FROM song_artists sa "
            "JOIN artists a ON a.id = sa.artist_id JOIN songs s ON s.id = sa.song_id WHERE s.title = ? "
            "ORDER BY sa.position",
            {title});
    }
};

TEST_F(LibrarySourcesTest, EveryValueOfAMultiValueArtistTagBecomesAnArtist) {
    for (const std::string& ext : testsupport::kMultiArtistFormats) {
        std::string path = unprocessed_ + "/duets/duet" + ext;
        testsupport::makeTone(path);
        ASSERT_TRUE(testsupport::writeArtistValues(path, {"Alice", "Bob"}, "Duet " + ext));
    }
    ProcessSettings s = settings();
    s.reconvertOpus = false;  // the Opus source is stored as it is
    ASSERT_TRUE(ingestor_->process(s).ok());

    auto stored = songs();
    ASSERT_EQ(stored.size(), testsupport::kMultiArtistFormats.size());
    for (const auto& song : stored) {
        EXPECT_EQ(song.artist, "Alice, Bob") << song.title;
        EXPECT_EQ(artistLinks(song.title), (std::vector<std::string>{"Alice:1:0", "Bob:0:1"})) << song.title;
        // The stored file says what the server recorded.
        media::AudioTags tags = media::readTags(song.processedPath);
        EXPECT_EQ(tags.title, song.title);
        EXPECT_EQ(tags.artist, song.artist) << song.title;
    }
    EXPECT_EQ(count("artists"), 2);
}

TEST_F(LibrarySourcesTest, AKeptSourceOfAnEditedSongIsNeverImportedAgain) {
    struct Case {
        const char* edit;
    };
    const Case cases[] = {
        {"UPDATE songs SET title = 'Proper Name'"},
        {"UPDATE songs SET artist = 'Another Band'"},
        {"UPDATE songs SET title = 'Proper Name', artist = 'Another Band', album = 'Else'"},
    };
    for (const Case& c : cases) {
        std::string source = drop("13 untitled.mp3", MediaTags{"untitled", "Band", "Album", ""});
        ASSERT_TRUE(ingestor_->process(settings()).ok());
        ASSERT_EQ(count("songs"), 1);
        ASSERT_TRUE(db_->exec(c.edit).ok());

        ASSERT_TRUE(ingestor_->process(settings()).ok());
        EXPECT_EQ(count("songs"), 1) << c.edit;
        EXPECT_EQ(storedFiles(), 1u) << c.edit;
        jobs::ProcessStatus status = hub_->getStatus();
        EXPECT_EQ(status.processed, 1);
        EXPECT_EQ(status.failed, 0);
        EXPECT_TRUE(fs::exists(source));

        // Like any duplicate, it goes when sources are deleted after import.
        ProcessSettings deleting = settings();
        deleting.deleteAfterImport = true;
        ASSERT_TRUE(ingestor_->process(deleting).ok());
        EXPECT_EQ(count("songs"), 1);
        EXPECT_FALSE(fs::exists(source));

        ASSERT_TRUE(db_->exec("DELETE FROM song_artists").ok());
        ASSERT_TRUE(db_->exec("DELETE FROM songs").ok());
        fs::remove_all(processed_);
    }
}

TEST_F(LibrarySourcesTest, AReprocessedOggFileIsStoredWithTheGivenTags) {
    for (const char* name : {"wrong.ogg", "wrong.opus"}) {
        drop(name, MediaTags{"Wrong Ogg Title", "", "", "Folk"});
        ASSERT_TRUE(ingestor_->process(settings()).ok());
        auto ids =
            column("SELECT id FROM pending_metadata WHERE file_path LIKE ?", {std::string("%") + name});
        ASSERT_EQ(ids.size(), 1u) << name;

        ReprocessOptions options;
        options.processedDir = processed_;
        options.retry = library::InsertRetry{5, std::chrono::milliseconds(0)};
        std::string title = std::string("Corrected Ogg Title ") + name;
        ASSERT_TRUE(reprocessWithMetadata(*db_, ids[0], title, "Fixed Artist", "Fixed Album", options).ok());

        auto paths = column("SELECT processed_path FROM songs WHERE title = ?", {title});
        ASSERT_EQ(paths.size(), 1u);
        media::AudioTags tags = media::readTags(paths[0]);
        EXPECT_EQ(tags.title, title);
        EXPECT_EQ(tags.artist, "Fixed Artist");
        EXPECT_EQ(tags.album, "Fixed Album");
    }
}

}  // namespace
}  // namespace auralcrate::ingest
