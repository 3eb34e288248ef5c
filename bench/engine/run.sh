#!/usr/bin/env bash
# The HTTP engine beside nginx, both started here, on the same file and with
# the same wrk settings (every request with an "X-Forwarded-For" of its own):
#   1. 256 KiB random ranges at 64 connections: requests/s and CPU-seconds per
#      1,000 requests of both, and their ratios;
#   2. GET /api/info at 1,024 and at 64 connections: requests/s and the
#      latency's p50, p90, p99 and maximum of both (nginx answers the same
#      JSON text from its configuration);
#   3. 10,000 idle connections held open: the server's RSS, and GET /api/info
#      p99 meanwhile;
#   4. 40 clients trickling 49 MiB bodies to a signed-in route without a
#      session: the server's peak RSS against its idle RSS.
#
# The latencies of ranges are printed the same way. SERVER_CPUS and
# CLIENT_CPUS (taskset lists) put both servers on one set of cores and wrk on
# another; unset, everything shares the cores the script was given.
#
#   bench/engine/run.sh
#   DURATION=20s THREADS=4 bench/engine/run.sh
#   flock /tmp/bench.lock taskset -c 6,7 env SERVER_CPUS=6 CLIENT_CPUS=7 bench/engine/run.sh
#   SERVER_BUILD=/tmp/other-build bench/engine/run.sh  # an auralcrate built elsewhere
#
# SERVER_BUILD names a folder holding an `auralcrate` executable that is used
# instead of building one, so that two builds can be compared in one session.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib/server.sh"
duration="${DURATION:-10s}"
threads="${THREADS:-4}"
nginx_port=3001
chunk=262144

require_tools wrk nginx ffmpeg sqlite3 curl python3
require_free_port 3000
require_free_port "$nginx_port"
ulimit -n "$(ulimit -Hn)"
if [[ -n "${SERVER_BUILD:-}" ]]; then
    bench_build="$(cd "$SERVER_BUILD" && pwd)"
    [[ -x "$bench_build/auralcrate" ]] || { echo "no auralcrate in $bench_build" >&2; exit 1; }
else
    build_server
fi
echo "== server: $bench_build/auralcrate"
# Prefixes that put a command on the cores asked for (taskset execs it, so a
# background server keeps its own process id).
server_cpus="${SERVER_CPUS:-}"
server_on=()
[[ -n "$server_cpus" ]] && server_on=(taskset -c "$server_cpus")
client_on=()
[[ -n "${CLIENT_CPUS:-}" ]] && client_on=(taskset -c "$CLIENT_CPUS")

work="$(mktemp -d /tmp/auralcrate-bench-engine-XXXXXX)"
nginx_pid=""
cleanup() {
    stop_server
    if [[ -n "$nginx_pid" ]]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

chmod 755 "$work"
mkdir -p "$work/media" "$work/nginx-temp"
chmod 755 "$work/media"
song="$work/media/song.opus"
echo "== encoding a 640 s Opus file"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "anoisesrc=d=640:c=pink:a=0.3" \
    -c:a libopus -b:a 128k -vbr off "$song"
chmod 644 "$song"
size=$(stat -c %s "$song")

echo "== starting the server in $work"
bench_server_cpus="$server_cpus"
start_server "$work"
session="$(register_session)"
[[ -n "$session" ]] || { echo "registration gave no session" >&2; exit 1; }
song_id="00000000-0000-4000-8000-00000000b001"
sqlite3 "$work/auralcrate.db" "PRAGMA busy_timeout = 5000;
  INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status)
  VALUES ('$song_id', 'Bench', 'Bench', 'Bench', '$song', '$song', 640, 0, 'ready');" >/dev/null

echo "== starting nginx on 127.0.0.1:$nginx_port"
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
worker_rlimit_nofile 65536;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 16384; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 1000000;
    client_body_temp_path $work/nginx-temp/body;
    proxy_temp_path $work/nginx-temp/proxy;
    fastcgi_temp_path $work/nginx-temp/fastcgi;
    uwsgi_temp_path $work/nginx-temp/uwsgi;
    scgi_temp_path $work/nginx-temp/scgi;
    types { audio/ogg opus; }
    server {
        listen 127.0.0.1:$nginx_port backlog=4096;
        root $work/media;
        location = /api/info { default_type application/json; return 200 '{"version":"dev"}'; }
    }
}
CONF
"${server_on[@]}" nginx -p "$work" -c "$work/nginx.conf" -g "daemon off;" &
nginx_pid=$!
ours_song="$bench_url/api/stream/$song_id"
theirs_song="http://127.0.0.1:$nginx_port/song.opus"
for _ in $(seq 1 50); do curl -fs -o /dev/null -r 0-1 "$theirs_song" && break; sleep 0.1; done

