#!/usr/bin/env bash
# Makes the showcase's music and sound effects into a folder, with sox, oggenc and lame:
#   sounds.sh FOLDER
# Music (44.1 kHz stereo, a tune of soft sine notes): "title.ogg" and "match.ogg" as Ogg Vorbis;
# "menu.mp3" and "field.mp3" as MPEG layer III. Sound effects (22.05 kHz mono 16-bit WAVE,
# short): "start.wav", "select.wav", "shot.wav", "hit.wav", "stamp.wav", and the duelists'
# "step.wav" (a low triangle burst) and "swing.wav" (a falling sine).
#
# Loudness: every tune is brought to an RMS level of kTune dB of full scale over its whole
# length, every sound effect to kEffect dB over its onset window (its first 50 ms, where it is
# loudest), so that the effects sound 5.5 dB above the music (within 6 dB of it) and peak well
# below full scale. Every sound is made at the rate of its file (no resampling, whose
# overshoot clips a square wave), and sox's warnings are kept: a sound that clipped anywhere
# ("clipped N samples") fails the build.
set -euo pipefail
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kTune=-21
kEffect=-15.5

# sox ARGUMENTS...: sox, failing on a warning of clipped samples.
sox_checked() {
  local err
  err=$(sox "$@" 2>&1) || { echo "$err" >&2; return 1; }
  if grep -qi clip <<< "$err"; then
    echo "sounds.sh: sox clipped samples (sox $*): $err" >&2
    return 1
  fi
  [ -z "$err" ] || echo "$err" >&2
}
# rms FILE [SECONDS]: the RMS level in dB of full scale of the file (or of its first SECONDS).
rms() {
  local trim=()
  [ -z "${2:-}" ] || trim=(trim 0 "$2")
  sox "$1" -n "${trim[@]}" stats 2>&1 | awk '$1 == "RMS" && $2 == "lev" { print $4; exit }'
}
# level FILE TARGET [SECONDS]: writes FILE anew at the RMS level TARGET (of its first SECONDS).
level() {
  local now gain
  now=$(rms "$1" "${3:-}")
  gain=$(awk -v t="$2" -v n="$now" 'BEGIN { printf "%.2f", t - n }')
  sox_checked "$1" "$work/levelled.wav" gain "$gain"
  mv "$work/levelled.wav" "$1"
}

# tune NAME SECONDS NOTE...: the notes (sox note names) in turn, a quarter second each (a sine
# with a short rise and fall, so that the notes neither click nor swing far above their RMS
# level), looped to the length.
tune() {
  local name=$1 seconds=$2
  shift 2
  local parts=() i=0
  while (( i * 25 < seconds * 100 )); do
    for note in "$@"; do
      sox_checked -r 44100 -c 2 -n -b 16 "$work/n$i.wav" synth 0.25 sine "$note" fade q 0.01 0.25 0.08 vol 0.5
      parts+=("$work/n$i.wav")
      i=$((i + 1))
      (( i * 25 < seconds * 100 )) || break
    done
  done
  sox_checked "${parts[@]}" "$work/$name.wav"
  rm -f "${parts[@]}"
  level "$work/$name.wav" "$kTune"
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
  sox_checked -r 22050 -c 1 -n -b 16 "$out/$name.wav" "$@"
  level "$out/$name.wav" "$kEffect" 0.05
}
effect start synth 0.20 sine 880 vol 0.5 fade 0 0.20 0.05
effect select synth 0.08 sine 1320 vol 0.5
effect shot synth 0.10 noise vol 0.5 fade 0 0.10 0.05
effect hit synth 0.15 triangle 220 vol 0.5 fade 0 0.15 0.05
effect stamp synth 0.12 sine 660 vol 0.5 fade 0 0.12 0.04
effect step synth 0.07 triangle 330 vol 0.5 fade 0 0.07 0.03
effect swing synth 0.09 sine 1800-600 vol 0.5 fade 0 0.09 0.04
