#!/usr/bin/env bash
# Runs a Windows test with two CD-ROM drives, D: and E:, in a Wine prefix of
# its own (HKLM\Software\Wine\Drives "d:"="cdrom", "e:"="cdrom" and the
# dosdevices links), both empty at first: each link points at a slot that
# is not there. The test puts a disc in a drive by moving a folder into its
# slot; ORVALEN_DISC_SLOT and ORVALEN_SECOND_DISC_SLOT give D:'s and E:'s
# slots as Windows paths. With --image, a disc image's files (extracted with
# their dates) wait beside the slots, in ORVALEN_DISC_IMAGE.
#   disc_drive.sh [--image ISO] EXE [ARGS...]
# In a Wine session of its own: Wine's mount manager reads the drive types
# and lists the drives as its session starts.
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
for drive in d e; do
  link=$WINEPREFIX/dosdevices/$drive:
  if [ -e "$link" ] || [ -L "$link" ]; then
    echo "disc_drive: the fresh prefix has a drive ${drive^^}: already" >&2
    exit 1
  fi
  ln -s "$work/disc-$drive" "$link"
  wine reg add 'HKLM\Software\Wine\Drives' /v "$drive:" /d cdrom /f >/dev/null
done
if [ -n "$iso" ]; then
  xorriso -osirrox on -indev "$iso" -extract / "$work/image" 2>/dev/null
  ORVALEN_DISC_IMAGE=$(wine winepath -w "$work/image" | tr -d '\r')
  export ORVALEN_DISC_IMAGE
fi
ORVALEN_DISC_SLOT=$(wine winepath -w "$work/disc-d" | tr -d '\r')
ORVALEN_SECOND_DISC_SLOT=$(wine winepath -w "$work/disc-e" | tr -d '\r')
export ORVALEN_DISC_SLOT ORVALEN_SECOND_DISC_SLOT
# The session that made the prefix ends (its server writes the registry out
# as it is ended) and a new one starts, with D: and E: CD-ROM drives.
wineserver -k
wineserver -w
wineserver -p
status=0
wine "$@" || status=$?
exit "$status"
