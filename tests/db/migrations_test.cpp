/*
 * Checks the migration list from two sides. One group lays down an old or a newer database by
 * hand, runs the real open() over it, and looks at the links, columns, ordering and indexes that
 * come out, or at the error and the file when open() fails. The other group passes made-up lists
 * to migrations::run, so that order, rollback and bookkeeping show on one-column tables.
 * Connections from rawDatabase() prepare and inspect the same file that open() works on, and they
 * are mostly kept in a scope of their own so that they are closed before open() runs.
 */
#include "db/migrations/migrations.h"

#include <filesystem>
#include <map>

#include "db/open.h"
#include "db/schema.h"
#include "db_fixture.h"
#include "support/clock.h"
#include "testsupport/manual_clock.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::db::testing {
namespace {

using migrations::Migration;

class MigrationsTest : public DbTest {
protected:
    // Builds an older layout by hand, then lets the current script add what it
    // lacks, as an upgrade would find it.
    void buildLegacy(const std::string& legacyTables, const std::string& rows = "") {
        // The raw connection closes when this helper returns, so open() later meets the file as a
        // stopped program left it.
        auto raw = rawDatabase();
        ASSERT_TRUE(raw);
        auto s = raw->execScript(legacyTables);
        ASSERT_TRUE(s.ok()) << s.error().message;
        // The legacy tables must be there first: the script then passes over them and creates the
        // rest, so the old columns survive until the migrations run.
        s = applySchema(*raw);
        ASSERT_TRUE(s.ok()) << s.error().message;
        // Rows come last because they may fill tables that only the script makes. The genre test
        // inserts into genres and song_genres, which legacyCatalogue() does not create.
        s = raw->execScript(rows);
        ASSERT_TRUE(s.ok()) << s.error().message;
    }

    // A function that returns a value cannot use ASSERT, so a failed open is reported here and
    // comes back as null. The caller has to assert the pointer before using it.
    std::unique_ptr<Database> openOk() {
        auto db = open(dbPath());
        EXPECT_TRUE(db.ok()) << db.error().message;
        return db ? std::move(*db) : nullptr;
    }
};

// songs, artists and albums as they were before the MusicBrainz columns, with
// the legacy comma-separated genre columns.
std::string legacyCatalogue(const std::string& genreColumn = "genre TEXT") {
    // The genre column is spliced in as SQL so that a test can add a constraint, as "genre TEXT
    // UNIQUE" does. It must keep the name genre, because songRow() inserts into it by that name.
    return R"sql(
CREATE TABLE songs (
    id TEXT PRIMARY KEY, title TEXT NOT NULL, artist TEXT NOT NULL, album TEXT NOT NULL,
    original_path TEXT NOT NULL, processed_path TEXT NOT NULL UNIQUE, duration INTEGER NOT NULL,
    cover_path TEXT, )sql" +
           genreColumn + R"sql(, added_at INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'pending',
    album_id TEXT, lufs_integrated REAL, lufs_true_peak REAL, normalized_at INTEGER, artist_id TEXT,
    review_status TEXT NOT NULL DEFAULT 'unreviewed', reviewed_at INTEGER, reviewed_by TEXT
);
CREATE TABLE artists (
    id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, spotify_id TEXT, genres TEXT, image_url TEXT,
    updated_at INTEGER NOT NULL
);
CREATE TABLE albums (
    id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, artist TEXT NOT NULL, cover_song_id TEXT,
    created_at INTEGER NOT NULL
);
)sql";
}

// genreSql goes in as an SQL expression, so a text value brings its own quotes ("'Rock'") and NULL
// stays a real null. The id also forms processed_path, which is UNIQUE, so each song in a test
// needs its own id.
std::string songRow(const std::string& id, const std::string& genreSql) {
    return "INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, genre, "
           "added_at) "
           "VALUES ('" +
           id + "', 't', 'a', 'b', '/in/" + id + "', '/out/" + id + "', 1, " + genreSql + ", 1);";
}

