#include "db/schema.h"

#include "db/genres.h"

namespace auralcrate::db {
namespace {

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS songs (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    artist TEXT NOT NULL,
    album TEXT NOT NULL,
    original_path TEXT NOT NULL,
    processed_path TEXT NOT NULL UNIQUE,
    duration INTEGER NOT NULL,
    cover_path TEXT,
    musicbrainz_recording_id TEXT,
    musicbrainz_release_id TEXT,
    added_at INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    album_id TEXT,
    lufs_integrated REAL,
    lufs_true_peak REAL,
    normalized_at INTEGER,
    artist_id TEXT,
    review_status TEXT NOT NULL DEFAULT 'unreviewed',
    reviewed_at INTEGER,
    reviewed_by TEXT
);
CREATE INDEX IF NOT EXISTS idx_songs_status ON songs(status);
CREATE INDEX IF NOT EXISTS idx_songs_artist_album ON songs(artist, album, title);
CREATE INDEX IF NOT EXISTS idx_songs_album_id ON songs(album_id);
-- Newest songs of a status without touching the table: the missing-genre page
-- stops after its rows, and its count reads only this index besides the links.
CREATE INDEX IF NOT EXISTS idx_songs_status_added ON songs(status, added_at, id);
-- The ingest pass's duplicate look-up: ready songs by folded artist and title
-- (the expressions exactly as its query writes them), and songs by the source
-- they were imported from.
CREATE INDEX IF NOT EXISTS idx_songs_duplicate_key ON songs(LOWER(TRIM(artist)), LOWER(TRIM(title))) WHERE status = 'ready';
CREATE INDEX IF NOT EXISTS idx_songs_original_path ON songs(original_path);

CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

-- Secrets the server makes once and keeps (the key that signs device marks);
-- the database inspector cannot read their values.
CREATE TABLE IF NOT EXISTS server_keys (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS pending_metadata (
    id TEXT PRIMARY KEY,
    file_path TEXT NOT NULL UNIQUE,
    suggested_title TEXT,
    suggested_artist TEXT,
    suggested_album TEXT,
    error TEXT,
    created_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    is_admin INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS listening_history (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    song_id TEXT NOT NULL,
    played_at INTEGER NOT NULL,
    listened_ms INTEGER,
    duration_ms INTEGER,
    skipped INTEGER NOT NULL DEFAULT 0,
    skip_ms INTEGER,
    context_song_id TEXT,
    source TEXT,
    skip_ranges TEXT,
    listening_mode TEXT,
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
    FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_listening_history_user ON listening_history(user_id, played_at DESC);
CREATE INDEX IF NOT EXISTS idx_listening_history_user_song ON listening_history(user_id, song_id);
-- Covers the per-song sums of the recommender and the weekly aggregates: one
-- user's listens in song order without a look-up into the table per listen.
CREATE INDEX IF NOT EXISTS idx_listening_history_user_song_totals
    ON listening_history(user_id, song_id, played_at, skipped, listening_mode, listened_ms);

CREATE TABLE IF NOT EXISTS search_history (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    query TEXT NOT NULL,
    last_used_at INTEGER NOT NULL,
    use_count INTEGER NOT NULL DEFAULT 1,
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_search_history_user_query ON search_history(user_id, query);
CREATE INDEX IF NOT EXISTS idx_search_history_user_recent ON search_history(user_id, last_used_at DESC);

CREATE TABLE IF NOT EXISTS search_song_history (
    user_id TEXT NOT NULL,
    song_id TEXT NOT NULL,
    last_interacted_at INTEGER NOT NULL,
    interact_count INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (user_id, song_id),
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
    FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_search_song_history_user_recent ON search_song_history(user_id, last_interacted_at DESC);

CREATE TABLE IF NOT EXISTS playlists (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    default_type TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    last_listened_at INTEGER,
    sort_order INTEGER NOT NULL DEFAULT 0,
    pinned_at INTEGER,
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS albums (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    artist TEXT NOT NULL,
    cover_song_id TEXT,
    musicbrainz_release_id TEXT,
    musicbrainz_release_group_id TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_albums_name ON albums(name);

CREATE TABLE IF NOT EXISTS user_album_links (
    user_id TEXT NOT NULL,
    album_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, album_id),
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
    FOREIGN KEY (album_id) REFERENCES albums(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_user_album_links_user ON user_album_links(user_id);

CREATE TABLE IF NOT EXISTS artists (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    spotify_id TEXT,
    musicbrainz_id TEXT,
    musicbrainz_sort_name TEXT,
    musicbrainz_disambiguation TEXT,
    musicbrainz_type TEXT,
    musicbrainz_country TEXT,
    image_url TEXT,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_artists_name ON artists(name);

CREATE TABLE IF NOT EXISTS genres (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);

CREATE TABLE IF NOT EXISTS top_genres (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    slug TEXT NOT NULL UNIQUE
);

CREATE TABLE IF NOT EXISTS genre_top_map (
    genre_id TEXT NOT NULL,
    top_genre_id TEXT NOT NULL,
    confidence REAL NOT NULL DEFAULT 1.0,
    source TEXT NOT NULL DEFAULT 'auto',
    PRIMARY KEY (genre_id, top_genre_id),
    FOREIGN KEY (genre_id) REFERENCES genres(id) ON DELETE CASCADE,
    FOREIGN KEY (top_genre_id) REFERENCES top_genres(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_genre_top_map_genre ON genre_top_map(genre_id);
CREATE INDEX IF NOT EXISTS idx_genre_top_map_top ON genre_top_map(top_genre_id);

CREATE TABLE IF NOT EXISTS artist_genres (
    artist_id TEXT NOT NULL,
    genre_id TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT 'spotify',
    PRIMARY KEY (artist_id, genre_id),
    FOREIGN KEY (artist_id) REFERENCES artists(id) ON DELETE CASCADE,
    FOREIGN KEY (genre_id) REFERENCES genres(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_artist_genres_artist ON artist_genres(artist_id);
CREATE INDEX IF NOT EXISTS idx_artist_genres_genre ON artist_genres(genre_id);

CREATE TABLE IF NOT EXISTS song_genres (
    song_id TEXT NOT NULL,
    genre_id TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT 'auto',
    PRIMARY KEY (song_id, genre_id),
    FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE,
    FOREIGN KEY (genre_id) REFERENCES genres(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_song_genres_song ON song_genres(song_id);
CREATE INDEX IF NOT EXISTS idx_song_genres_genre ON song_genres(genre_id);

CREATE TABLE IF NOT EXISTS playlist_songs (
    id TEXT PRIMARY KEY,
    playlist_id TEXT NOT NULL,
    song_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    added_at INTEGER NOT NULL,
    FOREIGN KEY (playlist_id) REFERENCES playlists(id) ON DELETE CASCADE,
    FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE,
    UNIQUE (playlist_id, song_id)
);
CREATE INDEX IF NOT EXISTS idx_playlist_songs ON playlist_songs(playlist_id, position);
CREATE INDEX IF NOT EXISTS idx_playlist_songs_song ON playlist_songs(song_id);

CREATE TABLE IF NOT EXISTS cache (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS listening_history_aggregates (
    user_id TEXT NOT NULL,
    bucket_start INTEGER NOT NULL,
    bucket_end INTEGER NOT NULL,
    play_count INTEGER NOT NULL DEFAULT 0,
    listen_ms INTEGER NOT NULL DEFAULT 0,
    top_songs_json TEXT NOT NULL DEFAULT '[]',
    top_artists_json TEXT NOT NULL DEFAULT '[]',
    top_genres_json TEXT NOT NULL DEFAULT '[]',
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, bucket_start),
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_listening_history_aggregates_user ON listening_history_aggregates(user_id, bucket_start DESC);

CREATE TABLE IF NOT EXISTS user_preferences (
    user_id TEXT PRIMARY KEY,
    normalize_volume INTEGER NOT NULL DEFAULT 0,
    boost_quiet_songs INTEGER NOT NULL DEFAULT 0,
    rec_familiarity REAL NOT NULL DEFAULT 0.5,
    rec_exploration REAL NOT NULL DEFAULT 0.5,
    rec_recency REAL NOT NULL DEFAULT 0.5,
    rec_enabled INTEGER NOT NULL DEFAULT 0,
    listening_mode TEXT NOT NULL DEFAULT 'default',
    rec_reset_at INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS user_song_hints (
    user_id TEXT NOT NULL,
    song_id TEXT NOT NULL,
    weight REAL NOT NULL,
    updated_at INTEGER NOT NULL,
    source TEXT NOT NULL DEFAULT 'explicit',
    PRIMARY KEY (user_id, song_id),
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
    FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_user_song_hints_user ON user_song_hints(user_id, updated_at DESC);

CREATE TABLE IF NOT EXISTS user_artist_hints (
    user_id TEXT NOT NULL,
    artist_id TEXT NOT NULL,
    weight REAL NOT NULL,
    updated_at INTEGER NOT NULL,
    source TEXT NOT NULL DEFAULT 'explicit',
    PRIMARY KEY (user_id, artist_id, source),
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
    FOREIGN KEY (artist_id) REFERENCES artists(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_user_artist_hints_user ON user_artist_hints(user_id, updated_at DESC);

CREATE TABLE IF NOT EXISTS song_artists (
    song_id TEXT NOT NULL,
    artist_id TEXT NOT NULL,
    is_primary INTEGER NOT NULL DEFAULT 0,
    position INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (song_id, artist_id),
    FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE,
    FOREIGN KEY (artist_id) REFERENCES artists(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_song_artists_song ON song_artists(song_id);
CREATE INDEX IF NOT EXISTS idx_song_artists_artist ON song_artists(artist_id);

-- Songs imported from a source that looked damaged: their sources are all an
-- administrator has to repair the song from, so no later pass deletes a file
-- that duplicates one of them.
CREATE TABLE IF NOT EXISTS damaged_imports (
    song_id TEXT PRIMARY KEY,
    source_path TEXT NOT NULL,
    found_at INTEGER NOT NULL,
    FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS debug_error_events (
    id TEXT PRIMARY KEY,
    platform TEXT NOT NULL,
    user_agent TEXT,
    app_version TEXT,
    page TEXT,
    name TEXT,
    message TEXT NOT NULL,
    stack TEXT,
    context_json TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_debug_error_events_platform ON debug_error_events(platform);
CREATE INDEX IF NOT EXISTS idx_debug_error_events_created_at ON debug_error_events(created_at);
CREATE INDEX IF NOT EXISTS idx_dee_message ON debug_error_events(message);

CREATE TABLE IF NOT EXISTS song_flags (
    id TEXT PRIMARY KEY,
    song_id TEXT NOT NULL,
    flag_type TEXT NOT NULL,
    created_by TEXT NOT NULL,
    reason TEXT,
    status TEXT NOT NULL DEFAULT 'pending',
    created_at INTEGER NOT NULL,
    resolved_at INTEGER,
    resolved_by TEXT,
    resolution_action TEXT,
    FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE,
    FOREIGN KEY (created_by) REFERENCES users(id),
    FOREIGN KEY (resolved_by) REFERENCES users(id)
);
CREATE INDEX IF NOT EXISTS idx_song_flags_song ON song_flags(song_id);
CREATE INDEX IF NOT EXISTS idx_song_flags_status ON song_flags(status);
CREATE INDEX IF NOT EXISTS idx_song_flags_type ON song_flags(flag_type);
-- The review list reads a status newest first straight from this index
-- (the rowid breaks ties) instead of sorting every record it builds.
CREATE INDEX IF NOT EXISTS idx_song_flags_status_created ON song_flags(status, created_at);

CREATE TABLE IF NOT EXISTS album_flags (
    id TEXT PRIMARY KEY,
    album_id TEXT NOT NULL,
    flag_type TEXT NOT NULL,
    created_by TEXT NOT NULL,
    reason TEXT,
    status TEXT NOT NULL DEFAULT 'pending',
    created_at INTEGER NOT NULL,
    resolved_at INTEGER,
    resolved_by TEXT,
    resolution_action TEXT,
    FOREIGN KEY (album_id) REFERENCES albums(id) ON DELETE CASCADE,
    FOREIGN KEY (created_by) REFERENCES users(id),
    FOREIGN KEY (resolved_by) REFERENCES users(id)
);
CREATE INDEX IF NOT EXISTS idx_album_flags_album ON album_flags(album_id);
CREATE INDEX IF NOT EXISTS idx_album_flags_status ON album_flags(status);
CREATE INDEX IF NOT EXISTS idx_album_flags_type ON album_flags(flag_type);
CREATE INDEX IF NOT EXISTS idx_album_flags_status_created ON album_flags(status, created_at);

-- Audio put under its final name whose song is not stored yet: written just
-- before the rename, deleted in the song's own transaction. A row that
-- outlives its import (the process was killed) names a file no song owns.
CREATE TABLE IF NOT EXISTS unfinished_imports (
    processed_path TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    created_at INTEGER NOT NULL
);

-- Kept sources of songs the administrator deleted, which a pass must not
-- import again: by path with its size and modification time, or by content.
CREATE TABLE IF NOT EXISTS deleted_sources (
    source_path TEXT NOT NULL,
    size INTEGER NOT NULL,
    modified_ns INTEGER NOT NULL,
    content_sha256 TEXT NOT NULL,
    title TEXT NOT NULL,
    artist TEXT NOT NULL,
    deleted_at INTEGER NOT NULL,
    PRIMARY KEY (source_path, content_sha256)
);
CREATE INDEX IF NOT EXISTS idx_deleted_sources_size ON deleted_sources(size);
)sql";

}  // namespace

Status applySchema(Executor& executor) {
    if (auto s = executor.execScript(kSchema); !s) return s;
    auto hasDefaultType = columnExists(executor, "playlists", "default_type");
    if (!hasDefaultType) return hasDefaultType.error();
    if (*hasDefaultType) {
        if (auto r = executor.exec(kPlaylistDefaultTypeIndex); !r) return r.error();
    }
    return {};
}

Status ensureSchema(Executor& executor) {
    if (auto s = applySchema(executor); !s) return s;
    return seedTopGenres(executor);
}

Result<bool> tableExists(Executor& executor, const std::string& name) {
    auto row = executor.queryRow("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {name});
    if (!row) return row.error();
    return row->has_value();
}

Result<bool> columnExists(Executor& executor, const std::string& table, const std::string& column) {
    // The table-valued form of PRAGMA table_info takes the table name as a bound
    // value, so no name is ever pasted into the statement.
    auto rows = executor.query("SELECT name FROM pragma_table_info(?)", {table});
    if (!rows) return rows.error();
    for (const auto& row : rows->rows) {
        if (row.text(0) == column) return true;
    }
    return false;
}

}  // namespace auralcrate::db
