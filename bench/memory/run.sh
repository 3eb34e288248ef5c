#!/usr/bin/env bash
# Memory of the running server under hostile and heavy requests: builds the
# server (Release), starts it in a temporary working directory and runs
# drive.py against it, which prints the resident memory at each step.
#
#   bench/memory/run.sh
#   USERS=8 CHANGES=2 bench/memory/run.sh   # users at the budget in the last step, and their changes
#   SERVER=/path/to/auralcrate bench/memory/run.sh   # another build, side by side
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build-bench"

if (exec 3<>/dev/tcp/127.0.0.1/3000) 2>/dev/null; then
    echo "port 3000 is in use: the server always listens there" >&2
    exit 1
fi

server="${SERVER:-}"
if [[ -z "$server" ]]; then
    echo "== building (Release) in $build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAURALCRATE_TESTS=OFF >/dev/null
    cmake --build "$build" --target auralcrate >/dev/null
    server="$build/auralcrate"
fi

work="$(mktemp -d /tmp/auralcrate-bench-XXXXXX)"
server_pid=""
cleanup() {
    if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && exec "$server" >/dev/null 2>"$work/server.log") &
server_pid=$!
for _ in $(seq 1 100); do
    curl -fs -o /dev/null -H "X-Forwarded-For: 192.0.2.1" http://127.0.0.1:3000/api/info && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
    sleep 0.1
done
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg); threads of the server: $(ls /proc/$server_pid/task | wc -l)"
python3 "$here/drive.py" "$server_pid"
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg); threads of the server: $(ls /proc/$server_pid/task | wc -l)"
