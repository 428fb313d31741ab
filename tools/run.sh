#!/usr/bin/env bash
# Builds the runtime and runs its main job: the runtime executable bin/game plays the showcase
# (games/showcase, built from sources): a title, a menu, a versus match and a field scene, with
# music and sound effects. Headless by default, in a folder of its own under the build
# directory, with a scripted keyboard that plays it to its end; the mixed sound is written to
# showcase.wav there. A second pass plays each scene alone and saves its screenshots at fixed
# frames (every engine numbers its screenshots from 0, so one run of all four would keep only
# the last scene's), and the fifth, the hall of shader kinds, which only plays alone. It prints
# where the logs, the sound and the screenshots are: the game writes its log to one place and
# every pass starts it anew, so each pass's log is kept as a copy (the main run's as
# showcase.log, each scene's as shots/<scene>.log) and the copy is what is printed.
#
# Arguments go to the game; with --window=sdl (a display present) it plays once, in a window,
# with the real keyboard and pads instead: arrows, Z, X, C and Escape, a person's play (the menu
# waits for a choice, Escape returns to it, its "Quit" ends the game: games/showcase/README.md).
# GAME_WINDOW_SCRIPT can script the headless window's messages (a close ends the game early,
# with exit code 1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh release
build=build/release
run=$build/run-game
rm -rf "$run"
mkdir -p "$run/game" "$run/data" "$run/config" "$run/tmp" "$run/shots"
# A copy, not a link: the game's files are found beside the running executable.
cp "$build/bin/game" "$build/games/showcase/game/"* "$run/game/"
export XDG_DATA_HOME="$PWD/$run/data" XDG_CONFIG_HOME="$PWD/$run/config" TMPDIR="$PWD/$run/tmp"
export GAME_WINDOW_SCRIPT="${GAME_WINDOW_SCRIPT-}"
log=$XDG_DATA_HOME/showcase/game.log
# The settings the showcase is laid out for: a 640 x 480 screen (otherwise the desktop's size,
# with the scenes in its corner), the keyboard of its configuration.
mkdir -p "$XDG_DATA_HOME/showcase"
sed 's/\r$//; s/$/\r/' games/showcase/tests/game.ini > "$XDG_DATA_HOME/showcase/game.ini"
windowed=0
for a in "$@"; do [[ $a == --window=* && $a != --window=headless ]] && windowed=1; done
# Copies the game's log of the pass that just ended to $1 and prints where it is.
keep_log() {
  if [ -f "$log" ]; then cp "$log" "$1" && echo "$PWD/$1"; else echo "none (no $log)"; fi
}
status=0
if [ "$windowed" = 1 ]; then
  "$run/game/game" "$@" || status=$?
  echo "game exited with code $status; its log file: $log"
  exit $status
fi

# The headless runs play the showcase's own timeline (integer parameter 4 of the parameter file
# at 1, games/showcase/scripts/start/main.nut); parameter 0 picks the scene (0: all of them).
. games/showcase/tests/common.sh
write_parameters "$run/data/showcase/game.prm" 0 1
input=$(grep -v '^#' games/showcase/tests/input.txt | tr '\n' ';')
GAME_SOUND_OUTPUT="wav:$PWD/$run/showcase.wav" GAME_SOUND_CLOCK=frame GAME_INPUT=scripted GAME_INPUT_SCRIPT="$input" \
  "$run/game/game" "$@" || status=$?
echo "game exited with code $status; its log file: $(keep_log "$run/showcase.log")"
[ "$status" = 0 ] || exit $status
echo "the mixed sound: $PWD/$run/showcase.wav"

# The screenshots: every 60th frame of each scene (frames 59, 119, ...), as
# shots/<scene>-<n>.bmp for frame 60 n + 59; of the kinds scene every 40th (frames 39, 79 and
# 119, kinds-<n>.bmp for frame 40 n + 39): everything there moves in cycles of 60 frames, so
# every 60th frame would show each cycle at one point alone.
for scene in 1:title:59 2:menu:59 3:match:59 4:field:59 5:kinds:39; do
  number=${scene%%:*} name=${scene#*:} span=${scene##*:}
  name=${name%:*}
  mkdir -p "$run/data/showcase"
  write_parameters "$run/data/showcase/game.prm" "$number" 1
  GAME_DRAW_SAVE="$PWD/$run/shots/$name-" GAME_DRAW_SAVE_SPAN=$span "$run/game/game" "$@" ||
    status=$?
  kept=$(keep_log "$run/shots/$name.log")
  [ "$status" = 0 ] || { echo "the $name alone exited with code $status; its log: $kept"; exit $status; }
done
rm -f "$run/data/showcase/game.prm"
echo "screenshots (every 60th frame of each scene, every 40th of the kinds) and each scene's log: $PWD/$run/shots/"
