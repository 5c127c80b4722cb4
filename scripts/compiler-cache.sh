#!/usr/bin/env bash
# The test command's compiler cache: ccache with the settings of ccache.conf,
# so that a fresh clone compiles only what no clone compiled before.
#
#   compiler-cache.sh make      make the cache folder unless it is there,
#                               mark it as in use and print it
#   compiler-cache.sh path      print the cache folder
#   compiler-cache.sh compile DIR BASE COMPILER ARG...
#                               the compiler launcher the test command gives
#                               its presets: the compile through ccache with
#                               cache DIR and paths under BASE (the checkout)
#                               taken as relative, so that clones in other
#                               folders share results
#   compiler-cache.sh clean     remove our compiler caches (nothing else in
#                               the cache folder: lib/cache.sh)
#
# In $ORVALEN_CCACHE_CACHE (/var/cache/orvalen-ccache), beside the guest's
# and the Wine 10 stand-in's caches and under the same rule. Making it needs
# root.
set -euo pipefail

if [ "${1:-}" = compile ]; then
  dir=$2 base=$3
  shift 3
  # A cache removed since the build folder was set up is not made again by
  # ccache (a folder no rule would ever remove): the compile runs uncached.
  if [ -f "$dir/complete" ] && [ -w "$dir" ]; then
    CCACHE_DIR=$dir CCACHE_BASEDIR=$base exec ccache "$@"
  fi
  exec "$@"
fi

script=$(readlink -f "${BASH_SOURCE[0]}")
# shellcheck source=lib/cache.sh
. "$(dirname "$script")/lib/cache.sh"
cache_init "${ORVALEN_CCACHE_CACHE:-/var/cache/orvalen-ccache}" ccache \
  "$(dirname "$script")/ccache.conf"

log() { printf 'compiler-cache: %s\n' "$*" >&2; }

make_cache() {
  cp "$cache_recipe_file" "$1/ccache.conf"
}

case "${1:-}" in
  make) cache_build "the compiler cache" make_cache; cache_use; echo "$cache_dir" ;;
  path) echo "$cache_dir" ;;
  clean) cache_clean_all ;;
  *) echo "usage: $0 make|path|compile DIR BASE COMPILER ARG...|clean" >&2; exit 2 ;;
esac
