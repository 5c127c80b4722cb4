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
status=$(cat "$results/$driver.status")
if [ "$status" != 0 ] && [ -f "$results/$driver.processes.txt" ]; then
  echo "$driver: the guest's processes and screen as it failed: $results/$driver.processes.txt, $results/$driver.screen.xwd"
fi
exit "$status"
