/*
 * Checks what deleting a song takes with it: its own row, its rows in seven dependent tables, its
 * audio file, and its cover once no other song names that file. The fixture creates one user,
 * album, artist, genre and playlist, and addLinkedSong hangs a complete song on them, with audio
 * on disk. Tests then call deleteSongByID and look at both the tables and the disk. The order of
 * deletions matters, because a shared cover goes only with the last song that uses it.
 */
#include <filesystem>

#include "library/delete_song.h"
#include "testsupport/jobs_fixture.h"

namespace auralcrate::jobs_testing {
namespace {

namespace fs = std::filesystem;
using library::DeleteFiles;
using library::deleteSongByID;

// The tables that hold rows of a song besides its own row.
const std::vector<std::string> kDependentTables = {
    "song_artists",        "song_genres", "playlist_songs", "listening_history",
    "search_song_history", "song_flags",  "user_song_hints"};

class DeleteSongTest : public JobsTest {
protected:
    void SetUp() override {
        JobsTest::SetUp();
        // These parent rows are shared by the songs of a test, so addLinkedSong can be called
        // repeatedly and the songs then belong to one album and one playlist.
        exec(
            "INSERT INTO users (id, username, password_hash, is_admin, created_at) VALUES ('u1', 'ann', 'x', "
            "1, 1)");
        exec("INSERT INTO albums (id, name, artist, created_at) VALUES ('al1', 'Album', 'Artist', 1)");
        exec("INSERT INTO artists (id, name, updated_at) VALUES ('ar1', 'Artist', 1)");
        exec("INSERT INTO genres (id, name) VALUES ('g1', 'rock')");
        exec(
            "INSERT INTO playlists (id, user_id, name, created_at, updated_at) VALUES ('p1', 'u1', 'Mix', 1, "
            "1)");
    }

    // A song with audio on disk and a row in every dependent table.
    void addLinkedSong(const std::string& id, const std::string& cover) {
        auto audio = scratch().file("Artist/Album/" + id + ".opus");
        testsupport::writeFile(audio, "audio of " + id);
        insertSong(SongRow(id).path(audio).cover(cover).inAlbum("al1"));
        exec("INSERT INTO song_artists (song_id, artist_id, is_primary, position) VALUES (?, 'ar1', 1, 0)",
             {id});
        exec("INSERT INTO song_genres (song_id, genre_id, source) VALUES (?, 'g1', 'spotify')", {id});
        exec(
            "INSERT INTO playlist_songs (id, playlist_id, song_id, position, added_at) VALUES (?, 'p1', ?, "
            "0, 1)",
            {"ps-" + id, id});
        exec("INSERT INTO listening_history (id, user_id, song_id, played_at) VALUES (?, 'u1', ?, 1)",
             {"lh-" + id, id});
        exec("INSERT INTO search_song_history (user_id, song_id, last_interacted_at) VALUES ('u1', ?, 1)",
             {id});
        exec(
            "INSERT INTO song_flags (id, song_id, flag_type, created_by, created_at) "
            "VALUES (?, ?, 'other', 'u1', 1)",
            {"f-" + id, id});
        exec("INSERT INTO user_song_hints (user_id, song_id, weight, updated_at) VALUES ('u1', ?, 1, 1)",
             {id});
    }

    // The table name is joined into the text because it cannot be bound; the names come from the
    // fixed list above.
    std::int64_t rowsOf(const std::string& table, const std::string& songId) {
        return countOf("SELECT COUNT(*) FROM " + table + " WHERE song_id = ?", {songId});
    }
};

TEST_F(DeleteSongTest, RemovesEveryRowOfTheSongAndItsAudioButKeepsASharedCoverAndTheAlbum) {
    auto cover = scratch().file("Artist/Album/cover.webp");
    testsupport::writeFile(cover, "cover");
    addLinkedSong("s1", cover);
    addLinkedSong("s2", cover);

    ASSERT_TRUE(deleteSongByID(db(), "s1", DeleteFiles::Remove).ok());

    EXPECT_EQ(countOf("SELECT COUNT(*) FROM songs WHERE id = 's1'"), 0);
    for (const auto& table : kDependentTables) {
        EXPECT_EQ(rowsOf(table, "s1"), 0) << table;
        // The 1 proves two things: the deletion was limited to one song, and the table really had
        // rows, so the 0 above means something.
        EXPECT_EQ(rowsOf(table, "s2"), 1) << table;
    }
    EXPECT_FALSE(fs::exists(scratch().file("Artist/Album/s1.opus")));
    EXPECT_TRUE(fs::exists(scratch().file("Artist/Album/s2.opus")));
    EXPECT_TRUE(fs::exists(cover)) << "the other song of the album still shows this cover";
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM albums WHERE id = 'al1'"), 1);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM artists WHERE id = 'ar1'"), 1);

