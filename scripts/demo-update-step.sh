#!/usr/bin/env bash
# The online-update step of the demo: the local update server with a
# two-entry list, WinINet of the Wine session pointed at it, and afterwards
# what the server received and what database.db holds now.
#
#   demo-update-step.sh start SESSION_DIR SERVER_DIR   server up, proxy set; prints the port
#   demo-update-step.sh report SESSION_DIR SERVER_DIR  request lines, tables of database.db
#   demo-update-step.sh stop SESSION_DIR SERVER_DIR    server ended by its PID, proxy off
#
# Between start and report the demo runs the wizard (tray menu, "&Online
# Update...", Next). Needs build/native/bin/velmdb (scripts/build.sh native).
set -euo pipefail
cmd=${1:?start|report|stop}; session=$(realpath -m "${2:?session dir}"); dir=$(realpath -m "${3:?server dir}")
root=$(cd "$(dirname "$0")/.." && pwd)
velmdb=${VELMDB:-${VELM_BUILD_ROOT:-$root/build}/native/bin/velmdb}
# shellcheck disable=SC1091
source "$session/env"
inet='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
reg() { /usr/lib/wine/wine64 reg "$@" </dev/null >/dev/null 2>&1; }
database=$WINEPREFIX/drive_c/users/Public/Documents/Velmora/database.db

case $cmd in
  start)
    rm -rf "$dir"; mkdir -p "$dir/files"
    "$velmdb" generate 120 "$dir/files/threats-a.db" --seed 11 >/dev/null
    "$velmdb" generate 240 "$dir/files/threats-b.db" --seed 12 >/dev/null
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
  report)
    echo "update server received:"
    sed 's/^/  /' "$dir/requests.log" 2>/dev/null || echo "  (nothing)"
    if [[ -f $database ]]; then
      echo "database.db now: $("$velmdb" verify "$database" 2>&1)"
      "$velmdb" dump "$database" | grep '^table ' | sed 's/^/  /'
      echo "  $("$velmdb" dump "$database" | grep -c '^table ') table(s)"
      if cmp -s "$database" "$dir/files/threats-b.db"; then echo "  = threats-b.db, the list's last entry"; fi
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
