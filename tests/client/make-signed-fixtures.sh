#!/usr/bin/env bash
# Makes the signature fixtures in OUT from the program SRC:
#   root.der      a test root ("Velmora Test Root") that the tests put into
#                 the machine's Root store, with root.crl, its revocation list
#                 (revoked.exe's certificate revoked), which the tests put into
#                 the system's cache of fetched data under the address its
#                 certificates name (the address itself never answers)
#   unlisted-root.der  a test root for the machine's Root store whose revocation
#                 list nobody has ("Velmora Test Root Without List")
#   user-root.der another test root ("Same User Test Root") that the tests put
#                 into the current user's Root store only
#   signed.exe    SRC signed with a code-signing certificate of root.der whose
#                 name is "Fixture Works GmbH"
#   tampered.exe  signed.exe with one byte of its code changed after signing
#   user-root.exe SRC signed with a certificate "Same User Ltd" of user-root.der
#   revoked.exe   SRC signed with a revoked certificate "Revoked Works Ltd" of root.der
#   unlisted.exe  SRC signed with a certificate "Unlisted Works Ltd" of unlisted-root.der
#   self-signed.exe  SRC signed with a self-signed certificate "Nobody Trusts Me Ltd"
#   big.exe       SRC with 160 MiB appended, signed like signed.exe (slow to check)
#   big-unsigned.exe  the same before signing (kept only with VELM_KEEP_UNSIGNED=1)
# usage: make-signed-fixtures.sh OUT SRC
set -euo pipefail
out=$1 src=$(realpath "$2")
mkdir -p "$out"
cd "$out"
rm -rf ./*.key ./*.pem ./*.der ./*.crl ./*.srl ./*.exe ca

# root NAME CN: a test root certificate NAME.pem with its key NAME.key, and NAME.der.
root() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
}
# leaf NAME CN ROOT: a code-signing certificate NAME.pem issued by ROOT, whose
# revocation list is named as http://127.0.0.1:9/velmora-ROOT.crl.
leaf() {
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2/O=$2" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$1.ext"
  printf 'crlDistributionPoints=URI:http://127.0.0.1:9/velmora-%s.crl\n' "$3" >>"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 30 -extfile "$1.ext" \
    -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
sign() { osslsigncode sign -certs "$1.pem" -key "$1.key" -h sha256 -in "$2" -out "$3" >/dev/null; }

root root "Velmora Test Root"
root user-root "Same User Test Root"
root unlisted-root "Velmora Test Root Without List"
leaf cs "Fixture Works GmbH" root
leaf revoked-cs "Revoked Works Ltd" root
leaf user-cs "Same User Ltd" user-root
leaf unlisted-cs "Unlisted Works Ltd" unlisted-root
# The root's revocation list, with revoked-cs on it.
mkdir ca && touch ca/index.txt && echo 01 >ca/crlnumber
printf '[ca]\ndefault_ca=d\n[d]\ndatabase=ca/index.txt\ncrlnumber=ca/crlnumber\ndefault_md=sha256\ndefault_crl_days=30\n' >ca/ca.cnf
openssl ca -config ca/ca.cnf -keyfile root.key -cert root.pem -revoke revoked-cs.pem 2>/dev/null
openssl ca -config ca/ca.cnf -keyfile root.key -cert root.pem -gencrl -out ca/root.crl.pem 2>/dev/null
openssl crl -in ca/root.crl.pem -outform DER -out root.crl
rm -rf ca
openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 30 \
  -subj "/CN=Nobody Trusts Me Ltd/O=Nobody Trusts Me Ltd" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" 2>/dev/null

sign cs "$src" signed.exe
sign user-cs "$src" user-root.exe
sign revoked-cs "$src" revoked.exe
sign unlisted-cs "$src" unlisted.exe
sign self "$src" self-signed.exe
cp signed.exe tampered.exe
# One byte inside the first section (file offset 0x410), which the signature's digest covers.
byte=$(od -An -tu1 -j $((0x410)) -N1 signed.exe | tr -d ' ')
printf "$(printf '\\%03o' $(( (byte + 1) % 256 )))" | dd of=tampered.exe bs=1 seek=$((0x410)) conv=notrunc status=none
cmp -s signed.exe tampered.exe && { echo "tampering changed nothing" >&2; exit 1; }
{ cat "$src"; head -c $((160 << 20)) /dev/zero; } > big-unsigned.exe
sign cs big-unsigned.exe big.exe
[[ ${VELM_KEEP_UNSIGNED:-0} == 1 ]] || rm -f big-unsigned.exe
echo "signature fixtures in $out"
