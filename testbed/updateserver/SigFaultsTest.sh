#!/usr/bin/env bash
# The update server's signature fault modes: each one serves what its name
# says, as velmdb's check of the fetched pair tells.
#   SigFaultsTest.sh WORKDIR VELMDB    (run under with-update-server.sh)
set -uo pipefail
work=$1; velmdb=$2
here=$(cd "$(dirname "$0")" && pwd)
root=${VELM_UPDATE_ROOT:?}; port=${VELM_UPDATE_PORT:?}
rm -rf "$work"; mkdir -p "$work"; cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$velmdb" generate 40 "$root/files/database.db" --seed 5 >/dev/null || exit 1
"$velmdb" keygen maker.priv maker.pub --id 77 >/dev/null || exit 1
bash "$here/make-sig-fixtures.sh" "$root" database.db maker.priv 2000 1000 -- "$velmdb" || exit 1

fetch() {  # fetch NAME OUT: the body, or nothing for a 404
  /usr/bin/python3 - "$port" "$1" "$2" <<'PY'
import sys, urllib.error, urllib.request
port, name, out = sys.argv[1:]
try:
    body = urllib.request.urlopen("http://127.0.0.1:%s/%s" % (port, name), timeout=30).read()
except urllib.error.HTTPError as e:
    sys.exit(0 if e.code == 404 else 1)
open(out, "wb").write(body)
PY
}

check() {  # check MODE EXPECTED: EXPECTED is "version N", "missing" or a part of velmdb's reason
  local mode=$1 expected=$2
  printf 'database.db.sig %s\n' "$mode" >"$root/faults"
  rm -f got.db got.db.sig
  fetch database.db got.db || fail "$mode: fetching the database"
  fetch database.db.sig got.db.sig || fail "$mode: fetching the signature"
  if [[ $expected == missing ]]; then
    [[ ! -e got.db.sig ]] || fail "$mode: a signature was served"
    return
  fi
  cmp -s got.db "$root/files/database.db" || fail "$mode: the database changed"
  "$velmdb" verify got.db --key maker.pub >out.txt 2>err.txt
  grep -qF -- "$expected" out.txt err.txt || fail "$mode: expected '$expected', got '$(cat out.txt err.txt)'"
}

check ok 'signed by key 77, version 2000'
check sig-missing missing
check sig-forged 'the signature does not verify'
check sig-other-key 'the signature does not verify'
check sig-wrong-hash "the database's SHA-256 is not the signed one"
check sig-older 'signed by key 77, version 1000'
grep -q 'database.db.sig' "$root/requests.log" || fail "no signature request logged"

if (( failures )); then echo "$failures failures"; exit 1; fi
echo "update server: signature fault modes as named"
