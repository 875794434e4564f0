#!/bin/sh
# The top README leads to every program's own README: it has a "Programs" list, each link in it
# (and anywhere in the README) names a file of the tree, and the list links the READMEs of the
# terminal, lobby, the recorder and selfupdate.
#   readme_programs_test.sh SOURCE_DIR
set -u
src=$1
readme="$src/README.md"
section=$(awk '/^## Programs/ { on = 1; next } on && /^## / { exit } on { print }' "$readme")
[ -n "$section" ] || { echo "FAIL: no \"## Programs\" section in README.md"; exit 1; }
status=0
for link in $(grep -o '](\([^)]*\))' "$readme" | sed 's/^](\(.*\))$/\1/'); do
  case "$link" in http*) continue ;; esac
  [ -f "$src/$link" ] || { echo "FAIL: README.md links $link, which is not there"; status=1; }
done
for want in terminal/app/README.md presence/README.md recorder/README.md tools/upgrade/README.md; do
  printf '%s\n' "$section" | grep -q "($want)" || { echo "FAIL: the Programs list does not link $want"; status=1; }
done
[ "$status" = 0 ] && echo "the Programs list links every program's README"
exit "$status"
