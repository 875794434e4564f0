#!/usr/bin/env bash
# demo_small_screen_test.sh ROOT BUILD [bare|managed]: scripts/demo with its steps on a display of
# 1024 x 768 (a virtual X server this test starts; "managed": with openbox on it), where two
# columns of windows do not fit: every step takes effect (each terminal opens the others' videos
# with a click on their rows, alice takes the floor), no window is smaller than the terminal's
# least size (640 x 480, maximised in a work area of that size: 642 x 482), each window's caption
# shows somewhere whatever window is in front, and the cascade is stacked in its order: no window
# covers any part of the caption or the menu bar of a window below it (the X server's stacking
# order, under openbox that of the frames around the windows).
set -uo pipefail
root=$1 build=$2 mode=${3:-bare}
. "$(dirname "$0")/demo_display.sh"
width=1024 height=768 caption=28 menu_bar=22
start_display demo-small "$width" "$height"
[ "$mode" = managed ] && start_window_manager

CONFDESK_BUILD="$build" TMPDIR="$d/tmp" \
  "$root/scripts/demo" --seconds 10 --shots "$d/shots" >"$d/out" 2>&1 &
demo=$!
# The first pictures and states are written once the steps are done; the windows are still up.
for _ in $(seq 1 1200); do
  [ -s "$d/shots/carol-1.json" ] && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.1
done
rects=$(for user in alice bob carol; do
  [ -s "$d/shots/$user-1.json" ] || { kill "$demo"; wait "$demo"; fail "no state of $user"; }
  jq -r '[.state.windows[] | select(.class == "CMainFrame") | .rect][0] | "\(.[0]) \(.[1]) \(.[2]) \(.[3])"' \
    "$d/shots/$user-1.json"
done)
# Each window's place in the stack, 1 at the top: the terminal's window of that rectangle found in
# the X server's window tree, and the child of the root window that holds it.
tree=$(xwininfo -root -tree)
places=$(while read -r l t w h; do
  awk -v size="${w}x${h}" -v at="+${l}+${t}" '
    /^ +0x[0-9a-f]+ / {
      indent = match($0, /[^ ]/)
      if (top_indent == 0) top_indent = indent
      if (indent == top_indent) place++
      if ($0 ~ /\("confdesk" "confdesk"\)/ && $(NF - 1) ~ ("^" size "\\+") && $NF == at) { print place; exit }
    }' <<<"$tree"
done <<<"$rects")
wait "$demo"
status=$?
echo "windows (left top width height) and their places in the stack from the top:"
paste -d' ' <(echo "$rects") <(echo "$places")
[ "$status" = 0 ] || fail "the demo exited with status $status"
grep -q "not connected\|not granted\|does not see\|has no row" "$d/out" && fail "a step did not take effect"
[ "$(grep -c "video: connected$" "$d/out")" = 6 ] || fail "not all six videos were opened"
grep -qx "alice takes the floor: she speaks" "$d/out" || fail "alice did not take the floor"

mapfile -t r <<<"$rects"
mapfile -t p <<<"$places"
[ "${#r[@]}" = 3 ] || fail "not three windows: $rects"
[ "${#p[@]}" = 3 ] && [ -n "${p[0]}" ] && [ -n "${p[1]}" ] && [ -n "${p[2]}" ] ||
  fail "not every window was found in the X server's window tree: $places"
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
  # The whole caption and menu bar: no window above this one reaches into them.
  for j in 0 1 2; do
    [ "${p[$j]}" -lt "${p[$i]}" ] || continue
    read -r l2 t2 w2 h2 <<<"${r[$j]}"
    if [ "$l2" -lt $((l + w)) ] && [ "$l" -lt $((l2 + w2)) ] && [ "$t2" -lt $((t + caption + menu_bar)) ] &&
       [ "$t" -lt $((t2 + h2)) ]; then
      fail "window $j (${r[$j]}) lies over the caption or the menu bar of window $i (${r[$i]})"
    fi
  done
done
echo "every step took effect; three windows of at least 642 x 482, each caption and menu bar in view"
