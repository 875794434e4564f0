# Sourced by the demo tests that give scripts/demo a display of a set size: start_display NAME
# WIDTH HEIGHT makes the scratch folder $d (with $d/tmp for the demo's TMPDIR), starts a virtual X
# server of that size and sets DISPLAY; start_window_manager then starts openbox on it, as every
# desktop has one, and waits until it manages the screen. The folder, the window manager and the
# server go when the test exits. fail prints why and the demo's output ($d/out) and ends the test.
d= xvfb= wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  [ -n "$d" ] && rm -rf "$d"
}
fail() {
  echo "FAIL: $*"
  echo "--- demo output"
  cat "$d/out"
  exit 1
}
start_display() {
  command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 77; }
  d=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  mkdir "$d/tmp"
  trap cleanup EXIT
  Xvfb -displayfd 3 -screen 0 "$2x$3x24" -nolisten tcp 3>"$d/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s "$d/display" ] && break; sleep 0.1; done
  [ -s "$d/display" ] || { echo "FAIL: the virtual X server did not start"; exit 1; }
  export DISPLAY=":$(head -n1 "$d/display")"
}
start_window_manager() {
  command -v openbox >/dev/null || { echo "no openbox: skipped"; exit 77; }
  mkdir -p "$d/wm-home"
  HOME="$d/wm-home" openbox --sm-disable >"$d/wm.log" 2>&1 &
  wm=$!
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    sleep 0.1
  done
  echo "FAIL: openbox did not take the display: $(cat "$d/wm.log")"
  exit 1
}
