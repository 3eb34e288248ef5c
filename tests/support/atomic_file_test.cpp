/*
 * Checks that a file is replaced through a temporary neighbour in the same folder, which is then
 * renamed onto the target. The tests run each case in its own scratch folder and compare both the
 * target and the number of entries left behind. Failures at opening and at renaming must name
 * their step and leave an existing target as it was.
 */
#include "support/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/scratch_dir.h"

namespace auralcrate::support {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScratchDir;
using testsupport::writeFile;

// Hidden entries are counted too, so a leftover temporary file, whose name starts with a dot,
// shows up here.
std::size_t entryCount(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(WriteFileAtomically, CreatesAndReplacesWithoutLeavingTemporaryFiles) {
    ScratchDir dir;
    std::string target = dir.file("cover.jpg");
    ASSERT_TRUE(writeFileAtomically(target, "first").ok());
    EXPECT_EQ(readFile(target), "first");
    // The explicit length keeps the bytes after the embedded zero, which a plain C string would
    // drop.
    ASSERT_TRUE(writeFileAtomically(target, std::string("sec\0ond", 7)).ok());
    EXPECT_EQ(readFile(target), std::string("sec\0ond", 7));
    EXPECT_EQ(entryCount(dir.path()), 1u);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST(WriteFileAtomically, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
    ScratchDir dir;
    // A non-empty directory in the target's place cannot be replaced by a file.
    fs::create_directories(dir.path() / "cover.png" / "inside");
    auto status = writeFileAtomically(dir.file("cover.png"), "bytes");
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("rename "), std::string::npos) << status.error().message;
    EXPECT_TRUE(fs::is_directory(dir.path() / "cover.png" / "inside"));
    // The one entry is the blocking directory itself.
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(WriteFileAtomically, MissingFolderIsAnOpenError) {
    ScratchDir dir;
    auto status = writeFileAtomically(dir.file("absent/cover.webp"), "bytes");
    ASSERT_FALSE(status.ok());
    // Searching backwards from position 0 is a prefix test. The middle of the temporary name
    // varies, so only its start and end are compared.
    EXPECT_EQ(status.error().message.rfind("open " + dir.file("absent/.cover-"), 0), 0u)
        << status.error().message;
    EXPECT_NE(status.error().message.find(".tmp.webp: no such file or directory"), std::string::npos);
}

TEST(TemporarySibling, KeepsTheExtensionAndDisappearsUnlessCommitted) {
    ScratchDir dir;
    writeFile(dir.path() / "cover.webp", "old");
    std::string temporaryPath;
    {
        auto temporary = TemporarySibling::create(dir.file("cover.webp"));
        ASSERT_TRUE(temporary.ok());
        // The path is copied out because the object is gone by the time it is checked.
        temporaryPath = temporary->path();
        EXPECT_EQ(fs::path(temporaryPath).extension(), ".webp");
        EXPECT_EQ(fs::path(temporaryPath).parent_path(), dir.path());
        EXPECT_TRUE(fs::exists(temporaryPath));
    }
    // Leaving the scope without a commit deletes the temporary file.
    EXPECT_FALSE(fs::exists(temporaryPath));
    EXPECT_EQ(readFile(dir.path() / "cover.webp"), "old");
}

}  // namespace
}  // namespace auralcrate::support
