#!/usr/bin/env bash
# The demo: the launcher, installed without its program, asks for the disc;
# the disc arrives; OK starts the title's program and the launcher stays
# resident, unseen. Runs as root on Debian 12: installs what it needs,
# builds, then plays it all on a virtual display in a throwaway Wine prefix.
# Saves a picture of the prompt to docs/disc-prompt.png. Exits 0 when every
# step happened, else says which one did not.
set -u
# shellcheck source=wine-session.sh
. "$(dirname "$0")/wine-session.sh"
wine_session_fixed_layout "$@"
cd "$(dirname "$0")/.."
repo=$(pwd)

say() { echo "[$(printf '%3d' "$SECONDS")s] $*"; }
fail() {
  echo "DEMO FAILED: $*" >&2
  exit 1
}

# wait_until and window_picture.
. scripts/window-picture.sh

# --- Packages and builds -----------------------------------------------------

say "installing the packages the build and Wine need (Debian's own)"
bash scripts/install-deps.sh || fail "could not install the packages"

# The 32-bit build is what ships; this machine cannot run 32-bit code, so
# the demo runs the x86_64 build of the same sources.
build_log=$repo/build/demo-build.log
mkdir -p build
: >"$build_log"
for preset in win32 win64; do
  say "building preset $preset (output in build/demo-build.log)"
  { cmake --preset "$preset" && cmake --build --preset "$preset"; } >>"$build_log" 2>&1 || {
    tail -n 30 "$build_log" >&2
    fail "the $preset build failed"
  }
done
kelvaro=$repo/build/win64/bin/Kelvaro.exe
title=$repo/build/win64/demo/DemoTarget.exe
[ -f "$kelvaro" ] || fail "$kelvaro was not built"
[ -f "$title" ] || fail "$title was not built"

# --- The Wine session --------------------------------------------------------

say "starting a virtual display and a fresh Wine prefix"
wine_session_start
timeout 10 xdpyinfo >/dev/null 2>&1 || fail "the virtual display ($DISPLAY) did not come up"
[ -d "$WINEPREFIX/drive_c/windows/Fonts" ] || fail "Wine did not create its prefix"
say "display $DISPLAY, prefix $WINEPREFIX"

# Every Wine command here is short; a hang is a failure, not a wait.
wine_run() { timeout 60 wine "$@" >/dev/null 2>&1; }

# Debian's Wine looks for its own fonts in /usr/lib/wine/../../share/wine,
# not in /usr/share/wine where fonts-wine puts them. Without them boxes
# fall back to other faces and caption buttons show letters.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" ||
  fail "could not copy Wine's fonts into the prefix"
# No window manager on this display: the session has Wine keep its windows
# (Managed=N), title bars included.

# --- The installation record, pointing at an empty disc ----------------------

demo_win='C:\orvalen-demo'
demo_dir=$WINEPREFIX/drive_c/orvalen-demo
disc_win="$demo_win\\disc\\Application\\"
disc_dir=$demo_dir/disc/Application
install_win="$demo_win\\install"
install_dir=$demo_dir/install
log_win="$demo_win\\started.log"
log_file=$demo_dir/started.log
mkdir -p "$disc_dir" "$install_dir"

wine_run reg add 'HKLM\SOFTWARE\Quillery\Orvalen' /v TorvanePath /t REG_SZ /d "$disc_win" /f ||
  fail "could not write the installation record"
timeout 60 wine reg query 'HKLM\SOFTWARE\Quillery\Orvalen' /v TorvanePath 2>/dev/null |
  tr -d '\r' | grep -qF "$disc_win" || fail "the installation record does not read back"
say "installation record written: TorvanePath = $disc_win (no disc in the drive: the folder is empty)"

# --- The launcher, installed without its program -----------------------------

cp "$kelvaro" "$install_dir/Kelvaro.exe" || fail "could not install Kelvaro.exe"
say "Kelvaro.exe installed in $install_win\\ (no Application\\Torvane.exe beside it)"

# --- The launcher asks for the disc ------------------------------------------

