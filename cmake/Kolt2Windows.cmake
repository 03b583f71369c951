# What the Windows cross build (cmake/toolchain-mingw-*.cmake) adds to a project; include it after
# project(). Does nothing in other builds.
#
# GoogleTest: MinGW has no GoogleTest of its own, so when none is found for the target it is built
# from Debian's sources (package googletest) into the build tree, which gives the same targets
# GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main as find_package(GTest).
# Tests then run under wine (the toolchain's emulator), test discovery included.
if(NOT (CMAKE_CROSSCOMPILING AND WIN32))
  return()
endif()

find_package(GTest QUIET)
if(NOT GTest_FOUND AND NOT TARGET GTest::gtest)
  set(KOLT2_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
  if(NOT EXISTS ${KOLT2_GOOGLETEST_SOURCES}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${KOLT2_GOOGLETEST_SOURCES}: scripts/setup.sh --windows installs them")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # SYSTEM: the warnings of our own code are errors; GoogleTest's headers are not ours.
  add_subdirectory(${KOLT2_GOOGLETEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
include(GoogleTest)
