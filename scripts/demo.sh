#!/usr/bin/env bash
# The main job: build everything, then show the product's programs working
# against the stand-ins under Wine. Uses the shipped 32-bit build where this
# machine runs 32-bit code, the 64-bit twin otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELM_BUILD_ROOT:-$root/build}
demo=$out/demo
mkdir -p "$demo"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" native asan win64 win32

session=$demo/wine
cleanup() { "$root/scripts/wine-session.sh" stop "$session" >/dev/null 2>&1 || true; }
trap cleanup EXIT
"$root/scripts/wine-session.sh" start "$session"
# shellcheck disable=SC1091
source "$session/env"
if [[ $VELM_WIN32_OK == 1 ]]; then tree=win32; wine=/usr/lib/wine/wine
else tree=win64; wine=/usr/lib/wine/wine64; fi
bin=$out/$tree/bin
echo "== Demo with the $tree build (Wine prefix $WINEPREFIX, display $DISPLAY)"

ctl() { "$wine" "$bin/standinctl.exe" "$@"; }
ctl install >/dev/null   # the stand-in image beside standinctl.exe
ctl start >/dev/null
ctl reset >/dev/null

echo "== RegisterCurrentProcess(\"Velmora\") from a fresh process"
pid=$("$wine" "$bin/velmprobe.exe" register Velmora | tr -d '\r')
echo "   process id $pid"
echo "== What the driver received"
ctl dump | sed 's/^/   /'

ctl remove >/dev/null
echo "== Done"
