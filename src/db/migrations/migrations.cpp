/*
 * Brings a database up to the current schema by running numbered migrations in order and recording
 * each in schema_migrations. run reads the recorded versions, sorts the list and hands each
 * version not yet recorded to apply, which gives it a transaction of its own. refuseNewerDatabase
 * is a separate check on a path, meant to come before the database is opened for writing and
 * migrated. It compares the newest recorded version with the highest one listed in all.
 */
#include "db/migrations/migrations.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "db/migrations/v0_4/v0_4.h"
#include "db/migrations/v0_5/v0_5.h"
#include "db/migrations/v0_6/v0_6.h"
#include "db/schema.h"
#include "support/log.h"

namespace auralcrate::db::migrations {
namespace {

// Creates the bookkeeping table when it is missing, so a new database yields an empty set instead
// of an error.
Result<std::set<std::int64_t>> appliedVersions(Database& database) {
    auto created = database.exec(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT "
        "NULL)");
    if (!created) return created.error();
    auto rows = database.query("SELECT version FROM schema_migrations");
    if (!rows) return rows.error();
    std::set<std::int64_t> versions;
    for (const auto& row : rows->rows) versions.insert(row.integer(0));
    return versions;
}

// The schema change and its record share one transaction: either both are stored or neither is,
// and a failed migration is tried again on the next run.
Status apply(Database& database, const Migration& migration, const Clock& clock) {
    log::printf("Applying migration {}: {}", migration.version, migration.description);
    auto tx = database.begin();
    if (!tx) return tx.error();
    const std::string version = std::to_string(migration.version);
    if (auto s = migration.up(*tx); !s) {
        tx->rollback();
        return s.error().wrap("migration " + version + " failed: ");
    }
    auto recorded = tx->exec("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)",
                             {static_cast<std::int64_t>(migration.version), clock.nowSeconds()});
    if (!recorded) {
        tx->rollback();
        return recorded.error().wrap("migration " + version + " bookkeeping failed: ");
    }
    return tx->commit();
}

}  // namespace

const std::vector<Migration>& all() {
    // The number is what a database remembers. A step that has been recorded there is not run
    // again, so a later change needs a new entry with a new, higher number.
    static const std::vector<Migration> list = {
        {1, "backfill song genres into song_genres", v0_4::migrateSongGenres},
        {2, "add playlist default type column", v0_4::addPlaylistDefaultType},
        {3, "add playlist ordering and pinned state", v0_4::addPlaylistOrderingAndPinned},
        {4, "add user album links", v0_4::addUserAlbumLinks},
        {5, "add listening history aggregates", v0_4::addListeningHistoryAggregates},
        {6, "add MusicBrainz metadata columns", v0_5::addMusicBrainzColumns},
        {7, "cleanup legacy genre columns", v0_5::cleanupLegacyGenreColumns},
        {8, "add search history table", v0_5::addSearchHistory},
        {9, "add search song history table", v0_5::addSearchSongHistory},
        {10, "add recommendation hint tables", v0_5::addRecommendationHints},
        {11, "add duplicate look-up indexes", v0_6::addDuplicateLookupIndexes},
    };
    return list;
}

// Starts from 0, so an empty list gives 0.
std::int64_t highestKnownVersion() {
    std::int64_t highest = 0;
    for (const Migration& m : all()) highest = std::max<std::int64_t>(highest, m.version);
    return highest;
}

Status refuseNewerDatabase(const std::string& path) {
    // In-memory databases and names that start with "file:" are not plain paths that stat could
    // look up, so they pass unchecked.
    if (path == ":memory:" || path.rfind("file:", 0) == 0) return {};
    struct stat st {};
    // Only a file that does not exist counts as a new database. Any other stat failure goes on to
    // the open below, which can report it.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
    // Read without writing: a refused file stays exactly as it was.
    auto opened = Database::openUntouched(path);
    if (!opened) return opened.error();
    Database& database = **opened;
    auto recorded = tableExists(database, "schema_migrations");
    if (!recorded) return recorded.error();
    // Without the bookkeeping table no migration was ever recorded, so the file cannot be newer.
    if (!*recorded) return {};
    auto newest = database.queryRow("SELECT MAX(version) FROM schema_migrations");
    if (!newest) return newest.error();
    const std::int64_t version = newest->has_value() ? (*newest)->integer(0) : 0;
    const std::int64_t known = highestKnownVersion();
    // With 11 as the highest known version, a database at 11 or below passes and one at 12 is
    // refused.
    if (version <= known) return {};
    return conflict("the database was written by a newer version: its schema is at version " +
                    std::to_string(version) + ", this version knows up to " + std::to_string(known));
}

Status run(Database& database) {
    return run(database, all(), SystemClock::instance());
}

Status run(Database& database, const std::vector<Migration>& list, const Clock& clock) {
    auto applied = appliedVersions(database);
    if (!applied) return applied.error();
    std::vector<const Migration*> ordered;
    for (const auto& m : list) ordered.push_back(&m);
    // Sorts pointers, which leaves the caller's list untouched and allows it to be in any order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Migration* a, const Migration* b) { return a->version < b->version; });
    for (const Migration* m : ordered) {
        // Each version is checked on its own, not against the highest one recorded: with 1, 2 and
        // 4 recorded, 3 still runs. Numbers of 0 or less are skipped.
        if (m->version <= 0 || applied->count(m->version) > 0) continue;
        // The first failure stops the run, since later migrations may build on this one; those
        // already committed stay.
        if (auto s = apply(database, *m, clock); !s) return s;
    }
    return {};
}

}  // namespace auralcrate::db::migrations
