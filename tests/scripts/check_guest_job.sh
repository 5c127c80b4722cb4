#!/usr/bin/env bash
# The values win32-guest.sh writes into the guest's shell code (job.env, and
# the program and arguments of `run`) read back, under the guest's /bin/sh,
# as the very same text, and run nothing; job.sh itself is fixed text.
# Nothing boots: the job files are written and read here.
# Usage: check_guest_job.sh SOURCE_DIR
set -u
source_dir=$(readlink -f "$1")
. "$source_dir/tests/release/lib.sh"
make_scratch
ran=$scratch/ran

# Only the functions: sourcing runs no command.
ORVALEN_GUEST_CACHE=$scratch/cache . "$source_dir/scripts/win32-guest.sh" || { fail "cannot source win32-guest.sh"; finish x; }
set +e

values=(
  "Kel varo.exe"
  "\$(touch $ran.1).exe"
  "\`touch $ran.2\`"
  "it's \"quoted\"; touch $ran.3"
  "'; touch $ran.4; '"
  "two
lines \\ \$HOME"
  ""
  "-n"
)
# Every value as the program, as an argument and in job.env.
for i in "${!values[@]}"; do
  share=$scratch/share-$i
  mkdir -p "$share"
  ORVALEN_WAIT_SCALE=${values[$i]} write_run_job "$share" 180 "${values[$i]}" plain "${values[@]}"
  for file in job.sh job.env run.env; do
    sh -n "$share/$file" || fail "case $i: $file does not parse"
  done
  # An empty setting means the default.
  expected=$(printf '%s\0' "${values[$i]}" 180 "${values[$i]:-15}" plain "${values[@]}" | od -c)
  got=$(cd "$scratch" && sh -c '. "$1/job.env" && . "$1/run.env" &&
    printf "%s\0" "$program" "$limit" "$ORVALEN_WAIT_SCALE" "$@"' sh "$share" | od -c)
  [ "$got" = "$expected" ] || fail "case $i: the values read back differ:
$(diff <(echo "$expected") <(echo "$got"))"
  cmp -s "$share/job.sh" "$scratch/share-0/job.sh" || fail "case $i: job.sh depends on the values"
done
made=$(ls "$ran".* 2>/dev/null)
[ -z "$made" ] || fail "the values ran commands: $made"

finish "guest job files"
