#!/usr/bin/env bash
# The update download benchmark (README.md). Builds nothing: run
# `scripts/build.sh win64` (the bench, velmdb and the test key; a native
# velmdb is used when there is one) first. Makes a ~20 MB database with
# velmdb, starts a Wine session of its own and the update server, runs
# velm_update_bench, and stops both again.
#
#   bench/update/run.sh [ROUNDS]   (default 9)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${VELM_BUILD_ROOT:-$root/build}
session=$out/bench-update-wine
server=$out/bench-update-server
bench=$out/win64/bin/velm_update_bench.exe
velmdb=$out/native/bin/velmdb
# The run's databases are signed with the win64 tree's test key.
export VELM_DB_TEST_KEY=$out/win64/db-test-key/db-test-key.priv
for f in "$bench" "$VELM_DB_TEST_KEY"; do
  [[ -f $f ]] || { echo "run.sh: $f is missing; build win64 first" >&2; exit 1; }
done
"$root/scripts/wine-session.sh" start "$session"
trap '"$root/scripts/wine-session.sh" stop "$session"' EXIT
# shellcheck disable=SC1091
source "$session/env"
big=$out/bench-update-big.db
if [[ ! -f $big ]]; then
  if [[ -x $velmdb ]]; then
    "$velmdb" generate 505000 "$big" --seed 7 >/dev/null
  else  # no native tree: the win64 tool under the session's Wine
    /usr/lib/wine/wine64 "$out/win64/bin/velmdb.exe" generate 505000 "Z:${big//\//\\}" --seed 7 >/dev/null
  fi
fi
"$root/tests/update/with-update-server.sh" "$server" \
  bash -c 'cp "$0" "$VELM_UPDATE_ROOT/files/big.db" && /usr/lib/wine/wine64 "$1" "$2"' "$big" "$bench" "${1:-9}"
