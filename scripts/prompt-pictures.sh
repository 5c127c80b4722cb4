#!/usr/bin/env bash
# Pictures of the disc prompt at two display scalings, as the demo takes its
# own: the x86_64 launcher under Wine on a virtual display, in a throwaway
# prefix, with nothing installed so that it asks for the disc. Wine takes
# the DPI from the user's LogPixels setting, which each new process reads.
# Writes docs/disc-prompt-96dpi.png and docs/disc-prompt-144dpi.png.
set -u
# shellcheck source=wine-session.sh
. "$(dirname "$0")/wine-session.sh"
wine_session_fixed_layout "$@"
cd "$(dirname "$0")/.."
repo=$(pwd)

fail() {
  echo "PICTURES FAILED: $*" >&2
  exit 1
}

# wait_until and window_picture.
. scripts/window-picture.sh

bash scripts/install-deps.sh || fail "could not install the packages"
{ cmake --preset win64 && cmake --build --preset win64 --target Kelvaro; } >/dev/null ||
  fail "the win64 build failed"
kelvaro=$repo/build/win64/bin/Kelvaro.exe

wine_session_start
wine_run() { timeout 60 wine "$@" >/dev/null 2>&1; }
# As in the demo: Wine's own fonts; the session has Wine keep its windows
# (Managed=N), title bars included.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" || fail "could not copy fonts"

folder=$WINEPREFIX/drive_c/orvalen-pictures
mkdir -p "$folder" && cp "$kelvaro" "$folder/Kelvaro.exe" || fail "could not place Kelvaro.exe"
mkdir -p docs

for dpi in 96 144; do
  wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f ||
    fail "could not set $dpi DPI"
  (cd "$folder" && exec wine 'C:\orvalen-pictures\Kelvaro.exe') >/dev/null 2>&1 &
  launcher=$!
  find_prompt() {
    prompt=$(xdotool search --all --onlyvisible --pid "$launcher" --name '^Confirm$' 2>/dev/null |
      head -n1)
    [ -n "$prompt" ]
  }
  wait_until 60 find_prompt || fail "no prompt at $dpi DPI"
  window_picture "$prompt" "docs/disc-prompt-${dpi}dpi.png" "$WINE_SESSION_DIR/prompt-$dpi" ||
    fail "no steady picture at $dpi DPI"
  echo "docs/disc-prompt-${dpi}dpi.png: ${WIDTH}x${HEIGHT}"
  # Ended here on purpose: its status (a TERM's) is not this script's.
  kill "$launcher" 2>/dev/null
  wait "$launcher" 2>/dev/null || true
done
