#!/usr/bin/env bash
# The shipped programs are 32-bit, and this machine cannot run 32-bit code
# (its hypervisor allows 64-bit user code only), so they run inside a small
# emulated Debian amd64 machine whose own kernel can: QEMU's software CPU,
# Debian's wine64 + wine32, a Wine prefix made once and kept in the image.
#
#   win32-guest.sh build               make the guest unless it is cached
#   win32-guest.sh path                print the cached guest's folder
#   win32-guest.sh made                succeed when the guest is made
#   win32-guest.sh run PROGRAM.exe ARG...
#                                      run one program (with the files of its
#                                      folder) in the guest, print its output
#   win32-guest.sh tests OUT PROGRAMS DRIVERS NAME=FILTER...
#                                      the Windows test drivers against the
#                                      i686 programs, in one boot (ctest):
#                                      in the guest of a `standby`, the
#                                      first of those $ORVALEN_GUEST_STANDBY
#                                      names (folders, between spaces) that
#                                      is still there and not yet claimed,
#                                      from the $ORVALEN_GUEST_STANDBY_FROM-th
#                                      on (1), then those before it
#   win32-guest.sh standby SHARE       boot now, start Wine, and wait (at
#                                      most $ORVALEN_GUEST_STANDBY_LIMIT s,
#                                      1800) for the files of a `tests` run;
#                                      SHARE, a new folder, is made here
#   win32-guest.sh job SHARE [SECONDS] boot once and run SHARE/job.sh in the
#                                      guest; SHARE is its /share
#   win32-guest.sh clean               remove every cached guest, and the
#                                      cache folder when nothing else is in it
#
# The guest is cached in $ORVALEN_GUEST_CACHE (/var/cache/orvalen-win32-guest)
# under a hash of its recipe (win32-guest/recipe.sh): changing the recipe
# makes a new one. The cache folder may be shared with other programs: only
# our guests in it are ever removed (the rule is lib/cache.sh's). Every boot opens the image read-only (snapshot=on), so
# each run starts from the same fresh prefix. Building needs root
# (debootstrap, chroot).
set -euo pipefail

script=$(readlink -f "${BASH_SOURCE[0]}")
# shellcheck source=lib/cache.sh
. "$(dirname "$script")/lib/cache.sh"
# shellcheck source=wine-session.sh
. "$(dirname "$script")/wine-session.sh"  # WINE_SESSION_DLL_OVERRIDES
cache_init "${ORVALEN_GUEST_CACHE:-/var/cache/orvalen-win32-guest}" win32-guest \
  "$(dirname "$script")/win32-guest/recipe.sh"
# shellcheck source=win32-guest/recipe.sh
. "$cache_recipe_file"

log() { printf 'win32-guest: %s\n' "$*" >&2; }

# Boots the image at $1 with kernel/initrd from $2, shared folder $3, for at
# most $4 seconds; $5 is "snapshot" (read-only) or "write". Returns the job's
# status, 124 on a time-out, 125 when the guest ended without one.
guest_pid=
end_guest() {
  # `timeout` runs in a process group of its own: end it (it passes the
  # signal on to QEMU) rather than leave a guest running after us.
  if [ -n "$guest_pid" ]; then
    kill "$guest_pid" 2>/dev/null || true
    wait "$guest_pid" 2>/dev/null || true
    guest_pid=
  fi
}
boot_guest() {
  local image=$1 boot=$2 share=$3 limit=$4 mode=$5 snap=on
  [ "$mode" = write ] && snap=off
  rm -f "$share/status" "$share/job.log"
  local rc=0
  # -cpu max without -smap makes the guest kernel oops as soon as Wine runs.
  # One emulated CPU: the test run has the guest beside other work on two
  # cores, and a guest of two CPUs then waits on whichever of its threads
  # the host has put aside (a guest kernel's lock or cross-CPU call):
  # beside one busy process it took twice as long as alone, where one CPU
  # took as long as alone, 10 % longer than two CPUs on an idle machine.
  # The kernel finds the emulated time stamp counter unreliable and falls
  # back to the HPET, whose every read is an emulated device access (Wine
  # reads the clock all the time); QEMU's counter comes from the host's
  # clock, so it is kept. Mitigations guard nothing in a throwaway guest
  # that runs only our tests. Those two: the guest run 13 % shorter.
  timeout -k 10 "$limit" qemu-system-x86_64 \
    -accel tcg,thread=multi -cpu max,-smap -m "${ORVALEN_GUEST_MEMORY:-3072}" -smp "${ORVALEN_GUEST_CPUS:-1}" \
    -kernel "$boot/vmlinuz" -initrd "$boot/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 quiet init=/sbin/orvalen-guest-init panic=-1 tsc=reliable clocksource=tsc mitigations=off" \
    -drive "file=$image,format=raw,if=virtio,snapshot=$snap" \
    -virtfs "local,path=$share,mount_tag=share,security_model=none" \
    -display none -serial "file:$share/console.log" -no-reboot -net none \
    </dev/null >"$share/qemu.log" 2>&1 &
  guest_pid=$!
  wait "$guest_pid" || rc=$?
  guest_pid=
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    log "the guest did not finish within ${limit}s and was ended"
    return 124
  fi
  if [ ! -s "$share/status" ]; then
    log "the guest ended without a job status (qemu status $rc); see $share/console.log"
    return 125
  fi
  return "$(cat "$share/status")"
}

