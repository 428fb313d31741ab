#!/usr/bin/env bash
# The showcase drawn by the OpenGL back end (GAME_RENDERER=gl: Mesa's llvmpipe through EGL, no
# window) against the software rasteriser: each scene played alone, headless, its screenshots
# saved every tenth frame, and each frame of the OpenGL run close to the same frame of the
# software run (the plays of plays.sh, in PLAYS, which asked for no renderer): at most
# MAX_PERCENT of the pixels differ by more than 24 in a channel. The log names the renderer
# that drew: "renderer: gl (<the OpenGL renderer>)", and "renderer: software" for the software
# runs.
#   gl.sh GAME GAME_FOLDER CHECK PLAYS
set -euo pipefail
game=$1 folder=$2 check=$3 plays=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
[ -f "$plays/done" ] || fail "no whole set of plays in $plays (plays.sh makes it)"
# In the sanitizer build: Mesa's caches are not the game's leaks.
export LSAN_OPTIONS="suppressions=$here/gui-leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
root=$(mktemp -d "${TMPDIR:-/tmp}/showcase-gl.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$root"' EXIT

max_percent=1.0
failures=0
for scene in 1 2 3 4 5; do
  grep -q "Information: \[L3DDevice\] renderer: software" "$plays/scene$scene/data/showcase/game.log" ||
    fail "scene $scene: the software run's log does not name software"
  run=$root/gl$scene
  play_game "$game" "$folder" "$scene" "$run" GAME_RENDERER=gl GAME_DRAW_SAVE="$run/shot" GAME_DRAW_SAVE_SPAN=9
  # In the sanitizer build the leak checker itself sometimes crashes in its scan at the process's
  # end, with Mesa's threads and libraries in the process ("LeakSanitizer has encountered a fatal
  # error" after "Tracer caught signal 11"): that says nothing of the game (a leak is reported as
  # "detected memory leaks"), so the scene is played once more, from the start.
  if [ "$status" = 134 ] && grep -q "LeakSanitizer has encountered a fatal error" "$run/out.txt"; then
    echo "scene $scene: the leak checker crashed at the end ($(grep -m1 'Tracer caught' "$run/out.txt" || true)); played again"
    rm -rf "$run"
    play_game "$game" "$folder" "$scene" "$run" GAME_RENDERER=gl GAME_DRAW_SAVE="$run/shot" GAME_DRAW_SAVE_SPAN=9
  fi
  grep -q "Information: \[L3DDevice\] renderer: gl (" "$log" ||
    fail "scene $scene: the log does not name gl: $(grep 'renderer:' "$log" || true)"
  [ "$status" = 0 ] || fail "scene $scene (gl) exited with $status: $(cat "$run/out.txt")"
  check_log_clean
  # Every saved frame of the scene against its software frame in one run of the check.
  pairs=()
  for soft in "$plays/scene$scene"/shot*.bmp; do
    picture=$root/gl$scene/${soft##*/}
    [ -f "$picture" ] || fail "scene $scene: the gl run saved no ${soft##*/}"
    pairs+=("$soft" "$picture")
  done
  frames=$((${#pairs[@]} / 2))
  [ "$frames" -gt 0 ] || fail "scene $scene saved no frames"
  compared=0
  out=$("$check" compare "${pairs[@]}" 24 "$max_percent") || compared=$?
  [ "$compared" -le 1 ] || fail "scene $scene: the frames cannot be compared: $out"
  while read -r line; do
    echo "FAILED: scene $scene: $line" >&2
    failures=$((failures + 1))
  done < <(printf '%s\n' "$out" | grep ' (too many)$' || true)
  worst=$(printf '%s\n' "$out" | awk '$3 == "of" && $4 == "the" { p = $2 + 0; if (p > w) w = p }
                                     END { print w + 0 }')
  echo "scene $scene: $frames frames, at most $worst% of the pixels off by more than 24"
done
[ "$failures" = 0 ] || fail "$failures frames differ"
