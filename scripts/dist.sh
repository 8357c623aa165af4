#!/usr/bin/env bash
# The release folder: the three shipped 32-bit programs, stripped, in
# build/dist/, with their sizes and the DLLs they import (system DLLs only).
# build/dist-testlayout/ is a product folder for trying them out under Wine:
# the same programs plus OUR STAND-INS as Velmora.sys and Velmora.exe, a
# welcome stand-in as VelmWelcome.exe and a test database.db. The stand-ins
# never go into build/dist/. Then the setup packages, each with its signed
# programs' and its own size and signer: the test package in
# build/dist-testlayout/ always, the release package in build/dist/ only from
# the real driver and service (VELM_DRIVER_FILE, VELM_SERVICE_FILE) and the
# release's signed threat database (VELM_DATABASE_FILE, its .sig beside it).
#   VELM_DRIVER_FILE=D.sys VELM_SERVICE_FILE=S.exe VELM_DATABASE_FILE=database.db [VELM_WELCOME_FILE=W.exe]
#   [VELM_SIGN_CERT=PEM VELM_SIGN_KEY=KEY] bash scripts/dist.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELM_BUILD_ROOT:-$root/build}
bin=$out/release/bin
testbin=$out/win32/bin
dist=$out/dist
layout=$out/dist-testlayout
deliverables=(VelmClient.exe VelmInstaller.exe DebugSwitch.exe)
# The client's size goal (stripped); the README's Builds section has the history.
client_budget=2000000

# The release tree trusts the release database keys only; the test layout
# and the test package take the win32 tree, which trusts the tests' key too.
VELM_TARGETS="VelmClient VelmInstaller DebugSwitch" bash "$root/scripts/build.sh" release
VELM_TARGETS="VelmClient VelmInstaller DebugSwitch velm_standin_sys VelmoraServiceStandIn VelmWelcomeStandIn" \
  bash "$root/scripts/build.sh" win32

rm -rf "$dist" "$layout"
mkdir -p "$dist" "$layout"
for exe in "${deliverables[@]}"; do
  i686-w64-mingw32-strip -o "$dist/$exe" "$bin/$exe"
done

