# The Windows build: 32-bit x86 programs from Debian's MinGW-w64 cross compiler.
#   cmake -S . -B build/win32 -G Ninja --toolchain cmake/toolchain-mingw-i686.cmake
# Tests run under wine32, which needs a machine that can run 32-bit Linux programs.
set(KOLT2_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
