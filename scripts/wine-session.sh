#!/usr/bin/env bash
# One Wine session for a test run: a fresh prefix, a persistent wineserver and an
# Xvfb display. Everything started here is ended here by PID (or, for the
# wineserver and the processes it hosts, through its own -k on our prefix).
#
#   wine-session.sh start DIR    creates DIR/prefix, starts the server and Xvfb
#   wine-session.sh stop DIR     ends both and leaves DIR/prefix for inspection
#
# DIR/env holds the variables every Windows program of the run needs.
set -euo pipefail
cmd=${1:?start|stop}; dir=$(realpath -m "${2:?session dir}")
WINEBIN=/usr/lib/wine

# Wine maps the Unix root to Z:.
winepath_of() { echo "Z:${1//\//\\}"; }

start() {
  [[ -f $dir/env ]] && stop || true
  rm -rf "$dir"; mkdir -p "$dir"
  # Xvfb picks a free display itself and writes its number once it takes
  # connections: two sessions starting at once never race for one number.
  local display=
  exec {fd}<> <(:)
  setsid Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$dir/xvfb.log" 2>&1 &
  echo $! >"$dir/xvfb.pid"
  read -r -t 10 -u "$fd" display || true
  exec {fd}>&-
  [[ $display =~ ^[0-9]+$ ]] || { echo "Xvfb did not start (see $dir/xvfb.log)" >&2; exit 1; }
  display=":$display"
  cat >"$dir/env" <<EOT
export WINEPREFIX=$dir/prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=$display
EOT
  # shellcheck disable=SC1091
  source "$dir/env"
  mkdir -p "$WINEPREFIX"
  setsid "$WINEBIN/wineserver64" -p -f </dev/null >"$dir/wineserver.log" 2>&1 &
  echo $! >"$dir/wineserver.pid"
  # Wait until this server takes connections: it works in its own folder
  # (where Wine keeps it varies), and its socket appears there.
  local pid
  pid=$(cat "$dir/wineserver.pid")
  for _ in $(seq 50); do
    [[ -S $(readlink "/proc/$pid/cwd")/socket ]] && break; sleep 0.1
  done
  # The first program creates the prefix. (wineboot -i here would leave two
  # services.exe with separate service lists, and driver installs then fail.)
  "$WINEBIN/wine64" cmd /c exit 0 </dev/null >"$dir/wineboot.log" 2>&1
  # Caption buttons (close, minimize, maximize) are glyphs of Wine's symbol
  # font Marlett. Wine reads fonts from the prefix's Fonts folder and the
  # system's font folders, not from its own data folder, so without this copy
  # the buttons show the glyphs' letters ("0 1 r") in a text font. Only this
  # font: the text fonts stay as they are, and so do the layouts.
  marlett=${VELM_WINE_FONTS:-/usr/share/wine/fonts}/marlett.ttf
  if [[ -f $marlett ]]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
  else
    echo "note: $marlett not found (package fonts-wine); caption buttons will show letters" >&2
  fi
  # There is no window manager on the Xvfb display: unmanaged windows show and
  # hide at once instead of waiting for one. Windows' UI fonts are mapped to
  # installed fonts of close metrics, so windows lay out as on Windows:
  # Segoe UI to Liberation Sans (Arial's metrics; a little wider, so what fits
  # here fits there), Tahoma and MS Shell Dlg to Wine's own Tahoma.
  # A crashing program must end at once, so its test fails with the crash
  # instead of hanging in Wine's debugger until the test's time runs out.
  # Without a "Debugger" value Wine still starts its own; a command that does
  # not exist makes the start fail and the program end.
  cat >"$dir/session.reg" <<'EOREG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Segoe UI"="Liberation Sans"
"Segoe UI Semibold"="Liberation Sans"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"="velm-no-debugger %ld %ld"

[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"="velm-no-debugger %ld %ld"
EOREG
  "$WINEBIN/wine64" regedit /S "$(winepath_of "$dir/session.reg")" </dev/null >>"$dir/wineboot.log" 2>&1
  # 32-bit support: a 32-bit program that starts is the only reliable test.
  if "$WINEBIN/wine" --version >/dev/null 2>&1 && \
     "$WINEBIN/wine" cmd /c exit 7 </dev/null >/dev/null 2>&1; [[ $? == 7 ]]; then
    echo "export VELM_WIN32_OK=1" >>"$dir/env"; echo 1 >"$dir/win32-ok"
  else
    echo "export VELM_WIN32_OK=0" >>"$dir/env"; echo 0 >"$dir/win32-ok"
  fi
}

stop() {
  [[ -f $dir/env ]] || return 0
  # shellcheck disable=SC1091
  source "$dir/env"
  "$WINEBIN/wineserver64" -k 2>/dev/null || true
  for f in wineserver xvfb; do
    if [[ -f $dir/$f.pid ]]; then
      pid=$(cat "$dir/$f.pid")
      for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill "$pid" 2>/dev/null || true
      rm -f "$dir/$f.pid"
    fi
  done
  rm -f "$dir/env"
}

case $cmd in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
