#!/usr/bin/env bash
# The playlist routes on a generated library of 100,000 songs, with a user who
# has 200 playlists (one of them holding 10,000 entries) and 500 albums in the
# library:
#   - GET /api/playlists/:id?offset=9900&limit=100 (target p99 <= 20 ms),
#   - GET /api/library/collections (target p99 <= 50 ms),
#   - then POST /api/playlists/:id/songs/batch of 1,000 songs not yet in the
#     large playlist, RUNS times (target p99 <= 50 ms).
# Every request carries an "X-Forwarded-For" address of its own.
#
#   bench/playlists/run.sh
#   RUNS=50 DURATION=10s bench/playlists/run.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib/server.sh"
runs="${RUNS:-50}"
duration="${DURATION:-10s}"
songs=100000
large=10000
batch=1000

require_tools wrk sqlite3 curl
require_free_port 3000
build_server

work="$(mktemp -d /tmp/auralcrate-bench-playlists-XXXXXX)"
cleanup() {
    stop_server
    rm -rf "$work"
}
trap cleanup EXIT

# 100,000 ready songs over 3,000 albums; 200 playlists of the bench user (the
# first holds songs 1..10,000, the others 20 songs each); 500 linked albums.
generate() {
    sqlite3 "$1" >/dev/null <<SQL
PRAGMA busy_timeout = 5000;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)
INSERT INTO albums (id, name, artist, created_at) SELECT printf('alb-%04d', i), printf('Album %04d', i), 'Artist', 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $songs)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, cover_path, added_at,
                   status, album_id, lufs_integrated, lufs_true_peak)
SELECT printf('%08x-0000-4000-8000-000000000000', i), printf('Title %06d', i), printf('Artist %04d', i % 1000),
       printf('Album %04d', i % 3000), '/original/' || i, '/processed/' || i || '.opus', 200,
       '/covers/' || (i % 3000) || '.jpg', 0, 'ready', printf('alb-%04d', i % 3000), -14.2, -1.1
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO playlists (id, user_id, name, created_at, updated_at, sort_order)
SELECT printf('bench-pl-%03d', i), u.id, printf('Playlist %03d', i), i, i, i FROM n, users u WHERE u.username = 'bench';
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $large)
INSERT INTO playlist_songs (id, playlist_id, song_id, position, added_at)
SELECT 'large-' || i, 'bench-pl-001', printf('%08x-0000-4000-8000-000000000000', i), i - 1, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 3979)
INSERT INTO playlist_songs (id, playlist_id, song_id, position, added_at)
SELECT 'small-' || i, printf('bench-pl-%03d', i / 20 + 2), printf('%08x-0000-4000-8000-000000000000', 50000 + i),
       i % 20, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499)
INSERT INTO user_album_links (user_id, album_id, created_at)
SELECT u.id, printf('alb-%04d', i * 6), 0 FROM n, users u WHERE u.username = 'bench';
COMMIT;
SQL
}

# batch_body RUN: the ids of 1,000 songs after the large playlist's, a new range per run.
batch_body() {
    local first=$((large + 1 + ($1 - 1) * batch))
    awk -v first="$first" -v n="$batch" 'BEGIN {
        printf "{\"songIds\":["
        for (i = first; i < first + n; i++) printf "%s\"%08x-0000-4000-8000-000000000000\"", (i > first ? "," : ""), i
        printf "]}" }'
}

# percentile P FILE: the P-th percentile (nearest rank) of the numbers in FILE.
percentile() {
    sort -n "$2" | awk -v p="$1" '{ v[NR] = $1 } END { r = int((p / 100) * NR + 0.999999); if (r < 1) r = 1; print v[r] }'
}

echo "== library in $work"
start_server "$work"
session="$(register_session)"
[[ -n "$session" ]] || { echo "registration gave no session" >&2; exit 1; }
generate "$work/auralcrate.db"

echo "== GET /api/playlists/bench-pl-001?offset=9900&limit=100"
wrk -t 1 -c 1 -d "$duration" -s "$here/../songs/session.lua" \
    "$bench_url/api/playlists/bench-pl-001?offset=9900&limit=100" -- "$session" | tee "$work/page.out"
echo "== GET /api/library/collections"
wrk -t 1 -c 1 -d "$duration" -s "$here/../songs/session.lua" \
    "$bench_url/api/library/collections" -- "$session" | tee "$work/collections.out"

echo "== POST /api/playlists/bench-pl-001/songs/batch, $runs runs of $batch songs"
: >"$work/batch.ms"
for run in $(seq 1 "$runs"); do
    batch_body "$run" >"$work/batch.json"
    reply=$(curl -s -o "$work/batch.out" -w '%{http_code} %{time_total}' \
        -H "Cookie: session=$session" -H "X-Forwarded-For: 198.51.100.$((run % 250 + 1))" \
        -H "Content-Type: application/json" --data-binary "@$work/batch.json" \
        "$bench_url/api/playlists/bench-pl-001/songs/batch")
    read -r code seconds <<<"$reply"
    grep -q "\"added\":$batch" "$work/batch.out" || { echo "run $run: $code $(cat "$work/batch.out")" >&2; exit 1; }
    awk -v s="$seconds" 'BEGIN { printf "%.3f\n", s * 1000 }' >>"$work/batch.ms"
done

value() { awk -v key="$1" '$1 == key { print $2 }' "$2"; }
echo
echo "== summary (one connection)"
printf "%-46s %10s %10s %8s %10s\n" "request" "p50 (ms)" "p99 (ms)" "target" "non-2xx"
printf "%-46s %10.3f %10.3f %8s %10d\n" "POST .../songs/batch (1,000 songs, $runs runs)" \
    "$(percentile 50 "$work/batch.ms")" "$(percentile 99 "$work/batch.ms")" "50" 0
for name in page collections; do
    label="GET /api/playlists/:id?offset=9900&limit=100"
    target=20
    if [[ $name == collections ]]; then label="GET /api/library/collections"; target=50; fi
    awk -v l="$label" -v a="$(value latency_p50_us "$work/$name.out")" -v b="$(value latency_p99_us "$work/$name.out")" \
        -v t="$target" -v e="$(value non_2xx "$work/$name.out")" \
        'BEGIN { printf "%-46s %10.3f %10.3f %8s %10d\n", l, a / 1000, b / 1000, t, e }'
done
