#!/usr/bin/env bash
# Configures and builds one variant into build/<variant>.
#   scripts/build.sh [debug|release|asan|tsan|fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-release}
args=(-G Ninja -DKOLT2_WERROR=ON)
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
  *) echo "unknown variant: $variant" >&2; exit 2 ;;
esac
cmake -S . -B "build/$variant" "${args[@]}" >/dev/null
cmake --build "build/$variant" "${target[@]}"
