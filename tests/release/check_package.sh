#!/usr/bin/env bash
# Checks the unsigned release package: exactly the two programs (as built),
# the read-me, the installer examples with their custom action (as built),
# SIGNATURE.txt and SHA256SUMS in one top folder; checksums
# that match; entries in name order with one time and no extra fields, so
# that nothing of the machine or the hour leaks in, and stored uncompressed,
# so that no compressor's version does either.
# Usage: check_package.sh ZIP BIN_DIR
set -u
. "$(dirname "$0")/lib.sh"
zip=${1:?usage: check_package.sh ZIP BIN_DIR}
bin=${2:?usage: check_package.sh ZIP BIN_DIR}
[ -f "$zip" ] || { fail "$zip is missing (build the package target)"; finish package; }
top=$(basename "$zip" .zip)
version=$(sed -E 's/^Orvalen-companions-(.*)-win32$/\1/' <<<"$top")
[ "$version" != "$top" ] || fail "$top is not named Orvalen-companions-VERSION-win32"
make_scratch

layout=$(python3 - "$zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    infos = z.infolist()
names = [i.filename for i in infos]
if names != sorted(names):
    print("entries are not in name order:", names)
if len({i.date_time for i in infos}) != 1:
    print("entries carry different times:", sorted({i.date_time for i in infos}))
for i in infos:
    if i.extra:
        print(i.filename, "has extra fields")
    if i.compress_type != zipfile.ZIP_STORED:
        print(i.filename, "is compressed, method", i.compress_type)
    if i.external_attr >> 16 != (0o40755 if i.is_dir() else 0o100644):
        print(i.filename, "has mode", oct(i.external_attr >> 16))
PY
)
[ -z "$layout" ] || fail "$layout"

expected=$(printf "$top/%s\n" Dunmora.exe Kelvaro.exe README.txt SHA256SUMS SIGNATURE.txt \
  installer/ installer/CloseLauncher.cpp installer/CloseLauncher.dll installer/Orvalen.iss \
  installer/Orvalen.nsi installer/Orvalen.wxs installer/build-msi.sh installer/disc/ \
  installer/disc/autorun.inf installer/disc/master-disc.sh)
listed=$(unzip -Z1 "$zip")
[ "$listed" = "$expected" ] || fail "the package holds '$(echo $listed)', expected '$(echo $expected)'"

unzip -q "$zip" -d "$scratch" || fail "cannot unpack $zip"
folder=$scratch/$top
for exe in Kelvaro.exe Dunmora.exe; do
  cmp -s "$folder/$exe" "$bin/$exe" || fail "$exe in the package differs from $bin/$exe"
done
cmp -s "$folder/installer/CloseLauncher.dll" "$bin/../installer/CloseLauncher.dll" ||
  fail "installer/CloseLauncher.dll in the package differs from the built one"
check_sums "$folder"
grep -qxF 'Kelvaro.exe, Dunmora.exe and installer\CloseLauncher.dll are NOT signed.'$'\r' "$folder/SIGNATURE.txt" ||
  fail "SIGNATURE.txt does not say that the programs and the custom action are unsigned: $(cat "$folder/SIGNATURE.txt")"

readme=$folder/README.txt
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has lines without CRLF"
grep -q "Orvalen companions $version:" "$readme" || fail "README.txt does not name version $version"
for topic in 'SOFTWARE\Quillery\Orvalen' 'exit status 0' '"Disabled"' 'Supported Windows versions' \
             'Windows 7 SP1, 8, 8.1, 10 and 11' 'Folder names' 'Windows 10 version 1903' \
             'Which registry view' 'Permanent' 'NOT UPGRADINGPRODUCTCODE' 'WM_CLOSE' \
             'Start in' 'Do not start the title from the installer' 'need nothing else'; do
  grep -qF "$topic" "$readme" || fail "README.txt does not mention $topic"
done
finish package
