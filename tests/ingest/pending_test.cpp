#include "ingest/pending.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ingest/ingest_fixture.h"

namespace auralcrate::ingest {
namespace {

class PendingFilesTest : public testing::LibraryTest {
protected:
    void addRow(const std::string& id, const std::string& path, std::int64_t createdAt,
                const db::Value& title = std::string("T")) {
        auto done = db_->exec(
            "INSERT INTO pending_metadata (id, file_path, suggested_title, suggested_artist, "
            "suggested_album, "
            "error, created_at) VALUES (?, ?, ?, NULL, 'Al', 'Missing required metadata: artist', ?)",
            {id, path, title, createdAt});
        ASSERT_TRUE(done.ok()) << done.error().message;
    }
};

TEST_F(PendingFilesTest, ListsNewestFirstWithFilenameFromPath) {
    addRow("a", unprocessable_ + "/old.mp3", 100);
    addRow("b", unprocessable_ + "/new.flac", 300, nullptr);
    addRow("c", unprocessable_ + "/mid.ogg", 200);
    auto files = getPendingFiles(*db_);
    ASSERT_TRUE(files.ok()) << files.error().message;
    ASSERT_EQ(files->size(), 3u);
    EXPECT_EQ((*files)[0].id, "b");
    EXPECT_EQ((*files)[1].id, "c");
    EXPECT_EQ((*files)[2].id, "a");
    EXPECT_EQ((*files)[0].filename, "new.flac");
    EXPECT_EQ((*files)[0].suggestedTitle, "");  // NULL reads as ""
    EXPECT_EQ((*files)[0].suggestedArtist, "");
    EXPECT_EQ(toJson((*files)[2]).dump(),
              R"({"id":"a","original_path":")" + unprocessable_ +
                  R"(/old.mp3","filename":"old.mp3","detected_title":"T","detected_artist":"",)"
                  R"("detected_album":"Al","error":"Missing required metadata: artist"})");
}

TEST_F(PendingFilesTest, EmptyTableGivesEmptyList) {
    auto files = getPendingFiles(*db_);
    ASSERT_TRUE(files.ok());
    EXPECT_TRUE(files->empty());
}

TEST_F(PendingFilesTest, CleanupRemovesOnlyRowsWhoseFileIsGone) {
    std::filesystem::create_directories(unprocessable_);
    testsupport::writeFile(unprocessable_ + "/kept.mp3", "x");
    addRow("kept", unprocessable_ + "/kept.mp3", 1);
    addRow("gone", unprocessable_ + "/gone.mp3", 2);
    ASSERT_TRUE(cleanupMissingPendingFiles(*db_).ok());
    EXPECT_EQ(column("SELECT id FROM pending_metadata"), std::vector<std::string>{"kept"});
    EXPECT_TRUE(logged("CleanupMissingPendingFiles: marking gone.mp3 for deletion (file not found)"));
    EXPECT_TRUE(logged("CleanupMissingPendingFiles: removed 1 entries for missing files"));

    clearLog();
    ASSERT_TRUE(cleanupMissingPendingFiles(*db_).ok());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(PendingFilesTest, CleanupKeepsRowsWhoseFileCannotBeInspected) {
    // A path through a regular file fails with "not a directory", which is not
    // a definite "does not exist".
    testsupport::writeFile(scratch_.file("plain"), "x");
    addRow("odd", scratch_.file("plain") + "/inside.mp3", 1);
    ASSERT_TRUE(cleanupMissingPendingFiles(*db_).ok());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pending_metadata"), 1);
}

TEST_F(PendingFilesTest, DeleteRemovesRowAndFile) {
    std::filesystem::create_directories(unprocessable_);
    testsupport::writeFile(unprocessable_ + "/x.mp3", "x");
    addRow("x", unprocessable_ + "/x.mp3", 1);
    ASSERT_TRUE(deletePendingFile(*db_, "x").ok());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pending_metadata"), 0);
    EXPECT_FALSE(std::filesystem::exists(unprocessable_ + "/x.mp3"));
}

TEST_F(PendingFilesTest, DeleteOfUnknownIdFailsAndRemovesNothing) {
    std::filesystem::create_directories(unprocessable_);
    testsupport::writeFile(unprocessable_ + "/x.mp3", "x");
    addRow("x", unprocessable_ + "/x.mp3", 1);
    auto status = deletePendingFile(*db_, "nope");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pending_metadata"), 1);
    EXPECT_TRUE(std::filesystem::exists(unprocessable_ + "/x.mp3"));
}

TEST_F(PendingFilesTest, DeleteWithVanishedFileDropsRowThenReportsRemoval) {
    addRow("x", unprocessable_ + "/gone.mp3", 1);
    auto status = deletePendingFile(*db_, "x");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "remove " + unprocessable_ + "/gone.mp3: no such file or directory");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pending_metadata"), 0);
}

}  // namespace
}  // namespace auralcrate::ingest
