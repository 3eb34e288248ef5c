// Moving a user's playlists in their list and pinning them.
#include <gtest/gtest.h>

#include <map>

#include "playlists/playlist_card.h"
#include "playlists/playlist_order.h"
#include "playlists_fixture.h"

namespace auralcrate::playlists {
namespace {

using Orders = std::map<std::string, std::int64_t>;

// Seeds playlists with chosen sort_order values, moves or pins them, then checks the outcome in
// two views: orders() reads the stored numbers and shown() asks listPlaylistCards for the visible
// order. Both are needed because a generated playlist has a number but no place in the list, and a
// pinned one is listed first whatever its number. Moves take two forms: moveTo() gives an index
// among the movable playlists, while step() swaps stored values with a neighbour. Pinning works
// beside the numbers and leaves them as they were.
class PlaylistOrderTest : public PlaylistsTest {
protected:
    Orders orders() {
        Orders out;
        // Reads Alice's rows only, so a playlist placed for Bob must not appear in an expected
        // map.
        auto rows = db->query("SELECT id, sort_order FROM playlists WHERE user_id = ?", {kAlice});
        EXPECT_TRUE(rows.ok());
        // EXPECT_TRUE records a failure but carries on, so this check keeps a failed result from
        // being dereferenced.
        if (rows) {
            for (const auto& row : rows->rows) out[row.text(0)] = row.integer(1);
        }
        return out;
    }
    // The ids in the order the playlist list shows them.
    std::vector<std::string> shown() {
        std::vector<std::string> ids;
        auto cards = listPlaylistCards(*db, kAlice);
        EXPECT_TRUE(cards.ok());
        if (cards) {
            for (const auto& card : *cards) ids.push_back(card.id);
        }
        return ids;
    }
    // The empty direction plays no part here: once an index is given, the direction is not even
    // checked.
    Status moveTo(const std::string& id, std::int64_t index) {
        return reorderPlaylist(*db, kAlice, id, PlaylistMove{index, ""});
    }
    Status step(const std::string& id, const std::string& direction) {
        return reorderPlaylist(*db, kAlice, id, PlaylistMove{std::nullopt, direction});
    }
    // Takes at most four values, one for each id in the array. With fewer, the remaining playlists
    // are not created: {4, 9, 15} places A, B and C but no D.
    void placeFour(std::vector<std::int64_t> values = {0, 1, 2, 3}) {
        const char* ids[] = {"A", "B", "C", "D"};
        for (std::size_t i = 0; i < values.size(); ++i) placePlaylist(ids[i], values[i]);
    }
};

struct IndexCase {
    const char* name;
    std::vector<std::int64_t> before;  // sort_order of A, B, C, D (as many as given)
    const char* moved;
    std::int64_t index;
    // A map sorts by id, so the pairs can be written in list order for reading without affecting
    // the comparison.
    Orders after;
};

class MoveToIndexTest : public PlaylistOrderTest, public ::testing::WithParamInterface<IndexCase> {};

// The outcome is that of taking the playlist out, putting it back at the index and numbering the
// list from 0. With 4, 9, 15 for A, B, C, moving C to 0 gives C, A, B the values 0, 1, 2.
TEST_P(MoveToIndexTest, RenumbersTheMovableList) {
    const IndexCase& c = GetParam();
    placeFour(c.before);
    ASSERT_TRUE(moveTo(c.moved, c.index).ok());
    EXPECT_EQ(orders(), c.after);
}

// An index beyond the list means its end, so 10 puts A at 3 of four. The index counts places, not
// stored values: B holds 7 but stands at place 1, which makes that move a no-op.
INSTANTIATE_TEST_SUITE_P(
    Indexes, MoveToIndexTest,
    ::testing::Values(IndexCase{"D_first", {0, 1, 2, 3}, "D", 0, {{"D", 0}, {"A", 1}, {"B", 2}, {"C", 3}}},
                      IndexCase{
                          "A_past_the_end", {0, 1, 2, 3}, "A", 10, {{"B", 0}, {"C", 1}, {"D", 2}, {"A", 3}}},
                      // Already there: nothing is written, so even odd values stay.
                      IndexCase{"B_in_place", {0, 7, 8, 9}, "B", 1, {{"A", 0}, {"B", 7}, {"C", 8}, {"D", 9}}},
                      IndexCase{"C_from_sparse_values", {4, 9, 15}, "C", 0, {{"C", 0}, {"A", 1}, {"B", 2}}}),
    [](const auto& info) { return info.param.name; });

// The movable list is A, B, C, so index 1 puts C between A and B. G keeps its 1 and now shares it
// with C, which shows that values need not be unique between generated and movable playlists.
TEST_F(PlaylistOrderTest, GeneratedPlaylistsAreNotCountedAndKeepTheirOrder) {
    placePlaylist("A", 0);
    placePlaylist("G", 1, "for_you:newly_added");
    placePlaylist("B", 2);
    placePlaylist("C", 3);
    ASSERT_TRUE(moveTo("C", 1).ok());
    EXPECT_EQ(shown(), (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(orders(), (Orders{{"A", 0}, {"C", 1}, {"B", 2}, {"G", 1}}));
}

// Index 0 is the first place after the pinned ones. B takes 0 although P already holds it, and P
// still comes first because it is pinned.
TEST_F(PlaylistOrderTest, PinnedPlaylistsAreLeftOutOfTheMovableList) {
    placePlaylist("P", 0, {}, 50);
    placePlaylist("A", 1);
    placePlaylist("B", 2);
    ASSERT_TRUE(moveTo("B", 0).ok());
    EXPECT_EQ(orders(), (Orders{{"P", 0}, {"B", 0}, {"A", 1}}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"P", "B", "A"}));
}

// A step looks at stored values, not at the visible list. B at 2 swaps with the hidden G at 1, so
// the user sees no change. After that A at 0 finds B at 1 as its next greater value, and those two
// swap.
TEST_F(PlaylistOrderTest, OneStepSwapsWithTheStrictNeighbourGeneratedOnesIncluded) {
    placePlaylist("A", 0);
    placePlaylist("G", 1, "for_you:rediscover");
    placePlaylist("B", 2);
    ASSERT_TRUE(step("B", "up").ok());
    EXPECT_EQ(orders(), (Orders{{"A", 0}, {"G", 2}, {"B", 1}}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"A", "B"}));
    ASSERT_TRUE(step("A", "down").ok());
    EXPECT_EQ(orders(), (Orders{{"A", 1}, {"G", 2}, {"B", 0}}));
}

// A neighbour needs a strictly smaller or greater value. B at 5 has only A at 5 above it, so
// nothing is written even though their creation times differ.
TEST_F(PlaylistOrderTest, OneStepNeverSwapsWithAnEqualValue) {
    placePlaylist("A", 5, {}, {}, 100);
    placePlaylist("B", 5, {}, {}, 200);
    placePlaylist("C", 6);
    ASSERT_TRUE(step("B", "up").ok());
    EXPECT_EQ(orders(), (Orders{{"A", 5}, {"B", 5}, {"C", 6}}));
    ASSERT_TRUE(step("C", "up").ok());
    // Which of the two playlists at 5 receives C's old 6 is left open; only C's new value is
    // fixed.
    EXPECT_EQ(orders()["C"], 5);
}

// P at -1 would be the next smaller value for A if pinned playlists counted. A step without a
// neighbour is a success, not an error.
TEST_F(PlaylistOrderTest, StepsPastTheEndsWriteNothing) {
    placePlaylist("P", -1, {}, 40);  // pinned playlists are no neighbours
    placeFour();
    ASSERT_TRUE(step("A", "up").ok());
    ASSERT_TRUE(step("D", "down").ok());
    EXPECT_EQ(orders(), (Orders{{"P", -1}, {"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}}));
}

// Cases with two faults show which check comes first: the lookup before the pinned check, the
// pinned check before the position's range, and the range before the direction. Directions are
// case-sensitive.
TEST_F(PlaylistOrderTest, RefusalsInTheirOrder) {
    placeFour();
    placePlaylist("P", 9, {}, 40);
    // Another user's playlist gets the same answer as an id that does not exist.
    placePlaylist("bobs", 0, {}, {}, 1'700'000'000, kBob);
    struct Case {
        const char* id;
        PlaylistMove move;
        ErrorKind kind;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"nope", {-1, ""}, ErrorKind::NotFound, "playlist not found"},
        {"bobs", {0, ""}, ErrorKind::NotFound, "playlist not found"},
        {"P", {-1, ""}, ErrorKind::Invalid, "cannot reorder pinned playlist"},
        {"P", {std::nullopt, "up"}, ErrorKind::Invalid, "cannot reorder pinned playlist"},
        {"A", {-1, "up"}, ErrorKind::Invalid, "newPosition must be >= 0"},
        {"A", {std::nullopt, "left"}, ErrorKind::Invalid, "direction must be 'up' or 'down'"},
        {"A", {std::nullopt, "UP"}, ErrorKind::Invalid, "direction must be 'up' or 'down'"},
    };
    for (const auto& c : cases) {
        auto status = reorderPlaylist(*db, kAlice, c.id, c.move);
        ASSERT_FALSE(status.ok()) << c.id << " " << c.message;
        EXPECT_EQ(status.error().kind, c.kind) << c.message;
        EXPECT_EQ(status.error().message, c.message);
    }
    EXPECT_EQ(orders(), (Orders{{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}, {"P", 9}}));
}

// Given alone, "left" would be refused. With a position beside it the direction is ignored.
TEST_F(PlaylistOrderTest, NewPositionWinsOverDirection) {
    placeFour();
    ASSERT_TRUE(reorderPlaylist(*db, kAlice, "A", PlaylistMove{1, "left"}).ok());
    EXPECT_EQ(orders(), (Orders{{"B", 0}, {"A", 1}, {"C", 2}, {"D", 3}}));
}

// The third call pins C again at 400, but C keeps 200 and so stays ahead of B at 300.
TEST_F(PlaylistOrderTest, PinsKeepTheirFirstTimeAndListInPinOrder) {
    placeFour();
    ASSERT_TRUE(pinPlaylist(*db, kAlice, "C", true, 200).ok());
    ASSERT_TRUE(pinPlaylist(*db, kAlice, "B", true, 300).ok());
    ASSERT_TRUE(pinPlaylist(*db, kAlice, "C", true, 400).ok());
    EXPECT_EQ(optionalInteger("SELECT pinned_at FROM playlists WHERE id = 'C'"), 200);
    EXPECT_EQ(shown(), (std::vector<std::string>{"C", "B", "A", "D"}));

    // Unpinning clears the time, and unpinning A, which was not pinned, succeeds too. As
    // sort_order was not touched, C returns to its old place between A and D.
    ASSERT_TRUE(pinPlaylist(*db, kAlice, "C", false, 500).ok());
    ASSERT_TRUE(pinPlaylist(*db, kAlice, "A", false, 500).ok());
    EXPECT_EQ(optionalInteger("SELECT pinned_at FROM playlists WHERE id = 'C'"), std::nullopt);
    EXPECT_EQ(shown(), (std::vector<std::string>{"B", "A", "C", "D"}));
    EXPECT_EQ(orders(), (Orders{{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}}));

    auto other = pinPlaylist(*db, kBob, "A", true, 600);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().kind, ErrorKind::NotFound);
}

}  // namespace
}  // namespace auralcrate::playlists
