#!/usr/bin/env bash
# Renders the main window as it opens (both pages side by side) to a PNG, on Qt's offscreen
# platform, so no display is needed.
#   scripts/screenshot.sh [output.png]      (default: docs/window.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/window.png}
scripts/setup.sh
cmake -S . -B build/screenshot -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLT2_BUILD_TESTS=OFF \
  >/dev/null
cmake --build build/screenshot --target kolt2_screenshot >/dev/null
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM=offscreen build/screenshot/ui/kolt2_screenshot "$out"
echo "wrote $out"
