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
#   middle of the screen's width;
# - in the match, the caption (vs/guideSystem.nut), written anew every 30 frames, showing the
#   ink of one caption, not of every caption written before it (its first one, in frame 39,
#   is the measure);
# - in the match, the bullets' effects: their trails (effects/effdef.txt: image 1, opaque pink,
#   drawn unlit) in at least a third of the saved frames (the effects run while bullets fly);
# - in every saved frame of the match and the field, the drop shadows whole: no thin line of
#   the floor running through them (a shadow that meets the floor's depth values loses to them
#   in some rows).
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
# The pixels of the match's caption box in the caption's colour (vs/guideSystem.nut).
caption_ink() {
  "$check" near "$1" 8 8 264 32 "$(rgb 1.0 1.0 0.6)" 48 0 | sed -n 's/.*: \([0-9]*\) pixels .*/\1/p'
}
# check_region WHAT COMMAND...: a region check of showcase-check.
check_region() {
  local what=$1
  shift
  if ! "$check" "$@"; then
    echo "FAILED: $what is not shown where and how its data say ($*)" >&2
    failures=$((failures + 1))
  fi
}

# The objects of one checked frame, from the notes of that frame.
regions() {
  local scene=$1 frame=$2 picture=$3 kind
  kind=$(echo "title menu match field" | cut -d' ' -f"$scene")
  if [ "$kind" = match ]; then
    local red blue
    red=$(model_colour red/body.mdl) blue=$(model_colour blue/body.mdl)
    check_region "the red duelist" region "$picture" 240 0 400 480 "$red" 30
    check_region "the blue duelist" region "$picture" 240 0 400 480 "$blue" 30
    # The bars: 64 x 8 at full life, a white picture tinted with vs/guidePlayer.nut's colours
    # and drawn unlit, so their pixels are those colours (a bar of less than 1/8 of its
    # length shows fewer than the 64 pixels asked for: the match leaves both well above).
    check_region "the red life bar" near "$picture" 240 0 400 480 "$(rgb 1.0 0.25 0.2)" 12 64
    check_region "the blue life bar" near "$picture" 240 0 400 480 "$(rgb 0.2 0.4 1.0)" 12 64
    check_region "the stage's floor" region "$picture" 0 320 640 480 \
      "$(model_colour stage/main.mdl)" 20000
    # The caption: 8 pixels from the top left corner, at most 256 x 24, in its rect's colour.
    local ink first
    ink=$(caption_ink "$picture") first=$(caption_ink "$(dirname "$picture")/shot3.bmp")
    echo "the caption's ink: $ink pixels in frame $frame, $first in frame 39"
    if [ "$first" -lt 100 ] || [ $((ink * 2)) -gt $((first * 3)) ]; then
      echo "FAILED: the caption of frame $frame shows more than one caption's ink" >&2
      failures=$((failures + 1))
    fi
    return
  fi
  local lines
  lines=$(log_lines "$kind shot $frame" || true)
  [ -n "$lines" ] || { echo "FAILED: the $kind noted nothing at frame $frame" >&2; failures=$((failures + 1)); return; }
  # What lies behind the field's objects: the meadow's floor.
  local floor
  floor=$(model_colour field/map/meadow/meadow.mdl)
  while read -r _ _ _ _ name a b c d rest; do
    case $kind:$name in
      title:title)  # the title's text (start/main.nut: colour 1.0 0.85 0.2 over white glyphs)
        check_region "the title" region "$picture" "$a" "$b" $((a + c)) $((b + d)) "$(rgb 1.0 0.85 0.2)" 200 ;;
      menu:panel)   # the panel picture (tools/assemble.sh: fill 285078)
        check_region "the menu's panel" region "$picture" "$a" "$b" $((a + c)) $((b + d)) 285078 $((c * d / 3)) ;;
      menu:curtain) # the wipe's curtain (tools/assemble.sh: 603070), over the screen's left part
        check_region "the wipe" region "$picture" "$a" "$b" "$c" "$d" 603070 $((c * d / 2)) ;;
      field:*)  # foot (a, b) and head (c, d) on the screen
        local x0=$(( (a < c ? a : c) - 24 )) x1=$(( (a > c ? a : c) + 24 ))
        local y0=$(( (b < d ? b : d) - 24 )) y1=$(( (b > d ? b : d) + 24 ))
        case $name in
          player) check_region "the field's player" region "$picture" $x0 $y0 $x1 $y1 \
                    "$(model_colour field/object/player/player.mdl)" 30 ;;
          walker*) check_region "the field's $name" region "$picture" $x0 $y0 $x1 $y1 \
                     "$(model_colour field/object/wanderer/wanderer.mdl)" 30 ;;
          # The platform's top is its collision map, which is never drawn.
          platform) ;;
          pond) check_region "the meadow's pond" towards "$picture" $x0 $y0 $x1 $y1 "$floor" \
                  "$(model_colour field/map/meadow/meadow_waterC.mdl)" 30 ;;
          # The decal's picture (tools/assemble.sh: F08020), drawn translucent.
          decal) check_region "the meadow's decal" towards "$picture" $x0 $y0 $x1 $y1 "$floor" F08020 20 ;;
          *) echo "FAILED: unknown object $name" >&2; failures=$((failures + 1)) ;;
        esac ;;
      *) echo "FAILED: unknown object $kind $name" >&2; failures=$((failures + 1)) ;;
    esac
  done <<< "$lines"
  if [ "$kind" = field ]; then
    check_region "the meadow's floor" region "$picture" 0 240 640 480 "$floor" 10000
  fi
}

for scene in 1 2 3 4; do
  run=$root/scene$scene
  play_game "$game" "$folder" "$scene" "$run" GAME_DRAW_SAVE="$run/shot" GAME_DRAW_SAVE_SPAN=9
  [ "$status" = 0 ] || fail "scene $scene exited with $status: $(cat "$run/out.txt"; tail -5 "$log" 2>/dev/null)"
  check_log_clean
  # Shadows: the stage's (stage/main.nut: black) and the field's (the decal picture, F08020,
  # tools/assemble.sh) over their floors.
  case $scene in
    3) stripe_colours="$(model_colour stage/main.mdl) 000000" ;;
    4) stripe_colours="$(model_colour field/map/meadow/meadow.mdl) F08020" ;;
    *) stripe_colours= ;;
  esac
  if [ "$scene" = 3 ]; then
    trails=0 saved=0
    for picture in "$run"/shot*.bmp; do
      saved=$((saved + 1))
      "$check" near "$picture" 0 40 640 480 "$(rgb 1.0 0.3 0.8)" 24 20 > /dev/null && trails=$((trails + 1))
    done
    echo "the bullets' trails show in $trails of $saved saved frames of the match"
    if [ "$saved" = 0 ] || [ $((trails * 3)) -lt "$saved" ]; then
      echo "FAILED: the bullets' trails show in $trails of $saved saved frames of the match" >&2
      failures=$((failures + 1))
    fi
  fi
  if [ -n "$stripe_colours" ]; then
    for picture in "$run"/shot*.bmp; do
      # shellcheck disable=SC2086
      "$check" stripes "$picture" 0 40 640 480 $stripe_colours 8 > /dev/null ||
        { echo "FAILED: $("$check" stripes "$picture" 0 40 640 480 $stripe_colours 8 | head -1)" >&2
          failures=$((failures + 1)); }
    done
  fi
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
