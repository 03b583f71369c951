#!/usr/bin/env bash
# The window's journeys on the window the setup installed: installs the setup silently into the
# display's wine prefix, runs every journey against the installed kolt2.exe with the simulator on
# a COM cable, then uninstalls it and checks that the folder is empty.
#   installed_journeys.sh SETUP.exe JOURNEYS.exe COM_CABLE.py WINE.sh
# Runs with KOLT2_WINE_DISPLAY=xvfb (the display's prefix) and the cable's modem-line preload.
set -euo pipefail
setup=$1 journeys=$2 cable=$3 wine_sh=$4
prefix=$(cd "$(dirname "$setup")/.." && pwd)/wine-prefix-x11
# No space: NSIS takes /D= unquoted, and wine would quote a path with one.
folder='KOLT2-journeys'
windows_folder="C:\\$folder"
installed="$prefix/drive_c/$folder"

"$wine_sh" start
rm -rf "$installed"
"$wine_sh" run "$setup" /S "/D=$windows_folder"
[ -f "$installed/kolt2.exe" ] || { echo "the setup installed no kolt2.exe" >&2; exit 1; }

uninstall() {
  # _?= runs the uninstaller where it is and waits for it; it then leaves itself and the folder.
  "$wine_sh" run "$installed/uninstall.exe" /S "_?=$windows_folder" || true
}
trap uninstall EXIT

# A cable serves one test program's connection: each journey gets a cable of its own.
suite=
names=()
while IFS= read -r line; do
  line=${line%$'\r'}
  case "$line" in
    " "*) names+=("$suite${line#"${line%%[! ]*}"}") ;;
    *.) suite=$line ;;
  esac
done < <("$wine_sh" run "$journeys" --gtest_list_tests)
[ ${#names[@]} -gt 0 ] || { echo "no journeys listed" >&2; exit 1; }
failed=0
for name in "${names[@]}"; do
  # Each run must have run its one journey and passed it; a filter that matched nothing passes too.
  output=$(KOLT2_TEST_PROGRAM="$windows_folder\\kolt2.exe" "$cable" "$wine_sh" run "$journeys" \
    "--gtest_filter=$name" 2>&1) || failed=1
  printf '%s\n' "$output"
  grep -q '^\[  PASSED  \] 1 test\.' <<<"$output" || failed=1
done

trap - EXIT
uninstall
[ "$failed" = 0 ] || exit 1
left=$(find "$installed" -mindepth 1 ! -name uninstall.exe | head -5)
rm -rf "$installed"
if [ -n "$left" ]; then
  echo "left behind after the uninstall: $left" >&2
  exit 1
fi
