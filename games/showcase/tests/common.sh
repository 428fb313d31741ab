# What the showcase's tests share; sourced by them.
#
# play_game GAME GAME_FOLDER SCENE RUN [NAME=VALUE...]: a copy of the runtime executable beside
# the game's files in RUN/game, with RUN's own XDG folders and no display, plays the showcase
# headless; SCENE 0 plays it whole, 1 to 5 one scene alone (written as integer parameter 0 of
# the parameter file beforehand, with integer parameter 4 at 1: the showcase plays its own
# timeline, see scripts/start/main.nut); SCENE "again" keeps the parameter file the play before
# saved. The other arguments go into the game's environment. With settings=none in the
# environment the game starts without a settings file (at the video card's first mode). Sets
# `status` to the exit code; the log is RUN/data/showcase/game.log, and the notes the scripts
# left in the parameter file's strings ("showcase <scene> <what> <frame> ...") are written to
# RUN/notes.txt (by $check, the showcase-check program).
fail() { echo "FAILED: $*" >&2; exit 1; }

# write_parameters FILE SCENE DEMO: a parameter file (big-endian) of five integers, the scene
# (0 the whole game), three zeros and DEMO (1: the showcase plays its own timeline, as the
# headless checks expect; 0: a person plays), and no strings.
write_parameters() {
  local z3='\000\000\000' z4='\000\000\000\000'
  printf "$z3\\005$z3\\$(printf %03o "$2")$z4$z4$z4$z3\\$(printf %03o "$3")$z4" > "$1"
}

play_game() {
  local game=$1 folder=$2 scene=$3 run=$4
  shift 4
  mkdir -p "$run/game" "$run/data/showcase" "$run/config" "$run/tmp" "$run/runtime"
  chmod 700 "$run/runtime"
  cp "$game" "$folder/system.dat" "$folder/ver" "$run/game/"
  # The settings: the screen of 640 x 480 the scenes are laid out for.
  if [ "${settings:-}" = none ]; then
    rm -f "$run/data/showcase/game.ini"
  else
    sed 's/\r$//' "$(dirname "${BASH_SOURCE[0]}")/game.ini" | sed 's/$/\r/' > "$run/data/showcase/game.ini"
  fi
  [ "$scene" = again ] || write_parameters "$run/data/showcase/game.prm" "$scene" 1
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u GAME_WINDOW_SCRIPT -u GAME_DRAW_SAVE -u GAME_SOUND_OUTPUT \
    XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" TMPDIR="$run/tmp" \
    XDG_RUNTIME_DIR="$run/runtime" GAME_WINDOW=headless GAME_RANDOM_SEED=11 "$@" \
    timeout 300 "$run/game/game" > "$run/out.txt" 2>&1 || status=$?
  log="$run/data/showcase/game.log"
  notes="$run/notes.txt"
  if [ -f "$run/data/showcase/game.prm" ]; then
    "$check" notes "$run/data/showcase/game.prm" > "$notes" || fail "the parameter file cannot be read"
  else
    : > "$notes"
  fi
}

# rms_db SOUND FROM LENGTH: the RMS level of [FROM, FROM + LENGTH) seconds of the sound, in dB
# of full scale (sox's stats over all its channels).
rms_db() {
  sox "$1" -n trim "$2" "$3" stats 2>&1 | awk '$1 == "RMS" && $2 == "lev" { print $4; exit }'
}

# The scripted keyboard of input.txt, as GAME_INPUT_SCRIPT takes it.
showcase_input() { grep -v '^#' "$(dirname "${BASH_SOURCE[0]}")/input.txt" | tr '\n' ';'; }

# log_lines KIND: the notes "showcase KIND ...".
log_lines() { grep "^showcase $1" "$notes"; }

check_log_clean() {
  [ -f "$log" ] || fail "the game wrote no log"
  if grep -q "\[Err\]" "$log"; then fail "errors in the log: $(grep "\[Err\]" "$log" | head -3)"; fi
}
