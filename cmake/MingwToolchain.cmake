# Shared part of the MinGW-w64 toolchain files; KOLT2_MINGW_ARCH is i686 or x86_64.
#
# The posix thread model's compilers: the win32 model has no std::thread or std::mutex.
# Every program is linked statically (libgcc, libstdc++, winpthread), so a .exe needs no DLL
# beside it. Programs built for the target run under wine through scripts/wine.sh, which is what
# CTest, test discovery and try_run use.
set(_kolt2_triplet ${KOLT2_MINGW_ARCH}-w64-mingw32)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KOLT2_MINGW_ARCH})
set(CMAKE_C_COMPILER ${_kolt2_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_kolt2_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_kolt2_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_kolt2_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

get_filename_component(_kolt2_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_kolt2_root}/scripts/wine.sh;run")
