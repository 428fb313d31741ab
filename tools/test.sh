#!/usr/bin/env bash
# Builds the normal and the sanitizer configuration and runs the whole suite in both.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for config in release sanitize; do
  echo "== $config"
  bash tools/build.sh "$config"
  # One processor slot per job: the tests that keep a processor busy take one each, the paced
  # games, which mostly wait for their clock, none (cmake/TestSlots.cmake). So a paced game runs
  # beside as many busy tests as there are jobs rather than in place of one.
  spec="$PWD/build/$config/processor-slots.json"
  printf '{"version": {"major": 1, "minor": 0},\n "local": [{"processors": [{"id": "0", "slots": %d}]}]}\n' \
    "$jobs" >"$spec"
  ctest --test-dir "build/$config" -j "$((jobs * 2))" --resource-spec-file "$spec" \
    --output-on-failure --no-tests=error
done
