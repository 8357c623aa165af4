#!/usr/bin/env bash
# Makes the signature fixtures in OUT from the program SRC:
#   signed.exe    SRC signed with a fresh self-signed code-signing certificate
#                 whose name is "Fixture Works GmbH"
#   tampered.exe  signed.exe with one byte of its code changed after signing
#   big.exe       SRC with 160 MiB appended, signed the same way (slow to check)
#   big-unsigned.exe  the same before signing (kept only with VELM_KEEP_UNSIGNED=1)
# usage: make-signed-fixtures.sh OUT SRC
set -euo pipefail
out=$1 src=$(realpath "$2")
mkdir -p "$out"
cd "$out"
rm -f cs.key cs.pem signed.exe tampered.exe big.exe big-unsigned.exe
openssl req -x509 -newkey rsa:2048 -nodes -keyout cs.key -out cs.pem -days 30 \
  -subj "/CN=Fixture Works GmbH/O=Fixture Works GmbH" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" 2>/dev/null
osslsigncode sign -certs cs.pem -key cs.key -h sha256 -in "$src" -out signed.exe >/dev/null
cp signed.exe tampered.exe
# One byte inside the first section (file offset 0x410), which the signature's digest covers.
byte=$(od -An -tu1 -j $((0x410)) -N1 signed.exe | tr -d ' ')
printf "$(printf '\\%03o' $(( (byte + 1) % 256 )))" | dd of=tampered.exe bs=1 seek=$((0x410)) conv=notrunc status=none
cmp -s signed.exe tampered.exe && { echo "tampering changed nothing" >&2; exit 1; }
{ cat "$src"; head -c $((160 << 20)) /dev/zero; } > big-unsigned.exe
osslsigncode sign -certs cs.pem -key cs.key -h sha256 -in big-unsigned.exe -out big.exe >/dev/null
[[ ${VELM_KEEP_UNSIGNED:-0} == 1 ]] || rm -f big-unsigned.exe
echo "signature fixtures in $out"
