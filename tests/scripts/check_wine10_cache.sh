#!/usr/bin/env bash
# The Wine 10 stand-in's cache in a folder shared with other programs: a
# build drops only our stand-ins unused for two weeks, `clean` only ours,
# and `run` gives its command the chroot's Wine first on PATH, then leaves
# no root behind. Stand-ins for mmdebstrap, chroot and mount.
# Usage: check_wine10_cache.sh SOURCE_DIR
set -u
source_dir=$(readlink -f "$1")
. "$source_dir/tests/release/lib.sh"
make_scratch
wine10="$source_dir/scripts/wine10.sh"

. "$source_dir/tests/scripts/stubs.sh"
make_stubs
stub id 'echo 0'
stub mount 'exit 0'
stub umount 'exit 0'
stub chroot 'echo "chroot $*"'
# The root goes into the next-to-last argument (SUITE TARGET MIRROR).
stub mmdebstrap 'eval "root=\${$(($# - 1))}"
mkdir -p "$root/usr/sbin" "$root/etc" "$root/proc" "$root/dev" && echo trixie >"$root/etc/debian_version"'

root=$scratch/cache
old=aaaaaaaaaaaaaaaa   # ours, last used a month ago
used=bbbbbbbbbbbbbbbb  # ours, used today
mkdir -p "$root/$old" "$root/$used" "$root/foreign/sub"
for dir in "$root/$old" "$root/$used"; do : >"$dir/complete"; done
echo data >"$root/foreign/sub/file"
echo data >"$root/notes.txt"
touch -d '30 days ago' "$root/$old/complete"

run_wine10() {
  PATH="$stubs:$PATH" ORVALEN_WINE10_CACHE=$root ORVALEN_WINE10_WORK=$scratch bash "$wine10" "$@" \
    >"$scratch/out.log" 2>&1
}
kept_foreign() {
  [ -f "$root/foreign/sub/file" ] || fail "$1 removed another program's folder"
  [ -f "$root/notes.txt" ] || fail "$1 removed a plain file"
}

run_wine10 build || { fail "build failed"; cat "$scratch/out.log"; }
current=$(ORVALEN_WINE10_CACHE=$root bash "$wine10" path)
[ -f "$current/complete" ] && [ -f "$current/root/etc/debian_version" ] || fail "no stand-in made in $current"
[ ! -e "$root/$old" ] || fail "build kept our stand-in unused for a month"
[ -f "$root/$used/complete" ] || fail "build removed our stand-in in use"
kept_foreign build

# The command runs on the host with the chroot's Wine first on PATH.
run_wine10 run sh -c 'wine --version' || { fail "run failed"; cat "$scratch/out.log"; }
grep -q "chroot $scratch/orvalen-wine10\..*/root .*/usr/bin/wine --version" "$scratch/out.log" ||
  { fail "run did not reach the chroot's wine"; cat "$scratch/out.log"; }
leftover=$(find "$scratch" -maxdepth 1 -name 'orvalen-wine10.*')
[ -z "$leftover" ] || fail "run left its root: $leftover"

run_wine10 clean || { fail "clean failed"; cat "$scratch/out.log"; }
[ ! -e "$current" ] && [ ! -e "$root/$used" ] || fail "clean kept a stand-in of ours"
kept_foreign clean
[ -d "$root" ] || fail "clean removed the cache folder with other programs' files in it"
finish "Wine 10 stand-in cache"
