#!/usr/bin/env bash
# demo_tiles_test.sh ROOT BUILD: scripts/demo with three terminals on a display of 1920 x 1080 (a
# virtual X server this test starts, given to the demo as its display). From the terminals' first
# states: every main window lies on the screen, no window covers another (beyond the one-pixel
# border a maximised window keeps outside its work area) and each quarter of the screen shows a
# window at its middle.
set -uo pipefail
root=$1 build=$2
. "$(dirname "$0")/demo_display.sh"
width=1920 height=1080
start_display demo-tiles "$width" "$height"

CONFDESK_BUILD="$build" TMPDIR="$d/tmp" \
  "$root/scripts/demo" --manual --seconds 10 --shots "$d/shots" >"$d/out" 2>&1
status=$?
[ "$status" = 0 ] || fail "the demo exited with status $status"
for user in alice bob carol; do
  [ -s "$d/shots/$user-1.json" ] || fail "no state of $user"
done

# Each window as "left top right bottom", inside its one-pixel border.
rects=$(for user in alice bob carol; do
  jq -r '[.state.windows[] | select(.class == "CMainFrame") | .rect][0] |
         "\(.[0] + 1) \(.[1] + 1) \(.[0] + .[2] - 1) \(.[1] + .[3] - 1)"' "$d/shots/$user-1.json"
done)
echo "windows (left top right bottom):"
echo "$rects"
[ "$(echo "$rects" | grep -c .)" = 3 ] || fail "not three windows: $rects"
mapfile -t r <<<"$rects"
for i in 0 1 2; do
  read -r l t rr b <<<"${r[$i]}"
  [ "$l" -ge 0 ] && [ "$t" -ge 0 ] && [ "$rr" -le "$width" ] && [ "$b" -le "$height" ] ||
    fail "window $i ($l $t $rr $b) is not on the screen"
  for j in 0 1 2; do
    [ "$j" -gt "$i" ] || continue
    read -r l2 t2 r2 b2 <<<"${r[$j]}"
    if [ "$l" -lt "$r2" ] && [ "$l2" -lt "$rr" ] && [ "$t" -lt "$b2" ] && [ "$t2" -lt "$b" ]; then
      fail "windows $i ($l $t $rr $b) and $j ($l2 $t2 $r2 $b2) overlap"
    fi
  done
done
for q in "$((width / 4)) $((height / 4))" "$((width * 3 / 4)) $((height / 4))" \
         "$((width / 4)) $((height * 3 / 4))" "$((width * 3 / 4)) $((height * 3 / 4))"; do
  read -r x y <<<"$q"
  shown=0
  for i in 0 1 2; do
    read -r l t rr b <<<"${r[$i]}"
    [ "$x" -ge "$l" ] && [ "$x" -lt "$rr" ] && [ "$y" -ge "$t" ] && [ "$y" -lt "$b" ] && shown=1
  done
  [ "$shown" = 1 ] || fail "no window at $x,$y: that quarter of the screen is empty"
done
echo "three windows side by side and below, none over another, no quarter empty"
