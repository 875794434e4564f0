# Sourced by the demo tests that give scripts/demo a display of a set size: start_display NAME
# WIDTH HEIGHT makes the scratch folder $d (with $d/tmp for the demo's TMPDIR), starts a virtual X
# server of that size and sets DISPLAY; the folder and the server go when the test exits. fail
# prints why and the demo's output ($d/out) and ends the test.
d= xvfb=
cleanup() {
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
