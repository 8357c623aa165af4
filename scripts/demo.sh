#!/usr/bin/env bash
# The main job: the product's whole life on a fresh Wine machine. The
# test setup package installs through msiexec, and its installer puts the
# driver and the service (our stand-ins) in place and
# starts the client; the service asks for a permission and the alert is
# answered through the UI driver; the update wizard runs from the tray menu
# against a local update server; the options window opens from the tray menu
# and the user account protection is switched off and on; the debug switch is
# turned on and off; the
# package's uninstall (msiexec /x) takes everything away again. After each step the script shows
# what the service manager, the driver stand-in, the service stand-in and the
# registry hold. Builds only what it runs: the shipped 32-bit programs where
# this machine runs 32-bit code, their 64-bit twins otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELM_BUILD_ROOT:-$root/build}
demo=$out/demo
mkdir -p "$demo"

bash "$root/scripts/install-deps.sh"

session=$demo/wine
cleanup() { "$root/scripts/wine-session.sh" stop "$session" >/dev/null 2>&1 || true; }
trap cleanup EXIT
"$root/scripts/wine-session.sh" start "$session"
# shellcheck disable=SC1091
source "$session/env"
if [[ $VELM_WIN32_OK == 1 ]]; then tree=win32; wine=/usr/lib/wine/wine; view=/reg:32
else tree=win64; wine=/usr/lib/wine/wine64; view=/reg:64; fi
VELM_TARGETS="VelmClient VelmInstaller DebugSwitch velm_standin_sys VelmoraServiceStandIn
              VelmWelcomeStandIn uidriver standinctl velmdb" bash "$root/scripts/build.sh" "$tree"
# The update step makes its server's files with the native velmdb.
VELM_TARGETS=velmdb bash "$root/scripts/build.sh" native
bin=$out/$tree/bin
c=$WINEPREFIX/drive_c
echo "== Demo with the $tree build (Wine prefix $WINEPREFIX, display $DISPLAY)"

# The test setup package (scripts/package.sh): our stand-ins play the outside
# driver, service and welcome program. Always an x86 package, so the product
# goes to Program Files (x86).
package_out=$demo/package
bash "$root/scripts/package.sh" --tree "$tree" --test --out "$package_out" >"$demo/package.txt"
package=$(sed -n '$p' "$demo/package.txt")
folder='C:\Program Files (x86)\Velmora'
unixfolder="$c/Program Files (x86)/Velmora"
echo "== Setup package $package"
sed '$d; s/^/   /' "$demo/package.txt"
if osslsigncode verify -CAfile "$out/signing/root.pem" -CRLfile "$out/signing/root-crl.pem" -in "$package" >/dev/null 2>&1; then
  echo "   signature verified against the test root ($out/signing/root.pem)"
else echo "   signature NOT verified"; fi
winpackage="Z:${package//\//\\}"
uninstall_key='HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall'
show_entry() {
  local code
  code=$("$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r' | grep -o '{[0-9A-F-]*}' | while read -r k; do
    "$wine" reg query "$uninstall_key\\$k" /v DisplayName 2>/dev/null | tr -d '\r' | grep -q 'REG_SZ *Velmora$' &&
      echo "$k"; done || true)
  if [[ -z $code ]]; then echo "   -- installed programs: no Velmora entry"; return; fi
  echo "   -- installed programs: $uninstall_key\\$code"
  "$wine" reg query "$uninstall_key\\$code" 2>/dev/null | tr -d '\r' |
    grep -E ' (DisplayName|DisplayVersion|Publisher|HelpLink|URLInfoAbout|NoModify|EstimatedSize|UninstallString) ' |
    sed 's/^ */      /' || true
}

reg() { "$wine" reg "$@" "$view" 2>/dev/null | tr -d '\r' | grep -v '^$' || true; }
ctl() { "$wine" "$bin/standinctl.exe" "$@" 2>/dev/null | tr -d '\r'; }
ui() { "$wine" "$bin/uidriver.exe" "$@" | tr -d '\r'; }
# One run of the update wizard from the tray menu: Next, then its last page's
# texts and a screenshot ($1.png), then Close. With "show", the welcome page's too.
run_wizard() {
  local shot=$1 welcome=${2:-}
  ui tray VelmClient.exe "#3" >/dev/null  # "&Online Update..." by position: "&Options" has the same letter
  if [[ $welcome == show ]]; then
    ui wait "Database Update Wizard" 30000 | awk -F'\t' '$3 == "visible" && $5 != "" {print "      " $5}'
  else ui wait "Database Update Wizard" 30000 >/dev/null; fi
  ui click "Database Update Wizard" "&Next >" >/dev/null
  for _ in $(seq 300); do
    ui controls "Database Update Wizard" | grep -q $'\tvisible\tenabled\t&Close$' && break; sleep 0.1
  done
  echo "   The wizard's last page:"
  ui controls "Database Update Wizard" | awk -F'\t' '$3 == "visible" && $5 != "" {print "      " $5}'
  xwd -root -display "$DISPLAY" -silent | convert xwd:- "$demo/$shot.png"
  echo "   screenshot: $demo/$shot.png"
  ui click "Database Update Wizard" "&Close" >/dev/null
}
tell() { "$wine" "$bin/VelmoraServiceStandIn.exe" --tell "$@" | tr -d '\r'; }
service_record="$c/Velmora.exe-record.txt"
service_seen=0

