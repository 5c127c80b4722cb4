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
  table() { msiinfo export "$msi" "$1" | tail -n +4 | tr -d '\r'; }
  # row TABLE KEY N: the Nth column of the row whose first column is KEY.
  row() { table "$1" | awk -F'\t' -v k="$2" -v n="$3" '$1 == k { print $n }'; }
  at() { row InstallExecuteSequence "$1" 3; }
  when() { row InstallExecuteSequence "$1" 2; }
  # The user's code: found in the record (the 32-bit view, raw) right
  # after AppSearch and kept when none is given; the placeholder only when
  # neither; both properties secure, so an elevated install keeps them.
  [ "$(at AppSearch)" = 50 ] && [ "$(at KeepUserCode)" = 51 ] && [ "$(at DefaultUserCode)" = 52 ] ||
    fail "$arch: the user code's actions at '$(at KeepUserCode)' '$(at DefaultUserCode)'"
  [ "$(when KeepUserCode)" = 'NOT USERCODE AND RECORDEDUSERCODE' ] &&
    [ "$(when DefaultUserCode)" = 'NOT USERCODE' ] || fail "$arch: the user code's conditions"
  [ "$(row AppSearch RECORDEDUSERCODE 2)" = RecordedUserCode ] ||
    fail "$arch: no search fills RECORDEDUSERCODE"
  [ "$(table RegLocator | grep -P '^RecordedUserCode\t')" = \
    $'RecordedUserCode\t2\tSOFTWARE\\Quillery\\Orvalen\tUser Code\t2' ] ||
    fail "$arch: the user code's search is '$(table RegLocator)'"
  [ -z "$(row Property USERCODE 2)" ] || fail "$arch: USERCODE has a value in the Property table"
  secure=";$(row Property SecureCustomProperties 2);"
  [[ $secure == *";USERCODE;"* && $secure == *";RECORDEDUSERCODE;"* ]] ||
    fail "$arch: SecureCustomProperties '$secure'"
  # The launcher closed before InstallValidate, on every run; the cleanup
  # at its explicit place between InstallInitialize and RemoveFiles; the
  # old version removed right after InstallValidate.
  [ "$(at CloseLauncher)" = 1399 ] && [ "$(at InstallValidate)" = 1400 ] ||
    fail "$arch: CloseLauncher at '$(at CloseLauncher)'"
  [ -z "$(when CloseLauncher)" ] || fail "$arch: CloseLauncher when '$(when CloseLauncher)'"
  [ "$(at RunCleanup)" = 3460 ] || fail "$arch: RunCleanup at '$(at RunCleanup)'"
  [ "$(at InstallInitialize)" = 1500 ] && [ "$(at RemoveFiles)" = 3500 ] ||
    fail "$arch: InstallInitialize/RemoveFiles moved"
  [ "$(at RemoveExistingProducts)" = 1401 ] ||
    fail "$arch: the old version is removed at '$(at RemoveExistingProducts)'"
  [ "$(when RunCleanup)" = 'REMOVE~="ALL" AND NOT UPGRADINGPRODUCTCODE' ] ||
    fail "$arch: RunCleanup when '$(when RunCleanup)'"
  # 65: a DLL from the Binary table, immediate (so impersonated), ignored.
  # 3154: an installed file's program, deferred, not impersonated, ignored.
  # 51: a property set.
  actions=$(table CustomAction | cut -f1-3 | sort)
  [ "$actions" = $'CloseLauncher\t65\tCloseLauncherDll\nDefaultUserCode\t51\tUSERCODE\nKeepUserCode\t51\tUSERCODE\nRunCleanup\t3154\tDunmoraExe' ] ||
    fail "$arch: custom actions '$actions'"
  # Another build of the same version upgrades (the maximum inclusive).
  upgrade=$(table Upgrade | awk -F'\t' '$7 == "WIX_UPGRADE_DETECTED" { print $3, $5 }')
  read -r max flags <<<"$upgrade"
  [ "$max" = "$version" ] && [ $((flags & 512)) -eq 512 ] ||
    fail "$arch: the upgrade row is '$upgrade'"
  # The record: Permanent (16); every component 32-bit (no 256), in a
  # 64-bit package too: the programs and the record are 32-bit.
  record=$(row Component Record 4)
  [ $((record & 16)) -eq 16 ] || fail "$arch: the Record component is not Permanent ($record)"
  while IFS=$'\t' read -r component _ _ attributes _ _; do
    [ $((attributes & 256)) -eq 0 ] || fail "$arch: the $component component is 64-bit"
  done < <(table Component)
  # A plain shortcut to the installed launcher, not an advertised one (a
  # feature as Target), starting in the title's folder, in a component of
  # its own whose key path is a per-user registry value.
  [ "$(table Shortcut | cut -f1-5,12)" = \
    $'StartOrvalen\tProgramMenuFolder\tOrvalen\tShortcut\t[#KelvaroExe]\tAPPLICATIONDIR' ] ||
    fail "$arch: the shortcut is '$(table Shortcut)'"
  keypath=$(row Component Shortcut 6) attributes=$(row Component Shortcut 4)
  [ $((${attributes:-0} & 4)) -eq 4 ] && [ "$(row Registry "$keypath" 2)" = 1 ] ||
    fail "$arch: the shortcut's component has no per-user key path"
  [ -z "$(table File | awk -F'\t' '$2 == "Shortcut"')" ] ||
    fail "$arch: the shortcut's component holds a file"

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
