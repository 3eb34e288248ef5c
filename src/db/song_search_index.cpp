#include "db/song_search_index.h"

namespace auralcrate::db {
namespace {

// The index keeps its own copy of the three texts (not an external-content
// table): a row that is not indexed yet can then be deleted or updated
// through the triggers without corrupting the index, so the triggers can be
// in force while an older database is still being filled.
constexpr std::string_view kScript = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS song_search USING fts5(title, artist, album, tokenize = 'trigram');

-- INSERT OR REPLACE deletes the row it replaces without firing delete
-- triggers, so the replaced row's entry goes before the insert.
CREATE TRIGGER IF NOT EXISTS song_search_replace BEFORE INSERT ON songs BEGIN
    DELETE FROM song_search WHERE rowid IN
        (SELECT rowid FROM songs WHERE id = new.id OR processed_path = new.processed_path);
END;

CREATE TRIGGER IF NOT EXISTS song_search_insert AFTER INSERT ON songs BEGIN
    INSERT INTO song_search (rowid, title, artist, album) VALUES (new.rowid, new.title, new.artist, new.album);
END;

CREATE TRIGGER IF NOT EXISTS song_search_update AFTER UPDATE OF title, artist, album ON songs BEGIN
    DELETE FROM song_search WHERE rowid = old.rowid;
    INSERT INTO song_search (rowid, title, artist, album) VALUES (new.rowid, new.title, new.artist, new.album);
END;

CREATE TRIGGER IF NOT EXISTS song_search_delete AFTER DELETE ON songs BEGIN
    DELETE FROM song_search WHERE rowid = old.rowid;
END;

-- The search takes the first songs of a large match in title order.
CREATE INDEX IF NOT EXISTS idx_songs_title ON songs(title);
)sql";

}  // namespace

Status ensureSongSearchIndex(Executor& executor) {
    if (auto s = executor.execScript(kScript); !s) return Error("search index: " + s.error().message);
    return {};
}

}  // namespace auralcrate::db
