# Test helpers.
#
# zora_unit_test(NAME <name> LABEL <label> SOURCES <src...> [BUILD ansi] [JVM]
#                [LIBS <lib...>] [ENV <VAR=value...>])
#   A GoogleTest executable on the static core and one build library (Unicode by
#   default). Each TEST is its own CTest process (PRE_TEST discovery).
# zora_e2e_test(NAME <name> LABEL <label> COMMAND <cmd...> [JVM] [ENV ...])
#   A test that goes through the unixODBC Driver Manager with build/ as its
#   ODBCSYSINI/ODBCINI.
# zora_script_test(NAME <name> LABEL <label> COMMAND <cmd...>)
#   A shell-level check (exports, linkage).

find_package(GTest REQUIRED)
include(GoogleTest)

add_library(zora_test_support STATIC
  tests/support/capture.cpp
  tests/support/tempdir.cpp
  tests/support/fake_agent.cpp
)
# The core appears with the same link feature as in each test executable:
# CMake refuses one library linked both whole and plain into one target.
target_link_libraries(zora_test_support PUBLIC
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,zora_core>" GTest::gtest)
target_include_directories(zora_test_support PUBLIC ${CMAKE_SOURCE_DIR})

set(ZORA_LSAN_SUPP "${CMAKE_SOURCE_DIR}/tests/lsan.supp")

function(_zora_test_env out label jvm extra)
  set(_env "LANG=C.UTF-8" "TMPDIR=${CMAKE_BINARY_DIR}/tmp/${label}")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/tmp/${label}")
  if(jvm)
    list(APPEND _env "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1"
                     "LSAN_OPTIONS=suppressions=${ZORA_LSAN_SUPP}")
  endif()
  list(APPEND _env ${extra})
  set(${out} "${_env}" PARENT_SCOPE)
endfunction()

function(zora_unit_test)
  cmake_parse_arguments(T "JVM" "NAME;LABEL;BUILD" "SOURCES;LIBS;ENV" ${ARGN})
  set(_blib zora_build_u)
  if(T_BUILD STREQUAL "ansi")
    set(_blib zora_build_a)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE zora_test_support
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,zora_core>" ${_blib} ${T_LIBS} GTest::gtest_main)
  set(_labels ${T_LABEL} unit)
  if(T_JVM)
    list(APPEND _labels jvm)
  endif()
  _zora_test_env(_env ${T_LABEL} "${T_JVM}" "${T_ENV}")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${T_NAME}."
    TEST_LIST ${T_NAME}_TESTS)
  # gtest_discover_tests (CMake 3.25) flattens list values of PROPERTIES, so
  # LABELS "runtime;unit" and ENVIRONMENT "A=1;B=2" would lose all but their
  # first element. A CTest include file that runs after discovery sets them on
  # every discovered test instead; bracket arguments keep the lists whole.
  set(_props "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake")
  file(CONFIGURE OUTPUT "${_props}" @ONLY CONTENT [==[
foreach(_t IN LISTS @T_NAME@_TESTS)
  set_tests_properties("${_t}" PROPERTIES LABELS [=[@_labels@]=] TIMEOUT 60
                       ENVIRONMENT [=[@_env@]=])
endforeach()
]==])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_props}")
endfunction()

function(zora_e2e_test)
  cmake_parse_arguments(T "JVM" "NAME;LABEL" "COMMAND;ENV" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set(_labels ${T_LABEL} e2e)
  if(T_JVM)
    list(APPEND _labels jvm)
  endif()
  _zora_test_env(_env ${T_LABEL} "${T_JVM}" "${T_ENV}")
  list(APPEND _env "ODBCSYSINI=${CMAKE_BINARY_DIR}" "ODBCINI=${CMAKE_BINARY_DIR}/odbc.ini")
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${_labels}" TIMEOUT 300
                       ENVIRONMENT "${_env}")
endfunction()

function(zora_script_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "COMMAND" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 60)
endfunction()
