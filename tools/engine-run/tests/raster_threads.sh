#!/usr/bin/env bash
# A game's frames drawn by the software rasteriser on one raster thread and on three: engine-run
# plays each set-up with its scripted pad and seed, draws every second frame and prints a hash of
# every picture presented (--pictures) and of the state after every frame (--hash); both must be
# the same, bit for bit. Three, so that rows and work do not share out evenly, and more threads
# than a small machine has processors.
#   raster_threads.sh ENGINE_RUN ARCHIVE SETUP INPUT SEED [SETUP INPUT SEED ...]
# RASTER_THREAD_COUNTS lists the counts compared with one (default 3); RASTER_DRAW_SPAN draws
# every so many frames instead of every second (at least 100 pictures must come of it).
# THREADS_VARIABLE names the count compared instead of the raster threads' (D3D9_RASTER_THREADS),
# as L3D_ANIM_THREADS for the animation threads.
set -euo pipefail
runner=$1 archive=$2
shift 2
fail() { echo "FAILED: $*" >&2; exit 1; }
[ $(($# % 3)) = 0 ] && [ $# -gt 0 ] || fail "usage: raster_threads.sh ENGINE_RUN ARCHIVE SETUP INPUT SEED ..."
while [ $# -gt 0 ]; do
  setup=$1 input=$2 seed=$3
  shift 3
  name=$(basename "$setup" .setup)
  play() {
    env "${THREADS_VARIABLE:-D3D9_RASTER_THREADS}=$1" "$runner" --archive "$archive" \
      --setup "$setup" --input "$input" --seed "$seed" --frames 2000 \
      --draw "${RASTER_DRAW_SPAN:-2}" --pictures --hash
  }
  one=$(play 1)
  pictures=$(printf '%s\n' "$one" | grep -c '^frame [0-9]* picture [0-9a-f]\{16\}$' || true)
  # Frames drawn, and most of them different: a game that drew nothing would show one
  # picture throughout.
  [ "$pictures" -ge 100 ] || fail "$name: $pictures pictures: $(printf '%s\n' "$one" | tail -2)"
  distinct=$(printf '%s\n' "$one" | awk '$3 == "picture" { print $4 }' | sort -u | wc -l)
  [ $((distinct * 2)) -gt "$pictures" ] || fail "$name: only $distinct different pictures of $pictures"
  counts=${RASTER_THREAD_COUNTS:-3}
  for count in $counts; do
    shared=$(play "$count")
    if [ "$shared" != "$one" ]; then
      diff <(printf '%s\n' "$one") <(printf '%s\n' "$shared") | head -3 >&2 || true
      fail "$name: the pictures or states with $count ${THREADS_VARIABLE:-D3D9_RASTER_THREADS} differ from those with one"
    fi
  done
  echo "$name: $pictures pictures ($distinct different) the same with ${THREADS_VARIABLE:-D3D9_RASTER_THREADS} 1 and $counts"
done
