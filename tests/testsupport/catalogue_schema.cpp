/*
 * Builds an in-memory SQLite database from a table script kept in this source, instead of running
 * the program's schema code. Opening comes first, then foreign key enforcement, then the tables. A
 * failed open returns null, while a failure in the later steps is reported to the running test and
 * the database is still returned.
 */
#include "testsupport/catalogue_schema.h"

#include <gtest/gtest.h>

namespace auralcrate::testsupport {
namespace {

// Link rows go with their parents: deleting a user removes that user's playlists and, through
// them, their playlist_songs rows. Columns such as songs.album_id and albums.cover_song_id have no
// foreign key, so they may hold ids that match no row. Here songs.album is NOT NULL and
// processed_path is UNIQUE, so a song needs an album text and a path of its own. A statement on a
// table outside this script, such as listening_history, fails.
constexpr const char* kCatalogueTables = R"sql(
CREATE TABLE songs (
  id TEXT PRIMARY KEY, title TEXT NOT NULL, artist TEXT NOT NULL, album TEXT NOT NULL,
  original_path TEXT NOT NULL, processed_path TEXT NOT NULL UNIQUE, duration INTEGER NOT NULL,
  cover_path TEXT, musicbrainz_recording_id TEXT, musicbrainz_release_id TEXT, added_at INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending', album_id TEXT, lufs_integrated REAL, lufs_true_peak REAL,
  normalized_at INTEGER, artist_id TEXT, review_status TEXT NOT NULL DEFAULT 'unreviewed',
  reviewed_at INTEGER, reviewed_by TEXT);
CREATE TABLE users (
  id TEXT PRIMARY KEY, username TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
  is_admin INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE playlists (
  id TEXT PRIMARY KEY, user_id TEXT NOT NULL, name TEXT NOT NULL, description TEXT, default_type TEXT,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, last_listened_at INTEGER,
  sort_order INTEGER NOT NULL DEFAULT 0, pinned_at INTEGER,
  FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE);
CREATE TABLE albums (
  id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, artist TEXT NOT NULL, cover_song_id TEXT,
  musicbrainz_release_id TEXT, musicbrainz_release_group_id TEXT, created_at INTEGER NOT NULL);
CREATE TABLE artists (
  id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, spotify_id TEXT, musicbrainz_id TEXT,
  musicbrainz_sort_name TEXT, musicbrainz_disambiguation TEXT, musicbrainz_type TEXT,
  musicbrainz_country TEXT, image_url TEXT, updated_at INTEGER NOT NULL);
CREATE TABLE genres (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE song_genres (
  song_id TEXT NOT NULL, genre_id TEXT NOT NULL, source TEXT NOT NULL DEFAULT 'auto',
  PRIMARY KEY (song_id, genre_id),
  FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE,
  FOREIGN KEY (genre_id) REFERENCES genres(id) ON DELETE CASCADE);
CREATE TABLE playlist_songs (
  id TEXT PRIMARY KEY, playlist_id TEXT NOT NULL, song_id TEXT NOT NULL, position INTEGER NOT NULL,
  added_at INTEGER NOT NULL,
  FOREIGN KEY (playlist_id) REFERENCES playlists(id) ON DELETE CASCADE,
  FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE,
  UNIQUE (playlist_id, song_id));
CREATE TABLE song_artists (
  song_id TEXT NOT NULL, artist_id TEXT NOT NULL, is_primary INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (song_id, artist_id),
  FOREIGN KEY (song_id) REFERENCES songs(id) ON DELETE CASCADE,
  FOREIGN KEY (artist_id) REFERENCES artists(id) ON DELETE CASCADE);
)sql";

}  // namespace

std::unique_ptr<db::Database> openCatalogueDatabase() {
    // An in-memory database belongs to its connection, so tests share no rows and the data is gone
    // once it closes.
    auto opened = db::Database::openFile(":memory:");
    if (!opened) {
        ADD_FAILURE() << opened.error().message;
        return nullptr;
    }
    auto database = std::move(*opened);
    if (auto done = database->execScript("PRAGMA foreign_keys = ON;"); !done)
        ADD_FAILURE() << done.error().message;
    if (auto done = database->execScript(kCatalogueTables); !done) ADD_FAILURE() << done.error().message;
    return database;
}

}  // namespace auralcrate::testsupport
