#!/usr/bin/env bash
# GET /api/search on generated libraries of 10,000 and 100,000 songs, for four
# shapes of query: a title word, a genre word, a two-word genre ("hip hop")
# and "%" (matches everything). One wrk connection per shape, so the
# latencies are those of single requests. Then, with the server stopped,
# bench_search times in one process the two complete statements that scan
# every song (their query plans and their median time over REPEAT rounds: the
# reference) and the search by tiers that the route runs, and checks that both
# find the same rows. Last, per size, the database file with and without the
# full-text index, and the time to index an existing database of that size
# (the part at start-up, and the fill that runs in the background).
#
#   bench/search/run.sh
#   SIZES="10000 100000" DURATION=10s REPEAT=20 bench/search/run.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib/server.sh"
sizes="${SIZES:-10000 100000}"
duration="${DURATION:-10s}"
repeat="${REPEAT:-20}"

require_tools wrk sqlite3 curl
require_free_port 3000
build_server
cmake -S "$bench_root" -B "$bench_build" -DAURALCRATE_BENCH=ON >/dev/null
cmake --build "$bench_build" --target bench_search -j "${JOBS:-4}" >/dev/null
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

work=""
cleanup() {
    stop_server
    [[ -n "$work" ]] && rm -rf "$work"
}
trap cleanup EXIT

# The library: 1,000 artists with two genres each, 3,000 albums, 50 genres
# (some of them written in several ways, several of two words); every song
# links its artist and one genre, and its title holds one of 500 words.
generate() {  # generate DB COUNT
    sqlite3 "$1" >/dev/null <<SQL
PRAGMA busy_timeout = 5000;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
INSERT INTO artists (id, name, updated_at) SELECT printf('art-%04d', i), printf('Artist %04d', i), 0 FROM n;
INSERT INTO genres (id, name) VALUES
  ('gen-a1', 'hip hop'), ('gen-a2', 'Hip-Hop'), ('gen-a3', 'hip_hop'), ('gen-a4', 'trip hop'),
  ('gen-a5', 'drum and bass'), ('gen-a6', 'indie rock'), ('gen-a7', 'alternative rock'),
  ('gen-a8', 'synth pop'), ('gen-a9', 'dream pop'), ('gen-b0', 'deep house');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO genres (id, name) SELECT printf('gen-%02d', i), printf('style %02d', i) FROM n;
CREATE TEMP TABLE genre_number AS SELECT row_number() OVER (ORDER BY id) - 1 AS n, id FROM genres;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)
INSERT INTO albums (id, name, artist, created_at)
SELECT printf('alb-%04d', i), printf('Album %04d', i), printf('Artist %04d', i % 1000 + 1), 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, cover_path, added_at,
                   status, album_id, lufs_integrated, lufs_true_peak)
SELECT printf('%08x-0000-4000-8000-000000000000', i), printf('Title %06d word%03d', i, i % 500),
       printf('Artist %04d', i % 1000 + 1), printf('Album %04d', i % 3000), '/original/' || i,
       '/processed/' || i || '.opus', 200, '/covers/' || (i % 3000) || '.jpg', 0, 'ready',
       printf('alb-%04d', i % 3000), -14.2, -1.1
FROM n;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, 'art-' || substr(artist, 8), 1, 0 FROM songs;
INSERT INTO song_genres (song_id, genre_id, source)
SELECT s.id, g.id, 'admin' FROM songs s JOIN genre_number g ON g.n = s.rowid % 50;
INSERT INTO artist_genres (artist_id, genre_id, source)
SELECT a.id, g.id, 'spotify' FROM artists a JOIN genre_number g ON g.n = a.rowid * 7 % 50;
INSERT OR IGNORE INTO artist_genres (artist_id, genre_id, source)
SELECT a.id, g.id, 'spotify' FROM artists a JOIN genre_number g ON g.n = a.rowid * 13 % 50;
COMMIT;
SQL
}

# name, encoded query and query text ("_" for a blank) of each shape
shapes=("title-word word042 word042" "genre-word rock rock" "hip-hop hip+hop hip_hop" "percent %25 %")

