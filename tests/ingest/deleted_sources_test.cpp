// A song the administrator deleted stays deleted although its source is kept:
// the next pass skips that source, and only a changed or another file comes in.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "library/delete_song.h"
#include "pass_fixture.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;
using testsupport::MediaTags;

class DeletedSourcesTest : public testing::PassTest {
protected:
    std::string songIdOf(const std::string& title) {
        auto ids = column("SELECT id FROM songs WHERE title = ?", {title});
        return ids.empty() ? std::string() : ids[0];
    }
};

TEST_F(DeletedSourcesTest, ADeletedSongComesBackOnlyFromAChangedOrAnotherFile) {
    const MediaTags tags{"Wrong Song", "Band", "Album", ""};
    struct Case {
        const char* what;
        // What happens to the kept source between the deletion and the pass.
        std::function<void(const std::string& source)> change;
        bool importedAgain;
    };
    const Case cases[] = {
        {"left as it is", [](const std::string&) {}, false},
        {"touched, the same bytes",
         [](const std::string& source) {
             fs::last_write_time(source, fs::last_write_time(source) + std::chrono::hours(1));
         },
         false},
        {"the same bytes under another name",
         [](const std::string& source) {
             fs::rename(source, fs::path(source).parent_path() / "renamed.mp3");
         },
         false},
        {"changed at the same path",
         [&](const std::string& source) {
             testsupport::ToneOptions other;
             other.frequency = 660;
             other.tags = tags;
             testsupport::makeTone(source, other);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(unprocessed_);
        std::string source = drop("wrong.mp3", tags);
        ASSERT_TRUE(ingestor_->process(settings()).ok());
        const std::string id = songIdOf("Wrong Song");
        ASSERT_FALSE(id.empty());
        ASSERT_TRUE(library::deleteSongByID(*db_, id, library::DeleteFiles::Remove).ok());
        ASSERT_EQ(count("songs"), 0);

        c.change(source);
        ASSERT_TRUE(ingestor_->process(settings()).ok());
        EXPECT_EQ(count("songs"), c.importedAgain ? 1 : 0);
        jobs::ProcessStatus status = hub_->getStatus();
        EXPECT_EQ(status.processed, 1);
        EXPECT_EQ(status.failed, 0);

        // Another file of the same song is no deleted source.
        if (!c.importedAgain) {
            drop("other take.flac", tags);
            ASSERT_TRUE(ingestor_->process(settings()).ok());
            EXPECT_EQ(count("songs"), 1);
        }
        ASSERT_TRUE(db_->exec("DELETE FROM songs").ok());
        ASSERT_TRUE(db_->exec("DELETE FROM deleted_sources").ok());
    }
}

}  // namespace
}  // namespace auralcrate::ingest
