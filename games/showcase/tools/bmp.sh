#!/usr/bin/env bash
# Writes a 24-bit BMP picture of one colour, with an optional frame of another colour one pixel
# wide around it:  bmp.sh OUTPUT WIDTH HEIGHT RRGGBB [FRAME_RRGGBB]
set -euo pipefail
out=$1 width=$2 height=$3 fill=$4 frame=${5:-$4}
le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $((($1 >> 24) & 255)))"; }
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))"; }
# A pixel is stored blue, green, red; as printf escapes, since bytes in variables lose NULs.
bgr() { printf '\\%03o\\%03o\\%03o' $((16#${1:4:2})) $((16#${1:2:2})) $((16#${1:0:2})); }
row=$(( (width * 3 + 3) / 4 * 4 ))
pad=$(( row - width * 3 ))
size=$(( 54 + row * height ))
tmp="$out.tmp"
{
  printf 'BM'; le32 $size; le32 0; le32 54
  le32 40; le32 $width; le32 $height; le16 1; le16 24; le32 0; le32 $(( row * height ))
  le32 2835; le32 2835; le32 0; le32 0
  inner=$(bgr "$fill") edge=$(bgr "$frame")
  for ((y = 0; y < height; y++)); do
    line=""
    for ((x = 0; x < width; x++)); do
      if ((x == 0 || y == 0 || x == width - 1 || y == height - 1)); then line+=$edge; else line+=$inner; fi
    done
    printf "$line"
    for ((p = 0; p < pad; p++)); do printf '\000'; done
  done
} > "$tmp"
mv "$tmp" "$out"
