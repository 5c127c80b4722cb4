#!/usr/bin/env bash
# Builds the deliverables a second time, from scratch in a scratch folder,
# and compares them byte for byte with BIN_DIR's: no time stamps, no build
# paths may leak into them.
# Usage: check_reproducible.sh SOURCE_DIR BIN_DIR
set -u
source_dir=${1:?usage: check_reproducible.sh SOURCE_DIR BIN_DIR}
bin=${2:?usage: check_reproducible.sh SOURCE_DIR BIN_DIR}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-rebuild.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cmake -S "$source_dir" -B "$scratch" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-i686-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DORVALEN_TESTS=OFF -DORVALEN_ARTIFACT_TESTS=OFF >/dev/null || exit 1
cmake --build "$scratch" --target Kelvaro Dunmora >/dev/null || exit 1

status=0
for exe in Kelvaro.exe Dunmora.exe; do
  if cmp -s "$bin/$exe" "$scratch/bin/$exe"; then
    echo "$exe: identical"
  else
    echo "FAIL: $exe differs between two builds"
    status=1
  fi
done
exit $status
