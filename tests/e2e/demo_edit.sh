#!/usr/bin/env bash
# A session of the demo's preview (demo --edit) driven by xdotool: pause holds the picture, the seek
# and cut keys land on their show times (from the "[edit]" log lines), the loop repeats its span,
# Esc ends with status 0. Usage: demo_edit.sh DEMO_FOLDER
set -u
demo_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/preview_lib.sh"
log="$work/edit.log"

KVN_LOG="$log" "$demo_dir/demo" --edit --from 20 &
pid=$!
win=$(preview_window "$pid") || exit 1
sleep 1
xdotool windowfocus --sync "$win" 2>/dev/null
eval "$(xdotool getwindowgeometry --shell "$win")"

# key NAME: sends it and waits for its "[edit]" line; prints the show time it reports.
key() {
  local before
  before=$(grep -c '^\[edit\]' "$log")
  xdotool key --clearmodifiers "$1"
  timeout 20 bash -c "until [ \$(grep -c '^\[edit\]' '$log') -gt $before ]; do sleep 0.05; done" ||
    echo "FAIL: key $1: no [edit] line" >&2
  grep '^\[edit\]' "$log" | tail -1 | sed -n 's/.* at \([0-9]*\) ms.*/\1/p'
}
# The picture above the status line, as raw pixels' checksum.
shot() {
  ffmpeg -loglevel error -f x11grab -video_size 800x600 -i "$DISPLAY+$X,$Y" -frames:v 1 \
    -vf crop=800:570:0:0 -f rawvideo - | md5sum
}

paused=$(key space)
grep -q "^\[edit\] Space: paused at $paused ms" "$log" || fail "space did not pause"
a=$(shot)
sleep 1.5
b=$(shot)
[ "$a" = "$b" ] || fail "paused, yet the picture changed"

# key NAME EXPECTED: the key moves the paused show to EXPECTED.
expect_key() {
  local got
  got=$(key "$1")
  [ "$got" = "$2" ] || fail "$1: show time $got, expected $2"
}
expect_key Right $((paused + 1000))
expect_key period $((paused + 1100))
expect_key comma $((paused + 1000))
expect_key Left "$paused"
expect_key Next 56000   # the next cut: the second scene
expect_key Prior 7000   # back over the start of the first scene
expect_key Home 0
expect_key End 199999
c=$(shot)
[ "$c" != "$b" ] || fail "seeking did not change the picture"

# The loop: in at 30 s, out at 31 s, then played: it comes back to 30 s again and again.
expect_key Home 0
for i in $(seq 30); do xdotool key --clearmodifiers Right; done
timeout 20 bash -c "until grep -q 'Right: paused at 30000 ms' '$log'; do sleep 0.05; done" ||
  fail "could not reach 30 s"
key bracketleft >/dev/null
key Right >/dev/null
key bracketright >/dev/null
key l >/dev/null
key space >/dev/null
sleep 4
loops=$(grep -c '^\[edit\] loop: back to 30000 ms' "$log")
[ "$loops" -ge 2 ] || fail "the loop came back $loops times in 4 s, expected 2 or more"

end_with_escape "$pid"

if [ "$failures" -eq 0 ]; then
  echo "demo preview: all checks passed"
  exit 0
fi
echo "--- log:"
grep -E '^\[edit\]| ! key' "$log" | tail -40
exit 1
