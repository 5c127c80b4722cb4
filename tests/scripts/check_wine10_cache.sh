#!/usr/bin/env bash
# The Wine 10 stand-in's cache in a folder shared with other programs: a
# build drops only our stand-ins unused for two weeks, `clean` only ours,
# and `run` gives its command the chroot's Wine first on PATH, then leaves
# no root behind, even in a folder whose name findmnt escapes, reached
# through a link, and leaves it in place while something stays mounted
# under it. The cache's key
# changes with whatever decides what the cache holds, and only with that.
# Each run says which Wine the cache holds (its version, unpinned, is the
# one of the day the cache was made).
# Stand-ins for mmdebstrap, chroot and mount.
# Usage: check_wine10_cache.sh SOURCE_DIR
set -u
source_dir=$(readlink -f "$1")
. "$source_dir/tests/release/lib.sh"
make_scratch
wine10="$source_dir/scripts/wine10.sh"

. "$source_dir/tests/scripts/stubs.sh"
make_stubs
stub id 'echo 0'
stub_mounts
stub chroot 'echo "chroot $*"'
# The root goes into the next-to-last argument (SUITE TARGET MIRROR).
stub mmdebstrap 'eval "root=\${$(($# - 1))}"
mkdir -p "$root/usr/sbin" "$root/etc" "$root/proc" "$root/dev" "$root/var/lib/dpkg" &&
  echo trixie >"$root/etc/debian_version" &&
  for p in wine libwine; do printf "Package: %s\nStatus: install ok installed\nVersion: 10.0~check-%s\n\n" $p $p; done \
    >"$root/var/lib/dpkg/status"'

root=$scratch/cache
old=aaaaaaaaaaaaaaaa   # ours, last used a month ago
used=bbbbbbbbbbbbbbbb  # ours, used today
mkdir -p "$root/$old" "$root/$used" "$root/foreign/sub"
for dir in "$root/$old" "$root/$used"; do : >"$dir/complete"; done
echo data >"$root/foreign/sub/file"
echo data >"$root/notes.txt"
touch -d '30 days ago' "$root/$old/complete"

# The runs' layers go to a folder whose name findmnt escapes, named through
# a link: findmnt names its mounts by the folder's own path.
work="$scratch/work dir"
mkdir "$work"
ln -s "work dir" "$scratch/work link"
run_wine10() {
  PATH="$stubs:$PATH" ORVALEN_WINE10_CACHE=$root ORVALEN_WINE10_WORK="$scratch/work link" bash "$wine10" "$@" \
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
grep -q "chroot $scratch/work link/orvalen-wine10\..*/root .*/usr/bin/wine --version" "$scratch/out.log" ||
  { fail "run did not reach the chroot's wine"; cat "$scratch/out.log"; }
grep -q "holds libwine 10.0~check-libwine, wine 10.0~check-wine\$" "$scratch/out.log" ||
  fail "run did not say which Wine the cache holds: $(cat "$scratch/out.log")"
leftover=$(find "$work" -maxdepth 1 -name 'orvalen-wine10.*')
[ -z "$leftover" ] || fail "run left its root: $leftover"
[ ! -s "$CHECK_MOUNTS" ] || fail "run left mounted: $(cat "$CHECK_MOUNTS")"

# A mount that will not go (the checkout's, busy): the run's folder stays,
# and says why; a recursive remove would walk into the checkout.
run_wine10 run sh -c 'grep -xF "$(realpath -m "$ORVALEN_WINE10_ROOT$0")" "$CHECK_MOUNTS" >"$CHECK_BUSY"' "$source_dir"
[ -s "$CHECK_BUSY" ] || fail "the checkout was not mounted in the run's root: $(cat "$scratch/out.log")"
leftover=$(find "$work" -maxdepth 1 -name 'orvalen-wine10.*')
if [ -z "$leftover" ]; then
  fail "run removed its folder with $(cat "$CHECK_BUSY") still mounted under it"
else
  grep -q "left .* in place: something is still mounted under it" "$scratch/out.log" ||
    fail "run did not say why it left $leftover: $(cat "$scratch/out.log")"
fi
rm -f "$CHECK_BUSY"
rm -rf "$leftover"
: >"$CHECK_MOUNTS"

# The key, against a copy of the scripts changed in one place each: what
# makes the stand-in (a file more in it), what goes into it, and how a run
# uses it, which leaves the cache as it is.
# key_after NAME KEPT CHANGE: CHANGE run in a fresh copy of scripts/; KEPT
# is "kept" when the key must stay, else "changed".
key_after() {
  local name=$1 kept=$2 copy=$scratch/copy key
  rm -rf "$copy" && mkdir "$copy" && cp -r "$source_dir/scripts" "$copy/"
  (cd "$copy/scripts" && eval "$3") && ! diff -rq "$source_dir/scripts" "$copy/scripts" >/dev/null ||
    { fail "$name: could not change the copy"; return; }
  key=$(ORVALEN_WINE10_CACHE=$root bash "$copy/scripts/wine10.sh" path)
  if [ "$kept" = kept ]; then
    [ "$key" = "$current" ] || fail "$name: the key changed ($current, then $key)"
  elif [ "$key" = "$current" ]; then
    fail "$name: the key stayed $current: the stand-in made before would be used"
  fi
}
key_after "another package" changed "sed -i 's/^wine10_packages=(/&xauth /' wine10/recipe.sh"
key_after "a run's wrappers" kept "sed -i 's/^run() {\$/&\\n  : another step/' wine10.sh"
# What makes the stand-in, wherever it is, makes a file more: the key
# changes, and a build of the copy makes a cache that holds the file.
making=$(cd "$source_dir/scripts" && grep -l '^make_stand_in()' wine10.sh wine10/recipe.sh)
key_after "a file more in the stand-in" changed \
  "sed -i '/^make_stand_in() {\$/a\\  : >\"\$1/layout\"' $making"
PATH="$stubs:$PATH" ORVALEN_WINE10_CACHE=$root bash "$scratch/copy/scripts/wine10.sh" build \
  >"$scratch/out.log" 2>&1 || { fail "build of the changed copy failed"; cat "$scratch/out.log"; }
changed=$(ORVALEN_WINE10_CACHE=$root bash "$scratch/copy/scripts/wine10.sh" path)
[ -f "$changed/layout" ] || fail "the changed copy's build left no $changed/layout"
[ -f "$current/complete" ] || fail "the changed copy's build removed the stand-in in use"

run_wine10 clean || { fail "clean failed"; cat "$scratch/out.log"; }
[ ! -e "$current" ] && [ ! -e "$root/$used" ] || fail "clean kept a stand-in of ours"
kept_foreign clean
[ -d "$root" ] || fail "clean removed the cache folder with other programs' files in it"
finish "Wine 10 stand-in cache"
