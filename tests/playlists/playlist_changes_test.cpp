// Creating, renaming, deleting, copying and playing playlists, and the cards
// and pages that show them.
#include <gtest/gtest.h>

#include "foryou/is_for_you_playlist.h"
#include "playlists/mutable_guard.h"
#include "playlists/playlist_card.h"
#include "playlists/playlist_changes.h"
#include "playlists/playlist_page.h"
#include "playlists_fixture.h"

namespace auralcrate::playlists {
namespace {

// Adds a count over the playlists of all users, so a test can tell that a refused change left no
// row behind and removed none.
class PlaylistChangesTest : public PlaylistsTest {
protected:
    std::int64_t playlistCount() { return integer("SELECT COUNT(*) FROM playlists"); }
};

// The empty id and the second "a" are dropped before positions are given, so "b" lands at 1 and
// the count is 2. The order is one above the user's highest, generated playlists included: 7 gives
// 8. The spaces around the name are kept.
TEST_F(PlaylistChangesTest, CreateSkipsEmptyAndRepeatedIdsAndComesLast) {
    placePlaylist("old", 4);
    placePlaylist("generated", 7, "for_you:favorites_mix");
    auto created = createPlaylist(*db, kAlice, {" Mix ", "", {"a", "a", "", "b"}}, 900);
    ASSERT_TRUE(created.ok()) << created.error().message;
    EXPECT_EQ(created->toJson(), (nlohmann::json{{"id", created->id},
                                                 {"name", " Mix "},
                                                 {"description", ""},
                                                 {"createdAt", 900},
                                                 {"songCount", 2},
                                                 {"orderId", 8}}));
    EXPECT_EQ(entries(created->id), (Entries{{"a", 0}, {"b", 1}}));
    // An empty description is stored as an empty string and not as NULL, and the update time
    // starts out equal to the creation time.
    auto row = db->queryRow(
        "SELECT description IS NULL, updated_at, default_type IS NULL FROM playlists WHERE id = ?",
        {created->id});
    ASSERT_TRUE(row.ok() && row->has_value());
    EXPECT_EQ((*row)->integer(0), 0);
    EXPECT_EQ((*row)->integer(1), 900);
    EXPECT_EQ((*row)->integer(2), 1);
}

TEST_F(PlaylistChangesTest, TheFirstPlaylistTakesOrderZero) {
    auto created = createPlaylist(*db, kBob, {"First", "d", {}}, 900);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created->orderId, 0);
    EXPECT_EQ(created->songCount, 0);
}

// The valid "a" comes before the unknown id, so finding both tables empty shows that the playlist
// row and any entry already written are undone together. The error is Internal, not NotFound.
TEST_F(PlaylistChangesTest, CreateWithAnUnknownSongCreatesNothing) {
    auto created = createPlaylist(*db, kAlice, {"Mix", "", {"a", "no-such-song"}}, 900);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().kind, ErrorKind::Internal);
    EXPECT_EQ(playlistCount(), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM playlist_songs"), 0);
}

TEST_F(PlaylistChangesTest, UpdateKeepsWhatIsAbsentAndAlwaysTouchesTheTime) {
    placePlaylist("p", 0);
    run("UPDATE playlists SET description = 'keep me' WHERE id = 'p'");
    ASSERT_TRUE(updatePlaylist(*db, kAlice, "p", {"Renamed", std::nullopt}, 10).ok());
    // With both fields absent nothing but the update time changes, from 10 to 20.
    ASSERT_TRUE(updatePlaylist(*db, kAlice, "p", {std::nullopt, std::nullopt}, 20).ok());
    auto row = db->queryRow("SELECT name, description, updated_at FROM playlists WHERE id = 'p'");
    ASSERT_TRUE(row.ok() && row->has_value());
    EXPECT_EQ((*row)->text(0), "Renamed");
    EXPECT_EQ((*row)->text(1), "keep me");
    EXPECT_EQ((*row)->integer(2), 20);
    // An empty description is a value and clears the text, whereas an absent one leaves it.
    ASSERT_TRUE(updatePlaylist(*db, kAlice, "p", {std::nullopt, ""}, 30).ok());
    EXPECT_EQ(db->queryRow("SELECT description FROM playlists WHERE id = 'p'").value()->text(0), "");

    // Another user's playlist is answered like a missing one, and the name stays as it was.
    auto other = updatePlaylist(*db, kBob, "p", {"Stolen", std::nullopt}, 40);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(db->queryRow("SELECT name FROM playlists WHERE id = 'p'").value()->text(0), "Renamed");
}

// Any default type blocks deletion, "liked" as well as a generated one. Bob's playlist and an id
// that does not exist give the same error, so the answer does not tell Alice that Bob's exists.
TEST_F(PlaylistChangesTest, DeleteRefusesDefaultPlaylistsAndOtherUsers) {
    placePlaylist("mine", 0);
    placeEntry("mine", "a", 0);
    placePlaylist("liked", 1, "liked");
    placePlaylist("generated", 2, "for_you:rediscover");
    placePlaylist("bobs", 0, {}, {}, 1, kBob);
    struct Case {
        const char* id;
        ErrorKind kind;
        const char* message;
    };
    for (const Case& c : {Case{"liked", ErrorKind::Invalid, "cannot delete default playlist"},
                          Case{"generated", ErrorKind::Invalid, "cannot delete default playlist"},
                          Case{"bobs", ErrorKind::NotFound, "playlist not found"},
                          Case{"nope", ErrorKind::NotFound, "playlist not found"}}) {
        auto deleted = deletePlaylist(*db, kAlice, c.id);
        ASSERT_FALSE(deleted.ok()) << c.id;
        EXPECT_EQ(deleted.error().kind, c.kind) << c.id;
        EXPECT_EQ(deleted.error().message, c.message) << c.id;
    }
    EXPECT_EQ(playlistCount(), 4);
    ASSERT_TRUE(deletePlaylist(*db, kAlice, "mine").ok());
    EXPECT_EQ(playlistCount(), 3);
    // The only entry belonged to "mine", so an empty table shows that entries go together with
    // their playlist.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM playlist_songs"), 0);
}

// Entries are copied with their positions, gaps included (2 and 9), and a song that is not ready
// is copied as well. The default type, the pin and the last listening time stay with the source.
TEST_F(PlaylistChangesTest, CopiesAreOrdinaryPlaylistsWithTheSameEntries) {
    placePlaylist("liked", 3, "liked", 77);
    run("UPDATE playlists SET last_listened_at = 5 WHERE id = 'liked'");
    placeEntry("liked", "a", 2);
    placeEntry("liked", "b", 9);
    run("UPDATE songs SET status = 'pending' WHERE id = 'b'");
    struct Case {
        std::string name;
        std::string expected;
    };
    // An empty name is replaced by the source's name with " (Copy)" added; a given name is used as
    // it is.
    for (const Case& c : {Case{"", "Playlist liked (Copy)"}, Case{"Mine", "Mine"}}) {
        auto copy = copyPlaylist(*db, kAlice, "liked", c.name, 900);
        ASSERT_TRUE(copy.ok()) << copy.error().message;
        EXPECT_EQ(copy->name, c.expected);
        EXPECT_EQ(copy->description, "");
        EXPECT_EQ(copy->songCount, 2);
        EXPECT_EQ(copy->orderId, integer("SELECT MAX(sort_order) FROM playlists"));
        EXPECT_EQ(entries(copy->id), (Entries{{"a", 2}, {"b", 9}}));
        auto row = db->queryRow(
            "SELECT default_type IS NULL, pinned_at IS NULL, last_listened_at IS NULL FROM playlists WHERE "
            "id = ?",
            {copy->id});
        ASSERT_TRUE(row.ok() && row->has_value());
        // Each IS NULL yields 1 when it holds, so a sum of 3 means that all three columns are
        // empty.
        EXPECT_EQ((*row)->integer(0) + (*row)->integer(1) + (*row)->integer(2), 3);
        // Deleting works because the copy has no default type, and it leaves "liked" as the only
        // playlist for the next pass and for the final count.
        EXPECT_TRUE(deletePlaylist(*db, kAlice, copy->id).ok());
    }
    auto other = copyPlaylist(*db, kBob, "liked", "", 900);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(playlistCount(), 1);
}

// Generated playlists refuse edits, yet playing one still records the time; only ownership is
// checked here.
TEST_F(PlaylistChangesTest, PlayedSetsTheTimeForEveryKind) {
    placePlaylist("generated", 0, "for_you:rediscover");
    ASSERT_TRUE(markPlaylistPlayed(*db, kAlice, "generated", 321).ok());
    EXPECT_EQ(integer("SELECT last_listened_at FROM playlists WHERE id = 'generated'"), 321);
    auto other = markPlaylistPlayed(*db, kBob, "generated", 400);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().kind, ErrorKind::NotFound);
}

