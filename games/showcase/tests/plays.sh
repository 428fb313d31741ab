#!/usr/bin/env bash
# The showcase's scenes played alone by the software rasteriser, headless, with their screenshots
# saved every tenth frame: the pictures both showcase.frames and showcase.gl check (each play
# once, for both; they are the same plays either would make). Each scene's play ends with exit
# code 0, no error in its log, and the log naming the software renderer; its folder
# OUT/scene<N> keeps the screenshots (shot<n>.bmp: frame 10 n + 9), the log
# (data/showcase/game.log) and the scripts' notes (notes.txt, see common.sh). OUT is emptied
# first, so no picture of an earlier build is left in it.
#   plays.sh GAME GAME_FOLDER CHECK OUT
set -euo pipefail
game=$1 folder=$2 check=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
rm -rf "$out"
mkdir -p "$out"
for scene in 1 2 3 4 5; do
  run=$out/scene$scene
  play_game "$game" "$folder" "$scene" "$run" GAME_DRAW_SAVE="$run/shot" GAME_DRAW_SAVE_SPAN=9
  [ "$status" = 0 ] || fail "scene $scene exited with $status: $(cat "$run/out.txt"; tail -5 "$log" 2>/dev/null)"
  check_log_clean
  grep -q "Information: \[L3DDevice\] renderer: software" "$log" ||
    fail "scene $scene: the log does not name software: $(grep 'renderer:' "$log" || true)"
  ls "$run"/shot*.bmp > /dev/null 2>&1 || fail "scene $scene saved no screenshot"
  # The copy of the executable is not needed any more.
  rm -rf "$run/game"
  echo "scene $scene: $(ls "$run"/shot*.bmp | wc -l) screenshots"
done
# What the checks find: a folder of a whole set of plays.
touch "$out/done"
