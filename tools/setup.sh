#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Safe to run again: when everything is present it changes nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git lld
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the layout check of the sources (project.format)
  clang-format
  libfreetype-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libvorbis-dev libogg-dev
  libmpg123-dev lame twolame sox vorbis-tools
  libsdl2-dev fonts-dejavu-core fonts-ipafont-gothic
  # the desktop dialog backend, and a virtual display for its tests
  libgtk-3-dev xvfb xauth
  # a person's keys and close box in the window test of the showcase
  xdotool python3
  # benchmarks only: the script machine is timed beside Lua
  lua5.4 liblua5.4-dev
  # benchmarks only: LuaJIT's interpreter (luajit -joff), bench_script_lua's second anchor
  luajit
  # benchmarks only: bench_render's anchor, Mesa's llvmpipe through EGL without a window
  libegl-dev libopengl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  # benchmarks only: bench_glshaders measures its translation of shaders beside the OpenGL
  # back end's own
  libmojoshader-dev
)

# One query for all of them: dpkg-query reads its whole database at each start.
declare -A installed=()
while read -r name want flag status; do
  [ "$want $flag $status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
