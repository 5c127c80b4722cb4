#!/usr/bin/env bash
# A `tests` run hands its files to the guest that `standby` booted before
# they were built (the first one named that no other run has claimed, from
# the place the run is told to start at): one
# boot in all, the guest sees the run's files whole
# when it is told to take them, and the guest's results and status come
# back to the run. With no guest standing by (none named, one already gone,
# or one another run has claimed) the run boots its own. QEMU is a stand-in that plays the guest's
# job: it waits for the files (however long), then writes each driver's
# status.
# Usage: check_guest_standby.sh SOURCE_DIR
set -u
source_dir=$(readlink -f "$1")
. "$source_dir/tests/release/lib.sh"
make_scratch
# What stands by still (it waits for its files) ends with the check.
trap 'kill $(jobs -p) 2>/dev/null; wait; rm -rf "$scratch"' EXIT
. "$source_dir/tests/scripts/stubs.sh"
make_stubs
. "$source_dir/scripts/lib/cache.sh"
guest=$source_dir/scripts/win32-guest.sh

# The guest, already made.
made=$scratch/cache/$(cache_key "$source_dir/scripts/win32-guest/recipe.sh")
mkdir -p "$made/boot" && : >"$made/disk.img" && : >"$made/complete"
boots=$scratch/boots
# GUEST_ENDS=quietly: the guest ends without a job status.
stub qemu-system-x86_64 "share=\$(printf '%s\n' \"\$@\" | sed -n 's/.*,path=\(.*\),mount_tag=.*/\1/p')
echo boot >>'$boots'
until [ -e \"\$share/ready\" ]; do sleep 0.05; done
[ \"\${GUEST_ENDS:-}\" != quietly ] || exit 0
(cd \"\$share\" && ls bin drivers.list && grep -c . drivers.list && . ./job.env && echo \"\$READY_LIMIT\") >\"\$share/out/seen\" 2>&1
cut -f1 \"\$share/drivers.list\" | while read -r name; do echo 0 >\"\$share/out/\$name.status\"; done
echo 0 >\"\$share/status\""

programs=$scratch/programs drivers=$scratch/drivers
mkdir -p "$programs" "$drivers"
for file in "$programs/Kelvaro.exe" "$programs/Dunmora.exe" "$drivers/fake_target.exe" \
            "$drivers/one_test.exe" "$drivers/two_test.exe"; do
  echo "$file" >"$file"
done
expected_seen="drivers.list

bin:
Dunmora.exe
Kelvaro.exe
fake_target.exe
one_test.exe
two_test.exe
2
600"

settings=(PATH="$stubs:$PATH" ORVALEN_GUEST_CACHE="$scratch/cache" TMPDIR="$scratch"
          ORVALEN_GUEST_STANDBY_LIMIT=600)
in_env() { env "${settings[@]}" "$@"; }
# run_tests OUT [STANDBY]: the run, with STANDBY named as its guest.
run_tests() {
  in_env ORVALEN_GUEST_STANDBY="${2:-}" bash "$guest" tests "$1" "$programs" "$drivers" \
    "one_test=*" "two_test=A.*" >"$scratch/tests.log" 2>&1
}
# start_standby SHARE [ENV...]: the guest standing by, in the background
# (its pid in $standby_pid), once it holds its lock, however long that
# takes on a busy machine.
start_standby() {
  local share=$1
  shift
  # env runs the script in its own stead: $! is the standby's.
  env "${settings[@]}" "$@" bash "$guest" standby "$share" >"$scratch/standby.log" 2>&1 &
  standby_pid=$!
  until [ -f "$share/standby.lock" ] && ! flock -n "$share/standby.lock" true; do
    kill -0 "$standby_pid" 2>/dev/null || { fail "the guest standing by ended before it took its lock"; return; }
    sleep 0.05
  done
}
boots() { cat "$boots" 2>/dev/null | wc -l; }

# Handed over: one boot, the files whole, the results back.
: >"$boots"
start_standby "$scratch/standby"
# A second one in the same folder is refused, and the first stays.
if in_env bash "$guest" standby "$scratch/standby" >"$scratch/second.log" 2>&1; then
  fail "a second guest stood by in the same folder"
fi
standby_there=$(ORVALEN_GUEST_CACHE="$scratch/cache" bash -c '. "$1"; standby_there "$2" && echo yes' sh "$guest" "$scratch/standby")
[ "$standby_there" = yes ] || fail "a second guest in the same folder ended the first"
run_tests "$scratch/out" "$scratch/standby" || fail "the handed-over run failed: $(cat "$scratch/tests.log")"
wait "$standby_pid" || fail "the guest standing by ended with status $?"
[ "$(boots)" -eq 1 ] || fail "handed over: $(boots) boots, not one"
[ "$(cat "$scratch/out/seen" 2>/dev/null)" = "$expected_seen" ] ||
  fail "the guest standing by saw, when told to take the files:
$(cat "$scratch/out/seen" 2>/dev/null)"
for name in one_test two_test; do
  [ "$(cat "$scratch/out/$name.status" 2>/dev/null)" = 0 ] || fail "handed over: no status of $name"
done

# A guest standing by that ends without a job status fails the run.
: >"$boots"
start_standby "$scratch/quiet" GUEST_ENDS=quietly
if run_tests "$scratch/out-quiet" "$scratch/quiet"; then
  fail "a guest ending without a status passed the run"
fi
wait "$standby_pid"
[ "$(boots)" -eq 1 ] || fail "a failed hand-over booted again ($(boots) boots)"

# One another run has claimed: this run boots its own and leaves it be.
: >"$boots"
start_standby "$scratch/taken"
mkdir "$scratch/taken/claimed"
run_tests "$scratch/out-taken" "$scratch/taken" || fail "the run beside a claimed guest failed: $(cat "$scratch/tests.log")"
[ ! -e "$scratch/taken/ready" ] && [ ! -e "$scratch/taken/drivers.list" ] ||
  fail "a run handed its files to a guest another run had claimed"
[ "$(cat "$scratch/out-taken/seen" 2>/dev/null)" = "$expected_seen" ] || fail "beside a claimed guest, the run's own guest saw $(cat "$scratch/out-taken/seen" 2>/dev/null)"
kill "$standby_pid" 2>/dev/null
wait "$standby_pid" 2>/dev/null

# Two named, the first claimed by another run: this run takes the second.
: >"$boots"
start_standby "$scratch/first"
first_pid=$standby_pid
mkdir "$scratch/first/claimed"
start_standby "$scratch/second"
run_tests "$scratch/out-second" "$scratch/first $scratch/second" ||
  fail "the run with a second guest standing by failed: $(cat "$scratch/tests.log")"
if [ -e "$scratch/second/ready" ]; then
  wait "$standby_pid" || fail "the second guest standing by ended with status $?"
else
  fail "the run did not take the second guest standing by"
  kill "$standby_pid" 2>/dev/null
  wait "$standby_pid" 2>/dev/null
fi
[ ! -e "$scratch/first/ready" ] || fail "a run handed its files to the claimed first guest"
[ "$(cat "$scratch/out-second/seen" 2>/dev/null)" = "$expected_seen" ] ||
  fail "the second guest standing by saw $(cat "$scratch/out-second/seen" 2>/dev/null)"
[ "$(boots)" -eq 2 ] || fail "two guests standing by: $(boots) boots, not two"
kill "$first_pid" 2>/dev/null
wait "$first_pid" 2>/dev/null

# Two named, the run told to start at the second: it takes the second,
# leaving the first to the run told to start there; with the second
# claimed, it takes the first.
for claimed in none second; do
  : >"$boots"
  start_standby "$scratch/at-1-$claimed"
  at_1=$standby_pid
  start_standby "$scratch/at-2-$claimed"
  at_2=$standby_pid
  taken=2
  if [ "$claimed" = second ]; then
    mkdir "$scratch/at-2-$claimed/claimed"
    taken=1
  fi
  in_env ORVALEN_GUEST_STANDBY_FROM=2 ORVALEN_GUEST_STANDBY="$scratch/at-1-$claimed $scratch/at-2-$claimed" \
    bash "$guest" tests "$scratch/out-at-$claimed" "$programs" "$drivers" "one_test=*" "two_test=A.*" \
    >"$scratch/tests.log" 2>&1 || fail "started at the second ($claimed claimed): $(cat "$scratch/tests.log")"
  for place in 1 2; do
    if [ "$place" = "$taken" ]; then
      [ -e "$scratch/at-$place-$claimed/ready" ] ||
        fail "started at the second ($claimed claimed): guest $place, not taken"
    else
      [ ! -e "$scratch/at-$place-$claimed/ready" ] ||
        fail "started at the second ($claimed claimed): guest $place taken"
    fi
  done
  [ "$(cat "$scratch/out-at-$claimed/seen" 2>/dev/null)" = "$expected_seen" ] ||
    fail "started at the second ($claimed claimed): the guest saw $(cat "$scratch/out-at-$claimed/seen" 2>/dev/null)"
  kill "$at_1" "$at_2" 2>/dev/null
  wait "$at_1" "$at_2" 2>/dev/null
done

# None named, or the one named long gone: the run boots its own.
for standby in "" "$scratch/standby"; do
  : >"$boots"
  run_tests "$scratch/out-own" "$standby" || fail "the run of its own (standby '$standby') failed: $(cat "$scratch/tests.log")"
  [ "$(boots)" -eq 1 ] || fail "standby '$standby': $(boots) boots, not one"
  [ "$(cat "$scratch/out-own/seen" 2>/dev/null)" = "$expected_seen" ] ||
    fail "standby '$standby': the guest saw $(cat "$scratch/out-own/seen" 2>/dev/null)"
done

finish "guest standing by"
