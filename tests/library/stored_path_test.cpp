/*
 * Paths are cleaned, joined and compared as text alone, so no file has to exist for these checks.
 */
#include "library/stored_path.h"

#include <gtest/gtest.h>

namespace auralcrate::library {
namespace {

// In a/../../b the first .. cancels a and the second has nothing left to cancel, so it stays:
// ../b. At the root it is dropped instead, so /../x becomes /x.
TEST(StoredPathTest, CleansLexically) {
    struct Case {
        const char* path;
        const char* clean;
    };
    for (const Case& c :
         {Case{"./processed/A_ B/X/T1.opus", "processed/A_ B/X/T1.opus"},
          Case{"processed//A///T.opus", "processed/A/T.opus"}, Case{"processed/", "processed"},
          Case{"./", "."}, Case{"", "."}, Case{"a/./b/../c", "a/c"}, Case{"../up/./x", "../up/x"},
          Case{"a/../../b", "../b"}, Case{"/../x", "/x"}, Case{"//srv//music/", "/srv/music"}, Case{"/", "/"},
          Case{"name with %20 and %s", "name with %20 and %s"}})
        EXPECT_EQ(cleanPath(c.path), c.clean) << c.path;
}

TEST(StoredPathTest, JoinsThenCleans) {
    EXPECT_EQ(joinPath({"./processed", "A", "T.opus"}), "processed/A/T.opus");
    EXPECT_EQ(joinPath({"processed/", "/A", "T.opus"}), "processed/A/T.opus");
    EXPECT_EQ(joinPath({"/abs/processed", "", "T.opus"}), "/abs/processed/T.opus");
    // Joining only empty parts gives an empty path, whereas cleaning an empty path gives a dot.
    EXPECT_EQ(joinPath({"", ""}), "");
}

TEST(StoredPathTest, OldAndNewFormsNameOneFile) {
    EXPECT_TRUE(samePath("./processed/A/cover.webp", "processed/A/cover.webp"));
    EXPECT_TRUE(samePath("processed//A/cover.webp", "./processed/A/./cover.webp"));
    // Cleaning keeps the leading slash, so an absolute path does not equal a relative one.
    EXPECT_FALSE(samePath("/processed/A/cover.webp", "processed/A/cover.webp"));
    EXPECT_FALSE(samePath("processed/A/cover.webp", "processed/B/cover.webp"));
}

}  // namespace
}  // namespace auralcrate::library
