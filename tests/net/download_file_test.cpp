/*
 * Checks that a download stays under a temporary name in the target's folder until commit moves it
 * into place, and that makeDirectories builds nested folders. The first two tests hold the
 * DownloadFile in an inner scope, so its destructor has run before the folder is listed. What is
 * left on disk then shows whether the file was committed or cleaned up.
 */
#include "net/download_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/scratch_dir.h"

namespace auralcrate::net {
namespace {

using testsupport::ScratchDir;

TEST(DownloadFile, CommitReplacesTheTargetAndLeavesNoTemporaryFile) {
    ScratchDir dir;
    dir.write("cover.jpg", "old");
    {
        auto file = DownloadFile::create(dir.str(), "cover.tmp-", ".jpg");
        ASSERT_TRUE(file.ok()) << file.error().message;
        // The two entries are the old cover.jpg and the temporary file, which exists from create
        // onwards.
        EXPECT_EQ(dir.list().size(), 2u);
        ASSERT_TRUE(file->write("new bytes").ok());
        ASSERT_TRUE(file->commit(dir.str() + "/cover.jpg").ok());
    }
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"cover.jpg"}));
    EXPECT_EQ(dir.read("cover.jpg"), "new bytes");
    struct stat info {};
    ASSERT_EQ(::stat((dir.str() + "/cover.jpg").c_str(), &info), 0);
    // The mask drops the file type bits, so just the permissions of the committed file are
    // compared.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(DownloadFile, AnUncommittedFileIsRemoved) {
    ScratchDir dir;
    dir.write("cover.png", "old");
    {
        auto file = DownloadFile::create(dir.str(), "cover.tmp-", ".png");
        ASSERT_TRUE(file.ok());
        EXPECT_TRUE(file->tempPath().starts_with(dir.str() + "/cover.tmp-"));
        EXPECT_TRUE(file->tempPath().ends_with(".png"));
        ASSERT_TRUE(file->write("partial").ok());
    }
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"cover.png"}));
    EXPECT_EQ(dir.read("cover.png"), "old");
}

TEST(DownloadFile, CreateFailsInAMissingFolder) {
    ScratchDir dir;
    auto file = DownloadFile::create(dir.str() + "/missing", "cover.tmp-", ".jpg");
    EXPECT_FALSE(file.ok());
}

TEST(MakeDirectories, CreatesParentsAndAcceptsExistingFolders) {
    ScratchDir dir;
    std::string nested = dir.str() + "/Artist/Album";
    ASSERT_TRUE(makeDirectories(nested, 0755).ok());
    ASSERT_TRUE(makeDirectories(nested, 0755).ok());
    EXPECT_EQ(dir.list("Artist"), (std::vector<std::string>{"Album"}));
    dir.write("file", "x");
    // An existing path is accepted when it is a folder; a regular file is an error, both as the
    // last part and as a parent.
    EXPECT_FALSE(makeDirectories(dir.str() + "/file", 0755).ok());
    EXPECT_FALSE(makeDirectories(dir.str() + "/file/sub", 0755).ok());
}

}  // namespace
}  // namespace auralcrate::net
