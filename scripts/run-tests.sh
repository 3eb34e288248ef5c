#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test through CTest. Fails when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
phase() {
  local name="$1"
  shift
  local start=$SECONDS
  "$@"
  echo "test phase: ${name}: $((SECONDS - start)) s"
}

# Benchmarks are never run by the tests, but they are built here beside them
# (on the same core library), so a change that breaks one is seen at once.
phase build bash -c "cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAURALCRATE_SANITIZE=ON \
  -DAURALCRATE_BENCH=ON >/dev/null && cmake --build build-test -j $jobs"
# Test databases are created and migrated many times; on a memory-backed folder
# their fsyncs cost nothing. Stub programs run from there, so it must allow exec.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  shm=$(mktemp -d /dev/shm/auralcrate-tests.XXXXXX)
  printf '#!/bin/sh\nexit 0\n' > "$shm/probe" && chmod +x "$shm/probe"
  if "$shm/probe" 2>/dev/null; then
    rm -f "$shm/probe"
    export TMPDIR="$shm"
    trap 'rm -rf "$shm"' EXIT
  else
    rm -rf "$shm"
  fi
fi
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The browser suites (and the client's unit tests) run after the C++ tests, so
# each phase's time is its own.
browser='^webclient_'
phase "C++ tests" ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 900 -E "$browser"
phase "browser tests" ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 900 -R "$browser"
