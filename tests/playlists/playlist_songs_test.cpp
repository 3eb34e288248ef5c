// Adding, removing and moving the songs of a playlist.
#include <gtest/gtest.h>

#include "playlists/playlist_songs.h"
#include "playlists_fixture.h"

namespace auralcrate::playlists {
namespace {

// Adds, removes and moves songs in a playlist, then reads the entries back as (song, position)
// pairs to check order and numbers together. Positions are sort keys and may have gaps: an add
// takes the greatest plus one, a removal closes nothing, and a move shifts only the entries
// between the old and the new place. Every call names the acting user, and a playlist that user
// does not own is answered as not found. Refused and failed calls must leave both the entries and
// the playlist's updated_at as they were where these are checked.
class PlaylistSongsTest : public PlaylistsTest {};

// The new position comes from the greatest one, not from the number of entries: with 0, 5 and 9
// present, d goes to 10 and not to 3.
TEST_F(PlaylistSongsTest, AddAppendsAfterTheGreatestPositionAndRemoveLeavesTheGap) {
    placePlaylist("p", 0);
    placeEntry("p", "a", 0);
    placeEntry("p", "b", 5);
    placeEntry("p", "c", 9);
    ASSERT_TRUE(addSongToPlaylist(*db, kAlice, "p", "d", 100).ok());
    EXPECT_EQ(entries("p"), (Entries{{"a", 0}, {"b", 5}, {"c", 9}, {"d", 10}}));
    ASSERT_TRUE(removeSongFromPlaylist(*db, kAlice, "p", "b").ok());
    EXPECT_EQ(entries("p"), (Entries{{"a", 0}, {"c", 9}, {"d", 10}}));
    EXPECT_EQ(integer("SELECT added_at FROM playlist_songs WHERE song_id = 'd'"), 100);
}

// A repeated add is a success without effect: no second entry for a, and no move to the end at 5.
TEST_F(PlaylistSongsTest, AddingASongAlreadyThereSucceedsAndKeepsItsPlace) {
    placePlaylist("p", 0);
    placeEntry("p", "a", 3);
    placeEntry("p", "b", 4);
    ASSERT_TRUE(addSongToPlaylist(*db, kAlice, "p", "a", 100).ok());
    EXPECT_EQ(entries("p"), (Entries{{"a", 3}, {"b", 4}}));
}

TEST_F(PlaylistSongsTest, TheFirstSongOfAnEmptyPlaylistGoesToZero) {
    placePlaylist("p", 0);
    ASSERT_TRUE(addSongToPlaylist(*db, kAlice, "p", "c", 100).ok());
    EXPECT_EQ(entries("p"), (Entries{{"c", 0}}));
}

// An unknown song is reported by the database's foreign key, hence Internal and not NotFound. An
// empty id fails the same way here, whereas the batch call skips it.
TEST_F(PlaylistSongsTest, UnknownSongsFailOnTheForeignKey) {
    placePlaylist("p", 0);
    for (const char* song : {"no-such-song", ""}) {
        auto added = addSongToPlaylist(*db, kAlice, "p", song, 100);
        ASSERT_FALSE(added.ok()) << song;
        EXPECT_EQ(added.error().kind, ErrorKind::Internal);
        EXPECT_NE(added.error().message.find("FOREIGN KEY"), std::string::npos) << added.error().message;
    }
    EXPECT_TRUE(entries("p").empty());
}

TEST_F(PlaylistSongsTest, OtherUsersAndUnknownPlaylistsAreNotFound) {
    placePlaylist("bobs", 0, {}, {}, 1'700'000'000, kBob);
    placeEntry("bobs", "a", 0);
    for (const char* id : {"bobs", "nope"}) {
        // All three calls run while the list is built, before any status is checked. Song a really
        // is in Bob's playlist, so a remove or move that ignored the owner would show up in the
        // entries below.
        const std::vector<std::pair<const char*, Status>> refusals = {
            {"add", addSongToPlaylist(*db, kAlice, id, "b", 1)},
            {"remove", removeSongFromPlaylist(*db, kAlice, id, "a")},
            {"move", moveSongInPlaylist(*db, kAlice, id, "a", 0, 1)},
        };
        for (const auto& [name, status] : refusals) {
            ASSERT_FALSE(status.ok()) << name << " " << id;
            EXPECT_EQ(status.error().kind, ErrorKind::NotFound) << name;
            EXPECT_EQ(status.error().message, "playlist not found") << name;
        }
        auto batch = addSongsToPlaylistBatch(*db, kAlice, id, {"b"}, 1);
        ASSERT_FALSE(batch.ok());
        EXPECT_EQ(batch.error().message, "playlist not found");
    }
    EXPECT_EQ(entries("bobs"), (Entries{{"a", 0}}));
    // Still the creation time, so the refusals did not touch the playlist row either.
    EXPECT_EQ(integer("SELECT updated_at FROM playlists WHERE id = 'bobs'"), 1'700'000'000);
}

// The result counts the entries really added: a and b give 2, while the second a and the empty id
// count for nothing.
TEST_F(PlaylistSongsTest, BatchSkipsEmptyAndRepeatedIdsWithoutUsingUpPositions) {
    placePlaylist("p", 0);
    auto added = addSongsToPlaylistBatch(*db, kAlice, "p", {"a", "b", "a", ""}, 100);
    ASSERT_TRUE(added.ok()) << added.error().message;
    EXPECT_EQ(*added, 2);
    EXPECT_EQ(entries("p"), (Entries{{"a", 0}, {"b", 1}}));

    // b is already there and uses up no position, so c gets 2, not 3.
    added = addSongsToPlaylistBatch(*db, kAlice, "p", {"b", "c"}, 100);
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(*added, 1);
    EXPECT_EQ(entries("p"), (Entries{{"a", 0}, {"b", 1}, {"c", 2}}));
}

// The batch is all or nothing. b is valid and comes before the unknown id, yet it is gone
// afterwards as well.
TEST_F(PlaylistSongsTest, BatchWithAnUnknownSongKeepsNothing) {
    placePlaylist("p", 0);
    placeEntry("p", "a", 7);
    auto added = addSongsToPlaylistBatch(*db, kAlice, "p", {"b", "no-such-song", "c"}, 100);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().kind, ErrorKind::Internal);
    EXPECT_EQ(entries("p"), (Entries{{"a", 7}}));
}

// Checks that a large batch goes through in one call and keeps the order of the ids: bulk-1234
// lands at 1234 and the last at 9999. The songs have to be inserted first because of the foreign
// key.
TEST_F(PlaylistSongsTest, BatchOfTenThousandIds) {
    placePlaylist("p", 0);
    std::vector<std::string> ids;
    for (int i = 0; i < 10'000; ++i) {
        ids.push_back("bulk-" + std::to_string(i));
        testsupport::insertSong(*db, testsupport::SongRow(ids.back()));
    }
    auto added = addSongsToPlaylistBatch(*db, kAlice, "p", ids, 100);
    ASSERT_TRUE(added.ok()) << added.error().message;
    EXPECT_EQ(*added, 10'000);
    EXPECT_EQ(integer("SELECT MAX(position) FROM playlist_songs WHERE playlist_id = 'p'"), 9'999);
    EXPECT_EQ(integer("SELECT position FROM playlist_songs WHERE song_id = 'bulk-1234'"), 1'234);
}

// Each case: the entries before, the move, the entries after.
struct MoveCase {
    const char* name;
    Entries before;
    const char* song;
    // A position value, not an index: with entries at 0, 5 and 9, a 3 lies between the first two.
    std::int64_t newPosition;
    Entries after;
};

class MoveSongTest : public PlaylistsTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveSongTest, ShiftsTheEntriesInBetween) {
    const MoveCase& c = GetParam();
    placePlaylist("p", 0);
    for (const auto& [song, position] : c.before) placeEntry("p", song, position);
    ASSERT_TRUE(moveSongInPlaylist(*db, kAlice, "p", c.song, c.newPosition, 555).ok());
    EXPECT_EQ(entries("p"), c.after);
    // Holds for c_to_own_place too: a move that changes no position still updates the playlist's
    // time.
    EXPECT_EQ(integer("SELECT updated_at FROM playlists WHERE id = 'p'"), 555);
}

const Entries kFour = {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}};

// Moving up adds 1 to the entries passed, moving down subtracts 1, and gaps survive. For c from 9
// to 3, b goes from 5 to 6; for a from 0 to 9, b and c go from 5 and 9 to 4 and 8. The cap is the
// greatest position, not the count: 99 becomes 3 in kFour, but 9 is accepted with three entries.
INSTANTIATE_TEST_SUITE_P(
    Moves, MoveSongTest,
    ::testing::Values(
        MoveCase{"d_to_1", kFour, "d", 1, {{"a", 0}, {"d", 1}, {"b", 2}, {"c", 3}}},
        MoveCase{"a_to_2", kFour, "a", 2, {{"b", 0}, {"c", 1}, {"a", 2}, {"d", 3}}},
        MoveCase{"b_to_99_capped", kFour, "b", 99, {{"a", 0}, {"c", 1}, {"d", 2}, {"b", 3}}},
        MoveCase{"c_to_own_place", kFour, "c", 2, kFour},
        MoveCase{"gaps_c_to_3", {{"a", 0}, {"b", 5}, {"c", 9}}, "c", 3, {{"a", 0}, {"c", 3}, {"b", 6}}},
        MoveCase{"gaps_a_to_9", {{"a", 0}, {"b", 5}, {"c", 9}}, "a", 9, {{"b", 4}, {"c", 8}, {"a", 9}}}),
    [](const auto& info) { return info.param.name; });

// The fixture's default creation time is still there, so the failed move did not write its 555.
TEST_F(PlaylistSongsTest, MovingASongThatIsNotThereIsNotFoundAndChangesNothing) {
    placePlaylist("p", 0);
    placeEntry("p", "a", 0);
    auto moved = moveSongInPlaylist(*db, kAlice, "p", "b", 0, 555);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(moved.error().message, "song not in playlist");
    EXPECT_EQ(integer("SELECT updated_at FROM playlists WHERE id = 'p'"), 1'700'000'000);
}

}  // namespace
}  // namespace auralcrate::playlists
