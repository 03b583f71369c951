#!/bin/sh
# The lab's scenario runner, run by the guest's /init (busybox sh) from the shared host root.
# Finds the devices of each transport, runs the chosen scenarios of lab/scenarios.txt in the
# host root (chroot /host) and prints one line per scenario; exits 0 only when every scenario
# passed. Each scenario's full output goes to the results folder, which lab/run.sh reads.
#
# Settings from /lab.env: LAB_REPO, LAB_BUILD, LAB_SCENARIOS (names, in file order), and for the
# wine scenarios LAB_WINDOWS_BUILD and LAB_WINE_PREFIX (x86_64, wine64), LAB_WINDOWS32_BUILD and
# LAB_WINE32_DISK (i686, wine32: "make" or "kept").
. /lab.env

SCENARIO_LIMIT=600  # seconds; lab/run.sh's own time-out bounds the whole run as well
USB_PRODUCT=0b01
GADGET=/sys/kernel/config/usb_gadget/kolt2

now() { cut -d' ' -f1 /proc/uptime; }
log() { echo "lab: $*"; }

# Waits up to $2 tenths of a second for a test ($1: "present PATH" or "absent PATH").
wait_for() {
  what=$1 path=$2 tenths=$3
  while [ "$tenths" -gt 0 ]; do
    case $what in
      present) [ -e "$path" ] && return 0 ;;
      absent) [ -e "$path" ] || return 0 ;;
    esac
    usleep 100000
    tenths=$((tenths - 1))
  done
  return 1
}

# The far end of a UART's emulated cable is a PCI UART (8250_pci); they are numbered in the order
# lab/run.sh declares them: first the one joined to ttyS1, then the one joined to ttyUSB0.
pci_uarts() {
  for tty in /sys/class/tty/ttyS*; do
    case $(readlink -f "$tty/device") in
      */pci*) ;;
      *) continue ;;
    esac
    # Only ports with hardware behind them; the 8250 driver reserves some without.
    grep -q "^${tty##*ttyS}: uart:16550A" /proc/tty/driver/serial && echo "/dev/${tty##*/}"
  done
}

# A USB printer-class gadget with the maker's vendor id and one printer function.
gadget_create() {
  mkdir "$GADGET" &&
    echo 0x7c2a >"$GADGET/idVendor" &&
    echo "0x$USB_PRODUCT" >"$GADGET/idProduct" &&
    echo 0x0200 >"$GADGET/bcdUSB" &&
    mkdir "$GADGET/strings/0x409" &&
    echo "KOLT2 lab" >"$GADGET/strings/0x409/manufacturer" &&
    echo "Lab Cutter" >"$GADGET/strings/0x409/product" &&
    echo "LAB0001" >"$GADGET/strings/0x409/serialnumber" &&
    mkdir "$GADGET/functions/printer.lab" &&
    # The function drops the last two characters of the string it is given: pad it.
    printf 'MFG:KOLT2;MDL:Lab Cutter;CMD:HPGL;CLS:PRINTER;  ' >"$GADGET/functions/printer.lab/pnp_string" &&
    echo 10 >"$GADGET/functions/printer.lab/q_len" &&
    mkdir "$GADGET/configs/c.1" &&
    ln -s "$GADGET/functions/printer.lab" "$GADGET/configs/c.1/"
}

gadget_bind() {
  echo dummy_udc.0 >"$GADGET/UDC" || return 1
  wait_for present /dev/usb/lp0 50 && wait_for present /dev/g_printer0 50
}

gadget_unbind() {
  echo "" >"$GADGET/UDC" 2>/dev/null
  wait_for absent /dev/usb/lp0 50
}

# ---- devices
gadget_create || { log "cannot create the USB printer gadget"; exit 1; }
# The adapter enumerates on the xHCI bus in the background.
wait_for present /dev/ttyUSB0 100 || { log "no /dev/ttyUSB0"; exit 1; }
set -- $(pci_uarts)
SERIAL_FAR=$1 USB_SERIAL_FAR=$2
[ -n "$SERIAL_FAR" ] && [ -n "$USB_SERIAL_FAR" ] ||
  { log "cannot find the far-end UARTs (found: $*)"; exit 1; }
