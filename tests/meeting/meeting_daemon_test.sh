#!/bin/sh
# fake_meeting started from a script in the background with standard input closed: it keeps
# answering; SIGINT and SIGTERM each end it with exit status 0, and its ports are free again.
#   meeting_daemon_test.sh FAKE_MEETING ROOM_JSON SESSIONCLI
set -u
FAKE_MEETING=$1 ROOM=$2 SESSIONCLI=$3
dir=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$dir"/*.out; do echo "--- $f"; cat "$f"; done
  exit 1
}
# Waits (up to about 10 s) for the JSON line with the ports; returns 1 when fake_meeting ended
# before printing them.
wait_ports() {
  i=0
  while ! grep -q '"command"' "$1" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || return 1
    i=$((i + 1))
    [ $i -lt 200 ] || fail "no ports line"
    sleep 0.05
  done
}
port_of() { sed -n "s/.*\"$2\":\([0-9]*\).*/\1/p" "$1"; }

# The first run takes a free port; the second run takes the first one's command port again,
# which is free only when the first run closed everything. The second run also needs the port
# above it for its files: when another program's connection holds that one meanwhile (the suite
# runs many at once), the second run cannot start, which says nothing of the first: both runs
# are tried again, a few times, with new ports.
attempt=0
signals="INT TERM"
while [ -n "$signals" ]; do
  signal=${signals%% *}
  if [ "$signal" = INT ]; then
    "$FAKE_MEETING" --script "$ROOM" --port 0 --control "$dir/control" > "$dir/run1.out" 2>&1 < /dev/null &
  else
    "$FAKE_MEETING" --script "$ROOM" --port "$command" --control "$dir/control" > "$dir/run2.out" 2>&1 < /dev/null &
  fi
  pid=$!
  out="$dir/run1.out"
  [ "$signal" = TERM ] && out="$dir/run2.out"
  if ! wait_ports "$out"; then
    attempt=$((attempt + 1))
    if [ "$signal" = TERM ] && grep -q "cannot listen for files" "$out" && [ $attempt -lt 5 ]; then
      echo "the second run found a port taken by another program; both runs again"
      pid=""
      signals="INT TERM"
      continue
    fi
    fail "fake_meeting ended before printing its ports"
  fi
  [ "$signal" = TERM ] && [ "$(port_of "$out" command)" != "$command" ] && fail "the second run did not get port $command"
  command=$(port_of "$out" command)
  files=$(port_of "$out" files)
  [ "$signal" = INT ] || [ "$files" = $((command + 1)) ] || fail "files not on the command port + 1"
  [ -S "$dir/control" ] || fail "no control socket"
  sleep 0.2  # a program that ended on its closed input would be gone by now
  "$SESSIONCLI" --server 127.0.0.1 --port "$command" version < /dev/null > "$dir/version.out" 2>&1 ||
    fail "sessioncli version against the background fake_meeting"
  kill -"$signal" "$pid"
  wait "$pid"
  status=$?
  pid=""
  [ $status -eq 0 ] || fail "fake_meeting ended with status $status after SIG$signal"
  [ -e "$dir/control" ] && fail "the control socket stayed behind after SIG$signal"
  signals=${signals#"$signal"}
  signals=${signals# }
done
echo "fake_meeting served in the background and ended with status 0 on SIGINT and SIGTERM"
