#!/bin/sh
# Tools given an output folder that does not exist yet create it.
#   output_folder_test.sh SKIN_GALLERY
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Leak checks of the gallery stay with the window tests (see ui_gallery_shots_test).
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$1" --shots "$dir/new/shots" > "$dir/gallery.out" 2>&1 || {
  cat "$dir/gallery.out"
  echo "FAIL: skin_gallery --shots into a missing folder"
  exit 1
}
ls "$dir/new/shots"/*.png > /dev/null 2>&1 || { echo "FAIL: no pictures in the new folder"; exit 1; }
echo "skin_gallery created its folder and wrote $(ls "$dir/new/shots" | wc -l) pictures"
