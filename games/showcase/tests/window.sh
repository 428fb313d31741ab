#!/usr/bin/env bash
# A person plays the showcase in a window: the runtime executable with --window=sdl on a virtual
# display of its own (Xvfb), its sound going to SDL's disk audio driver, driven with xdotool as
# a person's keyboard would be.
#   1. The settings dialog that every normal start shows waits for the person; Return confirms
#      it, and the game's window opens.
#   2. The field alone, after the person gave "Shot" (Z) the key V on the dialog's controller
#      page (its key window hears the key pressed while it has the focus): arrows held walk the
#      player, V leaves decals and Z no longer does, C fires; the game ends itself after the
#      field's frames with exit code 0, the notes it saved in the parameter file count the walk,
#      the decals and the shots (none of them without the keys), and the settings file keeps V.
#   3. The whole game: a close request from the window's close box (WM_DELETE_WINDOW) ends it at
#      its next frame with exit code 1, as every close of the window does, after the parameter
#      file with the notes so far was saved.
#   4. A person's match, drawn by OpenGL (--renderer=gl: llvmpipe, in the window's own OpenGL
#      context, whose frames are swapped into the window; the log names it, and the display's
#      screen shows the scene lit and in many colours), the showcase's own timeline off (no parameter asks for it): the
#      arrows, Z and X held in the game's window move the red duelist, fire and strike (the
#      match notes what it did); Escape returns to the menu (its picture, unlike the match's,
#      stands still); there the down arrow and Z choose "Field"; Escape returns to the menu
#      again; two steps down and Z choose "Quit", which ends the game with exit code 0.
# Every wait is for a state (a window, a window's picture, an exit), bounded only against a hang.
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
  # A game that ended on its own while a step waited for it: how (a signal shows as 128 + its
  # number); the steps wait in subshells, which cannot ask.
  if [ -n "$player" ] && ! kill -0 "$player" 2> /dev/null; then
    local code=0
    wait "$player" 2> /dev/null || code=$?
    echo "the game had ended with exit status $code" >&2
  fi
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