# What a Windows system has anyway; anything else (a MinGW runtime DLL) would
# have to ship beside the programs.
system_dlls='^(KERNEL32|USER32|GDI32|ADVAPI32|SHELL32|COMCTL32|COMDLG32|OLE32|OLEAUT32|MSVCRT|WS2_32|WININET|WINTRUST|CRYPT32|BCRYPT|PSAPI|VERSION|MSIMG32|SHLWAPI|UXTHEME|UCRTBASE|api-ms-win-.*)\.dll$'
# DLLs Windows always maps from the system folder (KnownDLLs): the only ones a
# program may import at start. Any other DLL named in the import table would
# be taken from beside the program first; those load late (cmake/DelayLoad.cmake).
known_dlls='^(NTDLL|KERNEL32|KERNELBASE|USER32|GDI32|ADVAPI32|SHELL32|MSVCRT|OLE32|OLEAUT32|COMDLG32|SHLWAPI|WS2_32|PSAPI|IMM32|RPCRT4|SECHOST|SETUPAPI|COMBASE|MSCTF|SHCORE|IMAGEHLP|NORMALIZ|NSI|WLDAP32|CLBCATQ|GDIPLUS|COML2|DIFXAPI)\.dll$'
status=0
echo "== $dist"
for exe in "${deliverables[@]}"; do
  machine=$(i686-w64-mingw32-objdump -f "$dist/$exe" | sed -n 's/.*file format //p')
  printf '%-18s %9d bytes  %s\n' "$exe" "$(stat -c %s "$dist/$exe")" "$machine"
  if [[ $exe == VelmClient.exe ]] && (( $(stat -c %s "$dist/$exe") >= client_budget )); then
    echo "    not under its budget of $client_budget bytes"; status=1
  fi
  while read -r dll; do
    if ! [[ ${dll^^} =~ ${system_dlls^^} ]]; then echo "    imports $dll   <-- not a system DLL"; status=1
    elif ! [[ ${dll^^} =~ ${known_dlls^^} ]]; then echo "    imports $dll   <-- not a known DLL: load it late"; status=1
    else echo "    imports $dll"; fi
  done < <(i686-w64-mingw32-objdump -p "$dist/$exe" | sed -n 's/.*DLL Name: //p' | sort -u)
  # DLLs loaded on first use (cmake/DelayLoad.cmake) are not in the import
  # table; their names are in the program's velm_delay_load list.
  for name in $(sed -n "s/.*velm_delay_load(${exe%.exe} \(.*\))/\1/p" "$root"/*/CMakeLists.txt "$root"/*/*/CMakeLists.txt); do
    dll=$name.dll
    if ! grep -qaiF "$dll" "$dist/$exe"; then echo "    $dll listed to load late but not named in the program"; status=1
    elif [[ ${dll^^} =~ ${system_dlls^^} ]]; then echo "    loads on first use $dll"
    else echo "    loads on first use $dll   <-- not a system DLL"; status=1; fi
  done
  [[ $machine == pei-i386 ]] || { echo "    not a 32-bit program"; status=1; }
  # Each program brings its own terminate handler (shared/TerminateHandler.cpp);
  # the runtime's would bring its name demangler, one of whose texts this is.
  if grep -qaF "{default arg#" "$dist/$exe"; then echo "    links the runtime's name demangler"; status=1; fi
  # Numbers become text through shared/DecimalText.h; std::to_wstring or a
  # wide printf would link the C runtime's wide printf (12 KB).
  if grep -qF "mingw_pformatw.o)" "$bin/${exe%.exe}.map"; then
    echo "    links the C runtime's wide printf (std::to_wstring, swprintf)"; status=1
  fi
  # A shipped program trusts the release keys only (VELM_TEST_KEYS off).
  if grep -qaF "VELM-TEST-KEY" "$dist/$exe"; then echo "    holds the database test key"; status=1; fi
done

# mawk has no strtonum.
awk_hex='function hex(h,  i, n) { n = 0; h = tolower(h); sub(/^0x/, "", h)
  for (i = 1; i <= length(h); i++) n = n * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
  return n }'
# What makes the client large: its largest sections, the libraries and object
# files that contribute most (from the linker map, bin/VelmClient.map) and its
# largest functions and tables (nm on the unstripped program). sed -n, not
# head: a reader that stops early would fail the pipe under pipefail.
sizes() {
  local exe=$1 map=$bin/${1%.exe}.map
  echo "== what makes $exe large"
  echo "   largest sections (bytes):"
  i686-w64-mingw32-objdump -h "$dist/$exe" | awk "$awk_hex"' $1 ~ /^[0-9]+$/ {printf "     %-10s %9d\n", $2, hex($3)}' \
    | sort -k2,2nr | sed -n 1,6p
  if [[ -f $map ]]; then
    echo "   largest contributors, from the linker map (bytes kept after section garbage collection):"
    map_contributors "$map" | sed -n 1,12p
  fi
  echo "   largest symbols (bytes):"
  i686-w64-mingw32-nm --size-sort -S -C -r "$bin/$exe" | sed -n 1,200p \
    | awk "$awk_hex"'$4 ~ /^[.][a-z_]+$/ { next }  # whole sections (debug information of the libraries)
      {size = $2; $1 = $2 = $3 = ""; sub(/^ +/, ""); printf "     %9d  %.90s\n", hex(size), $0}' | sed -n 1,8p
}