// The guard refuses one case only: a generated playlist of the asking user. A missing or foreign
// id passes, so a caller still depends on the change itself to answer NotFound. The prefix is
// matched by case, which is why "FOR_YOU:x" counts as ordinary.
TEST_F(PlaylistChangesTest, OnlyTheOwnersGeneratedPlaylistsAreReadOnly) {
    placePlaylist("generated", 0, "for_you:rediscover");
    placePlaylist("liked", 1, "liked");
    placePlaylist("lookalike", 2, "FOR_YOU:x");
    placePlaylist("bobs", 0, "for_you:rediscover", {}, 1, kBob);
    auto refused = ensurePlaylistMutable(*db, kAlice, "generated");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(refused.error().message, "for_you playlists are read-only");
    for (const char* id : {"liked", "lookalike", "bobs", "nope"}) {
        EXPECT_TRUE(ensurePlaylistMutable(*db, kAlice, id).ok()) << id;
        EXPECT_FALSE(foryou::isForYouPlaylist(*db, kAlice, id).value()) << id;
    }
    EXPECT_TRUE(foryou::isForYouPlaylist(*db, kBob, "bobs").value());
}

// All three songs have covers but are pending. The card counts 3 entries and the page 0, and
// neither shows a cover: the card leaves the value unset, the page gives an empty string.
TEST_F(PlaylistChangesTest, CardsCountEveryEntryButPagesOnlyReadySongs) {
    placePlaylist("p", 0);
    for (const char* id : {"x1", "x2", "x3"}) {
        testsupport::insertSong(*db, testsupport::SongRow(id).withStatus("pending").withCover("/c.jpg"));
    }
    placeEntry("p", "x1", 0);
    placeEntry("p", "x2", 1);
    placeEntry("p", "x3", 2);
    auto cards = listPlaylistCards(*db, kAlice);
    ASSERT_TRUE(cards.ok());
    ASSERT_EQ(cards->size(), 1u);
    EXPECT_EQ(cards->front().songCount, 3);
    EXPECT_FALSE(cards->front().coverUrl);
    auto page = readPlaylistPage(*db, kAlice, "p", {});
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->songCount, 0);
    EXPECT_TRUE(page->songs.empty());
    EXPECT_EQ(page->coverUrl, "");
    EXPECT_FALSE(page->hasMore());
}