# CPU ticks (user + system) of a process and its children (nginx's workers).
cpu_ticks() {
    local total=0 pid
    for pid in "$1" $(pgrep -P "$1" || true); do
        total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
    done
    echo "$total"
}
ticks_per_second=$(getconf CLK_TCK)
value() { awk -v key="$2" '$1 == key { print $2 }' "$work/wrk-$1.out"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1000 }'; }
# The machine's load averages (1, 5, 15 minutes) as uptime reports them, kept
# beside each figure: the machine may be shared and the ratios depend on it.
load_now() { uptime | sed 's/.*load average: //; s/,//g'; }
load_of() { cat "$work/load-$1"; }

# measure NAME PID URL CONNECTIONS LUA [ARGS...]: wrk output in wrk-NAME.out, CPU-seconds in cpu-NAME.
measure() {
    local name="$1" pid="$2" url="$3" connections="$4" lua="$5"
    shift 5
    local before after
    before=$(cpu_ticks "$pid")
    "${client_on[@]}" wrk -t "$threads" -c "$connections" -d "$duration" -s "$lua" "$url" -- "$@" >"$work/wrk-$name.out"
    after=$(cpu_ticks "$pid")
    load_now >"$work/load-$name"
    awk -v t="$((after - before))" -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", t / hz }' >"$work/cpu-$name"
}
per_thousand() {  # CPU-seconds per 1,000 requests
    awk -v cpu="$(cat "$work/cpu-$1")" -v rps="$(value "$1" requests_per_second)" -v d="${duration%s}" \
        'BEGIN { printf "%.4f", (rps > 0 ? cpu / (rps * d) * 1000 : 0) }'
}

echo "== 1. ranges of $chunk bytes, 64 connections, $duration"
measure ranges-ours "$server_pid" "$ours_song" 64 "$here/../stream/ranged.lua" "$size" "$chunk" "$session"
measure ranges-nginx "$nginx_pid" "$theirs_song" 64 "$here/../stream/ranged.lua" "$size" "$chunk"

echo "== 2. GET /api/info, 1024 connections, $duration"
measure info-ours "$server_pid" "$bench_url/api/info" 1024 "$here/../info/forwarded_for.lua"
measure info-nginx "$nginx_pid" "http://127.0.0.1:$nginx_port/api/info" 1024 "$here/../info/forwarded_for.lua"
echo "== 2. GET /api/info, 64 connections, $duration"
measure info64-ours "$server_pid" "$bench_url/api/info" 64 "$here/../info/forwarded_for.lua"
measure info64-nginx "$nginx_pid" "http://127.0.0.1:$nginx_port/api/info" 64 "$here/../info/forwarded_for.lua"

echo "== 3. 10,000 idle connections held open"
rss_before_idle=$(rss_kib "$server_pid")
hold_seconds=$(( ${duration%s} + 15 ))
python3 "$here/clients.py" idle 10000 "$hold_seconds" 3000 >"$work/idle.out" &
holder_pid=$!
for _ in $(seq 1 300); do grep -q '^open' "$work/idle.out" 2>/dev/null && break; sleep 0.1; done
sleep 1
rss_idle_held=$(rss_kib "$server_pid")
held_connections=$(ls "/proc/$server_pid/fd" | wc -l)
load_now >"$work/load-idle-rss"
threads=2 measure info-idle "$server_pid" "$bench_url/api/info" 16 "$here/../info/forwarded_for.lua"
wait "$holder_pid" || true

