#!/usr/bin/env bash
# Builds every preset and runs every test: host unit tests (ASan/UBSan), the
# fuzzers' short runs, the deliverables' file checks and the release
# package's checks, signing included (win32), then the Windows-side tests
# under Wine.
# Ends with one line: "N passed, M failed" (ctest entries).
set -u
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

for preset in host fuzz win32 win64; do
  { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; } || {
    echo "build of preset $preset failed"
    echo "0 passed, 1 failed"
    exit 1
  }
done

. scripts/wine-session.sh
wine_session_start

passed=0
failed=0
for preset in host fuzz win32 win64; do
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
