#!/usr/bin/env bash
# Live reload in the demo's preview: a copy of the show file is edited while demo --edit plays it
# (music through SDL's dummy audio driver): a good save comes in at the same show time, a broken one
# keeps the last good show with its error logged until the next good save, and a saved overlay is
# loaded again. Esc ends with status 0. Usage: demo_reload.sh DEMO_FOLDER
set -u
demo_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/preview_lib.sh"
log="$work/edit.log"
show="$work/show.toml"
cp "$demo_dir/show.toml" "$show"
: >"$log"

SDL_AUDIODRIVER=dummy KVN_LOG="$log" "$demo_dir/demo" --edit --show "$show" --from 20 &
pid=$!
win=$(preview_window "$pid") || exit 1

# wait_log PATTERN: waits up to 20 s for a log line matching PATTERN (grep -E).
wait_log() {
  timeout 20 bash -c "until grep -qE '$1' '$log'; do sleep 0.05; done" || fail "no log line like: $1"
}
reloads() { grep -c '^\[reload\]' "$log"; }
wait_log '^\[reload\] watching [0-9]+ files and folders of the show'

# A good save: the show's end moves; written beside the file and renamed over it.
sed 's/^end = 200000/end = 150000/' "$show" >"$show.new" && mv "$show.new" "$show"
wait_log "^\[reload\] $show: reloaded in [0-9]+ ms"
# A broken save, written in place: the error stays, the last good show plays on.
before=$(reloads)
printf 'end = "not a time"\n[[window\n' >"$show"
wait_log "^\[reload\] $show:[0-9]+:[0-9]+: .*; the last good version stays"
# Fixed again.
sed 's/^end = 200000/end = 160000/' "$demo_dir/show.toml" >"$show"
timeout 20 bash -c "until [ \$(grep -c 'show.toml: reloaded in' '$log') -ge 2 ]; do sleep 0.05; done" ||
  fail "the fixed show did not come in"
[ "$(reloads)" -gt "$before" ] || fail "no reload after the broken save"
# The seek to the end lands on the new show's last moment.
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --clearmodifiers End
wait_log '^\[edit\] End: (paused|playing) at 1(59999|600[0-9]{2}) ms'
# An overlay the show uses, saved again as it is.
cat "$demo_dir/2ddata/title.ife" >"$work/title" && cat "$work/title" >"$demo_dir/2ddata/title.ife"
wait_log "^\[reload\] 2ddata/title.ife: reloaded in [0-9]+ ms"

end_with_escape "$pid"

if [ "$failures" -eq 0 ]; then
  echo "demo reload: all checks passed"
  exit 0
fi
echo "--- log:"
grep -E '^\[reload\]|^\[edit\]|^\[bass\]' "$log" | tail -40
exit 1
