#!/usr/bin/env bash
# GET /api/home?count=24 and GET /api/insights/overview over HTTP on the
# recommender benchmark's generated library (10,000 and 100,000 songs, ten
# listens per song), with a warm recommendation cache and fresh For You
# playlists, and the time of one full For You regeneration. GET /api/info
# runs in the same way first, as the floor of a request on this machine at
# this moment; the scorer's own time (one computation past the cache with
# the library already read, as the overview runs it) is the overview's
# reference.
#
#   bench/home/run.sh
#   SIZES="10000 100000" DURATION=10s CONNECTIONS=1 REGENERATIONS=5 INSIGHTS_CALLS=10 bench/home/run.sh
#   LIBRARY=/path/to/auralcrate.db bench/home/run.sh   (a copy of a library an
#       earlier run generated, instead of a new one, as the only size;
#       SAVE_LIBRARY=/path keeps the last generated library there, needs sqlite3)
#   REPLIES=/path/to/dir bench/home/run.sh   (keeps the overview's replies,
#       without a mode and with mode=focus, to compare two builds)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib/server.sh"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-1}"
regenerations="${REGENERATIONS:-5}"
insights_calls="${INSIGHTS_CALLS:-10}"
sizes="${SIZES:-10000 100000}"
library="${LIBRARY:-}"
save_library="${SAVE_LIBRARY:-}"
replies="${REPLIES:-}"

require_tools wrk curl

echo "== building (Release) in $bench_build"
cmake -S "$bench_root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAURALCRATE_TESTS=OFF \
    -DAURALCRATE_BENCH=ON >/dev/null
cmake --build "$bench_build" --target bench_home -j "${JOBS:-4}" >/dev/null

work=""
stop_bench_server() {
    if [[ -n "${SERVER_PID:-}" ]]; then
        local pid="$SERVER_PID"
        exec {SERVER[1]}>&- 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
}
cleanup() {
    stop_bench_server
    [[ -n "$work" ]] && rm -rf "$work"
}
trap cleanup EXIT

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

results=()
regenerate=()
scorer=()
run_size() {  # run_size SONGS
    local size="$1"
    work="$(mktemp -d "${TMPDIR:-/tmp}/auralcrate-bench-home-XXXXXX")"
    # The server stops when its standard input closes. Before it serves it
    # prints its own figures, then "listening <port> <session>".
    if [[ -n "$library" ]]; then
        echo "== copying the library $library"
        cp "$library" "$work/auralcrate.db"
    fi
    echo "== $size songs: generating the library and timing $regenerations regenerations"
    coproc SERVER { BENCH_SONGS="$size" exec "$bench_build/bench/bench_home" "$work" "$regenerations" 2>"$work/server.log"; }
    scorer_ms=""
    while read -r word first second <&"${SERVER[0]}"; do
        echo "$word $first ${second:-}"
        case "$word" in
            regenerate_ms) regenerate+=("$size $first $second $(loadavg)") ;;
            scorer_ms) scorer_ms="$first" ;;
            listening) break ;;
        esac
    done
    [[ "$word" == "listening" ]] || { cat "$work/server.log" >&2; exit 1; }
    bench_url="http://127.0.0.1:$first"
    session="$second"
    if [[ -n "$save_library" ]]; then
        require_tools sqlite3
        sqlite3 "$work/auralcrate.db" ".backup '$save_library'"
        echo "== library kept in $save_library"
    fi

    get() { curl -fs -H "Cookie: session=$session" -H "X-Forwarded-For: 192.0.2.4" "$bench_url$1"; }
    misses() { grep -c 'recommendation cache miss' "$work/server.log" || true; }

    # One home request seeds the recent-history entry; the reply must show the
    # For You playlists and full sections.
    home="$(get "/api/home?count=24")"
    playlists="$(grep -o '"defaultType":"for_you:[a-z_]*"' <<<"$home" | wc -l)"
    items="$(grep -o '"playable":true' <<<"$home" | wc -l)"
    echo "== home reply: $playlists For You playlists, $items songs in its sections"
    [[ "$playlists" -gt 0 ]] || { echo "the home reply holds no For You playlists" >&2; exit 1; }

    if [[ -n "$replies" ]]; then
        mkdir -p "$replies"
        get "/api/insights/overview" >"$replies/overview.json"
        get "/api/insights/overview?mode=focus" >"$replies/overview-focus.json"
        echo "== overview replies kept in $replies"
    fi

    measure() {  # measure NAME PATH
        echo "-- $1: wrk, $connections connection(s), $duration"
        local before after
        before="$(misses)"
        wrk -t 1 -c "$connections" -d "$duration" --timeout 60s -s "$here/../songs/session.lua" "$bench_url$2" -- "$session" |
            tee "$work/wrk.out"
        after="$(misses)"
        value() { awk -v key="$1" '$1 == key { print $2 }' "$work/wrk.out"; }
        results+=("$size $1 $(value latency_p50_us) $(value latency_p99_us) $(value requests_per_second) $(value non_2xx) $((after - before)) $(loadavg)")
    }
    # The overview scores every candidate on each call (seconds on this
    # library), too slow for a wrk run of a few seconds: timed call by call.
    measure_calls() {  # measure_calls NAME PATH CALLS
        echo "-- $1: $3 calls one after another"
        local before after
        before="$(misses)"
        for _ in $(seq 1 "$3"); do
            curl -fs -o /dev/null -w '%{time_total}\n' -H "Cookie: session=$session" \
                -H "X-Forwarded-For: 192.0.2.5" "$bench_url$2"
        done | sort -n >"$work/calls.out"
        after="$(misses)"
        local p50 p99 mean
        p50="$(awk '{ v[NR] = $1 } END { i = int((NR + 1) / 2); print int(v[i] * 1e6) }' "$work/calls.out")"
        p99="$(awk '{ v[NR] = $1 } END { i = int(NR * 0.99 + 0.999); print int(v[i] * 1e6) }' "$work/calls.out")"
        mean="$(awk '{ s += $1 } END { print int(NR / s) }' "$work/calls.out")"
        results+=("$size $1 $p50 $p99 $mean 0 $((after - before)) $(loadavg)")
    }
    measure info /api/info
    measure home "/api/home?count=24"
    measure_calls insights /api/insights/overview "$insights_calls"
    scorer+=("$size $scorer_ms")
    stop_bench_server
    rm -rf "$work"
    work=""
}
if [[ -n "$library" ]]; then
    run_size library
