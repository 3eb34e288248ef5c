// The library rows the recommender keeps between computations: a write of
// every kind of row they come from is seen by the next computation, exactly
// as a fresh read would see it; writes of anything else keep them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/library_version.h"
#include "db/open.h"
#include "recommend/candidates.h"
#include "recommend/library_snapshot.h"
#include "recommend_fixture.h"
#include "testsupport/scratch_dir.h"
#include "testsupport/test_database.h"

namespace auralcrate::recommend {
namespace {

using fixtures::kDay;
using fixtures::kNow;
using fixtures::kUser;

// Three artists (c without genres), three genres onto two top genres and one
// unmapped, songs with own genres, through their artist only, a duet, a
// pending song, listens with skips and modes, and hints of both kinds.
const std::string kLibrary =
    fmt::format(R"sql(
INSERT INTO top_genres (id, name, slug) VALUES ('top-r', 'Top R', 'top-r'), ('top-p', 'Top P', 'top-p');
INSERT INTO artists (id, name, updated_at) VALUES ('a', 'A', 0), ('b', 'B', 0), ('c', 'C', 0);
INSERT INTO genres (id, name) VALUES ('g-rock', 'rock'), ('g-pop', 'pop'), ('g-odd', 'odd');
INSERT INTO genre_top_map (genre_id, top_genre_id) VALUES ('g-rock', 'top-r'), ('g-pop', 'top-p');
INSERT INTO artist_genres (artist_id, genre_id) VALUES ('a', 'g-rock'), ('b', 'g-pop'), ('b', 'g-rock');
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status) VALUES
  ('s1', 'One', 'A', 'X', '/o/1', '/p/1', 200, {now} - 3 * {day}, 'ready'),
  ('s2', 'Two', 'B', 'X', '/o/2', '/p/2', 200, {now} - 5 * {day}, 'ready'),
  ('s3', 'Three', 'A', 'X', '/o/3', '/p/3', 200, {now} - 7 * {day}, 'ready'),
  ('s4', 'Four', 'A & B', 'X', '/o/4', '/p/4', 200, {now} - 9 * {day}, 'ready'),
  ('s5', 'Five', 'C', 'X', '/o/5', '/p/5', 200, {now} - 11 * {day}, 'ready'),
  ('s6', 'Six', 'B', 'X', '/o/6', '/p/6', 200, {now} - 13 * {day}, 'pending');
INSERT INTO song_artists (song_id, artist_id, is_primary, position) VALUES
  ('s1', 'a', 1, 0), ('s2', 'b', 1, 0), ('s3', 'a', 1, 0), ('s4', 'a', 1, 0), ('s4', 'b', 1, 1),
  ('s5', 'c', 1, 0), ('s6', 'b', 1, 0);
INSERT INTO song_genres (song_id, genre_id) VALUES
  ('s1', 'g-pop'), ('s2', 'g-pop'), ('s5', 'g-odd'), ('s6', 'g-rock');
INSERT INTO listening_history (id, user_id, song_id, played_at, skipped, listening_mode) VALUES
  ('l1', '{user}', 's1', {now} - 1 * {day}, 0, 'default'),
  ('l2', '{user}', 's2', {now} - 2 * {day}, 1, 'default'),
  ('l3', '{user}', 's3', {now} - 4 * {day}, 0, 'focus'),
  ('l4', '{user}', 's4', {now} - 6 * {day}, 1, 'default'),
  ('l5', '{user}', 's6', {now} - 8 * {day}, 0, 'default'),
  ('l6', '{user}', 's5', {now} - 9 * {day}, 1, NULL);
INSERT INTO user_song_hints (user_id, song_id, weight, updated_at, source) VALUES ('{user}', 's3', 1, 0, 'explicit');
INSERT INTO user_artist_hints (user_id, artist_id, weight, updated_at, source) VALUES ('{user}', 'b', -1, 0, 'explicit');
)sql",
                fmt::arg("now", kNow), fmt::arg("day", kDay), fmt::arg("user", kUser));

