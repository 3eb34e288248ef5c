#!/usr/bin/env bash
# Other requests during an unchanged pass in a large library. The running
# server imports FILES tagged files of five formats with one pass; COPIES more
# kept MP3 files (one encoded tone with a tag of its own each) are added with
# the songs a pass would have made of them, and ready songs of other titles
# fill the library up to SONGS. Then GET /api/songs?limit=50 is sampled every
# INTERVAL ms on one kept connection, first with nothing else running and then
# during ROUNDS passes in a row over all the kept files (every file found an
# existing song, nothing written). Prints p50, p99 and the largest latency of
# both side by side with their ratios, the length of a pass and the load
# average.
#
#   bench/rescan/during_pass.sh
#   FILES=600 COPIES=9400 SONGS=20000 ROUNDS=5 INTERVAL=5 PARALLEL=4 bench/rescan/during_pass.sh
#   uptime && taskset -c 6,7 bench/rescan/during_pass.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib/server.sh"
clients="$here/../statusstreams/clients.py"
bench_build="${BENCH_BUILD:-$bench_build}"
files="${FILES:-600}"
copies="${COPIES:-9400}"
songs="${SONGS:-20000}"
rounds="${ROUNDS:-5}"
interval="${INTERVAL:-5}"
idle_seconds="${IDLE_SECONDS:-5}"
parallel="${PARALLEL:-4}"

require_tools ffmpeg curl python3 sqlite3
require_free_port 3000
[[ -n "${BENCH_BUILD:-}" ]] || build_server

work="$(mktemp -d /tmp/auralcrate-bench-during-pass-XXXXXX)"
cleanup() {
    stop_server
    [[ -n "${KEEP:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT

echo "== generating $files short tagged files"
mkdir -p "$work/unprocessed"
formats=(mp3 flac m4a ogg opus)
for i in $(seq 1 "$files"); do
    echo "$i ${formats[$((i % 5))]}"
done | xargs -P "${JOBS:-4}" -n 2 sh -c 'ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
    -i "sine=frequency=$((200 + $0 % 800)):sample_rate=48000:duration=0.3" \
    -metadata "title=Track $0" -metadata "artist=Artist $(($0 % 10))" -metadata "album=Album $(($0 % 20))" \
    "'"$work"'/unprocessed/Track $0.$1"'

start_server "$work"
session="$(register_session)"
[[ -n "$session" ]] || { echo "registration gave no session" >&2; exit 1; }
python3 "$clients" settings 3000 "$session" "parallel=$parallel" "deleteAfterImport=false" \
    "normalizationEnabled=false" "musicbrainzEnabled=false" "spotifyEnabled=false"

# pass: one ingest pass, waiting for its own "finished" line.
passes=0
pass() {
    passes=$((passes + 1))
    curl -fs -o /dev/null -X POST -H "Cookie: session=$session" -H "X-Forwarded-For: 192.0.2.3" \
        "$bench_url/api/admin/process"
    for _ in $(seq 1 200000); do
        [[ "$(grep -c 'Processor: finished' "$work/server.log")" -ge "$passes" ]] && return 0
        sleep 0.01
    done
    echo "pass $passes did not finish" >&2
    exit 1
}

echo "== importing them"
pass
grep 'Processor: finished' "$work/server.log" | tail -1

echo "== adding $copies kept MP3 files and their songs"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.3" \
    -write_id3v2 0 -write_xing 0 "$work/tone.mp3"
python3 "$here/tagged_copies.py" "$work/tone.mp3" "$work/unprocessed" "$copies"
sqlite3 "$work/auralcrate.db" >/dev/null <<SQL
PRAGMA busy_timeout = 5000;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)
INSERT INTO artists (id, name, updated_at) SELECT printf('copy-art-%d', i - 1), printf('Copy artist %d', i - 1), 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $copies)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status)
SELECT printf('%08x-0000-4000-8000-00000000c0de', i), printf('Copy %d', i), printf('Copy artist %d', i % 10),
       printf('Copy album %d', i % 20), printf('unprocessed/Copy %d.mp3', i),
       printf('processed/Copy artist %d/Copy album %d/Copy %d.opus', i % 10, i % 20, i), 0, 0, 'ready'
