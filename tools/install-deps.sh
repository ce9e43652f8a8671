#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libsdl2-dev libasound2-dev libstb-dev libzstd-dev libvorbis-dev
  libx11-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libgtest-dev libassimp-dev
  nlohmann-json3-dev libtomlplusplus-dev xvfb xauth xdotool ccache fonts-dejavu-core ffmpeg clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "install-deps: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
