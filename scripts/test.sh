#!/usr/bin/env bash
# The whole test suite: a normal build (gcc), an ASan+UBSan build and a TSan build (clang), the
# Windows builds (the 32-bit programs we ship, and the x86_64 build whose tests run under wine64),
# a short fuzzing smoke run, and the hardware lab (a QEMU guest with real serial, usblp and libusb
# drivers). Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Most tests spend their time waiting on timers, ptys and the simulator rather than computing, so
# twice as many run at once as there are processors.
jobs=$(($(nproc) * 2))
run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

echo "== build and test: release (gcc)"
scripts/build.sh release
run_ctest build/release

echo "== build and test: address + undefined sanitizers (clang)"
scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest build/asan

echo "== build and test: thread sanitizer (clang)"
scripts/build.sh tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  run_ctest build/tsan

# The 32-bit build is what users get; its tests need wine32, which needs a kernel that runs
# 32-bit programs (many virtual machines' kernels do not), so the same tests run in the x86_64
# build.
echo "== build and test: Windows x86_64, under wine64"
scripts/build.sh windows64
run_ctest build/windows64

echo "== fuzz smoke run (clang, libFuzzer)"
scripts/build.sh fuzz
scripts/fuzz.sh --seconds 10

echo "== hardware lab: the transports through real kernel drivers in a QEMU guest"
lab/run.sh --all

echo "== all tests passed"
