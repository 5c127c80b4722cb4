#!/usr/bin/env bash
# Builds every preset and runs every test: host unit tests (ASan/UBSan), the
# fuzzers' short runs, the Windows-side tests under Wine 8 and again under
# Wine 10 (each in a session of its own), then the win32 preset's: the
# deliverables' file checks, the release package's checks (signing
# included) and the Windows tests against the shipped 32-bit programs in an
# emulated guest.
# Ends with one line: "N passed, M failed" (ctest entries).
set -u
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

# The guest for the 32-bit programs (10-20 minutes) and the Wine 10 chroot
# (about 5) are made once per machine and cached: make them, if needed,
# while the presets build.
mkdir -p build
setsid bash scripts/win32-guest.sh build >build/win32-guest.log 2>&1 &
guest_build=$!
setsid bash scripts/wine10.sh build >build/wine10.log 2>&1 &
wine10_build=$!
trap 'kill -- -"$guest_build" -"$wine10_build" 2>/dev/null' EXIT

for preset in host fuzz win32 win64; do
  { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; } || {
    echo "build of preset $preset failed"
    echo "0 passed, 1 failed"
    exit 1
  }
done

passed=0
failed=0
# run_ctest TITLE PRESET [WRAPPER...]: one ctest preset, its entries added
# to the totals.
run_ctest() {
  local title=$1 preset=$2 log summary bad total
  shift 2
  echo "=== $title (ctest --preset $preset) ==="
  log=$(mktemp)
  "$@" ctest --preset "$preset" 2>&1 | tee "$log"
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1)
  if [ -z "$summary" ]; then
    echo "ctest --preset $preset ($title) gave no summary"
    failed=$((failed + 1))
  else
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    [ "$bad" -eq 0 ] || echo "=== $bad failed under: $title ==="
  fi
  rm -f "$log"
}

run_ctest "host unit tests" host
run_ctest "fuzzers" fuzz
# Each Wine in a session of its own: one display, one fresh prefix, one
# wineserver.
run_ctest "Windows tests, Wine 8 (Debian 12)" win64 bash scripts/wine-session.sh

if wait "$wine10_build"; then
  run_ctest "Windows tests, Wine 10 (Debian 13 chroot)" win64-wine10 \
    bash scripts/wine10.sh run bash scripts/wine-session.sh
else
  echo "making the Wine 10 stand-in failed:"
  tail -n 20 build/wine10.log
  failed=$((failed + 1))
fi

if ! wait "$guest_build"; then
  echo "making the guest for the 32-bit tests failed:"
  tail -n 20 build/win32-guest.log
fi
run_ctest "deliverables, release and the i686 programs in the guest" win32

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
