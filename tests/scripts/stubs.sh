# Sourced by the script checks (after tests/release/lib.sh's make_scratch):
# stand-ins for the programs a script runs, first on its PATH.
#   make_stubs         a fresh, empty $stubs folder in $scratch
#   stub NAME BODY     $stubs/NAME, a shell script running BODY
make_stubs() {
  stubs=$scratch/bin
  rm -rf "$stubs" && mkdir -p "$stubs"
}
stub() { printf '#!/bin/sh\n%s\n' "$2" >"$stubs/$1"; chmod +x "$stubs/$1"; }
