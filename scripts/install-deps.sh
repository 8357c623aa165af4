#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need. Quick no-op when
# everything is already there; safe to run on every invocation.
set -euo pipefail

PKGS=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-i686-dev mingw-w64-x86-64-dev
      libz-mingw-w64-dev libgcrypt-mingw-w64-dev
      wine wine64 xvfb xauth x11-apps imagemagick xdotool
      cmake ninja-build googletest fonts-wine fonts-liberation python3-pycryptodome python3-cryptography wixl msitools
      g++ clang libclang-rt-14-dev libgcrypt20-dev zlib1g-dev libssl-dev openssl osslsigncode)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
want_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  want_i386=1
fi
dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" || want_i386=1

if (( ${#missing[@]} )) || (( want_i386 )); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # wine32 is harmless where the kernel cannot run 32-bit code; tolerate its absence.
  apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null 2>&1 || \
    echo "note: wine32:i386 not installed; only 64-bit Windows programs will run" >&2
fi
