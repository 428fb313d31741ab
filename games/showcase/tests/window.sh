#!/usr/bin/env bash
# A person plays the showcase in a window: the runtime executable with --window=sdl on a virtual
# display of its own (Xvfb), its sound going to SDL's disk audio driver, driven with xdotool as
# a person's keyboard would be.
#   1. The settings dialog that every normal start shows waits for the person; Return confirms
#      it, and the game's window opens.
#   2. The field alone: arrows held walk the player, Z leaves decals, C fires; the game ends
#      itself after the field's frames with exit code 0, and the notes it saved in the parameter
#      file count the walk, the decals and the shots (none of them without the keys).
#   3. The whole game: a close request from the window's close box (WM_DELETE_WINDOW) ends it at
#      its next frame with exit code 1, as every close of the window does, after the parameter
#      file with the notes so far was saved.
# Every wait is for a state (a window, an exit), bounded only against a hang.
#   window.sh GAME GAME_FOLDER CHECK
set -euo pipefail
game=$1 folder=$2 check=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
for tool in Xvfb:xvfb xdotool:xdotool python3:python3; do
  command -v "${tool%%:*}" > /dev/null ||
    { echo "SKIPPED: ${tool%%:*} is missing (Debian package ${tool#*:})"; exit 77; }
done

# In the sanitizer build: the desktop libraries' caches are not the game's leaks.
export LSAN_OPTIONS="suppressions=$here/gui-leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

run=$(mktemp -d "${TMPDIR:-/tmp}/showcase-window.XXXXXX")
xvfb=
player=
cleanup() {
  [ -z "$player" ] || kill "$player" 2> /dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2> /dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$run"
}
trap cleanup EXIT

# The display: Xvfb picks a free number and writes it once it takes connections.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3> "$run/display" 2> "$run/xvfb.txt" &
xvfb=$!
for _ in $(seq 600); do [ -s "$run/display" ] && break; kill -0 "$xvfb" 2> /dev/null || break; sleep 0.1; done
[ -s "$run/display" ] || { echo "SKIPPED: Xvfb did not start: $(cat "$run/xvfb.txt")"; exit 77; }
export DISPLAY=":$(head -1 "$run/display")"

# start_game SCENE DIR: the runtime in a window, in the background, playing one scene alone (or
# the whole game for 0).
start_game() {
  local scene=$1 dir=$2
  mkdir -p "$dir/game" "$dir/data/showcase" "$dir/config" "$dir/tmp" "$dir/runtime"
  chmod 700 "$dir/runtime"
  cp "$game" "$folder/system.dat" "$folder/ver" "$dir/game/"
  sed 's/\r$//' "$here/game.ini" | sed 's/$/\r/' > "$dir/data/showcase/game.ini"
  if [ "$scene" != 0 ]; then
    printf "\\000\\000\\000\\001\\000\\000\\000\\$(printf %03o "$scene")\\000\\000\\000\\000" \
      > "$dir/data/showcase/game.prm"
  fi
  env -u WAYLAND_DISPLAY -u GAME_WINDOW -u GAME_WINDOW_SCRIPT -u GAME_DRAW_SAVE \
    -u GAME_SOUND_OUTPUT -u GAME_INPUT -u GAME_INPUT_SCRIPT -u GAME_DIALOG -u GAME_DIALOG_SCRIPT \
    XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" TMPDIR="$dir/tmp" \
    XDG_RUNTIME_DIR="$dir/runtime" GAME_RANDOM_SEED=11 D3D9_PROFILE=noraster \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/sound.raw" \
    "$dir/game/game" --window=sdl > "$dir/out.txt" 2>&1 &
  player=$!
}

# The settings dialog (GTK) and then the game's window (SDL2), each once shown.
dialog_window() { xdotool search --onlyvisible --name '^Showcase Game$' 2> /dev/null | head -1; }
# The game's window is the one of the screen's size (game.ini: 640 x 480): GTK's windows have
# the same class and may still be there, or go, while the game's window comes up.
game_window() {
  local w
  for w in $(xdotool search --onlyvisible --class '^game$' 2> /dev/null); do
    if xdotool getwindowgeometry --shell "$w" 2> /dev/null | grep -qx 'WIDTH=640' &&
       xdotool getwindowgeometry --shell "$w" 2> /dev/null | grep -qx 'HEIGHT=480'; then
      echo "$w"
      return 0
    fi
  done
}

