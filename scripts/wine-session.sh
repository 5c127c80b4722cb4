# Sourced by the scripts that run Windows programs: one Xvfb display, one
# fresh Wine prefix and one wineserver kept alive for the whole run, all
# torn down on exit. wine_session_start fails, saying why, when any of the
# three does not start.

# Wine's own parts that every run here goes without: the .NET and HTML
# engines (none is installed, and Wine would offer to fetch them), and the
# menu builder, which copies each shortcut a program makes into the host
# user's desktop menus: an installer's test would leave an entry there
# that leads into a prefix long gone, and it costs a process start per
# shortcut (seconds each in the emulated guest).
WINE_SESSION_DLL_OVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

wine_session_start() {
  export WINEDEBUG=-all
  # Wine names the host's files in the locale's character set: under the C
  # locale (no LANG, as in a minimal Debian or a container) it cannot make a
  # file whose name is not ASCII. The guest runs under C.UTF-8 too.
  case $(locale charmap 2>/dev/null) in
    UTF-8) ;;
    *) export LC_ALL=C.UTF-8 ;;
  esac
  export WINEDLLOVERRIDES=$WINE_SESSION_DLL_OVERRIDES
  WINE_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-wine.XXXXXX")
  export WINEPREFIX="$WINE_SESSION_DIR/prefix"
  trap wine_session_stop EXIT
  # Xvfb picks a free display and writes its number once it is ready.
  # -noreset: Wine's desktop process ends a second after the last program
  # that used it, and an X server left without clients resets itself; a
  # program opening the display just then fails to, and Wine either leaves
  # it without a display driver (no window can be made) or, when only its
  # window thread's connection failed, ends it with status 1.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WINE_SESSION_DIR/display" 2>/dev/null &
  WINE_SESSION_XVFB=$!
  for _ in $(seq 100); do
    [ -s "$WINE_SESSION_DIR/display" ] && break
    sleep 0.1
  done
  [ -s "$WINE_SESSION_DIR/display" ] || { echo "wine-session: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$WINE_SESSION_DIR/display")"
  mkdir -p "$WINEPREFIX"
  if [ -n "${ORVALEN_WINE_TEMPLATE:-}" ]; then
    # A copy of the run's fresh prefix: ready in a second, where wineboot
    # takes 5 to 20.
    cp -a "$ORVALEN_WINE_TEMPLATE/." "$WINEPREFIX/" ||
      { echo "wine-session: could not copy the fresh prefix" >&2; return 1; }
    wineserver -p || { echo "wine-session: wineserver did not start" >&2; return 1; }
    return 0
  fi
  # The persistent server first, for wineboot to use: started after it, it
  # finds wineboot's own server still there, fails, and none stays.
  wineserver -p || { echo "wine-session: wineserver did not start" >&2; return 1; }
  local rc=0
  wineboot -i >"$WINE_SESSION_DIR/wineboot.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "wine-session: wineboot could not make the Wine prefix (status $rc):" >&2
    tail -n 5 "$WINE_SESSION_DIR/wineboot.log" >&2
    return 1
  fi
  # No window manager runs on this display, so none sets the WM_STATE that
  # Wine 8 waits for, up to 2 s, each time it hides a window it left to a
  # window manager (a box closing, say): there Wine keeps every window
  # itself. Later generations do not wait, and keep their default.
  case "$(wine --version 2>/dev/null)" in
    wine-8.*)
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 ||
        { echo "wine-session: could not keep the windows from a window manager" >&2; return 1; } ;;
  esac
}

# The test presets name the Wine generation they are meant for
# (ORVALEN_WINE_VERSION, a prefix of `wine --version`): a run that would
# silently test under the other one stops here instead.
wine_check_version() {
  [ -n "${ORVALEN_WINE_VERSION:-}" ] || return 0
  local version
  version=$(wine --version 2>/dev/null || true)
  case "$version" in
    "$ORVALEN_WINE_VERSION"*) ;;
    *) echo "expected Wine ${ORVALEN_WINE_VERSION#wine-}*, found '${version:-no wine}'" >&2; exit 1 ;;
  esac
}

