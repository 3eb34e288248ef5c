#!/usr/bin/env bash
# GET /api/admin/issues/missing-genres?limit=100 (the count and the first
# page) on a library of 100,000 ready songs: 10% without any genre, 45% with a
# genre of their own, 45% with genres only through their artist. One wrk
# connection; then the route's two queries in the sqlite3 shell with their
# query plans.
#
#   bench/missing_genres/run.sh
#   SONGS=100000 DURATION=10s REPEAT=50 bench/missing_genres/run.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib/server.sh"
songs="${SONGS:-100000}"
duration="${DURATION:-10s}"
repeat="${REPEAT:-50}"

require_tools wrk sqlite3 curl

echo "== building (Release) in $bench_build"
cmake -S "$bench_root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAURALCRATE_TESTS=OFF \
    -DAURALCRATE_BENCH=ON >/dev/null
cmake --build "$bench_build" --target bench_missing_genres -j "${JOBS:-4}" >/dev/null

work="$(mktemp -d /tmp/auralcrate-bench-missing-genres-XXXXXX)"
cleanup() {
    if [[ -n "${SERVER_PID:-}" ]]; then
        exec {SERVER[1]}>&- 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The server stops when its standard input closes.
coproc SERVER { exec "$bench_build/bench/bench_missing_genres" "$work" 2>"$work/server.log"; }
read -r word port <&"${SERVER[0]}" || { cat "$work/server.log" >&2; exit 1; }
[[ "$word" == "listening" ]] || { echo "unexpected: $word $port" >&2; exit 1; }
bench_url="http://127.0.0.1:$port"
session="$(register_session)"  # the first account is the administrator
[[ -n "$session" ]] || { echo "registration gave no session" >&2; exit 1; }

# Artists 1-500 have genres, 501-1000 none. Song i (added at i): i % 20 in
# {0, 10} has no genre, 1-9 a genre of its own, 11-19 an artist with genres.
echo "== generating $songs songs"
sqlite3 "$work/auralcrate.db" >/dev/null <<SQL
PRAGMA busy_timeout = 5000;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
INSERT INTO artists (id, name, updated_at) SELECT printf('art-%04d', i), printf('Artist %04d', i), 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
INSERT INTO genres (id, name) SELECT printf('gen-%02d', i), printf('genre %02d', i) FROM n;
INSERT INTO artist_genres (artist_id, genre_id, source)
SELECT a.id, printf('gen-%02d', a.rowid % 50 + 1), 'spotify' FROM artists a WHERE a.rowid <= 500;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $songs)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status)
SELECT printf('%08x-0000-4000-8000-000000000000', i), printf('Title %06d', i),
       printf('Artist %04d', CASE WHEN i % 20 > 10 THEN i % 500 + 1 ELSE i % 500 + 501 END),
       printf('Album %04d', i % 3000), '/original/' || i, '/processed/' || i || '.opus', 200, i, 'ready'
FROM n;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, 'art-' || substr(artist, 8), 1, 0 FROM songs;
INSERT INTO song_genres (song_id, genre_id, source)
SELECT id, printf('gen-%02d', rowid % 50 + 1), 'admin' FROM songs WHERE rowid % 20 BETWEEN 1 AND 9;
COMMIT;
SQL

url="$bench_url/api/admin/issues/missing-genres?limit=100"
reply="$(curl -fs -H "Cookie: session=$session" -H "X-Forwarded-For: 192.0.2.4" "$url")"
total="$(sed -n 's/.*"total":\([0-9]*\).*/\1/p' <<<"$reply")"
[[ "$total" == "$((songs / 10))" ]] || { echo "the route reports $total songs without genre" >&2; exit 1; }

echo "== wrk, one connection, $duration"
wrk -t 1 -c 1 -d "$duration" -s "$here/../songs/session.lua" "$url" -- "$session" | tee "$work/wrk.out"

condition="s.status = 'ready' AND NOT EXISTS (SELECT 1 FROM song_genres sg WHERE sg.song_id = s.id)
  AND NOT EXISTS (SELECT 1 FROM song_artists sa JOIN artist_genres ag ON ag.artist_id = sa.artist_id
  WHERE sa.song_id = s.id)"
count_query="SELECT COUNT(*) FROM songs s WHERE $condition;"
page_query="SELECT s.id, s.title, s.artist, s.album, s.added_at FROM songs s WHERE $condition
  ORDER BY s.added_at DESC, s.id DESC LIMIT 100 OFFSET 0;"
echo "== query plans"
sqlite3 "$work/auralcrate.db" "EXPLAIN QUERY PLAN $count_query" "EXPLAIN QUERY PLAN $page_query"

for _ in $(seq 1 "$repeat"); do echo "$count_query"; echo "$page_query"; done >"$work/queries.sql"
sqlite3 "$work/auralcrate.db" <"$work/queries.sql" >/dev/null  # warm the page cache
started=$(date +%s%N)
sqlite3 "$work/auralcrate.db" <"$work/queries.sql" >/dev/null
shell_us=$(( ($(date +%s%N) - started) / 1000 / repeat ))

value() { awk -v key="$1" '$1 == key { print $2 }' "$work/wrk.out"; }
echo
echo "== summary ($songs songs, $total without genre; one connection)"
awk -v a="$(value latency_p50_us)" -v b="$(value latency_p99_us)" -v r="$(value requests_per_second)" \
    -v q="$shell_us" -v e="$(value non_2xx)" 'BEGIN {
    printf "latency p50       %.3f ms\nlatency p99       %.3f ms (target: under 100 ms)\n", a / 1000, b / 1000
    printf "requests/s        %d\nsqlite3 shell     %.3f ms (count + page, mean of runs)\nnon-2xx answers   %d\n", r, q / 1000, e }'
