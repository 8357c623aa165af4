#!/usr/bin/env bash
# The setup package under Wine's own msiexec, in a Wine session of its own:
# install, upgrade from a lower version (settings and a newer database kept,
# both service entries there throughout), downgrade refused, a failed
# upgrade that leaves the installed version in place, a rebuilt package of
# the same version that replaces the installed one, the same package again
# (no second welcome program), uninstall (user data and programs of the same
# names elsewhere kept, then the data removed with REMOVEUSERDATA=1; one while
# the Run key refuses writes still completes), a package
# without Velmora.sys and one whose service will not start, which must fail
# and leave nothing; the alerts name the installed programs' signer once the
# machine trusts the package's test root.
#   setup_test.sh SOURCE_ROOT TREE_DIR
set -uo pipefail
root=$1; tree_dir=$(realpath "$2")
work=$tree_dir/setup-test
session=$work/wine
pkgs=$work/packages
export VELM_BUILD_ROOT=$(dirname "$tree_dir")
tree=$(basename "$tree_dir")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else fail "$what"; fi; }

rm -rf "$work"; mkdir -p "$pkgs"
# A second 1.0.0 built apart from the first (its own product code), as a
# release rebuilt to ship a newer signed database is.
for pkg in "1.0.0:full:" "0.9.0:full:--version 0.9.0" "1.0.0:nodriver:--without-driver" \
           "1.1.0:badservice:--unstartable-service --version 1.1.0" "1.0.0:rebuilt:" \
           "0.9.0:legacy:--legacy-uninstall --version 0.9.0"; do
  IFS=: read -r ver kind extra <<<"$pkg"
  mkdir -p "$pkgs/$kind"
  # shellcheck disable=SC2086
  bash "$root/scripts/package.sh" --tree "$tree" --test --out "$pkgs/$kind" $extra >"$pkgs/$kind-$ver.txt" 2>&1 \
    || { cat "$pkgs/$kind-$ver.txt"; echo "FAIL: package $pkg"; exit 1; }
done
new=$pkgs/full/Velmora-1.0.0.msi old=$pkgs/full/Velmora-0.9.0.msi broken=$pkgs/nodriver/Velmora-1.0.0.msi
badservice=$pkgs/badservice/Velmora-1.1.0.msi rebuilt=$pkgs/rebuilt/Velmora-1.0.0.msi
legacy=$pkgs/legacy/Velmora-0.9.0.msi

bash "$root/scripts/wine-session.sh" start "$session" >/dev/null 2>&1 || { echo "FAIL: no Wine session"; exit 1; }
trap 'bash "$root/scripts/wine-session.sh" stop "$session" >/dev/null 2>&1' EXIT
# shellcheck disable=SC1091
source "$session/env"
W=/usr/lib/wine/wine64
winpath() { echo "Z:${1//\//\\}"; }
drive=$WINEPREFIX/drive_c
product="$drive/Program Files (x86)/Velmora"
data="$drive/users/Public/Documents/Velmora"
installer_log=$drive/VelmInstaller.exe-log.txt
debug_mode() {  # on|off: the key whose existence makes each program keep its log
  if [[ $1 == on ]]; then "$W" reg add 'HKLM\SOFTWARE\Tarnwell\Velmora\DebugMode' /f >/dev/null 2>&1
  else "$W" reg delete 'HKLM\SOFTWARE\Tarnwell\Velmora\DebugMode' /f >/dev/null 2>&1; fi
}
uninstall_key='HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall'

