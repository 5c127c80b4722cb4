#!/usr/bin/env bash
# Builds Orvalen.wxs into a Windows Installer package with msitools' wixl,
# then sets what wixl 0.101 leaves out: the Record component's Permanent bit
# (Component.Attributes 16), which wixl ignores with only a warning. WiX 3's
# candle and light honour Permanent="yes" themselves and need no such step.
#
#   build-msi.sh OUT.msi x86|x64 VERSION PROGRAMS TITLE
# PROGRAMS: folder holding Kelvaro.exe, Dunmora.exe and CloseLauncher.dll;
# TITLE: folder holding Torvane.exe. Any relative or absolute paths.
#
# ORVALEN_TEST_RECORD_VIEW=64 (our tests only: their x86_64 programs read
# the 64-bit view) also marks the Record component 64-bit (256).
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

attributes=$(msiinfo export "$work/out.msi" Component |
  awk -F'\t' '$1 == "Record" { print $4 }')
[ -n "$attributes" ] || { echo "$0: no Record component in the package" >&2; exit 1; }
attributes=$((attributes | 16))
[ "${ORVALEN_TEST_RECORD_VIEW:-32}" = 64 ] && attributes=$((attributes | 256))
msibuild "$work/out.msi" -q "UPDATE Component SET Attributes = $attributes WHERE Component = 'Record'"
mv "$work/out.msi" "$out"
