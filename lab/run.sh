#!/usr/bin/env bash
# The hardware lab: boots a small Linux guest under QEMU in which the project's programs and
# tests meet real kernel drivers (16550 UARTs, an FTDI USB-serial adapter, usblp on a USB
# printer gadget, libusb on the same gadget), and runs the scenarios of lab/scenarios.txt there.
#
#   lab/run.sh [--all | SCENARIO...] [--build-dir DIR] [--windows-build-dir DIR]
#              [--windows32-build-dir DIR] [--cache DIR] [--timeout SECONDS] [--no-build] [--keep]
#
#   --all             every scenario (the default)
#   SCENARIO          only the named scenarios (first column of lab/scenarios.txt)
#   --build-dir DIR   the project build to use and to build the lab's targets in
#                     (default build/release; configured like scripts/build.sh release if new)
#   --windows-build-dir DIR  the Windows build whose kolt2ctl.exe the wine-serial scenario runs
#                     under wine64 in the guest (default build/windows64, built by scripts/build.sh)
#   --windows32-build-dir DIR  the 32-bit Windows build, as users get it, whose programs, setup
#                     and stand-in CUTUSB.DLLs the wine32 scenarios run under wine32 in the guest
#                     (default build/windows, built by scripts/build.sh)
#   --cache DIR       where the guest image and the wine32 prefix's disk are cached (default
#                     build/lab-cache)
#   --timeout S       hard limit for the guest's whole run, boot included (default 1800)
#   --no-build        use the build directory as it is
#   --keep            keep the run folder (console log, results) after a pass too
#
# Exits 0 only when the guest printed the pass marker. A kernel panic, a hang, a missing kernel
# package or a failing scenario all end in a non-zero exit with the reason on stderr.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$repo/build/release
windows_build_dir=$repo/build/windows64
windows32_build_dir=$repo/build/windows
cache_dir=$repo/build/lab-cache
timeout_s=1800
do_build=1
keep=0
selected=()
while [ $# -gt 0 ]; do
  case "$1" in
    --all) selected=() ;;
    --build-dir) build_dir=$(realpath -m "$2"); shift ;;
    --windows-build-dir) windows_build_dir=$(realpath -m "$2"); shift ;;
    --windows32-build-dir) windows32_build_dir=$(realpath -m "$2"); shift ;;
    --cache) cache_dir=$(realpath -m "$2"); shift ;;
    --timeout) timeout_s=$2; shift ;;
    --no-build) do_build=0 ;;
    --keep) keep=1 ;;
    -h | --help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "lab: unknown option $1" >&2; exit 2 ;;
    *) selected+=("$1") ;;
  esac
  shift
done

t0=$EPOCHREALTIME
elapsed() { awk -v s="$1" -v e="$EPOCHREALTIME" 'BEGIN{printf "%.1f", e-s}'; }
say() { echo "lab: $*" >&2; }
fail() {
  echo "lab: FAILED: $*" >&2
  exit 1
}

# ---- scenarios
scenario_file=$repo/lab/scenarios.txt
# Scenario lines without comments, a leading "xfail" dropped: name transport program args...
scenario_lines() { awk '!/^[[:space:]]*(#|$)/ { if ($1 == "xfail") $1 = ""; print }' "$scenario_file"; }
mapfile -t known < <(scenario_lines | awk '{print $1}')
for name in "${selected[@]}"; do
  printf '%s\n' "${known[@]}" | grep -qx -- "$name" || fail "no scenario '$name' in lab/scenarios.txt"
done
if [ ${#selected[@]} -eq 0 ]; then selected=("${known[@]}"); fi
# Whether a chosen scenario runs the x86_64 Windows program under wine64, or the 32-bit programs
# under wine32.
with_wine=0
with_wine32=0
while read -r name transport _; do
  printf '%s\n' "${selected[@]}" | grep -qx -- "$name" || continue
  case $transport in
    wine-serial) with_wine=1 ;;
    wine32*) with_wine32=1 ;;
  esac
done < <(scenario_lines)