// Gives one "name:source" string for each link, ordered by name, so that comparing the whole
// vector also catches a surplus link or a changed source.
std::vector<std::string> linksOf(Database& db, const std::string& songId) {
    return column(db,
                  "SELECT g.name || ':' || sg.source FROM song_genres sg JOIN genres g ON g.id = sg.genre_id "
                  "WHERE sg.song_id = ? ORDER BY g.name",
                  {songId});
}

TEST_F(MigrationsTest, LegacyGenreColumnsMoveIntoLinksAndAreDropped) {
    // Each song covers one case. s1 has an empty and a blank piece between commas, which must not
    // become genres. s2 already has a jazz link, whose source has to stay spotify. s3 holds only
    // spaces and s4 a null, and neither may gain a link.
    buildLegacy(legacyCatalogue(),
                songRow("s1", "'Rock, Hip-Hop, ,'") + songRow("s2", "'Jazz, Soul'") + songRow("s3", "'   '") +
                    songRow("s4", "NULL") +
                    "INSERT INTO genres (id, name) VALUES ('gj', 'jazz');"
                    "INSERT INTO song_genres (song_id, genre_id, source) VALUES ('s2', 'gj', 'spotify');"
                    "INSERT INTO artists (id, name, genres, updated_at) VALUES "
                    "('a1', 'Artist', 'Lo-Fi Beats, Drum_and_Bass', 1);");
    auto db = openOk();
    ASSERT_TRUE(db);

    // Migration 1 lower-cases only; migration 7 canonicalises and links again.
    EXPECT_EQ(linksOf(*db, "s1"),
              (std::vector<std::string>{"hip-hop:legacy", "hiphop:legacy", "rock:legacy"}));
    // Migration 1 skips a song with links; migration 7 does not.
    EXPECT_EQ(linksOf(*db, "s2"), (std::vector<std::string>{"jazz:spotify", "soul:legacy"}));
    EXPECT_TRUE(linksOf(*db, "s3").empty());
    EXPECT_TRUE(linksOf(*db, "s4").empty());
    // Only the canonical names appear for the artist: 'Lo-Fi Beats' becomes lofi and
    // 'Drum_and_Bass' becomes drum and bass. There is no second, merely lower-cased link of the
    // kind that s1 has with hip-hop.
    EXPECT_EQ(
        column(*db,
               "SELECT g.name || ':' || ag.source FROM artist_genres ag JOIN genres g ON g.id = ag.genre_id "
               "ORDER BY g.name"),
        (std::vector<std::string>{"drum and bass:legacy", "lofi:legacy"}));

    EXPECT_FALSE(*columnExists(*db, "songs", "genre"));
    EXPECT_FALSE(*columnExists(*db, "artists", "genres"));
    // The legacy tables were made without these columns and the script does not alter a table that
    // exists, so finding them here shows that a migration added them.
    EXPECT_TRUE(*columnExists(*db, "artists", "musicbrainz_country"));
    EXPECT_TRUE(*columnExists(*db, "albums", "musicbrainz_release_group_id"));

    // The mapping after the migrations reaches the new genres.
    EXPECT_EQ(
        column(*db,
               "SELECT g.name || '>' || t.slug FROM genre_top_map m JOIN genres g ON g.id = m.genre_id "
               "JOIN top_genres t ON t.id = m.top_genre_id ORDER BY g.name, t.slug"),
        (std::vector<std::string>{"hiphop>hiphop", "jazz>jazz", "lofi>lofi", "rock>rock", "soul>soul"}));
}

