#!/usr/bin/env bash
# The test command knows its jobs by what bash knows of them, not by their
# ids, which another program's processes take once the jobs have ended.
# Four of its jobs end early: the Wine 8 part and the guest part, which it
# polls while the Wine 10 part runs on, the Wine 10 build, waited for, and
# the first guest standing by, never waited for. Another program's process
# group takes each one's id: the rest of the win32 preset still starts
# while the Wine 10 part runs, and at its end the test command leaves those
# groups alone, while a job still running (the second guest) is ended.
# The Wine 10 mount that a killed run left, in a work folder whose name
# findmnt escapes, named through a link, is undone before the folder goes.
# The real scripts/test.sh, on a copy of scripts/ with stand-ins for its
# jobs, the builds and the tests, in a process id namespace of its own:
# there the next id can be chosen, so the foreign groups take the ended
# jobs' ids for sure.
# Usage: check_test_jobs.sh SOURCE_DIR
set -u
# The namespace's own /proc, mounted over /proc only: `unshare --mount-proc`
# first makes every mount private from the root down, which fails where the
# root is not a mount point (a plain chroot, some build sandboxes). /proc
# alone made private keeps the new mount from reaching the host's.
if [ -z "${CHECK_IN_NAMESPACE:-}" ]; then
  mountpoint -q /proc || { echo "FAIL: cannot run here: /proc is not mounted"; exit 1; }
  CHECK_IN_NAMESPACE=1 unshare --pid --fork --mount --propagation unchanged \
    sh -c 'mount --make-rprivate /proc && mount -t proc proc /proc && exec bash "$@"' sh "$0" "$@"
  exit
fi
unset CHECK_IN_NAMESPACE
source_dir=$(readlink -f "$1")
. "$source_dir/tests/release/lib.sh"
. "$source_dir/tests/scripts/stubs.sh"
make_scratch
make_stubs
stub_mounts
# The foreign processes; the rest of the namespace ends with this shell.
foreign=()
trap 'kill "${foreign[@]}" 2>/dev/null; rm -rf "$scratch"' EXIT

src=$scratch/src
mkdir -p "$src"
cp -r "$source_dir/scripts" "$src/"
# The jobs' stand-ins. Each writes its pid, its process group's id, down.
cat >"$src/scripts/win32-guest.sh" <<'EOF'
case $1 in
  # The first guest stops standing by at once; the second waits to be ended.
  standby) echo $$ >"$CHECK_DIR/standby-${2##*/}.pid"
           case $2 in *-2) exec sleep 300 ;; esac ;;
esac
EOF
cat >"$src/scripts/wine10.sh" <<'EOF'
case $1 in
  # Ends once the check has taken the ids of the parts ended before.
  build) echo $$ >"$CHECK_DIR/wine10-build.pid"
         read -r _ <"$CHECK_DIR/build-go" ;;
  # Killed before its clean-up: its layer stays mounted.
  run) shift
       layer=$(mktemp -d "$ORVALEN_WINE10_WORK/orvalen-wine10.XXXXXX") &&
         mkdir "$layer/root" && mount -t overlay orvalen-wine10 "$layer/root" && exec "$@" ;;
esac
EOF
echo 'exec "$@"' >"$src/scripts/wine-session.sh"
echo 'exit 0' >"$src/scripts/install-deps.sh"
echo 'exit 1' >"$src/scripts/compiler-cache.sh"
stub cmake 'exit 0'
# Each part's ctest writes down its part's id. The Wine 10 tests say when
# they have started, the build long waited for, and go on once the rest of
# the win32 preset has started or the check has given up on it.
# (Each fifo held open here for both ends, so that neither side's open
# waits.)
mkfifo "$scratch/go" "$scratch/build-go"
exec 3<>"$scratch/go" 4<>"$scratch/build-go"
stub ctest "case \" \$* \" in
  *' win64-wine10 '*) : >'$scratch/waited'; read -r _ <'$scratch/go' ;;
  *' win64 '*) echo \$PPID >'$scratch/part-wine8.pid' ;;
  *' build/win32/tests/guest '*) echo \$PPID >'$scratch/part-guest.pid' ;;
  *' win32 '*) : >'$scratch/win32-started' ;;
esac
echo '100% tests passed, 0 tests failed out of 1'"

