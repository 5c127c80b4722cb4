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
# Cached in $ORVALEN_WINE10_CACHE (/var/cache/orvalen-wine10) as one zstd
# archive under a hash of its recipe (wine10/recipe.sh). Each `run` unpacks
# it into a fresh root, mounts only /proc, /dev and this checkout (at its own
# path, so the build tree's paths are the same inside), always unmounts, and
# removes the root only once nothing is mounted under it. Needs root.
set -euo pipefail

script=$(readlink -f "${BASH_SOURCE[0]}")
project=$(dirname "$(dirname "$script")")
# shellcheck source=lib/cache.sh
. "$(dirname "$script")/lib/cache.sh"
cache_root=${ORVALEN_WINE10_CACHE:-/var/cache/orvalen-wine10}
cache_lock="$cache_root/.orvalen-wine10.lock"
cache_marker=complete
recipe_file="$(dirname "$script")/wine10/recipe.sh"
recipe=$(cache_key "$recipe_file")
cache_dir="$cache_root/$recipe"
# shellcheck source=wine10/recipe.sh
. "$recipe_file"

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
  local dir=$1
  [ -d "$dir" ] || return 0
  if findmnt -rn -o TARGET | grep -qF "$dir/"; then
    log "left $dir in place: something is still mounted under it"
    return 1
  fi
  rm -rf --one-file-system "$dir"
}

build_work=
build() {
  if [ -f "$cache_dir/$cache_marker" ]; then return 0; fi
  [ "$(id -u)" -eq 0 ] || { log "making the stand-in needs root"; return 1; }
  mkdir -p "$cache_root"
  exec 8>>"$cache_lock"
  if ! flock -n 8; then
    log "another run is making the stand-in; waiting for it"
    flock -w 3600 8 || { log "gave up waiting for the other build"; return 1; }
  fi
  if [ -f "$cache_dir/$cache_marker" ]; then return 0; fi
  if [ -e "$cache_dir" ] || [ -L "$cache_dir" ]; then
    log "$cache_dir is in the way and not a stand-in of ours: left alone"
    return 1
  fi

  local started=$SECONDS
  build_work=$(mktemp -d "$cache_root/.build-$recipe.XXXXXX")
  chmod 755 "$build_work"
  trap 'cache_remove_tree "$build_work"' EXIT
  trap 'exit 130' INT TERM
  log "making Wine 10 ($wine10_suite) in $build_work (about 5 minutes, once)"
  if ! make_wine10_root "$build_work/root" "$build_work" ||
     ! tar -C "$build_work/root" --numeric-owner -I 'zstd -T0 -3' -cf "$build_work/root.tar.zst" .; then
    log "making the stand-in failed"
    tail -n 20 "$build_work"/*.log >&2 2>/dev/null || true
    return 1
  fi
  cache_remove_tree "$build_work/root"
  cp "$recipe_file" "$build_work/recipe.sh"
  touch "$build_work/$cache_marker"
  mv "$build_work" "$cache_dir"
  build_work=
  trap - EXIT
  log "Wine 10 ready in $cache_dir ($((SECONDS - started)) s, $(du -sh "$cache_dir/root.tar.zst" | cut -f1))"
  # Other recipes' stand-ins unused for two weeks are of no further use.
  cache_prune "$cache_root" "$cache_marker" "$recipe" 14 || true
}

run_dir=
end_run() {
  local pid
  if [ -n "$run_dir" ]; then
    # Any process still living in the root keeps its mounts busy.
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
      [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$run_dir/root" ] && kill -9 "$pid" 2>/dev/null
    done
    sleep 0.2
    undo_mounts
    remove_root_dir "$run_dir" || true
    run_dir=
  fi
}

run() {
  build
  touch "$cache_dir/$cache_marker"  # in use: kept by other recipes' clean-ups
  run_dir=$(mktemp -d "${ORVALEN_WINE10_WORK:-/var/tmp}/orvalen-wine10.XXXXXX")
  trap end_run EXIT
  trap 'exit 130' INT TERM
  local root="$run_dir/root" name
  mkdir -p "$root"
  tar -C "$root" --numeric-owner -I zstd -xf "$cache_dir/root.tar.zst"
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
  clean)
    [ -d "$cache_root" ] || exit 0
    exec 8>>"$cache_lock"
    flock -w 3600 8 || { log "gave up waiting for a build to end"; exit 1; }
    cache_clean "$cache_root" "$cache_marker" "${cache_lock##*/}" ;;
  *) echo "usage: $0 build|path|run CMD [ARG...]|clean" >&2; exit 2 ;;
esac
