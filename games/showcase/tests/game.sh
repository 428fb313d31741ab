#!/usr/bin/env bash
# The runtime executable plays the whole showcase headless with the scripted keyboard, as
# tools/run.sh does: title, menu, match and field follow one another and the game exits with
# code 0 after the field's 480 frames, with no error in its log; the parameter file it saves
# holds the field's frame count, and the decals and shots the keyboard made the field's player
# leave (Z twice, C held for 50 frames), and that it walked with its model's walk cycle.
# Its mix, written on the sound device's frame clock as tools/run.sh writes showcase.wav (frame
# F of the first engine at F / 60 s, of the next at (B + F) / 60 s with B the first engine's
# frames, as sound.sh explains), holds no sample at full scale (a clipped one), and its sound
# effects sound within 6 dB of its music: the RMS level of the title's "start" sounds (frames 110
# and 135, after its tune stopped at 100) and of the menu's first two "select" sounds (frames
# 10 and 25, before its tune starts at 40), each over its first 50 ms from its onset, against
# the RMS level of the tune alone beside them (the title's from 1.0 to 1.6 s, the menu's
# between its select sounds of frames 80 and 120). A second play in the same folder starts its
# notes afresh: its parameter file holds each note once and is no larger than the first's.
# Started without a settings file (at the video card's first mode, larger than 640 x 480), the
# title and the menu lay themselves out in the middle of the screen: the title at its frame 59
# and the menu's panel show where they noted them, 120 rows down and 150 + sway or 160 columns
# across from the centred 640 x 480 layout's corner, in their colours.
#   game.sh GAME GAME_FOLDER CHECK
set -euo pipefail
game=$1 folder=$2 check=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
run=$(mktemp -d "${TMPDIR:-/tmp}/showcase-game.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$run"' EXIT
# The device checks every draw but rasterises nothing (frames cost little on a busy machine).
mix=$run/mix.wav
play_game "$game" "$folder" 0 "$run" D3D9_PROFILE=noraster GAME_INPUT=scripted \
  GAME_INPUT_SCRIPT="$(showcase_input)" GAME_SOUND_OUTPUT="wav:$mix" GAME_SOUND_CLOCK=frame
[ "$status" = 0 ] || fail "the game exited with $status: $(cat "$run/out.txt"; tail -5 "$log" 2>/dev/null)"
check_log_clean
for event in "title music 0" "title se 110 start" "title se 135 start" "menu music 40" "menu stop 150" "match music" \
             "match end 479" "field music 0" "field end"; do
  grep -q "^showcase $event" "$notes" || fail "no note \"showcase $event\": $(tail -3 "$notes")"
done
# The scenes come in order.
order=$(grep -o '^showcase [a-z]* music' "$notes" | awk '{ print $2 }' | tr '\n' ' ')
[ "$order" = "title menu match field " ] || fail "the scenes came as: $order"
# Integer parameters: the 5 play_game wrote, [1] the field's 480 frames, [2] decals (2), [3]
# shots (> 0).
prm=$(od -An -tx1 -N20 "$run/data/showcase/game.prm" | tr -d ' \n')
[ "${prm:0:8}" = 00000005 ] && [ "${prm:16:8}" = 000001e0 ] && [ "${prm:24:8}" = 00000002 ] &&
  [ "${prm:32:8}" != 00000000 ] || fail "the field did not end as the keyboard played it: $prm"
# The player walks with its model's walk cycle (as long as its "anim walk" line says) while
# the keyboard moves it.
walk=$(awk '$1 == "anim" && $2 == "walk" { print $3 }' "$here/../models/field/object/player/player.mdl")
read -r walked_end walked <<< "$(sed -n 's/^showcase field end .* walk \([0-9]*\) walked \([0-9]*\)$/\1 \2/p' "$notes")"
[ -n "$walk" ] && [ "${walked_end:-}" = "$walk" ] && [ "${walked:-0}" -gt 0 ] ||
  fail "the field's player did not walk with its $walk-frame walk cycle: $(grep '^showcase field end' "$notes")"
echo "the runtime played the whole showcase to its end"

# The mix: no sample at full scale.
[ -f "$mix" ] || fail "no mixed sound was written"
peak=$("$check" peak "$mix" 0 100000)
awk -v p="$peak" 'BEGIN { exit !(p < 32767 / 32768) }' || fail "the mix reaches full scale (peak $peak): clipped"
echo "the mix peaks at $peak of full scale"
# The loudness of the sound effects against the music's. effect_db FROM TO: the RMS level of the
# 50 ms from the first sound above a tenth of full scale in [FROM, TO) seconds.
effect_db() {
  local t
  t=$("$check" onset "$mix" "$1" "$2" 0.1)
  [ "$t" != none ] || fail "no sound effect between $1 and $2 s of the mix"
  rms_db "$mix" "$t" 0.05
}
close() {
  awk -v e="$2" -v m="$3" 'BEGIN { d = e - m; exit !(d <= 6 && d >= -6) }' ||
    fail "$1 sounds at $2 dB, the music beside it at $3 dB: more than 6 dB apart"
  echo "$1: $2 dB, the music beside it $3 dB"
}
at_frame() { awk -v f="$1" 'BEGIN { printf "%.4f", f / 60 }'; }
title_tune=$(rms_db "$mix" 1.0 0.6)
for frame in 110 135; do
  close "the title's start sound of frame $frame" \
    "$(effect_db "$(at_frame $((frame - 1)))" "$(at_frame $((frame + 3)))")" "$title_tune"
done
menu=$(( $(grep '^showcase start next' "$notes" | awk '{ print $4 }') + 1 ))
menu_tune=$(rms_db "$mix" "$(at_frame $((menu + 90)))" "$(at_frame 25)")
for frame in 10 25; do
  close "the menu's select sound of frame $frame" \
    "$(effect_db "$(at_frame $((menu + frame - 1)))" "$(at_frame $((menu + frame + 3)))")" "$menu_tune"
done

# A second play in the same folder: its notes afresh, each once.
cp "$notes" "$run/first-notes.txt"
size=$(stat -c %s "$run/data/showcase/game.prm")
play_game "$game" "$folder" again "$run" D3D9_PROFILE=noraster GAME_INPUT=scripted \
  GAME_INPUT_SCRIPT="$(showcase_input)"
[ "$status" = 0 ] || fail "the second play exited with $status: $(cat "$run/out.txt")"
[ "$(grep -c '^showcase title music 0' "$notes")" = 1 ] ||
  fail "the second play kept the notes of the first: $(grep -c '^showcase' "$notes") notes, $(grep -c '^showcase' "$run/first-notes.txt") after the first"
[ "$(stat -c %s "$run/data/showcase/game.prm")" = "$size" ] ||
  fail "the parameter file grew from $size to $(stat -c %s "$run/data/showcase/game.prm") bytes in the second play"
echo "a second play starts its notes afresh ($(grep -c '^showcase' "$notes") notes, the first's $(grep -c '^showcase' "$run/first-notes.txt"))"

# Without a settings file: the title and the menu in the middle of the screen.
for scene in 1:title 2:panel; do
  number=${scene%%:*} name=${scene#*:}
  alone=$run/plain$number
  settings=none play_game "$game" "$folder" "$number" "$alone" GAME_DRAW_SAVE="$alone/shot" GAME_DRAW_SAVE_SPAN=59
  [ "$status" = 0 ] || fail "scene $number without settings exited with $status: $(cat "$alone/out.txt")"
  picture=$alone/shot0.bmp
  [ -f "$picture" ] || fail "no screenshot of scene $number without settings"
  # The picture's size: the BMP header's width and height (little-endian, at bytes 18 and 22).
  read -r w h <<< "$(od -An -tu4 -j18 -N8 "$picture")"
  h=${h#-}
  read -r x y cw ch <<< "$(grep "^showcase [a-z]* shot 59 $name " "$notes" | awk '{ print $6, $7, $8, $9 }')"
  [ -n "${x:-}" ] || fail "scene $number noted no $name"
  if [ "$name" = title ]; then
    colour=FFD933 least=200 want_y=$((120 + (h - 480) / 2))  # start/main.nut: 1.0 0.85 0.2
    [ "$x" -ge $((150 + (w - 640) / 2)) ] && [ "$x" -le $((210 + (w - 640) / 2)) ] ||
      fail "the title stands at $x on a screen $w wide, not centred"
  else
    colour=285078 least=$((cw * ch / 3)) want_y=$((120 + (h - 480) / 2))  # tools/assemble.sh
    [ "$x" = $((160 + (w - 640) / 2)) ] || fail "the panel stands at $x on a screen $w wide, not centred"
  fi
  [ "$y" = "$want_y" ] || fail "the $name stands at row $y on a screen $h high, not $want_y"
  "$check" region "$picture" "$x" "$y" $((x + cw)) $((y + ch)) "$colour" "$least" > /dev/null ||
    fail "the $name does not show where it was noted ($x, $y) on the ${w} x ${h} screen"
  echo "without settings, on a $w x $h screen, the $name shows centred at $x, $y"
done