msi() {  # msi LOG ARGS...: msiexec's exit code; silent unless ARGS hold a /q level
  local log=$1; shift
  local level=/qn; [[ " $* " == *" /q"* ]] && level=
  timeout 300 "$W" msiexec "$@" $level /l*v "$(winpath "$work/$log")" </dev/null >/dev/null 2>&1
}
reg_value() {  # reg_value KEY NAME: the value's data, empty when absent
  "$W" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
product_codes() { "$W" reg query "$uninstall_key" 2>/dev/null | tr -d '\r' | grep -o '{[0-9A-F-]*}' | while read -r c; do
  [[ $(reg_value "$uninstall_key\\$c" DisplayName) == Velmora ]] && echo "$c"; done; }
entry() { reg_value "$uninstall_key\\$(product_codes | head -1)" "$1"; }
service_image() { reg_value "HKLM\\System\\CurrentControlSet\\Services\\$1" ImagePath; }
run_value() { reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' 'Velmora Client'; }
# Processes of this Wine session started from the product folder.
running() {
  local pid
  for pid in $(ps -eo pid=,args= | grep -F "C:\\Program Files (x86)\\Velmora\\$1" | awk '{print $1}'); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
}
eventually() { local i; for i in $(seq 60); do "$@" && return 0; sleep 0.5; done; return 1; }
ran() { grep -aq "Action start [0-9:]*: $1\." "$work/$2"; }  # ran ACTION LOG: msiexec ran the action
is_running() { [[ -n $(running "$1") ]]; }
not_running() { [[ -z $(running "$1") ]]; }
eq() { [[ $1 == "$2" ]] || { echo "   got '$1', want '$2'"; return 1; }; }
lua_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Policies\System'
enable_lua() { reg_value "$lua_key" EnableLUA; }
product_code_of() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
# An upgrade while the client runs cannot replace its file: Windows
# Installer leaves the new one beside it as msi*.tmp, to be moved at the next
# restart (exit code 3010), and nothing removes it before that restart.
only_restart_files() { [[ ! -e $product || -z $(find "$product" -mindepth 1 ! -name 'msi*.tmp') ]]; }
no_product_left() {
  check "$1: no product folder (or only files waiting for the restart)" only_restart_files
  check "$1: no driver entry" eq "$(service_image VelmoraDriver)" ""
  check "$1: no service entry" eq "$(service_image VelmoraService)" ""
  check "$1: no Run value" eq "$(run_value)" ""
  check "$1: no entry in the installed programs" eq "$(product_codes)" ""
}

# An administrator who trusts the package's signer: its root in the
# machine's Root store and the root's (empty) revocation list as if fetched
# from where the signer names it, before anything of the product runs. The
# first package made them (build/signing).
sign=$VELM_BUILD_ROOT/signing
crl_url=$(openssl x509 -noout -text -in "$sign/cs.pem" | grep -o 'URI:http[^ ]*' | sed 's/^URI://')
check "the test root trusted by the machine" \
  "$W" "$tree_dir/bin/velmtrust.exe" "$(winpath "$sign/root.der")" "$(winpath "$sign/root.crl")" "$crl_url"

echo "== signature"
verified() {
  osslsigncode verify -CAfile "$sign/root.pem" -CRLfile "$sign/root-crl.pem" -in "$1" >/dev/null 2>&1
}
check "package verifies against the test root" verified "$new"
for f in VelmClient.exe VelmInstaller.exe DebugSwitch.exe; do
  msiextract -C "$work/extracted" "$new" >/dev/null 2>&1
  check "$f in the package verifies" verified "$(find "$work/extracted" -name "$f" | head -1)"
done

echo "== the order of an upgrade"
# The older product is removed only once the newer one is in (after the
# install action and InstallExecute), and before the newer one registers
# (Wine's removal of the older one takes the upgrade code's whole key).
sequence_of() { msiinfo export "$new" InstallExecuteSequence | tr -d '\r' | awk -F'\t' -v a="$1" '$1 == a {print $3}'; }
check "RemoveExistingProducts after the install action and InstallExecute, before RegisterProduct" eval \
  '(( $(sequence_of RemoveExistingProducts) > $(sequence_of VelmInstall) &&
      $(sequence_of RemoveExistingProducts) > $(sequence_of InstallExecute) &&
      $(sequence_of RemoveExistingProducts) < $(sequence_of RegisterProduct) ))'

