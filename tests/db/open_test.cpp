/*
 * Opens a database through open() and checks what the caller gets: the full schema, the migrations
 * recorded and logged, the connection's settings and the files' permissions. Several tests open
 * the same path twice, closing the first connection in an inner scope, to see what a restart
 * repeats and what it leaves alone.
 */
#include <sys/stat.h>

#include "db/connection.h"
#include "db/open.h"
#include "db_fixture.h"

namespace auralcrate::db::testing {
namespace {

using OpenTest = DbTest;

// The exact log of a first start, in order. A new migration needs its line here, and the version
// counts in the tests below change with it.
const std::vector<std::string> kMigrationLogLines = {
    "Running DB migrations",
    "Applying migration 1: backfill song genres into song_genres",
    "Applying migration 2: add playlist default type column",
    "Applying migration 3: add playlist ordering and pinned state",
    "Applying migration 4: add user album links",
    "Applying migration 5: add listening history aggregates",
    "Applying migration 6: add MusicBrainz metadata columns",
    "Applying migration 7: cleanup legacy genre columns",
    "Applying migration 8: add search history table",
    "Applying migration 9: add search song history table",
    "Applying migration 10: add recommendation hint tables",
    "Applying migration 11: add duplicate look-up indexes",
};

// Indexes that SQLite makes by itself for key and unique constraints have no SQL text, so only
// those created by name are counted.
constexpr const char* kNamedIndexes =
    "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL";

TEST_F(OpenTest, FreshDatabaseGetsSchemaTopGenresAndAllMigrations) {
    auto db = open(dbPath());
    ASSERT_TRUE(db.ok()) << db.error().message;
    Database& d = **db;

    // 32 tables of our own, the search index, the five tables it keeps its
    // data in and its notes of displaced rows, and the library version.
    EXPECT_EQ(scalar(d, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 40);
    // The search index's six, and the library version's three on each of five tables.
    EXPECT_EQ(scalar(d, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 21);
    EXPECT_EQ(scalar(d, kNamedIndexes), 42);
    EXPECT_EQ(scalar(d, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_playlists_user_default_type'"),
              1);
    EXPECT_EQ(scalar(d, "SELECT count(*) FROM top_genres"), 25);
    EXPECT_EQ(column(d, "SELECT version FROM schema_migrations ORDER BY version"),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
    EXPECT_EQ(logLines(), kMigrationLogLines);
}

TEST_F(OpenTest, ConnectionSettingsAreInForce) {
    auto db = open(dbPath());
    ASSERT_TRUE(db.ok()) << db.error().message;
    // SQLite keeps foreign_keys and busy_timeout for each connection, not in the file, so they
    // have to be asked of the very connection that open() returned.
    EXPECT_EQ(scalar(**db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(column(**db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(scalar(**db, "PRAGMA busy_timeout"), 2500);
    EXPECT_EQ(scalar(**db, "PRAGMA journal_size_limit"), kJournalSizeLimitBytes);
}

TEST_F(OpenTest, SecondStartAppliesNothingAndKeepsTopGenreIds) {
    std::vector<std::string> idsBefore;
    {
        auto db = open(dbPath());
        ASSERT_TRUE(db.ok()) << db.error().message;
        idsBefore = column(**db, "SELECT id FROM top_genres ORDER BY slug");
    }
    clearLog();
    auto db = open(dbPath());
    ASSERT_TRUE(db.ok()) << db.error().message;
    EXPECT_EQ(logLines(), std::vector<std::string>{"Running DB migrations"});
    EXPECT_EQ(scalar(**db, "SELECT count(*) FROM schema_migrations"), 11);
    // genre_top_map refers to top genres by id, so ids made anew at each start would leave its
    // rows pointing at nothing.
    EXPECT_EQ(column(**db, "SELECT id FROM top_genres ORDER BY slug"), idsBefore);
    EXPECT_EQ(scalar(**db, kNamedIndexes), 42);
}

TEST_F(OpenTest, SecondStartMapsGenresAddedSince) {
    {
        auto db = open(dbPath());
        ASSERT_TRUE(db.ok()) << db.error().message;
        // Added after the first start did its mapping, so only the second start can link them.
        ASSERT_TRUE(
            (*db)->exec("INSERT INTO genres (id, name) VALUES ('g1', 'deep house'), ('g2', 'zydeco')").ok());
    }
    auto db = open(dbPath());
    ASSERT_TRUE(db.ok()) << db.error().message;
    EXPECT_EQ(column(**db,
                     "SELECT t.slug FROM genre_top_map m JOIN top_genres t ON t.id = m.top_genre_id "
                     "WHERE m.genre_id = 'g1'"),
              std::vector<std::string>{"house"});
    // A genre that matches no top genre gets no row, and the start still succeeds.
    EXPECT_EQ(scalar(**db, "SELECT count(*) FROM genre_top_map WHERE genre_id = 'g2'"), 0);
}

TEST_F(OpenTest, DatabaseFilesAreOwnerOnly) {
    auto db = open(dbPath());
    ASSERT_TRUE(db.ok()) << db.error().message;
    // The write makes sure that the log and its index exist. The connection has to stay open
    // during the loop, since closing the last one removes both.
    ASSERT_TRUE((*db)->exec("INSERT INTO settings (key, value) VALUES ('k', 'v')").ok());
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dbPath() + suffix).c_str(), &st), 0) << suffix;
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    }
}

TEST_F(OpenTest, UnopenablePathIsAnError) {
    // SQLite can create a missing file but not the folder above it.
    auto db = open((dir_ / "missing" / "auralcrate.db").string());
    EXPECT_FALSE(db.ok());
}

}  // namespace
}  // namespace auralcrate::db::testing
