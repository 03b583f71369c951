#!/usr/bin/env bash
# Renders the main window as it opens (both pages side by side) to a PNG.
#   scripts/screenshot.sh [output.png]          the Qt window on Qt's offscreen platform, no display
#                                               needed (default: docs/window.png)
#   scripts/screenshot.sh win32 [output.png]    kolt2.exe under wine on a virtual X display (Xvfb),
#                                               from the x86_64 Windows build (default:
#                                               docs/window-win32.png)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = win32 ]; then
  out=${2:-docs/window-win32.png}
  scripts/build.sh windows64 kolt2 kolt2_win32_screenshot >/dev/null
  bmp=$(mktemp --suffix=.bmp)
  trap 'rm -f "$bmp"' EXIT
  KOLT2_WINE_DISPLAY=xvfb scripts/wine.sh run \
    build/windows64/tests/ui_win32/kolt2_win32_screenshot.exe picture "Z:$bmp"
  mkdir -p "$(dirname "$out")"
  # 24-bit BMP (bottom row first, rows padded to 4 bytes) to PNG, with the standard library only.
  python3 - "$bmp" "$out" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
offset = struct.unpack_from("<I", data, 10)[0]
width, height = struct.unpack_from("<ii", data, 18)
stride = (width * 3 + 3) & ~3
rows = []
for y in range(height - 1, -1, -1):
    line = data[offset + y * stride: offset + y * stride + width * 3]
    rgb = bytearray(len(line))
    rgb[0::3], rgb[1::3], rgb[2::3] = line[2::3], line[1::3], line[0::3]
    rows.append(b"\0" + bytes(rgb))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
PY
  echo "wrote $out"
  exit 0
fi

out=${1:-docs/window.png}
scripts/setup.sh
cmake -S . -B build/screenshot -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLT2_BUILD_TESTS=OFF \
  >/dev/null
cmake --build build/screenshot --target kolt2_screenshot >/dev/null
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM=offscreen build/screenshot/ui/qt/kolt2_screenshot "$out"
echo "wrote $out"
