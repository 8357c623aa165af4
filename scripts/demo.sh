#!/usr/bin/env bash
# The main job: build everything, then run the client against the stand-ins
# under Wine/Xvfb: the service asks for the driver's configuration and for a
# permission, the alert is answered through the UI driver, and the screenshot
# and what the service and the driver received are shown. Uses the shipped
# 32-bit build where this machine runs 32-bit code, the 64-bit twin otherwise.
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
if [[ $VELM_WIN32_OK == 1 ]]; then tree=win32; wine=/usr/lib/wine/wine; view=/reg:32
else tree=win64; wine=/usr/lib/wine/wine64; view=/reg:64; fi
bin=$out/$tree/bin
c=$WINEPREFIX/drive_c
echo "== Demo with the $tree build (Wine prefix $WINEPREFIX, display $DISPLAY)"

# Diagnostic logs on, as DebugSwitch would do it.
"$wine" reg add 'HKLM\SOFTWARE\Tarnwell\Velmora\DebugMode' /f "$view" >/dev/null 2>&1

echo "== Driver stand-in loaded as VelmoraDriver"
ctl() { "$wine" "$bin/standinctl.exe" "$@"; }
ctl install >/dev/null && ctl start >/dev/null && ctl reset >/dev/null

# The program the service asks about: Wine's own notepad, a real program with
# an icon and a version block.
target='C:\windows\system32\notepad.exe'
cat >"$demo/service-script.txt" <<EOT
wait-client 1 30000
send 0 SET_CONFIG
sleep 500
send 0 TRANSFER_ALERT 96 "${target//\\/\\\\}"
wait-blocks 0 1 60000
sleep 300
quit
EOT
echo "== Service stand-in owns the pipe; VelmClient.exe starts"
"$wine" "$bin/VelmoraServiceStandIn.exe" --console --record 'C:\demo-service-record.txt' \
  --script "Z:${demo//\//\\}\\service-script.txt" >"$demo/service.out" 2>&1 &
service_pid=$!
sleep 1
"$wine" "$bin/VelmClient.exe" >"$demo/client.out" 2>&1 &
client_pid=$!

ui() { "$wine" "$bin/uidriver.exe" "$@"; }
echo "== The permission alert as the user sees it"
ui wait "Velmora - Security made easy" 30000 | awk -F'\t' '$5 != "" {print "   " $5}'
sleep 1
xwd -root -display "$DISPLAY" -silent | convert xwd:- "$demo/alert.png"
echo "   screenshot: $demo/alert.png"
ui click "Velmora - Security made easy" Continue >/dev/null
for _ in $(seq 100); do grep -q ' recv ' "$c/demo-service-record.txt" 2>/dev/null && break; sleep 0.1; done
echo "== The service received"
grep ' recv ' "$c/demo-service-record.txt" | sed 's/.*text=/   /'

ui close "Velm Client" >/dev/null
wait "$client_pid" 2>/dev/null || true
wait "$service_pid" 2>/dev/null || true
echo "== The driver received (the client's registrations, the configuration, the exit)"
ctl dump | grep -v '^open$\|^close$' | sed 's/^/   /'
echo "== Client log ($c/VelmClient.exe-log.txt)"
sed 's/^/   /' "$c/VelmClient.exe-log.txt"
ctl remove >/dev/null
echo "== Done"
