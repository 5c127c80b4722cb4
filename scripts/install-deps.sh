#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need
# and this machine lacks: the packages of scripts/packages.txt, where each
# stands beside the commands of it that the scripts call. Wine on this
# machine is 64-bit only: 32-bit code cannot run here, so the shipped i686
# programs are tested inside an emulated Debian guest
# (scripts/win32-guest.sh), which has its own wine32.
#
#   install-deps.sh          everything
#   install-deps.sh guest    only what making that guest takes, so that the
#                            test command can start it (the longest making
#                            on a fresh machine) while the rest is installed
set -eu
case ${1:-} in
  guest|'') ;;
  *) echo "usage: $0 [guest]" >&2; exit 2 ;;
esac
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
missing=()
# on_path COMMAND...: each is a command here.
on_path() {
  local command
  for command; do
    [ "$command" = - ] || command -v "$command" >/dev/null || return 1
  done
}
while read -r package when commands; do
  case $package in '#'* | '') continue ;; esac
  [ "${1:-}" != guest ] || [ "$when" = guest ] || continue
  # "a|b": a, unless b is installed and its commands are here (Node.js
  # from elsewhere than Debian brings npm, Debian's does not).
  IFS='|' read -r -a alternatives <<<"$package"
  installed "${alternatives[0]}" && continue
  for alternative in "${alternatives[@]:1}"; do
    # shellcheck disable=SC2086  # a list of commands
    if installed "$alternative" && on_path $commands; then continue 2; fi
  done
  missing+=("${alternatives[0]}")
done <"$(dirname "$0")/packages.txt"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Someone else's apt-get may hold the lock: wait for it, bounded.
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
