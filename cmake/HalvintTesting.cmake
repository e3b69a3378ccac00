# One function registers each test program; the Windows build runs it under Wine
# through CMAKE_CROSSCOMPILING_EMULATOR.
if(NOT HALVINT_TESTS)
  function(halvint_add_test)
  endfunction()
  return()
endif()

enable_testing()
# GoogleTest: the installed package where the build can link it; otherwise,
# and always for the Windows cross build, which cannot link the host's
# library, built here from its sources (Debian's googletest package).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
endif()
if(NOT TARGET GTest::gtest_main)
  set(HALVINT_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built when no package is used")
  if(NOT EXISTS ${HALVINT_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest not found: install googletest (sources) or libgtest-dev, "
                        "or set HALVINT_GOOGLETEST_SOURCE_DIR")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${HALVINT_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Third-party code keeps its own warnings.
  foreach(t gtest gtest_main)
    target_compile_options(${t} PRIVATE -w)
  endforeach()
endif()
include(GoogleTest)

# halvint_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [PROPERTIES key value ...])
# PROPERTIES go to every test case of the program; a case may run for ten
# minutes unless they name another TIMEOUT.
function(halvint_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} halvint_test_support GTest::gtest_main)
  set(properties ${T_PROPERTIES})
  if(NOT "TIMEOUT" IN_LIST properties)
    list(PREPEND properties TIMEOUT 600)
  endif()
  # A run whose game folder takes no log keeps it in the user's own folder:
  # for the tests, one in the build tree.
  list(APPEND properties ENVIRONMENT "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state")
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
endfunction()
