#!/usr/bin/env bash
# Runs the Windows build's programs under wine, and maps COM ports onto Linux ttys for them.
#
#   scripts/wine.sh run PROGRAM.exe [ARG...]  run a program (the cross build's test emulator); the
#                                             exit status is the program's
#   scripts/wine.sh map COMn TTY              from now on COMn opens TTY (a pty's /dev/pts/N)
#   scripts/wine.sh start                     create the prefix if needed, start its server
#   scripts/wine.sh stop                      end the prefix's server and every program in it
#
# Windows on a screen. With KOLT2_WINE_DISPLAY=xvfb, programs run in a prefix of their own
# (wine-prefix-x11/ beside wine-prefix/) whose server and helpers run on a virtual X display: an
# Xvfb started here once and kept with the server, as the server is. The prefix shows a wine
# virtual desktop of 1024 x 768 on that display, so that every window, its frame included, is
# drawn by wine itself, screen coordinates are the desktop's, and input goes where a test points.
# The X pointer is held by hold_pointer.py, parked beside the desktop, so that the programs get
# no mouse input but the tests' own (SendInput).
# Such programs share the one desktop: tests that click on it must not run at the same time.
# `stop` ends the display with the server. Without it, no program sees any display.
#
# The prefix is $WINEPREFIX when set; otherwise wine-prefix/ in the build directory: the nearest
# directory above PROGRAM (for map, start and stop: above the current directory) that holds a
# CMakeCache.txt. It is a 64-bit prefix, which runs 32-bit programs too where the machine can.
# Its first use creates it (about 20 s, 0.7 GB); runs that start together wait for that under a
# lock, so parallel ctest runs share one prefix. Wine's packages must be installed before the
# prefix is made (scripts/setup.sh --wine32): a prefix made without wine32 never runs 32-bit
# programs. Remove the prefix to make it anew.
#
# Output. ctest waits until every holder of a test's output pipe has closed it, and wine's server
# and helper programs (services.exe, winedevice.exe, explorer.exe ...) outlive the program that
# started them. So a server that stays (wineserver -p) and its helpers are started once, here,
# with their output on /dev/null, before the first program; `stop` ends them.
#
# COM ports. `map` records COMn in HKLM\Software\Wine\Ports, which wine applies whenever its
# server starts, lists it under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM as wine's own start would, and
# points the prefix's dosdevices/comN link at TTY at once. So no restart of the shared server (which
# would end the programs of parallel tests) is needed. Mappings stay in the prefix until it is
# removed; a server that starts anew lists every one of them, also those whose tty has gone.
#
# What wine does with serial ports, seen with wine 8.0: tests/wine/README.md.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The loaders themselves, never the plain `wine` command: once wine32 is installed (the lab needs
# it on the host's root for its guest), Debian's /usr/bin/wine starts the 32-bit loader first,
# which a kernel without IA-32 emulation refuses, 64-bit programs included.
wine32=/usr/lib/wine/wine
wine64=/usr/lib/wine/wine64
# Debian's wine package puts wineserver on the PATH; wine64 alone has it only here.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# Wine's loader runs without address-space randomisation, and so do the programs it starts, which
# inherit that. Debian's wine comes without wine's preloader, which would reserve the ranges that
# Windows programs expect before anything else can take them: the kernel puts the loader's heap
# anywhere in the gigabyte above the loader (at 0x7d000000), now and then over 0x7ffe0000, where
# wine maps every process's shared user data (twice in about ten runs of the Windows tests, a few
# hundred starts each). The program then ends with status 1 before it has run, saying only
# "failed to map the shared user data" (nothing with WINEDEBUG=-all).
fixed_layout=(setarch -R)

die() {
  echo "wine.sh: $*" >&2
  exit 1
}

# Nothing of a test run reaches the user's desktop: no display, no menu entries, no offers to
# download Mono or Gecko, no debug channels.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY

with_display() {
  [ "${KOLT2_WINE_DISPLAY:-}" = xvfb ]
}

use_prefix_of() {
  [ -n "${WINEPREFIX:-}" ] && return
  local dir
  dir=$(cd "$1" && pwd -P)
  while [ ! -f "$dir/CMakeCache.txt" ]; do
    [ "$dir" != / ] || die "no build directory (CMakeCache.txt) above $1; set WINEPREFIX"
    dir=$(dirname "$dir")
  done
  if with_display; then
    export WINEPREFIX="$dir/wine-prefix-x11"
  else
    export WINEPREFIX="$dir/wine-prefix"
  fi
}