FROM n;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, 'copy-art-' || substr(artist, 13), 1, 0 FROM songs WHERE id LIKE '%c0de';
COMMIT;
SQL

imported=$(sqlite3 "$work/auralcrate.db" "SELECT COUNT(*) FROM songs WHERE status = 'ready'")
echo "== filling the library from $imported to $songs ready songs"
sqlite3 "$work/auralcrate.db" >/dev/null <<SQL
PRAGMA busy_timeout = 5000;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
INSERT INTO artists (id, name, updated_at) SELECT printf('fill-art-%04d', i), printf('Filler %04d', i), 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $songs - $imported)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status)
SELECT printf('%08x-0000-4000-8000-00000000f111', i), printf('Filler title %06d', i),
       printf('Filler %04d', i % 1000 + 1), printf('Filler album %04d', i % 3000), '/elsewhere/' || i,
       '/processed/filler-' || i || '.opus', 200, 0, 'ready'
FROM n;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, 'fill-art-' || substr(artist, 8), 1, 0 FROM songs WHERE id LIKE '%f111';
COMMIT;
SQL
total=$(curl -fs -H "Cookie: session=$session" -H "X-Forwarded-For: 192.0.2.4" "$bench_url/api/songs?limit=1" |
    sed -n 's/.*"total":\([0-9]*\).*/\1/p')
[[ "$total" == "$songs" ]] || { echo "the list reports $total songs, not $songs" >&2; exit 1; }

# The probe samples the song list until the stop file exists.
start_probe() {
    rm -f "$work/stop"
    python3 "$clients" probe 3000 "$interval" "$work/stop" "$work/$1.lat" kept "/api/songs?limit=50" "$session" &
    probe_pid=$!
}
stop_probe() {
    : >"$work/stop"
    wait "$probe_pid"
}

echo "== the song list with nothing else running ($idle_seconds s)"
start_probe idle
sleep "$idle_seconds"
stop_probe
idle_load=$(uptime | sed 's/.*load average: //; s/,//g')

# The passes run back to back, so nearly every sample falls inside one.
echo "== the song list during $rounds unchanged passes over $((files + copies)) kept files"
start_probe during
started=$(date +%s.%N)
for _ in $(seq 1 "$rounds"); do pass; done
ended=$(date +%s.%N)
stop_probe
pass_seconds=$(awk -v s="$started" -v e="$ended" -v r="$rounds" 'BEGIN { printf "%.2f", (e - s) / r }')
during_load=$(uptime | sed 's/.*load average: //; s/,//g')
grep 'Processor: finished' "$work/server.log" | tail -1
after=$(sqlite3 "$work/auralcrate.db" "SELECT COUNT(*) FROM songs")
[[ "$after" == "$songs" ]] || echo "warning: the passes changed the library ($after songs)" >&2

read -r p50a p99a maxa na < <(latency_stats "$work/idle.lat" 2)
read -r p50b p99b maxb nb < <(latency_stats "$work/during.lat" 2)

echo
echo "== summary: GET /api/songs?limit=50 every $interval ms, $songs songs, $((files + copies)) kept files, parallel $parallel"
printf "%-22s %8s %8s %8s %8s  %s\n" "" "p50 ms" "p99 ms" "max ms" samples "load average"
printf "%-22s %8s %8s %8s %8s  %s\n" "nothing else running" "$p50a" "$p99a" "$maxa" "$na" "$idle_load"
printf "%-22s %8s %8s %8s %8s  %s\n" "during the passes" "$p50b" "$p99b" "$maxb" "$nb" "$during_load"
awk -v a="$p50a" -v b="$p50b" -v c="$p99a" -v d="$p99b" \
    'BEGIN { printf "ratio during / idle: p50 %.2f, p99 %.2f\n", b / a, d / c }'
echo "an unchanged pass over $((files + copies)) kept files took $pass_seconds s on average"
