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
# wine_session_start and _stop (and, where it offers it, wine_check_version).
. "$(dirname "$0")/../../scripts/wine-session.sh"
wine_session_fixed_layout "$@"
# shellcheck source=../../scripts/lib/signals.sh
. "$(dirname "$0")/../../scripts/lib/signals.sh"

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

if declare -F wine_check_version >/dev/null; then wine_check_version; fi

# Ended by a signal, it ends by the same signal (after the session's
# clean-up), so that whatever runs it stops too rather than carry on.
die_by_signal INT TERM
# Display, fresh prefix under ${TMPDIR:-/tmp}, wineboot; torn down on exit.
# The prefix is there even where its persistent server found wineboot's own
# still running: this one is ended below anyway.
wine_session_start || [ -d "$WINEPREFIX/drive_c/windows" ] || exit 1

set_log_pixels() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

set_log_pixels "$dpi" || { echo "$0: could not set LogPixels" >&2; exit 1; }
# The session that made the prefix ends (its server writes the registry out
# as it is ended) and a new one starts at the DPI, kept up for the run.
wineserver -k
wineserver -w
wineserver -p || { echo "$0: wineserver did not start" >&2; exit 1; }
if [ "$system_dpi" != "$dpi" ]; then
  # A first process brings the session up at N, then later ones read M.
  # The monitor's DPI is fixed as the desktop starts, and only a window
  # starts it, not a console program such as reg: rundll32 makes one before
  # it calls the entry point, and GetDesktopWindow only returns a handle.
  wine rundll32.exe user32.dll,GetDesktopWindow >/dev/null 2>&1
  set_log_pixels "$system_dpi" || { echo "$0: could not set LogPixels" >&2; exit 1; }
fi

export ORVALEN_SESSION_DPI=$dpi
export ORVALEN_SYSTEM_DPI=$system_dpi
wine "$@"
