#!/usr/bin/env bash
# Benchmarks the deliverables and writes docs/benchmarks.md:
#   bash bench/run.sh
# Builds what it needs (presets win32 and win64), then runs bench_driver
# once under Wine, in a fresh prefix with its own Xvfb and wineserver: the
# launch, prompt and cleanup timings and the resident cost, on the x86_64
# build (this machine runs no 32-bit code); the sizes are those of the
# 32-bit deliverables. Fewer runs for a quick try (the figures are then not
# the ones to publish): BENCH_RUNS=5 BENCH_RESIDENT_RUNS=1 bash bench/run.sh
# BENCH_BEFORE=REV also builds the launcher as it was at that revision (from
# `git archive`, in build/bench-before) and measures it beside today's, in
# the same rounds: a before/after under the same load.
set -u -o pipefail
# shellcheck source=../scripts/wine-session.sh
. "$(dirname "$0")/../scripts/wine-session.sh"
wine_session_fixed_layout "$@"
cd "$(dirname "$0")/.."
root=$PWD

die() {
  echo "bench/run.sh: $*" >&2
  exit 1
}

runs=${BENCH_RUNS:-30}
before_rev=${BENCH_BEFORE:-}
warmups=${BENCH_WARMUPS:-3}
resident_runs=${BENCH_RESIDENT_RUNS:-5}
resident_ms=${BENCH_RESIDENT_MS:-10000}

bash scripts/install-deps.sh || die "installing the dependencies failed"

# Wine first: without its session there is nothing to measure, so stop at
# once rather than after the builds.
wine_session_start || die "Wine could not start its session; nothing measured"
work=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-bench.XXXXXX")
finish() {
  wine_session_stop
  rm -rf "$work"
}
trap finish EXIT  # replaces the session's own trap, and calls it
# Two empty CD-ROM drives, for the prompt of a launcher whose recorded drive
# is gone: it looks for the disc on both.
wine_session_cdrom_drives "$work" d e || die "could not make the CD-ROM drives"

before_args=()
if [ -n "$before_rev" ]; then
  before_commit=$(git rev-parse --short "$before_rev^{commit}") || die "no revision $before_rev"
  before=$root/build/bench-before
  rm -rf "$before/src" && mkdir -p "$before/src" || die "cannot make $before"
  git archive "$before_commit" | tar -x -C "$before/src" || die "cannot export $before_commit"
  cmake -S "$before/src" -B "$before/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$before/src/cmake/toolchain-x86_64-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DORVALEN_TESTS=OFF >/dev/null &&
    cmake --build "$before/build" --target Kelvaro || die "building $before_commit failed"
fi

bench_programs=(launch_baseline launch_baseline_window prompt_baseline cleanup_baseline
  cleanup_baseline_window)
for preset in win32 win64; do
  targets=(Kelvaro Dunmora "${bench_programs[@]}")
  [ "$preset" = win64 ] && targets+=(stamp_target bench_driver)
  cmake --preset "$preset" >/dev/null || die "configuring preset $preset failed"
  cmake --build --preset "$preset" --target "${targets[@]}" || die "building preset $preset failed"
done

win() { winepath -w "$1" 2>/dev/null; }
# Every program is measured as it ships: stripped, like the 32-bit
# deliverables (the x86_64 build keeps its symbols for debugging the tests,
# and Wine reads the larger files more slowly).
programs=$work/programs
mkdir -p "$programs"
for program in build/win64/bin/Kelvaro.exe build/win64/bin/Dunmora.exe \
  build/win64/bench/{launch,cleanup}_baseline{,_window}.exe build/win64/bench/prompt_baseline.exe \
  build/win64/bench/stamp_target.exe; do
  x86_64-w64-mingw32-strip -o "$programs/$(basename "$program")" "$program" ||
    die "stripping $program failed"
