// Large libraries for the browser tests: N ready songs (with albums, artists
// and genres) written straight into a server's database, every processed file
// a hard link to one generated tone, so no ingest pass is needed.
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { copyFileSync, linkSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const linksPerTone = 50_000;
const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;

export function writeLibrary(workDir, count, { songsPerAlbum = 10, albumsPerArtist = 2, genres = ['Fixture Rock', 'Fixture Jazz', 'Fixture Pop'] } = {}) {
  const folder = join(workDir, 'fixture-media');
  mkdirSync(folder, { recursive: true });
  const tone = join(folder, 'tone.opus');
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=5', '-c:a', 'libopus', '-b:a', '32k', tone]);
  const now = Math.floor(Date.now() / 1000);
  const lines = ['BEGIN;'];
  const seen = { albums: new Set(), artists: new Set() };
  // Artist ids look like the server's own (the artist page tells ids from names by their form).
  const artistIds = new Map();
  genres.forEach((name, i) => lines.push(`INSERT OR IGNORE INTO genres (id, name) VALUES ('fixture-genre-${i}', ${quote(name)});`));
  for (let i = 0; i < count; i++) {
    const albumIndex = Math.floor(i / songsPerAlbum);
    const artistIndex = Math.floor(albumIndex / albumsPerArtist);
    const id = `fixture-song-${String(i).padStart(6, '0')}`;
    const albumId = `fixture-album-${albumIndex}`;
    if (!artistIds.has(artistIndex)) artistIds.set(artistIndex, randomUUID());
    const artistId = artistIds.get(artistIndex);
    const artist = `Fixture Artist ${artistIndex}`;
    const album = `Fixture Album ${albumIndex}`;
    const path = join(folder, `${id}.opus`);
    // A file takes at most 65,000 links on ext4: a fresh copy every 50,000.
    const source = i < linksPerTone ? tone : join(folder, `tone-${Math.floor(i / linksPerTone)}.opus`);
    if (i >= linksPerTone && i % linksPerTone === 0) copyFileSync(tone, source);
    linkSync(source, path);
    if (!seen.artists.has(artistId)) {
      seen.artists.add(artistId);
      lines.push(`INSERT INTO artists (id, name, updated_at) VALUES (${quote(artistId)}, ${quote(artist)}, ${now});`);
    }
    if (!seen.albums.has(albumId)) {
      seen.albums.add(albumId);
      lines.push(`INSERT INTO albums (id, name, artist, created_at) VALUES (${quote(albumId)}, ${quote(album)}, ${quote(artist)}, ${now});`);
    }
    lines.push(
      `INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status, album_id, artist_id) VALUES (${quote(id)}, ${quote(`Fixture Song ${String(i).padStart(6, '0')}`)}, ${quote(artist)}, ${quote(album)}, ${quote(path)}, ${quote(path)}, 5, ${now - count + i}, 'ready', ${quote(albumId)}, ${quote(artistId)});`,
      `INSERT OR IGNORE INTO song_artists (song_id, artist_id, is_primary, position) VALUES (${quote(id)}, ${quote(artistId)}, 1, 0);`,
      `INSERT OR IGNORE INTO song_genres (song_id, genre_id, source) VALUES (${quote(id)}, 'fixture-genre-${i % genres.length}', 'admin');`,
    );
  }
  lines.push('COMMIT;');
  const script = join(folder, 'fixture.sql');
  writeFileSync(script, lines.join('\n'));
  execFileSync('sqlite3', ['-bail', join(workDir, 'auralcrate.db'), `.read ${script}`]);
  return { artistIds: [...artistIds.values()] };
}
