#!/usr/bin/env bash
# The demo's command line under a display: help and version, bad arguments, no display, a bad show
# file (one line with its position, status 1, no window) and --from.
# Usage: demo_cli.sh DEMO_FOLDER
set -u
demo_dir=$(cd "$1" && pwd)
demo="$demo_dir/demo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME STATUS ARGS...: the demo ends with STATUS; its standard output and error in $work/NAME.
run() {
  local name=$1 want=$2
  shift 2
  KVN_LOG="$work/$name.log" timeout 30 "$@" >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq "$want" ] || fail "$name: exit status $status, expected $want"
}

run help 0 "$demo" --help
grep -q '^usage: demo \[--windowed\] \[--show FILE\] \[--from TIME\] \[--edit\]' "$work/help.out" ||
  fail "help: no usage line"
run version 0 "$demo" --version
grep -Eq '^demo [0-9]+\.[0-9]+' "$work/version.out" || fail "version: no version line"

for args in "--loud" "--from" "--from soon" "--from 1:75" "extra"; do
  # shellcheck disable=SC2086
  run bad 2 "$demo" $args
  [ "$(wc -l <"$work/bad.err")" -eq 1 ] || fail "bad arguments '$args': not one line"
done

run nodisplay 1 env -u DISPLAY -u WAYLAND_DISPLAY "$demo"
grep -q '^demo: no display' "$work/nodisplay.err" || fail "no display: message missing"
[ "$(wc -l <"$work/nodisplay.err")" -eq 1 ] || fail "no display: not one line"

printf 'end = 5000\n[[window]]\nstart = 0\nscene = "3ddata/none.kvn"\ndivisor = 2\npost = "plain"\n' \
  >"$work/bad.toml"
run badshow 1 "$demo" --show "$work/bad.toml"
[ "$(cat "$work/badshow.err")" = "demo: $work/bad.toml:4:9: \"3ddata/none.kvn\" not found" ] ||
  { fail "bad show: wrong message"; cat "$work/badshow.err"; }
if grep -q '^\[init\] --- subsystems' "$work/badshow.log"; then fail "bad show: the window opened"; fi
# A show file named from the current folder, not the demo's.
(cd "$work" && run badshow2 1 "$demo" --show bad.toml)
grep -q "$work/bad.toml:4:9:" "$work/badshow2.err" || fail "relative --show: not read from here"

run late 1 "$demo" --from 200
grep -q '^demo: --from 200 is past the end of the show (200 s)$' "$work/late.err" ||
  fail "--from past the end: message missing"

# --from 150 starts the show there: Esc's key line carries a show time from 150 s on. (Whether
# --windowed keeps a window does not show here: without a window manager, as under Xvfb, full
# screen leaves the window as it is.)
KVN_LOG="$work/from.log" "$demo" --windowed --from 150 &
pid=$!
win=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1)
if [ -z "$win" ]; then
  fail "--from: no window"
else
  sleep 1
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool key --clearmodifiers Escape
fi
timeout 30 tail --pid="$pid" -f /dev/null || kill -9 "$pid" 2>/dev/null
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "--from: exit status $status"
key_time=$(sed -n 's/^ ! key: 27 \([0-9]*\)$/\1/p' "$work/from.log" | tail -1)
[ -n "$key_time" ] && [ "$key_time" -ge 150000 ] && [ "$key_time" -lt 180000 ] ||
  fail "--from 150: Esc at show time '$key_time'"

if [ "$failures" -eq 0 ]; then
  echo "demo command line: all checks passed"
  exit 0
fi
exit 1
