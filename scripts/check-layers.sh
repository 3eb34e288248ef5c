#!/usr/bin/env bash
# Checks the layering of src/: every `#include "room/..."` must name a room the
# including room may use (the table below), and the C and C++ libraries stay
# behind their one module. Prints every offending include as
#   path:line: <room> may not include "<header>"
# and exits 1 when there is any. Usage: scripts/check-layers.sh [repository root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

# Which rooms a room may include besides itself. Data flows downward; a room
# missing from the table may include nothing of ours.
declare -A allowed=(
  [support]=""
  [uuidgen]="support"
  [http]="support"
  [net]="support"
  [db]="support uuidgen"
  [config]="db support"
  [auth]="config db support uuidgen"
  [cache]="config db support"
  [media]="support"
  [jobs]="support"
  [library]="db support uuidgen"
  [diagnostics]="db support uuidgen"
  [metadata]="net library support"
  [ingest]="maintenance metadata media library jobs config db net support uuidgen"
  [maintenance]="metadata media library jobs config db net support uuidgen"
  [listening]="library auth cache config db jobs support uuidgen"
  [recommend]="listening library auth cache config db jobs support uuidgen"
  [foryou]="recommend listening library auth cache config db jobs support uuidgen"
  [playlists]="foryou recommend listening library auth cache config db jobs support uuidgen"
  [playback]="playlists foryou recommend listening library auth cache config db jobs support uuidgen"
  [webui]="http support"
  [api]="webui http diagnostics playback playlists foryou recommend listening maintenance ingest jobs metadata media library auth cache config db net support uuidgen"
  [app]="api webui http diagnostics playback playlists foryou recommend listening maintenance ingest jobs metadata media library auth cache config db net support uuidgen"
)

# Library headers and the only files that may include them (path patterns).
boundary_rules=(
  '<boost/beast|src/http/server*'
  '<boost/asio|src/http/server*'
  '<sqlite3.h>|src/db/*'
  '<curl/|src/net/*'
  '<taglib/|src/media/tags*'
)

# The table and the rules as text for awk, which reads every include of src/
# in one pass (one process per file would cost minutes on a busy machine).
table=""
for room in "${!allowed[@]}"; do table+="$room=${allowed[$room]};"; done
rules=""
for rule in "${boundary_rules[@]}"; do rules+="$rule;"; done
rooms=""
for dir in src/*/; do
  [ -d "$dir" ] && rooms+="$(basename "$dir") "
done

find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
  { xargs -0 -r grep -Hn '^[[:space:]]*#[[:space:]]*include' /dev/null || true; } |
  awk -v table="$table" -v rules="$rules" -v rooms="$rooms" '
    BEGIN {
      n = split(table, entries, ";")
      for (i = 1; i <= n; i++) {
        if (entries[i] == "") continue
        eq = index(entries[i], "=")
        allowed[substr(entries[i], 1, eq - 1)] = " " substr(entries[i], eq + 1) " "
      }
      nrules = split(rules, list, ";")
      for (i = 1; i <= nrules; i++) {
        if (list[i] == "") continue
        bar = index(list[i], "|")
        ruleCount++
        pattern[ruleCount] = substr(list[i], 1, bar - 1)
        owner[ruleCount] = substr(list[i], bar + 1)
        # The owner is a path pattern whose * matches anything, slashes too.
        ownerRegex = owner[ruleCount]
        gsub(/\./, "\\.", ownerRegex)
        gsub(/\*/, ".*", ownerRegex)
        ownerMatch[ruleCount] = "^" ownerRegex "$"
      }
      split(rooms, roomList, " ")
      for (i in roomList) isRoom[roomList[i]] = 1
      failures = 0
    }
    {
      # file:line:text; paths under src/ hold no colon.
      first = index($0, ":")
      file = substr($0, 1, first - 1)
      rest = substr($0, first + 1)
      second = index(rest, ":")
      line = substr(rest, 1, second - 1)
      text = substr(rest, second + 1)

      path = substr(file, 5)
      from = index(path, "/") ? substr(path, 1, index(path, "/") - 1) : "app"
      if (match(text, /^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"/)) {
        header = substr(text, RSTART, RLENGTH)
        sub(/^[^"]*"/, "", header)
        sub(/"$/, "", header)
        slash = index(header, "/")
        if (slash > 0) {
          target = substr(header, 1, slash - 1)
          if (target in isRoom && target != from && index(allowed[from], " " target " ") == 0) {
            print file ":" line ": " from " may not include \"" header "\"" > "/dev/stderr"
            failures++
          }
        }
      }
      for (r = 1; r <= ruleCount; r++) {
        if (file ~ ownerMatch[r]) continue
        if (index(text, pattern[r]) == 0) continue
        if (text !~ /^[[:space:]]*#[[:space:]]*include[[:space:]]*</) continue
        probe = text
        sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*/, "", probe)
        if (substr(probe, 1, length(pattern[r])) != pattern[r]) continue
        print file ":" line ": " substr(pattern[r], 2) "... may only be included in " owner[r] ": " text > "/dev/stderr"
        failures++
      }
    }
    END {
      if (failures > 0) {
        print "check-layers: " failures " offending include(s)" > "/dev/stderr"
        exit 1
      }
      print "check-layers: ok"
    }'
