#!/usr/bin/env bash
# The publisher line's timing (see PublisherBench.cpp). Builds nothing: run
# `scripts/build.sh win64` (and win32) first. Makes the signed fixtures, starts
# a Wine session of its own under build/bench-publisher-wine and stops it again.
#
#   bench/publisher/run.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${VELM_BUILD_ROOT:-$root/build}
session=$out/bench-publisher-wine

"$root/scripts/wine-session.sh" start "$session"
trap '"$root/scripts/wine-session.sh" stop "$session"' EXIT
# shellcheck disable=SC1091
source "$session/env"
if [[ $VELM_WIN32_OK == 1 && -f $out/win32/bin/velm_bench_publisher.exe ]]; then
  tree=win32 wine=/usr/lib/wine/wine
else
  tree=win64 wine=/usr/lib/wine/wine64
fi
bin=$out/$tree/bin
VELM_KEEP_UNSIGNED=1 "$root/tests/client/make-signed-fixtures.sh" "$bin/signed" "$bin/unversioned_fixture.exe"
echo "run.sh: $tree build, Wine session in $session"
"$wine" "$bin/velm_bench_publisher.exe" "$@"
