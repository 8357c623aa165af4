#!/usr/bin/env bash
# velmdb as its README shows it. A built file is read back by an independent
# reader in Python (Cryptodome's Blowfish, Python's zlib), and each hostile
# fixture the update tests rely on is refused with its reason. Paths are
# relative, so the same script runs the native program and, through the Wine
# runner, the Windows one.
#   VelmdbCliTest.sh WORKDIR -- COMMAND...   (COMMAND runs velmdb)
set -uo pipefail
work=$1; shift 2
velmdb=("$@")
rm -rf "$work"; mkdir -p "$work"; cd "$work" || exit 1
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() {  # run EXPECTED_EXIT ARGS... ; stdout to out.txt, stderr to err.txt
  local expected=$1; shift
  "${velmdb[@]}" "$@" >out.txt 2>err.txt
  local rc=$?
  [[ $rc == 77 ]] && { echo "skipped: this machine cannot run the program"; exit 77; }
  [[ $rc == "$expected" ]] || { fail "velmdb $* exited $rc, expected $expected"; cat err.txt; }
}
expect_err() { grep -q -- "$1" err.txt || fail "expected '$1' in the error, got '$(cat err.txt)'"; }

cat >desc.txt <<'TXT'
# two tables; the second column of "Threats" is padded to 3 rows
table Threats
rows 3
column Name
value Trojan.Win32.Agent.bxkq
value Wörm\tab
column Type
value Trojan
hex 410042
table Empty
record notes\readme.txt hello there
TXT

run 0 build desc.txt good.db
run 0 verify good.db
[[ $(cat out.txt) == ok ]] || fail "verify printed '$(cat out.txt)'"
run 0 dump good.db
expected='stored "threats.dat": PACKED
stored "notes\readme.txt": PACKED
table "Threats": 2 columns, 3 rows
  column "Name": 2 values
    0: Trojan.Win32.Agent.bxkq
    1: Wörm\\tab
    2: 
  column "Type": 2 values
    0: Trojan
    1: A
    2: 
table "Empty": 0 columns, 0 rows'
actual=$(sed -E 's/: [0-9]+ bytes packed, [0-9]+ recorded unpacked$/: PACKED/' out.txt)
[[ $actual == "$expected" ]] || { fail "dump differs"; diff <(echo "$expected") <(echo "$actual"); }

# The file format, read by an independent reader.
run 0 build desc.txt phrase.db --pass 'independent check'
/usr/bin/python3 - <<'PY' || failures=$((failures + 1))
import hashlib, struct, sys, zlib
from Cryptodome.Cipher import Blowfish
phrase = "independent check"
e = Blowfish.new(hashlib.sha1(phrase.encode('utf-16-le')[:len(phrase)]).digest(), Blowfish.MODE_ECB)
data = open('phrase.db', 'rb').read()
chain, plain = e.encrypt(bytes(8)), bytearray()
full = len(data) - len(data) % 8
for i in range(0, full, 8):
    block = data[i:i + 8]
    plain += bytes(a ^ b for a, b in zip(e.decrypt(block), chain))
    chain = block
plain += bytes(a ^ b for a, b in zip(data[full:], e.encrypt(chain)))
records, pos = [], 0
while pos < len(plain):
    d = plain[pos]; folder = plain[pos + 1:pos + 1 + d].decode('cp1252'); pos += 1 + d
    n = plain[pos]; name = plain[pos + 1:pos + 1 + n].decode('cp1252'); pos += 1 + n
    unpacked, packed = struct.unpack_from('<ii', plain, pos); pos += 8
    records.append((folder, name, zlib.decompress(plain[pos:pos + packed]))); pos += packed
names = [(f, n) for f, n, _ in records]
if names != [('', 'threats.dat'), ('notes', 'readme.txt')] or records[1][2] != b'hello there':
    sys.exit(f"FAIL: container records {names}")
t, pos = records[0][2], 0
def i32():
    global pos
    pos += 4
    return struct.unpack_from('<i', t, pos - 4)[0]
def raw():
    global pos
    n = i32(); pos += n
    return t[pos - n:pos]
tables = []
for _ in range(i32()):
    name, columns, rows = raw().decode('cp1252'), i32(), i32()
    cols = [(raw().decode('cp1252'), [raw() for _ in range(i32())]) for _ in range(columns)]
    tables.append((name, rows, cols))
want = [('Threats', 3, [('Name', ['Trojan.Win32.Agent.bxkq'.encode('utf-16-le'), 'Wörm\\tab'.encode('utf-16-le')]),
                        ('Type', ['Trojan'.encode('utf-16-le'), b'A\x00B'])]),
        ('Empty', 0, [])]
if tables != want:
    sys.exit(f"FAIL: tables {tables}")
PY

# Hostile fixtures.
run 1 verify phrase.db;                  expect_err 'another key'
run 0 verify phrase.db --pass 'independent check'
run 0 bomb bomb.db 257
run 1 verify bomb.db;                    expect_err 'unpacks to more than 256 MiB'
run 0 bomb small-bomb.db 2
run 0 verify small-bomb.db
printf 'table T\nrecord ..\\..\\evil.exe MZ\n' >traversal.txt
run 0 build traversal.txt traversal.db
run 1 verify traversal.db;               expect_err 'is refused: folder with a relative folder reference'
printf 'file CON\ntable T\n' >device.txt
run 0 build device.txt device.db
run 1 verify device.db;                  expect_err 'is refused: a device name'
head -c 100 good.db >truncated.db
run 1 verify truncated.db
head -c 4096 /dev/urandom >garbage.db
run 1 verify garbage.db
: >empty.db
run 1 verify empty.db;                   expect_err 'holds no stored file'
run 1 verify missing.db
run 1 dump garbage.db

