#!/usr/bin/env bash
# Runs the test suites.
#   test.sh                      every tree: native, ASan+UBSan, win64 and win32
#                                under Wine (win32 where this machine runs 32-bit
#                                code; always built), and the fuzzers
#   test.sh TREE... [-R REGEX]   only those trees (native asan win64 win32 fuzz),
#                                only the CTest names matching REGEX
# GTEST_FILTER in the environment narrows GoogleTest cases, under Wine too.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELM_BUILD_ROOT:-$root/build}
start=$(date +%s)

trees=(); filter=()
while (( $# )); do
  case $1 in
    -R) filter=(-R "${2:?-R needs a pattern}"); shift 2 ;;
    native|asan|win64|win32|fuzz) trees+=("$1"); shift ;;
    *) echo "usage: $0 [native|asan|win64|win32|fuzz]... [-R REGEX]" >&2; exit 2 ;;
  esac
done
(( ${#trees[@]} )) || trees=(native asan win64 win32 fuzz)
wanted() { [[ " ${trees[*]} " == *" $1 "* ]]; }

bash "$root/scripts/install-deps.sh" || exit 1

# Where the kernel cannot run 32-bit code, no win32 test program will ever
# run: that tree builds only the shipped programs (and what they link).
win32_runs=0
/usr/lib/wine/wine --version >/dev/null 2>&1 && win32_runs=1
shipped="VelmClient VelmInstaller DebugSwitch"

times=()
timed() {  # label, command...: runs it and keeps its wall time for the summary
  local label=$1 t0=$(date +%s) rc; shift
  "$@"; rc=$?
  times+=("$label $(( $(date +%s) - t0 )) s")
  return $rc
}
for t in native asan win64 win32 fuzz; do
  wanted $t || continue
  if [[ $t == win32 && $win32_runs == 0 ]]; then
    VELM_TARGETS=$shipped timed "build $t (shipped programs only)" bash "$root/scripts/build.sh" win32 ||
      { echo "build failed"; exit 1; }
  else
    timed "build $t" bash "$root/scripts/build.sh" "$t" || { echo "build failed"; exit 1; }
  fi
done

passed=0; failed=0; skipped=0; status=0; ran=()
run_suite() {  # name, build dir
  local name=$1 dir=$2 report counts
  [[ -d $dir ]] || return 0
  report=$(cd "$dir" && pwd)/ctest-report.xml
  rm -f "$report"
  echo "=== $name"
  (cd "$dir" && ctest --output-on-failure -j2 --timeout 600 --output-junit "$report" "${filter[@]}")
  local rc=$?
  # Counted from CTest's JUnit report; fixtures (the Wine session) are not tests.
  if [[ -f $report ]] &&
     counts=$(cd "$dir" && ctest --show-only=json-v1 "${filter[@]}" |
              python3 "$root/scripts/ctest-summary.py" "$report" /dev/stdin); then
    local p f s
    read -r p f s <<<"$(head -1 <<<"$counts")"
    tail -n +2 <<<"$counts" | sed "s/^/  $name: /"
    passed=$(( passed + p )); failed=$(( failed + f )); skipped=$(( skipped + s ))
    (( s > 0 )) && ran+=("$name: $s skipped") || ran+=("$name: ran")
  else
    echo "$name: no CTest report" >&2
    failed=$(( failed + 1 )); ran+=("$name: no report")
  fi
  (( rc == 0 )) || status=1
}

wanted native && timed "test native" run_suite native "$out/native"
wanted asan && timed "test asan" run_suite asan "$out/asan"
wanted win64 && timed "test win64" run_suite win64-under-wine "$out/win64"
if wanted win32; then
  if [[ $win32_runs == 1 ]]; then
    timed "test win32" run_suite win32-under-wine "$out/win32"
  else
    ran+=("win32: built only (no 32-bit code runs here)")
  fi
fi
wanted fuzz && timed "test fuzz" run_suite fuzz "$out/fuzz"
echo
echo "Suites: ${ran[*]}"
if wanted win32 && [[ $win32_runs == 0 ]]; then
  echo "note: this machine cannot run 32-bit code; the win32 tree built the shipped programs only"
fi
printf 'time: %s\n' "${times[@]}"
echo "Test run took $(( $(date +%s) - start )) s"
if (( passed + failed + skipped == 0 )); then
  echo "error: no test was selected${filter[1]:+ by -R ${filter[1]}}"; status=1
fi
echo "$passed passed, $failed failed, $skipped skipped"
exit $status