echo "== install of the lower version, silent"
# The installer's own log (written while DebugMode exists) says for whom it
# started the programs.
debug_mode on
rm -f "$installer_log"
check "msiexec /i 0.9.0 exits 0" msi install-old.log /i "$(winpath "$old")"
for f in VelmClient.exe VelmInstaller.exe DebugSwitch.exe Velmora.sys Velmora.exe VelmWelcome.exe database.db \
         database.db.sig; do
  check "file $f" test -f "$product/$f"
done
check "driver entry: a bare file path" eq "$(service_image VelmoraDriver)" 'C:\Program Files (x86)\Velmora\Velmora.sys'
check "service entry: quoted" eq "$(service_image VelmoraService)" '"C:\Program Files (x86)\Velmora\Velmora.exe"'
check "Run value" eq "$(run_value)" '"C:\Program Files (x86)\Velmora\VelmClient.exe"'
check "service running" eventually is_running Velmora.exe
check "client running" eventually is_running VelmClient.exe
check "welcome program running" eventually is_running VelmWelcome.exe
check "a first install runs the installer with /firstinstall" eval 'ran VelmFirstInstall install-old.log && ! ran VelmInstall install-old.log'
# The package runs the installer as the system account (under Wine: as the
# one user there is); the programs go to the console's user with that user's
# token, never to the installer's own account.
for f in VelmClient.exe VelmWelcome.exe; do
  check "$f started for the console's user" grep -aqF \
    "C:\\Program Files (x86)\\Velmora\\$f started for the user of console session" "$installer_log"
done
check "one entry in the installed programs" eq "$(product_codes | wc -l)" 1
check "entry: DisplayName" eq "$(entry DisplayName)" Velmora
check "entry: Publisher" eq "$(entry Publisher)" Tarnwell
check "entry: DisplayVersion" eq "$(entry DisplayVersion)" 0.9.0
check "entry: HelpLink" eq "$(entry HelpLink)" https://www.velmora.example
check "entry: URLInfoAbout" eq "$(entry URLInfoAbout)" https://www.velmora.example
check "entry: NoModify" eq "$(entry NoModify)" 0x1
check "entry: UninstallString" eq "$(entry UninstallString)" "MsiExec.exe /X$(product_codes | head -1)"

echo "== upgrade to 1.0.0 keeps the user's settings"
# The client the upgrade starts keeps a log (read below when an alert's
# publisher line is not the expected one).
debug_mode on
mkdir -p "$data"
head -c 4096 /dev/urandom >"$work/settings.before"
cp "$work/settings.before" "$data/settings.dat"
# A database newer than the package's, as an online update leaves it.
velmdb() { "$W" "$tree_dir/bin/velmdb.exe" "$@" </dev/null >/dev/null 2>&1; }
check "a newer signed database" eval 'velmdb generate 5 "$(winpath "$work/newer.db")" &&
  velmdb sign "$(winpath "$work/newer.db")" "$(winpath "$tree_dir/db-test-key/db-test-key.priv")" \
    --version $(( $(date +%s) + 600 ))'
cp "$work/newer.db" "$data/database.db"; cp "$work/newer.db.sig" "$data/database.db.sig"
# The user (or the product's own switch) turned the consent prompts off; an
# upgrade leaves that alone. Both entries are read over and over while the
# upgrade runs (each look takes a while under Wine; two at least, so the
# check says something): the machine is never without either.
"$W" reg add "$lua_key" /v EnableLUA /t REG_DWORD /d 0 /f >/dev/null 2>&1
sample_entries() {  # sample_entries PID: one "driver|service" line per look until PID ends
  while kill -0 "$1" 2>/dev/null; do echo "$(service_image VelmoraDriver)|$(service_image VelmoraService)"; done
}
msi upgrade.log /i "$(winpath "$new")" & upgrade_pid=$!
sample_entries "$upgrade_pid" >"$work/upgrade-samples.txt"
wait "$upgrade_pid"; rc=$?
# 3010: a file still in use (the running client's) is replaced at the next restart.
check "msiexec /i 1.0.0 succeeds ($rc)" eval '((rc == 0 || rc == 194))'
check "both entries at every look during the upgrade ($(wc -l <"$work/upgrade-samples.txt") looks)" eval \
  '(( $(wc -l <"$work/upgrade-samples.txt") >= 2 )) && ! grep -qE "^\||\|$" "$work/upgrade-samples.txt"'