// Each call makes a separate database filled by the same statements in the same order, which the
// case comparing two databases needs for equal versions. The user goes in first because the
// script's listens and hints name it.
std::unique_ptr<db::Database> libraryDatabase() {
    auto db = testsupport::openTestDatabase();
    testsupport::insertUser(*db, kUser, "alice");
    const Status filled = db->execScript(kLibrary);
    EXPECT_TRUE(filled.ok()) << filled.error().message;
    return db;
}

// Every feature of every candidate, each real to its last bit; the context
// song s1 makes the genre match depend on the genre rows.
std::string contextsText(db::Database& db, const LibrarySnapshot& library) {
    // The library is passed apart from the database, so one database can be computed with a kept
    // library and with a freshly loaded one, and a difference in the texts comes from the library
    // alone.
    const CandidateQuery query{kUser, "s1", "default", 0, 0, 30, kNow};
    auto contexts = getSongContexts(db, library, query);
    EXPECT_TRUE(contexts.ok());
    std::string out;
    // A failed call is already recorded above; the empty vector then gives an empty text instead
    // of reading a missing value.
    for (const SongContext& c : contexts.ok() ? *contexts : std::vector<SongContext>{})
        out += fmt::format("{} {} {} {:a} {:a} {:a} {:a} {:a} {:a} {:a}\n", c.id, c.title, c.artist,
                           c.playCount, c.lastPlayedDays, c.addedDays, c.genreMatch, c.affinityScore,
                           c.songHint, c.artistHint);
    return out;
}

// Callers compare the returned pointers to learn whether the library was kept or read again. On
// failure they get an empty snapshot, never null, so they can dereference it at once.
std::shared_ptr<const LibrarySnapshot> current(db::Database& db) {
    auto library = currentLibrary(db);
    EXPECT_TRUE(library.ok()) << library.error().message;
    return library.ok() ? *library : std::make_shared<const LibrarySnapshot>();
}

// The label goes into the failure trace. The SQL is run as a script, so one write may consist of
// several statements, as the new song with its artist link does.
struct LibraryWrite {
    const char* what;
    const char* sql;
};

// Each write changes what a computation sees.
const LibraryWrite kLibraryWrites[] = {
    {"a new ready song",
     "INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, "
     "added_at, status) VALUES ('s7', 'Seven', 'A', 'X', '/o/7', '/p/7', 200, 0, 'ready');"
     "INSERT INTO song_artists (song_id, artist_id, is_primary) VALUES ('s7', 'a', 1)"},
    {"a song replaced",
     "INSERT OR REPLACE INTO songs (id, title, artist, album, original_path, processed_path, "
     "duration, added_at, status) VALUES ('s3', 'Drei', 'A', 'X', '/o/3', '/p/3', 200, 0, "
     "'ready')"},
    {"a title", "UPDATE songs SET title = 'Uno' WHERE id = 's1'"},
    {"an artist text", "UPDATE songs SET artist = 'Band A' WHERE id = 's3'"},
    {"an added time", "UPDATE songs SET added_at = added_at - 100 WHERE id = 's2'"},
    {"a status", "UPDATE songs SET status = 'ready' WHERE id = 's6'"},
    {"a deleted song", "DELETE FROM songs WHERE id = 's2'"},
    {"a new primary link",
     "INSERT INTO song_artists (song_id, artist_id, is_primary, position) "
     "VALUES ('s1', 'b', 1, 1)"},
    {"a link no longer primary",
     "UPDATE song_artists SET is_primary = 0 WHERE song_id = 's4' AND artist_id = 'b'"},
    {"a deleted link", "DELETE FROM song_artists WHERE song_id = 's3'"},
    {"a new song genre", "INSERT INTO song_genres (song_id, genre_id) VALUES ('s3', 'g-pop')"},
    {"a changed song genre", "UPDATE song_genres SET genre_id = 'g-rock' WHERE song_id = 's1'"},
    {"a deleted song genre", "DELETE FROM song_genres WHERE song_id = 's1'"},
    {"a new artist genre", "INSERT INTO artist_genres (artist_id, genre_id) VALUES ('c', 'g-pop')"},
    {"a changed artist genre", "UPDATE artist_genres SET genre_id = 'g-pop' WHERE artist_id = 'a'"},
    {"a deleted artist genre", "DELETE FROM artist_genres WHERE artist_id = 'a'"},
    {"a new genre mapping", "INSERT INTO genre_top_map (genre_id, top_genre_id) VALUES ('g-odd', 'top-p')"},
    {"a changed genre mapping", "UPDATE genre_top_map SET top_genre_id = 'top-r' WHERE genre_id = 'g-pop'"},
    {"a deleted genre mapping", "DELETE FROM genre_top_map WHERE genre_id = 'g-pop'"},
    {"a deleted genre (its links go with it)", "DELETE FROM genres WHERE id = 'g-pop'"},
    {"a deleted artist (its links go with it)", "DELETE FROM artists WHERE id = 'b'"},
    {"a deleted top genre (its mappings go with it)", "DELETE FROM top_genres WHERE id = 'top-r'"},
};

