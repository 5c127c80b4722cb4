#!/usr/bin/env bash
# Ctrl-C (INT to the test command's process group) or a TERM to its own pid,
# while the Wine 10 tests and the guest run, ends the whole test command
# within seconds, leaving no process of its own (the tests, the Wine
# sessions' displays and wineservers, the guest's QEMU) and nothing of the
# Wine 10 chroot mounted; Ctrl-C to one per-DPI Wine session
# (tests/wine/session.sh) ends the shell that runs it too, after the
# session's clean-up. The real scripts run, on a copy of scripts/, with
# stand-ins for cmake, ctest, Xvfb, Wine, chroot, mount and QEMU: each test
# and the guest are a long wait.
# Usage: check_test_signals.sh SOURCE_DIR
set -u
source_dir=$(readlink -f "$1")
. "$source_dir/tests/release/lib.sh"
. "$source_dir/tests/scripts/stubs.sh"
make_scratch
make_stubs
# The test command under way, ended with this check.
running=
trap 'if [ -n "$running" ]; then kill -TERM "$running"; wait "$running"; fi 2>/dev/null; rm -rf "$scratch"' EXIT
. "$source_dir/scripts/lib/cache.sh"

src=$scratch/src
mkdir -p "$src"
cp -r "$source_dir/scripts" "$src/"
mkdir -p "$src/tests/wine"
cp "$source_dir/tests/wine/session.sh" "$src/tests/wine/"

# The guest and the Wine 10 stand-in, already made.
guest=$scratch/guest-cache/$(cache_key "$src/scripts/win32-guest/recipe.sh")
mkdir -p "$guest/boot" && : >"$guest/disk.img" && : >"$guest/complete"
wine10=$scratch/wine10-cache/$(cache_key "$src/scripts/wine10/recipe.sh")
mkdir -p "$wine10/root/proc" "$wine10/root/dev" && : >"$wine10/complete"
# What the guest's stand-in is given to run.
mkdir -p "$scratch/share" && echo 'exit 0' >"$scratch/share/job.sh"

summary="echo '100% tests passed, 0 tests failed out of 1'"
stub dpkg-query "printf 'install ok installed'"
stub cmake 'exit 0'
# The guest run and the Wine 10 tests last; the other parts pass at once.
stub ctest "case \" \$* \" in
  *' build/win32/tests/guest '*) exec bash '$src/scripts/win32-guest.sh' job '$scratch/share' 600 ;;
  *' win64-wine10 '*) touch '$scratch/wine10-running'; exec sleep 300 ;;
  *) $summary ;;
esac"
stub qemu-system-x86_64 "touch '$scratch/guest-running'; exec sleep 300"
stub Xvfb 'echo 99 >&3; exec sleep 300'
# Like Wine's, the server leaves its session and process group.
stub wineserver 'case $1 in
  -p) setsid sleep 300 </dev/null >/dev/null 2>&1 & echo $! >"$WINEPREFIX/.server" ;;
  -k) [ ! -f "$WINEPREFIX/.server" ] || kill "$(cat "$WINEPREFIX/.server")"; rm -f "$WINEPREFIX/.server" ;;
esac'
stub wineboot 'exit 0'
# A test under Wine is a long wait; Wine's own commands end at once.
stub wine 'case $1 in *.exe) touch "$ORVALEN_CHECK_MARK/test-running"; exec sleep 300 ;; esac
echo wine-8.0'
# The Wine 10 wrappers' chroot runs the stand-in of the program it is given.
stub chroot "shift 6; name=\${1##*/}; shift; exec '$stubs'/\$name \"\$@\""
# Mounts are kept as a list, which findmnt shows (escaped, as its -r
# does: the Wine 10 roots are made in a folder with a space in its name).
stub_mounts
work="$scratch/work dir"
mkdir "$work"

mark=$scratch
# The processes started under the test command, wherever they went.
marked() {
  grep -lzx "ORVALEN_CHECK_MARK=$mark" /proc/[0-9]*/environ 2>/dev/null |
    sed -E 's#/proc/([0-9]+)/environ#\1#'
}

