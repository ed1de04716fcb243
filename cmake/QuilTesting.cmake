# quil_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS unit|integration|gui] [TIMEOUT s])
# One test executable, run by ctest as one test. Tests get a fixed locale; tests that need a time
# zone set TZ themselves.
function(quil_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT QUIL_BUILD_TESTS)
    return()
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quil_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "LC_ALL=C.UTF-8;QUIL_TEST_BUILD_DIR=${CMAKE_BINARY_DIR};QUIL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# quil_add_gui_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS extra...] [TIMEOUT s])
# A window test: gtest on an offscreen QApplication (desktop/shell/testing), label gui plus any
# extra labels (integration for windows that talk to real servers).
function(quil_add_gui_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT QUIL_BUILD_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quil_gui_testing quil_testsupport)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(labels gui ${T_LABELS})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "LC_ALL=C.UTF-8;QT_QPA_PLATFORM=offscreen;QUIL_TEST_BUILD_DIR=${CMAKE_BINARY_DIR};QUIL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
