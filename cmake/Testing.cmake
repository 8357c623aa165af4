# velm_add_gtest(NAME SOURCES ... LIBS ... [NEEDS_DRIVER] [SERIAL])
# Native: runs the program directly. Windows: runs it inside a Wine session
# (fixture wine_session) through scripts/wine-run.sh, which also checks
# GoogleTest's summary. Tests that load the driver stand-in share one lock.
set(VELM_WINE_SESSION ${CMAKE_BINARY_DIR}/wine)
set(VELM_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh ${VELM_WINE_SESSION} ${VELM_TARGET})

# The Windows tests run in two lanes side by side, each with a Wine session of
# its own (prefix, wineserver, X display): one test at a time per lane, since
# the tests of a lane share its desktop's focus, its service list and its
# driver stand-in. The tests below make the second lane; their times add up to
# about half of the whole (CTest's report gives each test's time).
set(VELM_WINE_SESSION2 ${CMAKE_BINARY_DIR}/wine2)
set(VELM_WINE_LANE2_TESTS client_hostile_test client_alert_test client_update_wizard_test
    client_update_network_test client_tray_test a11y_client_test setup_test ui_win_test)

if(WIN32)
  foreach(lane IN ITEMS "" 2)
    add_test(NAME wine_session${lane}_start
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-session.sh start ${VELM_WINE_SESSION${lane}})
    set_tests_properties(wine_session${lane}_start PROPERTIES FIXTURES_SETUP wine_session${lane})
    add_test(NAME wine_session${lane}_stop
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-session.sh stop ${VELM_WINE_SESSION${lane}})
    set_tests_properties(wine_session${lane}_stop PROPERTIES FIXTURES_CLEANUP wine_session${lane})
  endforeach()
endif()

# Puts a Windows test into its lane, once the test's directory has set all its
# properties (a deferred call): a test of the second lane gets that lane's
# session (wine-run.sh takes it from VELM_WINE_LANE_SESSION) and its own names
# of the per-prefix locks. Every Windows test is declared through this.
function(velm_wine_test name)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL velm_put_into_lane [[${name}]])")
endfunction()

function(velm_put_into_lane name)
  get_test_property(${name} FIXTURES_REQUIRED fixtures)
  get_test_property(${name} RESOURCE_LOCK locks)
  foreach(list fixtures locks)
    if(NOT ${list})
      set(${list} "")
    endif()
  endforeach()
  if(name IN_LIST VELM_WINE_LANE2_TESTS)
    list(TRANSFORM locks APPEND "_lane2")
    list(TRANSFORM fixtures REPLACE "^wine_session$" "wine_session2")
    list(APPEND locks wine_lane2)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT VELM_WINE_LANE_SESSION=${VELM_WINE_SESSION2})
  else()
    list(APPEND locks wine_lane1)
  endif()
  set_tests_properties(${name} PROPERTIES RUN_SERIAL FALSE RESOURCE_LOCK "${locks}")
  if(fixtures)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  endif()
endfunction()

# GoogleTest's and GoogleMock's headers, parsed once per tree: every test
# program's sources reuse one precompiled header (velm_gtest_pch) instead of
# reading them again (about a quarter of a test source's compile time).
option(VELM_PCH "Precompile GoogleTest's headers for the test programs" ON)
# GCC 12 reads the standard headers back from a precompiled header without
# their system-header status, so its known false -Warray-bounds and
# -Wstringop-* reports on inlined std::string code reach the test sources.
set(VELM_PCH_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(VELM_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()
if(VELM_PCH AND TARGET GTest::gmock)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/velm_gtest_pch.cpp CONTENT "// The precompiled header's own object.\n")
  add_library(velm_gtest_pch OBJECT ${CMAKE_BINARY_DIR}/velm_gtest_pch.cpp)
  target_link_libraries(velm_gtest_pch PRIVATE GTest::gmock)
  target_precompile_headers(velm_gtest_pch PRIVATE <gmock/gmock.h> <gtest/gtest.h>)
  velm_warnings(velm_gtest_pch)
  target_compile_options(velm_gtest_pch PRIVATE ${VELM_PCH_OPTIONS})
endif()

# A test program's sources with GoogleTest's precompiled header.
function(velm_use_gtest_pch target)
  if(TARGET velm_gtest_pch)
    target_precompile_headers(${target} REUSE_FROM velm_gtest_pch)
    target_compile_options(${target} PRIVATE ${VELM_PCH_OPTIONS})
  endif()
endfunction()

function(velm_add_gtest name)
  cmake_parse_arguments(A "NEEDS_DRIVER;SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock velm_gtest_main)
  velm_warnings(${name})
  velm_use_gtest_pch(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(WIN32)
    add_test(NAME ${name} COMMAND ${VELM_WINE_RUN} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_session
      ENVIRONMENT VELM_GTEST=1 SKIP_RETURN_CODE 77 TIMEOUT ${A_TIMEOUT})
    velm_wine_test(${name})
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  endif()
  if(A_NEEDS_DRIVER)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK velm_driver)
  endif()
  if(A_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# A Windows GUI program of the product: static, warnings as errors.
function(velm_windows_program name)
  add_executable(${name} WIN32 ${ARGN})
  velm_warnings(${name})
  target_link_options(${name} PRIVATE -municode)
endfunction()
