#!/usr/bin/env bash
# The page's test stage (.ci/run runs it after the others): builds the page (web.sh), draws the
# native frames with kvncapture, serves build-web on a loopback port and runs page_test.js in
# headless Chromium. Prints each check and "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/../../.."
root=$PWD
cache=${KVN_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane-web}
./web.sh
# playwright-core drives Debian's Chromium; it is kept in the cache with the libraries.
if [ ! -d "$cache/npm/node_modules/playwright-core" ]; then
  mkdir -p "$cache/npm"
  (cd "$cache/npm" && npm install --no-audit --no-fund --silent playwright-core@1.66.0)
fi
cmake --build build --target kvncapture
out=$root/build-web/test
rm -rf "$out"
mkdir -p "$out/native"
xvfb-run -a -s "-screen 0 1024x768x24" build/tools/kvncapture --png 3,30,77.5,120,180 --png-dir "$out/native" 2>/dev/null
ln -sfn test/native build-web/test-native
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null && break
  sleep 0.1
done
NODE_PATH=$cache/npm/node_modules node platform/web/test/page_test.js "http://127.0.0.1:$port" "$out/native" "$out/page"
