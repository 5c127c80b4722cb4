#!/usr/bin/env bash
# Builds every preset and runs every test: host unit tests (ASan/UBSan), the
# fuzzers' short runs, the Windows-side tests under Wine 8 and again under
# Wine 10 (each in a session of its own), the win32 preset's deliverables'
# file checks and release package's checks (signing included), and the
# Windows tests against the shipped 32-bit programs in an emulated guest.
# Ends with one line: "N passed, M failed" (ctest entries).
#
# The guest run is the longest part: two boots of one emulated CPU each.
# The first boots at once and its tests start as soon as the programs they
# need are built; the second, and the rest (Wine 8 beside the host tests
# and fuzzers, then beside Wine 10, then the rest of win32), share the
# other core, and take both once the guest is done.
# Each part's output is kept apart and shown whole, under its header, in a
# fixed order. Compiles go through a compiler cache kept
# beside the guest's (scripts/compiler-cache.sh).
#
# Every part runs in a process group of its own, and this script only waits
# for them: Ctrl-C or a TERM to it ends every part at once (each gets a TERM
# and up to 30 s for its own clean-up), then ends whatever of the run is
# still left, wherever it went. Nothing is signalled that does not carry
# the run's mark (below): one run starts about as many processes as there
# are process ids, so by its end an id it saved may name another program's.
set -u

# Every process of this run carries this run's mark in its environment,
# even one that leaves its part's process group (a wineserver, QEMU under
# timeout): what is left of the run is found by it. A run started inside
# another (the script checks start stand-in runs) adds its own mark to the
# list, so its processes carry the outer run's mark too. This shell starts
# again with it, so that the mark is in its own starting environment, which
# is what /proc shows of it and of the parts it runs as subshells.
if [ -z "${ORVALEN_TEST_RUN_OWN:-}" ]; then
  run_mark="$$.$(date +%s%N)"
  exec env ORVALEN_TEST_RUN_OWN="$run_mark" \
    ORVALEN_TEST_RUN="${ORVALEN_TEST_RUN:+$ORVALEN_TEST_RUN }$run_mark" bash "$0" "$@"
fi
run_mark=$ORVALEN_TEST_RUN_OWN
unset ORVALEN_TEST_RUN_OWN  # a run started inside this one makes its own
export ORVALEN_TEST_RUN
cd "$(dirname "$0")/.."
# The guest's tools first: its making starts below, before the rest is in.
bash scripts/install-deps.sh guest || exit 1
# shellcheck source=lib/cache.sh
. scripts/lib/cache.sh  # cache_remove_tree, die_by_signal

# The Wine 10 roots of this run are made in here: whatever is still mounted
# under it at the end is this run's.
run_work=$(mktemp -d "${ORVALEN_WINE10_WORK:-/var/tmp}/orvalen-test.XXXXXX") || exit 1
export ORVALEN_WINE10_WORK=$run_work

mkdir -p build
parts=build/test-parts
rm -rf "$parts" && mkdir -p "$parts"

# Jobs not yet waited for (each a process group of its own, led by the pid
# kept here).
jobs_started=()
# spawn CMD...: CMD in the background in a process group of its own; its
# pid in $spawned.
spawn() {
  set -m
  "$@" </dev/null &
  spawned=$!
  set +m
  jobs_started+=("$spawned")
}
# running PID: the job of PID has not ended yet. Asked of bash's own table
# of its jobs, not of the process id: once bash has reaped an ended job, its
# id may name another program's process.
running() {
  local pid
  for pid in $(jobs -rp); do [ "$pid" = "$1" ] && return 0; done
  return 1
}
# wait_job PID: waits for the job, with its status, and forgets it.
wait_job() {
  local rc=0 pid kept=()
  wait "$1" || rc=$?
  for pid in "${jobs_started[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  jobs_started=("${kept[@]}")
  return "$rc"
}

# carries_mark PID: the process carries this run's mark.
carries_mark() {
  grep -qzE "^ORVALEN_TEST_RUN=(.* )?${run_mark//./[.]}( |\$)" "/proc/$1/environ" 2>/dev/null
}
# ours ID: ID is a process of this run, or when negative a process group
# that still holds one. An ended job's group id may name another's by now.
ours() {
  local pid
  [ "$1" -lt 0 ] || { carries_mark "$1"; return; }
  for pid in $(pgrep -g "${1#-}"); do
    carries_mark "$pid" && return 0
  done
  return 1
}

