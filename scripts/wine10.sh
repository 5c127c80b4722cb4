#!/usr/bin/env bash
# The second Windows stand-in: Debian 13's Wine 10 (64-bit), in a chroot on
# this Debian 12 host, no emulation. Runs the x86_64 Windows tests a second
# time, so that what holds only under one Wine generation shows.
#
#   wine10.sh build          make the stand-in unless it is cached
#   wine10.sh path           print the cached stand-in's folder
#   wine10.sh run CMD ARG... run CMD on the host with the chroot's `wine`,
#                            `wineboot` and `wineserver` first on PATH
#   wine10.sh clean          remove our cached stand-ins (nothing else in
#                            the cache folder: scripts/lib/cache.sh)
#
# Cached in $ORVALEN_WINE10_CACHE (/var/cache/orvalen-wine10) as a root
# folder under a hash of its recipe (wine10/recipe.sh), which holds all
# that decides what the cache holds, its layout included. Each `run` lays a
# writable layer of its own over it (overlayfs), so the cached root is never
# written and every run starts from the same one; it mounts only /proc, /dev
# and this checkout (at its own path, so the build tree's paths are the same
# inside), always unmounts, and removes its layer only once nothing is
# mounted under it. Needs root.
#
# The recipe names Debian's packages but not their versions: a cache holds
# those of the day it was made, and keeps them while it is in use. The
# root's own package database records them, and each build and run prints
# the Wine packages' versions and the day the cache was made.
set -euo pipefail

script=$(readlink -f "${BASH_SOURCE[0]}")
project=$(dirname "$(dirname "$script")")
# shellcheck source=lib/cache.sh
. "$(dirname "$script")/lib/cache.sh"
cache_init "${ORVALEN_WINE10_CACHE:-/var/cache/orvalen-wine10}" wine10 \
  "$(dirname "$script")/wine10/recipe.sh"
# shellcheck source=wine10/recipe.sh
. "$cache_recipe_file"

log() { printf 'wine10: %s\n' "$*" >&2; }

# Mount points made by this process, undone in reverse order.
mounts=()
undo_mounts() {
  local i m
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    m=${mounts[i]}
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || log "could not unmount $m"
  done
  mounts=()
}

# Removes a root made here, but only when nothing is mounted under it any
# more: with a bind mount of the checkout still in place, a recursive
# remove would reach the host's own files.
remove_root_dir() {
  cache_remove_tree "$1" || { log "left $1 in place: something is still mounted under it"; return 1; }
}

# The stand-in of this recipe, made unless it is cached (lib/cache.sh;
# make_stand_in is the recipe's).
build() {
  cache_build "Wine 10 ($wine10_suite)" make_stand_in
  log "$(holds)"
}

# holds: what the cached root holds, from its package database: the Wine
# packages' versions and the day (UTC) the cache was made.
holds() {
  local made versions
  made=$(date -u -r "$cache_dir/recipe.sh" +%F 2>/dev/null) || made="on an unknown day"
  versions=$(dpkg-query --admindir="$cache_dir/$wine10_root/var/lib/dpkg" -W \
      -f='${db:Status-Abbrev}${Package} ${Version}\n' "${wine10_packages[@]}" libwine 2>/dev/null |
    sed -n 's/^ii *//p' | paste -sd, - | sed 's/,/, /g' || true)
  echo "$cache_dir (Debian $wine10_suite, made $made) holds ${versions:-no Wine package}"
}

run_dir=
end_run() {
  local link pid
  if [ -n "$run_dir" ]; then
    # Any process still living in the root keeps its mounts busy. (-ef
    # compares the folders without a process per entry: seconds on a busy
    # machine.)
    for link in /proc/[0-9]*/root; do
      [ "$link" -ef "$run_dir/root" ] || continue
      pid=${link#/proc/}
      kill -9 "${pid%/root}" 2>/dev/null
    done
    sleep 0.2
    undo_mounts
    remove_root_dir "$run_dir" || true
    run_dir=
  fi
}

run() {
  build
  cache_use  # kept by other recipes' clean-ups
  run_dir=$(mktemp -d "${ORVALEN_WINE10_WORK:-/var/tmp}/orvalen-wine10.XXXXXX")
  trap end_run EXIT
  die_by_signal INT TERM
  local root="$run_dir/root" name
  mkdir -p "$root" "$run_dir/changes" "$run_dir/overlay-work"
  # What the run changes goes to its own layer: nothing to unpack before,
  # nothing of the cached root's to remove after.
  mount -t overlay orvalen-wine10 \
    -o "lowerdir=$cache_dir/$wine10_root,upperdir=$run_dir/changes,workdir=$run_dir/overlay-work" "$root" &&
    mounts+=("$root") || { log "could not lay a layer over $cache_dir/$wine10_root"; return 1; }
  mount -t proc proc "$root/proc" && mounts+=("$root/proc")
  mount --bind /dev "$root/dev" && mounts+=("$root/dev")
  mkdir -p "$root$project"
  mount --bind "$project" "$root$project" && mounts+=("$root$project")

  # Wrappers outside the checkout: a PATH look-up inside the root must not
  # find them again.
  mkdir -p "$run_dir/bin"
  for name in wine wineboot wineserver; do
    cat >"$run_dir/bin/$name" <<WRAP
#!/bin/sh
# Wine 10 aborts at start ("free(): invalid pointer") when TMPDIR is set.
exec env -u TMPDIR chroot "$root" /bin/sh -c 'cd "\$1" 2>/dev/null || cd /; shift; exec "\$@"' sh "\$PWD" /usr/bin/$name "\$@"
WRAP
    chmod 755 "$run_dir/bin/$name"
  done
  # Prefixes and other scratch files where the root sees them too.
  mkdir -p "$project/build/wine10-tmp"
  local rc=0
  PATH="$run_dir/bin:$PATH" TMPDIR="$project/build/wine10-tmp" ORVALEN_WINE10_ROOT="$root" "$@" || rc=$?
  end_run
  return "$rc"
}

cmd=${1:-}
case "$cmd" in
  build) build ;;
  path) echo "$cache_dir" ;;
  run) shift; [ $# -ge 1 ] || { echo "usage: $0 run CMD [ARG...]" >&2; exit 2; }; run "$@" ;;
  clean) cache_clean_all ;;
  *) echo "usage: $0 build|path|run CMD [ARG...]|clean" >&2; exit 2 ;;
esac
