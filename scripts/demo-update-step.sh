#!/usr/bin/env bash
# The online-update step of the demo: the local update server with a
# two-entry list of signed databases, WinINet of the Wine session pointed at
# it, and afterwards what the server received and what database.db holds now.
#
#   demo-update-step.sh start SESSION_DIR SERVER_DIR   server up, proxy set; prints the port
#   demo-update-step.sh version SESSION_DIR SERVER_DIR the installed database's signed version
#   demo-update-step.sh report SESSION_DIR SERVER_DIR  request lines, tables of database.db
#   demo-update-step.sh forge SESSION_DIR SERVER_DIR   the list now names a third database whose
#                                                      signature the server forges; remembers
#                                                      database.db and its signature as they are
#   demo-update-step.sh stop SESSION_DIR SERVER_DIR    server ended by its PID, proxy off
#
# Between start and report the demo runs the wizard (tray menu, "&Online
# Update...", Next). Needs build/native/bin/velmdb (scripts/build.sh native)
# and the signing key the client trusts, VELM_DB_KEY (a test tree's
# build/<tree>/db-test-key/db-test-key.priv, with its .pub beside it).
set -euo pipefail
cmd=${1:?start|report|stop}; session=$(realpath -m "${2:?session dir}"); dir=$(realpath -m "${3:?server dir}")
root=$(cd "$(dirname "$0")/.." && pwd)
velmdb=${VELMDB:-${VELM_BUILD_ROOT:-$root/build}/native/bin/velmdb}
# shellcheck disable=SC1091
source "$session/env"
inet='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
reg() { /usr/lib/wine/wine64 reg "$@" </dev/null >/dev/null 2>&1; }
database=$WINEPREFIX/drive_c/users/Public/Documents/Velmora/database.db
key=${VELM_DB_KEY:-}
# The installed database and its signature, checked with the demo's key too.
installed() {
  if [[ -f $database.sig ]]; then
    "$velmdb" verify "$database" --key "${key%.priv}.pub" 2>&1
  elif [[ -f $database ]]; then
    echo "$("$velmdb" verify "$database" 2>&1) (no database.db.sig: no signed version)"
  else
    echo "missing"
  fi
}

case $cmd in
  start)
    rm -rf "$dir"; mkdir -p "$dir/files"
    [[ -f $key ]] || { echo "no signing key VELM_DB_KEY=$key" >&2; exit 1; }
    "$velmdb" generate 120 "$dir/files/threats-a.db" --seed 11 >/dev/null
    "$velmdb" generate 240 "$dir/files/threats-b.db" --seed 12 >/dev/null
    "$velmdb" generate 60 "$dir/files/threats-c.db" --seed 13 >/dev/null
    # Each newer than the one before: the maker's versions only grow.
    now=$(date +%s)
    "$velmdb" sign "$dir/files/threats-a.db" "$key" --version "$now" >/dev/null
    "$velmdb" sign "$dir/files/threats-b.db" "$key" --version "$((now + 1))" >/dev/null
    "$velmdb" sign "$dir/files/threats-c.db" "$key" --version "$((now + 2))" >/dev/null
    printf 'threats-a.db|threats-b.db|' >"$dir/list"
    setsid /usr/bin/python3 "$root/testbed/updateserver/updateserver.py" --root "$dir" \
      --port-file "$dir/port" --lifetime 600 </dev/null >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 100); do [[ -s $dir/port ]] && break; sleep 0.05; done
    [[ -s $dir/port ]] || { echo "update server did not start" >&2; exit 1; }
    reg add "$inet" /v ProxyEnable /t REG_DWORD /d 1 /f
    reg add "$inet" /v ProxyServer /t REG_SZ /d "127.0.0.1:$(cat "$dir/port")" /f
    echo "update server: 127.0.0.1:$(cat "$dir/port") (pid $(cat "$dir/pid")), list: $(cat "$dir/list")"
    ;;
  version)
    echo "database.db: $(installed)"
    ;;
  forge)
    printf 'threats-c.db|' >"$dir/list"
    printf 'threats-c.db.sig sig-forged\n' >"$dir/faults"
    rm -f "$dir/requests.log"
    sha256sum "$database" "$database.sig" >"$dir/before.sha256"
    echo "list: $(cat "$dir/list"); the server flips one bit of threats-c.db.sig's Ed25519 signature"
    ;;
  report)
    echo "update server received:"
    sed 's/^/  /' "$dir/requests.log" 2>/dev/null || echo "  (nothing)"
    if [[ -f $dir/before.sha256 ]]; then
      if sha256sum --quiet -c "$dir/before.sha256" >/dev/null 2>&1; then
        echo "database.db and database.db.sig unchanged, byte for byte"
      else
        echo "database.db or database.db.sig CHANGED"
      fi
      refused=$(tr -d '\r' <"$WINEPREFIX/drive_c/VelmClient.exe-log.txt" 2>/dev/null |
                grep -o 'File request .* failed: refused: [^"]*' | tail -n 1 || true)
      [[ -z $refused ]] || echo "client log: $refused"
    fi
    if [[ -f $database ]]; then
      echo "database.db now: $(installed)"
      "$velmdb" dump "$database" | grep '^table ' | sed 's/^/  /'
      echo "  $("$velmdb" dump "$database" | grep -c '^table ') table(s)"
      if cmp -s "$database" "$dir/files/threats-b.db" && cmp -s "$database.sig" "$dir/files/threats-b.db.sig"; then
        echo "  = threats-b.db with its signature, the list's last entry"
      fi
    else
      echo "database.db: missing"
    fi
    ;;
  stop)
    [[ -f $dir/pid ]] && kill "$(cat "$dir/pid")" 2>/dev/null || true
    rm -f "$dir/pid"
    reg add "$inet" /v ProxyEnable /t REG_DWORD /d 0 /f
    reg delete "$inet" /v ProxyServer /f || true
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