work="$scratch/work dir"
mkdir "$work"
ln -s "work dir" "$scratch/work link"
PATH="$stubs:$PATH" TMPDIR=$scratch CHECK_DIR=$scratch ORVALEN_WINE10_WORK="$scratch/work link" \
  bash "$src/scripts/test.sh" >"$scratch/run.log" 2>&1 3>&- 4>&- &
run=$!

# until_true SECONDS CMD...: CMD, every tenth of a second until it succeeds.
until_true() {
  local tenths=$(($1 * 10))
  shift
  until "$@"; do
    tenths=$((tenths - 1))
    [ "$tenths" -gt 0 ] || return 1
    sleep 0.1
  done
}
# take_id ID: another program's process, without the run's mark, leading a
# session and process group of its own whose id is ID. (Another process
# of the namespace may take ID first: the next try sets it again.)
take_id() {
  local id=$1 pid
  for _ in $(seq 20); do
    echo $((id - 1)) >/proc/sys/kernel/ns_last_pid
    env -u ORVALEN_TEST_RUN setsid sleep 300 </dev/null >/dev/null 2>&1 &
    pid=$!
    foreign+=("$pid")
    [ "$pid" -eq "$id" ] && until_true 10 group_is "$id" "$id" && return 0
    kill "$pid"
  done
  return 1
}
group_is() { [ "$(ps -o pgid= -p "$1" | tr -d ' ')" = "$2" ]; }
gone() { [ ! -e "/proc/$1" ]; }
ended() { ! kill -0 "$run" 2>/dev/null; }
waited_or_ended() { [ -e "$scratch/waited" ] || ended; }

# take_ids JOB:PID...: each job's id, once the job has ended, taken by
# another program's process group; the ids taken in $taken.
taken=()
take_ids() {
  local job_id job id
  for job_id; do
    job=${job_id%%:*}
    id=${job_id#*:}
    if [ -z "$id" ] || ! until_true 10 gone "$id"; then
      fail "the $job job did not end early (${id:-no pid})"
    elif take_id "$id"; then
      taken+=("$job:$id")
    else
      fail "no process could take the id $id of the $job job"
    fi
  done
}
read_pid() { cat "$scratch/$1.pid" 2>/dev/null; }
# The parts that end before the Wine 10 build does, then the build.
# (Whatever is left of the run ends with the namespace, with this shell.)
has_part_ids() { [ -s "$scratch/part-wine8.pid" ] && [ -s "$scratch/part-guest.pid" ]; }
until_true 60 has_part_ids ||
  { fail "the Wine 8 and guest parts did not start: $(cat "$scratch/run.log")"; finish "the test command's end"; }
take_ids "guest standing by:$(read_pid standby-guest)" "Wine 8 part:$(read_pid part-wine8)" \
  "guest part:$(read_pid part-guest)"
echo >&4
until_true 60 waited_or_ended && [ -e "$scratch/waited" ] ||
  { fail "the Wine 10 tests did not start: $(cat "$scratch/run.log")"; finish "the test command's end"; }
take_ids "Wine 10 build:$(read_pid wine10-build)"
guest2=$(read_pid standby-guest-2)
win32_started() { [ -e "$scratch/win32-started" ]; }
until_true 60 win32_started || {
  fail "the rest of the win32 preset did not start while the Wine 10 part ran: the ended parts' ids, now another program's, were taken for parts still running"
  finish "the test command's end"
}
echo >&3
until_true 60 ended || { fail "the test command did not end"; finish "the test command's end"; }
wait "$run"
grep -q '^[0-9]* passed, 0 failed$' "$scratch/run.log" ||
  fail "the stand-in run did not pass: $(cat "$scratch/run.log")"

for job_id in "${taken[@]}"; do
  kill -0 "${job_id#*:}" 2>/dev/null ||
    fail "the test command ended another program's process group, which had taken the id ${job_id#*:} of its ended ${job_id%:*} job"
done
[ -n "$guest2" ] && until_true 10 gone "$guest2" || fail "the second guest's job (${guest2:-no pid}) was not ended"
[ ! -s "$CHECK_MOUNTS" ] || fail "left mounted: $(cat "$CHECK_MOUNTS")"
left=$(find "$work" -mindepth 1 -maxdepth 1)
[ -z "$left" ] || fail "left $left"
finish "the test command's end"
