#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libsdl2-dev libasound2-dev libstb-dev libzstd-dev libvorbis-dev
  libx11-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libgtest-dev libassimp-dev
  nlohmann-json3-dev libtomlplusplus-dev xvfb xauth xdotool ccache fonts-dejavu-core ffmpeg clang libclang-rt-dev
  parallel)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node and npm run the glTF validator of the export tests (a machine may have them from elsewhere).
command -v npm >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
# The Khronos glTF validator, into tools/gltf-validator/node_modules (ignored by git).
validator="$(dirname "$0")/gltf-validator"
if [ ! -f "$validator/node_modules/gltf-validator/package.json" ]; then
  echo "install-deps: installing the glTF validator"
  (cd "$validator" && npm ci --no-audit --no-fund --loglevel=error) ||
    echo "install-deps: the glTF validator could not be installed; the export test that runs it is skipped"
fi