    // The last song of the album takes the cover with it; the album row stays.
    ASSERT_TRUE(deleteSongByID(db(), "s2", DeleteFiles::Remove).ok());
    EXPECT_FALSE(fs::exists(cover));
    EXPECT_FALSE(fs::exists(scratch().file("Artist/Album/s2.opus")));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM albums WHERE id = 'al1'"), 1);
}

// Rows written before paths were cleaned hold "./..." where newer rows of the
// same album hold the plain form; both name one cover.
TEST_F(DeleteSongTest, ACoverNamedInAnotherPathFormIsStillShared) {
    auto previous = fs::current_path();
    // The stored covers are relative paths, which resolve against the working directory. That
    // directory belongs to the whole process, so it is put back at the end.
    fs::current_path(scratch().file(""));
    testsupport::writeFile("Artist/Album/cover.webp", "cover");
    testsupport::writeFile("Other/Album/cover.webp", "other cover");
    addLinkedSong("old", "./Artist/Album/cover.webp");
    // The doubled slash is a third spelling of the same file, so comparing the stored strings
    // would find no other user of the cover.
    addLinkedSong("new", "Artist//Album/cover.webp");
    // Same file name in another directory: it must neither keep the first cover alive nor be
    // removed with it.
    addLinkedSong("elsewhere", "Other/Album/cover.webp");

    // The checks are EXPECT and not ASSERT, because an early return would skip restoring the
    // working directory for later tests.
    EXPECT_TRUE(deleteSongByID(db(), "new", DeleteFiles::Remove).ok());
    EXPECT_TRUE(fs::exists("Artist/Album/cover.webp")) << "the older row still names it";
    EXPECT_TRUE(deleteSongByID(db(), "old", DeleteFiles::Remove).ok());
    EXPECT_FALSE(fs::exists("Artist/Album/cover.webp"));
    EXPECT_TRUE(fs::exists("Other/Album/cover.webp"));
    fs::current_path(previous);
}

TEST_F(DeleteSongTest, SongWithoutCoverLosesRowAndAudio) {
    // A missing cover can be stored as NULL or as an empty string, and both must behave alike. The
    // rounds reuse the id "plain", which works because the first one deletes its row.
    for (const std::optional<std::string>& cover :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto audio = scratch().file("plain.opus");
        testsupport::writeFile(audio, "audio");
        insertSong(SongRow("plain").path(audio).cover(cover));

        ASSERT_TRUE(deleteSongByID(db(), "plain", DeleteFiles::Remove).ok());
        EXPECT_EQ(countOf("SELECT COUNT(*) FROM songs WHERE id = 'plain'"), 0);
        EXPECT_FALSE(fs::exists(audio));
        // An empty log shows that no removal was tried for a cover that is not there; a failed one
        // would have left a line.
        EXPECT_TRUE(loggedStartingWith("DeleteSongByID: ").empty());
    }
}

TEST_F(DeleteSongTest, KeepingFilesLeavesAudioAndCover) {
    auto cover = scratch().file("Artist/Album/cover.jpg");
    testsupport::writeFile(cover, "cover");
    addLinkedSong("s1", cover);

    // Keep affects the disk alone: the song row is deleted just as with Remove.
    ASSERT_TRUE(deleteSongByID(db(), "s1", DeleteFiles::Keep).ok());
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM songs WHERE id = 's1'"), 0);
    EXPECT_TRUE(fs::exists(scratch().file("Artist/Album/s1.opus")));
    EXPECT_TRUE(fs::exists(cover));
}

TEST_F(DeleteSongTest, VanishedFilesAreLoggedAndTheDeletionStillSucceeds) {
    auto audio = scratch().file("gone.opus");
    auto cover = scratch().file("gone-cover.jpg");
    // Neither file is written, so the row names paths that do not exist.
    insertSong(SongRow("gone").path(audio).cover(cover));

    ASSERT_TRUE(deleteSongByID(db(), "gone", DeleteFiles::Remove).ok());
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM songs WHERE id = 'gone'"), 0);
    // Audio and cover are handled separately: the failure on the audio does not stop the attempt
    // on the cover, and each leaves its own line with the path and the reason.
    EXPECT_TRUE(logged("DeleteSongByID: failed to delete file " + audio + ": remove " + audio +
                       ": no such file or directory"));
    EXPECT_TRUE(logged("DeleteSongByID: failed to delete cover " + cover + ": remove " + cover +
                       ": no such file or directory"));
}

TEST_F(DeleteSongTest, UnknownSongIsNotFound) {
    auto deleted = deleteSongByID(db(), "nope", DeleteFiles::Remove);
    ASSERT_FALSE(deleted.ok());
    // The text is pinned in full, with the cause after the colon. Code that has to tell this case
    // apart can use the kind, checked next, instead of the text.
    EXPECT_EQ(deleted.error().message, "song not found: sql: no rows in result set");
    EXPECT_EQ(deleted.error().kind, ErrorKind::NotFound);
}

}  // namespace
}  // namespace auralcrate::jobs_testing
