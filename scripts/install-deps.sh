#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need
# and this machine lacks. Wine on this machine is 64-bit only: 32-bit code
# cannot run here, so the shipped i686 programs are tested inside an
# emulated Debian guest (scripts/win32-guest.sh), which has its own wine32.
#
#   install-deps.sh          everything
#   install-deps.sh guest    only what making that guest takes, so that the
#                            test command can start it (some five minutes on
#                            a fresh machine) while the rest is installed
set -eu
guest_packages=(qemu-system-x86 mmdebstrap e2fsprogs)
packages=(
  cmake ninja-build g++ python3 ccache
  g++-mingw-w64-i686-win32 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  googletest clang libclang-rt-14-dev
  wine wine64 fonts-wine xvfb xauth xdotool x11-utils icoutils imagemagick
  osslsigncode openssl unzip
  wixl msitools nsis xorriso
  "${guest_packages[@]}"
)
case ${1:-} in
  guest) packages=("${guest_packages[@]}") ;;
  '') ;;
  *) echo "usage: $0 [guest]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm fetches Inno Setup's compiler for the guest's installer tests
# (tests/guest/innosetup.sh); an npm that came with Node.js does as well.
[ "${1:-}" = guest ] || command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Someone else's apt-get may hold the lock: wait for it, bounded.
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