TEST_F(MigrationsTest, PlaylistsWithoutDefaultTypeGetColumnIndexAndOrdering) {
    // Times are in seconds, and a fixed moment keeps the distances between playlists exact.
    constexpr std::int64_t now = 1'700'000'000;
    constexpr std::int64_t day = 86'400;
    // listened is SQL text rather than a number, so that "NULL" can stand for a playlist that was
    // not listened to. The id serves as the name too.
    auto playlist = [](const std::string& id, const std::string& user, std::int64_t updated,
                       const std::string& listened, std::int64_t created) {
        return "INSERT INTO playlists (id, user_id, name, created_at, updated_at, last_listened_at) VALUES "
               "('" +
               id + "', '" + user + "', '" + id + "', " + std::to_string(created) + ", " +
               std::to_string(updated) + ", " + listened + ");";
    };
    // This playlists table has no default_type, sort_order or pinned_at, so the migrations have to
    // add all three and work out an order for the rows already in it.
    buildLegacy(R"sql(
CREATE TABLE users (id TEXT PRIMARY KEY, username TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
                    is_admin INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE playlists (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, name TEXT NOT NULL, description TEXT,
                        created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, last_listened_at INTEGER,
                        FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE);
)sql",
                "INSERT INTO users (id, username, password_hash, created_at) VALUES ('u1', 'one', 'h', 1), "
                "('u2', 'two', 'h', 1);" +
                    playlist("A", "u1", now - 30 * day, std::to_string(now - day), 1) +
                    playlist("B", "u1", now, "NULL", 2) + playlist("C", "u1", now - 7 * day, "NULL", 3) +
                    playlist("D", "u2", now - 2 * day, "NULL", 4) +
                    playlist("E", "u2", now - 9 * day, std::to_string(now - 3600), 5) +
                    // Same moment: the later-created playlist comes first.
                    playlist("F", "u2", now - 2 * day, "NULL", 6));
    {
        // The script alone leaves the index to migration 2 on this layout.
        auto raw = rawDatabase();
        // The index needs default_type, which this table still lacks. A count of 0 here and 1
        // after open() shows that a migration made it.
        EXPECT_EQ(
            scalar(*raw, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_playlists_user_default_type'"),
            0);
    }
    auto db = openOk();
    ASSERT_TRUE(db);
    EXPECT_EQ(
        scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_playlists_user_default_type'"), 1);
    EXPECT_TRUE(*columnExists(*db, "playlists", "pinned_at"));
    // Positions start at 0 for each user. For u1, B was updated now, A was listened to a day ago
    // and C was updated seven days ago, giving B0, A1, C2; A's update 30 days ago does not hold it
    // back. For u2, E's listen an hour ago puts it before F and D, although its update is the
    // oldest.
    EXPECT_EQ(column(*db, "SELECT id || sort_order FROM playlists ORDER BY user_id, sort_order"),
              (std::vector<std::string>{"B0", "A1", "C2", "E0", "F1", "D2"}));

    // The partial index allows any number of playlists without a default type
    // and one of each type per user.
    ASSERT_TRUE(db->exec("UPDATE playlists SET default_type = 'liked' WHERE id = 'A'").ok());
    // B belongs to u1, as A does, so this would be that user's second liked playlist. D below
    // belongs to u2 and may take the type.
    auto duplicate = db->exec("UPDATE playlists SET default_type = 'liked' WHERE id = 'B'");
    ASSERT_FALSE(duplicate.ok());
    EXPECT_TRUE(isUniqueViolation(duplicate.error()));
    EXPECT_TRUE(db->exec("UPDATE playlists SET default_type = 'liked' WHERE id = 'D'").ok());
}

TEST_F(MigrationsTest, IndexedLegacyColumnStaysWhenDropColumnCannotRemoveIt) {
    // SQLite refuses to drop a column that an index uses. Migration 7 accepts this one failure and
    // leaves the column where it is.
    buildLegacy(legacyCatalogue() + "CREATE INDEX idx_songs_genre ON songs(genre);", songRow("s1", "'Rock'"));
    auto db = openOk();
    ASSERT_TRUE(db);
    EXPECT_TRUE(*columnExists(*db, "songs", "genre"));
    // The refusal on songs does not end the migration: the artists column is still dropped.
    EXPECT_FALSE(*columnExists(*db, "artists", "genres"));
    EXPECT_EQ(linksOf(*db, "s1"), std::vector<std::string>{"rock:legacy"});
    // All eleven are recorded, migration 7 among them, so the column that stayed does not make
    // later starts try it again.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM schema_migrations"), 11);
}

TEST_F(MigrationsTest, OtherDropColumnFailureFailsOpenAndKeepsEarlierMigrations) {
    // A UNIQUE column cannot be dropped either, but SQLite reports that with a different error,
    // and migration 7 passes it on instead of accepting it.
    buildLegacy(legacyCatalogue("genre TEXT UNIQUE"), songRow("s1", "'Rock'"));
    auto db = open(dbPath());
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.error().message,
              "migration 7 failed: drop songs.genre: cannot drop UNIQUE column: \"genre\"");

    auto raw = rawDatabase();
    // Each migration commits by itself, so the six before the failure stay recorded. Version 7 has
    // no row and remains due at the next start.
    EXPECT_EQ(column(*raw, "SELECT version FROM schema_migrations ORDER BY version"),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    // Migration 7's links were rolled back with it; migration 1's stay.
    EXPECT_EQ(scalar(*raw, "SELECT count(*) FROM song_genres"), 1);
    EXPECT_EQ(scalar(*raw, "SELECT count(*) FROM genres WHERE name = 'rock'"), 1);
}

// A newer build may have changed what its versions stand for; this one would
// write over them without knowing. The file stays as the newer build left it,
// whichever journal it chose.
TEST_F(MigrationsTest, ADatabaseOfANewerVersionIsRefusedAndLeftUntouched) {
    // The last entry is the highest version only because the list is in ascending order, which
    // ListHoldsElevenVersionsInOrder checks.
    const std::int64_t highest = migrations::all().back().version;
    for (const char* journal : {"WAL", "DELETE"}) {
        SCOPED_TRACE(journal);
        // The second round needs an empty folder, or its openOk() would meet the newer version
        // that the first round recorded and be refused.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        ASSERT_TRUE(openOk());
        {
            auto raw = rawDatabase();
            // The choice between WAL and a rollback journal is kept in the file itself, so it
            // still holds when open() reads the file through a new connection.
            ASSERT_TRUE(raw->exec(std::string("PRAGMA journal_mode = ") + journal).ok());
            ASSERT_TRUE(
                raw->exec("INSERT INTO schema_migrations (version, applied_at) VALUES (?, 5)", {highest + 1})
                    .ok());
            ASSERT_TRUE(raw->exec("DROP TABLE top_genres").ok());  // what the newer build no longer has
        }
        // The raw connection is closed by now. In WAL mode, closing the last connection moves the
        // log into the file, so these bytes include the newer version's row.
        const std::string before = testsupport::readFile(dbPath());
        clearLog();

        auto db = open(dbPath());
        ASSERT_FALSE(db.ok());
        EXPECT_EQ(db.error().message,
                  "the database was written by a newer version: its schema is at version " +
                      std::to_string(highest + 1) + ", this version knows up to " + std::to_string(highest));
        EXPECT_EQ(testsupport::readFile(dbPath()), before);
        // openOk() logged its own migrations, hence the clearLog() above. An empty log now means
        // that the refusal came before even the "Running DB migrations" line.
        EXPECT_EQ(logLines(), std::vector<std::string>{});
    }
}

// Every file of the folder by name, with its bytes.
std::map<std::string, std::string> folderBytes(const std::filesystem::path& dir) {
    // Keyed by name, so that two snapshots differ when a file was added, removed or changed.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] = testsupport::readFile(entry.path());
    return files;
}

// Reading the version writes nothing beside the file either: no -wal or -shm
// is made for a checkpointed file, and a log left by a process that was
// killed (its frames holding the newer version) is read, not rewritten.
TEST_F(MigrationsTest, ARefusedStartLeavesEveryByteOfTheFolderAsItWas) {
    const std::int64_t highest = migrations::all().back().version;
    for (const bool logLeftBehind : {false, true}) {
        SCOPED_TRACE(logLeftBehind ? "a log left behind" : "checkpointed");
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        ASSERT_TRUE(openOk());
        std::map<std::string, std::string> left;
        {
            auto raw = rawDatabase();
            ASSERT_TRUE(raw->exec("PRAGMA journal_mode = WAL").ok());
            // With automatic checkpoints off, the newer version's row stays in the log and does
            // not reach the main file while this connection is open.
            ASSERT_TRUE(raw->exec("PRAGMA wal_autocheckpoint = 0").ok());
            ASSERT_TRUE(
                raw->exec("INSERT INTO schema_migrations (version, applied_at) VALUES (?, 5)", {highest + 1})
                    .ok());
            // What a killed process leaves: the file, its log and the log's index.
            if (logLeftBehind) left = folderBytes(dir_);
        }
        // Closing the raw connection merged the log and removed it. Writing back the copies taken
        // while it was open restores the older main file, the log and its index together. In the
        // checkpointed round there are no copies and nothing is written.
        for (const auto& [name, bytes] : left) testsupport::writeFile(dir_ / name, bytes);
        const auto before = folderBytes(dir_);
        // Makes sure that each round really starts from the state it is named after, since the
        // comparison below would pass without a log too.
        ASSERT_EQ(before.count("auralcrate.db-wal"), logLeftBehind ? 1u : 0u);

        auto db = open(dbPath());
        ASSERT_FALSE(db.ok());
        // In the round with a log, the main file alone still says version 11. The newer number can
        // only be found by reading the log as well.
        EXPECT_NE(db.error().message.find("schema is at version " + std::to_string(highest + 1)),
                  std::string::npos)
            << db.error().message;
        EXPECT_EQ(folderBytes(dir_), before);
    }
}

TEST_F(MigrationsTest, MigrationTablesMatchTheScript) {
    // The tables that migrations 4, 5, 8, 9 and 10 create, made by the
    // migrations alone, look exactly like the script's.
    auto fromMigrations = rawDatabase();
    // Versions start at 1 and list positions at 0, hence the minus one. Calling up() directly also
    // keeps schema_migrations out of this database, where it would show up in the unfiltered
    // listing below.
    for (int version : {4, 5, 8, 9, 10}) {
        auto s = migrations::all().at(static_cast<std::size_t>(version - 1)).up(*fromMigrations);
        ASSERT_TRUE(s.ok()) << version << ": " << s.error().message;
    }
    // A second file is needed, because in the first one the script would find these tables already
    // made.
    auto fromScript = Database::openFile((dir_ / "script.db").string());
    ASSERT_TRUE(fromScript.ok());
    ASSERT_TRUE(applySchema(**fromScript).ok());

    // Compares the stored SQL text, so a difference in spacing or column order counts as well.
    // Rows without SQL are the indexes SQLite makes by itself for key and unique constraints.
    const std::string listing =
        "SELECT name || ': ' || sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name";
    auto made = column(*fromMigrations, listing);
    // A fixed count keeps two lists that are both empty or both short from passing as equal.
    EXPECT_EQ(made.size(), 13u);
    auto expected =
        column(**fromScript,
               "SELECT name || ': ' || sql FROM sqlite_master WHERE sql IS NOT NULL AND tbl_name IN "
               "('user_album_links', 'listening_history_aggregates', 'search_history', "
               "'search_song_history', 'user_song_hints', 'user_artist_hints') ORDER BY name");
    EXPECT_EQ(made, expected);
}

TEST_F(MigrationsTest, ListHoldsElevenVersionsInOrder) {
    const auto& list = migrations::all();
    ASSERT_EQ(list.size(), 11u);
    // No gaps and no repeats: tests above find a migration at position version - 1 and take the
    // last entry as the highest version.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].version, static_cast<int>(i + 1));
    EXPECT_EQ(&list, &migrations::all());
}

// Runs small migration lists against an otherwise empty database, where every table found
// afterwards was made by the run.
class RunTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // No script is applied here, so run() has to create schema_migrations itself before it can
        // record anything.
        db_ = rawDatabase();
    }

    // The lambda keeps its own copy of the table name, since it runs after this function has
    // returned. The statement has no IF NOT EXISTS, so applying the same migration twice would
    // fail instead of passing unnoticed.
    static Migration creating(int version, const std::string& table) {
        return {version, "create " + table, [table](Executor& tx) -> Status {
                    auto r = tx.exec("CREATE TABLE " + table + " (x INTEGER)");
                    if (!r) return r.error();
                    return {};
                }};
    }

    bool hasTable(const std::string& name) {
        return scalar(*db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {name}) ==
               1;
    }

    std::unique_ptr<Database> db_;
    // applied_at is taken from this clock, which is why the expected row can be written out as
    // 1@1234567.
    testsupport::ManualClock clock_{1'234'567};
};

