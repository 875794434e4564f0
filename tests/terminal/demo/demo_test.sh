#!/usr/bin/env bash
# demo_test.sh seconds|sigint|closed_output ROOT BUILD CHECK: runs scripts/demo on its own virtual X
# server with pictures every 10 s and checks how it ends and what it showed. "seconds" lets
# --seconds 20 end it; "sigint" sends SIGINT to the demo's whole process group (as Ctrl-C does)
# once the first pictures are written. Either way it must exit 0 with "demo
# stopped", every terminal closed through its normal exit, no process it started left running and
# its temporary folder gone; the pictures and states are checked by CHECK (demo_shots_check).
# "closed_output" runs it with --manual, its output through a pipe whose reader is killed before
# the SIGINT, as Ctrl-C ends tee first in `scripts/demo | tee LOG`: the demo still exits 0 with
# nothing it started left running and its temporary folder gone.
set -uo pipefail
mode=$1 root=$2 build=$3 check=$4
d=$(mktemp -d "${TMPDIR:-/tmp}/demo-test.XXXXXX")
mkdir "$d/tmp"
# What a failed run left behind goes with the test.
trap 'for p in $(leftovers | cut -d" " -f1); do kill -KILL "$p" 2>/dev/null; done; rm -rf "$d"' EXIT
set -m  # the demo runs in the background with SIGINT at its default, as under a terminal

fail() {
  echo "FAIL: $*"
  echo "--- demo output"
  cat "$d/out"
  exit 1
}

# Everything the demo starts inherits TMPDIR, so a process still holding it was left behind.
leftovers() {
  local p
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = $$ ] && continue
    tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qx "TMPDIR=$d/tmp" && echo "${p#/proc/} $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
  done
}

reader=
case "$mode" in
  seconds) args=(--seconds 20) ;;
  sigint) args=(--seconds 100) ;;
  closed_output) args=(--seconds 100 --manual) ;;
  *) echo "demo_test.sh: unknown mode $mode" >&2; exit 2 ;;
esac
if [ "$mode" = closed_output ]; then
  mkfifo "$d/pipe"
  cat "$d/pipe" >"$d/out" &
  reader=$!
  exec 3>"$d/pipe"
else
  exec 3>"$d/out"
fi
env -u DISPLAY CONFDESK_BUILD="$build" TMPDIR="$d/tmp" "$root/scripts/demo" --shots "$d/shots" "${args[@]}" >&3 2>&1 &
pid=$!
exec 3>&-
if [ "$mode" != seconds ]; then
  for _ in $(seq 1 900); do
    [ -s "$d/shots/carol-1.json" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$d/shots/carol-1.json" ] || { kill -TERM "$pid"; wait "$pid"; fail "no first pictures within 90 s"; }
  if [ -n "$reader" ]; then
    kill -KILL "$reader"
    wait "$reader"
  fi
  # Ctrl-C as a terminal sends it: SIGINT to the whole foreground process group.
  kill -INT -- -"$pid"
fi
wait "$pid"
status=$?

[ "$status" = 0 ] || fail "the demo exited with status $status"
if [ "$mode" = closed_output ]; then
  left=$(leftovers)
  [ -z "$left" ] || fail "processes left running: $left"
  [ -z "$(ls -A "$d/tmp")" ] || fail "temporary files left: $(ls -A "$d/tmp")"
  cat "$d/out"
  echo "the demo ended with its output closed; nothing it started runs, its folder is gone"
  exit 0
fi
grep -qx "demo stopped" "$d/out" || fail "no \"demo stopped\""
for user in alice bob carol; do
  grep -qx "$user closed" "$d/out" || fail "$user did not close through its normal exit"
done
left=$(leftovers)
[ -z "$left" ] || fail "processes left running: $left"
[ -z "$(ls -A "$d/tmp")" ] || fail "temporary files left: $(ls -A "$d/tmp")"
grep -q "connected$" "$d/out" || fail "no video was opened"
grep -q "not connected\|not granted\|does not see" "$d/out" && fail "a step did not take effect"
grep -qx "alice takes the floor: she speaks" "$d/out" || fail "alice did not take the floor"
if [ "$mode" = seconds ]; then
  "$check" "$d/shots" alice alice bob carol || fail "the pictures do not show the meeting"
fi
cat "$d/out"
exit 0
