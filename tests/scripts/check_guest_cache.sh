#!/usr/bin/env bash
# The guest cache in a folder shared with other programs: a build drops
# only our guests unused for two weeks, a failed one only its own work
# folder, and `clean` removes only ours (the folder itself only once nothing
# else is left in it); `tests` replaces only its own results in the folder
# it is given. The guest is "made" and "booted" by stand-ins for
# mmdebstrap, mount, mkfs.ext4 and QEMU.
# Usage: check_guest_cache.sh SOURCE_DIR
set -u
source_dir=$(readlink -f "$1")
. "$source_dir/tests/release/lib.sh"
make_scratch
guest="$source_dir/scripts/win32-guest.sh"

. "$source_dir/tests/scripts/stubs.sh"
make_stubs
stub id 'echo 0'
stub mount 'exit 0'
stub umount 'exit 0'
# The system goes into the next-to-last argument (SUITE TARGET MIRROR).
mmdebstrap='eval "root=\${$(($# - 1))}"
mkdir -p "$root/sbin" "$root/boot" &&
touch "$root/boot/vmlinuz-6.1.0-1-amd64" "$root/boot/initrd.img-6.1.0-1-amd64"'
stub mmdebstrap "$mmdebstrap"
stub mkfs.ext4 'for a; do case $a in *.img) : >"$a";; esac; done'
# A guest standing by says it has booted, then waits for its files.
stub qemu-system-x86_64 'share=$(printf "%s\n" "$@" | sed -n "s/.*,path=\(.*\),mount_tag=.*/\1/p")
if [ -f "$share/standby.lock" ]; then
  : >"$share/booted"
  until [ -e "$share/ready" ]; do sleep 0.05; done
fi
[ ! -f "$share/drivers.list" ] || cut -f1 "$share/drivers.list" | while read -r name; do echo 0 >"$share/out/$name.status"; done
echo 0 >"$share/status"'

root=$scratch/cache
old=aaaaaaaaaaaaaaaa        # ours, last used a month ago
used=bbbbbbbbbbbbbbbb       # ours, used today
unmarked=cccccccccccccccc   # named like ours, no marker
linked=dddddddddddddddd     # a link named like ours, to a folder that looks like ours
mkdir -p "$root/$old" "$root/$used" "$root/$unmarked" "$root/foreign/sub" "$scratch/elsewhere"
for dir in "$root/$old" "$root/$used" "$scratch/elsewhere"; do
  echo recipe >"$dir/recipe.sh"
  : >"$dir/complete"
done
echo data >"$root/$unmarked/disk.img"
echo data >"$root/foreign/sub/file"
echo data >"$root/notes.txt"
ln -s "$scratch/elsewhere" "$root/$linked"
find "$root" "$scratch/elsewhere" -mindepth 1 ! -path "$root/$used*" -exec touch -h -d '30 days ago' {} +

run_guest() {
  PATH="$stubs:$PATH" ORVALEN_GUEST_CACHE=$root ORVALEN_GUEST_STANDBY='' TMPDIR=$scratch \
    bash "$guest" "$@" >"$scratch/out.log" 2>&1
}
kept_foreign() {
  [ -f "$root/foreign/sub/file" ] || fail "$1 removed another program's folder"
  [ -f "$root/$unmarked/disk.img" ] || fail "$1 removed a folder without our marker"
  [ -f "$root/notes.txt" ] || fail "$1 removed a plain file"
  [ -L "$root/$linked" ] && [ -f "$scratch/elsewhere/complete" ] || fail "$1 removed a link or what it leads to"
}

run_guest build || { fail "build failed"; cat "$scratch/out.log"; }
current=$(ORVALEN_GUEST_CACHE=$root bash "$guest" path)
current=${current##*/}
[ -f "$root/$current/complete" ] || fail "no guest made in $root/$current"
[ "$(stat -c %a "$root/$current")" = 755 ] || fail "the guest's folder is not readable by all"
[ ! -e "$root/$old" ] || fail "build kept our guest unused for a month"
[ -f "$root/$used/complete" ] || fail "build removed our guest in use"
kept_foreign build
leftover=$(find "$root" -maxdepth 1 -name '.build-*')
[ -z "$leftover" ] || fail "build left its work folder: $leftover"

# The results folder of `tests` is the caller's: only the results of the
# drivers run are replaced.
results=$scratch/results
mkdir -p "$scratch/drivers" "$results"
touch "$scratch/drivers/"{one_test,fake_target}.exe "$scratch/drivers/"{Kelvaro,Dunmora}.exe
echo 1 >"$results/one_test.status"
echo mine >"$results/notes.txt"
run_guest tests "$results" "$scratch/drivers" "$scratch/drivers" 'one_test=*' ||
  { fail "tests failed"; cat "$scratch/out.log"; }
[ "$(cat "$results/one_test.status" 2>/dev/null)" = 0 ] || fail "tests did not replace an old result"
[ -f "$results/notes.txt" ] || fail "tests removed a file of the caller's"

run_guest clean || { fail "clean failed"; cat "$scratch/out.log"; }
[ ! -e "$root/$current" ] && [ ! -e "$root/$used" ] || fail "clean kept a guest of ours"
kept_foreign clean
[ -d "$root" ] || fail "clean removed the cache folder with other programs' files in it"

# A guest standing by that made the guest lets the build lock go before it
# boots: another run waits for the making only, not for the first's tests.
PATH="$stubs:$PATH" ORVALEN_GUEST_CACHE=$root TMPDIR=$scratch \
  bash "$guest" standby "$scratch/standby" >"$scratch/standby.log" 2>&1 &
standby_pid=$!
until [ -e "$scratch/standby/booted" ] || ! kill -0 "$standby_pid" 2>/dev/null; do sleep 0.05; done
if [ ! -e "$scratch/standby/booted" ]; then
  fail "the guest standing by never booted: $(cat "$scratch/standby.log")"
elif ! flock -n "$root/.orvalen-win32-guest.lock" true; then
  fail "a guest standing by kept the build lock through its boot"
fi
: >"$scratch/standby/ready"
wait "$standby_pid" || fail "the guest standing by ended with status $?"
run_guest clean || { fail "clean after the standby failed"; cat "$scratch/out.log"; }

# A failed build removes its work folder, and nothing else.
stub mmdebstrap 'exit 1'
run_guest build && fail "a build whose mmdebstrap fails succeeded"
leftover=$(find "$root" -maxdepth 1 -name '.build-*')
[ -z "$leftover" ] || fail "a failed build left its work folder: $leftover"
kept_foreign "a failed build"
stub mmdebstrap "$mmdebstrap"

# With only our guest and its lock left, clean takes the folder too.
rm -rf "$root/foreign" "$root/$unmarked" "$root/notes.txt" "$root/$linked"
run_guest build && run_guest clean || { fail "build and clean failed"; cat "$scratch/out.log"; }
[ ! -e "$root" ] || fail "clean left $(ls -A "$root" | tr '\n' ' ')in a cache folder of ours alone"

finish "guest cache clean-up"
