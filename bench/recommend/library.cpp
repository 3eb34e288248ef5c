/*
 * Builds a synthetic music database from one SQL script and writes out the queries a
 * recommendation run is timed against. Row contents follow from counters and rowids, except the
 * song of each listen, which is random, so play counts differ between runs. The chosen size shapes
 * only the generated data; the queries rely on the same history length and measured user instead.
 * Both need the same `now`, since a later one for the queries would drop the oldest listens from
 * the window and lower the weights.
 */
#include "library.h"

#include <cstdlib>

#include <fmt/format.h>

namespace auralcrate::bench {

// Reads the environment on each call, so the variable must not change between filling
// generateLibrary's default argument and reporting the size.
LibrarySize librarySize() {
    LibrarySize size;
    if (const char* text = std::getenv("BENCH_SONGS")) {
        // Text that is no number gives 0, which is below kFewestSongs and leaves the defaults;
        // "5000" gives 5,000 songs and 50,000 listens.
        const int songs = std::atoi(text);
        if (songs >= kFewestSongs) size = {songs, songs * kListensPerSong};
    }
    return size;
}

// The script reads top_genres without filling it, so the migrations must have done so, or no genre
// gets a top genre. Listen times multiply before the integer division to keep the spacing even: of
// 1,000,000 listens, number 500,000 falls exactly 45 days before `now`.
Status generateLibrary(db::Database& db, std::int64_t now, const LibrarySize& size) {
    // Rowids start at 1 in empty tables but ids count from 0, hence rowid - 1 for a song's artist:
    // song-001234 has rowid 1235 and gets artist-0234, matching its artist text. An artist's
    // second genre never equals its first, because rowid * 6 + 3 is odd and so no multiple of 50.
    // The 9 in 1 + k % 9 belongs to kUsers = 10 and must change with it.
    const std::string script = fmt::format(
        R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {users} - 1)
INSERT INTO users (id, username, password_hash, created_at) SELECT 'user-' || i, 'user' || i, 'x', 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {artists} - 1)
INSERT INTO artists (id, name, updated_at) SELECT printf('artist-%04d', i), printf('Artist %04d', i), 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {genres} - 1)
INSERT INTO genres (id, name) SELECT printf('genre-%02d', i), printf('bench genre %02d', i) FROM n;
INSERT INTO genre_top_map (genre_id, top_genre_id)
SELECT g.id, t.id
FROM (SELECT id, ROW_NUMBER() OVER (ORDER BY id) - 1 AS n FROM genres WHERE id LIKE 'genre-%') g
JOIN (SELECT id, ROW_NUMBER() OVER (ORDER BY slug) - 1 AS n FROM top_genres) t
  ON t.n = g.n % (SELECT COUNT(*) FROM top_genres);
INSERT INTO artist_genres (artist_id, genre_id, source)
SELECT id, printf('genre-%02d', rowid % {genres}), 'spotify' FROM artists;
INSERT INTO artist_genres (artist_id, genre_id, source)
SELECT id, printf('genre-%02d', (rowid * 7 + 3) % {genres}), 'spotify' FROM artists WHERE rowid % 3 = 0;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {songs} - 1)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status)
SELECT printf('song-%06d', i), printf('Title %06d', i), printf('Artist %04d', i % {artists}),
       printf('Album %04d', i % 3000), '/original/' || i, '/processed/' || i || '.opus', 200,
       {now} - (i % 400) * 86400, 'ready' FROM n;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, printf('artist-%04d', (rowid - 1) % {artists}), 1, 0 FROM songs;
-- Nine songs in ten have genres of their own; the rest rely on their artist's.
INSERT INTO song_genres (song_id, genre_id, source)
SELECT id, printf('genre-%02d', (rowid * 7) % {genres}), 'musicbrainz' FROM songs WHERE rowid % 10 != 0;
WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < {rows} - 1)
INSERT INTO listening_history (id, user_id, song_id, played_at, listened_ms, duration_ms, skipped, skip_ms,
                               source, listening_mode)
SELECT 'listen-' || k,
       CASE WHEN k % 5 = 0 THEN '{measured}' ELSE 'user-' || (1 + k % 9) END,
       printf('song-%06d', abs(random()) % {songs}),
       {now} - {days} * 86400 + (k * {days} * 86400) / {rows},
       CASE WHEN k % 10 = 3 THEN 8000 ELSE 190000 END, 200000,
       CASE WHEN k % 10 = 3 THEN 1 ELSE 0 END,
       CASE WHEN k % 10 = 3 THEN 8000 ELSE NULL END,
       'player',
       CASE k % 4 WHEN 0 THEN 'default' WHEN 1 THEN 'focus' WHEN 2 THEN 'party' ELSE NULL END
