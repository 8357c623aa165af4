#!/usr/bin/env bash
# Signs a database of the update server and makes the signature fault fixtures
# beside it, with velmdb and the signing key given:
#   make-sig-fixtures.sh ROOT NAME KEY VERSION OLDER -- VELMDB...
# writes ROOT/files/NAME.sig (version VERSION) and, for the fault modes,
# ROOT/sigs/other-key/NAME.sig (a fresh key under KEY's id),
# ROOT/sigs/wrong-hash/NAME.sig (KEY over the database with one byte changed),
# ROOT/sigs/older/NAME.sig (KEY, version OLDER).
# velmdb runs in ROOT with relative paths, so the Wine runner works as well.
set -euo pipefail
root=$1; name=$2; key=$(realpath "$3"); version=$4; older=$5; shift 6
velmdb=("$@")
cd "$root"
mkdir -p sigs/other-key sigs/wrong-hash sigs/older work
rm -f work/*
cp "$key" work/key.priv
id=$(awk '{print $2}' work/key.priv)
run() { "${velmdb[@]}" "$@" >/dev/null; }
cp "files/$name" work/db
run sign work/db work/key.priv --version "$older"
mv work/db.sig "sigs/older/$name.sig"
run keygen work/other.priv work/other.pub --id "$id"
run sign work/db work/other.priv --version "$version"
mv work/db.sig "sigs/other-key/$name.sig"
printf '\x5a' | dd of=work/db bs=1 seek=0 conv=notrunc status=none
cmp -s work/db "files/$name" && printf '\xa5' | dd of=work/db bs=1 seek=0 conv=notrunc status=none
run sign work/db work/key.priv --version "$version"
mv work/db.sig "sigs/wrong-hash/$name.sig"
cp "files/$name" work/db
run sign work/db work/key.priv --version "$version"
mv work/db.sig "files/$name.sig"
rm -rf work
