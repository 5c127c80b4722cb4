#!/usr/bin/env bash
# One driver's result from the guest run: its output, and its status as
# ours. No status means the run never reached it (or the guest was ended).
set -u
results=$1
driver=$2
if [ -f "$results/$driver.log" ]; then cat "$results/$driver.log"; fi
if [ ! -s "$results/$driver.status" ]; then
  echo "$driver: no result from the guest run; see $results/job.log and $results/console.log"
  exit 1
fi
exit "$(cat "$results/$driver.status")"
