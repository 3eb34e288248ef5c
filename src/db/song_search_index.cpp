/*
 * Sets up the full-text search table, its triggers and the title index by running one SQL script.
 * Writes to songs then work in pairs: a BEFORE trigger notes the rowids that could be replaced,
 * and an AFTER trigger removes the entries of noted rows that are gone, empties the notes and, for
 * an insert, adds the new entry. Say row 7 holds a path and INSERT OR REPLACE stores the same path
 * as row 9: 7 is noted, vanishes from songs, and the AFTER trigger drops entry 7 and adds entry 9.
 */
#include "db/song_search_index.h"

namespace auralcrate::db {
namespace {

// The index keeps its own copy of the three texts (not an external-content
// table): a row that is not indexed yet can then be deleted or updated
// through the triggers without corrupting the index, so the triggers can be
// in force while an older database is still being filled.
constexpr std::string_view kScript = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS song_search USING fts5(title, artist, album, tokenize = 'trigram');

-- An insert may replace rows (INSERT OR REPLACE, which deletes them without
-- firing delete triggers unless recursive triggers are on), be ignored (INSERT
-- OR IGNORE) or become an update (an upsert). Only the first must take
-- entries away, and only once it happened: the rows it could replace are
-- noted before the insert, and after an insert that took place the entries
-- of those no longer in songs go. An ignored insert or an upsert fires no
-- insert trigger afterwards and leaves every entry as it was; the notes it
-- leaves name rows that still exist and are cleared by the next insert. A
-- table, not a temporary one: these triggers may fire on any connection.
CREATE TABLE IF NOT EXISTS song_search_displaced (song_rowid INTEGER PRIMARY KEY);

-- What deleted the entries of the rows an insert could replace, before it
-- was known whether the insert replaced anything.
DROP TRIGGER IF EXISTS song_search_replace;
CREATE TRIGGER IF NOT EXISTS song_search_note_displaced BEFORE INSERT ON songs BEGIN
    INSERT OR IGNORE INTO song_search_displaced (song_rowid)
        SELECT rowid FROM songs WHERE id = new.id OR processed_path = new.processed_path;
END;

-- Made anew at every start: a database from before the notes holds an insert
-- trigger of this name that left the clean-up to the entry deleted up front.
DROP TRIGGER IF EXISTS song_search_insert;
CREATE TRIGGER song_search_insert AFTER INSERT ON songs BEGIN
    DELETE FROM song_search WHERE rowid = new.rowid OR rowid IN
        (SELECT song_rowid FROM song_search_displaced d
         WHERE NOT EXISTS (SELECT 1 FROM songs s WHERE s.rowid = d.song_rowid));
    DELETE FROM song_search_displaced;
    INSERT INTO song_search (rowid, title, artist, album) VALUES (new.rowid, new.title, new.artist, new.album);
END;

-- An update that replaces another row (UPDATE OR REPLACE of processed_path)
-- deletes that row silently too.
CREATE TRIGGER IF NOT EXISTS song_search_note_displaced_by_update BEFORE UPDATE OF id, processed_path ON songs BEGIN
    INSERT OR IGNORE INTO song_search_displaced (song_rowid)
        SELECT rowid FROM songs WHERE rowid != old.rowid AND (id = new.id OR processed_path = new.processed_path);
END;

CREATE TRIGGER IF NOT EXISTS song_search_update AFTER UPDATE OF title, artist, album ON songs BEGIN
    DELETE FROM song_search WHERE rowid = old.rowid;
    INSERT INTO song_search (rowid, title, artist, album) VALUES (new.rowid, new.title, new.artist, new.album);
END;

CREATE TRIGGER IF NOT EXISTS song_search_update_displaced AFTER UPDATE OF id, processed_path ON songs BEGIN
    DELETE FROM song_search WHERE rowid IN
        (SELECT song_rowid FROM song_search_displaced d
         WHERE NOT EXISTS (SELECT 1 FROM songs s WHERE s.rowid = d.song_rowid));
    DELETE FROM song_search_displaced;
END;

CREATE TRIGGER IF NOT EXISTS song_search_delete AFTER DELETE ON songs BEGIN
    DELETE FROM song_search WHERE rowid = old.rowid;
END;

-- The search takes the first songs of a large match in title order.
CREATE INDEX IF NOT EXISTS idx_songs_title ON songs(title);
)sql";

}  // namespace

// Needs an existing songs table, since SQLite refuses a trigger or an index on a table it does not
// have. Dropping a table also drops its triggers, so a migration that rebuilds songs has to come
// first or the index would stop following the writes. Repeated runs keep what exists: a changed
// body of a trigger made with IF NOT EXISTS reaches an older database only if the script drops the
// old trigger first.
Status ensureSongSearchIndex(Executor& executor) {
    // The prefix tells a failure here apart from one in another step of the start.
    if (auto s = executor.execScript(kScript); !s) return Error("search index: " + s.error().message);
    return {};
}

}  // namespace auralcrate::db
