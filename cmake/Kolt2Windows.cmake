# What the Windows cross build (cmake/toolchain-mingw-*.cmake) adds to a project; include it after
# project(). Does nothing in other builds.
#
# GoogleTest: MinGW has no GoogleTest of its own, so when none is found for the target it is built
# from Debian's sources (package googletest) into the build tree, which gives the same targets
# GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main as find_package(GTest).
# Tests then run under wine (the toolchain's emulator), test discovery included.
# The JSON library likewise comes from Debian's headers.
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

# nlohmann's JSON library is headers alone, the same for any target: Debian's copy is used through
# a folder of the build tree that holds nothing else, so that no other Linux header is in reach.
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_kolt2_json ${CMAKE_BINARY_DIR}/third_party/include)
  if(NOT EXISTS /usr/include/nlohmann/json.hpp)
    message(FATAL_ERROR "No /usr/include/nlohmann/json.hpp: scripts/setup.sh installs it")
  endif()
  file(MAKE_DIRECTORY ${_kolt2_json})
  file(CREATE_LINK /usr/include/nlohmann ${_kolt2_json}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_kolt2_json})
endif()
