# shellcheck shell=bash
# Caches that scripts keep, as root, in a folder that may be shared with
# other programs (ORVALEN_GUEST_CACHE=/var/cache, say): the one rule for
# which of that folder's entries are ours to remove, and the one way a cache
# is made, used and cleaned. Sourced by bash.
#
# A cache of ours is a folder directly in ROOT, not a symbolic link, whose
# name is a cache key (16 lowercase hex digits, as cache_key prints them) and
# which holds the file MARKER (a regular file, not a link). The script that
# makes a cache writes MARKER last, once the cache is whole, and touches it
# each time it uses the cache: its age is the time since the last use.
# Nothing else in ROOT is ever removed: other programs' files and folders,
# key-named folders without MARKER, links, caches still being made.
#
#   cache_key FILE                    the key of a cache made from FILE
#   cache_is_ours ROOT MARKER NAME    status 0 when ROOT/NAME is a cache of ours
#   cache_prune ROOT MARKER KEEP DAYS removes our caches whose MARKER was last
#                                     touched DAYS days ago or more, except
#                                     the one named KEEP
#   cache_clean ROOT MARKER [FILE...] removes all our caches, then the named
#                                     files in ROOT (ours, such as a lock
#                                     file), then ROOT itself when empty
#   cache_remove_tree DIR             removes DIR, a folder the caller made
#                                     itself, after undoing mounts left under
#                                     it by an interrupted build; it never
#                                     leaves DIR's file system, and removes
#                                     nothing while a mount under DIR stays
#
# Each returns non-zero when something it should remove stays.
#
# One script's cache, made from one recipe file (the caller defines `log`):
#
#   cache_init ROOT NAME RECIPE       sets cache_root (ROOT), cache_lock,
#                                     cache_marker, cache_recipe_file,
#                                     cache_recipe (the key) and cache_dir
#   cache_build WHAT MAKE [UNDO]      makes cache_dir unless it is whole:
#                                     one build at a time (a second waits
#                                     for the first, then uses its cache),
#                                     MAKE WORK fills a folder of its own
#                                     next to the caches, renamed into place
#                                     once whole; caches of other recipes
#                                     unused for two weeks go. A failed or
#                                     interrupted build runs UNDO and removes
#                                     its folder, keeping its logs in $TMPDIR
#   cache_use                         marks cache_dir as in use
#   cache_clean_all                   cache_clean of all ours and the lock,
#                                     once a build under way has ended

# shellcheck source=signals.sh
. "$(dirname "${BASH_SOURCE[0]}")/signals.sh"

cache_key() {
  sha256sum "$1" | cut -c1-16
}

cache_is_ours() {
  local root=$1 marker=$2 name=$3
  [[ $name =~ ^[0-9a-f]{16}$ ]] || return 1
  [ -d "$root/$name" ] && [ ! -L "$root/$name" ] || return 1
  [ -f "$root/$name/$marker" ] && [ ! -L "$root/$name/$marker" ]
}

# canonical_path PATH: PATH from the root, through no link, as findmnt
# writes mount points; a link at PATH's end is kept as the link itself,
# which is what a remove of PATH removes.
canonical_path() {
  local parent
  parent=$(realpath -m -- "$(dirname -- "$1")") || return 1
  echo "${parent%/}/$(basename -- "$1")"
}

# mounts_under DIR: the mount points under DIR, innermost first, in the
# array $mounts_found. findmnt -r writes a space, a backslash and any other
# character unsafe in its output as \xHH: each is read back as the path's
# own, or a folder with a space in its name would never match. DIR is
# compared as canonical_path writes it: given relative or through a link,
# it would match no mount point.
mounts_under() {
  local raw path dir
  mounts_found=()
  dir=$(canonical_path "$1") || return 1
  while IFS= read -r raw; do
    printf -v path '%b' "$raw"
    if [[ $path == "$dir/"* ]]; then mounts_found+=("$path"); fi
  done < <(findmnt -rn -o TARGET | LC_ALL=C sort -r)
}

