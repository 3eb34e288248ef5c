// The songs' full-text index: every write of the songs keeps it equal to
// them, and the index an older database gets empty is filled once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/song_search_index.h"
#include "library/song_search_index.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/test_database.h"

namespace auralcrate::library {
namespace {

using testsupport::SongRow;

constexpr const char* kSongTexts = "SELECT rowid, title, artist, album FROM songs ORDER BY rowid";
constexpr const char* kIndexTexts = "SELECT rowid, title, artist, album FROM song_search ORDER BY rowid";

// What a database from before the index lacks.
constexpr const char* kDropIndex =
    "DROP TRIGGER song_search_note_displaced; DROP TRIGGER song_search_insert; "
    "DROP TRIGGER song_search_update; DROP TRIGGER song_search_delete; "
    "DROP TRIGGER song_search_note_displaced_by_update; DROP TRIGGER song_search_update_displaced; "
    "DROP TABLE song_search; DROP TABLE song_search_displaced;";

// Songs written straight into the table, as a tool or a migration would.
constexpr const char* kManySongs = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4500)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status)
SELECT printf('s-%05d', i), printf('Title %05d', i), 'Artist', 'Album', '/o/' || i, '/p/' || i, 1, 0, 'ready'
FROM n;
)sql";

class SongSearchIndexTest : public ::testing::Test {
protected:
    std::vector<std::string> texts(const char* sql) {
        auto rows = db->query(sql);
        EXPECT_TRUE(rows.ok()) << rows.error().message;
        std::vector<std::string> out;
        if (!rows) return out;
        for (const auto& row : rows->rows) {
            out.push_back(row.text(0) + "|" + row.text(1) + "|" + row.text(2) + "|" + row.text(3));
        }
        return out;
    }
    void expectIndexEqualsSongs() { EXPECT_EQ(texts(kIndexTexts), texts(kSongTexts)); }

    std::unique_ptr<db::Database> db = testsupport::openTestDatabase();
};

TEST_F(SongSearchIndexTest, EveryWriteOfTheSongsKeepsTheIndexEqualToThem) {
    testsupport::insertSong(*db, SongRow("a").withTitle("First").withArtist("One").withAlbum("Alpha"));
    testsupport::insertSong(*db, SongRow("b").withTitle("Second").withArtist("Two").withAlbum("Beta"));
    testsupport::insertSong(*db, SongRow("c").withTitle("Third"));
    expectIndexEqualsSongs();

    const char* writes[] = {
        "UPDATE songs SET title = 'Renamed' WHERE id = 'a'",
        "UPDATE songs SET artist = 'Other', album = 'Gamma' WHERE id = 'b'",
        "UPDATE songs SET status = 'pending', duration = 7 WHERE id = 'c'",
        "DELETE FROM songs WHERE id = 'b'",
        "INSERT OR REPLACE INTO songs (id, title, artist, album, original_path, processed_path, duration, "
        "added_at) VALUES ('a', 'Replaced', 'X', 'Y', '/o', '/p-a', 1, 0)",
    };
    for (const char* write : writes) {
        ASSERT_TRUE(db->exec(write).ok()) << write;
        expectIndexEqualsSongs();
    }
    // A rolled-back write leaves the index as it was.
    {
        auto tx = db->begin();
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(tx->exec("UPDATE songs SET title = 'Never' WHERE id = 'c'").ok());
    }
    expectIndexEqualsSongs();
    EXPECT_EQ(texts("SELECT rowid, title, artist, album FROM song_search WHERE title LIKE '%never%'").size(),
              0u);
}

TEST_F(SongSearchIndexTest, AnOlderDatabaseIsIndexedOnceAndThenReady) {
    // A database from before the index: songs, and neither the table nor its triggers.
    ASSERT_TRUE(db->execScript(kDropIndex).ok());
    ASSERT_TRUE(db->execScript(kManySongs).ok());

    ASSERT_TRUE(db::ensureSongSearchIndex(*db).ok());
    SongSearchIndex index(*db);
    ASSERT_TRUE(index.check().ok());
    EXPECT_FALSE(index.ready());

    // Written after the index came and before it was filled: indexed by the
    // triggers, and not a second time by the fill.
    ASSERT_TRUE(db->exec("UPDATE songs SET title = 'Early' WHERE id = 's-04000'").ok());
    testsupport::insertSong(*db, SongRow("late").withTitle("Late"));

    ASSERT_TRUE(index.fill().ok());
    EXPECT_TRUE(index.ready());
    expectIndexEqualsSongs();
    EXPECT_EQ(texts(kIndexTexts).size(), 4501u);
}

TEST_F(SongSearchIndexTest, AStoppedFillLeavesTheIndexNotReadyAndAnotherFillCompletesIt) {
    ASSERT_TRUE(db->execScript(kDropIndex).ok());
    ASSERT_TRUE(db->execScript(kManySongs).ok());
    ASSERT_TRUE(db::ensureSongSearchIndex(*db).ok());

    SongSearchIndex stopped(*db);
    stopped.stop();
    ASSERT_TRUE(stopped.fill().ok());
    EXPECT_FALSE(stopped.ready());

    SongSearchIndex next(*db);
    ASSERT_TRUE(next.check().ok());
    EXPECT_FALSE(next.ready());
    ASSERT_TRUE(next.fill().ok());
    EXPECT_TRUE(next.ready());
    expectIndexEqualsSongs();
}

TEST_F(SongSearchIndexTest, EntriesThatMatchNoSongAreDroppedAndTheIndexMadeAnew) {
    // As after another program vacuumed the file and the songs' row ids moved.
    ASSERT_TRUE(db->execScript(kManySongs).ok());
    ASSERT_TRUE(db->exec("UPDATE song_search SET title = 'Moved' WHERE rowid = 17").ok());
    ASSERT_TRUE(
        db->exec("INSERT INTO song_search (rowid, title, artist, album) VALUES (99999, 'Ghost', 'G', 'G')")
            .ok());

    SongSearchIndex index(*db);
    ASSERT_TRUE(index.check().ok());
    EXPECT_FALSE(index.ready());
    ASSERT_TRUE(index.fill().ok());
    EXPECT_TRUE(index.ready());
    expectIndexEqualsSongs();
}

TEST_F(SongSearchIndexTest, AFreshDatabaseIsReadyAtOnce) {
    SongSearchIndex index(*db);
    ASSERT_TRUE(index.check().ok());
    EXPECT_TRUE(index.ready());
}

}  // namespace
}  // namespace auralcrate::library
