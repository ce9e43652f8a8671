#!/usr/bin/env bash
# End-to-end checks of the demo program under a display. Usage: demo_e2e.sh DEMO_FOLDER
set -u
demo_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

init_lines='[init] --- subsystems
[init] -------------------------
[init] call : Window manager ...
[init] -------------------------
[init] call : GL unit ...
[init] -------------------------
[init] call : GLU unit ...'
exit_tail='[exit] call : Uninit GLU unit ...
[exit] call : Uninit GL unit ...
[exit] call : Uninit window manager ...
[exit] call : Release base lib ...
[exit]'
if [ -e "$demo_dir/Modules/TL.so" ]; then
  init_lines="$init_lines
[init] -------------------------
[init] call : Texture loader ..."
  exit_tail="[exit] call : Uninit texture loader ...
$exit_tail"
fi

# What the loading writes, in its order; and the lines that report a fault.
loading_lines='[ife] load: 2ddata/loading.ife
[ife] load: 2ddata/intro.ife
[ife] load: 2ddata/fadein.ife
[ife] load: 2ddata/xfade.ife
[ife] load: 2ddata/greets.ife
[ife] load: 2ddata/title.ife
[ife] load: 2ddata/credits.ife'
error_lines='^KVN_LOAD: |not found|corruption|[Ee]rror|failed|cannot|not renderable|outside|damaged'

# expect_in FILE TEXT: TEXT occurs in FILE as consecutive lines.
expect_in() {
  python3 - "$1" "$2" <<'PY' || { fail "$3"; echo "--- $1:"; cat "$1"; }
import sys
log = open(sys.argv[1], errors="replace").read()
sys.exit(0 if sys.argv[2] + "\n" in log else 1)
PY
}

# expect_order FILE TEXT MESSAGE: the lines of TEXT occur in FILE in this order (other lines, such
# as those the init procedures write, may stand between them).
expect_order() {
  python3 - "$1" "$2" <<'PY' || { fail "$3"; echo "--- $1:"; cat "$1"; }
import sys
log = open(sys.argv[1], errors="replace").read().split("\n")
pos = 0
for want in sys.argv[2].split("\n"):
    try:
        pos = log.index(want, pos) + 1
    except ValueError:
        sys.exit(1)
PY
}

# 1. Started from another folder, ended by Esc: status 0, the init run then the exit run.
cd "$work"
KVN_WINDOWED=1 KVN_LOG="$work/esc.log" "$demo_dir/demo" &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1)
if [ -z "$win" ]; then
  fail "no demo window appeared"
  kill "$pid" 2>/dev/null
else
  sleep 0.5
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool key --clearmodifiers Escape
fi
if ! timeout 20 tail --pid="$pid" -f /dev/null; then
  fail "the demo did not end after Esc"
  kill -9 "$pid" 2>/dev/null
fi
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "Esc: exit status $status, expected 0"
expect_order "$work/esc.log" "$init_lines
[init] --- end" "Esc: init run missing or out of order"
grep -q "^ ! key: 27 [0-9]*$" "$work/esc.log" || fail "Esc: key line missing"
expect_in "$work/esc.log" "[exit] --- subsystems
$exit_tail" "Esc: exit run missing or out of order"

# 2. No input: the demo loads everything, plays the whole timeline and ends by itself at
# 201000 ms (timer sped up a hundredfold), with no error line in its log.
KVN_WINDOWED=1 KVN_TIMER_SCALE=100 KVN_LOG="$work/time.log" timeout 60 "$demo_dir/demo"
status=$?
[ "$status" -eq 0 ] || fail "time limit: exit status $status, expected 0"
expect_order "$work/time.log" "$init_lines
[init] --- end
$loading_lines
[exit] --- subsystems" "time limit: init run, loading or exit run missing or out of order"
expect_in "$work/time.log" "$exit_tail" "time limit: exit run missing"
if grep -E "$error_lines" "$work/time.log"; then fail "time limit: error lines in the log"; fi

