#!/usr/bin/env bash
# The showcase's frames: each scene played alone and headless with its screenshots saved every
# tenth frame; the frames of frames.txt are
# - close to their golden pictures: at most 1% of the pixels differ by more than 24 in a
#   channel (the pictures are pinned to Debian's FreeType and fonts, like the renderer's own
#   goldens; SHOWCASE_WRITE_GOLDEN=1 writes them anew, on purpose only);
# - more than one colour (a frame of the clear colour alone is a frame where nothing drew);
# - showing each object the scripts noted ("showcase <scene> shot <frame> <name> ..." in the
#   parameter file's strings, see common.sh) in its
#   own colour inside the place it was noted at, the colour taken from the game's data (the
#   model descriptions, the scripts' sprite colours): see regions() below. The match's guides
#   cannot leave notes: its camera (scripts/vs/camera.nut) stands behind slot 0 on the line
#   through both players and looks at slot 1, so both duelists and their life bars show in the
#   middle of the screen's width.
#   frames.sh GAME GAME_FOLDER CHECK SOURCE
set -euo pipefail
game=$1 folder=$2 check=$3 source=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
root=$(mktemp -d "${TMPDIR:-/tmp}/showcase-frames.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$root"' EXIT
golden_dir=$here/golden
mkdir -p "$golden_dir"

# The colour of a model description: its first "colour AARRGGBB" line, as RRGGBB.
model_colour() { awk '$1 == "colour" { print substr($2, 3); exit }' "$source/models/$1"; }
# A sprite colour of the scripts (red, green, blue from 0 to 1) as RRGGBB.
rgb() { printf '%02X%02X%02X' "$(awk "BEGIN{print int($1 * 255 + 0.5)}")" \
          "$(awk "BEGIN{print int($2 * 255 + 0.5)}")" "$(awk "BEGIN{print int($3 * 255 + 0.5)}")"; }

failures=0
region() {  # PICTURE X0 Y0 X1 Y1 COLOUR MIN_PIXELS WHAT
  if ! "$check" region "$1" "$2" "$3" "$4" "$5" "$6" "$7"; then
    echo "FAILED: $8 not shown in its colour $6 around ($2,$3)-($4,$5) of $1" >&2
    failures=$((failures + 1))
  fi
}

# The objects of one checked frame, from the log lines of that frame.
regions() {
  local scene=$1 frame=$2 picture=$3 kind
  kind=$(echo "title menu match field" | cut -d' ' -f"$scene")
  if [ "$kind" = match ]; then
    region "$picture" 240 0 400 480 "$(model_colour red/body.mdl)" 30 "the red duelist"
    region "$picture" 240 0 400 480 "$(model_colour blue/body.mdl)" 30 "the blue duelist"
    # The bars are 64 x 8 at full life (vs/guidePlayer.nut's colours).
    region "$picture" 240 0 400 480 "$(rgb 1.0 0.25 0.2)" 64 "the red life bar"
    region "$picture" 240 0 400 480 "$(rgb 0.2 0.4 1.0)" 64 "the blue life bar"
    region "$picture" 160 300 480 480 "$(model_colour stage/main.mdl)" 5000 "the stage's floor"
    return
  fi
  local lines
  lines=$(log_lines "$kind shot $frame" || true)
  [ -n "$lines" ] || { echo "FAILED: the $kind noted nothing at frame $frame" >&2; failures=$((failures + 1)); return; }
  while read -r _ _ _ _ name a b c d rest; do
    case $kind:$name in
      title:title)  # the title's text (start/main.nut: colour 1.0 0.85 0.2 over white glyphs)
        region "$picture" "$a" "$b" $((a + c)) $((b + d)) "$(rgb 1.0 0.85 0.2)" 200 "the title" ;;
      menu:panel)   # the panel picture (tools/assemble.sh: fill 285078)
        region "$picture" "$a" "$b" $((a + c)) $((b + d)) 285078 $((c * d / 3)) "the menu's panel" ;;
      menu:curtain) # the wipe's curtain (tools/assemble.sh: 101018), over the screen's left part
        region "$picture" "$a" "$b" "$c" "$d" 101018 $((c * d / 2)) "the wipe" ;;
      field:*)  # foot (a, b) and head (c, d) on the screen
        local model
        case $name in
          player) model=field/object/player/player.mdl ;;
          walker*) model=field/object/wanderer/wanderer.mdl ;;
          platform) model=field/object/platform/lift.mdl ;;
          pond) model=field/map/meadow/meadow_waterC.mdl ;;
          decal) model="" ;;
        esac
        local x0=$(( (a < c ? a : c) - 24 )) x1=$(( (a > c ? a : c) + 24 ))
        local y0=$(( (b < d ? b : d) - 24 )) y1=$(( (b > d ? b : d) + 24 ))
        if [ -n "$model" ]; then
          region "$picture" $x0 $y0 $x1 $y1 "$(model_colour "$model")" 30 "the field's $name"
        else  # the decal's picture (tools/assemble.sh: F08020)
          region "$picture" $x0 $y0 $x1 $y1 F08020 20 "the meadow's decal"
        fi ;;
      *) echo "FAILED: unknown object $kind $name" >&2; failures=$((failures + 1)) ;;
    esac
  done <<< "$lines"
  if [ "$kind" = field ]; then
    region "$picture" 0 240 640 480 "$(model_colour field/map/meadow/meadow.mdl)" 10000 "the meadow's floor"
  fi
}

for scene in 1 2 3 4; do
  run=$root/scene$scene
  play_game "$game" "$folder" "$scene" "$run" GAME_DRAW_SAVE="$run/shot" GAME_DRAW_SAVE_SPAN=9
  [ "$status" = 0 ] || fail "scene $scene exited with $status: $(cat "$run/out.txt"; tail -5 "$log" 2>/dev/null)"
  check_log_clean
  while read -r s frame; do
    [ "$s" = "$scene" ] || continue
    picture=$run/shot$(( (frame - 9) / 10 )).bmp
    [ -f "$picture" ] || fail "scene $scene saved no picture of frame $frame"
    "$check" notflat "$picture" || { echo "FAILED: frame $frame of scene $scene is one colour" >&2; failures=$((failures + 1)); }
    regions "$scene" "$frame" "$picture"
    golden=$golden_dir/$scene-$frame.bmp.gz
    if [ "${SHOWCASE_WRITE_GOLDEN:-}" = 1 ]; then
      gzip -9n < "$picture" > "$golden"
      echo "wrote $golden"
    fi
    [ -f "$golden" ] || fail "no golden picture $golden (SHOWCASE_WRITE_GOLDEN=1 writes it)"
    gzip -dc "$golden" > "$run/golden.bmp"
    "$check" compare "$run/golden.bmp" "$picture" 24 1.0 ||
      { echo "FAILED: frame $frame of scene $scene differs from its golden picture" >&2; failures=$((failures + 1)); }
  done < <(grep -v '^#' "$here/frames.txt")
done
[ "$failures" = 0 ] || fail "$failures frame checks failed"
echo "showcase frames: golden, not one colour, every noted object in its place and colour"