# Processes still carrying this run's mark, but this shell and the one
# that looks (grep, which marks itself, is gone once it has looked).
marked() {
  local list=$run_work/marked pid
  grep -lzE "^ORVALEN_TEST_RUN=(.* )?${run_mark//./[.]}( |\$)" /proc/[0-9]*/environ >"$list" 2>/dev/null
  while read -r pid; do
    pid=${pid#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] || ! carries_mark "$pid" || echo "$pid"
  done <"$list"
}

# on_term SECONDS ID...: a TERM to each ID (a process, or a job's process
# group when negative) that is ours, then up to SECONDS for them to end,
# then a KILL to those still ours.
on_term() {
  local seconds=$1 id alive targets=()
  shift
  for id; do ours "$id" && targets+=("$id"); done
  [ ${#targets[@]} -gt 0 ] || return 0
  kill -TERM -- "${targets[@]}" 2>/dev/null
  for _ in $(seq $((seconds * 10))); do
    alive=
    for id in "${targets[@]}"; do
      kill -0 -- "$id" 2>/dev/null && alive=1
    done
    [ -n "$alive" ] || return 0
    sleep 0.1
  done
  for id in "${targets[@]}"; do
    ! ours "$id" || kill -KILL -- "$id" 2>/dev/null
  done
}

# On any exit: every job's group not waited for that still holds a process
# of the run gets a TERM and up to 30 s for its clean-up (Wine sessions,
# the guest, the chroot's mounts), then a KILL; then anything else of the
# run gets the same, with 5 s, and the Wine 10 roots' mounts are undone.
end_jobs() {
  local groups=() pid left
  trap '' INT TERM
  for pid in "${jobs_started[@]}"; do groups+=(-"$pid"); done
  [ ${#groups[@]} -eq 0 ] || on_term 30 "${groups[@]}"
  left=$(marked)
  if [ -n "$left" ]; then
    echo "ending what the run left running:"
    # shellcheck disable=SC2086  # a list of pids
    ps -o pid=,args= -p "$(echo $left | tr ' ' ,)" 2>/dev/null
    # shellcheck disable=SC2086
    on_term 5 $left
  fi
  cache_remove_tree "$run_work" || echo "left $run_work: something is still mounted under it"
}
trap end_jobs EXIT
die_by_signal INT TERM

# The guest for the 32-bit programs and the Wine 10 chroot are made once
# per machine and cached (their costs: docs/test-command.md): the guest, if
# need be, while the rest is installed and the presets build, the chroot
# while they build (below). The guest part's guests then boot at once and
# start their Wine, half a minute behind them by the time the files they
# run are built; they take them from the guest part, the only part told
# of them (see `win32-guest.sh standby`).
standby=$run_work/guest
spawn bash scripts/win32-guest.sh standby "$standby" >build/win32-guest.log 2>&1
# Everything else yields to the guest, the run's longest part (its making,
# first, on a fresh machine), so that it keeps its core to itself: beside
# three busy parts of the same rank its drivers took a tenth to a third
# longer than alone, and the guest's length is the run's; made beside the
# presets' builds from nothing, it took twice as long as alone. This shell
# and what it starts from now on.
renice -n $(($(nice) + 10)) -p $$ >/dev/null

bash scripts/install-deps.sh || exit 1

# The compiler cache, when it can be had (it needs root); without it the
# presets compile everything.
launcher=()
if cache=$(bash scripts/compiler-cache.sh make); then
  for lang in C CXX; do
    launcher+=("-DCMAKE_${lang}_COMPILER_LAUNCHER=bash;$PWD/scripts/compiler-cache.sh;compile;$cache;$PWD")
  done
else
  echo "--- no compiler cache: every file is compiled"
fi

build() {
  local preset started
  for preset in "$@"; do
    started=$SECONDS
    { cmake --preset "$preset" "${launcher[@]}" >/dev/null && cmake --build --preset "$preset"; } || {
      echo "build of preset $preset failed"
      return 1
    }
    echo "--- preset $preset built in $((SECONDS - started)) s"
  done
}
# build_now PRESET...: the builds, waited for; a failed one ends the run.
build_now() {
  spawn build "$@"
  wait_job "$spawned" || { echo "0 passed, 1 failed"; exit 1; }
}

# part NAME TITLE CMD...: CMD (a ctest run, possibly inside a wrapper), its
# output under a header in $parts/NAME.log and its counts ("passed failed")
# in $parts/NAME.counts.
part() {
  local name=$1 title=$2 log summary bad total started=$SECONDS
  shift 2
  log=$parts/$name.log
  echo "=== $title ($*) ===" >"$log"
  "$@" >>"$log" 2>&1
  echo "=== $title: $((SECONDS - started)) s ===" >>"$log"
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1)
  if [ -z "$summary" ]; then
    echo "$title gave no summary" >>"$log"
    echo "0 1" >"$parts/$name.counts"
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
  [ "$bad" -eq 0 ] || echo "=== $bad failed under: $title ===" >>"$log"
  echo "$((total - bad)) $bad" >"$parts/$name.counts"
}

# in_background NAME TITLE CMD...: part, beside the rest; its pid in
# $spawned.
in_background() {
  spawn part "$@"
  echo "--- $2: running"
}

passed=0
failed=0
# show NAME [PID]: waits for the part (when PID is given), then shows its
# output and adds its counts to the totals.
show() {
  local name=$1 p=0 f=1
  [ $# -lt 2 ] || wait_job "$2"
  cat "$parts/$name.log" 2>/dev/null || echo "=== part $name left no output ==="
  [ ! -s "$parts/$name.counts" ] || read -r p f <"$parts/$name.counts"
  passed=$((passed + p))
  failed=$((failed + f))
}

# The guest of the second boot stands by too, at the rank of the rest.
spawn bash scripts/win32-guest.sh standby "$standby-2" >build/win32-guest-2.log 2>&1
spawn bash scripts/wine10.sh build >build/wine10.log 2>&1
wine10_build=$spawned

# The guest run needs the shipped programs and the x86_64 test drivers.
build_now win64 win32
# From the guest's own folder of the build, whose Testing/ then keeps its log
# apart from the rest of the win32 preset's, which runs beside it. Its two
# boots side by side, each in a guest standing by: the installers' boot,
# the longer, in the first (at the run's first rank), the other in the
# second (tests/guest/CMakeLists.txt).
in_background guest "the i686 programs in the guest" \
  env ORVALEN_GUEST_STANDBY="$standby $standby-2" ctest --test-dir build/win32/tests/guest -j2 --output-on-failure
guest_part=$spawned
build_now host fuzz
in_background host "host unit tests" ctest --preset host
host_part=$spawned
in_background fuzz "fuzzers" ctest --preset fuzz
fuzz_part=$spawned

# Each Wine in a session of its own: one display, one fresh prefix, one
# wineserver. Wine 10 starts beside Wine 8 once the host tests and the
# fuzzers are done, and the rest of the win32 preset as soon as one of the
# two ends: run one after another, they were the run's last few minutes
# with the guest done and one core idle.
spawn part wine8 "Windows tests, Wine 8 (Debian 12)" \
  bash scripts/wine-session.sh ctest --preset win64
wine8_part=$spawned
show host "$host_part"
show fuzz "$fuzz_part"

wine10_part=
if wait_job "$wine10_build"; then
  spawn part wine10 "Windows tests, Wine 10 (Debian 13 chroot)" \
    bash scripts/wine10.sh run bash scripts/wine-session.sh ctest --preset win64-wine10
  wine10_part=$spawned
fi
# (A loop rather than `wait -n`, which passes over a part already ended.)
while running "$wine8_part" && { [ -z "$wine10_part" ] || running "$wine10_part"; }; do
  sleep 1
done

# The rest of the win32 preset's entries: their builds in build/win32 must
# not overlap the guest run's own (the installers it hands the guest, its
# first entry), long done by now.
until grep -qE 'Test +#[0-9]+: guest_win32_installers ' "$parts/guest.log" ||
  ! running "$guest_part"; do
  sleep 1
done
spawn part win32 "deliverables and release" ctest --preset win32 -E '^guest_win32_'
win32_part=$spawned

show wine8 "$wine8_part"
if [ -n "$wine10_part" ]; then
  show wine10 "$wine10_part"
else
  echo "making the Wine 10 stand-in failed:"
  tail -n 20 build/wine10.log
  failed=$((failed + 1))
fi
show win32 "$win32_part"

show guest "$guest_part"
if ! bash scripts/win32-guest.sh made; then
  echo "making the guest for the 32-bit tests failed:"
  tail -n 20 build/win32-guest.log
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