# 2b. Esc pressed while the assets load: delivered by the first pass, which is the only one; the
# demo ends at once with status 0 and the exit run. The intro overlay is a named pipe here, so the
# loading waits on it until the key has been sent.
slow="$work/slow"
mkdir -p "$slow/Modules" "$slow/2ddata"
cp "$demo_dir/demo" "$slow/"
cp "$demo_dir"/Modules/*.so "$slow/Modules/"
for d in 3ddata textures shaders data; do ln -s "$demo_dir/$d" "$slow/$d"; done
for f in "$demo_dir"/2ddata/*; do ln -s "$f" "$slow/2ddata/"; done
rm "$slow/2ddata/intro.ife"
mkfifo "$slow/2ddata/intro.ife"
KVN_WINDOWED=1 KVN_LOG="$work/loading.log" "$slow/demo" &
pid=$!
timeout 20 bash -c "until grep -qs '^\[ife\] load: 2ddata/intro.ife' '$work/loading.log'; do sleep 0.01; done" ||
  fail "loading: the intro overlay was not reached"
win=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1)
if [ -z "$win" ]; then
  fail "loading: no demo window appeared"
else
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool key --clearmodifiers Escape
fi
timeout 20 bash -c 'cat "$1" >"$2"' - "$demo_dir/2ddata/intro.ife" "$slow/2ddata/intro.ife" ||
  fail "loading: the intro overlay was not read"
if ! timeout 20 tail --pid="$pid" -f /dev/null; then
  fail "loading: the demo did not end after Esc"
  kill -9 "$pid" 2>/dev/null
fi
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "loading: exit status $status, expected 0"
key_time=$(sed -n 's/^ ! key: 27 \([0-9]*\)$/\1/p' "$work/loading.log" | head -1)
[ -n "$key_time" ] && [ "$key_time" -lt 1000 ] ||
  fail "loading: Esc not taken by the first pass (key time '${key_time}')"
expect_order "$work/loading.log" "[ife] load: 2ddata/credits.ife
 ! key: 27 $key_time
[exit] --- subsystems" "loading: Esc not delivered after the loading"
expect_in "$work/loading.log" "$exit_tail" "loading: exit run missing"

# 3. Window-manager module missing: status 0, its line, and every exit procedure.
mkdir -p "$work/nowm/Modules"
cp "$demo_dir/demo" "$work/nowm/"
cp "$demo_dir"/Modules/*.so "$work/nowm/Modules/"
rm "$work/nowm/Modules/WM.so"
KVN_LOG="$work/nowm.log" timeout 20 "$work/nowm/demo"
status=$?
[ "$status" -eq 0 ] || fail "no WM: exit status $status, expected 0"
expect_in "$work/nowm.log" "[init] call : Window manager ..." "no WM: init line missing"
expect_in "$work/nowm.log" "WM not loaded, please reinstall this software.
[exit] --- subsystems
$exit_tail" "no WM: message and exit run missing"

# 4. Base module missing: status 1 and the message on standard error.
mkdir -p "$work/nobase/Modules"
cp "$demo_dir/demo" "$work/nobase/"
timeout 20 "$work/nobase/demo" 2>"$work/nobase.err"
status=$?
[ "$status" -eq 1 ] || fail "no base module: exit status $status, expected 1"
grep -q 'Modules\\Base-w32.so not found ...' "$work/nobase.err" || fail "no base module: message missing"

# 5. Installed under a folder whose path is longer than 255 bytes: it still changes into its own
# folder and runs to its end.
deep="$work/$(printf 'd%.0s' {1..120})/$(printf 'e%.0s' {1..120})/$(printf 'f%.0s' {1..40})"
mkdir -p "$deep/Modules"
cp "$demo_dir/demo" "$deep/"
cp "$demo_dir"/Modules/*.so "$deep/Modules/"
for d in 2ddata 3ddata textures shaders data; do ln -s "$demo_dir/$d" "$deep/$d"; done
KVN_WINDOWED=1 KVN_TIMER_SCALE=1000 KVN_LOG="$work/deep.log" timeout 60 "$deep/demo"
status=$?
[ "$status" -eq 0 ] || fail "long path: exit status $status, expected 0"
expect_in "$work/deep.log" "$exit_tail" "long path: exit run missing"

# 6. The music through SDL's dummy audio driver, so these cases hold without a sound device: the
# real music plays; a missing, empty or cut-off music file costs one log line and the show still
# runs to its end with status 0.
for name in playing missing empty cut; do
  dir="$work/music-$name"
  mkdir -p "$dir/Modules" "$dir/data"
  cp "$demo_dir/demo" "$dir/"
  cp "$demo_dir"/Modules/*.so "$dir/Modules/"
  for d in 2ddata 3ddata textures shaders; do ln -s "$demo_dir/$d" "$dir/$d"; done
  case $name in
  playing) cp "$demo_dir/data/music.ogg" "$dir/data/" ;;
  empty) : >"$dir/data/music.ogg" ;;
  cut) head -c 200 "$demo_dir/data/music.ogg" >"$dir/data/music.ogg" ;;
  esac
  log="$work/music-$name.log"
  SDL_AUDIODRIVER=dummy KVN_WINDOWED=1 KVN_TIMER_SCALE=1000 KVN_LOG="$log" timeout 60 "$dir/demo"
  status=$?
  [ "$status" -eq 0 ] || fail "music $name: exit status $status, expected 0"
  expect_in "$log" "$exit_tail" "music $name: exit run missing"
  if grep "sound is off" "$log"; then fail "music $name: the dummy audio device did not open"; fi
  refused=$(grep -c '^\[bass\] BASSPLAYMUSIC: music 0 (data/music.ogg) cannot be played$' "$log")
  if [ "$name" = playing ]; then
    [ "$refused" -eq 0 ] || fail "music $name: the music was not played"
  else
    [ "$refused" -eq 1 ] || fail "music $name: no line saying the music cannot be played"
  fi
done

if [ "$failures" -eq 0 ]; then
  echo "demo end to end: all checks passed"
  exit 0
fi
exit 1
