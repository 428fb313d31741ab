#!/usr/bin/env bash
# The showcase's frames: each scene played alone and headless with its screenshots saved every
# tenth frame (the plays of plays.sh, in PLAYS); the frames of frames.txt are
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
# - in the match, both duelists closed figures (no floor through their middle) and their life
#   bars in their own bright colours over dark backings, over neither duelist's figure;
# - in the match, the caption (vs/guideSystem.nut), written anew every 30 frames, showing the
#   ink of one caption, not of every caption written before it (its first one, in frame 39,
#   is the measure);
# - in the match, the bullets' effects: their trails (effects/effdef.txt: image 1, opaque pink,
#   drawn unlit) in at least a third of the saved frames (the effects run while bullets fly);
# - in the match, the score tips of its volley (both duelists fire at each other in one frame,
#   and the bullets erode each other where they meet; scripts/vs/main.nut notes "match tip F X
#   Y volley V"): in the tip model's colour (models/vs/tip.mdl), lit like the duelists, within
#   64 pixels of the point X, Y where the bullets met in frame F (the tips have risen from it
#   for about 10 frames by then, 0.04 units a frame), and nowhere in the saved frames before
#   the volley (no other bullets erode, and nothing else of the match has the tips' colour);
# - in the match, the red duelist's strike: its fist (models/red/body.mdl), hidden behind its
#   body in the saved frame before the strike, thrust out beyond it in the frame of its swing;
# - in the field, its effects (effects/field/): the player's crest glow, started by its
#   model's animation event, and the walkers' sparks, shown by their scripts, each in its
#   image's colour where the root script noted it;
# - in the field, the player's drop shadow dark: the floor in front of its foot darkened;
# - in every saved frame of the match and the field, the drop shadows and decals whole: no thin
#   line of the floor running through them (a shadow that meets the floor's depth values loses
#   to them in some rows).
#   frames.sh PLAYS CHECK SOURCE
set -euo pipefail
plays=$1 check=$2 source=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
[ -f "$plays/done" ] || fail "no whole set of plays in $plays (plays.sh makes it)"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/showcase-frames.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
golden_dir=$here/golden
mkdir -p "$golden_dir"

# The colour of a model description: its first "colour AARRGGBB" line, as RRGGBB; or the first
# one given in its part PART.
model_colour() { awk '$1 == "colour" { print substr($2, 3); exit }' "$source/models/$1"; }
part_colour() {
  awk -v part="$2" '$1 == "part" { inside = $2 == part } inside && $1 == "colour" { print substr($2, 3); exit }' \
    "$source/models/$1"
}
# A sprite colour of the scripts (red, green, blue from 0 to 1) as RRGGBB.
rgb() {
  awk -v r="$1" -v g="$2" -v b="$3" \
    'BEGIN { printf "%02X%02X%02X", int(r * 255 + 0.5), int(g * 255 + 0.5), int(b * 255 + 0.5) }'
}

failures=0

