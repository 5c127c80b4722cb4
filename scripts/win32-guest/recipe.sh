# The guest's recipe, sourced by scripts/win32-guest.sh. The guest is cached
# under a hash of this file: any change here makes a new guest, while the
# wrapper that boots it can change freely.

suite=bookworm
# xdotool and x11-apps (xwd) help when a run has to be looked at by hand.
guest_packages=(linux-image-amd64 wine wine64 wine32:i386 fonts-wine xvfb xauth xdotool x11-apps)
guest_prefix=/var/lib/orvalen/prefix

host_mirror() {
  # The host's own Debian mirror, so the guest comes from where the host's
  # packages come from.
  local uri
  uri=$(grep -hoE '^(URIs:|deb) +https?://[^ ]+/debian/?( |$)' \
          /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null |
        grep -oE 'https?://[^ ]+' | head -n1 || true)
  echo "${uri:-http://deb.debian.org/debian}"
}

# The guest's init: mount what Wine needs, run the one job from the shared
# folder, record its status there and power off. A job that hangs is ended
# by the host's time-out.
write_guest_init() {
  cat >"$1" <<'INIT'
#!/bin/sh
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH HOME=/root LANG=C.UTF-8
# The initramfs has moved /proc, /sys and /dev here already.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
mkdir -p /share
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /share; then
  echo "guest: running job" >/dev/ttyS0
  cd /share && /bin/sh /share/job.sh >/share/job.log 2>&1
  echo $? >/share/status.tmp
  mv /share/status.tmp /share/status
else
  echo "guest: no shared folder" >/dev/ttyS0
fi
sync
mount -o remount,ro / 2>/dev/null
sync
echo o >/proc/sysrq-trigger
sleep 60
INIT
  chmod 755 "$1"
}

# The guest's own kernel modules, only: its initramfs is then a tenth of
# the default's, made faster and unpacked faster at every boot. The disk and
# the shared folder must be there before the guest's init runs.
initramfs_modules=(virtio_pci virtio_blk crc32c_generic ext4 9p 9pnet_virtio)

root_mounts=()
undo_root_mounts() {
  local m
  for m in "${root_mounts[@]}"; do umount -l "$m" 2>/dev/null || true; done
  root_mounts=()
}

# Makes the guest in WORK, an empty folder of the caller's: the kernel and
# initrd in boot/, the disk image disk.img with the Wine prefix made in it,
# the logs of each step. Keying, locking, putting the guest in place and
# removing old ones are the caller's (scripts/win32-guest.sh), so that this
# file holds only what goes into a guest.
make_guest() {
  local work=$1
  local root="$work/root"
  local mirror
  mirror=$(host_mirror)
  # The system is put together in memory: dpkg's many small files and syncs
  # cost nothing there, and it is read once, into the image.
  mkdir "$root"
  mount -t tmpfs -o size=8G,mode=755 orvalen-guest-root "$root" && root_mounts+=("$root") ||
    { log "could not mount a tmpfs on $root"; return 1; }
  # mmdebstrap: the base system and the packages in one apt run, i386 added
  # as a foreign architecture for wine32. The modules list goes in before
  # the kernel's package makes the initramfs.
  log "the guest's system: $suite from $mirror, with ${guest_packages[*]}"
  local includes modules_hook
  includes=$(IFS=,; echo "kmod,procps,initramfs-tools,${guest_packages[*]}")
  modules_hook='mkdir -p "$1/usr/share/initramfs-tools/modules.d" "$1/etc/initramfs-tools/conf.d" &&
    printf "%s\n" '"${initramfs_modules[*]}"' >"$1/usr/share/initramfs-tools/modules.d/orvalen-guest" &&
    echo MODULES=list >"$1/etc/initramfs-tools/conf.d/orvalen-guest"'
  if ! mmdebstrap --mode=root --variant=minbase --architectures=amd64,i386 \
      --include="$includes" --dpkgopt=force-unsafe-io --essential-hook="$modules_hook" \
      --customize-hook='echo orvalen-guest >"$1/etc/hostname"' \
      "$suite" "$root" "$mirror" >"$work/system.log" 2>&1; then
    log "making the guest's system failed; see system.log"
    return 1
  fi

  write_guest_init "$root/sbin/orvalen-guest-init"
  mkdir -p "$work/boot"
  cp "$(ls "$root"/boot/vmlinuz-* | sort -V | tail -n1)" "$work/boot/vmlinuz"
  cp "$(ls "$root"/boot/initrd.img-* | sort -V | tail -n1)" "$work/boot/initrd.img"

  log "making the disk image"
  mkfs.ext4 -q -L orvalen-guest -d "$root" "$work/disk.img" 5G >"$work/mkfs.log" 2>&1 ||
    { log "mkfs.ext4 failed; see mkfs.log"; return 1; }
  undo_root_mounts
  rm -rf --one-file-system "$root"

  # The first wineboot takes minutes under emulation: do it once, here, and
  # keep the prefix in the image.
  log "making the Wine prefix inside the guest (a few minutes)"
  mkdir -p "$work/share"
  cat >"$work/share/job.sh" <<JOB
set -e
export WINEPREFIX=$(sh_quote "$guest_prefix") WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "\$(dirname "\$WINEPREFIX")"
Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
xvfb=\$!
export DISPLAY=:7
# The first process waits at most 5 minutes for the prefix to be made, then
# fails ("could not load kernel32.dll") while the making goes on. Under the
# emulated CPU on a busy host it takes longer than that: so wait for the
# server to finish it whatever wineboot said, and judge the prefix by its
# files and by a process that starts in it. A broken one is made afresh.
for attempt in 1 2 3; do
  wineboot -i || echo "wineboot gave up waiting (attempt \$attempt); waiting for the server"
  wineserver -w || true
  if test -f "\$WINEPREFIX/system.reg" &&
     test -d "\$WINEPREFIX/drive_c/windows/syswow64" && wine cmd /c exit 0; then
    wineserver -w || true
    kill \$xvfb || true
    echo prefix ready
    exit 0
  fi
  echo "making the prefix failed (attempt \$attempt)"
  wineserver -k || true
  rm -rf "\$WINEPREFIX"
done
exit 1
JOB
  local rc=0
  boot_guest "$work/disk.img" "$work/boot" "$work/share" 3600 write || rc=$?
  cp "$work/share/job.log" "$work/prefix.log" 2>/dev/null || true
  cp "$work/share/console.log" "$work/prefix-console.log" 2>/dev/null || true
  if [ "$rc" -ne 0 ]; then
    log "making the Wine prefix failed ($rc); see prefix.log and prefix-console.log"
    return 1
  fi
  rm -rf "$work/share"
}
