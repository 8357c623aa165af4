#!/usr/bin/env bash
# Runs a command with the local update server up:  with-update-server.sh DIR CMD...
# The server's folder is DIR (made afresh); the command finds it through
# VELM_UPDATE_ROOT and VELM_UPDATE_PORT. The server is ended by its PID; its
# own lifetime bounds it even if this script is killed.
set -uo pipefail
dir=$(realpath -m "${1:?server dir}"); shift
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$dir"; mkdir -p "$dir/files"
/usr/bin/python3 "$here/../../testbed/updateserver/updateserver.py" --root "$dir" --port-file "$dir/port" \
  --lifetime 900 >"$dir/server.log" 2>&1 &
pid=$!
for _ in $(seq 100); do [[ -s $dir/port ]] && break; sleep 0.05; done
if [[ ! -s $dir/port ]]; then
  echo "update server did not start" >&2; kill "$pid" 2>/dev/null; exit 1
fi
VELM_UPDATE_ROOT=$dir VELM_UPDATE_PORT=$(cat "$dir/port") "$@"
rc=$?
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
exit $rc
