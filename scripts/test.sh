#!/usr/bin/env bash
# Builds every preset and runs every test: host unit tests (ASan/UBSan), the
# fuzzers' short runs, the Windows-side tests under Wine 8 and again under
# Wine 10 (each in a session of its own), then the win32 preset's: the
# deliverables' file checks, the release package's checks (signing
# included) and the Windows tests against the shipped 32-bit programs in an
# emulated guest.
# Ends with one line: "N passed, M failed" (ctest entries).
#
# The guest run is the longest part and mostly waits on the emulated CPU, so
# it starts as soon as the programs it needs are built, and the rest runs
# beside it: each part's output is kept apart and shown whole, under its
# header, in a fixed order.
set -u
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

# The guest for the 32-bit programs (10-20 minutes) and the Wine 10 chroot
# (about 5) are made once per machine and cached: make them, if needed,
# while the presets build.
mkdir -p build
parts=build/test-parts
rm -rf "$parts" && mkdir -p "$parts"
setsid bash scripts/win32-guest.sh build >build/win32-guest.log 2>&1 &
guest_build=$!
setsid bash scripts/wine10.sh build >build/wine10.log 2>&1 &
wine10_build=$!
# Parts running beside the foreground one, each a process group of its own.
background=()
stop_all() {
  local pid
  for pid in "$guest_build" "$wine10_build" "${background[@]}"; do
    kill -- -"$pid" 2>/dev/null
  done
}
trap stop_all EXIT

build() {
  local preset
  for preset in "$@"; do
    { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; } || {
      echo "build of preset $preset failed"
      echo "0 passed, 1 failed"
      exit 1
    }
  done
}

# part NAME TITLE PRESET [WRAPPER...]: one ctest preset, its output under a
# header in $parts/NAME.log and its counts ("passed failed") in
# $parts/NAME.counts.
part() {
  local name=$1 title=$2 preset=$3 log summary bad total
  shift 3
  log=$parts/$name.log
  echo "=== $title (ctest --preset $preset) ===" >"$log"
  "$@" ctest --preset "$preset" >>"$log" 2>&1
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1)
  if [ -z "$summary" ]; then
    echo "ctest --preset $preset ($title) gave no summary" >>"$log"
    echo "0 1" >"$parts/$name.counts"
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
  [ "$bad" -eq 0 ] || echo "=== $bad failed under: $title ===" >>"$log"
  echo "$((total - bad)) $bad" >"$parts/$name.counts"
}

# in_background NAME TITLE PRESET [WRAPPER...]: part, beside the rest.
in_background() {
  set -m  # a process group of its own, ended with it by stop_all
  part "$@" &
  background+=($!)
  set +m
  echo "--- $2: running beside the rest"
}

passed=0
failed=0
# show NAME [PID]: waits for the part (when PID is given), then shows its
# output and adds its counts to the totals.
show() {
  local name=$1 p=0 f=1
  [ $# -lt 2 ] || wait "$2"
  cat "$parts/$name.log" 2>/dev/null || echo "=== part $name left no output ==="
  [ ! -s "$parts/$name.counts" ] || read -r p f <"$parts/$name.counts"
  passed=$((passed + p))
  failed=$((failed + f))
}

# The guest run needs the shipped programs and the x86_64 test drivers.
build win64 win32
in_background win32 "deliverables, release and the i686 programs in the guest" win32
win32_part=$!
build host fuzz
in_background host "host unit tests" host
host_part=$!
in_background fuzz "fuzzers" fuzz
fuzz_part=$!

# Each Wine in a session of its own: one display, one fresh prefix, one
# wineserver.
part wine8 "Windows tests, Wine 8 (Debian 12)" win64 bash scripts/wine-session.sh
show host "$host_part"
show fuzz "$fuzz_part"
show wine8

if wait "$wine10_build"; then
  part wine10 "Windows tests, Wine 10 (Debian 13 chroot)" win64-wine10 \
    bash scripts/wine10.sh run bash scripts/wine-session.sh
  show wine10
else
  echo "making the Wine 10 stand-in failed:"
  tail -n 20 build/wine10.log
  failed=$((failed + 1))
fi

show win32 "$win32_part"
if ! wait "$guest_build"; then
  echo "making the guest for the 32-bit tests failed:"
  tail -n 20 build/win32-guest.log
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
