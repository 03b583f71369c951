#!/bin/bash
# Makes the wine prefix that the lab's 32-bit Windows programs start from:
#   wine32_prefix.sh PREFIX
# Runs in the lab guest (chroot /host, as root), whose kernel runs 32-bit code: a 64-bit prefix
# gets its 32-bit half (syswow64, the 32-bit registry view) only where wine32 can start. PREFIX
# must be on a file system with room for 1.3 GB: wine copies each of its DLLs into the prefix,
# and a prefix whose copies ran out of room starts no 32-bit program (each one exits with 53, the
# low byte of STATUS_DLL_NOT_FOUND). lab/run.sh keys its cache by this file, so a change here
# makes the prefix anew.
set -euo pipefail
prefix=$1

# As scripts/wine.sh sets them for every prefix of the project.
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wineserver=/usr/lib/wine/wineserver64

fail() {
  echo "wine32 prefix: $*" >&2
  exit 1
}
took() { echo "wine32 prefix: $1 $((SECONDS - $2)) s" >&2; }

[ ! -e "$prefix" ] || fail "$prefix exists already"
start=$SECONDS
# wineboot installs the 64-bit half, then has a 32-bit rundll32 install the other; under emulation
# that can outlast wineboot's own wait for it, so the wait is for the server, which ends only
# once every program of the prefix has.
/usr/lib/wine/wine64 wineboot --init </dev/null || fail "wineboot failed"
timeout 600 "$wineserver" -w || fail "the prefix's programs did not end within 600 s"
took "made in" "$start"

# No X display in the guest: the null display driver lets programs make their windows, which
# other programs then read and press through window messages, and the desktop process starts.
printf '\n[Software\\\\Wine\\\\Drivers] 0\n"Graphics"="null"\n' >>"$prefix/user.reg"

# A prefix is only kept once a 32-bit program ran in it.
start=$SECONDS
said=$(/usr/lib/wine/wine cmd.exe /c echo wine32 ready </dev/null 2>&1) ||
  fail "a 32-bit program failed in the new prefix: $said"
[ "${said%$'\r'}" = "wine32 ready" ] || fail "a 32-bit program said '$said' in the new prefix"
timeout 120 "$wineserver" -w || fail "the prefix's programs did not end within 120 s"
# scripts/wine.sh's mark of a complete prefix.
touch "$prefix/.ready"
took "checked in" "$start"
