# The second Windows stand-in's recipe, sourced by scripts/wine10.sh: a
# Debian 13 root with its Wine 10 (64-bit only), kept as one zstd archive.
# The stand-in is cached under a hash of this file: any change here makes a
# new one, while the script that runs it can change freely.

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

# make_wine10_root ROOT LOGDIR: debootstrap the root and install Wine into
# it; its /proc and /dev are mounted only while packages install.
make_wine10_root() {
  local root=$1 logs=$2 rc=0
  debootstrap --variant=minbase "$wine10_suite" "$root" "$(wine10_mirror)" \
    >"$logs/debootstrap.log" 2>&1 || { echo "debootstrap failed; see $logs/debootstrap.log"; return 1; }
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  mount -t proc proc "$root/proc" || return 1
  if ! mount --bind /dev "$root/dev"; then umount -l "$root/proc"; return 1; fi
  chroot "$root" /bin/sh -c "
      set -e
      export DEBIAN_FRONTEND=noninteractive
      apt-get update -qq
      apt-get install -y -qq --no-install-recommends ${wine10_packages[*]}
      apt-get clean
      rm -rf /var/lib/apt/lists/*
      /usr/bin/wine --version" >"$logs/packages.log" 2>&1 || rc=1
  umount -l "$root/dev" "$root/proc" 2>/dev/null || true
  [ "$rc" -eq 0 ] || echo "installing Wine failed; see $logs/packages.log"
  return "$rc"
}