log "devices ready $(now): ttyS1 <-> $SERIAL_FAR, ttyUSB0 <-> $USB_SERIAL_FAR, ttyS2 lines off"

# ---- the wine prefix of the 32-bit programs
# Each wine32 scenario runs in a fresh prefix: a writable layer of its own in tmpfs over a complete
# prefix that is never written. That one lives on the run's virtio disk (/dev/vda), which lab/run.sh
# keeps in its cache; when it has none yet, the disk is blank and the prefix is made on it here
# first (lab/guest/wine32_prefix.sh), then mounted read-only like a kept one.
wine32_base=
if [ -n "${LAB_WINE32_DISK:-}" ]; then
  mkdir -p /host/tmp/wine32-base
  if [ "$LAB_WINE32_DISK" = make ]; then
    start=$(now)
    if chroot /host /sbin/mkfs.ext4 -q -O ^has_journal -L wine32 /dev/vda \
      >/results/wine32-prefix.txt 2>&1 &&
      mount -t ext4 /dev/vda /host/tmp/wine32-base &&
      timeout -s KILL 900 chroot /host /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp/home \
        /bin/bash "$LAB_REPO/lab/guest/wine32_prefix.sh" /tmp/wine32-base/prefix \
        >>/results/wine32-prefix.txt 2>&1 </dev/null &&
      mount -o remount,ro /host/tmp/wine32-base; then
      sync
      echo made >/results/wine32-prefix.ok
      wine32_base=/tmp/wine32-base/prefix
      log "wine32 prefix made in $(awk -v s="$start" -v e="$(now)" 'BEGIN{printf "%.1f", e-s}') s"
    else
      log "the wine32 prefix could not be made (see build/lab-run/results/wine32-prefix.txt)"
    fi
  elif mount -t ext4 -o ro /dev/vda /host/tmp/wine32-base; then
    wine32_base=/tmp/wine32-base/prefix
  else
    log "cannot mount the kept wine32 prefix"
  fi
fi

# ---- scenarios
chosen() {
  for n in $LAB_SCENARIOS; do [ "$n" = "$1" ] && return 0; done
  return 1
}