# Whatever the launcher starts inherits this; the stand-in program logs its
# command line there.
(cd "$install_dir" && ORVALEN_TARGET_LOG=$log_win exec wine "$install_win\\Kelvaro.exe") \
  >/dev/null 2>&1 &
launcher=$!
say "launcher started"

launcher_running() { kill -0 "$launcher" 2>/dev/null; }

# The launcher's visible "Confirm" box, if any (Wine marks the windows it
# puts on the display with the process id).
find_prompt() {
  xdotool search --all --onlyvisible --pid "$launcher" --name '^Confirm$' 2>/dev/null | head -n1
}
prompt_shown() { prompt=$(find_prompt) && [ -n "$prompt" ]; }
prompt_gone() { ! xdotool getwindowname "$1" >/dev/null 2>&1; }

# A fresh prefix makes the first start slow.
wait_until 60 prompt_shown || {
  launcher_running || fail "the launcher ended without showing the disc prompt"
  fail "no disc prompt within 60 s"
}
say "prompt shown: a \"Confirm\" box asking for the disc, with an OK button"

# The picture: the box's frame on the screen, once fully painted.
mkdir -p docs
window_picture "$prompt" docs/disc-prompt.png "$WINE_SESSION_DIR/prompt" ||
  fail "could not take a steady picture of the prompt"
say "picture of the prompt (${WIDTH}x${HEIGHT}) saved to docs/disc-prompt.png"

# OK as a user gives it: the box takes the keyboard, Return presses OK.
press_ok() {
  local box=$1
  for _ in 1 2 3; do
    timeout 10 xdotool windowfocus --sync "$box" 2>/dev/null
    timeout 10 xdotool key Return 2>/dev/null
    if wait_until 5 prompt_gone "$box"; then return 0; fi
  done
  return 1
}

# OK without the disc: the launcher looks again and asks again.
press_ok "$prompt" || fail "the prompt did not take OK"
wait_until 30 prompt_shown || fail "after OK without the disc, no new prompt within 30 s"
say "OK without the disc: the launcher looked again and asks again"

# --- The disc goes in, OK ----------------------------------------------------

cp "$title" "$disc_dir/Torvane.exe" || fail "could not put Torvane.exe on the disc"
say "disc inserted: ${disc_win}Torvane.exe is there now (a small stand-in program)"

press_ok "$prompt" || fail "the prompt did not take OK"
say "OK pressed"

# --- The title starts; the launcher stays, unseen ----------------------------

started() { [ -s "$log_file" ]; }
wait_until 30 started || {
  prompt_shown && fail "the launcher asks for the disc again: it did not find Torvane.exe"
  fail "Torvane.exe was not started within 30 s of OK"
}
say "Torvane.exe started: $(head -n1 "$log_file" | tr -d '\r')"

title_window() { xdotool search --onlyvisible --name '^Torvane \(demo\)$' >/dev/null 2>&1; }
wait_until 30 title_window || fail "Torvane.exe started but its window did not show within 30 s"
say "its window shows \"L'Orvalen has started\""

prompt_shown && fail "a disc prompt is still shown though the disc is in"
launcher_running || fail "the launcher did not stay resident"
# Nothing of the launcher on the screen.
[ -z "$(xdotool search --all --onlyvisible --pid "$launcher" 2>/dev/null)" ] ||
  fail "the resident launcher shows a window"
say "launcher resident, showing nothing"

# --- Closing -----------------------------------------------------------------

# taskkill without /f asks politely: WM_CLOSE to the launcher's (hidden)
# windows, as the system would.
wine_run taskkill /im Kelvaro.exe
launcher_ended() { ! launcher_running; }
wait_until 30 launcher_ended || fail "the launcher did not close within 30 s"
wait "$launcher"
status=$?
[ "$status" -eq 0 ] || fail "the launcher closed with status $status"
say "launcher closed (exit status 0)"

wine_run taskkill /im Torvane.exe
title_gone() { ! title_window; }
wait_until 30 title_gone || fail "the stand-in program did not close within 30 s"
say "Torvane.exe closed; demo done"
