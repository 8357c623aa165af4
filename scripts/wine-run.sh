#!/usr/bin/env bash
# Runs one Windows program inside the test run's Wine session.
#   wine-run.sh SESSION_DIR win64|win32 PROGRAM [ARGS...]
# A test of the second lane runs in that lane's session instead: CTest gives
# it VELM_WINE_LANE_SESSION (cmake/Testing.cmake).
# For GoogleTest programs (VELM_GTEST=1) success needs both exit code 0 and
# GoogleTest's own PASSED summary: a 32-bit program that cannot start at all
# exits 0 under Wine without running anything.
set -uo pipefail
session=${VELM_WINE_LANE_SESSION:-${1:?session}}; arch=${2:?arch}; shift 2
if [[ ! -f $session/env ]]; then
  echo "wine-run: no Wine session in $session (start it with scripts/wine-session.sh)" >&2
  exit 1
fi
# shellcheck disable=SC1091
source "$session/env"
if [[ $arch == win32 ]]; then
  if [[ $VELM_WIN32_OK != 1 ]]; then
    echo "wine-run: this machine cannot run 32-bit code; skipped"
    exit 77
  fi
  wine=/usr/lib/wine/wine
else
  wine=/usr/lib/wine/wine64
fi
if [[ ${VELM_GTEST:-0} != 1 ]]; then
  exec "$wine" "$@"
fi
out=$(mktemp)
"$wine" "$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
if [[ $rc == 0 ]] && grep -q '^\[  PASSED  \]' "$out" && ! grep -q '^\[  FAILED  \]' "$out"; then
  rm -f "$out"; exit 0
fi
rm -f "$out"
echo "wine-run: test program failed (exit $rc or no PASSED summary)" >&2
exit $(( rc ? rc : 1 ))