done
if [ -n "$before_rev" ]; then
  x86_64-w64-mingw32-strip -o "$programs/Kelvaro-before.exe" "$before/build/bin/Kelvaro.exe" ||
    die "stripping the earlier launcher failed"
  before_args=(--kelvaro-before="$(win "$programs/Kelvaro-before.exe")")
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Running the benchmark under Wine (a few minutes)..."
timeout 1800 wine "$root/build/win64/bench/bench_driver.exe" \
  --kelvaro="$(win "$programs/Kelvaro.exe")" "${before_args[@]}" --dunmora="$(win "$programs/Dunmora.exe")" \
  --launch-baseline="$(win "$programs/launch_baseline.exe")" \
  --launch-baseline-window="$(win "$programs/launch_baseline_window.exe")" \
  --prompt-baseline="$(win "$programs/prompt_baseline.exe")" \
  --cleanup-baseline="$(win "$programs/cleanup_baseline.exe")" \
  --cleanup-baseline-window="$(win "$programs/cleanup_baseline_window.exe")" \
  --target="$(win "$programs/stamp_target.exe")" --out="$(win "$work/raw.tsv")" \
  --runs="$runs" --warmups="$warmups" --resident-runs="$resident_runs" \
  --resident-ms="$resident_ms" --clock-ticks="$(getconf CLK_TCK)" ||
  die "the benchmark driver failed"

# Where the launch time goes: the launchers again, each run traced by Wine
# (loader, process and module channels, timestamped), run by run in turn.
trace_runs=${BENCH_TRACE_RUNS:-10}
echo "Tracing $trace_runs starts of each launcher..."
trace_labels=(Kelvaro baseline)
trace_exes=("$programs/Kelvaro.exe" "$programs/launch_baseline.exe")
if [ -n "$before_rev" ]; then
  trace_labels=(Kelvaro "Kelvaro before ($before_commit)" baseline)
  trace_exes=("$programs/Kelvaro.exe" "$programs/Kelvaro-before.exe" "$programs/launch_baseline.exe")
fi
trace_logs=()
for i in "${!trace_exes[@]}"; do
  mkdir -p "$work/trace/$i/Application"
  cp "${trace_exes[$i]}" "$work/trace/$i/" && cp "$programs/stamp_target.exe" "$work/trace/$i/Application/Torvane.exe" ||
    die "cannot set up the traced launches"
  trace_logs[$i]=""
done
for run in $(seq "$trace_runs"); do
  for i in "${!trace_exes[@]}"; do
    log=$work/trace/$i/run-$run.log
    WINEDEBUG=+timestamp,+loaddll,+process,+module \
      wine "$(win "$work/trace/$i/$(basename "${trace_exes[$i]}")")" >/dev/null 2>"$log" &
    launcher=$!
    for _ in $(seq 200); do
      grep -qs "CreateProcessInternalW started process" "$log" && break
      sleep 0.05
    done
    sleep 0.3
    kill "$launcher" 2>/dev/null  # it stays resident, holding the mutex
    wait "$launcher" 2>/dev/null
    trace_logs[$i]+="$log,"
  done
done
trace_args=()
for i in "${!trace_exes[@]}"; do trace_args+=("${trace_labels[$i]}=${trace_logs[$i]}"); done
python3 bench/trace_start.py "${trace_args[@]}" >"$work/trace.md" || die "reading the traces failed"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The commit measured, and whether the tree differed from it: the figures
# are then those of a tree no commit holds.
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git status --porcelain 2>/dev/null)" ]; then
  commit="$commit, with changes on top of it that no commit holds"
fi

python3 bench/report.py \
  --raw "$work/raw.tsv" \
  --win32-bin build/win32/bin --win32-bench build/win32/bench \
  --runs "$runs" --warmups "$warmups" \
  --resident-runs "$resident_runs" --resident-ms "$resident_ms" \
  --clock-ticks "$(getconf CLK_TCK)" \
  --cpu "$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')" \
  --cores "$(nproc)" --wine "$(wine --version 2>/dev/null)" --kernel "$(uname -r)" \
  --load "$load_before" --load-after "$load_after" --commit "$commit" \
  --before-commit "${before_commit:-}" --trace-table "$work/trace.md" --trace-runs "$trace_runs" \
  >"$work/benchmarks.md" || die "writing the report failed"
mkdir -p docs
mv "$work/benchmarks.md" docs/benchmarks.md || die "cannot write docs/benchmarks.md"
cp "$work/raw.tsv" build/benchmark-samples.tsv  # every sample, for a closer look
echo "Wrote docs/benchmarks.md (samples in build/benchmark-samples.tsv)"