TEST_F(RunTest, FailingMigrationIsRolledBackAndStopsTheRun) {
    std::vector<Migration> list = {
        creating(1, "a"),
        {2, "fails halfway",
         [](Executor& tx) -> Status {
             // The table is made before the failure on purpose: only a rollback can explain that b
             // is missing afterwards.
             if (auto r = tx.exec("CREATE TABLE b (x INTEGER)"); !r) return r.error();
             return internal("boom");
         }},
        creating(3, "c"),
    };
    auto s = migrations::run(*db_, list, clock_);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "migration 2 failed: boom");
    EXPECT_TRUE(hasTable("a"));
    EXPECT_FALSE(hasTable("b"));
    EXPECT_FALSE(hasTable("c"));
    EXPECT_EQ(column(*db_, "SELECT version || '@' || applied_at FROM schema_migrations"),
              std::vector<std::string>{"1@1234567"});
    // The line is written before the migration runs, so the failed one appears too. Migration 3
    // has no line because the run stopped before it.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Applying migration 1: create a",
                                                    "Applying migration 2: fails halfway"}));

    // The next start tries the failed migration again, in version order.
    clearLog();
    // Given in reverse to show that the run sorts by version. Migration 1 is already recorded and
    // must be skipped, as table a exists and creating it again would fail.
    std::vector<Migration> fixed = {creating(3, "c"), creating(2, "b"), creating(1, "a")};
    ASSERT_TRUE(migrations::run(*db_, fixed, clock_).ok());
    EXPECT_TRUE(hasTable("b"));
    EXPECT_TRUE(hasTable("c"));
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"Applying migration 2: create b", "Applying migration 3: create c"}));
}

