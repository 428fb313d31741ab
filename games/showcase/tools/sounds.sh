#!/usr/bin/env bash
# Makes the showcase's music and sound effects into a folder, with sox, oggenc and lame:
#   sounds.sh FOLDER
# Music (44.1 kHz stereo, a tune of plucked notes at a tenth of full scale): "title.ogg" and
# "match.ogg" as Ogg Vorbis; "menu.mp3" and "field.mp3" as MPEG layer III. Sound effects
# (22.05 kHz mono 16-bit WAVE, short and at nine tenths of full scale): "start.wav",
# "select.wav", "shot.wav", "hit.wav", "stamp.wav", and the duelists' "step.wav" (a low
# square burst) and "swing.wav" (a falling sine).
set -euo pipefail
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# tune NAME SECONDS NOTE...: the notes (sox note names) in turn, a quarter second each, looped
# to the length.
tune() {
  local name=$1 seconds=$2
  shift 2
  local parts=() i=0
  while (( i * 25 < seconds * 100 )); do
    for note in "$@"; do
      sox -n -r 44100 -c 2 -b 16 "$work/n$i.wav" synth 0.25 pluck "$note" vol 0.1
      parts+=("$work/n$i.wav")
      i=$((i + 1))
      (( i * 25 < seconds * 100 )) || break
    done
  done
  sox "${parts[@]}" "$work/$name.wav"
  rm -f "${parts[@]}"
}
tune title 4 C4 E4 G4 C5 G4 E4
tune menu 4 A3 C4 E4 A4
tune match 10 D4 F4 A4 D5 A4 F4 E4 G4
tune field 10 G3 B3 D4 G4 D4 B3
oggenc -Q -q 4 -o "$out/title.ogg" "$work/title.wav"
oggenc -Q -q 4 -o "$out/match.ogg" "$work/match.wav"
lame --quiet -b 128 "$work/menu.wav" "$out/menu.mp3"
lame --quiet -b 128 "$work/field.wav" "$out/field.mp3"

effect() {
  local name=$1
  shift
  sox -V1 -n -r 22050 -c 1 -b 16 "$out/$name.wav" "$@"
}
effect start synth 0.20 square 880 vol 0.9 fade 0 0.20 0.05
effect select synth 0.08 sine 1320 vol 0.9
effect shot synth 0.10 noise vol 0.9 fade 0 0.10 0.05
effect hit synth 0.15 square 220 vol 0.9 fade 0 0.15 0.05
effect stamp synth 0.12 sine 660 vol 0.9 fade 0 0.12 0.04
effect step synth 0.07 square 330 vol 0.9 fade 0 0.07 0.03
effect swing synth 0.09 sine 1800-600 vol 0.9 fade 0 0.09 0.04
