#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) under build/fuzz; their
# CTest entries fuzz for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd); out=${VELM_BUILD_ROOT:-$root/build}
command -v clang++ >/dev/null || { echo "no clang++: fuzzing skipped"; exit 0; }
[[ -f $out/fuzz/build.ninja ]] || cmake -G Ninja -S "$root/tests/fuzz" -B "$out/fuzz" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out/fuzz"
