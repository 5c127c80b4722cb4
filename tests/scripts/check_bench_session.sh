#!/usr/bin/env bash
# bench/run.sh stops at once, with a non-zero status and saying why, when
# Wine cannot start its session: before building or measuring anything.
# Stand-ins for Wine's programs and Xvfb make each case fail in a second.
# Usage: check_bench_session.sh SOURCE_DIR
set -u
source_dir=$(readlink -f "$1")
. "$source_dir/tests/release/lib.sh"
. "$source_dir/tests/scripts/stubs.sh"
make_scratch

# case | wineboot's stand-in | wineserver's stand-in
cases=(
  "wineboot fails|echo 'wine: could not load kernel32.dll' >&2; exit 1|exit 0"
  "wineserver fails|exit 0|[ \"\$1\" = -k ]"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name wineboot wineserver <<<"$row"
  make_stubs
  # Every package counts as installed; Xvfb gives a display and waits.
  stub dpkg-query "printf 'install ok installed'"
  stub Xvfb 'echo 99 >&3; exec sleep 60'
  stub wineboot "$wineboot"
  stub wineserver "$wineserver"
  stub cmake "touch '$scratch/built'"
  stub wine "touch '$scratch/measured'"
  rm -f "$scratch/built" "$scratch/measured"

  started=$SECONDS
  PATH="$stubs:$PATH" TMPDIR=$scratch timeout 60 bash "$source_dir/bench/run.sh" >"$scratch/out.log" 2>&1
  status=$?
  [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "$name: status $status"
  grep -q "Wine could not start its session" "$scratch/out.log" ||
    fail "$name: does not say why it stopped: $(cat "$scratch/out.log")"
  [ ! -e "$scratch/built" ] && [ ! -e "$scratch/measured" ] || fail "$name: went on building or measuring"
  [ $((SECONDS - started)) -lt 20 ] || fail "$name: took $((SECONDS - started)) s to stop"
  left=$(find "$scratch" -mindepth 1 -maxdepth 1 -name 'orvalen-*')
  [ -z "$left" ] || fail "$name: left $left"
done

finish "benchmark's session start"
