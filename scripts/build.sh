#!/usr/bin/env bash
# Configures and builds the trees:  build.sh [native] [asan] [win64] [win32]
# (all four when none is named), each from its preset in CMakePresets.json, so
# `cmake --preset win32 && cmake --build --preset win32` gives the same tree.
# VELM_BUILD_ROOT moves the trees elsewhere; VELM_TARGETS="a b" builds only
# those targets (and what they need).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELM_BUILD_ROOT:-$root/build}
configs=("$@"); (( ${#configs[@]} )) || configs=(native asan win64 win32)
for cfg in "${configs[@]}"; do
  case $cfg in
    native|asan|win64|win32) ;;
    *) echo "unknown build: $cfg" >&2; exit 2 ;;
  esac
  (cd "$root" && cmake --preset "$cfg" -B "$out/$cfg" >/dev/null)
  targets=(); for t in ${VELM_TARGETS:-}; do targets+=(--target "$t"); done
  cmake --build "$out/$cfg" "${targets[@]}" -- -j"$(nproc)"
done
