#!/usr/bin/env bash
# Makes the signed setup package Velmora-<version>.msi (setup/Velmora.wxs).
#
#   package.sh --tree release|win32|win64 --out DIR [options]
#     --driver FILE --service FILE   the real driver and service: a release package
#     --welcome FILE                 the real welcome program (optional)
#     --database FILE                the threat database of the release, signed by a
#                                    release key (FILE.sig beside it): a release package
#     --test                         a test package: our stand-ins as Velmora.sys,
#                                    Velmora.exe and VelmWelcome.exe (never a release)
#     --without-driver               test package without Velmora.sys (a broken layout)
#     --unstartable-service          test package whose Velmora.exe is no program (its
#                                    service entry is made but will not start)
#     --version A.B.C                instead of the programs' version (test upgrades)
#     --legacy-uninstall             test package whose uninstall steps run in an upgrade
#                                    as well, as packages built before the upgrade rule do
#     --cert PEM --key KEY           code-signing certificate and key; default: a test
#                                    certificate made once in build/signing/ by openssl
#
# The package is always an x86 package (Program Files (x86), the 32-bit
# registry view). The release tree's programs (the win32 build trusting the
# release database keys only) are the release; the win32 tree's, which trust
# the tests' key as well, and the win64 tree's twins (for a machine that runs
# no 32-bit code) go into test packages.
# Prints the signed programs' and the package's sizes and signer, then the
# package's path (the last line).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELM_BUILD_ROOT:-$root/build}
tree=win32 out= driver= service= welcome= database= test=0 nodriver=0 badservice=0 legacy=0 version= cert= key=
while (($#)); do
  case $1 in
    --tree) tree=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --driver) driver=$2; shift 2 ;;
    --service) service=$2; shift 2 ;;
    --welcome) welcome=$2; shift 2 ;;
    --database) database=$2; shift 2 ;;
    --test) test=1; shift ;;
    --without-driver) nodriver=1; shift ;;
    --unstartable-service) badservice=1; shift ;;
    --legacy-uninstall) legacy=1; shift ;;
    --version) version=$2; shift 2 ;;
    --cert) cert=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    *) echo "package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -n $out ]] || { echo "package.sh: give --out DIR" >&2; exit 2; }
bin=$build/$tree/bin
case $tree in
  release|win32) strip=i686-w64-mingw32-strip ;;
  win64) strip=x86_64-w64-mingw32-strip ;;
  *) echo "package.sh: --tree release, win32 or win64" >&2; exit 2 ;;
esac
# Stand-ins and the tests' database key never go out; the release's programs
# never go into a test package.
if ((test)) && [[ $tree == release ]]; then echo "package.sh: --test takes a test tree (win32, win64)" >&2; exit 2; fi
if ((!test)) && [[ $tree != release ]]; then echo "package.sh: a release package takes the release tree" >&2; exit 2; fi
if ((test)); then
  [[ -z $driver && -z $service && -z $welcome && -z $database ]] ||
    { echo "package.sh: --test takes the stand-ins and makes its own database, not files" >&2; exit 2; }
  driver=$bin/VelmoraStandIn.sys service=$bin/VelmoraServiceStandIn.exe welcome=$bin/VelmWelcomeStandIn.exe
