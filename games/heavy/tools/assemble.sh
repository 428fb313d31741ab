#!/usr/bin/env bash
# Puts the heavy scenes' files together from the showcase's made files and the heavy scenes'
# compiled scripts:
#   assemble.sh SHOWCASE_FILES SCRIPTS OUT
# OUT becomes a copy of SHOWCASE_FILES (models, effects, pictures, sounds, shaders, the font and
# the compiled scripts of the showcase) with the storm's folders (the match's system folder
# "vs" as "storm", its duelists "red" and "blue" as "stormred" and "stormblue") and the crowd's
# (the field's folder "field" as "crowd"), and the compiled scripts of SCRIPTS over them.
set -euo pipefail
showcase=$1 scripts=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
cp -R "$showcase"/. "$out"/
cp -R "$out/vs" "$out/storm"
cp -R "$out/red" "$out/stormred"
cp -R "$out/blue" "$out/stormblue"
cp -R "$out/field" "$out/crowd"
# The sound-effect groups follow the folders' names: "system<player>", "player<player>Common",
# "player<player>Voice", "player<player><player>" and "system<system>".
for side in red blue; do
  for group in "$out"/se/*"$side"*.prp; do
    name=$(basename "$group")
    cp "$group" "$out/se/${name//$side/storm$side}"
  done
done
cp "$out/se/systemvs.prp" "$out/se/systemstorm.prp"
# Both duelists run the same script.
cp "$scripts/stormduelist/main.cnut" "$out/stormred/main.cnut"
cp "$scripts/stormduelist/main.cnut" "$out/stormblue/main.cnut"
(cd "$scripts" && find . -name '*.cnut' ! -path './stormduelist/*') | while read -r script; do
  mkdir -p "$out/$(dirname "$script")"
  cp "$scripts/$script" "$out/$script"
done
