# shellcheck shell=bash
# Sourced by the scripts that clean up in an EXIT trap.
#
#   die_by_signal SIGNAL...   each SIGNAL (INT, TERM) ends the shell by that
#                             same signal once its foreground command has
#                             ended, after its EXIT trap: a calling shell
#                             then stops too (Ctrl-C ends the whole test
#                             command), where an exit status such as 130
#                             would let it carry on.
die_by_signal() {
  local signal
  for signal in "$@"; do
    # shellcheck disable=SC2064  # the signal's name is fixed now, on purpose
    trap "trap - $signal; kill -$signal \$BASHPID" "$signal"
  done
}