show() {
  echo "   -- service manager"
  for entry in VelmoraDriver VelmoraService; do
    local key="HKLM\\System\\CurrentControlSet\\Services\\$entry"
    if "$wine" reg query "$key" >/dev/null 2>&1; then
      local state
      state=$("$wine" sc query "$entry" 2>/dev/null | tr -d '\r' | sed -n 's/.*STATE *: *[0-9]* *//p')
      local image
      image=$("$wine" reg query "$key" /v ImagePath 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_EXPAND_SZ *//p;s/.*REG_SZ *//p')
      printf '      %-15s %-10s image %s\n' "$entry" "${state:-?}" "$image"
    else
      printf '      %-15s (no entry)\n' "$entry"
    fi
  done
  echo "   -- driver stand-in (requests since the last step)"
  ctl dump | grep -v '^open$\|^close$' | sed 's/ kind=0x[0-9a-fA-F]*//' | uniq -c |
    sed 's/^ */      /; s/^      1 /      /' || true
  ctl reset >/dev/null || true
  echo "   -- service stand-in (record since the last step)"
  if [[ -f $service_record ]]; then
    tail -n +$((service_seen + 1)) "$service_record" | tr -d '\r' | cut -c25- | sed 's/^/      /'
    service_seen=$(wc -l <"$service_record")
  fi
  echo "   -- registry"
  reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Velmora Client' |
    grep 'Velmora Client' | sed 's/^ */      Run: /' || true
  reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Velmora Client' |
    grep -q 'Velmora Client' || echo "      Run: no \"Velmora Client\" value"
  reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Policies\System' /v EnableLUA |
    grep EnableLUA | sed 's/^ */      /' || echo "      no EnableLUA value"
  if "$wine" reg query 'HKLM\SOFTWARE\Tarnwell\Velmora\DebugMode' "$view" >/dev/null 2>&1; then
    echo "      DebugMode key present (logs on)"
  else echo "      DebugMode key absent (logs off)"; fi
  echo "   -- processes from the product folder"
  pgrep -af 'Velmora\\(VelmClient|VelmWelcome)\.exe' | sed 's/^/      /' || echo "      none"
}

# Diagnostic logs on from the start, as a support engineer would set them.
"$wine" reg add 'HKLM\SOFTWARE\Tarnwell\Velmora\DebugMode' /f "$view" >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Policies\System' \
  /v EnableLUA /t REG_DWORD /d 0 /f "$view" >/dev/null 2>&1

echo "== 1. Install: msiexec /i $(basename "$package") /qn (the package runs $folder\\VelmInstaller.exe)"
"$wine" msiexec /i "$winpackage" /qn /l*v "Z:${demo//\//\\}\\msiexec-install.log" >"$demo/installer.out" 2>&1 </dev/null ||
  echo "   msiexec failed: see $demo/msiexec-install.log"
echo "== Product folder $folder:"
ls "$unixfolder" | sed 's/^/   /'
for _ in $(seq 100); do pgrep -f 'Velmora\\VelmClient\.exe' >/dev/null && break; sleep 0.1; done
sleep 2
show
show_entry
echo "   -- installer log (the driver did not exist yet when the installer registered itself)"
tr -d '\r' <"$c/VelmInstaller.exe-log.txt" 2>/dev/null | sed 's/^[^ ]* [^ ]*   //' | uniq -c |
  sed 's/^ */      /; s/^      1 /      /' || true

echo "== 2. The service asks for the driver's configuration, then for a permission"
inst=$(tell "wait-client 1 30000" | sed -n 's/^OK //p')
tell "send $inst SET_CONFIG" >/dev/null
sleep 1
target='C:\windows\system32\notepad.exe'
tell "send $inst TRANSFER_ALERT 96 \"${target//\\/\\\\}\"" >/dev/null
echo "   The permission alert as the user sees it:"
ui wait "Velmora - Security made easy" 30000 | awk -F'\t' '$5 != "" {print "      " $5}'
sleep 1
xwd -root -display "$DISPLAY" -silent | convert xwd:- "$demo/alert.png"
echo "   screenshot: $demo/alert.png"
ui click "Velmora - Security made easy" Continue >/dev/null
tell "wait-blocks $inst 1 30000" >/dev/null
show

echo "== 3. Online update: tray menu \"&Online Update...\", Next, against the local update server"
update=$demo/updateserver
# The server's databases are signed with the key the tree's client trusts.
export VELM_DB_KEY=$out/$tree/db-test-key/db-test-key.priv
bash "$root/scripts/demo-update-step.sh" start "$session" "$update" | sed 's/^/   /'
echo "   Before the update:"
bash "$root/scripts/demo-update-step.sh" version "$session" "$update" | sed 's/^/      /'
run_wizard update show
bash "$root/scripts/demo-update-step.sh" report "$session" "$update" | sed 's/^/   /'

# --- signed update: one forged database refused ---
echo "== 3b. Online update again: a database whose signature was forged on the way"
bash "$root/scripts/demo-update-step.sh" forge "$session" "$update" | sed 's/^/   /'
run_wizard update-refused
bash "$root/scripts/demo-update-step.sh" report "$session" "$update" | sed 's/^/   /'
# --- end of the refused update ---
bash "$root/scripts/demo-update-step.sh" stop "$session" "$update"
show

echo "== 4. Options window from the tray menu; user account protection off and on again"
ui tray VelmClient.exe "#0" >/dev/null  # "&Options"
ui wait "Velmora Settings" 30000 | awk -F'\t' '$3 == "visible" && $5 != "" {print "      " $5}'
sleep 1
xwd -root -display "$DISPLAY" -silent | convert xwd:- "$demo/options.png"
echo "   screenshot: $demo/options.png"
ui key "Velmora Settings" escape >/dev/null
ui hidden "Velmora Settings" 10000
for state in off on; do
  ui tray VelmClient.exe "#1" >/dev/null  # the user account protection switch
  echo "   switched $state: the client sends SETTINGS_UPDATED"
  sleep 1
done
show

echo "== 5. Debug switch: $folder\\DebugSwitch.exe, ON then OFF"
"$wine" "$folder\\DebugSwitch.exe" >"$demo/debugswitch.out" 2>&1 </dev/null &
switch_pid=$!
ui wait Form2 30000 >/dev/null
ui click Form2 "Debug Mode ON" >/dev/null
sleep 1
ui controls Form2 | awk -F'\t' '$1 == "VelmLabel" {print "   label: " $5}'
xwd -root -display "$DISPLAY" -silent | convert xwd:- -crop 440x340+0+0 "$demo/debugswitch.png"
echo "   screenshot: $demo/debugswitch.png"
show
ui click Form2 "Debug Mode OFF" >/dev/null
sleep 1
ui controls Form2 | awk -F'\t' '$1 == "VelmLabel" {print "   label: " $5}'
show
ui close Form2 >/dev/null
wait "$switch_pid" 2>/dev/null || true

echo "== 6. Uninstall: msiexec /x $(basename "$package") /qn (the package runs VelmInstaller.exe /uninstall; logs are off now)"
"$wine" msiexec /x "$winpackage" /qn /l*v "Z:${demo//\//\\}\\msiexec-uninstall.log" >"$demo/uninstall.out" 2>&1 </dev/null ||
  echo "   msiexec failed: see $demo/msiexec-uninstall.log"
for _ in $(seq 150); do pgrep -f 'Velmora\\VelmClient\.exe' >/dev/null || break; sleep 0.1; done
show
show_entry
echo "   -- product folder"
if [[ -d $unixfolder ]]; then ls "$unixfolder" | sed 's/^/      left: /'; else echo "      removed"; fi
ls "$c/users/Public/Documents/Velmora" 2>/dev/null | sed 's/^/      data folder: /' || true
echo "== Client log ($c/VelmClient.exe-log.txt)"
sed 's/^/   /' "$c/VelmClient.exe-log.txt" 2>/dev/null | tr -d '\r' | head -40 || true

# The welcome stand-in runs until ended; the installer never stops it.
for pid in $(pgrep -f 'Velmora\\VelmWelcome\.exe' || true); do kill "$pid" 2>/dev/null || true; done
echo "== Done"
