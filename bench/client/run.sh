#!/usr/bin/env bash
# Client-level benchmarks of VelmClient.exe (see README.md). Builds nothing:
# run `scripts/build.sh win64 win32` first. Starts a Wine session of its own
# under build/bench-wine, runs velm_bench_client from the shipped 32-bit build
# where this machine runs 32-bit code (the 64-bit twin elsewhere), and stops
# the session again, whatever happens.
#
#   bench/client/run.sh [velm_bench_client options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${VELM_BUILD_ROOT:-$root/build}
session=$out/bench-wine

"$root/scripts/wine-session.sh" start "$session"
trap '"$root/scripts/wine-session.sh" stop "$session"' EXIT
# shellcheck disable=SC1091
source "$session/env"
if [[ $VELM_WIN32_OK == 1 ]]; then
  tree=win32 wine=/usr/lib/wine/wine
else
  tree=win64 wine=/usr/lib/wine/wine64
fi
bench=$out/$tree/bin/velm_bench_client.exe
if [[ ! -f $bench ]]; then
  echo "run.sh: $bench is missing; build it first: scripts/build.sh $tree" >&2
  exit 1
fi
echo "run.sh: $tree build, Wine session in $session"
"$wine" "$bench" "$@"
