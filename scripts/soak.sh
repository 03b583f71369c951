#!/usr/bin/env bash
# A long randomized soak of the real window against the cutter simulator
# (tests/soak/window_soak.cpp says what each session does and which invariants it checks).
#
#   scripts/soak.sh [--sessions N] [--variant asan|release] [soak options...]
#
#   --sessions N   sessions to run (default 1000)
#   --variant V    the build to run it in: asan (default; AddressSanitizer and
#                  UndefinedBehaviorSanitizer report what the invariants cannot see) or release
#   anything else goes to the soak: --seed N to replay, --seconds S, --tolerate a,b,
#   --slack-ms N, --verbose, --trace
#
# Prints the seed first and a summary last; exits with the soak's status (1 when an invariant
# failed that was not tolerated).
set -euo pipefail
cd "$(dirname "$0")/.."

sessions=1000
variant=asan
passed=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sessions) sessions=$2; shift ;;
    --variant) variant=$2; shift ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) passed+=("$1") ;;
  esac
  shift
done
case "$variant" in
  asan | release) ;;
  *) echo "soak: unknown variant $variant (asan or release)" >&2; exit 2 ;;
esac

# Configured the way scripts/build.sh configures it; only the soak and what it needs is built.
if [ ! -f "build/$variant/CMakeCache.txt" ]; then
  scripts/build.sh "$variant"
else
  cmake --build "build/$variant" --target kolt2_window_soak
fi

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
exec "build/$variant/tests/soak/kolt2_window_soak" --sessions "$sessions" "${passed[@]}"