FROM n;
INSERT INTO user_song_hints (user_id, song_id, weight, updated_at, source)
SELECT '{measured}', id, CASE WHEN rowid % 2 = 0 THEN 1.0 ELSE -1.0 END, {now}, 'explicit'
FROM songs WHERE rowid % 600 = 0 LIMIT {songHints};
INSERT INTO user_artist_hints (user_id, artist_id, weight, updated_at, source)
SELECT '{measured}', id, CASE WHEN rowid % 2 = 0 THEN -1.0 ELSE -0.65 END, {now},
       CASE WHEN rowid % 2 = 0 THEN 'explicit' ELSE 'inferred' END
FROM artists WHERE rowid % 20 = 0 LIMIT {artistHints};
COMMIT;
)sql",
        fmt::arg("users", kUsers), fmt::arg("artists", kArtists), fmt::arg("genres", kGenres),
        fmt::arg("songs", size.songs), fmt::arg("rows", size.listens), fmt::arg("days", kHistoryDays),
        fmt::arg("now", now), fmt::arg("measured", kMeasuredUser), fmt::arg("songHints", kSongHints),
        fmt::arg("artistHints", kArtistHints));
    return db.execScript(script);
}

std::string referenceStatements(std::int64_t now) {
    // The first generated listen falls exactly on this second, so the >= below keeps it.
    const std::int64_t since = now - kHistoryDays * 86400;
    // Falls linearly with age: 15 days weigh 0.5, and 30 days or more weigh 0, though such listens
    // are still read. Dividing by 86400.0 keeps fractions of a day.
    const std::string weight = fmt::format("MAX(0, 1 - (({} - lh.played_at) / 86400.0) / 30.0)", now);
    const std::string counted = fmt::format("lh.user_id = '{}' AND lh.played_at >= {}", kMeasuredUser, since);
    // Of the measured user's 200,000 default listens, 50,000 are in this mode.
    const std::string inMode = counted + " AND lh.listening_mode = 'default'";
    // The pasted fragments name the alias lh, so each query using them must call listening_history
    // that. Artist genres count only for songs without their own, so no listen counts through
    // both. Every statement ends in a semicolon because shellRound writes the text several times
    // in a row.
    return fmt::format(
        R"sql(
SELECT s.id, s.title, s.artist, s.added_at, sa.artist_id, COALESCE(c.plays, 0), COALESCE(c.last_played, 0)
FROM songs s
LEFT JOIN song_artists sa ON sa.song_id = s.id AND sa.is_primary = 1
LEFT JOIN (SELECT lh.song_id, SUM({w}) AS plays, MAX(lh.played_at) AS last_played
           FROM listening_history lh WHERE {counted} GROUP BY lh.song_id) c ON c.song_id = s.id
WHERE s.status = 'ready' AND (EXISTS (SELECT 1 FROM song_genres sg WHERE sg.song_id = s.id)
   OR EXISTS (SELECT 1 FROM song_artists sa2 JOIN artist_genres ag ON ag.artist_id = sa2.artist_id
              WHERE sa2.song_id = s.id));
SELECT lh.song_id, SUM(CASE WHEN lh.skipped = 1 THEN {w} ELSE 0 END), SUM({w})
FROM listening_history lh WHERE {inMode} GROUP BY lh.song_id;
SELECT sa.artist_id, SUM(CASE WHEN lh.skipped = 1 THEN {w} ELSE 0 END), SUM({w})
FROM listening_history lh JOIN song_artists sa ON sa.song_id = lh.song_id AND sa.is_primary = 1
WHERE {inMode} GROUP BY sa.artist_id;
SELECT m.top_genre_id, SUM(CASE WHEN src.skipped = 1 THEN src.w ELSE 0 END), SUM(src.w)
FROM (SELECT lh.skipped, {w} AS w, sg.genre_id FROM listening_history lh
      JOIN song_genres sg ON sg.song_id = lh.song_id WHERE {inMode}
      UNION ALL
      SELECT lh.skipped, {w} AS w, ag.genre_id FROM listening_history lh
      JOIN song_artists sa ON sa.song_id = lh.song_id AND sa.is_primary = 1
      JOIN artist_genres ag ON ag.artist_id = sa.artist_id
      WHERE {inMode} AND NOT EXISTS (SELECT 1 FROM song_genres sg2 WHERE sg2.song_id = lh.song_id)) src
JOIN genre_top_map m ON m.genre_id = src.genre_id GROUP BY m.top_genre_id;
)sql",
        fmt::arg("w", weight), fmt::arg("counted", counted), fmt::arg("inMode", inMode));
}

}  // namespace auralcrate::bench
