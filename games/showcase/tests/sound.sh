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
# Then the match alone, whose sound effects are checked against their frames with a mapping
# found in its own mix (see below).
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

# The match alone, its mix written likewise. Its system script notes every sound effect with
# the frame it was played at (vs/main.nut): the hits it plays itself, and the duelists' shots,
# which their bullets sound when they appear. Every sound effect that follows none in the 12
# frames before it (so that it rises from the tune alone: a hit lasts 0.15 s, a shot 0.1 s) has
# its onset found in the mix (match_onsets.awk): the first such onset and the second give the
# frame-to-time mapping, its start and its pace (so a game slowed evenly, as the sanitizers slow
# it, keeps its mapping); every later one is checked to lie within a frame and a 10 ms mixing
# period of its frame's time, predicted from the onset before it with the pace measured from
# the first to that one; at least three in four of them hold (the game runs late after a stall
# of a loaded machine, and the frame after it is early against the late one), none missing
# by more than 0.1 s counts either. Shots asked for in a quiescence sound when it ends and are
# not checked.
# Then, with that mapping: silence before the tune's frame 0, the tune's onset within half a
# second of it (a worker decodes its first part), the tune at its level between the sound
# effects (in the first 45 frames and after the duelists' last shots at least), and silence from
# the frame after the tune's stop to the end of the mix. A loaded machine can stall the game for
# longer than a frame more often than that: the match is played again, up to three times in
# all, when only the onsets' times failed.
match_attempt() {
  local run=$1 mix=$1/mix.wav
  play_game "$game" "$folder" 3 "$run" GAME_SOUND_OUTPUT="wav:$mix" D3D9_PROFILE=noraster
  [ "$status" = 0 ] || fail "the match exited with $status: $(cat "$run/out.txt"; tail -5 "$log" 2>/dev/null)"
  check_log_clean
  [ -f "$mix" ] || fail "no mixed sound was written for the match"
  [ "$(at match music)" = 0 ] || fail "the match noted no tune at frame 0"
  match_stop=$(at match stop)
  [ -n "$match_stop" ] || fail "the match noted no stop of its tune"
  { log_lines "match se" | awk '{ print "E", $4, $5 }' | sort -n -k2
    log_lines "match quiet" | awk '{ print "Q", $4 }'
    "$check" onsets "$mix" 0.5 0.05 | awk '{ print "O", $1 }'
  } > "$run/timeline.txt"
  awk -v gap=12 -v period="$period" -v stop="$match_stop" -f "$here/match_onsets.awk" "$run/timeline.txt" > "$run/onsets.txt" || true
  cat "$run/onsets.txt"
  grep -q "^fail" "$run/onsets.txt" && fail "$(grep "^fail" "$run/onsets.txt" | head -1)"
  read -r _ checked _ failed < <(grep "^checked" "$run/onsets.txt")
  [ "$checked" -ge 5 ] || fail "only $checked sound effects of the match could be checked"
  match_pace=$(awk '$1 == "pace" { print $2 }' "$run/onsets.txt")
  match_zero=$(awk '$1 == "zero" { print $2 }' "$run/onsets.txt")
  # A stall of the game (a loaded machine) makes the sound effects of its frames late, and the
  # one after it early against the late one: at least three in four hold.
  [ $((failed * 4)) -le "$checked" ] || return 1
  # The mix goes on to the match's end, 10 frames after the stop (a mixer starved by a loaded
  # machine falls behind the game and its mix ends early: played again, as above).
  stop_at=$(calc "$match_zero + $match_stop * $match_pace")
  total=$(soxi -D "$mix")
  quiet_from=$(calc "$stop_at + 1 / 60 + $period")
  awk "BEGIN { exit !($total - $quiet_from >= 0.1) }" ||
    { echo "the match's mix ends at $total s, before its stop at $stop_at s and 0.1 s more"; return 1; }
}
for attempt in 1 2 3; do
  if match_attempt "$root/match$attempt"; then break; fi
  [ "$attempt" != 3 ] || fail "sound effects of the match sounded more than a frame and a period from their frames in three runs"
  echo "the match's onsets missed their frames (a loaded machine?): playing it again"
done
run=$root/match$attempt mix=$root/match$attempt/mix.wav
echo "the match: $checked sound effects checked in run $attempt, $failed of them off their frames; $match_pace s a frame, frame 0 at $match_zero s"
silent 0 "$(calc "$match_zero - 1 / 60 - $period")" "before the match tune's frame 0"
# The tune's onset: the first sound of the mix (no sound effect before frame 45), from frame 0's
# time on, within half a second (as the menu's).
tune_at=$(onset 0 "$(calc "$match_zero + 0.5")" 0.01 "the match tune")
awk "BEGIN { exit !($tune_at >= $match_zero - 1 / 60 - $period) }" ||
  fail "the match tune starts at $tune_at s, before its frame 0 at $match_zero s"
echo "the match tune starts at $tune_at s, $(calc "$tune_at - $match_zero") s after its frame 0"
# The tune between the sound effects (the windows of match_onsets.awk).
windows=0
while read -r _ from to; do
  p=$("$check" peak "$mix" "$from" "$to")
  awk "BEGIN { exit !($p >= 0.03 && $p <= 0.15) }" ||
    fail "the match tune's peak is $p between $from and $to s, not about a tenth of full scale"
  windows=$((windows + 1))
done < <(grep "^window" "$run/onsets.txt")
# The duelists hold their fire in their first 45 frames and from their 420th: those two
# stretches at least.
[ "$windows" -ge 2 ] || fail "the match tune could be measured in only $windows stretches between its sound effects"
echo "the match tune at its level in $windows stretches between its sound effects, from half a second after frame 0 to its stop"
silent "$quiet_from" "$total" "after the match tune's stop"
echo "showcase sound: the match's sound effects within a frame of their frames, its tune from frame 0 to its stop, silence after it"
