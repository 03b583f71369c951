# The null-modem cable for tests of the Windows build under wine, for any test folder to include:
#   include(${PROJECT_SOURCE_DIR}/tests/wine/ComCable.cmake)
#   kolt2_add_gtest(my_test SOURCES ... LIBS kolt2_com_cable ...
#                   LAUNCHER ${KOLT2_COM_CABLE} ENV ${KOLT2_MODEM_LINES_ENV})
#   add_dependencies(my_test modem_lines_preload)
# gives each run of my_test a COM port on a pty of its own (com_cable.py), the pty's modem lines
# as a null-modem cable has them (the LD_PRELOAD library for wine, test-only), and the far end as
# a loopback TCP connection (kolt2_com_cable, cable_end.h). Leave ENV out to run on a port whose
# driver reports no modem lines.

# The variables in every folder that includes this file; the targets once, for the whole build.
set(KOLT2_COM_CABLE ${CMAKE_CURRENT_LIST_DIR}/com_cable.py)
set(KOLT2_MODEM_LINES_DIR ${CMAKE_BINARY_DIR}/modem_lines)
set(KOLT2_MODEM_LINES_ENV "LD_PRELOAD=${KOLT2_MODEM_LINES_DIR}/$LIB/libkolt2_modem_lines.so")
include_guard(GLOBAL)

# The modem-line preload is a Linux library, built with the host's C compiler for both halves of
# wine: lib/i386-linux-gnu for wine32 and lib/x86_64-linux-gnu for wine64, which ld.so tells apart
# through $LIB in LD_PRELOAD.
find_program(KOLT2_HOST_CC NAMES gcc cc REQUIRED)
# The 32-bit half only where wine32 is installed (scripts/wine.sh's loader), without which no
# 32-bit program runs, and where the host compiler builds 32-bit code (gcc-multilib, which
# scripts/setup.sh --wine32 installs with it).
set(_kolt2_halves 64:x86_64-linux-gnu)
if(NOT DEFINED KOLT2_MODEM_LINES_32)
  set(KOLT2_MODEM_LINES_32 OFF)
  if(EXISTS /usr/lib/wine/wine)
    execute_process(
      COMMAND ${KOLT2_HOST_CC} -m32 -fsyntax-only -x c
              ${CMAKE_CURRENT_LIST_DIR}/modem_lines_preload.c
      RESULT_VARIABLE _kolt2_m32 OUTPUT_QUIET ERROR_QUIET)
    if(_kolt2_m32 EQUAL 0)
      set(KOLT2_MODEM_LINES_32 ON)
    endif()
  endif()
  set(KOLT2_MODEM_LINES_32 ${KOLT2_MODEM_LINES_32} CACHE INTERNAL "")
endif()
if(KOLT2_MODEM_LINES_32)
  list(PREPEND _kolt2_halves 32:i386-linux-gnu)
endif()
set(_kolt2_preloads)
foreach(_half IN LISTS _kolt2_halves)
  string(REPLACE ":" ";" _half ${_half})
  list(GET _half 0 _bits)
  list(GET _half 1 _multiarch)
  set(_out ${KOLT2_MODEM_LINES_DIR}/lib/${_multiarch}/libkolt2_modem_lines.so)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KOLT2_MODEM_LINES_DIR}/lib/${_multiarch}
    COMMAND ${KOLT2_HOST_CC} -m${_bits} -std=c11 -Wall -Wextra -Wpedantic -Werror -O2 -shared -fPIC
            -o ${_out} ${CMAKE_CURRENT_LIST_DIR}/modem_lines_preload.c
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/modem_lines_preload.c
    COMMENT "Building the modem-line preload for ${_multiarch}")
  list(APPEND _kolt2_preloads ${_out})
endforeach()
add_custom_target(modem_lines_preload ALL DEPENDS ${_kolt2_preloads})

# The test's end of the cable (Winsock).
add_library(kolt2_com_cable STATIC ${CMAKE_CURRENT_LIST_DIR}/cable_end.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/cable_end.h)
target_include_directories(kolt2_com_cable PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../..)
target_link_libraries(kolt2_com_cable PUBLIC ws2_32 PRIVATE kolt2::options)
set_target_properties(kolt2_com_cable PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