# The colour the white cells (F0F0F0) of the checker show on the +x face of each shader kind's
# models in the kinds scene (models/kinds/object/display/<kind>.mdl), worked out from the
# shaders (shaders/<kind>_b0.vsh and <kind>_skinned.vsh, which read the kinds' registers) with
# the hall's light direction L = (-1, -0.6, 0.3) / 1.2042 (lambert of the +x face: -L.x =
# 0.8305, half lambert 0.9152), the texture stages (stage 0 the face's texture times the
# vertex colour, stage 1 and 2 as the pass sets them) and the textures of tools/assemble.sh
# (blue 183060, warm FFD090, red 400010):
#   normal        unlit: E0E0E0 x F0/FF = D3D3D3
#   highlight     ((C0 x 0.8305 + 20) x 40A0E0 + 0.6 x 0.5 x (n . eye)^2) x F0/FF + 183060,
#                 the eye the near plane's middle (31.50, 2.565, 12) seen from the model
#                 (rigid: (n . eye)^2 = 0.8993 from (12, 0, 6)) or from the origin (skinned:
#                 0.8682): 86E2FF and 84E0FF
#   furlight      ((C0 x 0.8305 + 20) x 40C060 + 0.4 x 0.5) x F0/FF + 183060 = 75E8D4
#   texlight      E0A040 x 0.9152 x F0/FF x FFD090 = C1701F
#   texhighlight  (A060E0 x 0.9152 + 0.3 x (n . eye)^2, cut at 1) x F0/FF x FFD090 + 400010,
#                 (n . eye)^2 = 0.9606 from (12, 0, 15) or 0.8682: FF7C98 and FF7698
#   texfurlight   (E06080 x 0.9152 + 0.6 x 0.8 x 0.5^2) x F0/FF x FFD090 + 400010 = FF5B5F
#   map3          (E0 x 0.8305 + 30) x 60E0E0 x F0/FF x FFD090 + 400010 = 939E7D
kind_colour() {
  case $1 in
    normal-*) echo D3D3D3 ;;
    highlight-rigid) echo 86E2FF ;;
    highlight-skinned) echo 84E0FF ;;
    furlight-*) echo 75E8D4 ;;
    texlight-*) echo C1701F ;;
    texhighlight-rigid) echo FF7C98 ;;
    texhighlight-skinned) echo FF7698 ;;
    texfurlight-*) echo FF5B5F ;;
    map3-*) echo 939E7D ;;
  esac
}
# The checks of a scene go to one showcase-check, which runs them one after another (`each`, as
# a coprocess started by start_checks and ended by end_checks): a process start costs more than
# most checks, the more so under the sanitizers, and a picture several checks look at is read
# once. ask COMMAND ARGUMENT...: one check; it prints the check's output and returns its exit
# code.
start_checks() {
  coproc CHECKS { exec "$check" each; }
  checks_pid=$CHECKS_PID checks_in=${CHECKS[1]} checks_out=${CHECKS[0]}
  # A question to a checker that has ended (crashed) raises SIGPIPE.
  trap 'fail "showcase-check ended before it was asked every check"' PIPE
}
ask() {
  local IFS=$'\t' line
  printf '%s\n' "$*" >&"$checks_in"
  while IFS= read -r line <&"$checks_out"; do
    case $line in
      "== exit "*) return "${line#== exit }" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done
  fail "showcase-check ended before it answered: $*"
}
# The checker's own end: a report of the sanitizers at its exit fails the test too.
end_checks() {
  exec {checks_in}>&-
  local status=0
  wait "$checks_pid" || status=$?
  [ "$status" = 0 ] || fail "showcase-check ended with exit code $status"
}
# The pixels of the match's caption box in the caption's colour (vs/guideSystem.nut).
# (The answer is taken first: bash closes the coprocess's pipes in the commands of a pipeline.)
caption_ink() {
  local out
  out=$(ask near "$1" 8 8 264 32 "$(rgb 1.0 1.0 0.6)" 48 0)
  printf '%s\n' "$out" | sed -n 's/.*: \([0-9]*\) pixels .*/\1/p'
}
# check_that MESSAGE COMMAND...: a check of showcase-check whose failure is MESSAGE.
check_that() {
  local message=$1
  shift
  if ! ask "$@"; then
    echo "FAILED: $message" >&2
    failures=$((failures + 1))
  fi
}
# check_region WHAT COMMAND...: a region check of showcase-check.
check_region() {
  local what=$1
  shift
  check_that "$what is not shown where and how its data say ($*)" "$@"
}

# field_shadow WHAT PICTURE X Y: the drop shadow of a field object whose foot shows at (X, Y),
# a black decal drawn translucent (tools/assemble.sh: field/sys/shadow.bmp), darkens the floor
# around the foot: the strip in front of the foot, which the object does not hide, leans from
# the floor's colour towards black. (The player's: the walkers, farther off and wider, hide
# most of theirs.)
field_shadow() {
  check_region "$1's shadow" towards "$2" $(($3 - 16)) $(($4 + 1)) $(($3 + 16)) $(($4 + 6)) \
    "$(model_colour field/map/meadow/meadow.mdl)" 000000 60
}