# The guest of this recipe, made unless it is cached (lib/cache.sh).
build_guest() {
  cache_build "the guest" make_guest 'undo_root_mounts; end_guest'
}

# The cached guest, built first if need be, marked as in use.
use_guest() {
  build_guest
  cache_use
}

# A fresh shared folder, removed on exit (with the guest ended first).
new_share() {
  share=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-guest.XXXXXX")
  trap 'end_guest; rm -rf "$share"' EXIT
  die_by_signal INT TERM
  mkdir -p "$share/bin" "$share/out"
}

# A value as one word of the guest's /bin/sh: in single quotes, each ' in it
# written '\''. It reads back as the same text and runs nothing.
sh_quote() {
  printf "'%s'" "${1//\'/\'\\\'\'}"
}
sh_assign() {
  printf '%s=%s\n' "$1" "$(sh_quote "$2")"
}

# job.env in the shared folder SHARE: the settings every job reads. Whole
# or not at all: a guest standing by may read it at any moment.
write_job_env() {
  {
    sh_assign WINEPREFIX "$guest_prefix"
    sh_assign WINEDLLOVERRIDES "$WINE_SESSION_DLL_OVERRIDES"
    sh_assign ORVALEN_RECORD_VIEW 32
    sh_assign ORVALEN_WAIT_SCALE "${ORVALEN_WAIT_SCALE:-15}"
    sh_assign DRIVER_LIMIT "${ORVALEN_GUEST_DRIVER_LIMIT:-1800}"
    sh_assign READY_LIMIT "$(standby_limit)"
  } >"$1/job.env.new" && mv -f "$1/job.env.new" "$1/job.env"
}

standby_limit() { echo "${ORVALEN_GUEST_STANDBY_LIMIT:-1800}"; }

# standby SHARE: the guest of a `tests` run booted before the run's files
# are built. It takes SHARE/standby.lock for as long as it is there, so a
# run knows it may hand its files over; its end status goes to
# SHARE/standby.status before the lock is let go.
run_standby() {
  local dir rc=0
  # A folder made here: one guest stands by in it, once.
  mkdir "$1" || { log "$1 is there already: a guest stands by only in a new folder"; return 1; }
  dir=$(readlink -f "$1")
  # Held before it is in place: whoever finds the lock finds it taken.
  exec 8>"$dir/standby.lock.new"
  flock 8
  mv "$dir/standby.lock.new" "$dir/standby.lock"
  mkdir -p "$dir/bin" "$dir/out"
  trap 'end_guest' EXIT
  die_by_signal INT TERM
  use_guest
  write_job_env "$dir"
  cp "$(dirname "$script")/win32-guest/guest-tests.sh" "$dir/job.sh"
  boot_guest "$cache_dir/disk.img" "$cache_dir/boot" "$dir" \
    $((${ORVALEN_GUEST_LIMIT:-5400} + $(standby_limit))) snapshot || rc=$?
  echo "$rc" >"$dir/standby.status"
  return "$rc"
}