# wait_for FUNCTION: prints what the function finds once it finds something.
wait_for() {
  local w
  for _ in $(seq 1200); do
    w=$("$1") && [ -n "$w" ] && { echo "$w"; return 0; }
    kill -0 "$player" 2> /dev/null || fail "the game ended before its $1 showed: $(cat "$dir/out.txt")"
    sleep 0.1
  done
  fail "no $1 after two minutes"
}

# Confirms the settings dialog with Return, then waits until the game plays (its sound reaches
# the audio device) and prints the game's window as it is then: the dialog found may be one GTK
# replaces while it comes up (focusing it is then an X error), so until a game window shows the
# dialog found anew is confirmed again; and the first game window may be replaced while the
# device comes up, so the window is looked up once frames run.
heard() { [ -f "$dir/sound.raw" ] && [ -n "$(tr -d '\0' < "$dir/sound.raw" | head -c 1)" ]; }
confirm_settings() {
  local w= dialog
  for _ in $(seq 1200); do
    dialog=$(wait_for dialog_window)
    xdotool windowfocus --sync "$dialog" key Return 2> /dev/null || true
    for _ in $(seq 20); do
      w=$(game_window) && [ -n "$w" ] && break 2
      kill -0 "$player" 2> /dev/null || fail "the game ended before its window showed: $(cat "$dir/out.txt")"
      sleep 0.1
    done
  done
  [ -n "$w" ] || fail "no game window after two minutes"
  for _ in $(seq 1200); do heard && break; sleep 0.1; done
  heard || fail "the game's sound never reached the audio device"
  wait_for game_window
}

# Waits for the game's own end; sets `status`.
wait_game() {
  status=0
  for _ in $(seq 3000); do kill -0 "$player" 2> /dev/null || break; sleep 0.1; done
  kill -0 "$player" 2> /dev/null && fail "the game did not end"
  wait "$player" || status=$?
  player=
  log="$dir/data/showcase/game.log"
  notes="$dir/notes.txt"
  "$check" notes "$dir/data/showcase/game.prm" > "$notes" || fail "the parameter file cannot be read"
}

# 2. The field with the keyboard: one xdotool run (each start of it may take a second on a busy
# machine, and the field lasts eight), keys held long enough for frames to see them (the game
# reads the keyboard's state once a frame).
dir=$run/field
start_game 4 "$dir"
window=$(confirm_settings)
xdotool windowfocus --sync "$window" keydown Right sleep 1 keyup Right keydown z sleep 0.3 \
  keyup z sleep 0.3 keydown z sleep 0.3 keyup z keydown c sleep 0.5 keyup c
wait_game
[ "$status" = 0 ] || fail "the field ended with $status: $(cat "$dir/out.txt")"
check_log_clean
end=$(grep '^showcase field end' "$notes") || fail "no field end note: $(tail -3 "$notes")"
read -r stamps shots walked <<< "$(sed -n 's/^showcase field end stamps \([0-9]*\) shots \([0-9]*\) hits [0-9]* walk [0-9]* walked \([0-9]*\)$/\1 \2 \3/p' <<< "$end")"
[ "${stamps:-0}" = 2 ] && [ "${shots:-0}" -gt 0 ] && [ "${walked:-0}" -gt 0 ] ||
  fail "the keys did not reach the field's player: $end"
[ -n "$(tr -d '\0' < "$dir/sound.raw" | head -c 1)" ] || fail "SDL's audio device played only silence"
echo "in the window the keyboard walked the field's player, left its decals and fired: $end"

# 3. The whole game (title, menu, match, field: half a minute), closed from the window's close
# box once its frames have begun: the title's tune, which starts at its first frame, reaches the
# audio device (which writes silence before).
dir=$run/whole
start_game 0 "$dir"
window=$(confirm_settings)
python3 "$here/close-window.py" "$window"
wait_game
[ "$status" = 1 ] || fail "a closed window ended the game with $status: $(cat "$dir/out.txt")"
grep -q 'save parameter file' "$log" || fail "the parameter file was not saved: $(tail -5 "$log")"
grep -q '^showcase title music 0' "$notes" || fail "the saved parameter file lacks the title's notes"
if grep -q '^showcase field end' "$notes"; then fail "the game ran to its end instead of closing"; fi
echo "closing the window ended the game with exit code 1 and its parameter file saved"
