// Settling the imports a killed process left between the rename of their audio
// and the commit of their song: only recorded files go, and only when no song
// owns them.
#include <gtest/gtest.h>

#include <filesystem>

#include "ingest/unfinished_imports.h"
#include "ingest_fixture.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;

class UnfinishedImportsTest : public testing::LibraryTest {
protected:
    // Puts a small file where a finished import would have its audio, under the processed folder.
    std::string audio(const std::string& name) {
        std::string path = processed_ + "/Band/Album/" + name;
        testsupport::writeFile(path, "audio of " + name);
        return path;
    }
    // Adds a song whose processed_path is this file, which is what makes it owned. The path serves
    // as the id too, so different files get different ids.
    void ownBySong(const std::string& path) {
        ASSERT_TRUE(
            db_->exec("INSERT INTO songs (id, title, artist, album, original_path, processed_path, "
                      "duration, added_at, status) VALUES (?, 't', 'a', 'b', '/in', ?, 1, 1, 'ready')",
                      {path, path})
                .ok());
    }
};

// Runs each case through the same steps: lay out the files, note the import, settle, then compare
// the count, the file and the record.
TEST_F(UnfinishedImportsTest, OnlyARecordedFileThatNoSongOwnsIsRemoved) {
    struct Case {
        const char* what;
        ImportKind kind;
        SettleScope scope;
        bool fileExists;
        bool ownedBySong;
        // Says something only where fileExists is set; a file that was never there cannot stay.
        bool fileStays;
        bool recordStays;
    };
    const Case cases[] = {
        {"a pass's file without song", ImportKind::Pass, SettleScope::PassImports, true, false, false, false},
        {"a pending import's file, at start", ImportKind::Pending, SettleScope::All, true, false, false,
         false},
        {"a pending import's file, at a pass (it may be running)", ImportKind::Pending,
         SettleScope::PassImports, true, false, true, true},
        {"a file its song owns", ImportKind::Pass, SettleScope::All, true, true, true, false},
        {"a record whose file never took its name", ImportKind::Pass, SettleScope::All, false, false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = processed_ + "/Band/Album/Song.opus";
        if (c.fileExists) audio("Song.opus");
        if (c.ownedBySong) ownBySong(path);
        // Lies in the same folder but is never noted, so it must survive every case, whatever the
        // scope.
        const std::string byHand = audio("By Hand.opus");
        ASSERT_TRUE(noteUnfinishedImport(*db_, path, c.kind).ok());

        auto removed = settleUnfinishedImports(*db_, c.scope);
        ASSERT_TRUE(removed.ok()) << removed.error().message;
        // Counts removed files, not settled records: the case whose file never appeared gives 0
        // although its record goes.
        EXPECT_EQ(*removed, c.fileExists && !c.fileStays ? 1 : 0);
        EXPECT_EQ(fs::exists(path), c.fileExists && c.fileStays);
        // A record goes once it is settled, even if its song keeps the file; only the pending
        // import outside the scope keeps its record.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM unfinished_imports"), c.recordStays ? 1 : 0);
        EXPECT_TRUE(fs::exists(byHand));

        // The cases share one database and one folder, so leftovers of one would change the next
        // one's counts.
        fs::remove_all(processed_);
        ASSERT_TRUE(db_->exec("DELETE FROM unfinished_imports").ok());
        ASSERT_TRUE(db_->exec("DELETE FROM songs").ok());
    }
}

}  // namespace
}  // namespace auralcrate::ingest