TEST_F(PlaylistChangesTest, CardsShowTheFirstReadySongWithACover) {
    testsupport::insertSong(*db,
                            testsupport::SongRow("pending-cover").withStatus("pending").withCover("/p.jpg"));
    testsupport::insertSong(*db, testsupport::SongRow("empty-cover").withCover(""));
    testsupport::insertSong(*db, testsupport::SongRow("late-cover").withCover("/l.jpg"));
    testsupport::insertSong(*db, testsupport::SongRow("first-cover").withCover("/f.jpg"));
    placePlaylist("p", 0, "liked", {}, 1'700'000'000);
    // A NULL description must appear in the card as an empty string, and the listening time is not
    // part of the card's JSON.
    run("UPDATE playlists SET last_listened_at = 0, description = NULL WHERE id = 'p'");
    placeEntry("p", "pending-cover", 0);
    placeEntry("p", "a", 1);
    placeEntry("p", "empty-cover", 2);
    placeEntry("p", "late-cover", 8);
    // Placed last but at position 4, ahead of "late-cover" at 8: the position decides, not the
    // order of insertion. The entries before it are passed over as pending, without a cover, or
    // with an empty one. The card's address is built from the song's id, not from the stored
    // "/f.jpg".
    placeEntry("p", "first-cover", 4);
    auto cards = listPlaylistCards(*db, kAlice);
    ASSERT_TRUE(cards.ok());
    ASSERT_EQ(cards->size(), 1u);
    EXPECT_EQ(cards->front().toJson(), (nlohmann::json{{"id", "p"},
                                                       {"name", "Playlist p"},
                                                       {"description", ""},
                                                       {"createdAt", 1'700'000'000},
                                                       {"songCount", 5},
                                                       {"orderId", 0},
                                                       {"defaultType", "liked"},
                                                       {"coverUrl", "/api/cover/first-cover"}}));
}

// Pinned playlists come first by pin time, so 100 precedes 300 although their orders are 9 and 0.
// The rest follow by order, and the tie at 1 is settled by creation time, 10 before 20. The
// generated playlist at -5 and Bob's at -9 have the lowest orders, so either would show up ahead
// of "zero" if it were let through.
TEST_F(PlaylistChangesTest, ListsLeaveGeneratedPlaylistsOutAndPutPinsFirst) {
    placePlaylist("late-pin", 0, {}, 300);
    placePlaylist("early-pin", 9, {}, 100);
    placePlaylist("second", 1, {}, {}, 20);
    placePlaylist("first", 1, {}, {}, 10);
    placePlaylist("zero", 0);
    placePlaylist("generated", -5, "for_you:newly_added");
    placePlaylist("bobs", -9, {}, {}, 1, kBob);
    auto cards = listPlaylistCards(*db, kAlice);
    ASSERT_TRUE(cards.ok());
    std::vector<std::string> ids;
    for (const auto& card : *cards) ids.push_back(card.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"early-pin", "late-pin", "zero", "first", "second"}));
    EXPECT_EQ(cards->front().pinnedAt, 100);
}

}  // namespace
}  // namespace auralcrate::playlists