cache_remove_tree() {
  local dir mount
  [ -e "$1" ] || [ -L "$1" ] || return 0
  dir=$(canonical_path "$1") || return 1
  # Innermost first; /dev bound into a chroot is the host's own.
  mounts_under "$dir"
  for mount in "${mounts_found[@]}"; do umount -l "$mount" || true; done
  # A bind mount of a folder of the same file system would not stop
  # --one-file-system: nothing is removed while one is left.
  mounts_under "$dir" || return 1
  [ ${#mounts_found[@]} -eq 0 ] || return 1
  rm -rf --one-file-system "$dir"
}

cache_prune() {
  local root=$1 marker=$2 keep=$3 days=$4 entry name rc=0
  for entry in "$root"/*; do
    name=${entry##*/}
    [ "$name" != "$keep" ] && cache_is_ours "$root" "$marker" "$name" || continue
    if [ -z "$(find "$entry/$marker" -maxdepth 0 -mtime -"$days" 2>/dev/null)" ]; then
      cache_remove_tree "$entry" || rc=1
    fi
  done
  return "$rc"
}

cache_clean() {
  local root=$1 marker=$2 entry name file rc=0
  shift 2
  [ -d "$root" ] || return 0
  for entry in "$root"/*; do
    name=${entry##*/}
    cache_is_ours "$root" "$marker" "$name" || continue
    cache_remove_tree "$entry" || rc=1
  done
  for file in "$@"; do
    [ ! -f "$root/$file" ] || rm -f "$root/$file" || rc=1
  done
  rmdir "$root" 2>/dev/null || true
  return "$rc"
}

cache_init() {
  cache_root=$1
  cache_lock="$1/.orvalen-$2.lock"
  cache_marker=complete
  cache_recipe_file=$3
  cache_recipe=$(cache_key "$3")
  cache_dir="$cache_root/$cache_recipe"
}

cache_work=
cache_discard_work() {
  [ -n "$cache_work" ] || return 0
  local logs
  if logs=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-build-logs.XXXXXX"); then
    if cp "$cache_work"/*.log "$logs/" 2>/dev/null; then
      log "the failed build's logs are in $logs"
      tail -n 20 "$logs"/*.log >&2 2>/dev/null || true
    else
      rmdir "$logs"
    fi
  fi
  cache_remove_tree "$cache_work"
  cache_work=
}

# MAKE runs as a plain command, not in a condition, so that under `set -e`
# its first failing step ends the script, and the EXIT trap cleans up.
cache_build() {
  local what=$1 make=$2 undo=${3:-} started=$SECONDS
  if [ -f "$cache_dir/$cache_marker" ]; then return 0; fi
  [ "$(id -u)" -eq 0 ] || { log "making $what needs root"; return 1; }
  mkdir -p "$cache_root"
  exec 9>>"$cache_lock"
  if ! flock -n 9; then
    log "another run is making $what; waiting for it"
    flock -w 3600 9 || { log "gave up waiting for the other build"; return 1; }
  fi
  if [ -f "$cache_dir/$cache_marker" ]; then cache_unlock; return 0; fi
  if [ -e "$cache_dir" ] || [ -L "$cache_dir" ]; then
    log "$cache_dir is in the way and holds no finished build; it is left as it is"
    return 1
  fi
  cache_work=$(mktemp -d "$cache_root/.build-$cache_recipe.XXXXXX")
  chmod 755 "$cache_work"  # mktemp's 0700 would keep the cache from other users' runs
  # shellcheck disable=SC2064  # UNDO is fixed now, on purpose
  trap "${undo:+$undo; }cache_discard_work" EXIT
  die_by_signal INT TERM
  log "making $what in $cache_work (once per machine)"
  "$make" "$cache_work"
  cp "$cache_recipe_file" "$cache_work/recipe.sh"
  touch "$cache_work/$cache_marker"
  mv -T "$cache_work" "$cache_dir"
  cache_work=
  log "$what ready in $cache_dir ($((SECONDS - started)) s)"
  cache_prune "$cache_root" "$cache_marker" "$cache_recipe" 14 || true
  cache_unlock
}

# The build lock, let go: whatever the caller runs next (a guest's boot, a
# run of its tests) must not keep another run waiting.
cache_unlock() {
  flock -u 9
  exec 9>&-
}

cache_use() {
  touch "$cache_dir/$cache_marker"
}

cache_clean_all() {
  [ -d "$cache_root" ] || return 0
  exec 9>>"$cache_lock"
  flock -w 3600 9 || { log "gave up waiting for a build to end"; return 1; }
  cache_clean "$cache_root" "$cache_marker" "${cache_lock##*/}"
}