# run_case NAME SIGNAL TARGET: the test command, sent SIGNAL (to its process
# group when TARGET is "group", else to its pid) while the Wine 10 tests and
# the guest run.
run_case() {
  local name=$1 signal=$2 target=$3 pid left
  rm -f "$scratch/wine10-running" "$scratch/guest-running"
  : >"$CHECK_MOUNTS"
  # In a process group of its own, as a terminal's foreground job is, with
  # INT and TERM as a terminal's shell leaves them.
  set -m
  PATH="$stubs:$PATH" TMPDIR=$scratch ORVALEN_CHECK_MARK=$mark \
    ORVALEN_GUEST_CACHE=$scratch/guest-cache ORVALEN_WINE10_CACHE=$scratch/wine10-cache \
    ORVALEN_CCACHE_CACHE=$scratch/ccache-cache ORVALEN_WINE10_WORK=$work \
    env --default-signal=INT,TERM bash "$src/scripts/test.sh" >"$scratch/$name.log" 2>&1 &
  pid=$!
  running=$pid
  set +m
  for _ in $(seq 600); do
    [ -e "$scratch/wine10-running" ] && [ -e "$scratch/guest-running" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -e "$scratch/wine10-running" ] || [ ! -e "$scratch/guest-running" ]; then
    fail "$name: the Wine 10 tests and the guest did not both start: $(cat "$scratch/$name.log")"
  else
    sleep 1
    if [ "$target" = group ]; then kill -"$signal" -- -"$pid"; else kill -"$signal" "$pid"; fi
    for _ in $(seq 150); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "$name: the test command still runs 15 s after the $signal"
  fi
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  running=
  sleep 0.5
  left=$(marked)
  if [ -n "$left" ]; then
    # shellcheck disable=SC2086  # a list of pids
    fail "$name: left running: $(ps -o pid=,args= -p "$(echo $left | tr ' ' ,)")"
    # shellcheck disable=SC2086
    kill -KILL $left 2>/dev/null
  fi
  [ ! -s "$CHECK_MOUNTS" ] || fail "$name: left mounted: $(cat "$CHECK_MOUNTS")"
  left=$(find "$scratch" "$work" -mindepth 1 -maxdepth 1 -name 'orvalen-*')
  [ -z "$left" ] || fail "$name: left $left"
}

run_case ctrl-c INT group
run_case term TERM pid

# Ctrl-C while a per-DPI session's test runs, in a shell that would go on
# to the next session: the shell stops there, and the session leaves
# nothing behind.
rm -f "$scratch/test-running" "$scratch/went-on"
set -m
PATH="$stubs:$PATH" TMPDIR=$scratch ORVALEN_CHECK_MARK=$mark env --default-signal=INT,TERM \
  bash -c "bash '$src/tests/wine/session.sh' --dpi 144 -- prompt_dpi_test.exe; touch '$scratch/went-on'" \
  >"$scratch/session.log" 2>&1 &
pid=$!
set +m
for _ in $(seq 300); do
  [ -e "$scratch/test-running" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -e "$scratch/test-running" ]; then
  fail "session: the test did not start: $(cat "$scratch/session.log")"
else
  kill -INT -- -"$pid"
  for _ in $(seq 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "session: still running 15 s after the INT"
fi
kill -KILL -- -"$pid" 2>/dev/null
wait "$pid" 2>/dev/null
sleep 0.5
[ ! -e "$scratch/went-on" ] || fail "session: the shell that ran it went on after the Ctrl-C"
left=$(marked)
if [ -n "$left" ]; then
  # shellcheck disable=SC2086  # a list of pids
  fail "session: left running: $(ps -o pid=,args= -p "$(echo $left | tr ' ' ,)")"
  # shellcheck disable=SC2086
  kill -KILL $left 2>/dev/null
fi
left=$(find "$scratch" -mindepth 1 -maxdepth 1 -name 'orvalen-*')
[ -z "$left" ] || fail "session: left $left"

finish "Ctrl-C and TERM to the test command and to a Wine session"
