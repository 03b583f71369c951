# The same Windows build for 64-bit x86. Its tests run under wine64, also on machines whose kernel
# runs no 32-bit programs (and so no wine32).
#   cmake -S . -B build/win64 -G Ninja --toolchain cmake/toolchain-mingw-x86_64.cmake
set(KOLT2_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
