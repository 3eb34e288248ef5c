// Artist tags with several values, written with TagLib the way taggers write
// them, read back as every value in order.
#include <gtest/gtest.h>

#include "media/tags.h"
#include "testsupport/artist_tag_writers.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::media {
namespace {

TEST(MultiArtistTagsTest, EveryValueInOrderJoinedSoTheSplittingFindsEach) {
    struct Case {
        std::vector<std::string> values;
        std::string want;
    };
    const Case cases[] = {
        {{"Alice", "Bob"}, "Alice, Bob"},
        {{"Erin", "Frank", "Grace"}, "Erin, Frank, Grace"},
        {{" Ärger ", "Bob"}, "Ärger, Bob"},  // values trimmed before they are joined
        {{"Solo Artist"}, "Solo Artist"},    // one value as it is
        {{"Alice", "  "}, "Alice"},          // a blank value is no artist
        {{"Simon & Garfunkel", "Bob"}, "Simon & Garfunkel, Bob"},
    };
    testsupport::ScratchDir dir;
    for (const std::string& ext : testsupport::kMultiArtistFormats) {
        for (const Case& c : cases) {
            std::string path = dir.file("duet" + ext);
            testsupport::makeTone(path);
            ASSERT_TRUE(testsupport::writeArtistValues(path, c.values)) << ext;
            AudioTags tags = readTags(path);
            EXPECT_EQ(tags.artist, c.want) << ext << " " << c.values.front();
            EXPECT_EQ(tags.title, "Duet") << ext;
        }
    }
}

}  // namespace
}  // namespace auralcrate::media