results=()
index_results=()
for size in $sizes; do
    work="$(mktemp -d /tmp/auralcrate-bench-search-XXXXXX)"
    echo "== $size songs in $work"
    start_server "$work"
    session="$(register_session)"
    [[ -n "$session" ]] || { echo "registration gave no session" >&2; exit 1; }
    generate "$work/auralcrate.db" "$size"
    texts=()
    measured=()
    for shape in "${shapes[@]}"; do
        read -r name query text <<<"$shape"
        url="$bench_url/api/search?q=$query"
        songs=$(curl -fs -H "Cookie: session=$session" -H "X-Forwarded-For: 192.0.2.4" "$url" |
            grep -o '"playable":true' | wc -l)
        [[ "$songs" -gt 0 ]] || { echo "$name found no songs" >&2; exit 1; }
        echo "-- $name ($songs songs in the reply)"
        wrk -t 1 -c 1 -d "$duration" -s "$here/../songs/session.lua" "$url" -- "$session" | tee "$work/wrk.out"
        value() { awk -v key="$1" '$1 == key { print $2 }' "$work/wrk.out"; }
        measured+=("$size $name $(value latency_p50_us) $(value latency_p99_us) $(value requests_per_second) $(value non_2xx) $(loadavg)")
        texts+=("${text//_/ }")
    done
    stop_server
    echo "-- the two statements alone (plans with the route's values; median of $repeat rounds)"
    "$bench_build/bench/bench_search" "$work/auralcrate.db" "$repeat" "${texts[@]}" | tee "$work/statements.out"
    mapfile -t statement_ms < <(awk '$1 == "statements_ms" { print $3 }' "$work/statements.out")
    mapfile -t tier_ms < <(awk '$1 == "tiers_ms" { print $3 }' "$work/statements.out")
    for i in "${!measured[@]}"; do results+=("${measured[$i]} ${statement_ms[$i]} ${tier_ms[$i]}"); done
    echo "-- the full-text index"
    sqlite3 "$work/auralcrate.db" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
    with_index=$(stat -c %s "$work/auralcrate.db")
    cp "$work/auralcrate.db" "$work/older.db"
    sqlite3 "$work/older.db" "DROP TRIGGER song_search_replace; DROP TRIGGER song_search_insert;
        DROP TRIGGER song_search_update; DROP TRIGGER song_search_delete; DROP TABLE song_search;
        DROP INDEX idx_songs_title; VACUUM;"
    without_index=$(stat -c %s "$work/older.db")
    "$bench_build/bench/bench_search" --build-index "$work/older.db" | tee "$work/index.out"
    index_results+=("$size $without_index $with_index $(awk '$1 == "index_open_ms" { print $2 }' "$work/index.out") $(awk '$1 == "index_fill_ms" { print $2 }' "$work/index.out") $(loadavg)")
    rm -rf "$work"
    work=""
done

echo
echo "== summary (one connection; target: p99 at most 50 ms at 100,000 songs, 10 ms at 10,000;"
echo "   stmts: the complete statements, the reference; tiers: the search the route runs; load average at the end of each shape)"
printf "%8s %11s %9s %9s %6s %7s %11s %10s %9s %6s   %s\n" "songs" "shape" "p50 (ms)" "p99 (ms)" "req/s" "non-2xx" \
    "stmts (ms)" "tiers (ms)" "stmts/tie" "met" "load average"
for line in "${results[@]}"; do
    read -r size name p50 p99 rps non2xx l1 l5 l15 stmts tiers <<<"$line"
    awk -v s="$size" -v n="$name" -v a="$p50" -v b="$p99" -v r="$rps" -v e="$non2xx" -v q="$stmts" -v t="$tiers" \
        -v l="$l1 $l5 $l15" 'BEGIN {
        goal = s >= 100000 ? 50000 : 10000
        met = b <= goal ? "yes" : "no"
        printf "%8d %11s %9.1f %9.1f %6d %7d %11.1f %10.1f %9.1f %6s   %s\n", s, n, a / 1000, b / 1000, r, e, q, t, q / t, met, l }'
done
echo
echo "== the full-text index (an existing database indexed at start-up: the open holds up the first answer, the fill runs in the background)"
printf "%8s %14s %14s %7s %10s %10s   %s\n" "songs" "without (MB)" "with (MB)" "growth" "open (ms)" "fill (ms)" "load average"
for line in "${index_results[@]}"; do
    read -r size without with open fill l1 l5 l15 <<<"$line"
    awk -v s="$size" -v a="$without" -v b="$with" -v o="$open" -v f="$fill" -v l="$l1 $l5 $l15" 'BEGIN {
        printf "%8d %14.1f %14.1f %6.0f%% %10.1f %10.1f   %s\n", s, a / 1e6, b / 1e6, (b / a - 1) * 100, o, f, l }'
done
