#!/bin/sh
# smrrec on a small tmpfs that fills up: a 30 MB picture to embed does not fit and is left out with
# a log line, the recording goes on until the disk is full, smrrec then exits non-zero with the
# recorder's reason, and the file verifies to its last whole record.
#   smrrec_full_disk_test.sh SMRREC SMRDUMP
# Needs a mount namespace of its own (unshare -rm); exits 77 (skipped) where there is none.
smrrec=$1 smrdump=$2
unshare -rm true 2>/dev/null || { echo "no mount namespace here: skipped"; exit 77; }
d=$(mktemp -d) || exit 1
trap 'rm -rf "$d"' EXIT
mkdir "$d/disk" "$d/home"
head -c 30000000 /dev/zero >"$d/big.bmp"
# The tmpfs lives as long as the namespace: the file is verified and copied out inside it.
unshare -rm sh -c '
  mount -t tmpfs -o size=6m tmpfs "$1/disk" || exit 1
  CONFDESK_HOME="$1/home" "$2" --dir "$1/disk/rec" --seconds 120 --audio 2 --video 1 --chat \
    --embed "$1/big.bmp" --fake-clock >"$1/out" 2>"$1/err"
  echo $? >"$1/status"
  f=$(cat "$1/out")
  [ -n "$f" ] && "$3" "$f" --verify >"$1/dump" 2>&1
  echo $? >"$1/verified"
' sh "$d" "$smrrec" "$smrdump"
fail() { echo "FAIL: $*"; cat "$d/err" "$d/dump" 2>/dev/null | tail -n 20; exit 1; }
[ "$(cat "$d/status")" != 0 ] || fail "smrrec exited 0 on a full disk"
grep -q "磁盘空间不够" "$d/err" || fail "smrrec does not say the disk is full"
grep -q "is not embedded" "$d/home/smrrec.log" || fail "no log line for the picture left out"
[ "$(cat "$d/verified")" = 0 ] || fail "the record file does not verify"
grep -q "stream 1 audio" "$d/dump" || fail "no audio in the file"
grep "stream 1 audio" "$d/dump"
cat "$d/err"
echo ok