# Keeps a copy of the session's prefix, still fresh, for the sessions its
# commands start of their own (tests/wine/session.sh, one per DPI): they
# copy it instead of making one (ORVALEN_WINE_TEMPLATE).
wine_session_keep_template() {
  # Ended, the server writes the registry out.
  wineserver -k && wineserver -w
  cp -a "$WINEPREFIX" "$WINE_SESSION_DIR/template" ||
    { echo "wine-session: could not keep a copy of the fresh prefix" >&2; return 1; }
  wineserver -p || { echo "wine-session: wineserver did not start" >&2; return 1; }
  # The first process starts the session's services, which stay and keep
  # its output open: not a test's, whose reader would wait for them.
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1 ||
    { echo "wine-session: Wine did not start again" >&2; return 1; }
  export ORVALEN_WINE_TEMPLATE="$WINE_SESSION_DIR/template"
}

# wine_session_cdrom_drives DIR LETTER...: each LETTER (d, e, ...) a CD-ROM
# drive of the session's prefix, empty: a link to DIR/disc-LETTER, which is
# not made (a disc goes in when a folder is moved there). Wine's mount
# manager reads the drive types, and lists the drives, as its session
# starts: the session starts again with them.
wine_session_cdrom_drives() {
  local dir=$1 drive link
  shift
  for drive in "$@"; do
    link=$WINEPREFIX/dosdevices/$drive:
    if [ -e "$link" ] || [ -L "$link" ]; then
      echo "wine-session: the prefix has a drive ${drive^^}: already" >&2
      return 1
    fi
    ln -s "$dir/disc-$drive" "$link"
    wine reg add 'HKLM\Software\Wine\Drives' /v "$drive:" /d cdrom /f >/dev/null ||
      { echo "wine-session: could not make ${drive^^}: a CD-ROM drive" >&2; return 1; }
  done
  # Ended, the server writes the registry out.
  wineserver -k && wineserver -w
  wineserver -p || { echo "wine-session: wineserver did not start" >&2; return 1; }
}

wine_session_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${WINE_SESSION_XVFB:-}" ]; then kill "$WINE_SESSION_XVFB" 2>/dev/null || true; fi
  if [ -n "${WINE_SESSION_DIR:-}" ]; then rm -rf "$WINE_SESSION_DIR"; fi
}

# wine_session_fixed_layout "$@", first thing in a script that runs Wine
# (before any cd): runs the script again, with the same arguments, with the
# address space laid out the same every time, for it and every process it
# starts (they inherit it). Debian's 64-bit Wine 8 loader is linked at
# 0x7d000000, with no preloader to hold the room above it, and the C heap
# that follows it starts anywhere in the next gigabyte: now and then it
# covers the page Wine maps at 0x7ffe0000, and the new process ends in
# Wine's loader, before the program's own code runs ("failed to map the
# shared user data"; status 1 to a shell, ERROR_INTERNAL_ERROR to a Windows
# parent's CreateProcess). Does nothing where that is so already
# (ADDR_NO_RANDOMIZE, 0x0040000, set) or cannot be had.
wine_session_fixed_layout() {
  if ! (( 16#$(cat /proc/self/personality) & 0x0040000 )) &&
     setarch "$(uname -m)" -R true 2>/dev/null; then
    exec setarch "$(uname -m)" -R bash "$0" "$@"
  fi
}

# Run as a script (`bash scripts/wine-session.sh CMD ARG...`): CMD in a
# session of its own.
if [ "${BASH_SOURCE[0]}" = "$0" ] && [ $# -gt 0 ]; then
  wine_session_fixed_layout "$@"
  wine_session_start && wine_session_keep_template || exit 1
  status=0
  "$@" || status=$?
  exit "$status"
fi