TEST(KeptLibraryTest, EveryKindOfLibraryWriteIsSeenByTheNextComputation) {
    for (const LibraryWrite& write : kLibraryWrites) {
        SCOPED_TRACE(write.what);
        // Each write gets its own database, so that its effect is not mixed with that of an
        // earlier one, such as a title changed on a song deleted before.
        auto db = libraryDatabase();
        // Holding this pointer to the end of the round keeps the old snapshot alive, so a newly
        // read one cannot get the same address and the pointer comparison below stays meaningful.
        const auto before = current(*db);
        ASSERT_EQ(current(*db).get(), before.get()) << "an unchanged library is kept";
        // The text has to be taken before the write, because the computation also reads the
        // database and not just the snapshot.
        const std::string beforeText = contextsText(*db, *before);

        const Status written = db->execScript(write.sql);
        ASSERT_TRUE(written.ok()) << written.error().message;
        const auto after = current(*db);
        // Loading directly goes round the kept library and gives the reference that the next
        // computation must equal.
        auto fresh = LibrarySnapshot::load(*db);
        ASSERT_TRUE(fresh.ok());
        EXPECT_NE(after.get(), before.get());
        EXPECT_EQ(contextsText(*db, *after), contextsText(*db, *fresh));
        // Without this check a write with no effect on the candidates would pass even with stale
        // rows. The new title, for example, turns "One" into "Uno" in the line of s1.
        EXPECT_NE(contextsText(*db, *after), beforeText) << "the write must change the computation";
    }
}

TEST(KeptLibraryTest, WritesOutsideTheLibraryRowsKeepIt) {
    // Some of these touch the same tables as the library writes, songs among them, but change
    // columns the computation does not use. The last one deletes every song and takes it back, so
    // its deletion must not count as a change.
    const LibraryWrite writes[] = {
        {"a listen",
         "INSERT INTO listening_history (id, user_id, song_id, played_at) VALUES ('l9', 'u1', 's2', 0)"},
        {"a hint", "DELETE FROM user_song_hints"},
        {"a song's loudness and cover",
         "UPDATE songs SET lufs_integrated = -14, cover_path = '/c.jpg', review_status = 'approved'"},
        {"an artist's name", "UPDATE artists SET name = 'Band A' WHERE id = 'a'"},
        {"a genre's name", "UPDATE genres SET name = 'rock music' WHERE id = 'g-rock'"},
        {"a rolled back change", "BEGIN; DELETE FROM songs; ROLLBACK"},
    };
    // One database serves all the writes, so they add up and the first snapshot must outlast the
    // whole series.
    auto db = libraryDatabase();
    const auto kept = current(*db);
    for (const LibraryWrite& write : writes) {
        SCOPED_TRACE(write.what);
        const Status written = db->execScript(write.sql);
        ASSERT_TRUE(written.ok()) << written.error().message;
        EXPECT_EQ(current(*db).get(), kept.get());
    }
    // Keeping the snapshot is right only if its rows are still current, so after the last write it
    // is compared with a fresh read.
    auto fresh = LibrarySnapshot::load(*db);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(contextsText(*db, *kept), contextsText(*db, *fresh));
}

