#!/usr/bin/env bash
# Plays the heavy scenes headless in a 1280 x 960 screen, as a person's copy of the runtime
# would (bin/game beside the scenes' files), and saves every SPAN-th frame as a screenshot:
#   play.sh GAME GAME_FOLDER RUN [SCENE [SPAN [STORM_FRAMES]]]
# GAME is the runtime (build/<config>/bin/game), GAME_FOLDER the folder with system.dat and ver
# (build/<config>/games/heavy/game), RUN a folder of its own for the run; SCENE 0 (the default)
# plays the storm and then the crowd, 1 the storm alone, 2 the crowd alone (integer parameter 0
# of the parameter file); SPAN defaults to 50; STORM_FRAMES, when given, is the storm's length in
# frames instead of its 300 (integer parameter 1). The screenshots are RUN/shot*.bmp (each engine
# numbers its own from 0), the log RUN/data/heavy/game.log.
set -euo pipefail
game=$1 folder=$2 run=$3 scene=${4:-0} span=${5:-50} storm_frames=${6:-}
here=$(dirname "${BASH_SOURCE[0]}")
mkdir -p "$run/game" "$run/data/heavy" "$run/config" "$run/tmp" "$run/runtime"
chmod 700 "$run/runtime"
cp "$game" "$folder/system.dat" "$folder/ver" "$run/game/"
sed 's/\r$//' "$here/game.ini" | sed 's/$/\r/' > "$run/data/heavy/game.ini"
# The parameter file (big-endian): the count of integers, the integers (the scene, and the
# storm's length when given) and no strings.
be32() {
  local shift
  for shift in 24 16 8 0; do printf "\\$(printf %03o $(($1 >> shift & 255)))"; done
}
{
  if [ -n "$storm_frames" ]; then
    be32 2; be32 "$scene"; be32 "$storm_frames"
  else
    be32 1; be32 "$scene"
  fi
  be32 0
} > "$run/data/heavy/game.prm"
env -u DISPLAY -u WAYLAND_DISPLAY -u GAME_WINDOW_SCRIPT -u GAME_SOUND_OUTPUT \
  XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" TMPDIR="$run/tmp" \
  XDG_RUNTIME_DIR="$run/runtime" GAME_WINDOW=headless GAME_RANDOM_SEED=11 \
  GAME_DRAW_SAVE="$run/shot" GAME_DRAW_SAVE_SPAN="$span" "$run/game/game"
