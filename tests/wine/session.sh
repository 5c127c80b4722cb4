#!/usr/bin/env bash
# Runs one test executable in a Wine session of its own, started at one DPI:
#
#   bash session.sh --dpi N [--system-dpi M] -- EXE [ARGUMENTS...]
#
# Its own Xvfb display and a fresh Wine prefix under ${TMPDIR:-/tmp}, with
# LogPixels set to N before the session (the wineserver) starts: a session
# fixes its monitor's DPI as it starts (Wine 10), and each process reads
# the system DPI from LogPixels as it starts. With --system-dpi, LogPixels
# is set to M once the session is up: processes started after that get
# system DPI M while the monitor keeps N. The test reads both from
# ORVALEN_SESSION_DPI and ORVALEN_SYSTEM_DPI. Exits with the test's status;
# the session, the display and the prefix are removed whatever happens.
set -u

usage() {
  echo "usage: $0 --dpi N [--system-dpi M] -- EXE [ARGUMENTS...]" >&2
  exit 2
}

dpi=
system_dpi=
while [ $# -gt 0 ]; do
  case $1 in
    --dpi) [ $# -ge 2 ] || usage; dpi=$2; shift 2 ;;
    --system-dpi) [ $# -ge 2 ] || usage; system_dpi=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
case $dpi in '' | *[!0-9]*) usage ;; esac
system_dpi=${system_dpi:-$dpi}
case $system_dpi in *[!0-9]*) usage ;; esac
[ $# -ge 1 ] || usage

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
session_dir=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-session.XXXXXX") || exit 1
export WINEPREFIX="$session_dir/prefix"
xvfb_pid=

stop() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$session_dir"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb picks a free display and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$session_dir/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$session_dir/display" ] && break
  sleep 0.1
done
[ -s "$session_dir/display" ] || { echo "$0: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$session_dir/display")"

set_log_pixels() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

wineboot -i >/dev/null 2>&1
set_log_pixels "$dpi" || { echo "$0: could not set LogPixels" >&2; exit 1; }
# The session that made the prefix ends (writing its registry out) and a
# new one starts at the DPI, kept up for the whole run.
wineserver -w
wineserver -p
if [ "$system_dpi" != "$dpi" ]; then
  # A first process brings the session up at N, then later ones read M.
  wine reg query 'HKCU\Control Panel\Desktop' /v LogPixels >/dev/null 2>&1
  set_log_pixels "$system_dpi" || { echo "$0: could not set LogPixels" >&2; exit 1; }
fi

export ORVALEN_SESSION_DPI=$dpi
export ORVALEN_SYSTEM_DPI=$system_dpi
wine "$@"