# ---- packages: the lab's own, which scripts/setup.sh installs with --lab (QEMU, busybox, ... and
# wine32:i386 for the guest); apt-get runs only when one is missing.
t=$EPOCHREALTIME
"$repo/scripts/setup.sh" --lab >&2 || fail "cannot install the lab's packages (scripts/setup.sh --lab)"
say "time: packages $(elapsed "$t") s"

# ---- build
if [ "$do_build" -eq 1 ]; then
  t=$EPOCHREALTIME
  configure=(cmake -S "$repo" -B "$build_dir" -G Ninja
    "-DCMAKE_PROJECT_INCLUDE=$repo/lab/cmake/lab_tests.cmake")
  [ -f "$build_dir/CMakeCache.txt" ] ||
    configure+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLT2_WERROR=ON)
  "${configure[@]}" >/dev/null || fail "cannot configure $build_dir"
  # The programs the chosen scenarios run, by target name, and the simulator.
  targets=(kolt2-sim)
  while read -r name _ program _; do
    printf '%s\n' "${selected[@]}" | grep -qx -- "$name" && targets+=("$(basename "$program")")
  done < <(scenario_lines)
  mapfile -t targets < <(printf '%s\n' "${targets[@]}" | sort -u)
  cmake --build "$build_dir" --target "${targets[@]}" || fail "cannot build ${targets[*]}"
  say "time: build $(elapsed "$t") s"
fi
[ -x "$build_dir/sim/kolt2-sim" ] || fail "no $build_dir/sim/kolt2-sim (build it, or drop --no-build)"

# ---- the Windows program and its wine prefix, for the wine scenarios
wine_prefix=
if [ "$with_wine" -eq 1 ]; then
  if [ "$do_build" -eq 1 ]; then
    t=$EPOCHREALTIME
    if [ -f "$windows_build_dir/CMakeCache.txt" ]; then
      cmake --build "$windows_build_dir" --target kolt2ctl || fail "cannot build kolt2ctl.exe"
    elif [ "$windows_build_dir" = "$repo/build/windows64" ]; then
      "$repo/scripts/build.sh" windows64 kolt2ctl || fail "cannot build kolt2ctl.exe"
    else
      fail "$windows_build_dir is not a configured build directory"
    fi
    say "time: Windows build $(elapsed "$t") s"
  fi
  [ -f "$windows_build_dir/ctl/kolt2ctl.exe" ] ||
    fail "no $windows_build_dir/ctl/kolt2ctl.exe (build it, or drop --no-build)"
  # The prefix is made here, where wine runs at full speed, and kept with the guest image; the
  # guest mounts it writable (wine records the COM port there) over the read-only host root.
  t=$EPOCHREALTIME
  wine_prefix=$cache_dir/wine-prefix
  WINEPREFIX=$wine_prefix "$repo/scripts/wine.sh" start || fail "cannot make the wine prefix"
  WINEPREFIX=$wine_prefix "$repo/scripts/wine.sh" stop
  say "time: wine prefix $(elapsed "$t") s"
fi

# ---- the 32-bit programs as users get them, and the prefix they start from, for wine32 scenarios
wine32_disk=
wine32_cache=$cache_dir/wine32-prefix
if [ "$with_wine32" -eq 1 ]; then
  if [ "$do_build" -eq 1 ]; then
    t=$EPOCHREALTIME
    # kolt2_lab_windows: the programs, the setup, the stand-ins and the lab's Windows test programs.
    if [ -f "$windows32_build_dir/CMakeCache.txt" ]; then
      cmake --build "$windows32_build_dir" --target kolt2_lab_windows ||
        fail "cannot build the 32-bit Windows programs"
    elif [ "$windows32_build_dir" = "$repo/build/windows" ]; then
      "$repo/scripts/build.sh" windows kolt2_lab_windows ||
        fail "cannot build the 32-bit Windows programs"
    else
      fail "$windows32_build_dir is not a configured build directory"
    fi
    say "time: Windows 32-bit build $(elapsed "$t") s"
  fi
  [ -f "$windows32_build_dir/ctl/kolt2ctl.exe" ] ||
    fail "no $windows32_build_dir/ctl/kolt2ctl.exe (build it, or drop --no-build)"
  # The prefix can only be made where 32-bit code runs: in the guest, once, on a disk of its own
  # that is then kept here. It is made anew when wine or the recipe changes.
  key=$( (dpkg-query -W -f='${Package}:${Architecture} ${Version}\n' wine64 wine32:i386 \
    libwine:amd64 libwine:i386 && cat "$repo/lab/guest/wine32_prefix.sh") | sha256sum | cut -c1-16)
  if [ -f "$wine32_cache/.complete" ] && [ "$(cat "$wine32_cache/.complete")" = "$key" ]; then
    wine32_disk="kept"
  else
    wine32_disk="make"
    rm -rf "$wine32_cache"
    say "the wine32 prefix is made in the guest first (a few minutes, once)"
  fi
