#!/usr/bin/env bash
# The storm played twice by the runtime, headless, on one raster thread and on three: the
# screenshots of the two plays must be the same, bit for bit. The scene reads no generator of
# the engine and no pad; the effects' parts are scattered by the renderer's generator, which
# GAME_RANDOM_SEED fixes, so neither the clock nor the raster threads may tell two plays apart.
#   repeat.sh GAME GAME_FOLDER
set -euo pipefail
game=$1 folder=$2
here=$(dirname "${BASH_SOURCE[0]}")
fail() { echo "FAILED: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 150 frames of the storm, a screenshot every 30th: past its pools' filling (10 frames) and its
# first volleys (from frame 30, one every 20) with their score tips; its later frames repeat
# these. Every frame is drawn while screenshots are saved.
D3D9_RASTER_THREADS=1 bash "$here/play.sh" "$game" "$folder" "$work/one" 1 30 150
D3D9_RASTER_THREADS=3 bash "$here/play.sh" "$game" "$folder" "$work/three" 1 30 150
shots=$(ls "$work/one"/shot*.bmp 2>/dev/null | wc -l)
[ "$shots" -ge 4 ] || fail "$shots screenshots of the first play"
for shot in "$work/one"/shot*.bmp; do
  name=$(basename "$shot")
  [ -f "$work/three/$name" ] || fail "the second play saved no $name"
  cmp -s "$shot" "$work/three/$name" || fail "$name differs between the two plays"
done
# The scene moves: its first and last screenshots differ.
! cmp -s "$work/one/shot0.bmp" "$work/one/shot3.bmp" || fail "the storm does not move"
echo "the two plays' $shots screenshots are the same"
