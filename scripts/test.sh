#!/usr/bin/env bash
# All tests: native, ASan+UBSan, win64 under Wine, and win32 under Wine where
# this machine can run 32-bit code (the win32 tree is always built).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELM_BUILD_ROOT:-$root/build}
start=$(date +%s)

bash "$root/scripts/install-deps.sh" || exit 1
bash "$root/scripts/build.sh" native asan win64 win32 || { echo "build failed"; exit 1; }
[[ -x $root/scripts/build-fuzz.sh ]] && { bash "$root/scripts/build-fuzz.sh" || { echo "fuzz build failed"; exit 1; }; }

passed=0; failed=0; skipped=0; status=0; ran=()
run_suite() {  # name, build dir
  local name=$1 dir=$2 log
  [[ -d $dir ]] || return 0
  log=$(mktemp)
  echo "=== $name"
  (cd "$dir" && ctest --output-on-failure -j2 --timeout 600) 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local total fails skips
  total=$(grep -oP 'tests failed out of \K[0-9]+' "$log" | tail -1)
  fails=$(grep -oP '[0-9]+(?= tests failed out of)' "$log" | tail -1)
  skips=$(grep -c '\*\*\*Skipped\|Not Run.*Disabled' "$log" || true)
  # The Wine session's own start and stop entries are fixtures, not tests.
  local fixtures; fixtures=$(grep -c 'wine_session_st' "$log" || true)
  fixtures=$(( fixtures / 2 ))
  total=${total:-0}; fails=${fails:-0}
  passed=$(( passed + total - fails - skips - fixtures )); failed=$(( failed + fails )); skipped=$(( skipped + skips ))
  (( rc == 0 )) || status=1
  (( skips > 0 )) && ran+=("$name: $skips skipped") || ran+=("$name: ran")
  rm -f "$log"
}

run_suite native "$out/native"
run_suite asan "$out/asan"
run_suite win64-under-wine "$out/win64"
run_suite win32-under-wine "$out/win32"
[[ -d $out/fuzz ]] && run_suite fuzz "$out/fuzz"

echo
echo "Suites: ${ran[*]}"
if [[ $(cat "$out/win32/wine/win32-ok" 2>/dev/null) == 0 ]]; then
  echo "note: this machine cannot run 32-bit code; the win32 build was compiled and linked only"
fi
echo "Test run took $(( $(date +%s) - start )) s"
echo "$passed passed, $failed failed, $skipped skipped"
exit $status