fi

# ---- guest image (cached)
t=$EPOCHREALTIME
guest=$("$repo/lab/image.sh" "$cache_dir") || fail "the guest image could not be built (see above)"
say "time: guest image $(elapsed "$t") s ($(cat "$guest/kernel.version"))"

# ---- the run's folder: sockets, results share, console log
run_dir=$repo/build/lab-run
rm -rf "$run_dir"
mkdir -p "$run_dir/results" "$run_dir/initrd"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# ttyS2 is wired to a simulated cutter's pty on the host: a machine that would answer, behind a
# UART whose modem input lines all read off (QEMU passes the pty's absent lines through).
"$build_dir/sim/kolt2-sim" --link "$run_dir/no-lines.pty" --verbose \
  >"$run_dir/no-lines.sim.out" 2>"$run_dir/no-lines.sim.log" &
pids+=($!)
for _ in $(seq 100); do [ -e "$run_dir/no-lines.pty" ] && break; sleep 0.05; done
[ -e "$run_dir/no-lines.pty" ] || fail "kolt2-sim did not publish its pty"

# The run's own archive, concatenated after the cached one: /init and the run's settings.
cp "$repo/lab/guest/init" "$run_dir/initrd/init"
chmod 755 "$run_dir/initrd/init"
{
  echo "LAB_REPO='$repo'"
  echo "LAB_BUILD='$build_dir'"
  echo "LAB_SCENARIOS='${selected[*]}'"
  echo "LAB_WINDOWS_BUILD='$windows_build_dir'"
  echo "LAB_WINE_PREFIX='$wine_prefix'"
  echo "LAB_WINDOWS32_BUILD='$windows32_build_dir'"
  echo "LAB_WINE32_DISK='$wine32_disk'"
} >"$run_dir/initrd/lab.env"
(cd "$run_dir/initrd" && find . | cpio -o -H newc -R 0:0 --quiet) >"$run_dir/run.cpio"
cat "$guest/base.cpio" "$run_dir/run.cpio" >"$run_dir/initrd.cpio"

# Each machine side is a PCI UART joined to the tool's port through a socket of QEMU's own:
# the simulator runs in the guest, next to the test that checks what it received.
sock=$run_dir
qemu=(qemu-system-x86_64 -machine pc,accel=tcg -m 1024 -smp 1 -nodefaults -display none
  -no-reboot -kernel "$guest/vmlinuz" -initrd "$run_dir/initrd.cpio"
  -append "console=ttyS0 quiet panic=-1 8250.nr_uarts=8"
  -serial stdio
  -chardev "socket,id=s1,path=$sock/ttyS1.sock,server=on,wait=off" -serial chardev:s1
  -chardev "serial,id=s2,path=$(readlink -f "$run_dir/no-lines.pty")" -serial chardev:s2
  -chardev "socket,id=m1,path=$sock/ttyS1.sock" -device pci-serial,chardev=m1
  -chardev "socket,id=u0,path=$sock/ttyUSB0.sock,server=on,wait=off"
  -device qemu-xhci,id=xhci -device usb-serial,bus=xhci.0,chardev=u0
  -chardev "socket,id=m2,path=$sock/ttyUSB0.sock" -device pci-serial,chardev=m2
  -virtfs "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap"
  -virtfs "local,path=$run_dir/results,mount_tag=results,security_model=none")
