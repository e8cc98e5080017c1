# orvo_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2): one GoogleTest executable,
# each test case registered with ctest.
function(orvo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
endfunction()

# Where the windows preset builds the driver files, and whether this configuration runs the
# driver suites against those files instead of the Linux modules (the 32-bit x86 preset).
set(ORVO_WINDOWS_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/windows CACHE PATH "Build folder of the windows preset")
option(ORVO_RUN_WINDOWS_FILES "Run the driver suites against the Windows driver files (32-bit x86 build)" OFF)
set(ORVO_WINDOWS_FILE_DEFINITIONS "")
if(ORVO_RUN_WINDOWS_FILES)
  set(ORVO_WINDOWS_FILE_DEFINITIONS ORVO_WINDOWS_DRIVER_DIR="${ORVO_WINDOWS_BUILD_DIR}/drivers")
endif()
