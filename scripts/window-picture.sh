# Sourced by the scripts that run the programs on the virtual display and
# take pictures of their windows (scripts/demo.sh, scripts/prompt-pictures.sh).

# wait_until SECONDS COMMAND...: true once COMMAND succeeds, polled five
# times a second; false when it has not within SECONDS.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# window_picture WINDOW OUT.png SCRATCH: the window's frame on the screen,
# taken again until two takes agree, so that it is fully painted. Sets
# WIDTH, HEIGHT, X and Y to where the window is. False when it cannot.
window_picture() {
  local window=$1 out=$2 scratch=$3 geometry
  geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)
  grep -q '^WIDTH=[0-9]' <<<"$geometry" || return 1
  eval "$geometry"
  _take() {
    timeout 20 import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -strip \
      -define png:exclude-chunks=date,time "$1" 2>/dev/null
  }
  _same_twice() {
    _take "$scratch-1.png" && sleep 0.3 && _take "$scratch-2.png" &&
      cmp -s "$scratch-1.png" "$scratch-2.png"
  }
  wait_until 10 _same_twice && cp "$scratch-2.png" "$out"
}
