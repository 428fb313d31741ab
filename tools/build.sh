#!/usr/bin/env bash
# Configures and builds one configuration: tools/build.sh release|sanitize
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:-release}
jobs=${JOBS:-$(nproc)}
# Paths inside the checkout are hashed relative to it, so a fresh clone in another folder
# reuses what the compiler cache holds from earlier builds.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# Debug builds would otherwise hash the build folder too, and no other checkout could share them.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
# Heaps on transparent huge pages (tools/huge-pages.sh says what it saves).
source tools/huge-pages.sh
# DEBUG_INFO=lines keeps only what backtraces and sanitizer reports need (functions, files and
# lines, no variables): about a fifth less g++ time on test sources and smaller programs to link,
# for builds nobody steps through in a debugger, such as CI's. The default is full debug
# information.
case "${DEBUG_INFO:-full}" in
  full) gcc_debug=-g; clang_debug=-g ;;
  lines) gcc_debug=-g1; clang_debug=-gline-tables-only ;;
  *) echo "$0: DEBUG_INFO must be full or lines" >&2; exit 2 ;;
esac
case "$config" in
  release)
    # The test programs' own sources at -O1: about two fifths less compile time than at -O2,
    # and the suite runs as fast, since its heavy work is in the libraries.
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESTS_OPTIMIZE=-O1 \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $gcc_debug -DNDEBUG" \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $gcc_debug -DNDEBUG" >/dev/null ;;
  sanitize)
    # clang, so that the libFuzzer targets build in this configuration too. The test programs'
    # own sources at -O0: the sanitizers check them as closely, and clang compiles a unit of them
    # in about half the CPU time it takes at -O1 (under a third for the image tests' largest);
    # the libraries they test keep -O1.
    cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESTS_OPTIMIZE=-O0 \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 $clang_debug" -DCMAKE_C_FLAGS_DEBUG="-O1 $clang_debug" >/dev/null ;;
  *) echo "usage: $0 release|sanitize" >&2; exit 2 ;;
esac
# The build runs the sanitized tools a few hundred times to make the game data, scripts and
# shaders. LeakSanitizer's scan at each exit costs about as much processor time as the rest of a
# short run; the tools' tests run them with it.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" cmake --build "build/$config" -j "$jobs"
