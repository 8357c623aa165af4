#!/usr/bin/env bash
# Configures and builds the trees:  build.sh [native] [asan] [win64] [win32]
# (all four when none is named). VELM_BUILD_ROOT moves the trees elsewhere;
# VELM_TARGETS="a b" builds only those targets (and what they need).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELM_BUILD_ROOT:-$root/build}
configs=("$@"); (( ${#configs[@]} )) || configs=(native asan win64 win32)
for cfg in "${configs[@]}"; do
  args=(-G Ninja -S "$root" -B "$out/$cfg" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  case $cfg in
    native) ;;
    asan)   args+=(-DVELM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    win64)  args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-win64.cmake") ;;
    # The shipped build: -O2 (GCC 12's -O3 warns falsely about overlapping
    # std::string copies, which -Werror would turn into errors).
    win32)  args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-win32.cmake" -DCMAKE_BUILD_TYPE=Release
                   "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG") ;;
    *) echo "unknown build: $cfg" >&2; exit 2 ;;
  esac
  cmake "${args[@]}" >/dev/null
  targets=(); for t in ${VELM_TARGETS:-}; do targets+=(--target "$t"); done
  cmake --build "$out/$cfg" "${targets[@]}" -- -j"$(nproc)"
done
