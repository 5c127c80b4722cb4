#!/usr/bin/env bash
# Checks the built 32-bit deliverables as files: PE32 for i386, GUI
# subsystem, only Windows' own DLLs imported and only reviewed functions
# from them (imports/), only KERNEL32 and msvcrt in the import table, the resources each program carries (form, icon
# images, manifest read by check_manifest.py, version), and the size budget.
# Usage: check_deliverables.sh BIN_DIR
set -u
bin=${1:?usage: check_deliverables.sh BIN_DIR}
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
here=$(dirname "$0")

# Each imported function (delay-loaded ones too) was checked to exist on
# the oldest Windows we support, and is listed in REVIEWED: a new one fails
# until it is checked and added. One that went is only noted.
check_imports() {
  local exe=$1 reviewed=$2 name; name=$(basename "$1")
  local now; now=$(python3 "$here/list_imports.py" "$exe") || { fail "cannot list $name's imports"; return; }
  local known; known=$(grep -v '^#' "$reviewed" | LC_ALL=C sort)
  local added; added=$(LC_ALL=C comm -13 <(echo "$known") <(echo "$now"))
  local gone; gone=$(LC_ALL=C comm -23 <(echo "$known") <(echo "$now"))
  [ -z "$added" ] || fail "$name imports functions not in $reviewed:"$'\n'"$(sed 's/^/  + /' <<<"$added")"
  [ -z "$gone" ] || echo "note: $name no longer imports (drop from $reviewed):"$'\n'"$(sed 's/^/  - /' <<<"$gone")"
}

# Windows' own DLLs, and nothing else. The compiler's runtime DLLs
# (libstdc++, libgcc, winpthread) in particular must not appear.
allowed='^(kernel32|user32|gdi32|advapi32|comctl32|comdlg32|shell32|ole32|msvcrt|ntdll)\.dll$'
# The import table's DLLs are loaded before main restricts the DLL search
# to the system folder, and load their own dependencies by the default
# search: only these two, every other DLL delay-loaded (a link-order
# change could bring user32 back).
import_table='^(kernel32|msvcrt)\.dll$'

check_exe() {
  local exe=$1 icons=$2 budget_kib=$3 manifest_options=${4:-}
  [ -f "$exe" ] || { fail "$exe is missing (build the win32 preset first)"; return; }
  local name; name=$(basename "$exe")
  local size; size=$(stat -c %s "$exe")
  [ "$size" -le $((budget_kib * 1024)) ] || fail "$name is $size bytes, over its budget of $budget_kib KiB"
  i686-w64-mingw32-objdump -f "$exe" | grep -q 'file format pei-i386' || fail "$name is not PE32 for i386"
  local headers; headers=$(i686-w64-mingw32-objdump -p "$exe")
  grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "$name is not a GUI program"
  local dlls; dlls=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers")
  [ -n "$dlls" ] || fail "$name imports nothing?"
  for dll in $dlls; do
    grep -Eq "$allowed" <<<"$dll" || fail "$name imports $dll"
  done
  local table; table=$(python3 "$here/list_imports.py" --import-table "$exe") ||
    { fail "cannot list $name's import table"; table=; }
  [ -n "$table" ] || fail "$name's import table is empty?"
  for dll in $table; do
    grep -Eq "$import_table" <<<"$dll" ||
      fail "$name's import table names $dll, loaded before the DLL search is restricted (delay-load it)"
  done
  check_imports "$exe" "$here/imports/${name%.exe}.txt"

  local resources; resources=$(wrestool -l "$exe")
  grep -q -- "--type=14 --name='MAINICON'" <<<"$resources" || fail "$name has no MAINICON"
  grep -q -- "--type=24 --name=1 " <<<"$resources" || fail "$name has no manifest"
  grep -q -- "--type=16 " <<<"$resources" || fail "$name has no version resource"
  grep -q -- "--type=10 --name='TFORM1'" <<<"$resources" || fail "$name has no TFORM1 form"
  # Well-formed, each entry in its namespace and place: asInvoker, the
  # supported systems, DPI awareness, the UTF-8 code page, dependencies.
  local faults
  faults=$(wrestool -x --raw --type=24 --name=1 "$exe" |
    python3 "$here/check_manifest.py" "${name%.exe}" $manifest_options) ||
    fail "$name's manifest:"$'\n'"$(sed 's/^/  /' <<<"$faults")"

  local listed; listed=$(wrestool -x --type=14 --name=MAINICON "$exe" | icotool -l - |
    sed -E 's/.*--width=([0-9]+) --height=([0-9]+) --bit-depth=([0-9]+).*/\1x\2@\3/' | sort | tr '\n' ' ')
  [ "$listed" = "$icons" ] || fail "$name icon images are '$listed', expected '$icons'"
}

# Size budgets, icons included: both programs ship on the disc.
check_exe "$bin/Kelvaro.exe" "32x32@1 32x32@24 32x32@4 32x32@8 48x48@1 48x48@24 48x48@4 48x48@8 " 128 \
  --common-controls-6
check_exe "$bin/Dunmora.exe" "32x32@4 " 96

if [ "$failures" -eq 0 ]; then echo "deliverables OK"; fi
exit $((failures > 0))
