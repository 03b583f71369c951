#!/usr/bin/env bash
# The whole test suite: a normal build (gcc), an ASan+UBSan build and a TSan build (clang), the
# Windows builds (the 32-bit programs we ship, and the x86_64 build whose tests run under wine64),
# a short fuzzing smoke run, and the hardware lab (a QEMU guest with real serial, usblp and libusb
# drivers, which also runs the 32-bit Windows programs and setup we ship under wine32). Installs
# what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
# --lab: the hardware lab's packages too (QEMU, and wine32:i386 for its guest), all at once here.
scripts/setup.sh --lab

# Most tests spend their time waiting on timers, ptys and the simulator rather than computing, so
# twice as many run at once as there are processors.
jobs=$(($(nproc) * 2))
# Each step's time, printed as it ends, to see what each one costs CI.
phase_start=$start
phase_end() {
  echo "== time: $1 $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}
phase_end setup
run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

echo "== build and test: release (gcc)"
scripts/build.sh release
run_ctest build/release
phase_end release

echo "== build and test: address + undefined sanitizers (clang)"
scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest build/asan
phase_end asan

echo "== build and test: thread sanitizer (clang)"
scripts/build.sh tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  run_ctest build/tsan
phase_end tsan

# The 32-bit build is what users get; its tests need wine32, which needs a kernel that runs
# 32-bit programs (many virtual machines' kernels do not), so CI builds the shipped program and
# runs the tests in the x86_64 build, which makes the same Win32 calls. The hardware lab, last,
# runs the shipped 32-bit programs and setup themselves, under wine32 in its guest.
echo "== build: Windows, 32-bit (the programs we ship, and their setup)"
scripts/build.sh windows kolt2_setup
# What they import, against the oldest Windows we support (tests/packaging/windows).
scripts/build.sh windows kolt2_check_imports
phase_end "Windows i686"

echo "== build and test: Windows x86_64, under wine64"
scripts/build.sh windows64
# The tests that drive a window on the virtual desktop run beside the headless ones, one at a
# time among themselves (they share the desktop: a ctest resource lock), and like every other test
# once: a test that needs a second run hides a fault (tests/wine/README.md says which were found).
run_ctest build/windows64
phase_end "Windows x86_64"

echo "== fuzz smoke run (clang, libFuzzer)"
scripts/build.sh fuzz
scripts/fuzz.sh --seconds 10
phase_end fuzz

echo "== hardware lab: the transports through real kernel drivers in a QEMU guest"
lab/run.sh --all
phase_end lab

echo "== all tests passed in $((SECONDS - start)) s"
