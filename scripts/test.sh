#!/usr/bin/env bash
# Builds every preset and runs every test: host unit tests (ASan/UBSan), the
# fuzzers' short runs, the Windows-side tests under Wine, then the win32
# preset's: the deliverables' file checks, the release package's checks
# (signing included) and the Windows tests against the shipped 32-bit
# programs in an emulated guest.
# Ends with one line: "N passed, M failed" (ctest entries).
set -u
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

# The guest for the 32-bit programs is made once per machine (10-20 minutes)
# and cached: make it, if needed, while the presets build.
mkdir -p build
setsid bash scripts/win32-guest.sh build >build/win32-guest.log 2>&1 &
guest_build=$!
trap 'kill -- -"$guest_build" 2>/dev/null' EXIT

for preset in host fuzz win32 win64; do
  { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; } || {
    echo "build of preset $preset failed"
    echo "0 passed, 1 failed"
    exit 1
  }
done

if ! wait "$guest_build"; then
  echo "making the guest for the 32-bit tests failed:"
  tail -n 20 build/win32-guest.log
fi

. scripts/wine-session.sh
wine_session_start

passed=0
failed=0
for preset in host fuzz win64 win32; do
  log=$(mktemp)
  ctest --preset "$preset" 2>&1 | tee "$log"
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1)
  if [ -z "$summary" ]; then
    echo "ctest --preset $preset gave no summary"
    failed=$((failed + 1))
  else
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  rm -f "$log"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
