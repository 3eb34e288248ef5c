// The albums of a user's personal library.
#include <gtest/gtest.h>

#include "library/album_library.h"
#include "playlists/playlists_fixture.h"

namespace auralcrate::library {
namespace {

// Adds three albums whose names test letter case and order. Album al-a gets one song with a cover
// and one pending song, so a card shows which songs it counts; the other two stay empty.
class AlbumLibraryTest : public playlists::PlaylistsTest {
protected:
    void SetUp() override {
        PlaylistsTest::SetUp();
        testsupport::insertAlbum(*db, "al-b", "beta", "Band");
        testsupport::insertAlbum(*db, "al-B", "Beta", "Band");
        testsupport::insertAlbum(*db, "al-a", "alpha", "Band");
        testsupport::insertSong(*db, testsupport::SongRow("s1").withAlbumId("al-a").withCover("/c.jpg"));
        testsupport::insertSong(*db, testsupport::SongRow("s2").withAlbumId("al-a").withStatus("pending"));
    }
};

TEST_F(AlbumLibraryTest, AddTwiceKeepsOneLinkWithTheFirstTime) {
    ASSERT_TRUE(addAlbumToLibrary(*db, kAlice, "al-a", 100).ok());
    ASSERT_TRUE(addAlbumToLibrary(*db, kAlice, "al-a", 200).ok());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM user_album_links"), 1);
    // The second add succeeds but does not refresh the link: 100 stays, 200 is dropped.
    EXPECT_EQ(integer("SELECT created_at FROM user_album_links"), 100);
    EXPECT_TRUE(albumInLibrary(*db, kAlice, "al-a").value());
    EXPECT_FALSE(albumInLibrary(*db, kBob, "al-a").value());
}

TEST_F(AlbumLibraryTest, UnknownAlbumsAreNotFoundOnAddAndNotLinkedOnStatus) {
    auto added = addAlbumToLibrary(*db, kAlice, "nope", 100);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(added.error().message, "album not found");
    EXPECT_FALSE(albumInLibrary(*db, kAlice, "nope").value());
    // Removing is idempotent: an album that does not exist gives success here, while adding it is
    // an error.
    EXPECT_TRUE(removeAlbumFromLibrary(*db, kAlice, "nope").ok());
}

TEST_F(AlbumLibraryTest, RemoveTakesOnlyTheCallersLink) {
    ASSERT_TRUE(addAlbumToLibrary(*db, kAlice, "al-a", 100).ok());
    ASSERT_TRUE(addAlbumToLibrary(*db, kBob, "al-a", 100).ok());
    ASSERT_TRUE(removeAlbumFromLibrary(*db, kAlice, "al-a").ok());
    EXPECT_FALSE(albumInLibrary(*db, kAlice, "al-a").value());
    EXPECT_TRUE(albumInLibrary(*db, kBob, "al-a").value());
}

TEST_F(AlbumLibraryTest, CardsOfTheCallersAlbumsInBinaryNameOrder) {
    // The links go in out of name order and share the time 100, so neither insertion order nor
    // time can produce the expected list.
    for (const char* id : {"al-b", "al-a", "al-B"}) ASSERT_TRUE(addAlbumToLibrary(*db, kAlice, id, 100).ok());
    testsupport::insertAlbum(*db, "al-other", "other", "Band");
    ASSERT_TRUE(addAlbumToLibrary(*db, kBob, "al-other", 100).ok());
    auto cards = listLibraryAlbums(*db, kAlice);
    ASSERT_TRUE(cards.ok()) << cards.error().message;
    nlohmann::json shown = nlohmann::json::array();
    for (const auto& card : *cards) shown.push_back(card.toJson());
    // Capital letters sort before small ones by byte value, hence Beta, alpha, beta. Card al-a
    // counts 1 of its 2 songs because s2 is pending, and its coverUrl is built from the sample
    // song s1. A card without songs has an empty sampleId and no coverUrl key at all.
    EXPECT_EQ(shown, nlohmann::json::parse(R"([
        {"id":"al-B","album":"Beta","artist":"Band","sampleId":"","songCount":0},
        {"id":"al-a","album":"alpha","artist":"Band","sampleId":"s1","songCount":1,"coverUrl":"/api/cover/s1"},
        {"id":"al-b","album":"beta","artist":"Band","sampleId":"","songCount":0}])"));
}

}  // namespace
}  // namespace auralcrate::library
