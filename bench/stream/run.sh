#!/usr/bin/env bash
# Throughput of GET /api/stream/:id against nginx serving the same file with
# sendfile: one ~10 MB Opus file, random byte ranges, the same wrk load on
# both. Prints MB/s and p99 latency of both, their ratio, and the server's
# resident memory idle and at its peak during the run.
#
#   bench/stream/run.sh
#   DURATION=30s CONNECTIONS=64 THREADS=8 CHUNK=262144 bench/stream/run.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib/server.sh"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-16}"
threads="${THREADS:-4}"
chunk="${CHUNK:-1048576}"
nginx_port=3001

require_tools wrk nginx ffmpeg sqlite3 curl
require_free_port 3000
require_free_port "$nginx_port"
build_server

work="$(mktemp -d /tmp/auralcrate-bench-stream-XXXXXX)"
nginx_pid=""
cleanup() {
    stop_server
    if [[ -n "$nginx_pid" ]]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# nginx workers run as an unprivileged user: the file must be readable by all.
chmod 755 "$work"
mkdir -p "$work/media" "$work/nginx-temp"
chmod 755 "$work/media"
song="$work/media/song.opus"
echo "== encoding a 640 s Opus file (128 kbit/s, constant rate)"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "anoisesrc=d=640:c=pink:a=0.3" \
    -c:a libopus -b:a 128k -vbr off "$song"
chmod 644 "$song"
size=$(stat -c %s "$song")
echo "   $size bytes"

echo "== starting the server in $work"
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
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/nginx-temp/body;
    proxy_temp_path $work/nginx-temp/proxy;
    fastcgi_temp_path $work/nginx-temp/fastcgi;
    uwsgi_temp_path $work/nginx-temp/uwsgi;
    scgi_temp_path $work/nginx-temp/scgi;
    types { audio/ogg opus; }
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/media;
    }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -g "daemon off;" &
nginx_pid=$!
ours="$bench_url/api/stream/$song_id"
theirs="http://127.0.0.1:$nginx_port/song.opus"
for _ in $(seq 1 50); do curl -fs -o /dev/null -r 0-1 "$theirs" && break; sleep 0.1; done

# Both must send the same bytes for the same range before they are compared.
probe="bytes=$((size / 2))-$((size / 2 + 65535))"
a=$(curl -fs -H "Range: $probe" -H "Cookie: session=$session" -H "X-Forwarded-For: 192.0.2.3" "$ours" | sha256sum)
b=$(curl -fs -H "Range: $probe" "$theirs" | sha256sum)
[[ "$a" == "$b" ]] || { echo "the two servers sent different bytes for $probe" >&2; exit 1; }

run_wrk() {  # run_wrk NAME URL [SESSION]
    echo "== wrk $1: $threads threads, $connections connections, $duration, ranges of $chunk bytes"
    wrk -t "$threads" -c "$connections" -d "$duration" -s "$here/ranged.lua" "$2" -- "$size" "$chunk" "${3:-}" |
        tee "$work/wrk-$1.out"
}

idle_rss=$(rss_kib "$server_pid")
peak_file="$work/peak_rss"
sample_rss "$server_pid" "$peak_file" &
sampler_pid=$!
run_wrk auralcrate "$ours" "$session"
kill "$sampler_pid" 2>/dev/null || true
wait "$sampler_pid" 2>/dev/null || true
after_rss=$(rss_kib "$server_pid")
run_wrk nginx "$theirs"

value() { awk -v key="$2" '$1 == key { print $2 }' "$work/wrk-$1.out"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1000 }'; }
echo
echo "== summary"
printf "%-20s %12s %12s\n" "" "auralcrate" "nginx"
printf "%-20s %12s %12s\n" "MB/s" "$(value auralcrate megabytes_per_second)" "$(value nginx megabytes_per_second)"
printf "%-20s %12s %12s\n" "requests/s" "$(value auralcrate requests_per_second)" "$(value nginx requests_per_second)"
printf "%-20s %12s %12s\n" "latency p99 (ms)" "$(ms "$(value auralcrate latency_p99_us)")" \
    "$(ms "$(value nginx latency_p99_us)")"
printf "%-20s %12s %12s\n" "non-2xx answers" "$(value auralcrate non_2xx)" "$(value nginx non_2xx)"
printf "%-20s %12s   (target: at least 0.80)\n" "throughput ratio" \
    "$(ratio "$(value auralcrate megabytes_per_second)" "$(value nginx megabytes_per_second)")"
printf "%-20s %12s KiB idle, %s KiB peak, %s KiB after the run\n" "server RSS" "$idle_rss" "$(cat "$peak_file")" \
    "$after_rss"