# The objects of one checked frame, from the notes of that frame.
regions() {
  local scene=$1 frame=$2 picture=$3 kind
  kind=$(echo "title menu match field kinds" | cut -d' ' -f"$scene")
  if [ "$kind" = match ]; then
    local red blue
    red=$(model_colour red/body.mdl) blue=$(model_colour blue/body.mdl)
    check_region "the red duelist" region "$picture" 240 0 400 480 "$red" 30
    check_region "the blue duelist" region "$picture" 240 0 400 480 "$blue" 30
    # The bars: 64 x 8 at full life, a white picture tinted with vs/guidePlayer.nut's colours
    # (the red duelist's yellow, the blue one's cyan) and drawn unlit, so their pixels are
    # those colours (a bar of less than 1/8 of its length shows fewer than the 64 pixels asked
    # for: the match leaves both well above), each over a dark backing 2 pixels wider on every
    # side, and neither over its duelist: the colours of its figure (its body's and its
    # helmet's, the part "head") show in no more than a few pixels of the bar's rows (the bar's colour shows only on the bar, below
    # the caption).
    local duelist body r g b bar body_top body_x body_y bar_n bar_top bar_x bar_y part
    for duelist in "red $red 1.0 0.85 0.1" "blue $blue 0.3 0.85 1.0"; do
      read -r duelist body r g b <<< "$duelist"
      # The figure is closed: through its middle, from the mean place of its colour down by half
      # the height its colour rises above that, no floor shows (a duelist of a lid and side
      # walls shows the floor below the lid, where its front or back should be).
      read -r _ body_top body_x body_y <<< "$(ask where "$picture" 240 40 400 480 "$body")"
      local mid=${body_x%.*} low=${body_y%.*}
      if ask near "$picture" $((mid - 2)) "$low" $((mid + 3)) $((low + (low - body_top) * 3 / 2)) \
           "$(model_colour stage/main.mdl)" 24 1 > /dev/null; then
        echo "FAILED: the floor shows through the $duelist duelist below ($mid, $low)" >&2
        failures=$((failures + 1))
      fi
      bar=$(rgb "$r" "$g" "$b")
      check_region "the $duelist life bar" near "$picture" 240 0 400 480 "$bar" 12 64
      read -r bar_n bar_top bar_x bar_y <<< "$(ask where "$picture" 240 40 400 480 "$bar" 12)"
      if [ "$bar_n" -lt 64 ]; then
        echo "FAILED: the $duelist life bar shows in $bar_n pixels" >&2
        failures=$((failures + 1))
        continue
      fi
      check_region "the $duelist life bar's backing" near "$picture" $((${bar_x%.*} - 40)) $((bar_top - 4)) \
        $((${bar_x%.*} + 40)) $((bar_top + 12)) "$(rgb 0.05 0.05 0.07)" 12 150
      for part in "$body" $(part_colour "$duelist/body.mdl" head); do
        if ask region "$picture" $((${bar_x%.*} - 34)) "$bar_top" $((${bar_x%.*} + 34)) $((bar_top + 8)) \
             "$part" 5 > /dev/null; then
          echo "FAILED: the $duelist life bar (from row $bar_top) lies over its duelist's colour $part" >&2
          failures=$((failures + 1))
        fi
      done
    done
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
                    "$(model_colour field/object/player/player.mdl)" 30
                  field_shadow "the player" "$picture" "$a" "$b" ;;
          walker*) check_region "the field's $name" region "$picture" $x0 $y0 $x1 $y1 \
                     "$(model_colour field/object/wanderer/wanderer.mdl)" 30 ;;
          # The platform's top is its collision map, which is never drawn.
          platform) ;;
          pond) check_region "the meadow's pond" towards "$picture" $x0 $y0 $x1 $y1 "$floor" \
                  "$(model_colour field/map/meadow/meadow_waterC.mdl)" 30 ;;
          # The decal's picture (tools/assemble.sh: F08020), drawn translucent.
          decal) check_region "the meadow's decal" towards "$picture" $x0 $y0 $x1 $y1 "$floor" F08020 20 ;;
          # The effects, opaque billboards of a white texture in their images' colours
          # (effects/field/effdef.txt): the player's crest glow, which its model's standing
          # animation starts with an effect event, and each walker's spark, which its script
          # shows with objectShowEffect from the effect data beside its model.
          glow) check_region "the player's crest glow" near "$picture" $x0 $y0 $x1 $y1 \
                  "$(rgb 0.2 0.9 1.0)" 24 20 ;;
          spark*) check_region "the walkers' $name" near "$picture" $x0 $y0 $x1 $y1 \
                    "$(rgb 0.35 0.1 1.0)" 24 20 ;;
          *) echo "FAILED: unknown object $name" >&2; failures=$((failures + 1)) ;;
        esac ;;
      kinds:*)  # two opposite corners (a, b) and (c, d) of the model's face on the screen
        local x0=$(( (a < c ? a : c) + 2 )) x1=$(( (a > c ? a : c) - 2 ))
        local y0=$(( (b < d ? b : d) + 2 )) y1=$(( (b > d ? b : d) - 2 ))
        # The textures of tools/assemble.sh, unlit on white faces: their two colours.
        case $name in
          board) check_region "the checker board's red" near "$picture" $x0 $y0 $x1 $y1 E02020 24 20
                 check_region "the checker board's white" near "$picture" $x0 $y0 $x1 $y1 F0F0F0 24 20 ;;
          sign)  # blue and yellow from frame 15 of its animation, green and white from 45
                 if [ "$frame" = 29 ]; then
                   check_region "the sign's blue" near "$picture" $x0 $y0 $x1 $y1 2040E0 24 20
                   check_region "the sign's yellow" near "$picture" $x0 $y0 $x1 $y1 F0E020 24 20
                 else
                   check_region "the sign's green" near "$picture" $x0 $y0 $x1 $y1 20A040 24 20
                   check_region "the sign's white" near "$picture" $x0 $y0 $x1 $y1 F0F0F0 24 20
                 fi ;;
          belt)  check_region "the belt's orange" near "$picture" $x0 $y0 $x1 $y1 F08010 24 20
                 check_region "the belt's black" near "$picture" $x0 $y0 $x1 $y1 101010 24 20 ;;
          belt-a|belt-b)
            # The stripes (4 texels orange F08010, 4 black 101010, over 16) scroll by 0.01 of
            # the texture a frame: the texel under u is 16 (u + 0.01 k), k about the frame.
            # At u = 0.81: 1.6 (orange) at frame 29, 6.4 (black) at 59; at u = 0.06: 5.6
            # (black), then 10.4 (orange); 1.6 texels (3 frames or more) from a stripe's edge.
            local colour=F08010
            case $name:$frame in belt-a:59|belt-b:29) colour=101010 ;; esac
            check_region "the scrolled stripes under $name" near "$picture" $((a - 1)) $y0 $((a + 2)) $y1 \
              "$colour" 24 6 ;;
          blob)  # the space the morph stretches the box into: full by frame 30, empty by 60
                 if [ "$frame" = 29 ]; then
                   check_region "the stretched blob" near "$picture" $x0 $y0 $x1 $y1 F0F0F0 24 20
                 elif ask near "$picture" $x0 $y0 $x1 $y1 F0F0F0 24 20 > /dev/null; then
                   echo "FAILED: the blob is still stretched at frame $frame" >&2
                   failures=$((failures + 1))
                 fi ;;
          *-rigid|*-skinned)
            local expected
            expected=$(kind_colour "$name")
            check_region "the $name model's white cells" near "$picture" $x0 $y0 $x1 $y1 "$expected" 8 10 ;;
          *) echo "FAILED: unknown object $name" >&2; failures=$((failures + 1)) ;;
        esac ;;
      *) echo "FAILED: unknown object $kind $name" >&2; failures=$((failures + 1)) ;;
    esac
  done <<< "$lines"
  if [ "$kind" = field ]; then
    check_region "the meadow's floor" region "$picture" 0 240 640 480 "$floor" 10000
  fi
}

