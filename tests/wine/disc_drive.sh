#!/usr/bin/env bash
# Runs a Windows test with two CD-ROM drives, D: and E:, in a Wine session
# of its own, both empty at first (wine_session_cdrom_drives): the test puts
# a disc in a drive by moving a folder into its slot. ORVALEN_DISC_SLOT and
# ORVALEN_SECOND_DISC_SLOT give D:'s and E:'s slots as Windows paths. With
# --image, a disc image's files (extracted with their dates) wait beside the
# slots, in ORVALEN_DISC_IMAGE.
#   disc_drive.sh [--image ISO] EXE [ARGS...]
set -eu
. "$(dirname "$(readlink -f "$0")")/../../scripts/wine-session.sh"
wine_session_fixed_layout "$@"
wine_check_version
iso=
if [ "${1:-}" = --image ]; then
  iso=$2
  shift 2
fi
wine_session_start
work=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-disc.XXXXXX")
finish() {
  chmod -R u+w "$work" && rm -rf "$work"
  wine_session_stop
}
trap finish EXIT
if [ -n "$iso" ]; then
  xorriso -osirrox on -indev "$iso" -extract / "$work/image" 2>/dev/null
  ORVALEN_DISC_IMAGE=$(wine winepath -w "$work/image" | tr -d '\r')
  export ORVALEN_DISC_IMAGE
fi
ORVALEN_DISC_SLOT=$(wine winepath -w "$work/disc-d" | tr -d '\r')
ORVALEN_SECOND_DISC_SLOT=$(wine winepath -w "$work/disc-e" | tr -d '\r')
export ORVALEN_DISC_SLOT ORVALEN_SECOND_DISC_SLOT
wine_session_cdrom_drives "$work" d e
status=0
wine "$@" || status=$?
exit "$status"
