#!/usr/bin/env bash
# Builds the normal and the sanitizer configuration and runs the whole suite in both.
#
# The sanitizer configuration builds while the normal one's tests run, at the scheduler's idle
# priority: the paced games leave a processor waiting for their clock most of the time, and the
# compiler gets a processor only when no test wants it (the busy tests still run slower beside
# it, sharing caches and memory with it). The tests that must run alone (RUN_SERIAL) run once
# that build has ended. Its output goes to build/sanitize.log (shown at its end). Both suites run
# even when one fails; the script fails when a build or a suite fails, and says which.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Heaps on transparent huge pages (tools/huge-pages.sh says what it saves).
source tools/huge-pages.sh

# run_suite <config> [ctest arguments]: the suite of one built configuration.
run_suite() {
  # One processor slot per job: the tests that keep a processor busy take one each, the paced
  # games, which mostly wait for their clock, none (cmake/TestSlots.cmake). So the paced games
  # of its two lanes run beside as many busy tests as there are jobs rather than in place of two.
  # At least two: the tests that keep several threads busy take two (PROJECT_TEST_SLOTS_WIDE).
  local spec="$PWD/build/$1/processor-slots.json"
  printf '{"version": {"major": 1, "minor": 0},\n "local": [{"processors": [{"id": "0", "slots": %d}]}]}\n' \
    "$((jobs > 2 ? jobs : 2))" >"$spec"
  ctest --test-dir "build/$1" -j "$((jobs * 2))" --resource-spec-file "$spec" \
    --output-on-failure "${@:2}"
}

# SCHED_IDLE where the system allows it (a task of it runs only on a processor nobody else
# wants), the lowest nice level otherwise.
idle=(chrt --idle 0)
"${idle[@]}" true 2>/dev/null || idle=(nice -n 19)

failed=()
echo "== release"
bash tools/build.sh release
mkdir -p build
sanitize_log=build/sanitize.log
echo "== sanitize: building beside the release tests (${idle[*]}), output in $sanitize_log"
# In a process group of its own, so that a stopped script stops the whole build, compilers too.
setsid "${idle[@]}" bash tools/build.sh sanitize >"$sanitize_log" 2>&1 &
sanitize_build=$!
trap 'kill -- "-$sanitize_build" 2>/dev/null || true' EXIT
# The tests that must run alone (label "alone": cmake/TestSlots.cmake) wait for the build's end.
run_suite release -LE '^alone$' --no-tests=error || failed+=("release tests")
echo "== sanitize: waiting for its build"
sanitize_built=0
wait "$sanitize_build" && sanitize_built=1
trap - EXIT
if [ "$sanitize_built" = 1 ]; then
  tail -n 3 "$sanitize_log"
else
  tail -n 60 "$sanitize_log"
  failed+=("sanitize build (its whole output: $sanitize_log)")
fi
echo "== release: the tests that run alone"
run_suite release -L '^alone$' || failed+=("release tests that run alone")
if [ "$sanitize_built" = 1 ]; then
  echo "== sanitize"
  run_suite sanitize --no-tests=error || failed+=("sanitize tests")
fi
if [ ${#failed[@]} -gt 0 ]; then
  printf '== failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "== both configurations passed"
