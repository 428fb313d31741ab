#!/usr/bin/env bash
# Runs a command with the script machine on plain paths (SQUIRREL_PLAIN_PATHS=1) and compares
# what it prints with a file that a run on the short paths printed (an engine's golden hashes,
# which another test checks the short paths against): both ways must print the same.
#   plain_paths_output.sh EXPECTED COMMAND [ARGUMENT...]
set -euo pipefail
expected=$1
shift
fail() { echo "FAILED: $*" >&2; exit 1; }
[ -f "$expected" ] || fail "no file $expected"
printed=$(SQUIRREL_PLAIN_PATHS=1 "$@")
if [ "$printed" != "$(cat "$expected")" ]; then
  diff <(printf '%s\n' "$printed") "$expected" | head -5 >&2 || true
  fail "on plain paths the output differs from $expected"
fi
echo "plain paths print what $(basename "$expected") holds ($(printf '%s\n' "$printed" | wc -l) lines)"
