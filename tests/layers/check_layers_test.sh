#!/usr/bin/env bash
# A table of small source trees for scripts/check-layers.sh: each row is a file,
# the include it holds, and whether the check must pass.
set -uo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cases=(
  # file                       include                     expected
  "src/http/router.cpp         \"support/log.h\"           pass"
  "src/ingest/pass.cpp         \"media/audio.h\"           pass"
  "src/foryou/mix.cpp          \"recommend/scores.h\"      pass"
  "src/api/auth/routes.cpp     \"app/application.h\"       fail"
  "src/support/log.cpp         \"http/router.h\"           fail"
  "src/metadata/spotify/a.cpp  \"ingest/pass.h\"           fail"
  "src/recommend/scores.cpp    \"foryou/mix.h\"            fail"
  "src/library/songs.cpp       <sqlite3.h>                 fail"
  "src/db/database.cpp         <sqlite3.h>                 pass"
  "src/http/router.cpp         <boost/beast/http.hpp>      fail"
  "src/http/server.cpp         <boost/beast/http.hpp>      pass"
  "src/media/audio.cpp         <taglib/tag.h>              fail"
  "src/media/tags.cpp          <taglib/tag.h>              pass"
  "src/metadata/spotify/a.cpp  <curl/curl.h>               fail"
)

failures=0
row=0
for entry in "${cases[@]}"; do
  read -r file include expected <<<"$entry"
  row=$((row + 1))
  tree="$work/$row"
  # Every room of the table exists, so includes of a room are recognised.
  for room in support http db library media ingest recommend foryou api app metadata; do
    mkdir -p "$tree/src/$room"
  done
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include %s\n' "$include" >"$tree/$file"
  output=$(bash "$script" "$tree" 2>&1)
  status=$?
  if [ "$expected" = pass ] && [ $status -ne 0 ]; then
    echo "row $row: $file with $include should pass, got: $output"
    failures=$((failures + 1))
  elif [ "$expected" = fail ]; then
    if [ $status -eq 0 ]; then
      echo "row $row: $file with $include should fail"
      failures=$((failures + 1))
    elif [[ "$output" != *"$file:1:"* ]]; then
      echo "row $row: the failure does not name $file:1: $output"
      failures=$((failures + 1))
    fi
  fi
done
[ $failures -eq 0 ] && echo "all $row rows as expected"
exit $((failures > 0))
