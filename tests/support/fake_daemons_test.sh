#!/bin/sh
# The fakes and long-running tools started from a script in the background, with standard input
# closed: each stays up and answers, and SIGTERM ends it with exit status 0.
#   fake_daemons_test.sh FAKE_MCU SESSIONCLI FAKE_FILESERVER FAKE_MEDIA_AUDIO FAKE_VIDEO_RELAY SNDLINK_PEER
#                        FAKE_PRESENCE FAKE_CONFDESK
set -u
FAKE_MCU=$1 SESSIONCLI=$2 FAKE_FILESERVER=$3 FAKE_MEDIA_AUDIO=$4 FAKE_VIDEO_RELAY=$5 SNDLINK_PEER=$6
FAKE_PRESENCE=$7 FAKE_CONFDESK=$8
dir=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$dir"/*.out; do echo "--- $f"; cat "$f"; done
  exit 1
}

# Waits (up to about 10 s) until FILE holds a line matching PATTERN; fails when PID ends first.
wait_for() {
  file=$1 pattern=$2 pid=$3
  i=0
  while ! grep -q "$pattern" "$file" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || fail "$file: the program ended before printing '$pattern'"
    i=$((i + 1))
    [ $i -lt 200 ] || fail "$file: no '$pattern' line"
    sleep 0.05
  done
}

# Sends SIGTERM to PID and expects exit status 0.
stop() {
  name=$1 pid=$2
  kill -0 "$pid" 2>/dev/null || fail "$name is no longer running"
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  [ $status -eq 0 ] || fail "$name ended with status $status after SIGTERM"
}

"$FAKE_MCU" > "$dir/mcu.out" 2>&1 < /dev/null &
mcu=$!
pids="$pids $mcu"
wait_for "$dir/mcu.out" "^port " $mcu
port=$(sed -n 's/^port //p' "$dir/mcu.out")
sleep 0.2  # a program that ended on its closed input would be gone by now
"$SESSIONCLI" --server 127.0.0.1 --port "$port" version < /dev/null > "$dir/version.out" 2>&1 ||
  fail "sessioncli version against the background fake_mcu"
stop fake_mcu $mcu

"$FAKE_FILESERVER" > "$dir/fileserver.out" 2>&1 < /dev/null &
fs=$!
pids="$pids $fs"
wait_for "$dir/fileserver.out" "framed port" $fs
stop fake_fileserver $fs

"$FAKE_VIDEO_RELAY" > "$dir/video.out" 2>&1 < /dev/null &
video=$!
pids="$pids $video"
wait_for "$dir/video.out" "video relay on" $video
stop fake_media_video_relay $video

"$FAKE_MEDIA_AUDIO" --floor 1 > "$dir/audio.out" 2>&1 < /dev/null &
audio=$!
pids="$pids $audio"
wait_for "$dir/audio.out" "audio port" $audio
audio_port=$(sed -n 's/^audio port \([0-9]*\).*/\1/p' "$dir/audio.out")
"$SNDLINK_PEER" --port "$audio_port" --user 1 --send --out "$dir/peer.wav" > "$dir/peer.out" 2>&1 < /dev/null &
peer=$!
pids="$pids $peer"
wait_for "$dir/peer.out" "local port" $peer
sleep 0.2
stop sndlink_peer $peer
[ -s "$dir/peer.wav" ] || fail "sndlink_peer wrote no WAV file on SIGTERM"
stop fake_media_server_audio $audio
"$FAKE_PRESENCE" > "$dir/presence.out" 2>&1 < /dev/null &
presence=$!
pids="$pids $presence"
wait_for "$dir/presence.out" "^port " $presence
stop fake_presence $presence

XDG_RUNTIME_DIR="$dir" "$FAKE_CONFDESK" 127.0.0.1 alice "" 1001 > "$dir/confdesk.out" 2>&1 < /dev/null &
confdesk=$!
pids="$pids $confdesk"
wait_for "$dir/confdesk.out" "ready" $confdesk
sleep 0.2
stop fake_confdesk $confdesk

echo "all fakes served in the background and ended with status 0 on SIGTERM"
