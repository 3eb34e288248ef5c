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

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

# The room of a path below src/: its first folder (src/main.cpp counts as app).
room_of() {
  local rest="${1#src/}"
  case "$rest" in
    */*) echo "${rest%%/*}" ;;
    *) echo app ;;
  esac
}

while IFS= read -r -d '' file; do
  from=$(room_of "$file")
  may=" $from ${allowed[$from]-} "
  while IFS=: read -r line header; do
    target="${header%%/*}"
    [ "$target" = "$header" ] && continue  # a header beside the file
    [ -d "src/$target" ] || continue       # not one of our rooms
    case "$may" in
      *" $target "*) ;;
      *) fail "$file:$line: $from may not include \"$header\"" ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p;t;s/.*//p' "$file" |
           awk 'NF {print NR ":" $0}')

  for rule in "${boundary_rules[@]}"; do
    pattern="${rule%%|*}"
    owner="${rule#*|}"
    # shellcheck disable=SC2053
    [[ "$file" == $owner ]] && continue
    while IFS=: read -r line text; do
      fail "$file:$line: ${pattern#<}... may only be included in $owner: $text"
    done < <(grep -n "^[[:space:]]*#[[:space:]]*include[[:space:]]*${pattern}" "$file" || true)
  done
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures offending include(s)" >&2
  exit 1
fi
echo "check-layers: ok"