# Whether a guest stands by in SHARE (booting, or still waiting to be made).
standby_there() {
  [ -f "$1/standby.lock" ] && ! flock -n "$1/standby.lock" true
}

# tests OUT PROGRAMS DRIVERS NAME=FILTER...: the drivers NAME.exe (x86_64)
# from DRIVERS with fake_target.exe, and the programs of PROGRAMS (i686),
# all in one folder in the guest; each driver's log and status go to OUT.
run_tests() {
  local out=$1 programs=$2 drivers=$3 standby= candidate candidates i from
  shift 3
  # From the ORVALEN_GUEST_STANDBY_FROM-th (1 unless set) on, then those
  # before it: two runs started together each find their own guest first,
  # whichever of them is first to look. One run's files only: the first to
  # claim a guest has it.
  read -r -a candidates <<<"${ORVALEN_GUEST_STANDBY:-}"
  from=${ORVALEN_GUEST_STANDBY_FROM:-1}
  [[ $from =~ ^[1-9][0-9]{0,2}$ ]] || from=1
  for ((i = 0; i < ${#candidates[@]}; i++)); do
    candidate=${candidates[(from - 1 + i) % ${#candidates[@]}]}
    if standby_there "$candidate" && mkdir "$candidate/claimed" 2>/dev/null; then
      standby=$candidate
      break
    fi
  done
  if [ -n "$standby" ]; then
    share=$(readlink -f "$standby")
    log "handing the run to the guest standing by in $share"
  else
    standby=
    use_guest
    new_share
    cp "$(dirname "$script")/win32-guest/guest-tests.sh" "$share/job.sh"
  fi
  local entry name
  : >"$share/drivers.list"
  for entry in "$@"; do
    name=${entry%%=*}
    cp "$drivers/$name.exe" "$share/bin/"
    printf '%s\t%s\n' "$name" "${entry#*=}" >>"$share/drivers.list"
  done
  cp "$drivers/fake_target.exe" "$share/bin/"
  cp "$programs/Kelvaro.exe" "$programs/Dunmora.exe" "$share/bin/"
  # Files some drivers need beside them (the installer packages), if any.
  [ -z "${ORVALEN_GUEST_FILES:-}" ] || cp -r "$ORVALEN_GUEST_FILES"/* "$share/bin/"
  write_job_env "$share"
  # Only the results this run writes are replaced: OUT is the caller's.
  mkdir -p "$out"
  rm -f "$out/job.log" "$out/console.log"
  for entry in "$@"; do
    name=${entry%%=*}
    rm -f "$out/$name.log" "$out/$name.status" "$out/$name.processes.txt" "$out/$name.screen.xwd"
  done
  local rc=0 began=$SECONDS
  # Last: the guest takes the files once this is there.
  : >"$share/ready"
  if [ -n "$standby" ]; then
    # Its end lets the lock go (QEMU holds it too).
    flock "$share/standby.lock" true
    rc=$(cat "$share/standby.status" 2>/dev/null) || true
    [[ $rc =~ ^[0-9]+$ ]] || rc=125
    [ "$rc" -eq 0 ] || log "the guest standing by ended with status $rc; see $share/console.log"
  else
    boot_guest "$cache_dir/disk.img" "$cache_dir/boot" "$share" "${ORVALEN_GUEST_LIMIT:-5400}" snapshot || rc=$?
  fi
  cp -r "$share/out/." "$out/" 2>/dev/null || true
  cp "$share/job.log" "$share/console.log" "$out/" 2>/dev/null || true
  cat "$share/job.log" 2>/dev/null || true
  log "one boot, $((SECONDS - began)) s after the files were handed over; logs in $out"
  return "$rc"
}

# The job of `run` in the shared folder SHARE: PROGRAM (a file name in the
# guest's copy of its folder) with ARG..., ended after LIMIT seconds with a
# picture of the screen. The values go to run.env, quoted; job.sh is fixed
# text.
write_run_job() {
  local share=$1 limit=$2 program=$3 a
  shift 3
  write_job_env "$share"
  {
    sh_assign program "$program"
    sh_assign limit "$limit"
    printf 'set --'
    for a in "$@"; do printf ' %s' "$(sh_quote "$a")"; done
    printf '\n'
  } >"$share/run.env"
  cat >"$share/job.sh" <<'JOB'
. /share/job.env
. /share/run.env
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES ORVALEN_RECORD_VIEW
mkdir -p /tmp/bin && cp /share/bin/* /tmp/bin/ && cd /tmp/bin
Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
export DISPLAY=:7
for _ in $(seq 300); do [ -S /tmp/.X11-unix/X7 ] && break; sleep 0.1; done
wineserver -p
# Without address randomisation, as in the test job (guest-tests.sh).
setarch "$(uname -m)" -R wine "/tmp/bin/$program" "$@" &
pid=$!
for _ in $(seq "$limit"); do kill -0 $pid 2>/dev/null || break; sleep 1; done
if kill -0 $pid 2>/dev/null; then
  xwd -root -silent >/share/out/screen.xwd 2>/dev/null
  echo "win32-guest: still running after ${limit}s: ended"
  wineserver -k
  wait $pid
  exit 124
fi
wait $pid
status=$?
wineserver -k
exit $status
JOB
}

# run PROGRAM.exe ARG...: the program, beside the other files of its
# folder, in the guest's prefix; prints its output and ends with its
# status. One still running after ORVALEN_GUEST_RUN_LIMIT seconds (180) is
# ended, with a picture of the guest's screen taken first.
run_program() {
  local program=$1
  shift
  [ -f "$program" ] || { log "no such file: $program"; return 2; }
  local limit=${ORVALEN_GUEST_RUN_LIMIT:-180}
  [[ $limit =~ ^[1-9][0-9]{0,5}$ ]] || { log "ORVALEN_GUEST_RUN_LIMIT is not a number of seconds: $limit"; return 2; }
  use_guest
  new_share
  find "$(dirname "$program")" -maxdepth 1 -type f \( -iname '*.exe' -o -iname '*.dll' \) \
    -exec cp {} "$share/bin/" \;
  write_run_job "$share" "$limit" "$(basename "$program")" "$@"
  local rc=0
  boot_guest "$cache_dir/disk.img" "$cache_dir/boot" "$share" $((limit + 300)) snapshot || rc=$?
  cat "$share/job.log" 2>/dev/null || true
  if [ -s "$share/out/screen.xwd" ] && command -v convert >/dev/null; then
    local picture=${ORVALEN_GUEST_SCREEN:-$PWD/win32-guest-screen.png}
    convert "xwd:$share/out/screen.xwd" "$picture" && log "the guest's screen: $picture"
  fi
  log "$(basename "$program") ended with status $rc"
  return "$rc"
}

# job SHARE [SECONDS]: boots once and runs SHARE/job.sh as the guest's job.
run_job() {
  local dir
  dir=$(readlink -f "$1")
  [ -f "$dir/job.sh" ] || { log "no job.sh in $dir"; return 2; }
  use_guest
  trap 'end_guest' EXIT
  die_by_signal INT TERM
  local rc=0
  boot_guest "$cache_dir/disk.img" "$cache_dir/boot" "$dir" "${2:-1800}" snapshot || rc=$?
  return "$rc"
}

# Sourced (by the tests), it only defines the functions above.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

cmd=${1:-}
case "$cmd" in
  build) build_guest ;;
  path) echo "$cache_dir" ;;
  made) [ -f "$cache_dir/$cache_marker" ] ;;
  standby) shift; [ $# -eq 1 ] || { echo "usage: $0 standby SHARE" >&2; exit 2; }; run_standby "$1" ;;
  tests) shift; [ $# -ge 4 ] || { echo "usage: $0 tests OUT PROGRAMS DRIVERS NAME=FILTER..." >&2; exit 2; }; run_tests "$@" ;;
  run) shift; [ $# -ge 1 ] || { echo "usage: $0 run PROGRAM.exe [ARG...]" >&2; exit 2; }; run_program "$@" ;;
  job) shift; [ $# -ge 1 ] || { echo "usage: $0 job SHARE [SECONDS]" >&2; exit 2; }; run_job "$@" ;;
  clean) cache_clean_all ;;
  *) echo "usage: $0 build|path|made|run PROGRAM.exe [ARG...]|tests OUT PROGRAMS DRIVERS NAME=FILTER...|standby SHARE|job SHARE [SECONDS]|clean" >&2; exit 2 ;;
esac
