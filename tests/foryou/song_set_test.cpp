// Which candidates a regenerated For You playlist holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foryou/song_set.h"

namespace auralcrate::foryou {
namespace {

using Ids = std::vector<std::string>;

// "c0".."c<n-1>" from `first` on.
Ids numbered(const std::string& prefix, int first, int count) {
    // The second number is a count, not an end: numbered("c", 25, 5) gives c25 to c29.
    Ids ids;
    for (int i = first; i < first + count; ++i) ids.push_back(prefix + std::to_string(i));
    return ids;
}

Ids concat(Ids a, const Ids& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ChoosePlaylistSongSet, CasesOfTheShareOfFreshSongs) {
    // 30 candidates: the 25 of the previous version first, then 5 fresh ones.
    const Ids previous = numbered("c", 0, 25);
    const Ids candidates = numbered("c", 0, 30);
    // With percent 100 and a size of 30, all 30 places are open to fresh songs but only c25 to c29
    // are fresh; they go first and c0 to c24 fill the rest in candidate order. With 500 percent of
    // 3 the share would be 15, so it is held to 3. Dropped ids are not replaced: five are asked
    // for and three distinct ones come back.
    const struct {
        const char* name;
        Ids candidates;
        Ids previous;
        std::int64_t maxSongs;
        std::int64_t percent;
        Ids expected;
    } cases[] = {
        {"no size", candidates, previous, 0, 35, {}},
        {"negative size", candidates, previous, -4, 35, {}},
        {"no candidates", {}, previous, 30, 35, {}},
        {"without a previous list the first m", candidates, {}, 10, 100, numbered("c", 0, 10)},
        {"percent 0 ignores the previous list", candidates, previous, 10, 0, numbered("c", 0, 10)},
        {"percent 100 with 5 fresh of 30", candidates, previous, 30, 100,
         concat(numbered("c", 25, 5), numbered("c", 0, 25))},
        {"fewer candidates than m", numbered("c", 0, 3), {}, 30, 35, numbered("c", 0, 3)},
        {"empty and repeated ids dropped", {"a", "", "b", "a", "c"}, {}, 5, 35, {"a", "b", "c"}},
        {"percent above 100 stays at m", numbered("n", 0, 4), {"x"}, 3, 500, numbered("n", 0, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing vectors checks the order as well as the choice.
        EXPECT_EQ(choosePlaylistSongSet(c.candidates, c.previous, c.maxSongs, c.percent), c.expected);
    }
}

// 35 percent of 30 is 10.5, which becomes 11 fresh songs. As 20 are on offer, the share sets the
// number here, not the supply, and the other 19 places go to the best of the previous version.
TEST(ChoosePlaylistSongSet, DefaultsPutElevenFreshSongsFirst) {
    // The previous version held the 30 best; 20 fresh candidates follow them.
    const Ids previous = numbered("old", 0, 30);
    const Ids candidates = concat(previous, numbered("new", 0, 20));
    const Ids chosen = choosePlaylistSongSet(candidates, previous, 30, 35);
    // Stops the test on a wrong size, since the slices below step 11 places into the list and a
    // shorter one would be read past its end.
    ASSERT_EQ(chosen.size(), 30u);
    EXPECT_EQ(Ids(chosen.begin(), chosen.begin() + 11), numbered("new", 0, 11));
    EXPECT_EQ(Ids(chosen.begin() + 11, chosen.end()), numbered("old", 0, 19));
}

}  // namespace
}  // namespace auralcrate::foryou
