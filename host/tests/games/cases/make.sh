#!/usr/bin/env bash
# Lays out the cases fixture game: every name on disk and in the archive in another case than the
# host and the scripts use, the version file "VER", the archive "System.DAT" (the host's scripts,
# shaders, the post effect's shaders and font, and "Start/Data.BIN"), and beside them the first
# engine's script "Start/Main.CNUT", its picture "Start/Ｐｉｃｔｕｒｅｓ/Back.BMP" (24 x 8 pixels) and tune
# "Start/BGM/Title.OGG" (0.5 s of 440 Hz at half of full scale), the second engine's script
# "Ｓｃｅｎｅ/Main.cnut" and the binary "Ｄａｔａ/Ｐｒｏｂｅ.bin" (the word 0x0A0B0C0D).
#   make.sh OUTPUT ARCHIVE_TOOL SCRIPTS NORMAL_SCRIPTS SHADERS FONT DATA_BIN BMP_SH POST_DIR
set -euo pipefail
out=$1 archive=$2 scripts=$3 normal=$4 shaders=$5 font=$6 data=$7 bmp=$8 post=$9
rm -rf "$out"
mkdir -p "$out/packed/sys" "$out/packed/Start" "$out/game/Start/Ｐｉｃｔｕｒｅｓ" \
  "$out/game/Start/BGM" "$out/game/Ｓｃｅｎｅ" "$out/game/Ｄａｔａ"
cp "$scripts/sys/base.cnut" "$out/packed/sys/base.cnut"
cp "$normal/sys/config.cnut" "$out/packed/sys/config.cnut"
cp "$shaders" "$out/packed/sys/renderer.csa"
cp "$font" "$out/packed/sys/font.ttf"
cp -r "$post/sys/posteffect" "$out/packed/sys/posteffect"
cp "$data" "$out/packed/Start/Data.BIN"
"$archive" "$out/game/System.DAT" --dir "$out/packed"
printf '\000\000\001\002' > "$out/game/VER"
cp "$scripts/start/main.cnut" "$out/game/Start/Main.CNUT"
cp "$scripts/scene/main.cnut" "$out/game/Ｓｃｅｎｅ/Main.cnut"
printf '\012\013\014\015' > "$out/game/Ｄａｔａ/Ｐｒｏｂｅ.bin"
bash "$bmp" "$out/game/Start/Ｐｉｃｔｕｒｅｓ/Back.BMP" 24 8 40c080
sox -n -r 44100 -c 2 -t ogg "$out/game/Start/BGM/Title.OGG" synth 0.5 sine 440 vol 0.5
