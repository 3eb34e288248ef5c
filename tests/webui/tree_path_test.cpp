/*
 * Pins down how a request path is turned into a path inside the served tree, and which paths count
 * as API paths. A table feeds one parameterised test: an accepted path gives a relative name
 * without outer slashes, a refused one gives no value. The empty string is an accepted result,
 * standing for the root, and must not be confused with nullopt.
 */
#include "webui/tree_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace auralcrate::webui {
namespace {

struct TreePathCase {
    const char* raw;
    std::optional<std::string> expected;
};

class TreePathTest : public ::testing::TestWithParam<TreePathCase> {};

TEST_P(TreePathTest, MapsRequestPathIntoTree) {
    EXPECT_EQ(treePath(GetParam().raw), GetParam().expected) << GetParam().raw;
}

// Trailing slashes are dropped, yet an empty segment inside, as in /a//b, is refused, and so is a
// separator that appears only after decoding, as in /a%2Fb.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreePathTest,
    ::testing::Values(TreePathCase{"/", ""}, TreePathCase{"///", ""},
                      TreePathCase{"/index.html", "index.html"}, TreePathCase{"/assets/", "assets"},
                      TreePathCase{"/assets//", "assets"},
                      TreePathCase{"/a%20b%C3%A4.txt", "a b\xC3\xA4.txt"},
                      // Decoded once: "%252e" names a file called "%2e", never "..".
                      TreePathCase{"/%252e%252e/x", "%2e%2e/x"}, TreePathCase{"/..", std::nullopt},
                      TreePathCase{"/../auralcrate.db", std::nullopt}, TreePathCase{"/a/./b", std::nullopt},
                      TreePathCase{"/%2e%2e/x", std::nullopt}, TreePathCase{"/%2E/x", std::nullopt},
                      TreePathCase{"/..%2fauralcrate.db", std::nullopt}, TreePathCase{"/a%2Fb", std::nullopt},
                      TreePathCase{"/a%5c..%5cb", std::nullopt}, TreePathCase{"/a\\b", std::nullopt},
                      TreePathCase{"/a%00.js", std::nullopt}, TreePathCase{"/a//b", std::nullopt},
                      TreePathCase{"/bad%zz", std::nullopt}, TreePathCase{"relative", std::nullopt}));

TEST(ApiPathTest, FourCharacterPrefixWithoutLetterCase) {
    EXPECT_TRUE(isApiPath("/api"));
    EXPECT_TRUE(isApiPath("/apix"));
    EXPECT_TRUE(isApiPath("/API/x"));
    EXPECT_TRUE(isApiPath("/Api/songs"));
    EXPECT_FALSE(isApiPath("/ap"));
    EXPECT_FALSE(isApiPath("/library/api"));
    EXPECT_FALSE(isApiPath("/"));
}

}  // namespace
}  // namespace auralcrate::webui
