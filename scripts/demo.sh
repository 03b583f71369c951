#!/usr/bin/env bash
# Builds KOLT2 and the cutter simulator, starts a simulated cutter on a pseudo-terminal and opens
# the window. Type the path it prints into the connection list and press Connect.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target kolt2 kolt2-sim

link="${XDG_RUNTIME_DIR:-/tmp}/kolt2-demo-cutter"
build/release/sim/kolt2-sim --link "$link" >/dev/null &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done

echo "Simulated cutter at $link: type that path into the connection list, then press Connect."
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the window under Xvfb (close it with Ctrl-C)."
  xvfb-run -a build/release/ui/kolt2
else
  build/release/ui/kolt2
fi