# Sums the input sections that the map places in the program (no debug
# information), by library (archive) or, for our own code, by object file.
map_contributors() {
  awk "$awk_hex"'
    function add(section, size, file) {
      if (section ~ /^\.(debug|stab|zdebug)/ || file == "") return
      if (file ~ /^\(/) key = file
      else if (file ~ /\(.*\)$/) { lib = file; sub(/\(.*$/, "", lib); n = split(lib, parts, "/"); key = parts[n] }
      else { n = split(file, parts, "/"); key = parts[n] }
      total[key] += hex(size)
    }
    /^Linker script and memory map/ { inmap = 1; next }
    !inmap { next }
    /^ \.[^ ]+$/ { pending = $1; next }
    /^ \.reloc +0x[0-9a-f]+ +0x[0-9a-f]+ dll stuff$/ { add($1, $3, "(base relocations, made by the linker)"); pending = ""; next }
    /^ \.[^ ]+ +0x[0-9a-f]+ +0x[0-9a-f]+ / { add($1, $3, $4); pending = ""; next }
    pending != "" && /^ +0x[0-9a-f]+ +0x[0-9a-f]+ / { add(pending, $2, $3); pending = ""; next }
    { pending = "" }
    END { for (k in total) printf "     %9d  %s\n", total[k], k }
  ' "$1" | sort -k1,1nr
}
sizes VelmClient.exe
# Measured, not kept: see the README's Builds section.
echo "   link-time optimisation: off; it does not pay (GCC 12's i686 LTO stops with an internal"
echo "   compiler error on VelmClient, and saves 5% of VelmInstaller and 4% of DebugSwitch)"

for exe in "${deliverables[@]}"; do
  i686-w64-mingw32-strip -o "$layout/$exe" "$testbin/$exe"
done
cp "$testbin/VelmoraStandIn.sys" "$layout/Velmora.sys"
cp "$testbin/VelmoraServiceStandIn.exe" "$layout/Velmora.exe"
cp "$testbin/VelmWelcomeStandIn.exe" "$layout/VelmWelcome.exe"
# A small database of known bytes, unsigned: the installer logs that it is
# not signed and leaves it out (the test package carries a signed one).
printf 'VELMORA TEST DATABASE\r\n' >"$layout/database.db"
cat >"$layout/README-TEST-LAYOUT.txt" <<'EOT'
Test layout, not a release: the programs trust the tests' database key as
well; Velmora.sys, Velmora.exe and VelmWelcome.exe are the project's
stand-ins for the outside driver, service and welcome program; database.db
is an unsigned test file, which the installer does not put in place. The
release is ../dist/.
EOT
echo "== $layout (test layout with stand-ins)"
ls -l "$layout" | tail -n +2 | awk '{printf "   %-26s %9d bytes\n", $9, $5}'

# The setup packages (setup/README.md): the test package with the stand-ins
# beside the test layout, always; the release package only from the real
# driver and service files, never with a stand-in. Each with its programs'
# signed copies, sizes and signer (the programs above are unsigned).
echo "== setup packages"
echo "   test package (win32 tree, our stand-ins), in $layout:"
bash "$root/scripts/package.sh" --tree win32 --test --out "$layout" | sed '$d; s/^/      /'
if [[ -z ${VELM_DRIVER_FILE:-} && -z ${VELM_SERVICE_FILE:-} ]]; then
  echo "   no release package: it takes the real driver and service, named by VELM_DRIVER_FILE and"
  echo "   VELM_SERVICE_FILE, and the database signed by a release key, VELM_DATABASE_FILE (VELM_WELCOME_FILE"
  echo "   for the welcome program, VELM_SIGN_CERT/VELM_SIGN_KEY to sign)"
else
  echo "   release package (release tree), in $dist:"
  # package.sh refuses a missing file or a stand-in with its reason.
  if ! bash "$root/scripts/package.sh" --tree release --out "$dist" --driver "${VELM_DRIVER_FILE:-}" \
      --service "${VELM_SERVICE_FILE:-}" --database "${VELM_DATABASE_FILE:-}" \
      ${VELM_WELCOME_FILE:+--welcome "$VELM_WELCOME_FILE"} \
      ${VELM_SIGN_CERT:+--cert "$VELM_SIGN_CERT"} ${VELM_SIGN_KEY:+--key "$VELM_SIGN_KEY"} >"$dist/package.txt"; then
    echo "   no release package (refused, see above)"; status=1
  else
    sed '$d; s/^/      /' "$dist/package.txt"
  fi
  rm -f "$dist/package.txt"
fi
exit $status
