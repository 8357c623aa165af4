#!/usr/bin/env bash
# velmcfg as its README shows it, checked against an independent encryption
# in Python (Cryptodome's Blowfish). Paths are relative, so the same script
# runs the native program and, through the Wine runner, the Windows one.
#   VelmcfgCliTest.sh WORKDIR -- COMMAND...   (COMMAND runs velmcfg)
set -uo pipefail
work=$1; shift 2
velmcfg=("$@")
rm -rf "$work"; mkdir -p "$work"; cd "$work" || exit 1
failures=0

run() {  # run EXPECTED_EXIT ARGS... ; stdout to out.txt
  local expected=$1; shift
  "${velmcfg[@]}" "$@" >out.txt 2>err.txt
  local rc=$?
  [[ $rc == 77 ]] && { echo "skipped: this machine cannot run the program"; exit 77; }
  if [[ $rc != "$expected" ]]; then
    echo "FAIL: velmcfg $* exited $rc, expected $expected"; cat err.txt; failures=$((failures + 1))
  fi
}
expect_out() {  # expect_out TEXT
  if [[ $(cat out.txt) != "$1" ]]; then
    echo "FAIL: expected output '$1', got '$(cat out.txt)'"; failures=$((failures + 1))
  fi
}

printf '[Common]\r\nAlerts=0\r\nItemsAtDB=$10\r\n\r\n[Trusted]\r\nCount=1\r\nF0=c:\\tools\\app.exe\r\nFC0=97\r\nSC0=297\r\n\r\n' >plain.ini
printf 'abc' >abc.txt

run 0 encrypt plain.ini settings.dat
/usr/bin/python3 - <<'PY' || failures=$((failures + 1))
import hashlib, sys
from Cryptodome.Cipher import Blowfish
phrase = "q7vmx2k9.-'4p83bnhtc;yaswqe/,}610928"
e = Blowfish.new(hashlib.sha1(phrase.encode('utf-16-le')[:len(phrase)]).digest(), Blowfish.MODE_ECB).encrypt
data, chain, out = open('plain.ini', 'rb').read(), None, bytearray()
chain = e(bytes(8))
full = len(data) - len(data) % 8
for i in range(0, full, 8):
    chain = e(bytes(a ^ b for a, b in zip(data[i:i + 8], chain)))
    out += chain
out += bytes(a ^ b for a, b in zip(data[full:], e(chain)))
if open('settings.dat', 'rb').read() != bytes(out):
    sys.exit("FAIL: velmcfg encrypt differs from the reference encryption")
PY
run 0 decrypt settings.dat
cmp -s out.txt plain.ini || { echo "FAIL: decrypt to standard output"; failures=$((failures + 1)); }
run 0 decrypt settings.dat back.ini
cmp -s back.ini plain.ini || { echo "FAIL: decrypt to a file"; failures=$((failures + 1)); }

run 0 get settings.dat common ALERTS;            expect_out 0
run 0 get settings.dat Common ItemsAtDB;         expect_out '$10'
run 3 get settings.dat Common RedAlerts
run 1 get missing.dat Common Alerts
[[ -e missing.dat ]] && { echo "FAIL: get created a file"; failures=$((failures + 1)); }
run 0 set settings.dat NotTrusted F0 'c:\bad.exe'
run 0 set settings.dat NotTrusted Count 1
run 0 get settings.dat NotTrusted F0;            expect_out 'c:\bad.exe'
run 0 lists settings.dat
expect_out "$(printf '[Trusted] 1 entries\n  0  FC=97  SC=297  c:\\tools\\app.exe\n[NotTrusted] 1 entries\n  0  FC=0  SC=0  c:\\bad.exe')"
run 0 checksums abc.txt;                         expect_out 'FC=97 SC=297'
run 1 checksums missing.bin
run 2 set settings.dat Common Alerts "$(printf '0\r\n[Trusted]')"
run 2 set settings.dat Common 'A=B' 1
# Keys the reader could never find again are refused, and the file stays as it was.
cp settings.dat before.dat
for key in ';x' '[k' 'k]' ' k' 'k ' ''; do run 2 set settings.dat Common "$key" 1; done
run 2 set settings.dat ' Common' Alerts 1
cmp -s settings.dat before.dat || { echo "FAIL: a refused set changed the file"; failures=$((failures + 1)); }
grep -q 'cannot' err.txt || { echo "FAIL: no reason given for a refused key"; failures=$((failures + 1)); }
run 2 frobnicate
run 2 get settings.dat Common

# A file that is not encrypted settings: defaults, a warning, and nothing lost on set.
cp plain.ini plain.dat
run 3 get plain.dat Common Alerts
grep -q 'does not decrypt to settings' err.txt || { echo "FAIL: no warning for plain text"; failures=$((failures + 1)); }
run 0 set plain.dat Common Alerts 1
cmp -s plain.dat.unreadable plain.ini || { echo "FAIL: the unreadable file was not kept"; failures=$((failures + 1)); }

# A FIFO named like the settings file is refused at once, never waited on.
# (Natively only: under Wine the host's FIFOs are opened by the wineserver.)
if [[ ${velmcfg[-1]} != *.exe ]]; then
  mkfifo fifo.dat
  for args in "get fifo.dat Common Alerts" "set fifo.dat Common Alerts 1" "lists fifo.dat" \
              "checksums fifo.dat" "decrypt fifo.dat"; do
    timeout 10 "${velmcfg[@]}" $args >out.txt 2>err.txt </dev/null
    rc=$?
    [[ $rc == 1 ]] || { echo "FAIL: velmcfg $args on a FIFO exited $rc, expected 1"; failures=$((failures + 1)); }
  done
fi

if (( failures )); then echo "$failures failures"; exit 1; fi
echo "velmcfg: all command-line checks passed"
