/*
 * Checks that a copy reproduces the source byte for byte, and that errors tell whether opening or
 * reading failed and on which path. Results are read back from a scratch folder.
 */
#include "support/file_operations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/scratch_dir.h"

namespace auralcrate::support {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScratchDir;
using testsupport::writeFile;

TEST(CopyFile, CopiesEveryByteAndTruncatesALongerTarget) {
    ScratchDir dir;
    std::string content("Opus\0\xff\x01 data", 12);
    writeFile(dir.path() / "song.opus", content);
    // The old target is longer than the 12 new bytes, so a missing truncation would leave trailing
    // x characters.
    writeFile(dir.path() / "target.opus", std::string(100, 'x'));
    ASSERT_TRUE(copyFile(dir.file("song.opus"), dir.file("target.opus")).ok());
    EXPECT_EQ(readFile(dir.path() / "target.opus"), content);

    ASSERT_TRUE(copyFile(dir.file("song.opus"), dir.file("new.opus")).ok());
    auto perms = fs::status(dir.path() / "new.opus").permissions();
    // The mask requires owner read and write, and rules out owner execute and writing by others.
    EXPECT_EQ(perms & (fs::perms::owner_all | fs::perms::others_write),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(CopyFile, ErrorsNameTheOperationAndThePath) {
    ScratchDir dir;
    writeFile(dir.path() / "song.opus", "x");
    auto missing = copyFile(dir.file("absent.opus"), dir.file("t.opus"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "open " + dir.file("absent.opus") + ": no such file or directory");

    // A directory can be opened for reading; the failure comes with the first read.
    auto folder = copyFile(dir.path().string(), dir.file("t.opus"));
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().message, "read " + dir.path().string() + ": is a directory");

    auto target = copyFile(dir.file("song.opus"), dir.file("no/such/t.opus"));
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error().message, "open " + dir.file("no/such/t.opus") + ": no such file or directory");
    // Neither failed source may leave a target behind.
    EXPECT_FALSE(fs::exists(dir.path() / "t.opus"));
}

}  // namespace
}  // namespace auralcrate::support