[ -z "$wine_prefix" ] ||
  qemu+=(-virtfs "local,path=$wine_prefix,mount_tag=wineprefix,security_model=none,multidevs=remap")
# The wine32 prefix's disk (/dev/vda in the guest): the kept one, read-only; or a blank one (a
# sparse file) for the guest to make it on, which the host keeps only once the guest says it is
# done, so a write the host did not flush can be lost without harm.
case $wine32_disk in
  kept) qemu+=(-drive "file=$wine32_cache/prefix.img,format=raw,if=virtio,readonly=on") ;;
  make)
    truncate -s 3G "$run_dir/wine32-prefix.img"
    qemu+=(-drive "file=$run_dir/wine32-prefix.img,format=raw,if=virtio,cache=unsafe")
    ;;
esac

say "booting the guest (time-out ${timeout_s} s)"
t_boot=$EPOCHREALTIME
console=$run_dir/console.log
set +e
timeout --kill-after=5 "$timeout_s" "${qemu[@]}" </dev/null 2>"$run_dir/qemu.err" |
  while IFS= read -r line; do
    line=${line%$'\r'}
    printf '%7.1f %s\n' "$(awk -v s="$t_boot" -v e="$EPOCHREALTIME" 'BEGIN{print e-s}')" \
      "$line" >>"$console"
    case "$line" in lab:* | KOLT2-LAB-RESULT:*) echo "  guest ${line}" >&2 ;; esac
  done
qemu_status=${PIPESTATUS[0]}
set -e

result=$(sed -n 's/^ *[0-9.]* KOLT2-LAB-RESULT: //p' "$console" | tail -n1)
init_at=$(awk '$2 == "lab:" && $3 == "init" {print $1; exit}' "$console")
say "time: boot to init ${init_at:-?} s (host clock, from QEMU start)"
say "time: guest run $(elapsed "$t_boot") s"

# The wine32 prefix the guest made and checked, kept for the next runs.
if [ "$wine32_disk" = make ]; then
  if [ -f "$run_dir/results/wine32-prefix.ok" ]; then
    mkdir -p "$wine32_cache"
    mv "$run_dir/wine32-prefix.img" "$wine32_cache/prefix.img"
    echo "$key" >"$wine32_cache/.complete"
    used=$(du -sh "$wine32_cache/prefix.img" | cut -f1)
    say "the wine32 prefix is kept in $wine32_cache ($used)"
  else
    rm -f "$run_dir/wine32-prefix.img"
  fi
fi
say "time: total $(elapsed "$t0") s"

if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
  tail -n 40 "$console" >&2
  fail "the guest did not finish within ${timeout_s} s (hang or panic); console: $console"
fi
if [ "$result" != PASS ]; then
  tail -n 60 "$console" >&2
  [ -s "$run_dir/qemu.err" ] && cat "$run_dir/qemu.err" >&2
  if [ "$wine32_disk" = make ] && [ -f "$run_dir/results/wine32-prefix.txt" ]; then
    echo "---- wine32-prefix.txt" >&2
    tail -n 40 "$run_dir/results/wine32-prefix.txt" >&2
  fi
  for log in "$run_dir"/results/*.log; do
    [ -f "$log" ] || continue
    grep -q -e '^lab-status: 0$' -e '^lab-xfail$' "$log" && continue
    echo "---- $(basename "$log")" >&2
    tail -n 80 "$log" >&2
  done
  fail "guest result: ${result:-no result marker} (console: $console)"
fi
# The simulated cutter behind ttyS2 must have heard nothing: the tool refuses a port whose lines
# are all off before it sends a query.
if [ -s "$run_dir/no-lines.sim.log" ]; then
  cat "$run_dir/no-lines.sim.log" >&2
  fail "the tool sent commands over the port with every modem line off"
fi
[ "$keep" -eq 1 ] || rm -rf "$run_dir/results"
say "PASS"
