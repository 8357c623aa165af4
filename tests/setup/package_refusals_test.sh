#!/usr/bin/env bash
# What package.sh refuses before it signs or packs anything: a release package
# without the real driver and service, with one of our stand-ins, or without a
# threat database signed by a release key; a test package given outside files.
# Each refusal exits 2 with a reason naming the fault, and leaves no package
# and no signing certificate behind. Runs on the native tree's velmdb only,
# in a build folder of its own, so no tree has to be built for it.
#   package_refusals_test.sh SOURCE_DIR VELMDB WORKDIR
set -uo pipefail
src=$1 velmdb=$2 work=$3
rm -rf "$work"; mkdir -p "$work/build/native/bin" "$work/out" || exit 1
ln -s "$velmdb" "$work/build/native/bin/velmdb"
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Outside files as a release would name them (neither is one of our stand-ins).
printf 'driver\r\n' >driver.sys
printf 'service\r\n' >service.exe
printf 'built by VelmoraStandIn\r\n' >standin.exe
"$velmdb" generate 20 release.db >/dev/null || exit 1
cp release.db nosig.db
# Signed, but by a key of our own: no release key's private half is here.
"$velmdb" keygen other.priv other.pub --id 1 >/dev/null || exit 1
"$velmdb" sign release.db other.priv >/dev/null || exit 1
# Signed by a key the release does not know at all.
cp release.db unknown.db
"$velmdb" keygen unknown.priv unknown.pub --id 77 >/dev/null || exit 1
"$velmdb" sign unknown.db unknown.priv >/dev/null || exit 1
# A database whose bytes changed after signing.
cp release.db changed.db && cp release.db.sig changed.db.sig
printf 'X' | dd of=changed.db bs=1 seek=100 conv=notrunc status=none
cmp -s release.db changed.db && { echo "FAIL: changed.db is not changed"; exit 1; }

release=(--tree release --out out --driver driver.sys --service service.exe)
# expected text | arguments
cases=(
  "a release package takes the release tree|--tree win32 --out out --driver driver.sys --service service.exe --database release.db"
  "a release package needs the real driver|--tree release --out out --service service.exe --database release.db"
  "--service missing.exe: no such file|--tree release --out out --driver driver.sys --service missing.exe --database release.db"
  "standin.exe is one of our stand-ins|--tree release --out out --driver driver.sys --service standin.exe --database release.db"
  "a release package needs the signed database|${release[*]}"
  "--database missing.db: no such file|${release[*]} --database missing.db"
  "--database nosig.db: no nosig.db.sig beside it|${release[*]} --database nosig.db"
  "--database release.db: not a database signed by a release key|${release[*]} --database release.db"
  "--database unknown.db: not a database signed by a release key|${release[*]} --database unknown.db"
  "--database changed.db: not a database signed by a release key|${release[*]} --database changed.db"
  "--test takes the stand-ins and makes its own database|--tree win64 --test --out out --database release.db"
  "a broken layout makes test packages only|${release[*]} --database release.db --without-driver"
)
for c in "${cases[@]}"; do
  expected=${c%%|*}
  read -ra args <<<"${c#*|}"
  VELM_BUILD_ROOT=$work/build bash "$src/scripts/package.sh" "${args[@]}" >stdout.txt 2>stderr.txt
  rc=$?
  [[ $rc == 2 ]] || fail "package.sh ${args[*]} exited $rc, expected 2 ($(cat stderr.txt))"
  grep -qF -- "package.sh: $expected" stderr.txt || fail "package.sh ${args[*]}: expected '$expected', got '$(cat stderr.txt)'"
done
# Nothing was packed or signed on the way to a refusal.
[[ -z $(ls out) ]] || fail "a refused run left $(ls out) in its output folder"
[[ ! -e build/signing ]] || fail "a refused run made a signing certificate"

((failures == 0)) && echo "all ${#cases[@]} refusals as expected"
exit $((failures > 0))