TEST(KeptLibraryTest, AChangeCommittedByAnotherConnectionIsSeen) {
    // A second connection can see the same data through a file. The directory is declared before
    // both connections and is therefore destroyed after them.
    testsupport::ScratchDir dir;
    auto opened = db::open(dir.file("library.db"));
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    // The reference points into the database owned by opened, which must stay in scope as long as
    // db is used.
    db::Database& db = **opened;
    testsupport::insertUser(db, kUser, "alice");
    ASSERT_TRUE(db.execScript(kLibrary).ok());
    // The library is read before the other connection writes, so that there is a kept one which
    // this outside change has to replace.
    const auto before = current(db);

    auto other = db::Database::openFile(dir.file("library.db"));
    ASSERT_TRUE(other.ok());
    // No transaction is open on this connection, so SQLite commits the statement by itself and the
    // first connection can see it.
    ASSERT_TRUE((*other)->exec("UPDATE songs SET title = 'Uno' WHERE id = 's1'").ok());
    const auto after = current(db);
    EXPECT_NE(after.get(), before.get());
    // Fields are separated by single spaces and the title comes second, so the surrounding spaces
    // make this match the whole word.
    EXPECT_NE(contextsText(db, *after).find(" Uno "), std::string::npos);
}

TEST(KeptLibraryTest, ATableRenamedAwayFailsTheNextComputation) {
    auto db = libraryDatabase();
    // A first success leaves a library that could be kept; the failure after the rename then shows
    // that it is not handed out once its table is gone.
    ASSERT_TRUE(currentLibrary(*db).ok());
    ASSERT_TRUE(db->exec("ALTER TABLE songs RENAME TO songs_gone").ok());
    EXPECT_FALSE(currentLibrary(*db).ok());
}

TEST(KeptLibraryTest, ALibraryIsNeverTakenForAnotherDatabase) {
    // Both databases have equal versions: the same rows written the same way.
    auto first = libraryDatabase();
    const auto kept = current(*first);
    auto second = libraryDatabase();
    // Each database gets one update of the same kind, so the versions advance alike while the
    // titles differ.
    ASSERT_TRUE(second->exec("UPDATE songs SET title = 'Uno' WHERE id = 's1'").ok());
    ASSERT_TRUE(first->exec("UPDATE songs SET title = 'Eins' WHERE id = 's1'").ok());
    // The case depends on this: with unequal versions the version alone would tell the two
    // databases apart and nothing would be tested.
    ASSERT_EQ(db::readLibraryVersion(*first), db::readLibraryVersion(*second));
    // This call also reads the first database again, so its "Eins" library is the latest one read
    // at the shared version when the second database asks for its own. A look-up by version alone
    // would then return "Eins" where "Uno" is expected.
    ASSERT_NE(current(*first).get(), kept.get());
    EXPECT_NE(contextsText(*second, *current(*second)).find(" Uno "), std::string::npos);
}

TEST(KeptLibraryTest, WithoutItsCounterTheLibraryIsReadEveryTime) {
    auto db = libraryDatabase();
    // The counter's row is removed, not its table, which leaves no version to compare a kept
    // library with.
    ASSERT_TRUE(db->exec("DELETE FROM library_version").ok());
    const auto first = current(*db);
    // The first snapshot is still held, so a different pointer means a second read even though no
    // row of the library changed between the calls.
    EXPECT_NE(current(*db).get(), first.get());
}

}  // namespace
}  // namespace auralcrate::recommend
