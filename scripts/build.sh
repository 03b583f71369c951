#!/usr/bin/env bash
# Configures and builds one variant into build/<variant>.
#   scripts/build.sh [debug|release|asan|tsan|fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-release}
args=(-G Ninja -DKOLT2_WERROR=ON)
target=()
case "$variant" in
  release) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  debug) args+=(-DCMAKE_BUILD_TYPE=Debug) ;;
  asan) args+=(-DCMAKE_BUILD_TYPE=Debug "-DKOLT2_SANITIZE=address;undefined") ;;
  tsan) args+=(-DCMAKE_BUILD_TYPE=Debug -DKOLT2_SANITIZE=thread
               -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  fuzz) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLT2_FUZZ=ON -DKOLT2_BUILD_TESTS=OFF
               "-DKOLT2_SANITIZE=address;undefined;fuzzer-no-link"
               -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
        target=(--target fuzzers) ;;
  *) echo "unknown variant: $variant" >&2; exit 2 ;;
esac
cmake -S . -B "build/$variant" "${args[@]}" >/dev/null
cmake --build "build/$variant" "${target[@]}"