# start_game SCENE DIR [PROFILE [ARGUMENT...]]: the runtime in a window, in the background, playing
# one scene alone (or the whole game for 0), on the device profile (default noraster; empty: the
# default one) with the further arguments.
start_game() {
  local scene=$1 dir=$2 profile=${3-noraster}
  shift $(($# < 3 ? $# : 3))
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
    XDG_RUNTIME_DIR="$dir/runtime" GAME_RANDOM_SEED=11 ${profile:+D3D9_PROFILE=$profile} \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/sound.raw" \
    "$dir/game/game" --window=sdl "$@" > "$dir/out.txt" 2>&1 &
  player=$!
}

# The settings dialog (GTK) and then the game's window (SDL2), each once shown.
dialog_window() { xdotool search --onlyvisible --name '^Showcase Game$' 2> /dev/null | head -1; }
# The game's window is the one that covers the display (game.ini: full screen at 640 x 480,
# shown scaled to the 800 x 600 display): GTK's windows have the same class and may still be
# there, or go, while the game's window comes up.
game_window() {
  local w
  for w in $(xdotool search --onlyvisible --class '^game$' 2> /dev/null); do
    if xdotool getwindowgeometry --shell "$w" 2> /dev/null | grep -qx 'WIDTH=800' &&
       xdotool getwindowgeometry --shell "$w" 2> /dev/null | grep -qx 'HEIGHT=600'; then
      echo "$w"
      return 0
    fi
  done
}

# The waits are bounded by the clock (bash's SECONDS), not by a count of tries: on a loaded
# machine each try of xdotool takes long, and 1,200 of them took ten minutes.
# wait_for FUNCTION: prints what the function finds once it finds something.
wait_for() {
  local w until=$((SECONDS + 120))
  while :; do
    w=$("$1") && [ -n "$w" ] && { echo "$w"; return 0; }
    kill -0 "$player" 2> /dev/null || fail "the game ended before its $1 showed: $(cat "$dir/out.txt")"
    [ "$SECONDS" -lt "$until" ] || fail "no $1 after two minutes"
    sleep 0.1
  done
}

# wait_heard: waits until the game's sound reaches the audio device.
wait_heard() {
  local until=$((SECONDS + 120))
  until heard; do
    [ "$SECONDS" -lt "$until" ] || fail "the game's sound never reached the audio device"
    sleep 0.1
  done
}

# What a game window that did not come is told from: the windows the display shows (id, size,
# name) and the end of the game's log.
windows_shown() {
  local w size
  echo -n "the display shows:"
  for w in $(xdotool search --onlyvisible --name '' 2> /dev/null); do
    size=$(xdotool getwindowgeometry --shell "$w" 2> /dev/null | sed -n 's/^\(WIDTH\|HEIGHT\)=//p' | paste -sd x)
    echo -n " $w ${size:-?} \"$(xdotool getwindowname "$w" 2> /dev/null)\";"
  done
  echo " the game's log ends: $(tail -5 "$dir/data/showcase/game.log" 2> /dev/null)"
}

# Confirms the settings dialog with Return, then waits until the game plays (its sound reaches
# the audio device) and prints the game's window as it is then: the dialog found may be one GTK
# replaces while it comes up (focusing it is then an X error), so until a game window shows the
# dialog found anew is confirmed again; and the first game window may be replaced while the
# device comes up, so the window is looked up once frames run. It runs in a command
# substitution, where a failing command does not end the script: each wait ends it itself.
# A byte other than zero, counted rather than printed: "$(...)" would drop a newline byte (10).
heard() { [ -f "$dir/sound.raw" ] && [ "$(tr -d '\0' < "$dir/sound.raw" | head -c 1 | wc -c)" -gt 0 ]; }
confirm_settings() {
  local w dialog until again=0
  dialog=$(wait_for dialog_window) || exit 1
  until=$((SECONDS + 120))
  while :; do
    if [ "$SECONDS" -ge "$again" ]; then
      [ -n "$dialog" ] || dialog=$(dialog_window)
      [ -z "$dialog" ] || xdotool windowfocus --sync "$dialog" key Return 2> /dev/null || true
      dialog= again=$((SECONDS + 2))
    fi
    w=$(game_window) && [ -n "$w" ] && break
    kill -0 "$player" 2> /dev/null || fail "the game ended before its window showed: $(cat "$dir/out.txt")"
    [ "$SECONDS" -lt "$until" ] ||
      fail "no game window (800 x 600, class game) two minutes after the settings dialog showed; $(windows_shown)"
    sleep 0.1
  done
  wait_heard
  wait_for game_window
}

# The dialog's windows lay their controls out in units of the text height (the settings dialog
# is 30 units square, the controller window 32 wide, the key window 31), in pixels from the
# window's corner; a person clicks them there. click WINDOW X Y: a click of the first button.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# window_gone TITLE: waits until no window of that title shows.
window_gone() {
  local until=$((SECONDS + 120))
  until [ -z "$(xdotool search --onlyvisible --name "$1" 2> /dev/null)" ]; do
    [ "$SECONDS" -lt "$until" ] || fail "the window \"$1\" stayed"
    sleep 0.1
  done
}
controller_window() { xdotool search --onlyvisible --name '^キーボードの設定$' 2> /dev/null | head -1; }
key_window() { xdotool search --onlyvisible --name '^ボタンの設定$' 2> /dev/null | head -1; }
picture() { python3 "$here/window-picture.py" "$1" 2> /dev/null || echo gone; }

# assign_shot_key KEY: on the settings dialog, the controller page (the third tab), the keyboard's
# "設定", the "Shot" entry, then KEY held until the key window shows it, and OK on each window;
# the settings dialog is confirmed too. The settings dialog found may be one GTK replaces while
# it comes up, so its tab is chosen until the page's button opens the controller window.
assign_shot_key() {
  local key=$1 dialog controller keys width u m b before now settled
  controller=
  for _ in $(seq 100); do
    dialog=$(wait_for dialog_window)
    width=$(xdotool getwindowgeometry --shell "$dialog" 2> /dev/null | sed -n 's/^WIDTH=//p')
    u=$(( ${width:-0} / 30 ))
    [ "$u" -gt 0 ] || continue
    m=$(( 4 * u / 8 )) b=$(( 54 * u / 8 ))
    # The first tab's label first, so that the tab row has the focus (a control of a page that
    # has it, such as a combo box an earlier click reached, would take the keys), then two tabs
    # on.
    click "$dialog" $(( m + 2 * u )) $(( m + u )) 2> /dev/null || continue
    xdotool windowfocus --sync "$dialog" key ctrl+Next ctrl+Next 2> /dev/null || continue
    # The keyboard's button: the page's right edge, its first row under the label.
    click "$dialog" $(( 30 * u - 2 * m - 2 - 38 * u / 8 / 2 )) $(( 2 * m + 4 * u ))
    for _ in $(seq 20); do
      controller=$(controller_window) && [ -n "$controller" ] && break 2
      sleep 0.1
    done
  done
  [ -n "$controller" ] || fail "the controller page's keyboard button opened no window"
  # "Shot" is the third row's left button, under two labels of two lines.
  click "$controller" $(( m + b / 2 )) $(( m + 4 * u + 2 * 2 * u + u ))
  keys=$(wait_for key_window)
  # The key window, once it has the focus and its picture has settled (GTK draws a window anew
  # when it takes the focus): the same drawn picture three times in a row.
  xdotool windowfocus --sync "$keys"
  before=blank settled=0
  local until=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$until" ]; do
    now=$(picture "$keys")
    if [ "$now" != blank ] && [ "$now" = "$before" ]; then settled=$((settled + 1)); else settled=0; fi
    before=$now
    [ "$settled" -ge 2 ] && break
    sleep 0.2
  done
  [ "$settled" -ge 2 ] || fail "the key window's picture never settled"
  xdotool keydown "$key"
  until=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$until" ]; do now=$(picture "$keys"); [ "$now" != "$before" ] && break; sleep 0.1; done
  xdotool keyup "$key"
  [ "$now" != "$before" ] || fail "the key window did not show the key pressed"
  # OK of the key window (16 units high), then of the controller window, then of the dialog.
  click "$keys" $(( 31 * u - m - 3 * b / 2 - m )) $(( 16 * u - m - u ))
  window_gone '^ボタンの設定$'
  click "$controller" $(( 32 * u - m - 3 * b / 2 - m )) $(( 32 * u - m - u ))
  window_gone '^キーボードの設定$'
  click "$dialog" $(( 30 * u - 3 * b / 2 - 2 * m )) $(( 30 * u - m - u ))
}

# Waits, once the settings dialog was confirmed, until the game plays and prints its window
# (see confirm_settings).
game_started() {
  local w until=$((SECONDS + 120))
  while :; do
    w=$(game_window) && [ -n "$w" ] && break
    kill -0 "$player" 2> /dev/null || fail "the game ended before its window showed: $(cat "$dir/out.txt")"
    [ "$SECONDS" -lt "$until" ] ||
      fail "no game window (800 x 600, class game) after two minutes; $(windows_shown)"
    sleep 0.1
  done
  wait_heard
  wait_for game_window
}

# Waits for the game's own end; sets `status`.
wait_game() {
  status=0
  local until=$((SECONDS + 300))
  while kill -0 "$player" 2> /dev/null; do
    [ "$SECONDS" -lt "$until" ] || fail "the game did not end"
    sleep 0.1
  done
  wait "$player" || status=$?
  player=
  log="$dir/data/showcase/game.log"
  notes="$dir/notes.txt"
  "$check" notes "$dir/data/showcase/game.prm" > "$notes" || fail "the parameter file cannot be read"
}

# 2. The field with the keyboard, "Shot" on V: one xdotool run (each start of it may take a
# second on a busy machine, and the field lasts eight), keys held long enough for frames to see
# them (the game reads the keyboard's state once a frame).
dir=$run/field
start_game 4 "$dir"
assign_shot_key v
window=$(game_started)
xdotool windowfocus --sync "$window" keydown Right sleep 1 keyup Right keydown z sleep 0.5 \
  keyup z sleep 0.3 keydown v sleep 0.5 keyup v sleep 0.3 keydown v sleep 0.5 keyup v \
  keydown c sleep 0.5 keyup c
wait_game
[ "$status" = 0 ] || fail "the field ended with $status: $(cat "$dir/out.txt")"
check_log_clean
end=$(grep '^showcase field end' "$notes") || fail "no field end note: $(tail -3 "$notes")"
read -r stamps shots walked <<< "$(sed -n 's/^showcase field end stamps \([0-9]*\) shots \([0-9]*\) hits [0-9]* walk [0-9]* walked \([0-9]*\)$/\1 \2 \3/p' <<< "$end")"
[ "${stamps:-0}" = 2 ] && [ "${shots:-0}" -gt 0 ] && [ "${walked:-0}" -gt 0 ] ||
  fail "the keys did not reach the field's player (two decals from V, none from Z): $end"
heard || fail "SDL's audio device played only silence"
# The settings file keeps the key: V is 47 (0x2F) in the keyboard state's numbering.
tr -d '\r' < "$dir/data/showcase/game.ini" | grep -qx 'inputKey4=47' ||
  fail "the settings file does not keep V for Shot: $(grep inputKey4 "$dir/data/showcase/game.ini")"
echo "in the window the keyboard walked the field's player, left its decals with the key given on the controller page and fired: $end"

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

# 4. A person's match, drawn (the menu is told from the match and the field by its picture
# standing still), from the match alone through the menu to the field and back, then "Quit".
# went: what a game that went early left: its output and the end of its log.
went() { echo "$(cat "$dir/out.txt"); its log ends: $(tail -8 "$dir/data/showcase/game.log" 2> /dev/null)"; }
# still_picture: waits until the game window's picture is the same, not blank, three reads in
# a row (the menu draws the same frame while it waits; the match and the field move).
still_picture() {
  local before=none now settled=0 until=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$until" ]; do
    now=$(picture "$window")
    if [ "$now" != blank ] && [ "$now" != gone ] && [ "$now" = "$before" ]; then
      settled=$((settled + 1))
    else
      settled=0
    fi
    before=$now
    [ "$settled" -ge 2 ] && return 0
    kill -0 "$player" 2> /dev/null || fail "the game ended while the menu was awaited: $(went)"
    sleep 0.3
  done
  fail "$1: the game's picture never stood still (no menu)"
}
# moving_picture: waits until it changes (a scene that moves follows the menu).
moving_picture() {
  local before now until=$((SECONDS + 120))
  before=$(picture "$window")
  while [ "$SECONDS" -lt "$until" ]; do
    sleep 0.3
    now=$(picture "$window")
    [ "$now" != "$before" ] && [ "$now" != gone ] && return 0
  done
  fail "$1: the game's picture stood still"
}
# press KEY...: each key held for a few frames in the game's window.
press() {
  for k in "$@"; do
    xdotool windowfocus --sync "$window" keydown "$k" sleep 0.25 keyup "$k" sleep 0.25 ||
      fail "the game's window went before $k: $(went)"
  done
}
# hold KEY: a key held down until release KEY.
hold() { xdotool windowfocus --sync "$window" keydown "$1" || fail "the game's window went before $1: $(went)"; }
release() { xdotool keyup "$1"; }
dir=$run/person
start_game 3 "$dir" "" --renderer=gl
window=$(confirm_settings)
moving_picture "the match"
# What the display shows of the match, drawn in the window's own OpenGL context and swapped in:
# the scene fills the window (640 x 480 scaled to the display's 800 x 600), lit and in many
# colours, not a black or a one-coloured window, and right way up: the score's dark box at the
# top-left corner (a point of it left of its text), the lit ground at the bottom-left one. Kept
# as match.bmp with KEEP=1.
shot=$(python3 "$here/window-shot.py" "$window" "$dir/match.bmp" 6,9 6,590) ||
  fail "the match's window cannot be read: $shot"
{ read -r size _ lit _ colours; read -r _ r1 g1 b1; read -r _ r2 g2 b2; } <<< "$shot"
[ "$size" = 800x600 ] && [ "${lit%%.*}" -ge 60 ] && [ "$colours" -ge 256 ] &&
  [ $((r1 > g1 ? (r1 > b1 ? r1 : b1) : (g1 > b1 ? g1 : b1))) -lt 64 ] &&
  [ $((r2 > g2 ? (r2 > b2 ? r2 : b2) : (g2 > b2 ? g2 : b2))) -ge 64 ] ||
  fail "the display does not show the match drawn by OpenGL: $(tr '\n' ';' <<< "$shot")"
echo "the display shows the match drawn through the window's OpenGL context: $(tr '\n' ';' <<< "$shot")"
xdotool windowfocus --sync "$window" keydown Up sleep 1 keyup Up keydown Left sleep 0.5 keyup Left \
  keydown z sleep 1 keyup z keydown x sleep 0.3 keyup x || fail "the match's window went: $(went)"
hold Escape
still_picture "Escape in the match"
release Escape
press Down z
moving_picture "\"Field\" chosen"
hold Escape
still_picture "Escape in the field"
release Escape
press Down Down z
wait_game
[ "$status" = 0 ] || fail "\"Quit\" ended the game with $status: $(went)"
check_log_clean
red=$(grep '^showcase match red' "$notes") || fail "no note of the red duelist: $(head -5 "$notes")"
read -r moved fired <<< "$(sed -n 's/^showcase match red moved \([0-9]*\) fired \([0-9]*\) struck [0-9]*$/\1 \2/p' <<< "$red")"
[ "${moved:-0}" -gt 0 ] && [ "${fired:-0}" -gt 0 ] || fail "the keys did not steer the red duelist: $red"
grep -q 'Information: \[L3DDevice\] renderer: gl (' "$log" ||
  fail "the log does not name OpenGL as the renderer: $(grep 'renderer:' "$log" || true)"
for step in "match escape" "menu choice [0-9]* field" "field escape" "menu choice [0-9]* quit"; do
  grep -q "^showcase $step" "$notes" || fail "no note \"$step\": $(grep '^showcase \(menu\|match\|field\) \(choice\|escape\|red\)' "$notes")"
done
echo "in the window the keys steered the red duelist ($red), Escape returned to the menu from the match and the field, \"Field\" and \"Quit\" were chosen, and \"Quit\" ended the game with exit code 0"
