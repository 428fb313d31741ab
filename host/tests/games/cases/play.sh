#!/usr/bin/env bash
# The runtime executable plays the cases fixture game (make.sh) to its end: a copy of bin/game
# beside the game's files in a fresh folder, headless, with the game's application-data folder
# "CASES" (the base script names it "Cases") already holding a parameter file with integer
# parameter 0 at 41, under an XDG data folder "Data Home" that the environment names "data home".
# The game exits with code 0 and saves into the same file what its scripts read: the disk
# binary's word, the archive binary's word (0x00000100), the picture's width (24), 41 + 1, and
# the second engine's argument (5); no second folder is made beside the existing ones, and the
# tune the first engine plays sounds in the mix.
#   play.sh GAME CASES_GAME_FOLDER
set -euo pipefail
game=$1 cases=$2
fail() { echo "FAILED: $*" >&2; exit 1; }
root=$(mktemp -d "${TMPDIR:-/tmp}/Cases-Game.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/Data Home/CASES" "$root/config" "$root/tmp" "$root/runtime"
chmod 700 "$root/runtime"
cp -r "$cases" "$root/Game"
rm -f "$root/Game/made.stamp"
cp "$game" "$root/Game/game"
# One integer (41) and no strings, big-endian.
printf '\000\000\000\001\000\000\000\051\000\000\000\000' > "$root/Data Home/CASES/game.prm"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u GAME_WINDOW_SCRIPT D3D9_PROFILE=noraster \
  XDG_DATA_HOME="$root/data home" XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/runtime" \
  TMPDIR="$root/tmp" GAME_SOUND_OUTPUT="wav:$root/mix.wav" GAME_SOUND_CLOCK=frame \
  timeout 120 "$root/Game/game" > "$root/out.txt" 2>&1 || status=$?
log="$root/Data Home/CASES/game.log"
if [ "$status" != 0 ]; then
  cat "$root/out.txt" >&2
  [ -f "$log" ] && tail -20 "$log" >&2
  fail "the game exited with code $status"
fi
[ "$(LC_ALL=C ls "$root")" = "$(printf '%s\n' 'Data Home' Game config mix.wav out.txt runtime tmp)" ] ||
  fail "folders beside the existing ones: $(ls "$root" | tr '\n' ' ')"
[ "$(ls "$root/Data Home")" = CASES ] || fail "a second application folder: $(ls "$root/Data Home")"
# Six integers (41, 0x0A0B0C0D, 256, 24, 42, 5) after their count 6, then no strings.
saved=$(od -An -tx1 -v "$root/Data Home/CASES/game.prm" | tr -d ' \n')
expected=00000006000000290a0b0c0d00000100000000180000002a0000000500000000
[ "$saved" = "$expected" ] || { tail -20 "$log" >&2; fail "parameter file $saved, not $expected"; }
# The tune: 16-bit samples, the loudest well above silence.
peak=$(od -An -td2 -v -j44 "$root/mix.wav" | tr -s ' ' '\n' |
  awk 'BEGIN { m = 0 } $1 != "" { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m }')
[ "$peak" -gt 2000 ] || fail "the tune is not in the mix (peak $peak)"
echo "the runtime played the cases game to its end with every name in another case"
