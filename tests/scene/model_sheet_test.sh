#!/usr/bin/env bash
# tools/model_sheet.sh on a small folder of its own: a tetrahedron as ASCII STL and a file that is
# no model. The sheet has a tile for each, the broken one named on standard error and in the
# status; bad arguments give status 2. Needs a display (xvfb-run).
# Usage: model_sheet_test.sh SCRIPT KVNTOOL
set -u
script=$1
export KVNTOOL=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The width and height of a picture.
size() { ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$1"; }

mkdir -p "$work/models/sub"
{
  echo "solid tetra"
  for f in "0 0 0|1 0 0|0 1 0" "0 0 0|0 0 1|1 0 0" "0 0 0|0 1 0|0 0 1" "1 0 0|0 0 1|0 1 0"; do
    echo " facet normal 0 0 0"
    echo "  outer loop"
    IFS='|' read -r a b c <<<"$f"
    printf '   vertex %s\n   vertex %s\n   vertex %s\n' "$a" "$b" "$c"
    echo "  endloop"
    echo " endfacet"
  done
  echo "endsolid tetra"
} >"$work/models/sub/tetra.stl"

bash "$script" "$work/models" "$work/one.png" --tile 160x120 >"$work/one.out" 2>"$work/one.err" ||
  fail "one good model: status $?: $(cat "$work/one.err")"
[ "$(size "$work/one.png")" = 164x124 ] || fail "one tile and its margin: $(size "$work/one.png")"
grep -q '^model_sheet: 1/1 sub/tetra.stl$' "$work/one.err" || fail "no progress line"

echo "not a model" >"$work/models/broken.ply"
bash "$script" "$work/models" "$work/two.png" --tile 160x120 --columns 1 >"$work/two.out" \
  2>"$work/two.err"
status=$?
[ "$status" -eq 1 ] || fail "a broken model: status $status, expected 1"
[ "$(size "$work/two.png")" = 164x246 ] || fail "two tiles in one column: $(size "$work/two.png")"
grep -q 'cannot import .*broken.ply' "$work/two.err" || fail "the import's message is not shown"

for args in "" "$work/models" "$work/models x.png --tile 3" "$work/models x.png --columns 0" \
  "$work/models x.png --frobnicate"; do
  # shellcheck disable=SC2086
  bash "$script" $args >/dev/null 2>"$work/bad.err"
  status=$?
  [ "$status" -eq 2 ] || fail "\"$args\": status $status, expected 2"
done
bash "$script" "$work/none" x.png 2>"$work/none.err"
[ $? -eq 1 ] && grep -q "is not a folder" "$work/none.err" || fail "a missing folder"

[ "$failures" -eq 0 ] && echo "model_sheet: all checks passed"
exit $((failures > 0))
