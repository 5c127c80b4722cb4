# The second Windows stand-in's recipe, sourced by scripts/wine10.sh: a
# Debian 13 root with its Wine 10 (64-bit only), kept as a folder that runs
# lay their own writable layers over.
# The stand-in is cached under a hash of this file: any change here makes a
# new one, while the script that runs it can change freely. So all that
# decides what the cache holds is here, its layout and its making as well
# as the packages.

wine10_suite=trixie
# No Xvfb inside: the host's display serves the chroot's programs too.
wine10_packages=(wine wine64 fonts-wine)

wine10_mirror() {
  # The host's own Debian mirror, where the host's packages come from.
  local uri
  uri=$(grep -hoE '^(URIs:|deb) +https?://[^ ]+/debian/?( |$)' \
          /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null |
        grep -oE 'https?://[^ ]+' | head -n1 || true)
  echo "${uri:-http://deb.debian.org/debian}"
}

# make_wine10_root ROOT LOGDIR: the root with Wine in it, in one apt run
# (mmdebstrap), checked by asking its Wine for its version.
make_wine10_root() {
  local root=$1 logs=$2 includes
  includes=$(IFS=,; echo "${wine10_packages[*]}")
  mmdebstrap --mode=root --variant=minbase --include="$includes" --dpkgopt=force-unsafe-io \
    --customize-hook='chroot "$1" /usr/bin/wine --version' \
    "$wine10_suite" "$root" "$(wine10_mirror)" >"$logs/system.log" 2>&1 ||
    { echo "making the root with Wine failed; see $logs/system.log"; return 1; }
}

# The cache's layout: the root in this folder of it, which runs lay their
# writable layers over.
wine10_root=root

# make_stand_in WORK: what the cache holds, made in WORK, an empty folder of
# the caller's: the root, and the log of its making.
make_stand_in() {
  make_wine10_root "$1/$wine10_root" "$1"
}
