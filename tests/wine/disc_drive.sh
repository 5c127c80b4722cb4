#!/usr/bin/env bash
# Runs a Windows test with a disc image as drive D: of the Wine prefix, of
# type cdrom (HKLM\Software\Wine\Drives "d:"="cdrom" and the dosdevices
# link), the disc out at first: the link points at an empty slot, and the
# image's files (extracted with their dates) wait beside it. The test puts
# the disc in by moving them into the slot; ORVALEN_DISC_IMAGE and
# ORVALEN_DISC_SLOT give both folders' Windows paths.
#   disc_drive.sh ISO EXE [ARGS...]
# In a Wine session of its own: Wine's mount manager reads the drive types
# as its session starts.
set -eu
. "$(dirname "$(readlink -f "$0")")/../../scripts/wine-session.sh"
wine_session_fixed_layout "$@"
wine_check_version
iso=$1
shift
wine_session_start
link=$WINEPREFIX/dosdevices/d:
if [ -e "$link" ] || [ -L "$link" ]; then
  echo "disc_drive: the fresh prefix has a drive D: already" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-disc.XXXXXX")
finish() {
  chmod -R u+w "$work" && rm -rf "$work"
  wine_session_stop
}
trap finish EXIT
xorriso -osirrox on -indev "$iso" -extract / "$work/image" 2>/dev/null
ln -s "$work/disc" "$link"
wine reg add 'HKLM\Software\Wine\Drives' /v d: /d cdrom /f >/dev/null
ORVALEN_DISC_IMAGE=$(wine winepath -w "$work/image" | tr -d '\r')
ORVALEN_DISC_SLOT=$(wine winepath -w "$work/disc" | tr -d '\r')
export ORVALEN_DISC_IMAGE ORVALEN_DISC_SLOT
# The session that made the prefix ends (its server writes the registry out
# as it is ended) and a new one starts, with D: a CD-ROM drive.
wineserver -k
wineserver -w
wineserver -p
status=0
wine "$@" || status=$?
exit "$status"
