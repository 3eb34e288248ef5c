#!/usr/bin/env bash
# Fairness: what an ordinary user sees while one client, statement or stream
# tries to hold everyone up, on this build and on another one side by side
# (BEFORE_BUILD, a folder holding an `auralcrate` executable, e.g. a Release
# build of the commit before a change). For each build, on a fresh database:
#   - nothing else running;
#   - 272 slow bodies held (256 anonymous sign-ins and 16 playback commands of
#     a signed-in user, one byte every 5 s, reconnecting when ended);
#   - 21,000 unfinished heads from 127.0.0.2 (refilled), and GET /api/info
#     from 127.0.0.3 meanwhile;
#   - a long statement in the database inspector, again and again;
#   - one user's 32 parallel insights overviews over 200,000 listens;
#   - 16 administrators' status streams opened over a 200,000-file tree.
# Beside each: an ordinary user's song list, the sign-in status, the web
# client's page and his sync frames to another tab (p50, p99, max).
#
# SCENARIO=bodies runs bench/fairness/bodies.py instead: the attacks on the
# pools request bodies share (memory, spool disk, descriptors), oversized
# chunked trailers and crowds of parties holding one body each
# (BODIES_SCENARIOS=holders,trailers,crowds picks them); SCENARIO=database
# the database's (readers, the playlist page, kept statements, the log);
# SCENARIO=guessing password guessing; SCENARIO=waits requests that wait for a
# pool (guessers, heavy searches) beside an ordinary user.
#
#   BEFORE_BUILD=/tmp/before/build-bench bench/fairness/run.sh
#   flock /tmp/bench.lock taskset -c 12-15 env SERVER_CPUS=12,13 BEFORE_BUILD=... bench/fairness/run.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib/server.sh"
require_tools python3 curl
require_free_port 3000
ulimit -n "$(ulimit -Hn)"
if [[ -n "${SERVER_BUILD:-}" ]]; then bench_build="$(cd "$SERVER_BUILD" && pwd)"; else build_server; fi
bench_server_cpus="${SERVER_CPUS:-}"
client_on=()
[[ -n "${CLIENT_CPUS:-}" ]] && client_on=(taskset -c "$CLIENT_CPUS")

tree="$(mktemp -d /tmp/auralcrate-bench-tree-XXXXXX)"
work=""
trap 'stop_server; rm -rf "$tree" ${work:+"$work"}' EXIT
# Only the status streams of drive.py walk the tree; the other scenarios take
# its path and leave it empty.
[[ "${SCENARIO:-drive}" == drive ]] && echo "== a tree of 200,000 files in $tree" && python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(2000):
    folder = os.path.join(root, "Artist %d" % (d // 20), "Album %d" % d)
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, "%d.opus" % f), "wb") as out:
            out.write(b"x")
PY

run_one() {
    local label="$1" build="$2"
    bench_build="$build"
    work="$(mktemp -d /tmp/auralcrate-bench-fairness-XXXXXX)"
    echo
    echo "==== $label: $build/auralcrate   (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
    start_server "$work"
    SERVER_PID="$server_pid" "${client_on[@]}" python3 "$here/${SCENARIO:-drive}.py" "$work/auralcrate.db" "$tree"
    stop_server
    echo "   (load average after: $(cut -d' ' -f1-3 /proc/loadavg))"
    rm -rf "$work"
    work=""
}

after="$bench_build"
if [[ -n "${BEFORE_BUILD:-}" ]]; then run_one "before" "$(cd "$BEFORE_BUILD" && pwd)"; fi
run_one "this build" "$after"
