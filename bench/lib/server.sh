# Shared steps of the benchmarks that need a signed-in session: build the
# server (Release), start it in a working directory, register a user, and
# sample the server's resident memory. Sourced by bench/*/run.sh.

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bench_build="$bench_root/build-bench"
bench_url="http://127.0.0.1:3000"
server_pid=""

require_tools() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
    done
}

require_free_port() {
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then
        echo "port $1 is in use" >&2
        exit 1
    fi
}

build_server() {
    echo "== building (Release) in $bench_build"
    cmake -S "$bench_root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAURALCRATE_TESTS=OFF >/dev/null
    cmake --build "$bench_build" --target auralcrate -j "${JOBS:-4}" >/dev/null
}

# start_server WORKDIR: the server in WORKDIR (its database lives there), on
# the cores listed in bench_server_cpus when that is set (a taskset list).
start_server() {
    local work="$1"
    local launch=()
    [[ -n "${bench_server_cpus:-}" ]] && launch=(taskset -c "$bench_server_cpus")
    (cd "$work" && exec "${launch[@]}" "$bench_build/auralcrate" >"$work/requests.log" 2>"$work/server.log") &
    server_pid=$!
    for _ in $(seq 1 100); do
        curl -fs -o /dev/null -H "X-Forwarded-For: 192.0.2.1" "$bench_url/api/info" && return 0
        kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
        sleep 0.1
    done
    echo "the server did not answer" >&2
    exit 1
}

stop_server() {
    if [[ -n "$server_pid" ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
    fi
}

# Registers a user (the first one is always allowed) and prints the session id.
register_session() {
    curl -fs -D - -o /dev/null -H "X-Forwarded-For: 192.0.2.2" -H "Content-Type: application/json" \
        -d '{"username":"bench","password":"bench-password"}' "$bench_url/api/auth/register" |
        tr -d '\r' | sed -n 's/^[Ss]et-[Cc]ookie: session=\([0-9a-f]*\).*/\1/p'
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# sample_rss PID FILE: keeps the highest resident size of PID in FILE until PID ends
# or the sampler is killed.
sample_rss() {
    local pid="$1" file="$2"
    rss_kib "$pid" >"$file"
    while kill -0 "$pid" 2>/dev/null; do
        local now
        now=$(rss_kib "$pid" || echo 0)
        # Replaced by a rename, so a reader never sees a half-written file.
        [[ "$now" -gt "$(cat "$file")" ]] && echo "$now" >"$file.new" && mv "$file.new" "$file"
        sleep 0.2
    done
}

# latency_stats FILE [DECIMALS]: "p50 p99 max count" of the latencies (ms) a
# probe wrote one per line (its "failures" line left out); "- - - 0" when none.
latency_stats() {
    grep -v '^failures' "$1" | sort -n | awk -v d="${2:-1}" '{ v[NR] = $1 } END {
        if (NR == 0) { print "- - - 0"; exit }
        p50 = v[int(NR * 0.50 + 0.5) > 0 ? int(NR * 0.50 + 0.5) : 1]
        p99 = v[int(NR * 0.99 + 0.5) > 0 ? int(NR * 0.99 + 0.5) : 1]
        f = "%." d "f"
        printf f " " f " " f " %d\n", p50, p99, v[NR], NR }'
}
