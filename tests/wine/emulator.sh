#!/usr/bin/env bash
# Runs one Windows executable under Wine for ctest. The test command
# (scripts/test.sh) provides a display, a fresh WINEPREFIX and a running
# wineserver for the whole run. Run on its own (`ctest --preset win64`),
# each test gets a session of its own (display, prefix, wineserver), removed
# after it: two runs at once never share a registry.
set -eu
. "$(dirname "$(readlink -f "$0")")/../../scripts/wine-session.sh"
wine_session_fixed_layout "$@"
wine_check_version
if [ -n "${WINEPREFIX:-}" ] && [ -n "${DISPLAY:-}" ]; then
  exec wine "$@"
fi
wine_session_start
status=0
wine "$@" || status=$?
exit "$status"
