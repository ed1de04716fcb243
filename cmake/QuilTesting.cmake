# How long ctest lets one test executable run before it calls it hung. A bound for a hang, never a
# measure: a newcomer's machine may have two cores and other work on it (a load of 15 and more),
# where a binary takes many times what it takes here, and ctest runs four at once. The default is
# four times the longest single wait a test makes for an event (tests/support/Waiting.h), so a test
# that misses its event still reports it, and over ten times what the longest default-limited
# binary took on a busy eight-core machine (a whole ctest run, four at once, at a load of 20).
# Binaries that took more than a twelfth of it there are marked LONG and get twice the default. The sanitizer build,
# several times slower, raises the default.
set(QUIL_TEST_TIMEOUT 1200 CACHE STRING "Seconds ctest gives one test executable by default")

# The limit of one binary: the default, twice it for a LONG one; a TIMEOUT of its own only where
# it is larger (a smaller one would fail the binary on a slow machine).
function(quil_test_timeout out long asked)
  set(limit ${QUIL_TEST_TIMEOUT})
  if(long)
    math(EXPR limit "2 * ${QUIL_TEST_TIMEOUT}")
  endif()
  if(asked AND asked GREATER limit)
    set(limit ${asked})
  endif()
  set(${out} ${limit} PARENT_SCOPE)
endfunction()

# quil_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS unit|integration|gui] [LONG] [TIMEOUT s])
# One test executable, run by ctest as one test. Tests get a fixed locale; tests that need a time
# zone set TZ themselves.
function(quil_add_test)
  cmake_parse_arguments(T "LONG" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT QUIL_BUILD_TESTS)
    return()
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  quil_test_timeout(T_TIMEOUT "${T_LONG}" "${T_TIMEOUT}")
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quil_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "LC_ALL=C.UTF-8;QUIL_TEST_BUILD_DIR=${CMAKE_BINARY_DIR};QUIL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# quil_add_gui_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS extra...] [LONG] [TIMEOUT s])
# A window test: gtest on an offscreen QApplication (desktop/shell/testing), label gui plus any
# extra labels (integration for windows that talk to real servers).
function(quil_add_gui_test)
  cmake_parse_arguments(T "LONG" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT QUIL_BUILD_TESTS)
    return()
  endif()
  quil_test_timeout(T_TIMEOUT "${T_LONG}" "${T_TIMEOUT}")
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quil_gui_testing quil_testsupport)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(labels gui ${T_LABELS})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "LC_ALL=C.UTF-8;QT_QPA_PLATFORM=offscreen;QUIL_TEST_BUILD_DIR=${CMAKE_BINARY_DIR};QUIL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
