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
build_tree() {  # tree: the win32 tree builds only the shipped programs where they cannot run
  if [[ $1 == win32 && $win32_runs == 0 ]]; then
    VELM_TARGETS=$shipped bash "$root/scripts/build.sh" win32
  else
    bash "$root/scripts/build.sh" "$1"
  fi
}
build_label() { [[ $1 == win32 && $win32_runs == 0 ]] && echo "build $1 (shipped programs only)" || echo "build $1"; }
for t in native asan win64; do
  wanted $t || continue
  timed "$(build_label $t)" build_tree $t || { echo "build failed"; exit 1; }
done
late=()
for t in win32 fuzz; do wanted $t && late+=("$t"); done

# The trees tested last (win32, fuzz) are built beside the win64 tests, at the
# lowest priority: those tests mostly wait on Wine (about a third of a core
# each), and a compiler at nice 19 never takes the processor from them.
late_log=$out/late-builds.log late_times=$out/late-builds.times late_pid=
build_late() {  # note for the times
  local t t0
  for t in "${late[@]}"; do
    t0=$(date +%s)
    build_tree "$t" || { echo "build of $t failed"; return 1; }
    echo "$(build_label "$t") $(( $(date +%s) - t0 )) s$1" >>"$late_times"
  done
}
start_late_builds() {
  (( ${#late[@]} )) || return 0
  mkdir -p "$out"; rm -f "$late_times"
  if wanted win64; then
    echo "=== building ${late[*]} in the background (log: $late_log)"
    (renice -n 19 -p "$BASHPID" >/dev/null && build_late " (beside the win64 tests)") >"$late_log" 2>&1 &
    late_pid=$!
  else
    build_late "" || { echo "build failed"; exit 1; }
  fi
}
finish_late_builds() {
  [[ -n $late_pid ]] || { [[ -f $late_times ]] && mapfile -t -O ${#times[@]} times <"$late_times"; return 0; }
  local rc=0
  wait "$late_pid" || rc=$?
  echo "=== background builds: ${late[*]}"
  tail -n 5 "$late_log"
  [[ -f $late_times ]] && mapfile -t -O ${#times[@]} times <"$late_times"
  (( rc == 0 )) || { cat "$late_log"; echo "build failed"; exit 1; }
}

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
start_late_builds
wanted win64 && timed "test win64" run_suite win64-under-wine "$out/win64"
finish_late_builds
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
