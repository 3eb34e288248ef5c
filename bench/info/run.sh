#!/usr/bin/env bash
# Load test of GET /api/info: builds the server (Release), starts it in a
# temporary working directory (on a copy of a database when one is given),
# drives it with wrk and prints requests/s, p50/p99 latency and the server's
# resident memory idle and under load.
#
#   bench/info/run.sh [path/to/auralcrate.db]
#   DURATION=30s CONNECTIONS=64 THREADS=8 bench/info/run.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-16}"
threads="${THREADS:-4}"
build="$root/build-bench"
url="http://127.0.0.1:3000/api/info"

command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)" >&2; exit 1; }
if (exec 3<>/dev/tcp/127.0.0.1/3000) 2>/dev/null; then
    echo "port 3000 is in use: the server always listens there" >&2
    exit 1
fi

echo "== building (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAURALCRATE_TESTS=OFF >/dev/null
cmake --build "$build" --target auralcrate >/dev/null

work="$(mktemp -d /tmp/auralcrate-bench-XXXXXX)"
server_pid=""
cleanup() {
    if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

if [[ $# -ge 1 ]]; then
    echo "== copying database $1"
    cp "$1" "$work/auralcrate.db"
    for side in wal shm; do [[ -f "$1-$side" ]] && cp "$1-$side" "$work/auralcrate.db-$side"; done
fi

echo "== starting the server in $work"
(cd "$work" && exec "$build/auralcrate" >"$work/requests.log" 2>"$work/server.log") &
server_pid=$!
for _ in $(seq 1 100); do
    curl -fs -o /dev/null -H "X-Forwarded-For: 192.0.2.1" "$url" && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
    sleep 0.1
done

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status"; }
idle_rss=$(rss_kib)

# Sample the resident memory while wrk runs; keep the highest value.
peak_file="$work/peak_rss"
echo "$idle_rss" >"$peak_file"
(
    while kill -0 "$server_pid" 2>/dev/null; do
        now=$(rss_kib || echo 0)
        [[ "$now" -gt "$(cat "$peak_file")" ]] && echo "$now" >"$peak_file"
        sleep 0.2
    done
) &
sampler_pid=$!

echo "== wrk: $threads threads, $connections connections, $duration"
wrk -t "$threads" -c "$connections" -d "$duration" -s "$here/forwarded_for.lua" "$url" | tee "$work/wrk.out"
kill "$sampler_pid" 2>/dev/null || true
wait "$sampler_pid" 2>/dev/null || true

echo
echo "== summary"
awk '/^requests_per_second/ { printf "requests/s        %s\n", $2 }
     /^latency_p50_us/      { printf "latency p50       %.3f ms\n", $2 / 1000 }
     /^latency_p99_us/      { printf "latency p99       %.3f ms\n", $2 / 1000 }
     /^non_2xx/             { printf "non-2xx answers   %s\n", $2 }' "$work/wrk.out"
printf "RSS idle          %d KiB\n" "$idle_rss"
printf "RSS under load    %d KiB (peak)\n" "$(cat "$peak_file")"
