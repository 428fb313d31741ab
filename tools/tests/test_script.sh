#!/usr/bin/env bash
# tools/test.sh's order and verdicts, with the builds and CTest stood in for: the sanitizer
# configuration builds at idle priority while the release tests run (the release suite's stand-in
# and that build wait for each other), the release tests that run alone and the sanitizer suite
# start only once that build ended, and a failed build or suite fails the script and is named,
# while the other suite still runs.
#   test_script.sh <repository>
set -euo pipefail
source=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/test-script.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# await <file>: true once the file is there; false after five minutes (a hang, not a wait).
cat >"$scratch/await.sh" <<'EOF'
await() {
  local i
  for ((i = 0; i < 3000; i++)); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  echo "stand-in: $1 never appeared" >&2
  return 1
}
EOF

# tools/build.sh: notes the configuration and the priority it builds at; fails when asked to.
cat >"$scratch/build.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")/.."
. "$AWAIT"
config=$1
mkdir -p "build/$config"
[ "$config" = release ] || trap 'touch build/sanitize-ended' EXIT
echo "build $config" >>build/events
if [ "$config" = sanitize ]; then
  echo "${IDLE_PRIORITY:-normal}" >build/sanitize-priority
  touch build/sanitize-started
  # It ends after the release suite, as a real one does, so a suite that did not wait for it
  # finds it unfinished.
  await build/release-tested
fi
[ "${FAIL:-}" != "build $config" ] || { echo "stand-in: the $config build fails"; exit 1; }
touch "build/$config/built"
EOF

# ctest: refuses a configuration whose build has not ended, and the tests that run alone (-L alone)
# while the sanitizer build runs; the rest of the release suite (-LE alone) and the sanitizer
# build wait for each other.
mkdir "$scratch/bin"
cat >"$scratch/bin/ctest" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
. "$AWAIT"
[ "$1" = --test-dir ] || { echo "stand-in: unexpected arguments $*"; exit 2; }
config=${2#build/}
[ -e "$2/built" ] || { echo "stand-in: $config tested before its build ended"; exit 2; }
part=$config
case " $* " in
  *" -L ^alone$ "*)
    part="$config alone"
    [ -e build/sanitize-ended ] || { echo "stand-in: tests that run alone beside the build"; exit 2; } ;;
  *" -LE ^alone$ "*) ;;
  *) [ "$config" = sanitize ] || { echo "stand-in: the release suite in one piece"; exit 2; } ;;
esac
echo "tests $part" >>build/events
if [ "$part" = release ]; then
  await build/sanitize-started
fi
touch "build/$part-tested"
[ "${FAIL:-}" != "tests $part" ] || { echo "stand-in: a $part test fails"; exit 8; }
EOF
# chrt: notes the priority asked for (the release suite's stand-in waits for the build, which at
# idle priority on a busy machine might wait long for a processor) and runs the command as it is.
cat >"$scratch/bin/chrt" <<'EOF'
#!/usr/bin/env bash
[ "$1 $2" = "--idle 0" ] || { echo "stand-in: unexpected arguments $*"; exit 2; }
shift 2
IDLE_PRIORITY=idle exec "$@"
EOF
chmod +x "$scratch/build.sh" "$scratch/bin/ctest" "$scratch/bin/chrt"

status=0
# what fails | exit code | events in order | last line
while IFS='|' read -r fail code events last; do
  name=${fail:-nothing}
  dir="$scratch/${name// /-}"
  mkdir -p "$dir/tools"
  cp "$source/tools/test.sh" "$source/tools/huge-pages.sh" "$dir/tools/"
  cp "$scratch/build.sh" "$dir/tools/"
  got_code=0
  out=$(cd "$dir" && FAIL=$fail AWAIT="$scratch/await.sh" PATH="$scratch/bin:$PATH" JOBS=2 \
    bash tools/test.sh 2>&1) || got_code=$?
  got_events=$(tr '\n' ',' <"$dir/build/events" 2>/dev/null)
  got_last=$(tail -n 1 <<<"$out")
  # The release suite and the sanitizer build run at once: their two lines come in either order.
  got_events=${got_events/tests release,build sanitize,/build sanitize,tests release,}
  if [ "$got_code" != "$code" ] || [ "$got_events" != "$events" ] || [ "$got_last" != "$last" ]; then
    echo "FAIL: with $name failing: exit code $got_code, events $got_events, last line '$got_last'"
    echo "  expected exit code $code, events $events, last line '$last'; the output:"
    sed 's/^/  | /' <<<"$out"
    status=1
  fi
  if [ -e "$dir/build/sanitize-priority" ] && [ "$(cat "$dir/build/sanitize-priority")" != idle ]; then
    echo "FAIL: with $name failing: the sanitizer build did not ask for idle priority"
    status=1
  fi
done <<'EOF'
|0|build release,build sanitize,tests release,tests release alone,tests sanitize,|== both configurations passed
build release|1|build release,|stand-in: the release build fails
tests release|1|build release,build sanitize,tests release,tests release alone,tests sanitize,|== failed: release tests
tests release alone|1|build release,build sanitize,tests release,tests release alone,tests sanitize,|== failed: release tests that run alone
build sanitize|1|build release,build sanitize,tests release,tests release alone,|== failed: sanitize build (its whole output: build/sanitize.log)
tests sanitize|1|build release,build sanitize,tests release,tests release alone,tests sanitize,|== failed: sanitize tests
EOF
[ "$status" = 0 ] && echo "tools/test.sh: every case as expected"
exit $status