for scene in 1 2 3 4 5; do
  run=$plays/scene$scene
  start_checks
  log=$run/data/showcase/game.log notes=$run/notes.txt
  # Shadows and decals over their floors: the stage's shadows (stage/main.nut: black), the
  # field's decals (the picture "mark", F08020) and shadows (the picture "shadow", black;
  # tools/assemble.sh).
  case $scene in
    3) stripe_colours="$(model_colour stage/main.mdl) 000000" ;;
    4) stripe_colours="$(model_colour field/map/meadow/meadow.mdl) F08020 000000" ;;
    *) stripe_colours= ;;
  esac
  if [ "$scene" = 3 ]; then
    # All the saved frames in one run of the check, which counts those that hold.
    shots=("$run"/shot*.bmp)
    saved=${#shots[@]} status=0
    out=$(ask near "${shots[@]}" 0 40 640 480 "$(rgb 1.0 0.3 0.8)" 24 20) || status=$?
    [ "$status" -le 1 ] || fail "the bullets' trails cannot be looked for: $out"
    trails=$(printf '%s\n' "$out" | sed -n 's/^holds on \([0-9]*\) of .*/\1/p')
    [ -n "$trails" ] || trails=$((1 - status))
    echo "the bullets' trails show in $trails of $saved saved frames of the match"
    if [ "$saved" = 0 ] || [ $((trails * 3)) -lt "$saved" ]; then
      echo "FAILED: the bullets' trails show in $trails of $saved saved frames of the match" >&2
      failures=$((failures + 1))
    fi
  fi
  if [ "$scene" = 3 ]; then
    # The red duelist's strike (scripts/duelist/main.nut, scripts/vs/main.nut): its swing is
    # noted at frame F, 4 frames into the attack animation, when its key (models/red/body.mdl:
    # "key attack fist 4 0 0 0.5") has moved the fist 0.5 units out in front, from z 0.2..0.55
    # to 0.7..1.05 at a height of 0.8..1.1. The camera stands 3 units behind and 6 above the
    # red duelist, looking down at about 45 degrees. At rest the sight line to the fist's top
    # front edge (z 0.55, y 1.1) crosses the torso's front (z 0.4) at a height of
    # 6 - 4.9 x 3.4 / 3.55 = 1.31, under the torso's top (1.45): the torso hides the fist. Out,
    # it crosses there at 6 - 4.9 x 3.4 / 4.05 = 1.89, over the torso, and the helmet's front
    # (z 0.19) at 6 - 4.9 x 3.19 / 4.05 = 2.14, over its top (1.82): the fist shows beyond them,
    # farther
    # from the camera, so higher on the screen. Its centre then lies 0.5 x sin 45 = 0.35 units
    # up the screen from its resting place near the body's centre, about 6.3 units from a
    # camera that shows 240 / tan 25 = 515 pixels a unit at a distance of 1: some 29 pixels.
    # So: the frame saved before the strike (F - 10) shows (almost) none of the fist's colour
    # around the red duelist, and frame F shows it, its mean at least 20 pixels above the
    # mean of the body's colour. (Below the caption, whose ink is near the fist's hue.)
    swing=$(log_lines "match se" | awk '$5 == "swing" && $6 == 0 { print $4; exit }' || true)
    body=$(model_colour red/body.mdl)
    fist=$(part_colour red/body.mdl fist)
    if [ -z "$swing" ] || [ $((swing % 10)) != 9 ]; then
      echo "FAILED: the red duelist's swing was noted at frame '${swing:-none}', not in a saved frame" >&2
      failures=$((failures + 1))
    else
      out=$run/shot$(( (swing - 9) / 10 )).bmp before=$run/shot$(( (swing - 19) / 10 )).bmp
      read -r _ _ body_x body_y <<< "$(ask where "$out" 200 40 440 480 "$body")"
      read -r rest _ _ _ <<< "$(ask where "$before" 200 40 440 480 "$fist")"
      read -r thrust _ _ fist_y <<< "$(ask where "$out" $((${body_x%.*} - 80)) 40 \
                                         $((${body_x%.*} + 80)) 480 "$fist")"
      echo "the red fist: $rest pixels in frame $((swing - 10)), $thrust in frame $swing at y $fist_y (the body's centre at y $body_y)"
      if [ "$rest" -ge 20 ] || [ "$thrust" -lt 100 ] ||
         awk "BEGIN { exit !($fist_y > $body_y - 20) }"; then
        echo "FAILED: the red duelist's fist is not thrust out in frame $swing" >&2
        failures=$((failures + 1))
      fi
    fi
    tip=$(model_colour vs/tip.mdl)
    read -r _ _ _ tip_frame tip_x tip_y _ volley <<< "$(log_lines "match tip" | head -1)" || true
    if [ -z "${volley:-}" ]; then
      echo "FAILED: the match noted no score tip" >&2
      failures=$((failures + 1))
    else
      picture=$run/shot$(( (tip_frame - 9) / 10 )).bmp
      check_region "the volley's score tips in frame $tip_frame" region "$picture" \
        $((tip_x - 64)) $((tip_y - 64)) $((tip_x + 64)) $((tip_y + 64)) "$tip" 100
      for ((n = 0; n * 10 + 9 < volley; n++)); do
        if ask region "$run/shot$n.bmp" 0 0 640 480 "$tip" 1 > /dev/null; then
          echo "FAILED: a score tip's colour shows in frame $((n * 10 + 9)), before the volley" >&2
          failures=$((failures + 1))
        fi
      done
    fi
  fi
  if [ -n "$stripe_colours" ]; then
    read -r floor_colour covers <<< "$stripe_colours"
    # Every saved frame in one run of the check for each cover; a frame with stripes names the
    # first one it found, and counts as one failure.
    for cover in $covers; do
      if ! out=$(ask stripes "$run"/shot*.bmp 0 40 640 480 "$floor_colour" "$cover" 8 2>&1); then
        found=$(printf '%s\n' "$out" | grep ': a stripe of ' || true)
        [ -n "$found" ] || found="no stripes check of $cover over $floor_colour: $out"
        while read -r line; do
          echo "FAILED: $line" >&2
          failures=$((failures + 1))
        done <<< "$found"
      fi
    done
  fi
  while read -r s frame; do
    [ "$s" = "$scene" ] || continue
    picture=$run/shot$(( (frame - 9) / 10 )).bmp
    [ -f "$picture" ] || fail "scene $scene saved no picture of frame $frame"
    check_that "frame $frame of scene $scene is one colour" notflat "$picture"
    regions "$scene" "$frame" "$picture"
    golden=$golden_dir/$scene-$frame.bmp.gz
    if [ "${SHOWCASE_WRITE_GOLDEN:-}" = 1 ]; then
      gzip -9n < "$picture" > "$golden"
      echo "wrote $golden"
    fi
    [ -f "$golden" ] || fail "no golden picture $golden (SHOWCASE_WRITE_GOLDEN=1 writes it)"
    gzip -dc "$golden" > "$scratch/golden-$scene-$frame.bmp"
    check_that "frame $frame of scene $scene differs from its golden picture" \
      compare "$scratch/golden-$scene-$frame.bmp" "$picture" 24 1.0
  done < <(grep -v '^#' "$here/frames.txt")
  end_checks
done
[ "$failures" = 0 ] || fail "$failures frame checks failed"
echo "showcase frames: golden, not one colour, every noted object in its place and colour"
