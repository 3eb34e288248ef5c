// The kept descriptors of the file sending: a file sent again reuses its
// descriptor only while the path still names the same, unchanged file.
#include "http/open_files.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testsupport/scratch_dir.h"

namespace auralcrate::http {
namespace {

std::string contentOf(const OpenFiles::File& file) {
    std::string out(static_cast<std::size_t>(file.info.st_size), '\0');
    const ssize_t got = ::pread(file.fd->get(), out.data(), out.size(), 0);
    EXPECT_EQ(got, static_cast<ssize_t>(out.size()));
    return out;
}

class OpenFilesTest : public ::testing::Test {
protected:
    OpenFiles::File open(OpenFiles& files, const std::string& path) {
        int error = 0;
        OpenFiles::File file = files.open(path, error);
        EXPECT_TRUE(file.fd) << path << ": errno " << error;
        return file;
    }

    testsupport::ScratchDir dir_;
};

TEST_F(OpenFilesTest, AnUnchangedFileKeepsItsDescriptor) {
    OpenFiles files;
    const std::string path = dir_.file("a.opus");
    testsupport::writeFile(path, "first");
    OpenFiles::File once = open(files, path);
    OpenFiles::File again = open(files, path);
    EXPECT_EQ(once.fd, again.fd);
    EXPECT_EQ(files.size(), 1u);
}

// Each way a path can come to name other bytes is seen by the next open.
TEST_F(OpenFilesTest, AReplacedRewrittenOrRemovedFileIsSeenAtOnce) {
    OpenFiles files;
    const std::string path = dir_.file("song.opus");
    testsupport::writeFile(path, "old bytes");
    EXPECT_EQ(contentOf(open(files, path)), "old bytes");

    // Replaced by a rename, as a new file of the same size.
    const std::string other = dir_.file("song.opus.new");
    testsupport::writeFile(other, "new bytes");
    std::filesystem::rename(other, path);
    OpenFiles::File renamed = open(files, path);
    EXPECT_EQ(contentOf(renamed), "new bytes");

    // Rewritten in place with another length.
    testsupport::writeFile(path, "rewritten, longer");
    OpenFiles::File rewritten = open(files, path);
    EXPECT_EQ(contentOf(rewritten), "rewritten, longer");
    EXPECT_EQ(rewritten.info.st_size, 17);

    // Removed: the open fails as it would without a kept descriptor.
    std::filesystem::remove(path);
    int error = 0;
    EXPECT_FALSE(files.open(path, error).fd);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(files.size(), 0u);
}

TEST_F(OpenFilesTest, KeepsAtMostItsCapacityAndClosesIdleDescriptors) {
    OpenFiles bounded(2);
    for (const char* name : {"1.opus", "2.opus", "3.opus"}) {
        testsupport::writeFile(dir_.file(name), name);
        open(bounded, dir_.file(name));
    }
    EXPECT_EQ(bounded.size(), 2u);

    OpenFiles neverIdle(8, 0);  // every kept descriptor is idle at once
    open(neverIdle, dir_.file("1.opus"));
    open(neverIdle, dir_.file("2.opus"));
    EXPECT_EQ(neverIdle.size(), 1u);  // only the one just opened
}

// A kept descriptor of a removed file keeps its disk space taken: forget and
// the idle close let go of it without another file being opened.
TEST_F(OpenFilesTest, ForgetAndTheIdleCloseLetGoWithoutAnotherOpen) {
    testsupport::writeFile(dir_.file("1.opus"), "one");
    testsupport::writeFile(dir_.file("2.opus"), "two");

    OpenFiles files;
    open(files, dir_.file("1.opus"));
    open(files, dir_.file("2.opus"));
    files.forget(dir_.file("1.opus"));
    files.forget(dir_.file("not kept.opus"));
    EXPECT_EQ(files.size(), 1u);
    files.closeIdle();  // not idle yet
    EXPECT_EQ(files.size(), 1u);

    OpenFiles idleAtOnce(8, 0);
    OpenFiles::File held = open(idleAtOnce, dir_.file("1.opus"));
    idleAtOnce.closeIdle();
    EXPECT_EQ(idleAtOnce.size(), 0u);
    EXPECT_EQ(contentOf(held), "one");  // a request still sending keeps its own
}

TEST_F(OpenFilesTest, ADirectoryIsOpenedButNotKept) {
    OpenFiles files;
    OpenFiles::File directory = open(files, dir_.path().string());
    EXPECT_TRUE(S_ISDIR(directory.info.st_mode));
    EXPECT_EQ(files.size(), 0u);
}

}  // namespace
}  // namespace auralcrate::http
