#!/usr/bin/env bash
# Builds Orvalen.wxs into a Windows Installer package with msitools' wixl,
# then sets in the package's tables what wixl 0.101 leaves out or gets
# wrong, each of which WiX 3's candle and light do themselves:
#   - the Record component's Permanent bit (Component.Attributes 16):
#     wixl ignores Permanent="yes" with only a warning;
#   - the shortcut's Target, the installed Kelvaro.exe ([#KelvaroExe]): a
#     feature there would make it an advertised shortcut;
#   - RemoveExistingProducts right after InstallValidate: wixl places it
#     there or after InstallFinalize depending on the rest of the file;
#   - AllowSameVersionUpgrades (Upgrade.Attributes 512, the installed
#     version's maximum inclusive), which wixl ignores;
#   - USERCODE and RECORDEDUSERCODE in SecureCustomProperties (Secure="yes"),
#     which wixl ignores: without it an elevated install drops the user code
#     given to its interface.
#
#   build-msi.sh OUT.msi x86|x64 VERSION PROGRAMS TITLE
# PROGRAMS: folder holding Kelvaro.exe, Dunmora.exe and CloseLauncher.dll;
# TITLE: folder holding Torvane.exe. Any relative or absolute paths.
#
# ORVALEN_TEST_RECORD_VIEW=64 (our tests only: their x86_64 programs read
# the 64-bit view) also marks the Record component 64-bit (256) and makes
# the user code's search read the 64-bit view (RegLocator.Type 16).
set -eu
[ $# -eq 5 ] || { echo "usage: $0 OUT.msi x86|x64 VERSION PROGRAMS TITLE" >&2; exit 2; }
out=$(realpath -m "$1") arch=$2 version=$3
wxs=$(dirname "$(readlink -f "$0")")/Orvalen.wxs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# wixl refuses absolute Source paths: run it where relative ones reach both.
programs=$(realpath --relative-to=/ "$4") title=$(realpath --relative-to=/ "$5")
(cd / && wixl -a "$arch" -D ProductVersion="$version" -D Programs="$programs" \
   -D Title="$title" -o "$work/out.msi" "$wxs") 2>"$work/wixl.log" ||
  { cat "$work/wixl.log" >&2; exit 1; }
msi=$work/out.msi

# column TABLE KEY N: the Nth column of the row whose first column is KEY
# (the export's first three lines are its header).
column() {
  msiinfo export "$msi" "$1" | tail -n +4 | tr -d '\r' |
    awk -F'\t' -v key="$2" -v n="$3" '$1 == key { print $n }'
}
query() { msibuild "$msi" -q "$1"; }

attributes=$(column Component Record 4)
[ -n "$attributes" ] || { echo "$0: no Record component in the package" >&2; exit 1; }
attributes=$((attributes | 16))
if [ "${ORVALEN_TEST_RECORD_VIEW:-32}" = 64 ]; then
  attributes=$((attributes | 256))
  query "UPDATE RegLocator SET Type = 18 WHERE Signature_ = 'RecordedUserCode'"
fi
query "UPDATE Component SET Attributes = $attributes WHERE Component = 'Record'"

[ -n "$(column Shortcut StartOrvalen 1)" ] || { echo "$0: no shortcut StartOrvalen" >&2; exit 1; }
query "UPDATE Shortcut SET Target = '[#KelvaroExe]' WHERE Shortcut = 'StartOrvalen'"

query "UPDATE InstallExecuteSequence SET Sequence = 1401 WHERE Action = 'RemoveExistingProducts'"

# Upgrade's attributes are part of its key: the row is replaced, not updated.
upgrade() {
  msiinfo export "$msi" Upgrade | tail -n +4 | tr -d '\r' |
    awk -F'\t' -v n="$1" '$7 == "WIX_UPGRADE_DETECTED" { print $n }'
}
code=$(upgrade 1) max=$(upgrade 3) flags=$(upgrade 5)
[ -n "$code" ] && [ -n "$max" ] || { echo "$0: no upgrade row in the package" >&2; exit 1; }
query "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'"
query "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty)
       VALUES ('$code', '$max', $((flags | 512)), 'WIX_UPGRADE_DETECTED')"

secure=$(column Property SecureCustomProperties 2)
if [ -n "$secure" ]; then
  query "UPDATE Property SET Value = '$secure;USERCODE;RECORDEDUSERCODE'
         WHERE Property = 'SecureCustomProperties'"
else
  query "INSERT INTO Property (Property, Value)
         VALUES ('SecureCustomProperties', 'USERCODE;RECORDEDUSERCODE')"
fi
mv "$msi" "$out"
