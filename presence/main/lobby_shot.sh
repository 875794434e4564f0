#!/bin/sh
# Takes a screenshot of lobby under xvfb-run against fake_presence: three groups with members in
# every status, a text conversation opened by bob's message (sent with presencecli) and the
# invitation dialog of the first group.
#   presence/main/lobby_shot.sh BUILD_DIR OUT.png
set -eu
build=${1:?usage: lobby_shot.sh BUILD_DIR OUT.png}
out=${2:?usage: lobby_shot.sh BUILD_DIR OUT.png}
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$build/bin" && pwd)
case $out in /*) ;; *) out=$(pwd)/$out ;; esac
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
server=
trap 'test -n "$server" && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT INT TERM

"$bin/fake_presence" --script "$here/lobby-demo.json" --max-seconds 120 >"$work/port" &
server=$!
for _ in $(seq 50); do grep -q '^port ' "$work/port" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^port //p' "$work/port")
printf '[会议设置]\nauto=1\nmcuip=127.0.0.1\nmcuport=%s\nusername=alice\nUserPassword=alicepw\n[开始会议]\npath=%s/fake_confdesk\n' \
  "$port" "$bin" >"$work/avconfig.ini"
mkdir -p "$work/home" "$work/run" "$work/config"
chmod 700 "$work/run"
export CONFDESK_AVCONFIG="$work/avconfig.ini" CONFDESK_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  XDG_CONFIG_HOME="$work/config" QT_ENABLE_HIGHDPI_SCALING=0
xvfb-run -a -s "-screen 0 1024x768x24" "$bin/lobby" --shot "$out" &
lobby=$!
sleep 3
printf 'bobpw\ntext 1 你好，下午三点的周例会改到会议室B。\n' | timeout 5 "$bin/presencecli" --server 127.0.0.1 --port "$port" --user bob >/dev/null || true
wait "$lobby"
test -s "$out" && echo "wrote $out"
