# Runs inside the guest (as its one job, from /share): the Windows test
# drivers listed in /share/drivers.list ("name<TAB>gtest filter" lines), each
# from one folder holding them, fake_target.exe and the 32-bit programs.
# Writes /share/out/NAME.log and NAME.status; a driver that outlives its
# time limit is ended (status 124) and the next one starts afresh.
#
# The display and Wine start first, and the drivers and programs are taken
# only once /share/ready is there: a guest booted before they were built
# (win32-guest.sh standby) has its half minute of boot and Wine's first
# start behind it when they come. It waits READY_LIMIT seconds at most.
set -u
# Without address randomisation, as every Wine session on the host (see
# wine_session_fixed_layout in scripts/wine-session.sh): the guest's
# 64-bit Wine 8 loader is Debian's too, and a randomly placed heap now and
# then takes the page it must map, so a new process dies in the loader.
if [ -z "${ORVALEN_FIXED_LAYOUT:-}" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  ORVALEN_FIXED_LAYOUT=1 exec setarch "$(uname -m)" -R /bin/bash "$0"
fi
# In bash, for wait_for's pause.
[ -n "${BASH_VERSION:-}" ] || exec /bin/bash "$0"
. /share/job.env
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES

# wait_for PATH SECONDS: until PATH is there; fails once SECONDS have passed.
# It looks every 0.2 s and starts no process to pause: under the emulated
# CPU a `sleep` costs some 60 ms of CPU, so a `sleep 0.2` between looks took
# a quarter of the guest's one core from what the job waits for (Wine's
# desktop starting), and more once the host's load slowed the guest. `read`
# pauses on a pipe that no one writes to.
mkfifo /tmp/pause
wait_for() {
  tries=0
  until [ -e "$1" ]; do
    [ "$tries" -lt $(($2 * 5)) ] || return 1
    read -r -t 0.2 _ <>/tmp/pause
    tries=$((tries + 1))
  done
}

# -noreset: Wine's desktop process ends a second or so after the last
# program, and a server that then resets refuses the next program's
# connections for a moment.
Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null &
xvfb=$!
export DISPLAY=:7
wait_for /tmp/.X11-unix/X7 30

# Two empty CD-ROM drives, D: and E:, as tests/wine/disc_drive.sh makes
# them on the host: each a link to a slot that is not there yet, where a
# driver puts a disc in by moving a folder. Wine's mount manager reads the
# drive types as it starts, with the boot's first Wine process: so they go
# into the prefix's registry file before that, as the server would write
# them (a key's section may come twice; the second adds to the first).
ORVALEN_DISC_SLOT='Z:\tmp\disc-d' ORVALEN_SECOND_DISC_SLOT='Z:\tmp\disc-e'
export ORVALEN_DISC_SLOT ORVALEN_SECOND_DISC_SLOT
make_disc_drives() {
  for drive in d e; do
    rm -f "$WINEPREFIX/dosdevices/$drive:" "$WINEPREFIX/dosdevices/$drive::"
    ln -s "/tmp/disc-$drive" "$WINEPREFIX/dosdevices/$drive:"
  done
  printf '\n[Software\\\\Wine\\\\Drives] %s\n"d:"="cdrom"\n"e:"="cdrom"\n' "$(date +%s)" \
    >>"$WINEPREFIX/system.reg"
}
make_disc_drives

start_wine() {
  wineserver -p
  # The first process of a boot is slow (most of all a 32-bit one): pay for
  # it here rather than inside a test's bounded wait. It also keeps every
  # window from a window manager, as scripts/wine-session.sh does (none
  # runs here: Wine would wait up to 2 s for one as each box closes).
  timeout 300 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >/dev/null 2>&1
  timeout 300 wine "$WINEPREFIX/drive_c/windows/syswow64/cmd.exe" /c exit 0 >/dev/null 2>&1
  start_desktop
}

# Wine's desktop process (explorer.exe /desktop), started here and waited
# for. Left to Wine, the first program that needs the desktop starts it and
# waits 10 s for it at most; past that the program goes on without it, and a
# program that makes a window then may end at once. The desktop's first
# start in a boot reads much from the disk: in a guest slowed by the host's
# load (a lower rank beside two busy processes, as the second guest runs
# while everything compiles from nothing) it took 50 s. Started this way it
# also stays for the whole job: `wine` runs it through Wine's start.exe,
# which waits for it and, as a user of the desktop, keeps Wine from closing
# it a second after each driver's last program (to start it again, slowly,
# for the next).
start_desktop() {
  rm -rf /tmp/desktop-up
  # Its command runs once the desktop is made.
  wine explorer.exe /desktop cmd.exe /c mkdir 'Z:\tmp\desktop-up' >/dev/null 2>&1 &
  wait_for /tmp/desktop-up 300 || echo "[ guest ] Wine's desktop did not start within 300s"
}
start_wine

if ! wait_for /share/ready "$READY_LIMIT"; then
  echo "[ guest ] no drivers came within ${READY_LIMIT}s"
  wineserver -k
  exit 125
fi
# The run's own settings, written with its files.
. /share/job.env
export ORVALEN_RECORD_VIEW ORVALEN_WAIT_SCALE
mkdir -p /share/out /tmp/bin
# Local copies: the shared folder is slow, and the tests copy the programs
# around many times.
cp -r /share/bin/* /tmp/bin/

# What a failed driver leaves behind, for the host to keep beside its log:
# the guest's processes, with what each waits in, every 20 s while it ran
# (a test ends the programs it waited for in vain; a look every 20 s catches
# them hanging) and as it ended, and a picture of the screen, taken before
# anything is ended.
processes() {
  date +%T
  # All but the kernel's threads.
  ps -eo pid,ppid,stat,etimes,wchan:24,args 2>&1 | awk 'NR == 1 || ($1 != 2 && $2 != 2)'
}
watch_processes() {
  while sleep 20; do processes >>/tmp/processes.txt; done
}
keep_state() {
  processes >>/tmp/processes.txt
  cp /tmp/processes.txt "/share/out/$1.processes.txt"
  xwd -root -silent >"/share/out/$1.screen.xwd" 2>/dev/null || rm -f "/share/out/$1.screen.xwd"
}

cd /tmp/bin
while IFS="$(printf '\t')" read -r name filter; do
  [ -n "$name" ] || continue
  began=$(date +%s)
  : >/tmp/processes.txt
  watch_processes &
  watcher=$!
  timeout -k 20 "$DRIVER_LIMIT" wine "/tmp/bin/$name.exe" "--gtest_filter=$filter" \
    >"/share/out/$name.log" 2>&1
  status=$?
  took=$(($(date +%s) - began))
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  [ "$status" -eq 0 ] || keep_state "$name"
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "[ guest ] $name did not finish within ${DRIVER_LIMIT}s and was ended" >>"/share/out/$name.log"
    status=124
    wineserver -k
    start_wine
  fi
  echo "[ guest ] $name: status $status after ${took}s" >>"/share/out/$name.log"
  echo "$name: status $status after ${took}s"
  echo "$status" >"/share/out/$name.status"
done </share/drivers.list

# The Inno Setup installers the drivers compiled here (its compiler is
# 32-bit), for the host to keep: those it did not hand in.
mkdir -p /share/out/made
for made in /tmp/bin/*-inno.exe; do
  [ -e "$made" ] && [ ! -e "/share/bin/${made##*/}" ] && cp "$made" /share/out/made/
done

wineserver -k
kill "$xvfb" 2>/dev/null
exit 0