# The prefix's Xvfb and the pointer's holder: "display pid holder-pid" in .xvfb while they run.
display_alive() {
  local record=$WINEPREFIX/.xvfb
  [ -f "$record" ] || return 1
  local display pid holder
  read -r display pid holder <"$record" || return 1
  kill -0 "$pid" 2>/dev/null && [ -n "$holder" ] && kill -0 "$holder" 2>/dev/null || return 1
  export DISPLAY=":$display"
}

end_display() {
  local record=$WINEPREFIX/.xvfb
  [ -f "$record" ] || return 0
  local display pid holder
  read -r display pid holder <"$record" || true
  [ -z "${pid:-}" ] || kill "$pid" 2>/dev/null || true
  [ -z "${holder:-}" ] || kill "$holder" 2>/dev/null || true
  rm -f "$record"
}

# Under the prefix's lock. A server that outlived its display holds a dead X connection: it goes.
start_display() {
  display_alive && return
  "$wineserver" -k </dev/null >/dev/null 2>&1 9>&- || true
  "$wineserver" -w </dev/null >/dev/null 2>&1 9>&- || true
  end_display
  command -v Xvfb >/dev/null || die "KOLT2_WINE_DISPLAY=xvfb needs Xvfb (package xvfb)"
  local ready
  ready=$(mktemp)
  # -displayfd: Xvfb picks a free display and writes its number once it accepts clients. The
  # screen is wider than the virtual desktop by a strip where the pointer is parked.
  setsid Xvfb -displayfd 3 -screen 0 1088x768x24 -nolisten tcp 3>"$ready" </dev/null \
    >/dev/null 2>&1 9>&- &
  local pid=$! waited=0
  until [ -s "$ready" ]; do
    kill -0 "$pid" 2>/dev/null || die "Xvfb did not start"
    [ "$waited" -lt 100 ] || { kill "$pid"; die "Xvfb did not start within 10 s"; }
    sleep 0.1
    waited=$((waited + 1))
  done
  local display
  display=$(tr -d '\n' <"$ready")
  # The pointer is held before any wine program can see it: wine's own pointer warps would
  # otherwise come back to the programs as stale mouse moves (see hold_pointer.py).
  DISPLAY=":$display" setsid python3 "$here/hold_pointer.py" 1056 384 >"$ready" </dev/null \
    2>/dev/null 9>&- &
  local holder=$!
  waited=0
  until grep -qx held "$ready"; do
    kill -0 "$holder" 2>/dev/null || { kill "$pid"; die "cannot hold the pointer of Xvfb :$display"; }
    [ "$waited" -lt 100 ] || {
      kill "$pid" "$holder"
      die "hold_pointer.py did not hold the pointer within 10 s"
    }
    sleep 0.1
    waited=$((waited + 1))
  done
  echo "$display $pid $holder" >"$WINEPREFIX/.xvfb"
  rm -f "$ready"
  display_alive || die "Xvfb ended at once"
}

