#!/usr/bin/env bash
# The showcase's mixed sound: the menu and then the match, each played alone and headless, the
# mix written to a WAVE file (GAME_SOUND_OUTPUT=wav:) on the sound device's frame clock
# (GAME_SOUND_CLOCK=frame): every frame the engines run mixes a sixtieth of a second, so frame F
# of a scene sounds at (B + F) / 60 s of the mix however slowly a loaded machine or the
# sanitizers run the game, where B is the frames run before the scene's frame 0 (the first
# engine's, which notes "start next F": F + 1 of them). The menu plays its "select" sound (0.08
# s) at frames 10, 25, 40, 80 and 120, starts its tune (MPEG layer III) at frame 40 and stops
# it at frame 150. The levels (tools/sounds.sh): the tunes' soft sine notes at an RMS level of
# -21 dB of full scale peak at about -17 dB (0.14); the sound effects, at -15.5 dB over their
# first 50 ms, peak at 0.24 (a sine) to 0.3 (a triangle, noise), so that a sound effect over
# the tune is told from it by reaching 0.19 of full scale, which the tune alone never does:
# - each select sound's onset within a frame and a 10 ms mixing period of its frame's time, with
#   silence before the first and between the first three;
# - the tune heard from the third sound on: its stream starts within half a second of it (a
#   worker decodes its first part) and is heard in its first second;
# - the tune at its level (0.1 to 0.17 of full scale) beside the select sounds of frames 80 and
#   120 up to its stop's frame, and silence from the frame after it until the menu ends.
# Then the match (see below).
#   sound.sh GAME GAME_FOLDER CHECK
set -euo pipefail
game=$1 folder=$2 check=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
root=$(mktemp -d "${TMPDIR:-/tmp}/showcase-sound.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$root"' EXIT
wav=$root/mix.wav
play_game "$game" "$folder" 2 "$root" GAME_SOUND_OUTPUT="wav:$wav" GAME_SOUND_CLOCK=frame D3D9_PROFILE=noraster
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
# The level a sound effect reaches and the tune alone does not.
effect_level=0.19
# level FROM TO WHAT: the tune alone, at its level.
level() {
  local p
  p=$("$check" peak "$wav" "$1" "$2")
  awk "BEGIN { exit !($p >= ${low:-0.1} && $p <= 0.17) }" ||
    fail "$3: the tune's peak is $p between $1 and $2 s, not its level (0.1 to 0.17 of full scale)"
  echo "$3: the tune at its level (peak $p) from $1 to $2 s"
}
# The frame a note gives for an event: "showcase KIND WHAT FRAME ...".
at() { log_lines "$1 $2" | awk -v n="${3:-1}" 'NR == n { print $4 }'; }
# The time of a scene's frame in the mix, from the frame of the first engine's end (zero_frames:
# the frames before the scene's frame 0).
time_of() { calc "($zero_frames + $1) / 60"; }
within="1 / 60 + $period"
# on_time TIME FRAME WHAT: an onset within a frame and a mixing period of its frame's time.
on_time() {
  local due
  due=$(time_of "$2")
  awk "BEGIN { d = $1 - $due; exit !(d <= $within && d >= -($within)) }" ||
    fail "$3 sounds at $1 s, not within a frame and a period of frame $2's time $due s"
  echo "$3 at $1 s, frame $2's time $due s"
}

next_frame=$(at start next)
[ -n "$next_frame" ] || fail "the first engine noted no frame for the scene it queued"
zero_frames=$((next_frame + 1))
frames=()
for n in 1 2 3 4 5; do frames+=("$(at menu se $n)"); done
tune=$(at menu music)
stop=$(at menu stop)
[ "${frames[*]}" = "10 25 40 80 120" ] && [ "$tune" = 40 ] && [ "$stop" = 150 ] ||
  fail "the menu noted its select sounds at frames ${frames[*]}, its tune at $tune and its stop at $stop, not 10 25 40 80 120, 40 and 150"
echo "the menu's frame 0 at $(time_of 0) s of the mix (the first engine ran $zero_frames frames)"
# The select sounds, each the first loud sound after the one before.
from=0
times=()
for n in 0 1 2 3 4; do
  t=$(onset "$from" "$(calc "$from + 3")" "$effect_level" "the select sound of frame ${frames[$n]}")
  on_time "$t" "${frames[$n]}" "the select sound of frame ${frames[$n]}"
  times+=("$t")
  from=$(calc "$t + 0.08 + $period")
done
silent "$(calc "${times[0]} - 0.1")" "$(calc "${times[0]} - $period")" "before the first select sound"
silent "$(calc "${times[0]} + 0.08 + $period")" "$(calc "${times[1]} - $period")" "between the first two select sounds"
silent "$(calc "${times[1]} + 0.08 + $period")" "$(calc "${times[2]} - $period")" "between the second and third select sounds"
# The tune, after the third sound.
begin=$(onset "$(calc "${times[2]} + 0.08 + $period")" "$(calc "${times[2]} + 0.5")" 0.01 "the menu tune")
echo "the menu tune starts at $begin s"
playing=$("$check" peak "$wav" "$begin" "$(calc "$begin + 1")")
awk "BEGIN { exit !($playing >= 0.05) }" || fail "the menu tune is not heard in its first second: peak $playing"
# The tune at its level up to its stop and silence from the frame after it to the menu's end,
# which holds its last 30 frames; the select sounds of frames 80 and 120 sound over it, and the
# windows leave them out.
stop_at=$(time_of "$stop")
level "$(calc "$begin + $period")" "$(calc "${times[3]} - $period")" "before the select sound of frame 80"
level "$(calc "${times[3]} + 0.08 + $period")" "$(calc "${times[4]} - $period")" "between the select sounds of frames 80 and 120"
level "$(calc "${times[4]} + 0.08 + $period")" "$(calc "$stop_at - $within")" "after the select sound of frame 120 up to the stop"
total=$(soxi -D "$wav")
awk "BEGIN { exit !($total - ($stop_at + $within) >= 0.3) }" ||
  fail "the menu's mix ends at $total s, less than 0.3 s after its stop's frame (${stop_at} s)"
silent "$(calc "$stop_at + $within")" "$total" "after the menu tune's stop at frame $stop ($stop_at s)"
echo "showcase sound: the select sounds on their frames with silence around them, the menu tune at its level until its stop's frame, silence after it"

# The match alone, its mix written likewise. Its system script notes every sound effect with
# the frame it was played at (vs/main.nut): the hits it plays itself and the duelists' shots,
# which their bullets sound when they appear; the duelists note their steps and swings, which
# their models' walk and attack animations play from their player groups (duelist/main.nut).
# With the frame clock every frame's time is known: every sound effect that follows none in the
# 12 frames before it (so that it rises from the tune alone: a hit lasts 0.15 s, the others 0.1
# s at most) has its onset within a frame and a 10 ms mixing period of its frame's time, and
# every onset of the mix is a noted sound effect's (match_onsets.awk). Shots asked for in a
# quiescence sound when it ends and are not checked. Then: silence before the tune's frame 0,
# the tune's onset within half a second of it (a worker decodes its first part), the tune at
# its level between the sound effects (in the first 45 frames and after the duelists' last
# shots at least), and silence from the frame after the tune's stop to the end of the mix.
run=$root/match mix=$root/match/mix.wav
play_game "$game" "$folder" 3 "$run" GAME_SOUND_OUTPUT="wav:$mix" GAME_SOUND_CLOCK=frame D3D9_PROFILE=noraster
[ "$status" = 0 ] || fail "the match exited with $status: $(cat "$run/out.txt"; tail -5 "$log" 2>/dev/null)"
check_log_clean
[ -f "$mix" ] || fail "no mixed sound was written for the match"
wav=$mix
[ "$(at match music)" = 0 ] || fail "the match noted no tune at frame 0"
match_stop=$(at match stop)
[ -n "$match_stop" ] || fail "the match noted no stop of its tune"
next_frame=$(at start next)
[ -n "$next_frame" ] || fail "the first engine noted no frame for the match"
zero_frames=$((next_frame + 1))
zero=$(time_of 0)
{ { log_lines "match se" || true; } | awk '{ print "E", $4, $5 }' | sort -n -k2
  { log_lines "match quiet" || true; } | awk '{ print "Q", $4 }'
  "$check" onsets "$mix" "$effect_level" 0.05 | awk '{ print "O", $1 }'
} > "$run/timeline.txt"
awk -v zero="$zero" -v gap=12 -v period="$period" -v stop="$match_stop" -f "$here/match_onsets.awk" \
  "$run/timeline.txt" > "$run/onsets.txt" || fail "the onsets of the match could not be checked"
cat "$run/onsets.txt"
grep -q "^fail" "$run/onsets.txt" && fail "$(grep "^fail" "$run/onsets.txt" | head -1)"
read -r _ checked _ _ < <(grep "^checked" "$run/onsets.txt")
[ "$checked" -ge 5 ] || fail "only $checked sound effects of the match could be checked"
# The red duelist steps in and strikes once (duelist/main.nut), so a swing sounds too.
for kind in hit shot step swing; do
  log_lines "match se" | awk -v k="$kind" '$5 == k { found = 1 } END { exit !found }' ||
    fail "the match noted no $kind"
done
echo "the match: $checked sound effects checked on their frames; frame 0 at $zero s"
silent 0 "$(calc "$zero - $within")" "before the match tune's frame 0"
# The tune's onset: the first sound of the mix from frame 0's time on, within half a second.
tune_at=$(onset "$(calc "$zero - $within")" "$(calc "$zero + 0.5")" 0.01 "the match tune")
echo "the match tune starts at $tune_at s, $(calc "$tune_at - $zero") s after its frame 0"
# The tune between the sound effects (the windows of match_onsets.awk).
windows=0
while read -r _ from to; do
  low=0.08 level "$from" "$to" "between the match's sound effects"
  windows=$((windows + 1))
done < <(grep "^window" "$run/onsets.txt")
# The duelists hold their fire in their first 45 frames and from their 420th: those two
# stretches at least.
[ "$windows" -ge 2 ] || fail "the match tune could be measured in only $windows stretches between its sound effects"
stop_at=$(time_of "$match_stop")
total=$(soxi -D "$mix")
awk "BEGIN { exit !($total - ($stop_at + $within) >= 0.1) }" ||
  fail "the match's mix ends at $total s, less than 0.1 s after its stop's frame ($stop_at s)"
silent "$(calc "$stop_at + $within")" "$total" "after the match tune's stop at frame $match_stop ($stop_at s)"
echo "showcase sound: the match's sound effects on their frames, its tune from frame 0 to its stop, silence after it"
