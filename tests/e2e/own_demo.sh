#!/usr/bin/env bash
# The README's "Make your own demo" commands, taken from the README itself, run in a copy of the
# demo folder: a model imported, put into a window of the show and retimed, previewed with a save
# that comes in live, a frame and a video recorded. Interactive commands are run the way a test
# can: kvnview draws one picture (--shot), the preview gets a save and then Esc.
# Usage: own_demo.sh README DEMO_FOLDER TOOLS_FOLDER
set -u
readme=$1
demo_dir=$(cd "$2" && pwd)
tools_dir=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/preview_lib.sh"

mkdir "$work/demo"
for f in demo Modules 2ddata 3ddata data shaders textures show.toml; do
  cp -r "$demo_dir/$f" "$work/demo/"
done
ln -s "$tools_dir" "$work/tools"

mapfile -t commands < <(sed -n '/<!-- own demo: begin -->/,/<!-- own demo: end -->/p' "$readme" |
  sed -n 's/^    //p')
[ "${#commands[@]}" -ge 6 ] || { echo "FAIL: found ${#commands[@]} commands in $readme"; exit 1; }

# The preview: a save of the show comes in, a broken one keeps the last good show, then Esc.
preview() {
  local log="$work/edit.log" pid win
  : >"$log"
  SDL_AUDIODRIVER=dummy KVN_LOG="$log" "$@" &
  pid=$!
  win=$(preview_window "$pid") || exit 1
  timeout 60 bash -c "until grep -q '^\[reload\] watching' '$log'; do sleep 0.05; done" ||
    fail "preview: no watching line"
  sed -i 's/^divisor = 30$/divisor = 35/' mine.toml
  timeout 20 bash -c "until grep -q 'mine.toml: reloaded in' '$log'; do sleep 0.05; done" ||
    fail "preview: the saved show did not come in"
  xdotool windowfocus --sync "$win" 2>/dev/null
  end_with_escape "$pid"
}

for c in "${commands[@]}"; do
  echo "+ $c"
  case "$c" in
  "cd build/demo") cd "$work/demo" || exit 1 ;;
  "../tools/kvnview "*) eval "$c --shot '$work/view.png'" || fail "$c" ;;
  "./demo --edit "*) eval "preview $c" ;;
  *) eval "$c" || fail "$c" ;;
  esac
done

[ -s "$work/view.png" ] || fail "kvnview drew no picture of the imported scene"
grep -q "^scene = '3ddata/mine.kvn'$" mine.toml || fail "the show does not name the new scene"
[ -s shots/frame-058000.png ] || fail "no frame recorded"
[ -s mine.mp4 ] || fail "no video recorded"
# The recorded frame is the new scene, not the lab of the default show.
"$tools_dir/kvncapture" --data . --png 58 --png-dir default >/dev/null 2>&1
cmp -s shots/frame-058000.png default/frame-058000.png && fail "the frame at 0:58 is the default show's"

if [ "$failures" -eq 0 ]; then
  echo "make your own demo: all commands ran"
  exit 0
fi
exit 1
