#!/usr/bin/env bash
# Builds the demo as a web page into build-web/: installs Debian's Emscripten (and Chromium, which
# the page's test drives), builds the C libraries the page links once into a cache folder outside
# the source tree, the data set through the native build, then the page. Says how to open it.
set -euo pipefail
case "${1:-}" in
"") ;;
-h | --help)
  cat <<'EOF2'
usage: ./web.sh

Builds the demo as a web page into build-web/: index.html, the program and the data set beside
it. Installs Debian's Emscripten and Chromium if they are missing, and builds the libraries the
page links once into a cache folder ($KVN_WEB_CACHE, else korvane-web in $XDG_CACHE_HOME or
~/.cache). Then says how to open the page. KVN_WERROR=ON makes compiler warnings errors.
EOF2
  exit 0
  ;;
-*)
  echo "web.sh: unknown option $1; try ./web.sh --help" >&2
  exit 2
  ;;
*)
  echo "web.sh: unexpected argument $1; try ./web.sh --help" >&2
  exit 2
  ;;
esac
cd "$(dirname "$0")"
root=$PWD
cache=${KVN_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane-web}

./tools/install-deps.sh
packages=(emscripten chromium dpkg-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "web: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The data set comes from the native build's generators (a configured build tree is kept as it is).
[ -e build/CMakeCache.txt ] ||
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVN_WERROR="${KVN_WERROR:-OFF}" >/dev/null
cmake --build build --target kvn_data kvn_music

platform/web/build-libs.sh "$cache"

# Debian's emcc runs its optimiser's JavaScript tools with the node on the path; a node that is not
# Debian's finds their modules only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S platform/web -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKVN_WEB_SYSROOT="$cache/sysroot" -DKVN_WEB_DATA="$root/build/demo" \
  -DKVN_WERROR="${KVN_WERROR:-OFF}" >/dev/null
cmake --build build-web
echo "web: the page is build-web/index.html with index.js, index.wasm and demo.data beside it."
echo "web: to watch it: (cd build-web && python3 -m http.server 8000), then open http://localhost:8000/"