TEST_F(RunTest, BookkeepingFailureRollsBackTheMigration) {
    std::vector<Migration> list = {{4, "records itself", [](Executor& tx) -> Status {
                                        if (auto r = tx.exec("CREATE TABLE d (x INTEGER)"); !r)
                                            return r.error();
                                        // Takes the row that run() itself inserts after up()
                                        // returns, so the migration succeeds and the recording of
                                        // it fails.
                                        auto r = tx.exec("INSERT INTO schema_migrations VALUES (4, 0)");
                                        if (!r) return r.error();
                                        return {};
                                    }}};
    auto s = migrations::run(*db_, list, clock_);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message,
              "migration 4 bookkeeping failed: UNIQUE constraint failed: schema_migrations.version");
    EXPECT_FALSE(hasTable("d"));
    // The row that the migration wrote is gone along with table d, so the migration and its record
    // share one transaction.
    EXPECT_EQ(scalar(*db_, "SELECT count(*) FROM schema_migrations"), 0);
}

TEST_F(RunTest, VersionsOfZeroOrBelowAreNeverApplied) {
    // The two are passed over without an error and the rest of the list still runs. The lowest
    // version that can be applied is 1.
    std::vector<Migration> list = {creating(0, "zero"), creating(-1, "negative"), creating(1, "one")};
    ASSERT_TRUE(migrations::run(*db_, list, clock_).ok());
    EXPECT_FALSE(hasTable("zero"));
    EXPECT_FALSE(hasTable("negative"));
    EXPECT_TRUE(hasTable("one"));
}

}  // namespace
}  // namespace auralcrate::db::testing
