#!/usr/bin/env bash
# Runs one Windows executable under Wine for ctest. The test command
# (scripts/test.sh) provides a display, a fresh WINEPREFIX and a running
# wineserver for the whole run; run alone (`ctest --preset win64`), this
# falls back to Xvfb and a prefix of its own.
set -eu
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="${TMPDIR:-/tmp}/orvalen-wine-$(id -u)"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
fi
exec wine "$@"
