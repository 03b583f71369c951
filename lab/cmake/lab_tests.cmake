# Given to CMake by lab/run.sh as CMAKE_PROJECT_INCLUDE: adds the in-guest test programs of
# tests/lab once the top-level directory has been read, unless the tree adds them itself.
function(_kolt2_add_lab_tests)
  get_property(added GLOBAL PROPERTY KOLT2_LAB_TESTS_ADDED)
  if(NOT added AND KOLT2_BUILD_TESTS AND TARGET GTest::gtest)
    # A deferred call may not add a subdirectory; the file is written to be included as well.
    include(${CMAKE_SOURCE_DIR}/tests/lab/CMakeLists.txt)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _kolt2_add_lab_tests)
