/*
 * Checks that a folder is created together with its missing parents, and that a plain file in the
 * way is an error.
 */
#include <gtest/gtest.h>

#include "support/file_operations.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::support {
namespace {

using testsupport::ScratchDir;

TEST(MakeDirectories, CreatesParentsAndAcceptsExistingFolders) {
    ScratchDir dir;
    std::string nested = dir.str() + "/Artist/Album";
    ASSERT_TRUE(makeDirectories(nested, 0755).ok());
    // Repeating the call must succeed, since an existing folder counts as done.
    ASSERT_TRUE(makeDirectories(nested, 0755).ok());
    EXPECT_EQ(dir.list("Artist"), (std::vector<std::string>{"Album"}));
    dir.write("file", "x");
    auto inTheWay = makeDirectories(dir.str() + "/file", 0755);
    ASSERT_FALSE(inTheWay.ok());
    EXPECT_EQ(inTheWay.error().message, "mkdir " + dir.str() + "/file: not a directory");
    // A file cannot serve as a parent either.
    EXPECT_FALSE(makeDirectories(dir.str() + "/file/sub", 0755).ok());
}

}  // namespace
}  // namespace auralcrate::support