else
    for size in $sizes; do run_size "$size"; done
fi

echo
echo "== summary ($connections connection(s); the load average is taken at the end of each figure)"
printf "%8s %-10s %10s %10s %10s %8s %12s   %s\n" "songs" "request" "p50 (ms)" "p99 (ms)" "requests/s" "non-2xx" \
    "cache miss" "load average"
for line in "${results[@]}"; do
    read -r size name p50 p99 rps non2xx miss l1 l5 l15 <<<"$line"
    awk -v s="$size" -v n="$name" -v a="$p50" -v b="$p99" -v r="$rps" -v e="$non2xx" -v m="$miss" \
        -v l="$l1 $l5 $l15" 'BEGIN {
        printf "%8s %-10s %10.3f %10.3f %10d %8d %12d   %s\n", s, n, a / 1000, b / 1000, r, e, m, l }'
done
echo
for line in "${results[@]}"; do
    read -r size name p50 p99 rest <<<"$line"
    case "$name" in
        info) info_p99="$p99" ;;
        home)
            awk -v s="$size" -v b="$p99" -v i="$info_p99" 'BEGIN {
                printf "%s songs: home p99 %.1f ms: %s (target <= 100 ms); %.1f x the p99 of GET /api/info\n",
                    s, b / 1000, (b <= 100000 ? "met" : "NOT met"), b / i }' ;;
        insights)
            for entry in "${scorer[@]}"; do
                read -r scored ms <<<"$entry"
                [[ "$scored" == "$size" ]] || continue
                awk -v s="$size" -v a="$p50" -v b="$p99" -v w="$ms" 'BEGIN {
                    printf "%s songs: overview p99 %.0f ms: %s (target <= 1000 ms); p50 %.2f x one scorer run (%.0f ms; target <= 2)\n",
                        s, b / 1000, (b <= 1000000 ? "met" : "NOT met"), a / 1000 / w, w }'
            done ;;
    esac
done
for line in "${regenerate[@]}"; do
    read -r size n ms l1 l5 l15 <<<"$line"
    kind=$([[ "$n" == 1 ]] && echo "creates" || echo "rewrites")
    awk -v s="$size" -v n="$n" -v k="$kind" -v ms="$ms" -v l="$l1 $l5 $l15" 'BEGIN {
        printf "%s songs: regeneration %d (%s the playlists): %.0f ms: %s (target <= 3000 ms)   load %s\n",
            s, n, k, ms, (ms <= 3000 ? "met" : "NOT met"), l }'
done
