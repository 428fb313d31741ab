#!/usr/bin/env bash
# The showcase's simulation, run by engine-run from the game's archive with a scripted pad: the
# match (480 frames, seed 7) and the field (480 frames, seed 11). Their per-frame state hashes
# equal the golden files (SHOWCASE_WRITE_GOLDEN=1 writes them anew, on purpose only) and do not
# change with address-space randomisation off or with MALLOC_PERTURB_; a match recorded while
# it plays has the same hashes, and its replay, under another seed and without the pad, repeats
# every one of them.
#   hashes.sh ENGINE_RUN ARCHIVE
set -euo pipefail
runner=$1 archive=$2
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAILED: $*" >&2; exit 1; }
# The engine lower-cases replay names, so the scratch folder's path has no capitals.
scratch=/tmp/showcase-hashes-$$-$RANDOM
mkdir "$scratch"
trap 'rm -rf "$scratch"' EXIT
# More frames than a scene lasts: each ends when its script asks.
run() { "$@" --archive "$archive" --frames 600 --hash; }

for scene in match:7 field:11; do
  name=${scene%%:*} seed=${scene#*:}
  setup=$here/$name.setup input=$here/$name.input golden=$here/golden/$name.hashes
  plain=$(run "$runner" --setup "$setup" --input "$input" --seed "$seed")
  lines=$(printf '%s\n' "$plain" | grep -c '^frame [0-9]* hash [0-9a-f]\{16\}$' || true)
  [ "$lines" = 480 ] || fail "$name: expected 480 hash lines, got $lines: $(printf '%s\n' "$plain" | tail -2)"
  [ "$(printf '%s\n' "$plain" | sort -u -k4 | wc -l)" -gt 400 ] || fail "$name: the hash barely changes"
  if [ "${SHOWCASE_WRITE_GOLDEN:-}" = 1 ]; then
    printf '%s\n' "$plain" > "$golden"
    echo "wrote $golden"
  fi
  [ -f "$golden" ] || fail "no golden file $golden (SHOWCASE_WRITE_GOLDEN=1 writes it)"
  if [ "$plain" != "$(cat "$golden")" ]; then
    diff <(printf '%s\n' "$plain") "$golden" | head -5 >&2 || true
    fail "$name: the hashes differ from the golden file"
  fi
  [ "$(run setarch "$(uname -m)" -R "$runner" --setup "$setup" --input "$input" --seed "$seed")" = "$plain" ] ||
    fail "$name: differs with ASLR off"
  [ "$(MALLOC_PERTURB_=165 run "$runner" --setup "$setup" --input "$input" --seed "$seed")" = "$plain" ] ||
    fail "$name: differs with MALLOC_PERTURB_"
  if [ "$name" = match ]; then
    replay="$scratch/match.rep"
    { cat "$setup"; echo "inputHistorySave = $replay"; } > "$scratch/record.setup"
    { cat "$setup"; echo "inputHistoryReplay = $replay"; } > "$scratch/replay.setup"
    [ "$(run "$runner" --setup "$scratch/record.setup" --input "$input" --seed "$seed")" = "$plain" ] ||
      fail "recording changes the match"
    [ "$(stat -c %s "$replay")" -gt 8 ] || fail "the replay holds no streams"
    played=$(run "$runner" --setup "$scratch/replay.setup" --seed 99)
    if [ "$played" != "$plain" ]; then
      diff <(printf '%s\n' "$played") <(printf '%s\n' "$plain") | head -5 >&2 || true
      fail "the replay differs from the recorded match"
    fi
  fi
done
echo "showcase hashes: match and field golden, ASLR, MALLOC_PERTURB_; the recorded match replays"
