#!/usr/bin/env bash
# Playback memory across users (users.py), for one build or for two side by
# side: each scenario runs on a fresh server of each build in turn, in one run.
#
#   bench/memory/users.sh                                    # builds build-bench, then drives it
#   BEFORE=/path/to/other/auralcrate bench/memory/users.sh   # that build first, for each scenario
#   CORES=12-15 bench/memory/users.sh                        # server and driver on these cores
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib/server.sh"
cores="${CORES:-}"
pin=()
[[ -n "$cores" ]] && pin=(taskset -c "$cores")

require_free_port 3000

after="${SERVER:-}"
if [[ -z "$after" ]]; then
    build_server
    after="$bench_build/auralcrate"
fi

work=""
server_pid=""
cleanup() {
    if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    [[ -n "$work" ]] && rm -rf "$work"
    server_pid=""
    work=""
}
trap cleanup EXIT

run() {  # label, server binary, scenario
    work="$(mktemp -d /tmp/auralcrate-bench-XXXXXX)"
    (cd "$work" && exec "${pin[@]}" "$2" >/dev/null 2>"$work/server.log") &
    server_pid=$!
    for _ in $(seq 1 100); do
        curl -fs -o /dev/null -H "X-Forwarded-For: 192.0.2.1" http://127.0.0.1:3000/api/info && break
        kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
        sleep 0.1
    done
    echo "== $1 ($2), $3; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    "${pin[@]}" python3 "$here/users.py" "$server_pid" "$3"
    echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    cleanup
}

for scenario in ${SCENARIOS:-streams stored fair}; do
    [[ -n "${BEFORE:-}" ]] && run before "$BEFORE" "$scenario"
    run now "$after" "$scenario"
done
