#!/bin/sh
# Runs the "Try it" lines of presence/README.md as they stand, from a folder laid out like the top
# folder (build/ and presence/ linked), and passes when lobby signs alice in by itself and shows
# its panel with the example groups, having stored her password protected in place of the plain
# one the lines wrote.
#   readme_lobby_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
if ss -ltn 2>/dev/null | grep -q '[:.]9999 '; then
  echo "port 9999 is taken on this machine: skipped"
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
ln -s "$src/presence" presence
mkdir -m 700 run config
# lobby's lock and shared block, and its key for protected passwords, stay in this folder.
export TMPDIR="$dir" QT_QPA_PLATFORM=offscreen CONFDESK_TEST_PROBE="$dir/probe" XDG_RUNTIME_DIR="$dir/run" \
  XDG_CONFIG_HOME="$dir/config"
# The indented lines after "Try it"; after a line that starts a server in the background the
# script waits, as a person would, until the server says it listens.
awk '/^Try it/ { on = 1; next } on && /^    / { print substr($0, 5); seen = 1; next } on && seen { exit }' \
  "$src/presence/README.md" |
  while IFS= read -r line; do
    printf '%s\n' "$line"
    case "$line" in
      *'&') printf '%s\n' 'for i in $(seq 300); do grep -q "^port 9999" try.out 2> /dev/null && break; sleep 0.1; done' ;;
    esac
  done > try.sh
[ -s try.sh ] || { echo "FAIL: no Try it lines in presence/README.md"; exit 1; }
echo "running:"; cat try.sh
sh try.sh > try.out 2>&1 &
pid=$!
state=
for i in $(seq 600); do
  state=$(build/bin/probectl "$dir/probe" '{"cmd":"state"}' 2> /dev/null)
  case "$state" in
    *'"class":"CDlgPresenceMain"'* | *'"class":"CDlgPresenceMsgBox"'* | *'"class":"CDlgPresenceLogin"'*) break ;;
  esac
  sleep 0.1
done
case "$state" in
  *'"class":"CDlgPresenceMain"'*) ;;
  *) echo "FAIL: no panel; lobby shows: $state"; cat try.out; exit 1 ;;
esac
group=
for i in $(seq 100); do
  group=$(build/bin/probectl "$dir/probe" '{"cmd":"where","class":"CUserTreeCtrl","item":"周例会"}' 2> /dev/null)
  case "$group" in *'"ok":true'*) break ;; esac
  sleep 0.1
done
case "$group" in
  *'"ok":true'*) ;;
  *) echo "FAIL: the panel shows no group 周例会: $group"; cat try.out; exit 1 ;;
esac
ini=$(ls "$dir"/lobby/avconfig.ini 2> /dev/null)
[ -n "$ini" ] || { echo "FAIL: the lines wrote no avconfig.ini under \$TMPDIR/lobby"; exit 1; }
if grep -q '^UserPassword=alicepw$' "$ini"; then
  echo "FAIL: the password is still stored in clear: $(cat "$ini")"
  exit 1
fi
grep -q '^UserPassword=.' "$ini" || { echo "FAIL: no password stored: $(cat "$ini")"; exit 1; }
echo "signed in, showing the groups, the password stored protected"
