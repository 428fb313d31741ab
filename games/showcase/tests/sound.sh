#!/usr/bin/env bash
# The showcase's mixed sound: the menu played alone and headless, its mix written to a WAVE file
# (GAME_SOUND_OUTPUT=wav:). The menu plays its "select" sound (0.08 s, at nine tenths of full
# scale) at frames 10, 25, 40, 80 and 120, starts its tune (MPEG layer III, at a tenth of full
# scale) at frame 40 and stops it at frame 150:
# - silence before the first sound and between the first three, which come in their order;
# - the tune heard from the third sound on: its stream starts within half a second of it (a
#   worker decodes its first part) and is heard in its first second;
# - the tune at its level (0.05 to 0.15 of full scale) beside the select sounds of frames 80 and
#   120 until its stop, cut short by the stop, and silence after it until the menu ends.
# The pace (60 frames a second: each select sound within a frame and a 10 ms mixing period of its
# frame) is measured and printed, not checked: it follows the wall clock, which a loaded machine
# or the sanitizers stretch (frames of 0.022 s have been seen there). For the same reason the
# stop is found in the mix, not computed from its frame.
#   sound.sh GAME GAME_FOLDER CHECK
set -euo pipefail
game=$1 folder=$2 check=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
root=$(mktemp -d "${TMPDIR:-/tmp}/showcase-sound.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$root"' EXIT
wav=$root/mix.wav
play_game "$game" "$folder" 2 "$root" GAME_SOUND_OUTPUT="wav:$wav" D3D9_PROFILE=noraster
[ "$status" = 0 ] || fail "the game exited with $status: $(cat "$root/out.txt"; tail -5 "$log" 2>/dev/null)"
check_log_clean
[ -f "$wav" ] || fail "no mixed sound was written"

period=0.010
calc() { awk "BEGIN { printf \"%.4f\", $1 }"; }
# onset FROM TO LEVEL WHAT: the first time in [FROM, TO) the mix reaches LEVEL.
onset() {
  local t
  t=$("$check" onset "$wav" "$1" "$2" "$3")
  [ "$t" != none ] || fail "$4: no sound between $1 and $2 s"
  echo "$t"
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

first=$(at menu se 1)
second=$(at menu se 2)
tune=$(at menu music)
stop=$(at menu stop)
[ -n "$first" ] && [ -n "$second" ] && [ -n "$tune" ] && [ -n "$stop" ] ||
  fail "the menu noted no sounds, no tune or no stop"
third=$(at menu se 3)
[ "$third" = "$tune" ] || fail "the menu's third select sound is not at its tune's frame"
select=$(onset 0 30 0.5 "the first select sound")
silent "$(calc "$select - 0.1")" "$(calc "$select - $period")" "before the first select sound"
again=$(onset "$(calc "$select + 0.08 + $period")" "$(calc "$select + 2")" 0.5 "the second select sound")
silent "$(calc "$select + 0.08 + $period")" "$(calc "$again - $period")" "between the first two select sounds"
last=$(onset "$(calc "$again + 0.08 + $period")" "$(calc "$again + 2")" 0.5 "the third select sound")
silent "$(calc "$again + 0.08 + $period")" "$(calc "$last - $period")" "between the last two select sounds"
echo "select sounds at $select, $again and $last s (frames $first, $second, $third)"
# The tune, after the third sound.
begin=$(onset "$(calc "$last + 0.08 + $period")" "$(calc "$last + 0.5")" 0.01 "the menu tune")
echo "the menu tune starts at $begin s"
playing=$("$check" peak "$wav" "$begin" "$(calc "$begin + 1")")
awk "BEGIN { exit !($playing >= 0.05) }" || fail "the menu tune is not heard in its first second: peak $playing"

# The pace, measured only (see the top).
paced=$(awk "BEGIN { f = 1 / 60; d1 = $again - $select - ($second - $first) * f; d2 = $last - $select - ($third - $first) * f;
                     if (d1 < 0) d1 = -d1; if (d2 < 0) d2 = -d2; print (d1 <= f + $period && d2 <= f + $period) ? \"within\" : \"not within\" }")
echo "pace (measured, not checked): the select sounds are $(calc "($again - $select) / ($second - $first)") and $(calc "($last - $again) / ($third - $second)") s a frame apart, $paced a frame of 1/60 s"

# The tune at its level until its stop and silence after it. The select sounds of frames 80 and
# 120 sound over it; the windows leave them out.
fourth_frame=$(at menu se 4)
fifth_frame=$(at menu se 5)
[ "$fourth_frame" = 80 ] && [ "$fifth_frame" = 120 ] && [ "$stop" = 150 ] ||
  fail "the menu noted its last select sounds at frames $fourth_frame and $fifth_frame and its stop at $stop, not 80, 120 and 150"
fourth=$(onset "$(calc "$last + 0.08 + $period")" "$(calc "$last + 2")" 0.5 "the select sound of frame 80")
fifth=$(onset "$(calc "$fourth + 0.08 + $period")" "$(calc "$fourth + 2")" 0.5 "the select sound of frame 120")
echo "select sounds of frames $fourth_frame and $fifth_frame at $fourth and $fifth s"
level() {
  local p
  p=$("$check" peak "$wav" "$1" "$2")
  awk "BEGIN { exit !($p >= 0.05 && $p <= 0.15) }" ||
    fail "$3: the tune's peak is $p between $1 and $2 s, not about a tenth of full scale"
  echo "$3: the tune at its level (peak $p) from $1 to $2 s"
}
level "$(calc "$begin + $period")" "$(calc "$fourth - $period")" "before the select sound of frame $fourth_frame"
level "$(calc "$fourth + 0.08 + $period")" "$(calc "$fifth - $period")" "between the select sounds of frames $fourth_frame and $fifth_frame"
# The stop: the last sound of the mix after the last select sound. Uneven frames make its time
# from the frame numbers a guess, so the checks are that the tune plays at its level up to it,
# that it cut the 4-second tune short, and that silence follows until the end of the mix, which
# holds the menu's last 30 frames.
after=$(calc "$fifth + 0.08 + $period")
gone=$("$check" end "$wav" "$after" 1000 0.0005)
[ "$gone" != none ] || fail "no tune after the select sound of frame $fifth_frame"
level "$after" "$(calc "$gone - $period")" "after the select sound of frame $fifth_frame"
awk "BEGIN { exit !($gone - $begin < 3.9) }" || fail "the tune played to its end ($gone s): it was not stopped"
total=$(soxi -D "$wav")
awk "BEGIN { exit !($total - $gone >= 0.1) }" ||
  fail "the tune is heard until $gone s, within 0.1 s of the mix's end ($total s): no silence after its stop"
echo "after the tune's stop: silent from $gone to $total s"
echo "showcase sound: the select sounds in their order with silence around them, the menu tune at its level until its stop, silence after it"