failed=0
ran=0
known=0
# Strip comments and blank lines; keep file order.
grep -v '^[[:space:]]*\(#\|$\)' "/host$LAB_REPO/lab/scenarios.txt" >/tmp/scenarios
while read -r name transport program args; do
  expect=pass
  if [ "$name" = xfail ]; then
    expect=fail
    set -- $transport $program $args
    name=$1 transport=$2 program=$3
    shift 3
    args="$*"
  fi
  chosen "$name" || continue
  ran=$((ran + 1))
  tool=
  far=
  case $transport in
    serial) tool=/dev/ttyS1 far=$SERIAL_FAR ;;
    usb-serial) tool=/dev/ttyUSB0 far=$USB_SERIAL_FAR ;;
    direct-usb) tool=/dev/usb/lp0 far=/dev/g_printer0 ;;
    vendor-usb) tool="ORV USB0" far=/dev/g_printer0 ;;
    # The 16550 as a Windows program sees it: COM2, with its real modem lines, no test preload.
    wine-serial | wine32-serial) tool=COM2 far=$SERIAL_FAR ;;
    wine32) ;;
    -) ;;
    *) log "scenario $name: unknown transport $transport"; failed=$((failed + 1)); continue ;;
  esac
  result=/results/$name.log
  start=$(now)
  status=0
  case $transport in
    direct-usb | vendor-usb) gadget_bind || { echo "the gadget did not come up" >"$result"; status=1; } ;;
  esac
  wine_env=
  wine_sh=$LAB_REPO/scripts/wine.sh
  case $transport in
    wine-serial)
      prefix=$LAB_WINE_PREFIX windows_build=$LAB_WINDOWS_BUILD ;;
    wine32 | wine32-serial)
      prefix=/tmp/wine32/$name/prefix windows_build=$LAB_WINDOWS32_BUILD
      layer=/host/tmp/wine32/$name
      mkdir -p "$layer/upper" "$layer/work" "$layer/prefix"
      if [ -z "$wine32_base" ]; then
        echo "no wine32 prefix to start from" >"$result"
        status=1
      elif ! mount -t overlay \
        -o "lowerdir=/host$wine32_base,upperdir=$layer/upper,workdir=$layer/work" \
        wine32 "$layer/prefix" >"$result" 2>&1; then
        status=1
      fi
      ;;
  esac
  case $transport in
    wine*)
      # The test runs this in place of the Linux kolt2ctl; it and the tests that start Windows
      # programs of their own run them through wine.sh, which picks wine's loader by the program.
      printf '#!/bin/sh\nexec /bin/bash "%s" run "%s/ctl/kolt2ctl.exe" "$@"\n' \
        "$wine_sh" "$windows_build" >/host/tmp/kolt2ctl-wine
      chmod 755 /host/tmp/kolt2ctl-wine
      wine_env="WINEPREFIX=$prefix KOLT2_LAB_CTL=/tmp/kolt2ctl-wine KOLT2_LAB_WINE=$wine_sh"
      wine_env="$wine_env KOLT2_LAB_WINDOWS_BUILD=$windows_build"
      # Starts the prefix's server and its helpers, which then serve every run of the scenario.
      wine_step=start
      [ "$tool" = COM2 ] && wine_step="map COM2 /dev/ttyS1"
      # shellcheck disable=SC2086 # the step's words
      [ "$status" -ne 0 ] || timeout -s KILL 120 chroot /host /usr/bin/env -i PATH=/usr/bin:/bin \
        HOME=/tmp/home "WINEPREFIX=$prefix" /bin/bash "$wine_sh" $wine_step >>"$result" 2>&1 \
        </dev/null || status=1
      log "scenario $name: wine ready $(now)"
      ;;
  esac
  if [ "$status" -eq 0 ]; then
    # shellcheck disable=SC2086 # the arguments are split as written in the list
    timeout -s KILL "$SCENARIO_LIMIT" chroot /host /usr/bin/env -i $wine_env \
      PATH=/usr/bin:/bin HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=offscreen \
      KOLT2_LAB_TRANSPORT="$transport" KOLT2_LAB_TOOL_DEVICE="$tool" \
      KOLT2_LAB_MACHINE_DEVICE="$far" KOLT2_LAB_NO_LINES_DEVICE=/dev/ttyS2 \
      KOLT2_LAB_USB_PRODUCT="$USB_PRODUCT" \
      /bin/sh -c 'mkdir -p "$HOME" && mkdir -m 700 -p "$XDG_RUNTIME_DIR" && exec "$@"' lab \
      "$LAB_BUILD/$program" $args >>"$result" 2>&1 </dev/null
    status=$?
  fi
  case $transport in
    wine*)
      chroot /host /usr/bin/env -i PATH=/usr/bin:/bin "WINEPREFIX=$prefix" \
        /bin/bash "$wine_sh" stop </dev/null >/dev/null 2>&1
      ;;
  esac
  case $transport in
    wine32*)
      # Lazily: the server may still be letting go of the prefix's files.
      umount -l "$layer/prefix" 2>/dev/null
      rm -rf "$layer"
      ;;
  esac
  case $transport in
    direct-usb | vendor-usb) gadget_unbind ;;
  esac
  took=$(awk -v s="$start" -v e="$(now)" 'BEGIN{printf "%.1f", e-s}')
  echo "lab-status: $status" >>"$result"
  if [ "$expect" = fail ]; then
    if [ "$status" -eq 0 ]; then
      log "scenario $name FAIL: passes although listed as a known fault; drop its xfail $took s"
      failed=$((failed + 1))
    else
      log "scenario $name known fault (xfail, status $status) $took s"
      echo "lab-xfail" >>"$result"
      known=$((known + 1))
    fi
  elif [ "$status" -eq 0 ]; then
    log "scenario $name pass $took s"
  else
    log "scenario $name FAIL (status $status) $took s"
    failed=$((failed + 1))
  fi
done </tmp/scenarios

log "ran $ran scenarios: $((ran - failed - known)) passed, $known known faults, $failed failed"
[ "$ran" -gt 0 ] && [ "$failed" -eq 0 ]
