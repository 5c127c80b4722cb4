#!/usr/bin/env bash
# Longer fuzzing than ctest's short runs: builds the fuzz preset, then runs
# each fuzzer for the given time with two workers (one per core) on a
# scratch copy of the committed seeds, so that the seeds stay as they are.
# Usage: scripts/fuzz.sh [seconds per target, default 600]
# Everything lands in build/fuzz/long/<target>/ (corpus, crashes, logs).
set -u
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-600}
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [seconds per target]"; exit 2; }

{ cmake --preset fuzz >/dev/null && cmake --build --preset fuzz; } || exit 1

failed=0
for target in record_read own_folder locate; do
  dir=$root/build/fuzz/long/$target
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/crashes" "$dir/logs"
  cp "$root/tests/fuzz/corpus/$target/"* "$dir/corpus/"
  echo "== $target: ${seconds}s, 2 workers"
  # Each job writes fuzz-<n>.log in the current directory.
  (cd "$dir/logs" && "$root/build/fuzz/bin/${target}_fuzzer" -jobs=2 -workers=2 \
      -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$dir/crashes/" "$dir/corpus" >/dev/null 2>&1)
  grep -h -E '^#[0-9]+.*DONE' "$dir/logs"/fuzz-*.log
  found=$(find "$dir/crashes" -type f | sort)
  if [ -n "$found" ]; then
    failed=1
    echo "$target found faults; reports in $dir/logs, inputs:"
    sed 's/^/  /' <<<"$found"
  fi
  echo "$(find "$dir/corpus" -type f | wc -l) inputs in $dir/corpus"
done

[ "$failed" -eq 0 ] && echo "no faults found" || echo "faults found (see above)"
exit "$failed"
