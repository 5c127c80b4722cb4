# Sourced by the script checks (after tests/release/lib.sh's make_scratch):
# stand-ins for the programs a script runs, first on its PATH.
#   make_stubs         a fresh, empty $stubs folder in $scratch
#   stub NAME BODY     $stubs/NAME, a shell script running BODY
#   stub_mounts        mount, umount and findmnt, keeping the mount points
#                      as a list in $CHECK_MOUNTS, resolved as the kernel
#                      resolves them (from the root, through no link),
#                      which findmnt shows as its -r does: a space, a tab
#                      and a backslash written \xHH. Unmounting one listed
#                      in $CHECK_BUSY fails, as for a busy mount.
make_stubs() {
  stubs=$scratch/bin
  rm -rf "$stubs" && mkdir -p "$stubs"
}
stub() { printf '#!/bin/sh\n%s\n' "$2" >"$stubs/$1"; chmod +x "$stubs/$1"; }
stub_mounts() {
  export CHECK_MOUNTS=$scratch/mounts CHECK_BUSY=$scratch/busy
  : >"$CHECK_MOUNTS"
  stub mount 'for a; do t=$a; done; realpath -m -- "$t" >>"$CHECK_MOUNTS"'
  stub umount 'for a; do t=$a; done; t=$(realpath -m -- "$t")
if [ -f "$CHECK_BUSY" ] && grep -qxF "$t" "$CHECK_BUSY"; then echo "umount: $t: target is busy" >&2; exit 32; fi
grep -vxF "$t" "$CHECK_MOUNTS" >"$CHECK_MOUNTS.new"; mv "$CHECK_MOUNTS.new" "$CHECK_MOUNTS"'
  stub findmnt "sed -e 's/\\\\/\\\\x5c/g' -e 's/ /\\\\x20/g' -e 's/\t/\\\\x09/g' \"\$CHECK_MOUNTS\""
}
