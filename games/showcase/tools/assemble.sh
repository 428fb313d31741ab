#!/usr/bin/env bash
# Puts the showcase's data beside its compiled scripts, in the folder that becomes its archive:
# the models (modelwrite, or eventwrite for those with effect and sound events), the meadow's
# map (mapwrite), the match's and the field's effects (scramble), the pictures (bmp.sh), the
# music and sound effects (sounds.sh) and the sound-effect groups.
#   assemble.sh SOURCE FOLDER MODELWRITE MAPWRITE EVENTWRITE SCRAMBLE
set -euo pipefail
src=$1 out=$2 modelwrite=$3 mapwrite=$4 eventwrite=$5 scramble=$6
tools=$src/tools
mkdir -p "$out"/{start,menu,red,blue,stage,vs,se,field/sys,field/map/meadow,kinds/map/hall,kinds/object/display}

# Models: every description under models/ gives the .dgo of the same path.
(cd "$src/models" && find . -name '*.mdl' | sort) | while read -r model; do
  target="$out/${model%.mdl}.dgo"
  mkdir -p "$(dirname "$target")"
  if grep -qE '^(effect|sound) ' "$src/models/$model"; then
    "$eventwrite" "$src/models/$model" "$target"
  else
    "$modelwrite" "$src/models/$model" "$target"
  fi
done
"$mapwrite" "$src/models/field/map/meadow/meadow.map" "$out/field/map/meadow/meadow.caym"
"$mapwrite" "$src/models/kinds/map/hall/hall.map" "$out/kinds/map/hall/hall.caym"

# The match's effects (the system folder's "effect/effdef" and "effect/effdata"): their bytes
# from the descriptions under effects/, and the definition's one texture, white.
mkdir -p "$out/vs/effect"
"$scramble" -d "$src/effects/effdef.txt" "$out/vs/effect/effdef.dat"
"$scramble" -d "$src/effects/effdata.txt" "$out/vs/effect/effdata.dat"
"$tools/bmp.sh" "$out/vs/effect/effdef0.bmp" 4 4 FFFFFF FFFFFF
# The field's: its system folder's "effect/effdef" and "effect/effdata" (the definition's one
# texture white too), and the walkers' own effect data, "effdata" beside their model.
mkdir -p "$out/field/effect" "$out/field/object/wanderer"
"$scramble" -d "$src/effects/field/effdef.txt" "$out/field/effect/effdef.dat"
"$scramble" -d "$src/effects/field/effdata.txt" "$out/field/effect/effdata.dat"
"$scramble" -d "$src/effects/field/wanderer.txt" "$out/field/object/wanderer/effdata.dat"
"$tools/bmp.sh" "$out/field/effect/effdef0.bmp" 4 4 FFFFFF FFFFFF

# Pictures.
"$tools/bmp.sh" "$out/start/back.bmp" 8 8 183060 183060
# Sprite layer 2 (the menu) reads PNG pictures.
perl "$tools/png.pl" "$out/menu/back.png" 8 8 302028
perl "$tools/png.pl" "$out/menu/panel.png" 32 24 285078 E0E0F0
perl "$tools/png.pl" "$out/menu/cursor.png" 4 4 F0C020
perl "$tools/png.pl" "$out/menu/curtain.png" 4 4 603070
"$tools/bmp.sh" "$out/stage/shadow.bmp" 4 4 FFFFFF FFFFFF
"$tools/bmp.sh" "$out/vs/bar.bmp" 4 4 FFFFFF FFFFFF
# The field's decal "mark": orange; its objects' drop shadows, the decal "shadow": black (drawn
# translucent, they darken the land under the objects).
"$tools/bmp.sh" "$out/field/sys/mark.bmp" 2 2 F08020 F08020
"$tools/bmp.sh" "$out/field/sys/shadow.bmp" 2 2 000000 000000

# The kinds scene's textures (beside its models): checkers of 4 x 4 cells and stripes for the
# faces, flat colours for the shader options' extra textures.
display=$out/kinds/object/display
perl "$tools/png.pl" "$display/checker.png" 16 16 checker 4 E02020 F0F0F0
perl "$tools/png.pl" "$display/green.png" 16 16 checker 4 20A040 F0F0F0
perl "$tools/png.pl" "$display/blue_yellow.png" 16 16 checker 4 2040E0 F0E020
perl "$tools/png.pl" "$display/stripes.png" 16 16 stripes 4 F08010 101010
perl "$tools/png.pl" "$display/blue.png" 4 4 183060
perl "$tools/png.pl" "$display/warm.png" 4 4 FFD090
perl "$tools/png.pl" "$display/red.png" 4 4 400010

# Music and sound effects. The music player opens "<name>.ogg" and reads what the file holds,
# so the MPEG layer III tunes keep that name.
sounds=$(mktemp -d)
trap 'rm -rf "$sounds"' EXIT
"$tools/sounds.sh" "$sounds"
cp "$sounds/title.ogg" "$out/start/title.ogg"
cp "$sounds/menu.mp3" "$out/menu/menu.ogg"
cp "$sounds/match.ogg" "$out/stage/match.ogg"
cp "$sounds/field.mp3" "$out/field/sys/field.ogg"
cp "$sounds/start.wav" "$out/start/"
cp "$sounds/select.wav" "$out/menu/"
cp "$sounds/shot.wav" "$sounds/hit.wav" "$sounds/step.wav" "$sounds/swing.wav" "$out/se/"
cp "$sounds/stamp.wav" "$out/field/object/player/"

# Sound-effect groups: the title's and the menu's; the match's system group and, for each
# duelist, the groups the versus engine loads: its system group, which its bullets' shots play
# from (the bullets load with the system groups alone), and its player groups (the common one
# holds the shot too, then the step and the swing its body's walk and attack play; the others
# have no sounds); the field player's group.
cp "$src/sounds/title.prp" "$out/start/title.prp"
cp "$src/sounds/menu.prp" "$out/menu/menu.prp"
cp "$src/sounds/systemCommon.prp" "$out/se/systemCommon.prp"
for group in systemvs systemstage stagestage playerredred playerredVoice \
             playerblueblue playerblueVoice; do
  printf '# No sounds.\n' > "$out/se/$group.prp"
done
cp "$src/sounds/player.prp" "$out/se/systemred.prp"
cp "$src/sounds/player.prp" "$out/se/systemblue.prp"
cp "$src/sounds/playerCommon.prp" "$out/se/playerredCommon.prp"
cp "$src/sounds/playerCommon.prp" "$out/se/playerblueCommon.prp"
cp "$src/sounds/player_se.prp" "$out/field/object/player/player_se.prp"
