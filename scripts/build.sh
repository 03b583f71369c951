#!/usr/bin/env bash
# Configures and builds one variant into build/<variant>.
#   scripts/build.sh [debug|release|asan|tsan|fuzz|windows|windows64] [TARGET...]
# windows: the 32-bit Windows programs we ship (MinGW-w64, i686) in build/windows, and their setup
# build/windows/packages/kolt2-setup-VERSION.exe; windows64: the same for x86_64 in
# build/windows64, whose tests run under wine64 on any x86_64 Linux.
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-release}
[ $# -gt 0 ] && shift
args=(-G Ninja -DKOLT2_WERROR=ON)
# Rebuilds on a developer's machine reuse earlier compiles where ccache is installed.
if command -v ccache >/dev/null 2>&1; then
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
target=()
case "$variant" in
  # The test builds keep line tables only (-g1): enough for backtraces and sanitizer reports
  # with file and line, and much cheaper to compile than full debug information. The debug
  # variant keeps everything for a debugger.
  release) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
                  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
  debug) args+=(-DCMAKE_BUILD_TYPE=Debug) ;;
  # The sanitized builds use clang, which compiles them in about two thirds of GCC's time; the
  # release build keeps GCC, so both compilers build the whole tree with warnings as errors.
  asan) args+=(-DCMAKE_BUILD_TYPE=Debug "-DKOLT2_SANITIZE=address;undefined"
               -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
               -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  tsan) args+=(-DCMAKE_BUILD_TYPE=Debug -DKOLT2_SANITIZE=thread
               -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
               -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  fuzz) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLT2_FUZZ=ON -DKOLT2_BUILD_TESTS=OFF
               "-DKOLT2_SANITIZE=address;undefined;fuzzer-no-link"
               -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
        target=(--target fuzzers) ;;
  # The Windows builds: kolt2.exe (the native Win32 window), kolt2ctl.exe, the core and their
  # tests. -O2 as in the release build: GCC 12 at -O3 warns of overlaps in std::string that
  # cannot happen.
  windows | windows64)
    arch=i686
    [ "$variant" = windows64 ] && arch=x86_64
    args+=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
           "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
           --toolchain "$PWD/cmake/toolchain-mingw-$arch.cmake" -DKOLT2_WINDOW=ON) ;;
  *) echo "unknown variant: $variant" >&2; exit 2 ;;
esac
[ $# -gt 0 ] && target=(--target "$@")
cmake -S . -B "build/$variant" "${args[@]}" >/dev/null
cmake --build "build/$variant" "${target[@]}"
