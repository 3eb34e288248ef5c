// The inspector's entries: fixed views of the tables the server keeps, and one
// automatic entry per further table the database holds.

export interface InspectorEntry {
  key: string;
  title: string;
  query: string;
  // The table "Delete Table" drops.
  table: string;
  pinned: boolean;
}

const pinned = (key: string, title: string, query: string): InspectorEntry => ({ key, title, query, table: key, pinned: true });

// Secrets stay out: the Spotify client secret row, session ids and password hashes.
export const pinnedQueries: readonly InspectorEntry[] = [
  pinned('songs', 'songs (sample)', 'SELECT id, title, artist, album, duration, added_at, status FROM songs ORDER BY id DESC LIMIT 25;'),
  pinned(
    'settings',
    'settings',
    "SELECT key, value FROM settings WHERE key != 'spotifyClientSecret' ORDER BY key LIMIT 50;",
  ),
  pinned(
    'pending_metadata',
    'pending_metadata (latest)',
    'SELECT id, file_path, suggested_title, suggested_artist, suggested_album, error, created_at FROM pending_metadata ORDER BY created_at DESC LIMIT 25;',
  ),
  pinned('users', 'users (safe columns)', 'SELECT id, username, is_admin, created_at FROM users ORDER BY id DESC LIMIT 25;'),
  pinned(
    'sessions',
    'sessions (latest)',
    'SELECT user_id, created_at, expires_at FROM sessions ORDER BY created_at DESC LIMIT 25;',
  ),
  pinned(
    'listening_history',
    'listening_history (latest)',
    'SELECT id, user_id, song_id, played_at FROM listening_history ORDER BY played_at DESC LIMIT 25;',
  ),
  pinned(
    'playlists',
    'playlists (latest)',
    'SELECT id, user_id, name, description, created_at, updated_at FROM playlists ORDER BY updated_at DESC LIMIT 25;',
  ),
  pinned(
    'artists',
    'artists (latest)',
    'SELECT id, name, spotify_id, image_url, updated_at FROM artists ORDER BY updated_at DESC LIMIT 25;',
  ),
  pinned('genres', 'genres', 'SELECT id, name FROM genres ORDER BY name ASC LIMIT 25;'),
  pinned(
    'artist_genres',
    'artist_genres (names, genres)',
    'SELECT ag.artist_id, a.name AS artist_name, g.name AS genre_name FROM artist_genres ag JOIN artists a ON ag.artist_id = a.id JOIN genres g ON ag.genre_id = g.id ORDER BY ag.artist_id DESC, g.name ASC LIMIT 50;',
  ),
  pinned(
    'playlist_songs',
    'playlist_songs (by newest)',
    'SELECT id, playlist_id, song_id, position, added_at FROM playlist_songs ORDER BY added_at DESC LIMIT 25;',
  ),
  pinned('cache', 'cache (latest)', 'SELECT key, value, updated_at FROM cache ORDER BY updated_at DESC LIMIT 50;'),
  pinned(
    'user_preferences',
    'user_preferences',
    'SELECT up.*, u.username FROM user_preferences up JOIN users u ON up.user_id = u.id ORDER BY u.username LIMIT 25;',
  ),
  pinned(
    'song_artists',
    'song_artists (latest links)',
    'SELECT song_id, artist_id, is_primary, position FROM song_artists ORDER BY song_id DESC, position ASC LIMIT 25;',
  ),
  pinned(
    'genre_top_map',
    'genre_top_map',
    'SELECT g.name AS genre_name, tg.name AS top_genre_name, gtm.confidence, gtm.source FROM genre_top_map gtm JOIN genres g ON gtm.genre_id = g.id JOIN top_genres tg ON gtm.top_genre_id = tg.id ORDER BY g.name ASC LIMIT 50;',
  ),
];

export const customQueryKey = 'custom';

export const defaultCustomQuery = "SELECT name, sql FROM sqlite_master WHERE type IN ('table','index') ORDER BY type, name;";

export const tableListingQuery =
  "SELECT name, type FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%' ORDER BY type, name;";

// A name as an SQL identifier: in double quotes, inner quotes doubled.
export function quoteIdentifier(name: string): string {
  return `"${name.replaceAll('"', '""')}"`;
}

export interface DatabaseTable {
  name: string;
  type: 'table' | 'view';
}

export function autoEntry(name: string): InspectorEntry {
  return {
    key: `auto:${name}`,
    title: `${name} (auto)`,
    query: `SELECT * FROM ${quoteIdentifier(name)} LIMIT 25;`,
    table: name,
    pinned: false,
  };
}

const pinnedKeys = new Set(pinnedQueries.map((entry) => entry.key));

// The automatic entries for tables that are neither pinned nor present yet.
export function newAutoEntries(tables: DatabaseTable[], present: readonly InspectorEntry[]): InspectorEntry[] {
  const known = new Set(present.map((entry) => entry.key));
  return tables
    .filter((table) => table.type === 'table' && !pinnedKeys.has(table.name))
    .map((table) => autoEntry(table.name))
    .filter((entry) => !known.has(entry.key));
}

export function dropTableStatement(table: string): string {
  return `DROP TABLE IF EXISTS ${quoteIdentifier(table)};`;
}

export function dropPrompt(table: string): string {
  return `Are you sure you want to delete the table "${table}"? This action cannot be undone. Type "DELETE" to confirm.`;
}
