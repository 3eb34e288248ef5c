#!/usr/bin/env bash
# Other requests during an ingest pass, with and without open process-status
# streams: GET /api/info sampled every INTERVAL ms while the same pass over the
# same files runs, once with no stream open and once with STREAMS streams
# open, each on a fresh server and database. Prints p50, p99 and the largest
# latency of both runs side by side, their p99 ratio (target: at most 3) and
# the load average when each run ended.
#
#   bench/statusstreams/run.sh
#   FILES=30 SECONDS_PER_FILE=60 STREAMS=64 PARALLEL=2 ROUNDS=2 CONNECTION=fresh bench/statusstreams/run.sh
#   flock /tmp/bench.lock taskset -c 6,7 bench/statusstreams/run.sh
#   flock /tmp/bench.lock taskset -c 6,7 env FFMPEG_CORE=7 taskset -c 6 bench/statusstreams/run.sh
#
# FFMPEG_CORE runs every ffmpeg of the pass on that core (through a wrapper
# first on PATH), so the server and the clients have the other core to
# themselves and the figures show the server's own cost rather than ffmpeg's.
# The server's minor page faults and CPU seconds during each pass (its own
# threads, not the children) are printed beside the latencies.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib/server.sh"
bench_build="${BENCH_BUILD:-$bench_build}"
files="${FILES:-30}"
seconds="${SECONDS_PER_FILE:-60}"
streams="${STREAMS:-64}"
parallel="${PARALLEL:-2}"
interval="${INTERVAL:-20}"
rounds="${ROUNDS:-2}"
connection="${CONNECTION:-kept}"
loudness="${LOUDNESS:-false}"  # the probe's: one kept connection, or "fresh" per request

require_tools ffmpeg curl python3
require_free_port 3000
[[ -n "${BENCH_BUILD:-}" ]] || build_server

work="$(mktemp -d /tmp/auralcrate-bench-statusstreams-XXXXXX)"
cleanup() {
    stop_server
    rm -rf "$work"
}
trap cleanup EXIT

if [[ -n "${FFMPEG_CORE:-}" ]]; then
    real_ffmpeg="$(command -v ffmpeg)"
    mkdir -p "$work/bin"
    printf '#!/bin/sh\nexec taskset -c %s %s "$@"\n' "$FFMPEG_CORE" "$real_ffmpeg" >"$work/bin/ffmpeg"
    chmod 755 "$work/bin/ffmpeg"
    export PATH="$work/bin:$PATH"
fi

echo "== generating $files tagged FLAC files of $seconds s"
mkdir -p "$work/sources"
for i in $(seq 1 "$files"); do
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
        -i "sine=frequency=$((200 + 10 * i)):sample_rate=44100:duration=$seconds" \
        -metadata "title=Song $i" -metadata "artist=Artist $((i % 5))" -metadata "album=Album $((i % 3))" \
        "$work/sources/song-$i.flac"
done

load_now() { uptime | sed 's/.*load average: //; s/,//g'; }
# The server's own minor page faults and CPU ticks (its threads only, not the
# ffmpeg children): /proc/PID/stat fields 10, 14 and 15.
minor_faults() { awk '{ print $10 }' "/proc/$1/stat"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# run NAME STREAMS: one pass on a fresh server; latencies in $work/NAME.lat.
run() {
    local name="$1" count="$2" dir="$work/$1"
    mkdir -p "$dir/unprocessed"
    cp "$work"/sources/*.flac "$dir/unprocessed/"
    start_server "$dir"
    local session
    session="$(register_session)"
    [[ -n "$session" ]] || { echo "registration gave no session" >&2; exit 1; }
    python3 "$here/clients.py" settings 3000 "$session" "parallel=$parallel" "deleteAfterImport=false" \
        "normalizationEnabled=$loudness" "musicbrainzEnabled=false" "spotifyEnabled=false"
    local holder=""
    if [[ "$count" -gt 0 ]]; then
        python3 "$here/clients.py" streams 3000 "$session" "$count" "$dir/stop" >"$dir/streams.out" &
        holder=$!
        for _ in $(seq 1 300); do grep -q '^open' "$dir/streams.out" 2>/dev/null && break; sleep 0.1; done
        grep -q '^open' "$dir/streams.out" || { echo "the streams did not open" >&2; exit 1; }
    fi
    python3 "$here/clients.py" probe 3000 "$interval" "$dir/stop" "$work/$name.lat" "$connection" &
    local probe=$!
    local started faults_before cpu_before
    started=$(date +%s.%N)
    faults_before=$(minor_faults "$server_pid")
    cpu_before=$(cpu_ticks "$server_pid")
    curl -fs -o /dev/null -X POST -H "Cookie: session=$session" -H "X-Forwarded-For: 192.0.2.3" \
        "$bench_url/api/admin/process"
    for _ in $(seq 1 6000); do grep -q 'Processor: finished' "$dir/server.log" && break; sleep 0.05; done
    echo "$(( $(minor_faults "$server_pid") - faults_before ))" >"$work/$name.faults"
    awk -v t="$(( $(cpu_ticks "$server_pid") - cpu_before ))" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "%.2f", t / hz }' >"$work/$name.cpu"
    : >"$dir/stop"
    wait "$probe"
    [[ -n "$holder" ]] && wait "$holder"
    awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }' >"$work/$name.seconds"
    load_now >"$work/$name.load"
    grep 'Processor: finished' "$dir/server.log" >"$work/$name.finished" || true
    [[ -n "$holder" ]] && cat "$dir/streams.out" | tail -1 >"$work/$name.frames"
    stop_server
}


for round in $(seq 1 "$rounds"); do
    echo "== round $round: the pass without streams"
    run "plain-$round" 0
    echo "== round $round: the pass with $streams streams"
    run "streams-$round" "$streams"
done

echo
echo "== summary ($files files of $seconds s, parallel $parallel, probe every $interval ms on a $connection connection, ffmpeg on core ${FFMPEG_CORE:-any})"
printf "%-6s %-14s %8s %8s %8s %8s %8s %-10s %s\n" round run "p50 ms" "p99 ms" "max ms" samples "pass s" "p99 ratio" \
    "load average at the end"
for round in $(seq 1 "$rounds"); do
    read -r p50a p99a maxa na < <(latency_stats "$work/plain-$round.lat")
    read -r p50b p99b maxb nb < <(latency_stats "$work/streams-$round.lat")
    ratio=$(awk -v a="$p99b" -v b="$p99a" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf "%-6s %-14s %8s %8s %8s %8s %8s %-10s %s\n" "$round" "no streams" "$p50a" "$p99a" "$maxa" "$na" \
        "$(cat "$work/plain-$round.seconds")" "" "$(cat "$work/plain-$round.load")"
    printf "%-6s %-14s %8s %8s %8s %8s %8s %-10s %s\n" "$round" "$streams streams" "$p50b" "$p99b" "$maxb" "$nb" \
        "$(cat "$work/streams-$round.seconds")" "$ratio" "$(cat "$work/streams-$round.load")"
    echo "       $(cat "$work/plain-$round.finished") | $(cat "$work/streams-$round.finished") | streams: $(cat "$work/streams-$round.frames")"
    echo "       server minor faults: $(cat "$work/plain-$round.faults") | $(cat "$work/streams-$round.faults"); server CPU s: $(cat "$work/plain-$round.cpu") | $(cat "$work/streams-$round.cpu")"
    echo "       probe failures: $(head -1 "$work/plain-$round.lat" | cut -d' ' -f2) | $(head -1 "$work/streams-$round.lat" | cut -d' ' -f2)"
done
echo "target: p99 with streams at most 3 times p99 without"
