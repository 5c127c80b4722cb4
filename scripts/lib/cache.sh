# shellcheck shell=bash
# Caches that scripts keep, as root, in a folder that may be shared with
# other programs (ORVALEN_GUEST_CACHE=/var/cache, say): the one rule for
# which of that folder's entries are ours to remove. Sourced by bash.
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
#                                     leaves DIR's file system
#
# Each returns non-zero when something it should remove stays.

cache_key() {
  sha256sum "$1" | cut -c1-16
}

cache_is_ours() {
  local root=$1 marker=$2 name=$3
  [[ $name =~ ^[0-9a-f]{16}$ ]] || return 1
  [ -d "$root/$name" ] && [ ! -L "$root/$name" ] || return 1
  [ -f "$root/$name/$marker" ] && [ ! -L "$root/$name/$marker" ]
}

cache_remove_tree() {
  local dir=$1 mount
  [ -e "$dir" ] || [ -L "$dir" ] || return 0
  # Innermost first; /dev bound into a chroot is the host's own.
  findmnt -rn -o TARGET | awk -v p="$dir/" 'index($0, p) == 1' | sort -r |
    while read -r mount; do umount -l "$mount" || true; done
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