# The machine a PE program is built for: i386 or x86_64. Blanks are taken out by bash itself: in
# the lab's emulated guest every program started costs a few tenths of a second.
pe_machine() {
  local header machine
  header=$(od -An -tu4 -j60 -N4 "$1")
  machine=$(od -An -tx2 -j$((${header//[[:space:]]/} + 4)) -N2 "$1")
  case ${machine//[[:space:]]/} in
    014c) echo i386 ;;
    8664) echo x86_64 ;;
    *) die "$1 is not a Windows program for x86" ;;
  esac
}

start() {
  [ -d "$WINEPREFIX" ] || mkdir -p "$WINEPREFIX"
  # The lock's descriptor stays out of the programs started under it, which outlive this script.
  exec 9>"$WINEPREFIX/.lock"
  flock 9
  with_display && start_display
  # wineserver -p exits with 2 when the prefix's server is running already.
  local status=0
  "$wineserver" -p </dev/null >/dev/null 2>&1 9>&- || status=$?
  if [ "$status" -eq 0 ] || [ ! -f "$WINEPREFIX/.ready" ]; then
    # wineboot creates or updates the prefix and starts the helpers.
    local begin=$SECONDS
    "${fixed_layout[@]}" "$wine64" wineboot </dev/null >/dev/null 2>&1 9>&- ||
      die "wineboot failed in $WINEPREFIX"
    if with_display && [ ! -f "$WINEPREFIX/.ready" ]; then
      # Every program on the one virtual desktop, in windows that wine frames and draws itself;
      # Arial, which wine lacks, is the metrically equal Liberation Sans (fonts-liberation), as
      # on the Qt window's Linux.
      local reg
      reg=$(mktemp --suffix=.reg)
      printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
        '[HKEY_CURRENT_USER\Software\Wine\Explorer]' '"Desktop"="Default"' '' \
        '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' '"Default"="1024x768"' '' \
        '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
        '"Arial"="Liberation Sans"' >"$reg"
      # Once, like every start of wine here: the import goes to the server that wineboot left
      # running, which holds the registry. The failures that a second try used to hide fit the
      # loader's start-up failure above; any other is a fault to see, not to try past.
      local status=0
      "${fixed_layout[@]}" "$wine64" reg import "Z:$reg" </dev/null >/dev/null 2>&1 9>&- ||
        status=$?
      rm -f "$reg"
      [ "$status" -eq 0 ] ||
        die "cannot set up the virtual desktop in $WINEPREFIX (reg import ended with $status)"
      # The desktop takes the setting when the helpers start anew.
      "$wineserver" -k </dev/null >/dev/null 2>&1 9>&- || true
      "$wineserver" -w </dev/null >/dev/null 2>&1 9>&- || true
      "$wineserver" -p </dev/null >/dev/null 2>&1 9>&- || true
      "${fixed_layout[@]}" "$wine64" wineboot </dev/null >/dev/null 2>&1 9>&- ||
        die "wineboot failed in $WINEPREFIX"
    fi
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      touch "$WINEPREFIX/.ready"
      echo "wine.sh: created the wine prefix $WINEPREFIX in $((SECONDS - begin)) s" >&2
    fi
  elif [ "$status" -ne 2 ]; then
    die "wineserver -p failed ($status)"
  fi
  exec 9>&-
}

run() {
  [ $# -ge 1 ] && [ -f "$1" ] || die "usage: wine.sh run PROGRAM.exe [ARG...]"
  use_prefix_of "$(dirname "$1")"
  local machine loader=$wine64
  machine=$(pe_machine "$1")
  # A prefix with a 32-bit half was made where wine32 runs; elsewhere the loader is asked first,
  # to say why a 32-bit program cannot run.
  if [ "$machine" = i386 ]; then
    loader=$wine32
    [ -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ] ||
      "$loader" --version >/dev/null 2>&1 ||
      die "wine32 cannot start: $1 is a 32-bit program, and this machine either lacks wine32:i386" \
        "(scripts/setup.sh --wine32) or cannot run 32-bit programs at all (a kernel without IA-32" \
        "emulation). Test the 64-bit build there (cmake/toolchain-mingw-x86_64.cmake); the" \
        "hardware lab runs the 32-bit programs in its guest (lab/run.sh, scenarios *wine32*)."
  fi
  start
  if [ "$loader" = "$wine32" ] && [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    die "the prefix $WINEPREFIX was made without wine32; stop it and remove it to make it anew"
  fi
  exec "${fixed_layout[@]}" "$loader" "$@"
}

map() {
  [ $# -eq 2 ] && [[ $1 =~ ^[Cc][Oo][Mm]([1-9][0-9]*)$ ]] || die "usage: wine.sh map COMn TTY"
  local number=${BASH_REMATCH[1]}
  [ "$number" -le 256 ] || die "wine has COM1 to COM256"
  use_prefix_of .
  start
  # One registry import for both keys: each wine program started costs a few tenths of a second.
  local reg
  reg=$(mktemp --suffix=.reg)
  cat >"$reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]
"COM$number"="$2"

[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]
"\\\\Device\\\\Serial$((number - 1))"="COM$number"
REG
  local status=0
  "${fixed_layout[@]}" "$wine64" reg import "Z:$reg" </dev/null >/dev/null 2>&1 || status=$?
  rm -f "$reg"
  [ "$status" -eq 0 ] || die "cannot record COM$number in the registry of $WINEPREFIX"
  ln -sfn "$2" "$WINEPREFIX/dosdevices/com$number"
}

command=${1:-}
[ $# -gt 0 ] && shift
case "$command" in
  run) run "$@" ;;
  map) map "$@" ;;
  start) use_prefix_of . && start ;;
  stop)
    use_prefix_of .
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    end_display
    ;;
  *) die "usage: wine.sh run|map|start|stop ... (see the top of $here/wine.sh)" ;;
esac
