#!/usr/bin/env bash
# Configures and builds the trees:  build.sh [native] [asan] [win64] [win32] [fuzz] [release]
# (the first four when none is named), each from its preset in CMakePresets.json, so
# `cmake --preset win32 && cmake --build --preset win32` gives the same tree.
# VELM_BUILD_ROOT moves the trees elsewhere; VELM_TARGETS="a b" builds only
# those targets (and what they need).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The test programs compile with a precompiled header, which ccache caches
# only when told that the header's macros and time stamps do not matter.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
out=${VELM_BUILD_ROOT:-$root/build}
configs=("$@"); (( ${#configs[@]} )) || configs=(native asan win64 win32)
for cfg in "${configs[@]}"; do
  case $cfg in
    native|asan|win64|win32|release) ;;
    fuzz) command -v clang++ >/dev/null || { echo "no clang++: the fuzz tree needs it" >&2; exit 2; } ;;
    *) echo "unknown build: $cfg" >&2; exit 2 ;;
  esac
  # A tree configured from another source folder (the fuzz tree once was a
  # project of its own) is configured afresh.
  cache=$out/$cfg/CMakeCache.txt
  if [[ -f $cache ]] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$cache"; then
    echo "$out/$cfg was configured from another source folder: configuring it afresh"
    rm -rf "$cache" "$out/$cfg/CMakeFiles"
  fi
  (cd "$root" && cmake --preset "$cfg" -B "$out/$cfg" >/dev/null)
  targets=(); for t in ${VELM_TARGETS:-}; do targets+=(--target "$t"); done
  cmake --build "$out/$cfg" "${targets[@]}" -- -j"$(nproc)"
done
