# Build options shared by every target of the project. Targets link kolt2::options instead of
# the tree setting global compiler flags.
add_library(kolt2_options INTERFACE)
add_library(kolt2::options ALIAS kolt2_options)

# Which back-end each os/ folder builds: posix (Linux) or win32. Portable files never ask.
if(WIN32)
  set(KOLT2_OS win32)
else()
  set(KOLT2_OS posix)
endif()

# The oldest Windows the programs support: Windows 7 with Service Pack 1, NT 6.1. The system's
# headers then declare nothing that came later (_WIN32_WINNT, WINVER), every program carries 6.1 as
# the oldest system it runs on (its PE subsystem and OS versions, which an older Windows refuses to
# start), the setup refuses an older system (packaging/windows/kolt2.nsi), and the import test
# (tests/packaging/windows) fails on any imported function that Windows 7 lacks.
set(KOLT2_WINDOWS_OLDEST 6.1)             # for the linker, the setup's test and the import test
set(KOLT2_WINDOWS_OLDEST_WINNT 0x0601)    # the same for the headers
if(WIN32)
  string(REPLACE "." ";" _kolt2_oldest ${KOLT2_WINDOWS_OLDEST})
  list(GET _kolt2_oldest 0 _kolt2_major)
  list(GET _kolt2_oldest 1 _kolt2_minor)
  target_compile_definitions(kolt2_options INTERFACE
    _WIN32_WINNT=${KOLT2_WINDOWS_OLDEST_WINNT} WINVER=${KOLT2_WINDOWS_OLDEST_WINNT})
  target_link_options(kolt2_options INTERFACE
    LINKER:--major-subsystem-version,${_kolt2_major},--minor-subsystem-version,${_kolt2_minor}
    LINKER:--major-os-version,${_kolt2_major},--minor-os-version,${_kolt2_minor})
endif()

target_compile_options(kolt2_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual
  -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(kolt2_options INTERFACE -Wthread-safety)
endif()
if(KOLT2_WERROR)
  target_compile_options(kolt2_options INTERFACE -Werror)
endif()

if(KOLT2_SANITIZE)
  list(JOIN KOLT2_SANITIZE "," _kolt2_san)
  target_compile_options(kolt2_options INTERFACE -fsanitize=${_kolt2_san} -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=all)
  target_link_options(kolt2_options INTERFACE -fsanitize=${_kolt2_san})
endif()

# kolt2_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [ENV ...] [PCH <header>...]
#                 [LAUNCHER <command>...] [PREFIX <text>] [LOCK <resource>])
# One test executable; every test case in it becomes its own CTest test, named PREFIX and the
# case's name. LAUNCHER starts each run of the program (test discovery's too) as
# `<command>... <program> <args>`. Tests with the same LOCK never run at the same time.
function(kolt2_add_gtest name)
  cmake_parse_arguments(ARG "" "PREFIX;LOCK" "SOURCES;LIBS;LABELS;ENV;PCH;LAUNCHER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Parsing GoogleTest's and Qt's headers is about half of compiling a test file, so a test
  # program of several files parses them once, as a precompiled header (PCH: more headers).
  list(LENGTH ARG_SOURCES _sources)
  if(_sources GREATER 1)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${ARG_PCH})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                                        kolt2::options)
  set(_props TIMEOUT 120)
  if(ARG_LABELS)
    list(APPEND _props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_LOCK)
    list(APPEND _props RESOURCE_LOCK "${ARG_LOCK}")
  endif()
  list(APPEND _props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_ENV OR ARG_LAUNCHER)
    # Test discovery writes the properties out in a way that keeps only the first ENVIRONMENT
    # entry, so further variables are set by running the test through env(1). In a cross build
    # the build's own emulator (wine) then starts the program.
    set(_emulator ${ARG_LAUNCHER})
    if(ARG_ENV)
      list(APPEND _emulator env ${ARG_ENV})
    endif()
    list(APPEND _emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${_emulator}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       TEST_PREFIX "${ARG_PREFIX}" PROPERTIES ${_props})
endfunction()

# kolt2_on_demand_when_sanitized(<target>...)
# Measurement programs and the lab's in-guest programs: no test run by CTest uses them, and a
# figure taken under a sanitizer means nothing. A sanitized build makes them only when their
# script asks for them by name (scripts/bench.sh, lab/run.sh), which keeps the sanitized test
# builds short.
function(kolt2_on_demand_when_sanitized)
  if(KOLT2_SANITIZE)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()
