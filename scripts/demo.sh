#!/usr/bin/env bash
# KOLT2 against a simulated cutter: installs what is missing, builds, starts the cutter simulator
# on a pseudo-terminal and opens the window with the simulated cutter in the connection list.
# Drop the list down, pick the cutter and press Connect. Closing the window stops the simulator.
#
# With no display ($DISPLAY and $WAYLAND_DISPLAY empty) the window runs under Xvfb instead,
# connects once by itself and saves a screenshot of the filled window; the path is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build/release -G Ninja -DKOLT2_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target kolt2 kolt2-demo kolt2-sim

link="${XDG_RUNTIME_DIR:-/tmp}/kolt2-demo-cutter"
# The simulator prints its pty's path once it serves and the link is in place.
coproc SIM { exec build/release/sim/kolt2-sim --link "$link"; }
sim=$SIM_PID
stop_simulator() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
}
trap stop_simulator EXIT
if ! read -r -t 10 slave <&"${SIM[0]}"; then
  echo "demo: the cutter simulator did not start" >&2
  exit 1
fi
echo "Simulated cutter on $slave, listed as $link."

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are empty): running the window headless" \
       "under Xvfb, connecting once and taking a screenshot."
  shot="$PWD/build/release/kolt2-demo-window.png"
  xvfb-run -a build/release/ui/qt/kolt2-demo --demo-connect-and-grab "$shot" "$link" >/dev/null
  echo "Screenshot of the connected window: $shot"
else
  echo "Drop the connection list down, pick $link and press Connect."
  build/release/ui/qt/kolt2-demo "$link"
fi
