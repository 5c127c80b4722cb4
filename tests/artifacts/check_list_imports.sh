#!/usr/bin/env bash
# list_imports.py itself: a small stripped program with one function from
# the import table and two loaded on first call (dlltool's delay-load
# library, which MinGW's linker does not record in the header) lists all
# three, and its import table names user32 (linked as usual) but not gdi32
# (delay-loaded).
set -u
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-imports.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
printf 'LIBRARY gdi32.dll\nEXPORTS\nGetDeviceCaps@8\nCreateFontA@56\n' >gdi32.def
cat >sample.c <<'C'
#include <windows.h>
int main(void) {
  MessageBeep(0);
  return GetDeviceCaps(0, 0) + (CreateFontA(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) != 0);
}
C
i686-w64-mingw32-dlltool -d gdi32.def -y libgdi32_delay.a &&
  i686-w64-mingw32-gcc -s sample.c -o sample.exe -L. -lgdi32_delay -luser32 || { echo "FAIL: cannot build the sample"; exit 1; }
listed=$(python3 "$here/list_imports.py" sample.exe) || { echo "FAIL: list_imports.py failed"; exit 1; }
status=0
for function in user32.dll!MessageBeep gdi32.dll!CreateFontA gdi32.dll!GetDeviceCaps; do
  grep -qx "$function" <<<"$listed" || { echo "FAIL: $function is not listed"; status=1; }
done
table=$(python3 "$here/list_imports.py" --import-table sample.exe) || { echo "FAIL: list_imports.py --import-table failed"; exit 1; }
grep -qx user32.dll <<<"$table" || { echo "FAIL: the import table's user32.dll is not listed: $table"; status=1; }
grep -qx kernel32.dll <<<"$table" || { echo "FAIL: the import table's kernel32.dll is not listed: $table"; status=1; }
! grep -qx gdi32.dll <<<"$table" || { echo "FAIL: the delay-loaded gdi32.dll is listed in the import table"; status=1; }
[ "$status" -ne 0 ] || echo "import lister OK"
exit $status