check "EnableLUA still 0" eq "$(enable_lua)" 0x0
check "an upgrade is no first install" eval 'ran VelmInstall upgrade.log && ! ran VelmFirstInstall upgrade.log'
check "one entry, the new version" eq "$(product_codes | wc -l):$(entry DisplayVersion)" 1:1.0.0
check "settings.dat byte-identical" cmp -s "$work/settings.before" "$data/settings.dat"
check "the newer database kept" cmp -s "$work/newer.db" "$data/database.db"
check "its signature kept" cmp -s "$work/newer.db.sig" "$data/database.db.sig"
check "service running after the upgrade" eventually is_running Velmora.exe
check "service entry after the upgrade" eq "$(service_image VelmoraService)" '"C:\Program Files (x86)\Velmora\Velmora.exe"'

echo "== the alerts name the installed programs' signer"
# The installed service (our stand-in) asks the installed client about each
# of the three programs; the alert's publisher line is read once its check is done.
signer_cn=$(openssl x509 -noout -subject -nameopt multiline -in "$sign/cs.pem" | sed -n 's/^ *commonName *= *//p')
caption="Velmora - Security made easy"
tell() { "$W" "$tree_dir/bin/VelmoraServiceStandIn.exe" --tell "$@" </dev/null 2>/dev/null | tr -d '\r'; }
ui() { "$W" "$tree_dir/bin/uidriver.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
# The alert's publisher line (control 104) once it shows the file (control
# 105) ending in $1 and no check runs any more; empty when that never comes.
publisher_of() {
  local i controls file line
  for i in $(seq 60); do
    controls=$(ui controls "$caption")
    file=$(awk -F'\t' '$2 == 105 {print $5}' <<<"$controls")
    line=$(awk -F'\t' '$2 == 104 {print $5}' <<<"$controls")
    if [[ $file == *"\\$1" && -n $line && $line != *hecking* ]]; then echo "$line"; return; fi
    sleep 0.5
  done
}
ask() {  # ask EXE: the service asks for a permission alert naming the installed program
  local target='C:\\Program Files (x86)\\Velmora\\'$1
  [[ $(tell "send all TRANSFER_ALERT 200 \"$target\"") == OK* ]]
}
check "the installed service has the installed client" eval '[[ $(tell "wait-client 1 30000") == OK* ]]'
# The client gives a check up after its deadline and then says "not
# verified"; a fresh client's first checks load the whole signature stack, and
# on a loaded machine a check can miss the deadline again. So the three are
# asked in rounds (each program asked again after another one is checked
# afresh) until each has been named verified once; a signer the machine does
# not trust never is.
declare -A named=() seen=()
for round in 1 2 3 4 5 6; do
  for f in VelmClient.exe VelmInstaller.exe DebugSwitch.exe; do
    ask "$f" || { fail "permission alert asked for $f (round $round)"; continue; }
    line=$(publisher_of "$f")
    [[ -n ${named[$f]:-} ]] && continue
    seen[$f]=$line
    [[ $line == "Verified publisher: $signer_cn" ]] && named[$f]=$round
  done
  ((${#named[@]} == 3)) && break
done
for f in VelmClient.exe VelmInstaller.exe DebugSwitch.exe; do
  check "$f: the alert names its signer (round ${named[$f]:-none} of 6)" eq "${seen[$f]:-}" "Verified publisher: $signer_cn"
done
((${#named[@]} == 3)) || grep -a 'TAlertWindow\|Signature' "$drive/VelmClient.exe-log.txt" | tail -20
debug_mode off
ui click "$caption" Continue >/dev/null

echo "== downgrade refused"
msi downgrade.log /i "$(winpath "$old")"; rc=$?
check "msiexec /i 0.9.0 over 1.0.0 fails" test "$rc" -ne 0
# Wine's msiexec logs the failed launch condition, not its text: the text is
# the package's own (LaunchCondition table).
check "the log says why" grep -aq "WIX_DOWNGRADE_DETECTED = {" "$work/downgrade.log"
check "the log says why (2)" grep -aq "LaunchConditions. Return value 0" "$work/downgrade.log"
check "the refusal's text" eval 'msiinfo export "$old" LaunchCondition | grep -q "A newer version of Velmora is already installed"'
check "still the new version" eq "$(product_codes | wc -l):$(entry DisplayVersion)" 1:1.0.0

echo "== a failed upgrade leaves the installed version in place"
# 1.1.0's Velmora.exe is no program. A running service holds its file, which
# an upgrade then replaces at the next restart; with the service stopped
# (by an administrator, or crashed) the new file goes in, the install run's
# start of it fails, and the install is rolled back before the older
# product would have been removed.
"$W" sc stop VelmoraService >/dev/null 2>&1
check "service stopped" eventually not_running Velmora.exe
before="$(service_image VelmoraDriver)|$(service_image VelmoraService)|$(run_value)"
msi failed-upgrade.log /i "$(winpath "$badservice")"; rc=$?
check "msiexec /i 1.1.0 fails ($rc)" eval '((rc != 0 && rc != 194))'
check "the log names the failed action" grep -aq "VelmInstall. Return value 0" "$work/failed-upgrade.log"
check "still one entry, 1.0.0" eq "$(product_codes | wc -l):$(entry DisplayVersion)" 1:1.0.0
check "both entries and the Run value as they were" eq \
  "$(service_image VelmoraDriver)|$(service_image VelmoraService)|$(run_value)" "$before"
check "EnableLUA still 0" eq "$(enable_lua)" 0x0
check "the client still there" test -f "$product/VelmClient.exe"
# Windows Installer's rollback puts back every file the failed package
# replaced; Wine's keeps no copies and removes what that package installed
# where no program holds it (Velmora.exe, the installer, the database), so
# the other files are not checked here. The next step installs them again.

echo "== a rebuilt package of the same version replaces the installed one"
check "the rebuilt package has its own product code" \
  eval '[[ -n $(product_code_of "$rebuilt") && $(product_code_of "$rebuilt") != "$(product_code_of "$new")" ]]'
msi rebuilt.log /i "$(winpath "$rebuilt")"; rc=$?
check "msiexec /i of the rebuilt 1.0.0 succeeds ($rc)" eval '((rc == 0 || rc == 194))'
check "one entry, the rebuilt package's" eq "$(product_codes)" "$(product_code_of "$rebuilt")"
for f in VelmClient.exe VelmInstaller.exe DebugSwitch.exe Velmora.sys Velmora.exe database.db; do
  check "file $f" test -f "$product/$f"
done
check "driver entry" eq "$(service_image VelmoraDriver)" 'C:\Program Files (x86)\Velmora\Velmora.sys'
check "service entry" eq "$(service_image VelmoraService)" '"C:\Program Files (x86)\Velmora\Velmora.exe"'
check "Run value" eq "$(run_value)" '"C:\Program Files (x86)\Velmora\VelmClient.exe"'
check "service running" eventually is_running Velmora.exe
check "EnableLUA still 0" eq "$(enable_lua)" 0x0

echo "== uninstall keeps the user's data and other programs of the same names"
# Programs named VelmClient.exe and VelmWelcome.exe in another folder are not
# the product's: the uninstall leaves them running. (Our welcome stand-in
# under both names; ended by PID below.)
other="$drive/Other App"
mkdir -p "$other"
cp "$tree_dir/bin/VelmWelcomeStandIn.exe" "$other/VelmClient.exe"
cp "$tree_dir/bin/VelmWelcomeStandIn.exe" "$other/VelmWelcome.exe"
running_other() {  # running_other NAME: PIDs of this session's NAME from C:\Other App
  local pid
  for pid in $(ps -eo pid=,args= | grep -F "C:\\Other App\\$1" | awk '{print $1}'); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
}
for f in VelmClient.exe VelmWelcome.exe; do
  (cd "$other" && "$W" "C:\\Other App\\$f" </dev/null >/dev/null 2>&1 &)
  check "$f from another folder running" eventually eval '[[ -n $(running_other '"$f"') ]]'
done
check "msiexec /x exits 0" msi uninstall.log /x "$(winpath "$rebuilt")"
no_product_left uninstall
check "no client running" eventually not_running VelmClient.exe
check "no welcome program running from the product folder" eventually not_running VelmWelcome.exe
for f in VelmClient.exe VelmWelcome.exe; do
  check "$f from another folder still running" eval '[[ -n $(running_other '"$f"') ]]'
  for pid in $(running_other "$f"); do kill "$pid" 2>/dev/null; done
done
check "EnableLUA 1" eq "$(enable_lua)" 0x1
check "settings.dat kept" cmp -s "$work/settings.before" "$data/settings.dat"

echo "== uninstall with REMOVEUSERDATA=1"
# An install with a progress window starts the client the same way.
check "msiexec /i /qb exits 0" msi install-again.log /i "$(winpath "$new")" /qb
check "client running" eventually is_running VelmClient.exe
# The same package again over the installed product: Windows Installer's own
# rules decide (maintenance, nothing to do); the product stays whole.
msi install-twice.log /i "$(winpath "$new")"; rc=$?
check "a second msiexec /i of the installed package ends without an error ($rc)" eval '((rc == 0 || rc == 1638))'
check "still one entry" eq "$(product_codes | wc -l):$(entry DisplayVersion)" 1:1.0.0
# Only a first install starts the welcome program: the maintenance run starts
# no second one.
check "a maintenance run is no first install" eval 'ran VelmInstall install-twice.log && ! ran VelmFirstInstall install-twice.log'
check "exactly one welcome program running" eq "$(running VelmWelcome.exe | wc -l)" 1
for f in VelmClient.exe VelmInstaller.exe DebugSwitch.exe Velmora.sys Velmora.exe; do
  check "file $f still there" test -f "$product/$f"
done
check "Run value still there" eq "$(run_value)" '"C:\Program Files (x86)\Velmora\VelmClient.exe"'
check "service still running" eventually is_running Velmora.exe
# What the programs leave in the data folder besides the settings and the
# database (the lists of an unreadable store, the wizard's backup and
# download, a writer's temp file), and a file of the user's own.
product_data=(settings.dat settings.dat.unreadable database.db database.db.sig db_backup.db
              settings.dat.1234.1.tmp "~velm-update-1234-1.part")
for f in settings.dat.unreadable db_backup.db settings.dat.1234.1.tmp "~velm-update-1234-1.part"; do echo x >"$data/$f"; done
echo mine >"$data/notes.txt"
check "msiexec /x REMOVEUSERDATA=1 exits 0" msi uninstall-data.log /x "$(winpath "$new")" REMOVEUSERDATA=1
no_product_left "uninstall with REMOVEUSERDATA=1"
for f in "${product_data[@]}"; do check "$f removed" test ! -e "$data/$f"; done
check "the user's own file kept" eq "$(cat "$data/notes.txt" 2>/dev/null)" mine
rm -rf "$data"

echo "== an uninstall whose Run value resists completes"
# The Run key refuses writes: the uninstall run reports the Run value in its
# log and goes on, and the package's uninstall completes.
check "msiexec /i exits 0" msi install-resist.log /i "$(winpath "$new")"
check "client running" eventually is_running VelmClient.exe
debug_mode on; rm -f "$installer_log"
runlock() { "$W" "$tree_dir/bin/velmrunlock.exe" "$1" "$(winpath "$work/run-key.sddl")" </dev/null >/dev/null 2>&1; }
check "the Run key refuses writes" runlock deny
check "msiexec /x exits 0" msi uninstall-resist.log /x "$(winpath "$new")"
check "the Run key's rules back" runlock restore
debug_mode off
check "the installer's log names the failed step" grep -aqE "Unable to (open the Run key|delete the Run value)" "$installer_log"
check "no product folder (or only files waiting for the restart)" only_restart_files
check "no driver entry" eq "$(service_image VelmoraDriver)" ""
check "no service entry" eq "$(service_image VelmoraService)" ""
check "no entry in the installed programs" eq "$(product_codes)" ""
check "EnableLUA 1" eq "$(enable_lua)" 0x1
"$W" reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Velmora Client' /f >/dev/null 2>&1

# An install that must fail in the installer's action, with the installer's
# own log (written while DebugMode exists) fresh for it.
failing_install() {  # failing_install LOG PACKAGE
  debug_mode on; rm -f "$installer_log"
  msi "$1" /i "$(winpath "$2")"; local rc=$?
  debug_mode off
  check "msiexec fails" test "$rc" -ne 0
  check "the log names the failed action" grep -aq "VelmFirstInstall. Return value 0" "$work/$1"
}

echo "== a package without Velmora.sys fails and leaves nothing"
failing_install broken.log "$broken"
check "the installer's log names the missing file" \
  grep -aqF 'Driver file C:\Program Files (x86)\Velmora\Velmora.sys doesn'"'"'t exists' "$installer_log"
no_product_left "failed install"

echo "== a package whose service will not start fails and leaves nothing"
# The installer makes both entries, the service's start fails, and it takes
# the entries back before the package removes the files.
failing_install badservice.log "$badservice"
for line in 'VelmoraService could not be started' 'VelmoraService removed: this run had created it' \
            'VelmoraDriver removed: this run had created it'; do
  check "the installer's log: $line" grep -aqF "$line" "$installer_log"
done
no_product_left "install with a service that will not start"
check "no client running" not_running VelmClient.exe

echo "== an upgrade from a package built before the upgrade rule"
# Such a package runs its uninstall steps when the newer one removes it, after
# the newer one is in: the install run after that removal puts back both
# entries and the Run value.
check "msiexec /i of the older package exits 0" msi install-legacy.log /i "$(winpath "$legacy")"
check "service running" eventually is_running Velmora.exe
msi upgrade-legacy.log /i "$(winpath "$new")"; rc=$?
check "msiexec /i 1.0.0 over it succeeds ($rc)" eval '((rc == 0 || rc == 194))'
check "the install run after that removal ran" ran VelmInstallAfterUpgrade upgrade-legacy.log
check "one entry, the new version" eq "$(product_codes | wc -l):$(entry DisplayVersion)" 1:1.0.0
check "driver entry" eq "$(service_image VelmoraDriver)" 'C:\Program Files (x86)\Velmora\Velmora.sys'
check "service entry" eq "$(service_image VelmoraService)" '"C:\Program Files (x86)\Velmora\Velmora.exe"'
check "Run value" eq "$(run_value)" '"C:\Program Files (x86)\Velmora\VelmClient.exe"'
check "service running after the upgrade" eventually is_running Velmora.exe
check "msiexec /x exits 0" msi uninstall-legacy.log /x "$(winpath "$new")"
check "no driver entry" eq "$(service_image VelmoraDriver)" ""
check "no service entry" eq "$(service_image VelmoraService)" ""
check "no entry in the installed programs" eq "$(product_codes)" ""

if ((failures)); then echo "$failures check(s) failed; logs in $work"; exit 1; fi
echo "all checks passed"
