#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GL tests under a virtual display).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
# KVN_WERROR=ON makes every compiler warning an error (CI).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVN_WERROR="${KVN_WERROR:-OFF}" >/dev/null
cmake --build build
cd build
xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure -j "$(nproc)" "$@"
