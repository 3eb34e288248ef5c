#!/usr/bin/env bash
# GET /api/songs?limit=200 on generated libraries of 10,000 and 100,000 songs
# (each with an artist link, a genre and, for some, a playlist membership),
# against the same count and page query run in the sqlite3 shell. One
# connection, so the latencies compare with the shell's time per query.
#
#   bench/songs/run.sh
#   SIZES="10000 100000" DURATION=10s REPEAT=200 bench/songs/run.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib/server.sh"
sizes="${SIZES:-10000 100000}"
duration="${DURATION:-10s}"
repeat="${REPEAT:-200}"

require_tools wrk sqlite3 curl
require_free_port 3000
build_server

work=""
cleanup() {
    stop_server
    [[ -n "$work" ]] && rm -rf "$work"
}
trap cleanup EXIT

# The library: 1,000 artists, 3,000 album names, 50 genres; every song links
# its artist and one genre; the bench user's playlist holds every tenth song.
generate() {  # generate DB COUNT
    sqlite3 "$1" >/dev/null <<SQL
PRAGMA busy_timeout = 5000;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
INSERT INTO artists (id, name, updated_at) SELECT printf('art-%04d', i), printf('Artist %04d', i), 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
INSERT INTO genres (id, name) SELECT printf('gen-%02d', i), printf('genre %02d', i) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, cover_path, added_at,
                   status, album_id, lufs_integrated, lufs_true_peak)
SELECT printf('%08x-0000-4000-8000-000000000000', i), printf('Title %06d', i), printf('Artist %04d', i % 1000 + 1),
       printf('Album %04d', i % 3000), '/original/' || i, '/processed/' || i || '.opus', 200,
       '/covers/' || (i % 3000) || '.jpg', 0, 'ready', printf('alb-%04d', i % 3000), -14.2, -1.1
FROM n;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, 'art-' || substr(artist, 8), 1, 0 FROM songs;
INSERT INTO song_genres (song_id, genre_id, source) SELECT id, printf('gen-%02d', rowid % 50 + 1), 'admin' FROM songs;
INSERT INTO playlists (id, user_id, name, created_at, updated_at)
SELECT 'bench-playlist', id, 'Bench', 0, 0 FROM users WHERE username = 'bench';
INSERT INTO playlist_songs (id, playlist_id, song_id, position, added_at)
SELECT 'ps-' || rowid, 'bench-playlist', id, rowid, 0 FROM songs WHERE rowid % 10 = 0;
COMMIT;
SQL
}

# The count and the page query of the song list, as the server runs them.
shell_queries() {
    for _ in $(seq 1 "$repeat"); do
        echo "SELECT COUNT(*) FROM songs WHERE status = 'ready';"
        echo "SELECT id, title, artist, album, album_id, duration, cover_path, COALESCE(lufs_integrated, 0),"
        echo "  COALESCE(lufs_true_peak, 0) FROM songs WHERE +status = 'ready'"
        echo "  ORDER BY artist, album, title LIMIT 200 OFFSET 0;"
    done
}

now_ns() { date +%s%N; }
results=()
for size in $sizes; do
    work="$(mktemp -d /tmp/auralcrate-bench-songs-XXXXXX)"
    echo "== $size songs in $work"
    start_server "$work"
    session="$(register_session)"
    [[ -n "$session" ]] || { echo "registration gave no session" >&2; exit 1; }
    generate "$work/auralcrate.db" "$size"
    url="$bench_url/api/songs?limit=200"
    got=$(curl -fs -H "Cookie: session=$session" -H "X-Forwarded-For: 192.0.2.4" "$url" |
        sed -n 's/.*"total":\([0-9]*\).*/\1/p')
    [[ "$got" == "$size" ]] || { echo "the list reports $got songs, not $size" >&2; exit 1; }

    wrk -t 1 -c 1 -d "$duration" -s "$here/session.lua" "$url" -- "$session" | tee "$work/wrk.out"
    stop_server

    shell_queries >"$work/queries.sql"
    sqlite3 "$work/auralcrate.db" <"$work/queries.sql" >/dev/null  # warm the page cache
    started=$(now_ns)
    sqlite3 "$work/auralcrate.db" <"$work/queries.sql" >/dev/null
    shell_us=$(( ($(now_ns) - started) / 1000 / repeat ))

    value() { awk -v key="$1" '$1 == key { print $2 }' "$work/wrk.out"; }
    results+=("$size $(value latency_p50_us) $(value latency_p99_us) $(value requests_per_second) $shell_us $(value non_2xx)")
    rm -rf "$work"
    work=""
done

echo
echo "== summary (one connection; sqlite3: count + page query, mean of $repeat runs)"
printf "%10s %14s %14s %12s %16s %10s %8s\n" "songs" "p50 (ms)" "p99 (ms)" "requests/s" "sqlite3 (ms)" "p50/shell" "non-2xx"
for line in "${results[@]}"; do
    read -r size p50 p99 rps shell non2xx <<<"$line"
    awk -v s="$size" -v a="$p50" -v b="$p99" -v r="$rps" -v q="$shell" -v e="$non2xx" 'BEGIN {
        printf "%10d %14.3f %14.3f %12d %16.3f %10.2f %8d\n", s, a / 1000, b / 1000, r, q / 1000, (q > 0 ? a / q : 0), e }'
done
