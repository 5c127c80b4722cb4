#!/usr/bin/env bash
# The guest run (scripts/win32-guest.sh tests OUT PROGRAMS DRIVERS
# NAME=FILTER...), handed the files in INSTALLERS beside the drivers, and
# with the Inno Setup installers an earlier run compiled from the very same
# files, when there are some:
#
#   run.sh INSTALLERS OUT PROGRAMS DRIVERS NAME=FILTER...
#
# installer_test compiles each Inno Setup installer in the guest the first
# time a case needs it (the compiler is 32-bit; its cost under the emulated
# CPU: docs/test-command.md), four in a run; installer_close_test compiles
# one more, the example's close alone (close-only.iss). What they compile depends only on the
# compiler, the example, the programs, the title's stand-in and the
# driver's own options, and every one of them builds byte for byte the same
# from any clone. So the installers are kept beside the guest, under a hash
# of those files, and handed in with them; any change to one of them
# compiles afresh. The guest's cache rule removes them with the guest
# (`scripts/win32-guest.sh clean`).
set -u
[ $# -ge 5 ] || { echo "usage: $0 INSTALLERS OUT PROGRAMS DRIVERS NAME=FILTER..." >&2; exit 2; }
installers=$(readlink -f "$1") out=$2 programs=$(readlink -f "$3") drivers=$(readlink -f "$4")
shift 4
here=$(dirname "$(readlink -f "$0")")
guest=$here/../../scripts/win32-guest.sh

files=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-guest-files.XXXXXX") || exit 1
trap 'rm -rf "$files"' EXIT
# shellcheck source=../../scripts/lib/signals.sh
. "$here/../../scripts/lib/signals.sh"
die_by_signal INT TERM
cp -r "$installers/." "$files/"

# The key, or none (and nothing kept) when one of the files is missing.
key=$(set -o pipefail
      { (cd "$installers" && find Orvalen.iss close-only.iss innosetup -type f -print0 | sort -z | xargs -0 sha256sum) &&
        sha256sum "$programs/Kelvaro.exe" "$programs/Dunmora.exe" \
          "$drivers/fake_target.exe" "$drivers/installer_test.exe" \
          "$drivers/installer_close_test.exe" | cut -d' ' -f1; } |
      sha256sum | cut -c1-16) || key=
kept=$(bash "$guest" path)/inno-setups
if [ -n "$key" ] && [ -d "$kept/$key" ]; then
  cp "$kept/$key"/*-inno.exe "$files/" && echo "Inno Setup installers from $kept/$key"
fi

rm -rf "$out/made"
status=0
ORVALEN_GUEST_FILES=$files bash "$guest" tests "$out" "$programs" "$drivers" "$@" || status=$?

# What this run compiled, added to the kept set of its key, which replaces
# any other key's (one set is enough). Only from a passing driver, and best
# effort: the cache may not be ours to write.
keep() {
  local new
  mkdir -p "$kept" 2>/dev/null && new=$(mktemp -d "$kept/.new.XXXXXX" 2>/dev/null) || return 0
  if { [ ! -d "$kept/$key" ] || cp -r "$kept/$key/." "$new/"; } &&
     cp "$out/made"/*-inno.exe "$new/" && chmod 755 "$new"; then
    find "$kept" -mindepth 1 -maxdepth 1 ! -name "$key" ! -name '.new.*' -exec rm -rf {} +
    rm -rf "${kept:?}/$key"
    mv -T "$new" "$kept/$key" 2>/dev/null && echo "Inno Setup installers kept in $kept/$key"
  fi
  rm -rf "$new"
  # What an ended run left half made.
  find "$kept" -mindepth 1 -maxdepth 1 -name '.new.*' -mmin +60 -exec rm -rf {} + 2>/dev/null
}
if [ -n "$key" ] && [ "$(cat "$out/installer_test.status" 2>/dev/null)" = 0 ] &&
   compgen -G "$out/made/*-inno.exe" >/dev/null; then
  keep
fi
exit "$status"
