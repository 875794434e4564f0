#!/bin/sh
# fake_deskcast_relay started from a script in the background with standard input closed: it stays
# up, prints its port, and SIGTERM ends it with exit status 0.
#   deskcast_relay_daemon_test.sh FAKE_DESKCAST_RELAY
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$1" < /dev/null > "$dir/out" 2>&1 &
pid=$!
i=0
while ! grep -q '^port [0-9]' "$dir/out" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || { echo "FAIL: the relay ended"; cat "$dir/out"; exit 1; }
  i=$((i + 1))
  [ $i -lt 200 ] || { echo "FAIL: no port line"; kill "$pid"; exit 1; }
  sleep 0.05
done
kill -TERM "$pid"
wait "$pid"
status=$?
[ $status -eq 0 ] || { echo "FAIL: exit status $status after SIGTERM"; exit 1; }
"$1" --help | grep -q '^usage: fake_deskcast_relay' || { echo "FAIL: --help"; exit 1; }
echo "ok"
