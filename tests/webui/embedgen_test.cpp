// The embedding tool on a small folder with the awkward cases: an empty file,
// a name with a space and a non-ASCII letter, quotes, backslashes, NUL and
// trigraph-like bytes in the content.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "webui/embed_fixture.h"

namespace auralcrate::webui {
namespace {

using namespace std::string_literals;

TEST(EmbedgenTest, TableIsSortedByPathAndHoldsEveryFile) {
    std::vector<std::string> paths;
    for (const EmbeddedFile& file : fixture::embeddedFiles()) paths.emplace_back(file.path);
    EXPECT_EQ(paths,
              (std::vector<std::string>{"empty.txt", "name with space \xC3\xA4.txt", "sub/quotes.js"}));
}

TEST(EmbedgenTest, ContentIsByteExact) {
    const auto files = fixture::embeddedFiles();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].data.size(), 0u);
    EXPECT_EQ(std::string(files[1].data), "say \"hi\" \\ and\ttab\n");
    EXPECT_EQ(std::string(files[2].data), "const q = \"\\\"x\\\"\";\n\0\xff?\?=\n"s);
}

}  // namespace
}  // namespace auralcrate::webui
