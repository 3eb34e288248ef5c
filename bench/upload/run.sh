#!/usr/bin/env bash
# Uploads a 50,000,000-byte file to POST /api/admin/upload, once with a
# Content-Length and once chunked, and reports the server's resident memory
# (idle and peak) and the throughput of each; checks that the stored file is
# byte-identical. Then drives GET /api/admin/flags over 10,000 pending song
# flags and 1,000 album flags with one wrk connection.
#
#   bench/upload/run.sh
#   SIZE=50000000 DURATION=10s bench/upload/run.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib/server.sh"
size="${SIZE:-50000000}"
duration="${DURATION:-10s}"
song_flags="${SONG_FLAGS:-10000}"
album_flags="${ALBUM_FLAGS:-1000}"

require_tools wrk sqlite3 curl cmp
require_free_port 3000
build_server

work="$(mktemp -d /tmp/auralcrate-bench-upload-XXXXXX)"
sampler=""
cleanup() {
    [[ -n "$sampler" ]] && kill "$sampler" 2>/dev/null || true
    stop_server
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/incoming"
head -c "$size" /dev/urandom >"$work/big.bin"
start_server "$work"
session="$(register_session)"
[[ -n "$session" ]] || { echo "registration gave no session" >&2; exit 1; }
sqlite3 "$work/auralcrate.db" "INSERT OR REPLACE INTO settings (key, value) VALUES ('unprocessedDir', '$work/incoming');"

now_ns() { date +%s%N; }
results=()
# upload LABEL [curl options]: one upload, its peak memory and its speed.
upload() {
    local label="$1"
    shift
    local idle peak started elapsed_ns reply stored
    idle=$(rss_kib "$server_pid")
    sample_rss "$server_pid" "$work/peak" &
    sampler=$!
    started=$(now_ns)
    reply=$(curl -fsS -H "Cookie: session=$session" -H "X-Forwarded-For: 192.0.2.10" "$@" \
        -F "file=@$work/big.bin;filename=big-$label.bin" "$bench_url/api/admin/upload")
    elapsed_ns=$(( $(now_ns) - started ))
    sleep 0.3
    kill "$sampler" 2>/dev/null || true
    wait "$sampler" 2>/dev/null || true
    sampler=""
    peak=$(cat "$work/peak")
    stored=$(echo "$reply" | sed -n 's/.*"saved":\["\([^"]*\)".*/\1/p')
    [[ -n "$stored" ]] || { echo "upload answered: $reply" >&2; exit 1; }
    local same="yes"
    cmp -s "$work/big.bin" "$work/incoming/$stored" || same="NO"
    rm -f "$work/incoming/$stored"
    results+=("$label $idle $peak $elapsed_ns $same")
}

upload content-length
upload chunked -H "Transfer-Encoding: chunked"

echo
echo "== upload of $size bytes"
printf "%16s %12s %12s %12s %10s %10s\n" "body" "idle (KiB)" "peak (KiB)" "growth (MB)" "MB/s" "identical"
for line in "${results[@]}"; do
    read -r label idle peak ns same <<<"$line"
    awk -v l="$label" -v i="$idle" -v p="$peak" -v n="$ns" -v s="$size" -v same="$same" 'BEGIN {
        printf "%16s %12d %12d %12.1f %10.1f %10s\n", l, i, p, (p - i) / 1024, s / 1e6 / (n / 1e9), same }'
done
echo "target: growth at most 65 MB, identical yes"

echo
echo "== GET /api/admin/flags over $song_flags song flags and $album_flags album flags"
sqlite3 "$work/auralcrate.db" >/dev/null <<SQL
PRAGMA busy_timeout = 5000;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
INSERT INTO artists (id, name, updated_at) SELECT printf('art-%04d', i), printf('Artist %04d', i), 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $album_flags)
INSERT INTO albums (id, name, artist, created_at) SELECT printf('alb-%05d', i), printf('Album %05d', i),
       printf('Artist %04d', i % 1000 + 1), 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $song_flags)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status, album_id)
SELECT printf('song-%06d', i), printf('Title %06d', i), printf('Artist %04d', i % 1000 + 1),
       printf('Album %05d', i % $album_flags + 1), '/original/' || i, '/processed/' || i || '.opus', 200, 0,
       'ready', printf('alb-%05d', i % $album_flags + 1) FROM n;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, 'art-' || substr(artist, 8), 1, 0 FROM songs;
INSERT INTO song_flags (id, song_id, flag_type, created_by, reason, status, created_at)
SELECT 'sf-' || s.rowid, s.id, 'metadata_issue', u.id, 'wrong title', 'pending', s.rowid FROM songs s, users u;
INSERT INTO album_flags (id, album_id, flag_type, created_by, reason, status, created_at)
SELECT 'af-' || a.rowid, a.id, 'other', u.id, NULL, 'pending', a.rowid FROM albums a, users u;
COMMIT;
SQL
url="$bench_url/api/admin/flags"
listed=$(curl -fs -H "Cookie: session=$session" -H "X-Forwarded-For: 192.0.2.11" "$url" | grep -o '"songId"' | wc -l)
[[ "$listed" == "$song_flags" ]] || { echo "the listing holds $listed song flags, not $song_flags" >&2; exit 1; }
wrk -t 1 -c 1 -d "$duration" -s "$here/../songs/session.lua" "$url" -- "$session" | tee "$work/wrk.out"
value() { awk -v key="$1" '$1 == key { print $2 }' "$work/wrk.out"; }
awk -v a="$(value latency_p50_us)" -v b="$(value latency_p99_us)" -v r="$(value requests_per_second)" \
    -v e="$(value non_2xx)" 'BEGIN {
    printf "p50 %.1f ms, p99 %.1f ms (target: under 100 ms), %d requests/s, %d non-2xx\n", a / 1000, b / 1000, r, e }'
