#!/usr/bin/env bash
# Checks the installer examples as the engines built them (installer/):
# what wixl 0.101 would otherwise get wrong silently, the NSIS installers'
# bitness, and the disc image's layout and dates.
#   check_installers.sh EXAMPLES_DIR DISC.iso VERSION
set -u
. "$(dirname "$0")/../release/lib.sh"
dir=$1 iso=$2 version=$3

for arch in x86 x64; do
  msi=$dir/Orvalen-$version-$arch.msi
  [ -f "$msi" ] || { fail "no $msi"; continue; }
  platform=$(msiinfo suminfo "$msi" | sed -n 's/^Template: \([^;]*\);.*/\1/p')
  want=Intel; [ "$arch" = x64 ] && want=x64
  [ "$platform" = "$want" ] || fail "$arch package's platform is '$platform'"
  # The custom actions at their explicit places, between InstallInitialize
  # and RemoveFiles, with their conditions; the old version removed first.
  sequence=$(msiinfo export "$msi" InstallExecuteSequence | tail -n +4 | tr -d '\r')
  at() { awk -F'\t' -v a="$1" '$1 == a { print $3 }' <<<"$sequence"; }
  when() { awk -F'\t' -v a="$1" '$1 == a { print $2 }' <<<"$sequence"; }
  [ "$(at CloseLauncher)" = 3450 ] || fail "$arch: CloseLauncher at '$(at CloseLauncher)'"
  [ "$(at RunCleanup)" = 3460 ] || fail "$arch: RunCleanup at '$(at RunCleanup)'"
  [ "$(at InstallInitialize)" = 1500 ] && [ "$(at RemoveFiles)" = 3500 ] ||
    fail "$arch: InstallInitialize/RemoveFiles moved"
  [ "$(at RemoveExistingProducts)" -lt 1500 ] || fail "$arch: the old version is removed late"
  [ "$(when CloseLauncher)" = 'REMOVE="ALL"' ] ||
    fail "$arch: CloseLauncher when '$(when CloseLauncher)'"
  [ "$(when RunCleanup)" = 'REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE' ] ||
    fail "$arch: RunCleanup when '$(when RunCleanup)'"
  # 1089: a DLL from the Binary table, deferred, impersonated, result ignored.
  # 3154: an installed file's program, deferred, not impersonated, ignored.
  actions=$(msiinfo export "$msi" CustomAction | tail -n +4 | tr -d '\r' | cut -f1-3 | sort)
  [ "$actions" = $'CloseLauncher\t1089\tCloseLauncherDll\nRunCleanup\t3154\tDunmoraExe' ] ||
    fail "$arch: custom actions '$actions'"
  # The record: Permanent (16) and in the 32-bit view (no 256), whatever
  # the package's bitness.
  record=$(msiinfo export "$msi" Component | awk -F'\t' '$1 == "Record" { print $4 }')
  [ $((record & 16)) -eq 16 ] || fail "$arch: the Record component is not Permanent ($record)"
  [ $((record & 256)) -eq 0 ] || fail "$arch: the Record component is 64-bit ($record)"

  setup=$dir/Orvalen-$version-$arch-setup.exe
  machine=$(x86_64-w64-mingw32-objdump -f "$setup" 2>/dev/null | sed -n 's/.*file format //p')
  want=pei-i386; [ "$arch" = x64 ] && want=pei-x86-64
  [ "$machine" = "$want" ] || fail "$setup is '$machine'"
done

# The disc: its layout; and the mastering script's dates, which a DOS date
# must hold: a reproducible build's time 0 becomes 1980-01-02, a later
# time stays as it is.
listing() { xorriso -indev "$1" -find / -exec lsdl -- 2>/dev/null; }
built=$(listing "$iso")
for entry in /autorun.inf /Kelvaro.exe /Application/Torvane.exe; do
  grep -q " '$entry'$" <<<"$built" || fail "the disc has no $entry"
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/disc/Application" && : >"$scratch/disc/Application/Torvane.exe"
for case in "0 Jan  2  1980" "1700000000 Nov 14  2023"; do
  epoch=${case%% *} date=${case#* }
  SOURCE_DATE_EPOCH=$epoch bash "$(dirname "$0")/../../installer/disc/master-disc.sh" \
    "$scratch/disc" "$scratch/disc.iso" 2>/dev/null || fail "mastering at $epoch failed"
  dates=$(listing "$scratch/disc.iso" | awk '{ print $(NF-3), $(NF-2), $(NF-1) }' | sort -u)
  [ "$dates" = "$(awk '{ print $1, $2, $3 }' <<<"$date")" ] ||
    fail "SOURCE_DATE_EPOCH=$epoch gave the dates '$dates'"
done
finish installers
