#!/bin/sh
# Every program a user runs answers "--help" with its usage on standard output and exit status 0,
# and an unknown option with a line naming it and the usage on standard error and exit status 2,
# before it opens a window, a device or a connection.
#   program_arguments_test.sh PROGRAM...
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
export QT_QPA_PLATFORM=offscreen CONFDESK_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$dir/run" && chmod 700 "$dir/run"
failed=0
for program in "$@"; do
  name=$(basename "$program")
  timeout 60 "$program" --help < /dev/null > out 2> err
  status=$?
  if [ "$status" -ne 0 ] || ! grep -qi "usage" out; then
    echo "FAIL: $name --help: exit status $status, standard output:"; cat out; cat err
    failed=1
  fi
  timeout 60 "$program" --no-such-option < /dev/null > out 2> err
  status=$?
  if [ "$status" -ne 2 ] || ! grep -q -- "--no-such-option" err || ! grep -qi "usage" err; then
    echo "FAIL: $name --no-such-option: exit status $status, standard error:"; cat err
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "$# programs answer --help and a wrong argument"
exit "$failed"