else
  # A release package holds the real parts only.
  ((nodriver == 0 && badservice == 0)) || { echo "package.sh: a broken layout makes test packages only" >&2; exit 2; }
  for part in "driver:$driver" "service:$service"; do
    [[ -n ${part#*:} ]] || { echo "package.sh: a release package needs the real ${part%%:*}: give --${part%%:*} FILE" >&2; exit 2; }
    [[ -f ${part#*:} ]] || { echo "package.sh: --${part%%:*} ${part#*:}: no such file" >&2; exit 2; }
  done
  [[ -z $welcome || -f $welcome ]] || { echo "package.sh: --welcome $welcome: no such file" >&2; exit 2; }
  # The release tree trusts the release keys only, and their private halves
  # are not here: the database comes signed from the release process. One
  # the installer would refuse never goes in.
  [[ -n $database ]] || { echo "package.sh: a release package needs the signed database: give --database FILE (FILE.sig beside it)" >&2; exit 2; }
  [[ -f $database ]] || { echo "package.sh: --database $database: no such file" >&2; exit 2; }
  [[ -f $database.sig ]] || { echo "package.sh: --database $database: no $database.sig beside it" >&2; exit 2; }
  for f in "$driver" "$service" ${welcome:+"$welcome"}; do
    if grep -qaF "StandIn" "$f"; then echo "package.sh: $f is one of our stand-ins" >&2; exit 2; fi
  done
fi
for f in "$driver" "$service"; do [[ -f $f ]] || { echo "package.sh: missing $f" >&2; exit 1; }; done

# The database first: a release's is checked before anything is signed.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
velmdb=$build/native/bin/velmdb
run_velmdb() { "$velmdb" "$@" >/dev/null; }
if [[ ! -x $velmdb ]]; then
  velmdb=$build/win64/bin/velmdb.exe
  [[ -f $velmdb ]] || VELM_TARGETS=velmdb bash "$root/scripts/build.sh" win64 >/dev/null
  run_velmdb() {
    local args=() a
    for a in "$@"; do [[ $a == /* ]] && a="Z:${a//\//\\}"; args+=("$a"); done
    # Wine's notes on making the prefix are no news; the program's own
    # errors are shown when it fails.
    WINEPREFIX=$stage/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
      /usr/lib/wine/wine64 "$velmdb" "${args[@]}" </dev/null >/dev/null 2>"$stage/velmdb.err" ||
      { grep -v '^wine: ' "$stage/velmdb.err" >&2; return 1; }
  }
fi
if [[ -n $database ]]; then
  # velmdb verify checks the signature beside the file against the release
  # keys only (no --key), then that the database loads.
  cp "$database" "$stage/database.db"
  cp "$database.sig" "$stage/database.db.sig"
  run_velmdb verify "$stage/database.db" ||
    { echo "package.sh: --database $database: not a database signed by a release key" >&2; exit 2; }
else
  # A test package: a small valid database, made by the tool that reads it
  # and signed with the tree's build-time test key.
  run_velmdb generate 20 "$stage/database.db"
  dbkey=$build/$tree/db-test-key/db-test-key.priv
  [[ -s $dbkey ]] || VELM_TARGETS=velm_dbkeys bash "$root/scripts/build.sh" "$tree" >/dev/null
  run_velmdb sign "$stage/database.db" "$dbkey"
  run_velmdb verify "$stage/database.db" --key "${dbkey%.priv}.pub" ||
    { echo "package.sh: the signed database does not verify" >&2; exit 1; }
fi
# Our prefix's server ends on its own once the program has; wait for it.
if [[ -d $stage/wine ]]; then WINEPREFIX=$stage/wine /usr/lib/wine/wineserver64 -w || true; fi

# One version for programs and package: the version resource's default.
if [[ -z $version ]]; then
  version=$(sed -n 's/.*set(VELM_RES_VERSION "\([0-9.]*\)")/\1/p' "$root/ui/Resources.cmake")
  version=${version%.*}  # a package version has three numbers
fi
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "package.sh: bad version $version" >&2; exit 2; }

# The signing certificate: a test root and a code-signing certificate it
# issued, made once per build folder, never committed. The signer names where
# its root's revocation list is published (an address that never answers);
# root.crl is that list, empty, for a machine that trusts the test root to
# hold as if fetched: without it the alerts cannot tell that the signer was
# not revoked.
if [[ -z $cert ]]; then
  sign=$build/signing
  cert=$sign/cs.pem key=$sign/cs.key
  if [[ ! -s $cert || ! -s $key || ! -s $sign/root.crl || ! -s $sign/root-crl.pem ]]; then
    # One small CA in build/signing/ca issues all three. Each starts a day
    # back: Wine's chain check called a certificate made a few seconds
    # before not yet valid (for about a minute), and a test machine's clock
    # may lag the one that made them.
    rm -rf "$sign/ca" && mkdir -p "$sign/ca"
    ca=$sign/ca
    touch "$ca/index.txt" && echo 01 >"$ca/crlnumber" && echo 1000 >"$ca/serial"
    start=$(date -u -d '1 day ago' +%Y%m%d%H%M%SZ)
    printf '[ca]\ndefault_ca=d\n[d]\ndatabase=%s/index.txt\ncrlnumber=%s/crlnumber\nserial=%s/serial\nnew_certs_dir=%s\n' \
      "$ca" "$ca" "$ca" "$ca" >"$ca/ca.cnf"
    printf 'default_md=sha256\ndefault_crl_days=3650\nunique_subject=no\npreserve=yes\npolicy=p\n[p]\ncommonName=supplied\norganizationName=optional\n' \
      >>"$ca/ca.cnf"
    printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n' >"$ca/root.ext"
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n' >"$ca/cs.ext"
    printf 'authorityKeyIdentifier=keyid\ncrlDistributionPoints=URI:http://127.0.0.1:9/velmora-test-root.crl\n' >>"$ca/cs.ext"
    issue() {  # issue CSR OUT EXT [openssl ca options]
      openssl ca -batch -notext -config "$ca/ca.cnf" -startdate "$start" -days 3650 -in "$1" -out "$2" \
        -extfile "$3" "${@:4}" 2>"$ca/error.txt" || { cat "$ca/error.txt" >&2; exit 1; }
    }
    openssl req -new -newkey rsa:2048 -nodes -keyout "$sign/root.key" -out "$ca/root.csr" \
      -subj "/CN=Velmora Test Root/O=Tarnwell" 2>/dev/null
    issue "$ca/root.csr" "$sign/root.pem" "$ca/root.ext" -selfsign -keyfile "$sign/root.key"
    openssl req -new -newkey rsa:2048 -nodes -keyout "$key" -out "$ca/cs.csr" \
      -subj "/CN=Velmora Test Signer/O=Tarnwell" 2>/dev/null
    issue "$ca/cs.csr" "$cert" "$ca/cs.ext" -cert "$sign/root.pem" -keyfile "$sign/root.key"
    chmod 600 "$sign/root.key" "$key"
    openssl ca -config "$ca/ca.cnf" -keyfile "$sign/root.key" -cert "$sign/root.pem" -gencrl \
      -crl_lastupdate "$start" -out "$ca/root.crl.pem" 2>/dev/null
    openssl crl -in "$ca/root.crl.pem" -outform DER -out "$sign/root.crl"
    cp "$ca/root.crl.pem" "$sign/root-crl.pem"  # for osslsigncode verify -CRLfile
    openssl x509 -in "$sign/root.pem" -outform DER -out "$sign/root.der"
  fi
fi
[[ -s $cert && -s $key ]] || { echo "package.sh: no certificate or key" >&2; exit 1; }
signer=$(openssl x509 -noout -subject -nameopt oneline -in "$cert" | sed 's/^subject= *//')
signed() {  # signed IN OUT
  osslsigncode sign -certs "$cert" -key "$key" -n Velmora -i https://www.velmora.example \
    -in "$1" -out "$2" >/dev/null
}

# One line per signed file: its name, size and signer.
report() { printf '%-26s %9d bytes  signed by %s\n' "$(basename "$1")" "$(stat -c %s "$1")" "$signer"; }
for exe in VelmClient.exe VelmInstaller.exe DebugSwitch.exe; do
  "$strip" -o "$stage/$exe.unsigned" "$bin/$exe"
  signed "$stage/$exe.unsigned" "$stage/$exe"
  rm "$stage/$exe.unsigned"
done
cp "$driver" "$stage/Velmora.sys"
cp "$service" "$stage/Velmora.exe"
with_welcome=no
if [[ -n $welcome ]]; then cp "$welcome" "$stage/VelmWelcome.exe"; with_welcome=yes; fi
((nodriver)) && rm "$stage/Velmora.sys"
((badservice)) && printf 'not a program\r\n' >"$stage/Velmora.exe"

with_sig=no; [[ -f $stage/database.db.sig ]] && with_sig=yes
wxs=$root/setup/Velmora.wxs
if ((legacy)); then
  ((test)) || { echo "package.sh: --legacy-uninstall makes test packages only" >&2; exit 2; }
  wxs=$stage/Velmora-legacy.wxs
  sed 's|<Custom Action="VelmUninstall" Sequence="3400">[^<]*</Custom>|<Custom Action="VelmUninstall" Sequence="3400">REMOVE~="ALL"</Custom>|' \
    "$root/setup/Velmora.wxs" >"$wxs"
  grep -q 'Sequence="3400">REMOVE~="ALL"</Custom>' "$wxs" || { echo "package.sh: no uninstall action to make legacy" >&2; exit 1; }
fi
mkdir -p "$out"
msi=$out/Velmora-$version.msi
# wixl takes the files' paths relative to where it runs.
(cd "$stage" && wixl -a x86 -o Velmora.msi -D Version="$version" -D SourceDir=. \
  -D WithDriver=$([[ -f $stage/Velmora.sys ]] && echo yes || echo no) -D WithWelcome=$with_welcome \
  -D WithSig=$with_sig "$wxs")
# wixl drops IncludeMaximum from the Upgrade table: without its bit (0x200) an
# installed product of this very version is not found, and a rebuilt package
# of that version would install beside it as a second product. The row is
# put back with the bit (the attributes are part of the table's key, so the
# table is imported whole) and the result checked.
upgrade_rows() { msiinfo export "$stage/Velmora.msi" Upgrade | tr -d '\r'; }
upgrade_rows | awk -F'\t' 'BEGIN { OFS = "\t" } NR > 3 && $7 == "WIX_UPGRADE_DETECTED" && int($5 / 512) % 2 == 0 { $5 += 512 }
  { printf "%s\r\n", $0 }' >"$stage/Upgrade.idt"
(cd "$stage" && msibuild Velmora.msi -i Upgrade.idt)
[[ $(upgrade_rows | awk -F'\t' '$7 == "WIX_UPGRADE_DETECTED" { print $3 ":" int($5 / 256) % 4 }') == "$version:3" ]] ||
  { echo "package.sh: the Upgrade table does not take versions up to $version inclusive" >&2; exit 1; }
rm -f "$msi"
signed "$stage/Velmora.msi" "$msi"
for exe in VelmClient.exe VelmInstaller.exe DebugSwitch.exe; do report "$stage/$exe"; done
report "$msi"
echo "$msi"
