/*
 * Measures small trees built in scratch folders and compares calculateDirSize with byte counts
 * known from the written files. Links are the exception: their expected size is read from the file
 * system.
 */
#include "api/admin/dir_size.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testsupport/scratch_dir.h"

namespace auralcrate::api {
namespace {

namespace fs = std::filesystem;
using ::testsupport::ScratchDir;
using ::testsupport::writeFile;

// lstat describes the link itself, where stat would report the file or folder behind it.
std::int64_t linkSize(const fs::path& link) {
    struct stat info {};
    EXPECT_EQ(::lstat(link.c_str(), &info), 0);
    return static_cast<std::int64_t>(info.st_size);
}

// 100 + 250 + 7 = 357: files at different depths are added up, and the empty folders contribute
// nothing.
TEST(CalculateDirSize, SumsEveryFileOfTheTree) {
    ScratchDir dir;
    writeFile(dir.path() / "a.opus", std::string(100, 'a'));
    writeFile(dir.path() / "Artist" / "Album" / "b.opus", std::string(250, 'b'));
    writeFile(dir.path() / "Artist" / "Album" / "cover.webp", std::string(7, 'c'));
    fs::create_directories(dir.path() / "Empty" / "Deeper");
    EXPECT_EQ(calculateDirSize(dir.path().string()), 357);
}

TEST(CalculateDirSize, MissingDirectoryMeasuresZero) {
    ScratchDir dir;
    EXPECT_EQ(calculateDirSize(dir.file("nowhere")), 0);
}

TEST(CalculateDirSize, LinksCountWithTheirOwnSizeAndAreNotFollowed) {
    ScratchDir dir;
    ScratchDir elsewhere;
    // These 5000 bytes lie outside the measured folder, so following either link would push the
    // sum far above the expected value.
    writeFile(elsewhere.path() / "big.bin", std::string(5000, 'x'));
    const fs::path library = dir.path() / "library";
    writeFile(library / "song.opus", std::string(10, 's'));
    fs::create_symlink(elsewhere.path() / "big.bin", library / "file-link");
    fs::create_directory_symlink(elsewhere.path(), library / "dir-link");

    EXPECT_EQ(calculateDirSize(library.string()),
              10 + linkSize(library / "file-link") + linkSize(library / "dir-link"));
}

// The start path is not resolved either: the 4000 bytes behind the link stay out of the result.
TEST(CalculateDirSize, StartPathThatIsALinkMeasuresAsTheLinkAlone) {
    ScratchDir dir;
    writeFile(dir.path() / "real" / "song.opus", std::string(4000, 's'));
    const fs::path link = dir.path() / "processed";
    fs::create_directory_symlink(dir.path() / "real", link);
    EXPECT_EQ(calculateDirSize(link.string()), linkSize(link));
}

TEST(CalculateDirSize, PlainFileStartPathMeasuresItsSize) {
    ScratchDir dir;
    writeFile(dir.path() / "single.opus", std::string(42, 'q'));
    EXPECT_EQ(calculateDirSize(dir.file("single.opus")), 42);
}

}  // namespace
}  // namespace auralcrate::api
