#!/bin/sh
# Runs the "Try it" lines of terminal/app/README.md as they stand, from a folder laid out like the
# top folder (build/ and tests/ linked), and passes when the terminal signs in and shows its main
# window without a question in between (a missing or stale "Version" makes it offer an upgrade).
# Also checks that the ini lines of tests/support/README.md carry the room's version.
#   readme_try_it_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
room_version=$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$src/tests/support/terminal-room.json")
grep -q "^    Version=$room_version\$" "$src/tests/support/README.md" || {
  echo "FAIL: the ini lines of tests/support/README.md lack Version=$room_version"
  exit 1
}
if ss -ltn 2>/dev/null | grep -q '[:.]6998 '; then
  echo "port 6998 is taken on this machine: skipped"
  exit 77
fi
dir=$(mktemp -d)
pid=
# Ends the lines' programs (the script's children, taken once) and the script: TERM, then KILL
# for what is left after ten seconds.
cleanup() {
  if [ -n "$pid" ]; then
    pids="$(ps -o pid= --ppid "$pid") $pid"
    kill -TERM $pids 2> /dev/null
    for i in $(seq 100); do
      left=
      for p in $pids; do kill -0 "$p" 2> /dev/null && left="$left $p"; done
      [ -z "$left" ] && break
      sleep 0.1
    done
    [ -n "$left" ] && kill -KILL $left 2> /dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir" || exit 1
ln -s "$build" build
ln -s "$src/tests" tests
export TMPDIR="$dir" QT_QPA_PLATFORM=offscreen CONFDESK_TEST_PROBE="$dir/probe"
# The indented lines after "Try it"; after a line that starts a server in the background the
# script waits, as a person would, until the server says it listens.
awk '/^Try it/ { on = 1; next } on && /^    / { print substr($0, 5); seen = 1; next } on && seen { exit }' \
  "$src/terminal/app/README.md" |
  while IFS= read -r line; do
    printf '%s\n' "$line"
    case "$line" in
      *'&') printf '%s\n' 'for i in $(seq 300); do grep -q "\"command\":6998" try.out 2> /dev/null && break; sleep 0.1; done' ;;
    esac
  done > try.sh
[ -s try.sh ] || { echo "FAIL: no Try it lines in terminal/app/README.md"; exit 1; }
echo "running:"; cat try.sh
sh try.sh > try.out 2>&1 &
pid=$!
state=
for i in $(seq 600); do
  state=$(build/bin/probectl "$dir/probe" '{"cmd":"state"}' 2> /dev/null)
  case "$state" in
    *'"class":"CMainFrame"'* | *'"class":"CMessageBox"'*) break ;;
  esac
  sleep 0.1
done
case "$state" in
  *'"class":"CMainFrame"'*) ;;
  *) echo "FAIL: no main window; the terminal shows: $state"; cat try.out; exit 1 ;;
esac
case "$state" in
  *'检测到新版本'*|*'CMessageBox'*) echo "FAIL: a question came up: $state"; exit 1 ;;
esac
echo "signed in and showing the main window"
