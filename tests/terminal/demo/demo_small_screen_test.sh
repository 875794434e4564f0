#!/usr/bin/env bash
# demo_small_screen_test.sh ROOT BUILD: scripts/demo with its steps on a display of 1024 x 768 (a
# virtual X server this test starts), where two columns of windows do not fit: every step takes
# effect (each terminal opens the others' videos with a click on their rows, alice takes the
# floor), no window is smaller than the terminal's least size (640 x 480, maximised in a work area
# of that size: 642 x 482) and each window's caption shows somewhere whatever window is in front.
set -uo pipefail
root=$1 build=$2
. "$(dirname "$0")/demo_display.sh"
width=1024 height=768 caption=28
start_display demo-small "$width" "$height"

CONFDESK_BUILD="$build" TMPDIR="$d/tmp" \
  "$root/scripts/demo" --seconds 5 --shots "$d/shots" >"$d/out" 2>&1
status=$?
[ "$status" = 0 ] || fail "the demo exited with status $status"
grep -q "not connected\|not granted\|does not see\|has no row" "$d/out" && fail "a step did not take effect"
[ "$(grep -c "video: connected$" "$d/out")" = 6 ] || fail "not all six videos were opened"
grep -qx "alice takes the floor: she speaks" "$d/out" || fail "alice did not take the floor"

rects=$(for user in alice bob carol; do
  [ -s "$d/shots/$user-1.json" ] || fail "no state of $user"
  jq -r '[.state.windows[] | select(.class == "CMainFrame") | .rect][0] | "\(.[0]) \(.[1]) \(.[2]) \(.[3])"' \
    "$d/shots/$user-1.json"
done)
echo "windows (left top width height):"
echo "$rects"
mapfile -t r <<<"$rects"
[ "${#r[@]}" = 3 ] || fail "not three windows: $rects"
for i in 0 1 2; do
  read -r l t w h <<<"${r[$i]}"
  [ "$w" -ge 642 ] && [ "$h" -ge 482 ] || fail "window $i (${r[$i]}) is smaller than the least size"
  # A point of its caption on the screen that no other window covers.
  seen=0
  for ((y = t + 2; y < t + caption && seen == 0; y += 4)); do
    for ((x = l + 4; x < l + w - 4 && seen == 0; x += 8)); do
      [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ "$x" -lt "$width" ] && [ "$y" -lt "$height" ] || continue
      covered=0
      for j in 0 1 2; do
        [ "$j" = "$i" ] && continue
        read -r l2 t2 w2 h2 <<<"${r[$j]}"
        [ "$x" -ge "$l2" ] && [ "$x" -lt $((l2 + w2)) ] && [ "$y" -ge "$t2" ] && [ "$y" -lt $((t2 + h2)) ] && covered=1
      done
      [ "$covered" = 0 ] && seen=1
    done
  done
  [ "$seen" = 1 ] || fail "the caption of window $i (${r[$i]}) is covered by the others"
done
echo "every step took effect; three windows of at least 642 x 482, each caption in view"
