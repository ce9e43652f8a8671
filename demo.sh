#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the demo.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh: no display (DISPLAY is not set); the demo needs a graphical session." >&2
  echo "demo.sh: to watch it without one: xvfb-run -a build/demo/demo" >&2
  exit 1
fi
exec build/demo/demo