# A realistic database, the same for the same seed.
run 0 generate 500 gen1.db --seed 3
run 0 generate 500 gen2.db --seed 3
cmp -s gen1.db gen2.db || fail "generate with one seed made two files"
run 0 dump gen1.db
grep -q '^table "Threats": 5 columns, 500 rows$' out.txt || fail "generated table: $(grep '^table' out.txt)"

# Signatures: a key pair, a signed file, its check beside the file, and the
# record read and verified by an independent Ed25519 implementation.
run 0 keygen maker.priv maker.pub --id 41
grep -q '^velmdb-public-key 41 [0-9a-f]\{64\}$' maker.pub || fail "public key file: $(cat maker.pub)"
cp maker.priv maker.keep
run 1 keygen maker.priv other.pub;       expect_err 'exists already'
cmp -s maker.priv maker.keep || fail "keygen wrote over a private key"
run 0 keygen other.priv other.pub --id 41
run 0 sign good.db maker.priv --version 1797000000
[[ $(wc -c <good.db.sig) == 128 ]] || fail "the signature is $(wc -c <good.db.sig) bytes"
run 1 verify good.db;                    expect_err 'names an unknown key'
run 0 verify good.db --key maker.pub
[[ $(cat out.txt) == 'ok, signed by key 41, version 1797000000 (2026-12-11 14:40:00 UTC)' ]] ||
  fail "verify printed '$(cat out.txt)'"
run 1 verify good.db --key other.pub;    expect_err 'does not verify'
/usr/bin/python3 - <<'PY' || failures=$((failures + 1))
import hashlib, struct, sys
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey
db, sig = open('good.db', 'rb').read(), open('good.db.sig', 'rb').read()
words = open('maker.pub').read().split()
magic, fmt, key_id, version, size = struct.unpack_from('<8sIIQQ', sig)
if (magic, fmt, key_id, version, size) != (b'VelmDbSg', 1, 41, 1797000000, len(db)):
    sys.exit(f"FAIL: record fields {(magic, fmt, key_id, version, size)}")
if sig[32:64] != hashlib.sha256(db).digest():
    sys.exit("FAIL: record hash")
Ed25519PublicKey.from_public_bytes(bytes.fromhex(words[2])).verify(
    sig[64:128], b'Velmora threat database signature\0' + sig[:64])
PY
cp good.db.sig keep.sig
printf 'x' >>good.db.sig
run 1 verify good.db --key maker.pub;    expect_err 'longer than a signature'
head -c 100 keep.sig >good.db.sig
run 1 verify good.db --key maker.pub;    expect_err 'cut short'
cp keep.sig good.db.sig; printf '\x02' | dd of=good.db.sig bs=1 seek=8 conv=notrunc status=none
run 1 verify good.db --key maker.pub;    expect_err 'unknown format number'
cp good.db tampered.db; printf "\xA5" | dd of=tampered.db bs=1 seek=20 conv=notrunc status=none
cp keep.sig tampered.db.sig
cmp -s good.db tampered.db && fail "the tampered copy is unchanged"
run 1 verify tampered.db --key maker.pub; expect_err "SHA-256 is not the signed one"
rm good.db.sig
run 2 sign good.db
run 2 sign good.db maker.priv --version 0
run 1 sign good.db maker.pub;            expect_err 'not a private key file'

# A release comes after the last one published: the version of the DB.sig it
# replaces, or --after. A clock that gives no greater version is passed.
run 0 sign good.db maker.priv --version 1797000000
cp good.db.sig keep.sig
run 1 sign good.db maker.priv --version 1797000000; expect_err 'not greater than the last published version 1797000000'
run 1 sign good.db maker.priv --version 1796999999; expect_err 'not greater than the last published version'
cmp -s good.db.sig keep.sig || fail "a refused version replaced the signature"
run 0 sign good.db maker.priv --version 4000000000
run 0 sign good.db maker.priv
grep -q 'signing as 4000000001' out.txt || fail "a clock behind the last version: '$(cat out.txt)'"
run 0 verify good.db --key maker.pub;    grep -q 'version 4000000001 ' out.txt || fail "verify: $(cat out.txt)"
rm good.db.sig
run 0 sign good.db maker.priv;           first=$(grep -o '^version [0-9]*' out.txt)
run 0 sign good.db maker.priv;           second=$(grep -o '^version [0-9]*' out.txt)
(( ${second#version } > ${first#version} )) || fail "two signings gave '$first' then '$second'"
rm good.db.sig
run 1 sign good.db maker.priv --version 4100000000 --after 4100000000; expect_err 'not greater than'
run 0 sign good.db maker.priv --after 4100000000
grep -q 'signing as 4100000001' out.txt || fail "--after ahead of the clock: '$(cat out.txt)'"
printf 'not a signature' >good.db.sig
run 1 sign good.db maker.priv;           expect_err 'is not a signature'

run 2 build desc.txt
run 2 frobnicate
run 2 generate many x.db
printf 'table T\nvalue x\n' >bad.txt
run 2 build bad.txt bad.db;              expect_err 'line 2: a value before any column'

if (( failures )); then echo "$failures failures"; exit 1; fi
echo "velmdb: all command-line checks passed"
