#!/usr/bin/env bash
# The test trees' database signing key: made once per build tree with the
# tree's own velmdb (under Wine for the Windows trees, in a prefix of its own),
# kept in the build tree, never committed; and the source that adds its public
# half to the trusted keys of the test programs.
#   make-test-key.sh OUTDIR KEY_ID native|win64|win32 VELMDB
# The win32 tree's pair comes from openssl instead: its velmdb may not run on
# a machine without 32-bit code, and a key pair is the same bytes whoever makes it.
# The source is rewritten only when it changes, so a relinked velmdb does not
# rebuild everything that trusts the key.
set -euo pipefail
out=$1; id=$2; kind=$3; velmdb=$4
mkdir -p "$out"
priv=$out/db-test-key.priv; pub=$out/db-test-key.pub; src=$out/DbTestKeys.cpp
if [[ ! -s $priv || ! -s $pub ]]; then
  rm -f "$priv" "$pub"
  case $kind in
    native) "$velmdb" keygen "$priv" "$pub" --id "$id" ;;
    win64)
      export WINEPREFIX=$out/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      rc=0
      /usr/lib/wine/wine64 "$velmdb" keygen "Z:${priv//\//\\}" "Z:${pub//\//\\}" --id "$id" \
        </dev/null >"$out/keygen.log" 2>&1 || rc=$?
      # Our prefix's server ends on its own once the program has; wait for it.
      /usr/lib/wine/wineserver64 -w || true
      rm -rf "$WINEPREFIX"
      (( rc == 0 )) || { cat "$out/keygen.log" >&2; exit "$rc"; } ;;
    win32)
      hex32() { tail -c 32 | od -An -tx1 -v | tr -d ' \n'; }
      pem=$out/db-test-key.pem
      (umask 077 && openssl genpkey -algorithm ed25519 -out "$pem")
      seed=$(openssl pkey -in "$pem" -outform DER | hex32)
      public=$(openssl pkey -in "$pem" -pubout -outform DER | hex32)
      rm -f "$pem"
      (umask 077 && echo "velmdb-private-key $id $seed $public" >"$priv")
      echo "velmdb-public-key $id $public" >"$pub" ;;
    *) echo "make-test-key: no test key for $kind" >&2; exit 1 ;;
  esac
  chmod 600 "$priv"
fi
read -r word key_id hex <"$pub"
[[ $word == velmdb-public-key && $key_id == "$id" && $hex =~ ^[0-9a-f]{64}$ ]] ||
  { echo "make-test-key: $pub is not a public key file of key $id" >&2; exit 1; }
bytes=$(echo "$hex" | sed -E 's/(..)/0x\1, /g; s/, $//')
cat >"$src.new" <<EOT
// Made by scripts/make-test-key.sh from db-test-key.pub: the trusted keys of a test tree,
// the release keys and the tree's own test key. Never in a shipped build.
#include <vector>

#include "client/database/DbSignature.h"

namespace velm {

std::span<const TDbKey> TrustedDatabaseKeys() {
  static const std::vector<TDbKey> keys = [] {
    std::vector<TDbKey> all(ReleaseDatabaseKeys().begin(), ReleaseDatabaseKeys().end());
    all.push_back(TDbKey{$id, {$bytes}, "VELM-TEST-KEY made at build time"});
    return all;
  }();
  return keys;
}

}  // namespace velm
EOT
if cmp -s "$src.new" "$src"; then rm "$src.new"; else mv "$src.new" "$src"; fi