echo "== 4. 40 clients trickling 49 MiB bodies to POST /api/playlists without a session"
sleep 2
rss_idle=$(rss_kib "$server_pid")
peak_file="$work/peak_rss"
sample_rss "$server_pid" "$peak_file" &
sampler_pid=$!
python3 "$here/clients.py" trickle 40 "${duration%s}" 3000 /api/playlists >"$work/trickle.out"
kill "$sampler_pid" 2>/dev/null || true
wait "$sampler_pid" 2>/dev/null || true
rss_peak=$(cat "$peak_file")
load_now >"$work/load-trickle"

echo
echo "== summary"
row() {  # LABEL OURS NGINX RATIO TARGET LOAD
    printf "%-44s %12s %12s %8s %-8s %s\n" "$@"
}
# latency_rows NUMBER LABEL NAME TARGETS: p50, p90, p99 and max of NAME-ours and
# NAME-nginx in ms; TARGETS is like "p99:<= 3.00".
latency_rows() {
    local number="$1" label="$2" name="$3" targets="$4" which key target
    for which in p50 p90 p99 max; do
        key="latency_${which}_us"
        target=""
        [[ "$targets" == "$which:"* ]] && target="${targets#*:}"
        row "$number. $label: $which (ms)" "$(ms "$(value "$name-ours" "$key")")" \
            "$(ms "$(value "$name-nginx" "$key")")" \
            "$(ratio "$(value "$name-ours" "$key")" "$(value "$name-nginx" "$key")")" "$target" \
            "$(load_of "$name-ours") | $(load_of "$name-nginx")"
    done
}
row "" "auralcrate" "nginx" "ratio" "target" "load average (ours | nginx)"
row "1. ranges: requests/s" "$(value ranges-ours requests_per_second)" \
    "$(value ranges-nginx requests_per_second)" \
    "$(ratio "$(value ranges-ours requests_per_second)" "$(value ranges-nginx requests_per_second)")" ">= 0.80" \
    "$(load_of ranges-ours) | $(load_of ranges-nginx)"
row "1. ranges: CPU-seconds per 1,000 requests" "$(per_thousand ranges-ours)" "$(per_thousand ranges-nginx)" \
    "$(ratio "$(per_thousand ranges-ours)" "$(per_thousand ranges-nginx)")" "<= 1.50" \
    "$(load_of ranges-ours) | $(load_of ranges-nginx)"
latency_rows 1 "ranges" ranges ""
row "1. ranges: non-2xx answers" "$(value ranges-ours non_2xx)" "$(value ranges-nginx non_2xx)" "" "" ""
row "2. /api/info x1024: requests/s" "$(value info-ours requests_per_second)" \
    "$(value info-nginx requests_per_second)" \
    "$(ratio "$(value info-ours requests_per_second)" "$(value info-nginx requests_per_second)")" ">= 0.80" \
    "$(load_of info-ours) | $(load_of info-nginx)"
latency_rows 2 "/api/info x1024" info "p99:<= 3.00"
row "2. /api/info x1024: non-2xx answers" "$(value info-ours non_2xx)" "$(value info-nginx non_2xx)" "" "" ""
row "2. /api/info x64: requests/s" "$(value info64-ours requests_per_second)" \
    "$(value info64-nginx requests_per_second)" \
    "$(ratio "$(value info64-ours requests_per_second)" "$(value info64-nginx requests_per_second)")" "" \
    "$(load_of info64-ours) | $(load_of info64-nginx)"
latency_rows 2 "/api/info x64" info64 ""
printf "%-44s %12s KiB (before: %s KiB; %s descriptors open)  target <= 102400 KiB  load %s\n" \
    "3. 10,000 idle connections: RSS" "$rss_idle_held" "$rss_before_idle" "$held_connections" "$(load_of idle-rss)"
printf "%-44s %12s ms (%s requests/s)  target <= 50 ms  load %s\n" "3. /api/info p99 meanwhile" \
    "$(ms "$(value info-idle latency_p99_us)")" "$(value info-idle requests_per_second)" "$(load_of info-idle)"
printf "%-44s %12s KiB peak, %s KiB idle, +%s KiB  target <= +65536 KiB  load %s\n" \
    "4. 40 trickled 49 MiB bodies: RSS" "$rss_peak" "$rss_idle" "$((rss_peak - rss_idle))" "$(load_of trickle)"
echo "   idle clients: $(cat "$work/idle.out" | tr '\n' ' ')"
echo "   trickling clients: $(cat "$work/trickle.out")"
