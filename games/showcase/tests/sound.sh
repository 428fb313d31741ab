#!/usr/bin/env bash
# The showcase's mixed sound: the whole game played headless with the scripted keyboard and the
# mix written to a WAVE file (GAME_SOUND_OUTPUT=wav:). The game is paced at 60 frames a second
# and the mix follows the clock, so a frame of a scene lies at its music's start plus frame / 60
# seconds; the device mixes in 10 ms periods, so a sound starts within a frame and a period of
# the frame that played it. Checked in the order they come:
# - the title tune starts the mix; the title stops it at frame 100: silence until the "start"
#   sound, whose onset lies within a frame of frame 110;
# - the menu tune (MPEG layer III) starts after that silence; the "select" sounds of frames 40,
#   80 and 120 start within a frame of those frames; the menu stops its tune at frame 150:
#   silence during the wipe;
# - the match tune starts after that silence and is stopped ten frames before the match ends:
#   silence until the field;
# - the field tune (MPEG layer III) starts after that silence.
#   sound.sh GAME GAME_FOLDER CHECK
set -euo pipefail
game=$1 folder=$2 check=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
root=$(mktemp -d "${TMPDIR:-/tmp}/showcase-sound.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$root"' EXIT
wav=$root/mix.wav
play_game "$game" "$folder" 0 "$root" GAME_SOUND_OUTPUT="wav:$wav" D3D9_PROFILE=noraster \
  GAME_INPUT=scripted GAME_INPUT_SCRIPT="$(showcase_input)"
[ "$status" = 0 ] || fail "the game exited with $status: $(cat "$root/out.txt"; tail -5 "$log" 2>/dev/null)"
check_log_clean
[ -f "$wav" ] || fail "no mixed sound was written"

frame=$(awk 'BEGIN { printf "%.6f", 1 / 60 }')
period=0.010
calc() { awk "BEGIN { printf \"%.4f\", $1 }"; }
# onset FROM TO LEVEL WHAT: the first time in [FROM, TO) the mix reaches LEVEL.
onset() {
  local t
  t=$("$check" onset "$wav" "$1" "$2" "$3")
  [ "$t" != none ] || fail "$4: no sound between $1 and $2 s"
  echo "$t"
}
# near MEASURED EXPECTED WHAT: within a frame and a period.
near() {
  awk "BEGIN { d = $1 - ($2); if (d < 0) d = -d; exit !(d <= $frame + $period) }" ||
    fail "$3 starts at $1 s, not within a frame of $2 s"
  echo "$3 at $1 s (expected $2 s)"
}
# silent FROM TO WHAT: nothing above 1/2000 of full scale.
silent() {
  local p
  p=$("$check" peak "$wav" "$1" "$2")
  awk "BEGIN { exit !($p <= 0.0005) }" || fail "$3: sound (peak $p) between $1 and $2 s"
  echo "$3: silent from $1 to $2 s"
}
# The frame a note gives for an event: "showcase KIND WHAT FRAME ...".
at() { log_lines "$1 $2" | awk -v n="${3:-1}" 'NR == n { print $4 }'; }

# The title.
[ "$(at title music)" = 0 ] || fail "the title did not start its tune at frame 0"
title=$(onset 0 60 0.01 "the title tune")
echo "the title tune starts at $title s"
stop=$(at title stop)
se=$(at title se)
[ -n "$stop" ] && [ -n "$se" ] || fail "the title noted no stop or no sound"
silent "$(calc "$title + ($stop + 1) * $frame + $period")" "$(calc "$title + ($se - 1) * $frame - $period")" \
  "after the title's stop"
start=$(onset "$(calc "$title + ($se - 1) * $frame - $period")" "$(calc "$title + ($se + 2) * $frame + $period")" 0.5 "the start sound")
near "$start" "$(calc "$title + $se * $frame")" "the start sound"

# The menu: its tune after the start sound has ended (0.2 s).
menu=$(onset "$(calc "$start + 0.25")" "$(calc "$start + 10")" 0.01 "the menu tune")
echo "the menu tune starts at $menu s"
for n in 1 2 3; do
  f=$(at menu se "$n")
  [ -n "$f" ] || fail "the menu noted no select sound $n"
  s=$(onset "$(calc "$menu + ($f - 1) * $frame - $period")" "$(calc "$menu + ($f + 2) * $frame + $period")" 0.6 "select sound $n")
  near "$s" "$(calc "$menu + $f * $frame")" "select sound $n (frame $f)"
done
stop=$(at menu stop)
[ -n "$stop" ] || fail "the menu noted no stop"
silent "$(calc "$menu + ($stop + 1) * $frame + $period")" "$(calc "$menu + ($stop + 28) * $frame")" \
  "the wipe after the menu's stop"

# The match: its tune after the wipe.
match=$(onset "$(calc "$menu + ($stop + 1) * $frame + $period")" "$(calc "$menu + 30")" 0.01 "the match tune")
echo "the match tune starts at $match s"
stop=$(at match stop)
[ -n "$stop" ] || fail "the match noted no stop"
playing=$("$check" peak "$wav" "$(calc "$match + 1")" "$(calc "$match + 2")")
awk "BEGIN { exit !($playing >= 0.05) }" || fail "the match tune is not heard a second after its start"
silent "$(calc "$match + ($stop + 2) * $frame + $period")" "$(calc "$match + ($stop + 8) * $frame")" \
  "the end of the match after its tune's stop"

# The field: its tune after that.
field=$(onset "$(calc "$match + ($stop + 2) * $frame + $period")" "$(calc "$match + 30")" 0.01 "the field tune")
echo "the field tune starts at $field s"
playing=$("$check" peak "$wav" "$(calc "$field + 1")" "$(calc "$field + 2")")
awk "BEGIN { exit !($playing >= 0.05) }" || fail "the field tune is not heard a second after its start"
echo "showcase sound: every tune starts after the silence before it, the sounds within a frame"
