#!/usr/bin/env bash
# Builds the deliverables and their package a second time, from scratch in
# another folder, in another time zone and with another umask, and compares
# the archive byte for byte with ZIP.
# Usage: check_package_reproducible.sh SOURCE_DIR ZIP
set -u
. "$(dirname "$0")/lib.sh"
source_dir=${1:?usage: check_package_reproducible.sh SOURCE_DIR ZIP}
zip=${2:?usage: check_package_reproducible.sh SOURCE_DIR ZIP}
[ -f "$zip" ] || { fail "$zip is missing (build the package target)"; finish "package reproducible"; }
make_scratch
build=$scratch/a/deeper/build

(
  umask 077
  export TZ=America/St_Johns
  cmake -S "$source_dir" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-i686-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DORVALEN_TESTS=OFF >/dev/null &&
  cmake --build "$build" --target Kelvaro Dunmora CloseLauncher >/dev/null &&
  cd "$build" && cpack >/dev/null
) || { fail "the second build or its package failed"; finish "package reproducible"; }

again=$build/$(basename "$zip")
if ! cmp -s "$zip" "$again"; then
  fail "$(basename "$zip") differs between two builds"
  diff <(unzip -Z -v "$zip") <(unzip -Z -v "$again") | head -40
fi
finish "package reproducible"
