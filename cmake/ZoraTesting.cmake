# Test helpers.
#
# zora_unit_test(NAME <name> LABEL <label> SOURCES <src...> [BUILD ansi] [JVM]
#                [PER_TEST] [XCHECK] [THREADS] [LIBS <lib...>] [ENV <VAR=value...>]
#                [MORE_LABELS <label...>])
#   A GoogleTest executable on the static core and one build library (Unicode by
#   default). With ZORA_TEST_PER_BINARY off, each TEST is its own CTest process
#   (PRE_TEST discovery). With it on (the default of the sanitizer trees, where
#   starting an instrumented 30 MB binary costs more than most tests), the
#   executable is one CTest test named <name>; a failure prints the failing
#   cases (--gtest_brief). PER_TEST keeps one process per TEST anyway, for
#   tests that each need a process of their own (a Java VM configured per test).
#   XCHECK: the executable runs its VM under -Xcheck:jni, and any JNI warning
#   it prints fails the test.
#   With ZORA_UNIT_TESTS off the executable is declared but neither built nor
#   run (scripts/test.sh: build/ leaves the unit tests to build-asan/).
#   THREADS: the tests start threads (or share state between threads). They
#   carry the label tsan, and they are what the ThreadSanitizer tree builds and
#   runs; every other executable is left out of that tree. MORE_LABELS:
#   labels its tests carry besides LABEL (a cross-cutting group such as
#   xaintegrity; LABEL alone names the scratch directory). The check
#   build_check.tsan_coverage (label ci2) fails when the sources of a test
#   start a thread and the test is not declared THREADS.
# zora_e2e_test(NAME <name> LABEL <label> COMMAND <cmd...> [JVM] [ASAN] [CLIENT] [THREADS]
#               [VM_DEFAULTS] [TSAN_CASES <gtest filter>] [ENV ...])
#   A test that goes through the unixODBC Driver Manager with build/ as its
#   ODBCSYSINI/ODBCINI. ASAN: it runs in the AddressSanitizer tree too, with
#   the instrumented drivers (a program of its own is built there for it);
#   the others are declared there disabled, with the label plain-only, and
#   run in build/ only. CLIENT: the command is a program not built here (isql,
#   python3, perl); in the AddressSanitizer tree the sanitizer runtime is
#   preloaded into it (LD_PRELOAD), since the instrumented driver needs the
#   runtime loaded before anything else, and the client's own allocations
#   left at exit are not checked (detect_leaks=0).
#   In the normal tree an ASAN test carries the label in-asan: scripts/test.sh
#   runs it in build-asan/ only (its plain twin under -Xcheck:jni, where there
#   is one, stays in build/).
#   THREADS: the program starts threads; it carries the label tsan and runs
#   in the ThreadSanitizer tree too, with its program built there. Every
#   end-to-end test is declared in that tree, the others disabled and their
#   programs not built. TSAN_CASES: there, only the GoogleTest cases that
#   match the filter run (the cases that start threads); every case runs in
#   the other trees. build_check.tsan_coverage fails when a program that
#   starts a thread has no test declared THREADS.
#   VM_DEFAULTS: in build/ its Java VMs keep the driver's defaults, without
#   the tests' ZORA_TEST_JVM_OPTS (below).
# zora_script_test(NAME <name> LABEL <label> COMMAND <cmd...>)
#   A shell-level check (exports, linkage).

find_package(GTest REQUIRED)
include(GoogleTest)

option(ZORA_UNIT_TESTS "Build and run the unit tests (scripts/test.sh runs them in build-asan/ only)" ON)

# The test programs of the sanitizer trees are compiled at -O0: their large
# instrumented test bodies take several times as long at -O2, and a third
# longer at -O1, while the code they test is the core's. The core and the
# drivers, built before this file is read, keep the build type's -O2, so the
# sanitizers watch the optimised code that ships.
if(ZORA_SANITIZE OR ZORA_TSAN)
  add_compile_options(-O0)
endif()

# The test programs carry line tables only (-g1): a sanitizer report, a
# crash backtrace and gdb still show function, file and line, inlined frames
# included, but no local variables. Their full debug information (variable
# locations of large GoogleTest bodies) took a quarter of their compile time
# under the sanitizers, and up to 40% in the largest files.
# -DZORA_TEST_DEBUG=-g gives it back for a debugging session. The core and
# the drivers keep the build type's -g.
set(ZORA_TEST_DEBUG "-g1" CACHE STRING "Debug-information flag of the test programs (-g adds local variables)")
add_compile_options(${ZORA_TEST_DEBUG})

# The test programs (and the test-only libraries) link with lld where it is
# installed (scripts/lib/setup.sh installs it), else with the default linker:
# each unit-test program links the whole core, and lld does that in a
# fraction of the time. The driver libraries, made before this file is read,
# keep the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ZORA_HAVE_LLD)
if(ZORA_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_library(zora_test_support STATIC
  tests/support/capture.cpp
  tests/support/tempdir.cpp
  tests/support/fake_agent.cpp
  tests/support/scripted_rows.cpp
  tests/support/scripted_catalog.cpp
  tests/support/scripted_stmts.cpp
  tests/support/bare_conn.cpp
  tests/support/cursor_settings.cpp
)
# The core appears with the same link feature as in each test executable:
# CMake refuses one library linked both whole and plain into one target.
target_link_libraries(zora_test_support PUBLIC
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,zora_core>" GTest::gtest)
target_include_directories(zora_test_support PUBLIC ${CMAKE_SOURCE_DIR})
if(NOT ZORA_UNIT_TESTS)
  set_target_properties(zora_test_support PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

if(ZORA_SANITIZE OR ZORA_TSAN)
  set(_per_binary ON)
else()
  set(_per_binary OFF)
endif()
set(ZORA_TEST_PER_BINARY ${_per_binary} CACHE BOOL "One CTest test per unit-test executable")

# What a sanitizer runtime needs to run a Java VM in the test process: its
# options ("#env NAME=value" lines) and suppressions, in one file per runtime.
set(ZORA_SAN_JVM_ENV "")
if(ZORA_SANITIZE OR ZORA_TSAN)
  if(ZORA_TSAN)
    set(_san_file "${CMAKE_SOURCE_DIR}/tests/tsan.supp")
  else()
    set(_san_file "${CMAKE_SOURCE_DIR}/tests/sanitizer.supp")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_san_file}")
  file(STRINGS "${_san_file}" _san_lines REGEX "^#env [A-Z_]+=")
  foreach(_line IN LISTS _san_lines)
    string(REGEX REPLACE "^#env " "" _line "${_line}")
    string(REPLACE "@FILE@" "${_san_file}" _line "${_line}")
    list(APPEND ZORA_SAN_JVM_ENV "${_line}")
  endforeach()
endif()

# The Java VM options every JVM test adds to its KVB_JVM_OPTS: the first JIT
# tier only. The tests are short and mostly VM start-up, where the optimising
# compiler's threads took about 45% of the CPU and never paid back; the code
# under test is the driver's, not the VM's. A test declared VM_DEFAULTS (the
# main road, the speed cases) keeps the driver's VM defaults in build/; the
# sanitizer trees give every test the option.
set(ZORA_TEST_JVM_OPTS "-XX:TieredStopAtLevel=1" CACHE STRING "Java VM options added to the KVB_JVM_OPTS of the JVM tests")

function(_zora_test_env out label jvm extra)
  set(_env "LANG=C.UTF-8" "TMPDIR=${CMAKE_BINARY_DIR}/tmp/${label}")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/tmp/${label}")
  if(jvm)
    list(APPEND _env ${ZORA_SAN_JVM_ENV})
  endif()
  set(_add_opts FALSE)
  if(jvm AND NOT ZORA_TEST_JVM_OPTS STREQUAL "")
    set(_add_opts TRUE)
    if(jvm STREQUAL "DEFAULTS" AND NOT ZORA_SANITIZE AND NOT ZORA_TSAN)
      set(_add_opts FALSE)
    endif()
  endif()
  if(_add_opts)
    set(_opts "KVB_JVM_OPTS=${ZORA_TEST_JVM_OPTS}")
    foreach(_e IN LISTS extra)
      if(_e MATCHES "^KVB_JVM_OPTS=")
        set(_opts "${_e} ${ZORA_TEST_JVM_OPTS}")
      else()
        list(APPEND _env "${_e}")
      endif()
    endforeach()
    list(APPEND _env "${_opts}")
  else()
    list(APPEND _env ${extra})
  endif()
  set(${out} "${_env}" PARENT_SCOPE)
endfunction()

function(zora_unit_test)
  cmake_parse_arguments(T "JVM;PER_TEST;XCHECK;THREADS" "NAME;LABEL;BUILD" "SOURCES;LIBS;ENV;MORE_LABELS" ${ARGN})
  set(_blib zora_build_u)
  if(T_BUILD STREQUAL "ansi")
    set(_blib zora_build_a)
  endif()
  # What build_check.tsan_coverage reads: each executable, whether it is
  # declared THREADS, and its sources.
  list(JOIN T_SOURCES "," _srcs)
  set_property(GLOBAL APPEND PROPERTY ZORA_UNIT_TEST_MANIFEST "${T_NAME}|${T_THREADS}|${_srcs}")
  set_property(GLOBAL APPEND PROPERTY ZORA_UNIT_TEST_TARGETS ${T_NAME})
  if((ZORA_TSAN AND NOT T_THREADS) OR NOT ZORA_UNIT_TESTS)
    # Not built by default and not run; the target stays for add_dependencies.
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE zora_test_support
      "$<LINK_LIBRARY:WHOLE_ARCHIVE,zora_core>" ${_blib} ${T_LIBS} GTest::gtest_main)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE zora_test_support
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,zora_core>" ${_blib} ${T_LIBS} GTest::gtest_main)
  set(_labels ${T_LABEL} ${T_MORE_LABELS} unit)
  if(T_JVM)
    list(APPEND _labels jvm)
  endif()
  if(T_THREADS)
    list(APPEND _labels tsan)
  endif()
  _zora_test_env(_env ${T_LABEL} "${T_JVM}" "${T_ENV}")
  if(ZORA_TEST_PER_BINARY AND NOT T_PER_TEST)
    # The include file below adds the one test itself (CTest reads include
    # files before the directory's own add_test calls) and gives it the
    # properties it would give the discovered tests.
    set(_list_line "add_test([=[${T_NAME}]=] [=[$<TARGET_FILE:${T_NAME}>]=] --gtest_brief=1)
set_tests_properties([=[${T_NAME}]=] PROPERTIES WORKING_DIRECTORY [=[${CMAKE_CURRENT_BINARY_DIR}]=])
set(${T_NAME}_TESTS ${T_NAME})")
    set(_timeout 900)
  else()
    gtest_discover_tests(${T_NAME}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${T_NAME}."
      TEST_LIST ${T_NAME}_TESTS)
    set(_list_line "")
    set(_timeout 60)
  endif()
  set(_fail "")
  if(T_XCHECK)
    set(_fail "FAIL_REGULAR_EXPRESSION [=[WARNING in native method|JNI local refs]=]")
  endif()
  # gtest_discover_tests (CMake 3.25) flattens list values of PROPERTIES, so
  # LABELS "runtime;unit" and ENVIRONMENT "A=1;B=2" would lose all but their
  # first element. A CTest include file that runs after discovery sets them on
  # every discovered test instead; bracket arguments keep the lists whole.
  set(_props "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake")
  string(CONFIGURE [==[
@_list_line@
foreach(_t IN LISTS @T_NAME@_TESTS)
  set_tests_properties("${_t}" PROPERTIES LABELS [=[@_labels@]=] TIMEOUT @_timeout@
                       ENVIRONMENT [=[@_env@]=] @_fail@)
endforeach()
]==] _content @ONLY)
  file(GENERATE OUTPUT "${_props}" CONTENT "${_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_props}")
endfunction()

# The sanitizer runtimes a client that was not built here needs preloaded.
if(ZORA_SANITIZE)
  set(ZORA_SAN_PRELOAD "")
  foreach(_rt libasan.so libubsan.so)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_rt}
                    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_path "${_path}" REALPATH)
    if(NOT EXISTS "${_path}")
      message(FATAL_ERROR "no ${_rt} next to ${CMAKE_CXX_COMPILER}")
    endif()
    list(APPEND ZORA_SAN_PRELOAD "${_path}")
  endforeach()
  list(JOIN ZORA_SAN_PRELOAD ":" ZORA_SAN_PRELOAD)
endif()

# The end-to-end programs of the sanitizer trees: only those of the tests
# declared ASAN (AddressSanitizer) or THREADS (ThreadSanitizer) are built
# there (zora_e2e_exclude marks the others).
if(ZORA_SANITIZE)
  add_custom_target(zora_asan_e2e ALL)
endif()
if(ZORA_TSAN)
  add_custom_target(zora_tsan_e2e ALL)
endif()
function(zora_e2e_exclude)
  if(ZORA_SANITIZE OR ZORA_TSAN)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

function(zora_e2e_test)
  cmake_parse_arguments(T "JVM;CLIENT;ASAN;THREADS;VM_DEFAULTS" "NAME;LABEL;TSAN_CASES" "COMMAND;ENV" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  # What build_check.tsan_coverage reads (see _zora_write_unit_test_manifest).
  list(JOIN T_COMMAND "," _cmd_list)
  set_property(GLOBAL APPEND PROPERTY ZORA_E2E_TEST_MANIFEST "${T_NAME}|${T_THREADS}|${_cmd_list}")
  set(_labels ${T_LABEL} e2e)
  if(T_JVM)
    list(APPEND _labels jvm)
  endif()
  if(T_THREADS)
    list(APPEND _labels tsan)
  endif()
  if(T_ASAN AND NOT ZORA_SANITIZE AND NOT ZORA_TSAN)
    # It runs in build-asan/ too, where scripts/test.sh leaves it unless that
    # tree is skipped (CTest's label in-asan).
    list(APPEND _labels in-asan)
  endif()
  list(GET T_COMMAND 0 _cmd)
  if(ZORA_SANITIZE)
    if(NOT T_ASAN)
      list(APPEND _labels plain-only)
      set_tests_properties(${T_NAME} PROPERTIES DISABLED TRUE)
    elseif(TARGET ${_cmd})
      add_dependencies(zora_asan_e2e ${_cmd})
    endif()
  endif()
  set(_extra ${T_ENV})
  if(ZORA_TSAN)
    if(NOT T_THREADS)
      set_tests_properties(${T_NAME} PROPERTIES DISABLED TRUE)
    elseif(TARGET ${_cmd})
      add_dependencies(zora_tsan_e2e ${_cmd})
    endif()
    if(T_TSAN_CASES)
      list(APPEND _extra "GTEST_FILTER=${T_TSAN_CASES}")
    endif()
  endif()
  if(T_CLIENT AND ZORA_SANITIZE)
    list(APPEND _extra "LD_PRELOAD=${ZORA_SAN_PRELOAD}")
  endif()
  set(_jvm "${T_JVM}")
  if(T_JVM AND T_VM_DEFAULTS)
    set(_jvm DEFAULTS)
  endif()
  _zora_test_env(_env ${T_LABEL} "${_jvm}" "${_extra}")
  if(T_CLIENT AND ZORA_SANITIZE)
    list(TRANSFORM _env REPLACE "detect_leaks=1" "detect_leaks=0")
  endif()
  list(APPEND _env "ODBCSYSINI=${CMAKE_BINARY_DIR}" "ODBCINI=${CMAKE_BINARY_DIR}/odbc.ini")
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${_labels}" TIMEOUT 300
                       ENVIRONMENT "${_env}")
endfunction()

# zora_pg_second_database(<test...>): end-to-end tests that use PostgreSQL
# run on the server's second database (zora_b, odbc-b.ini; scripts/lib/pg.sh
# and register.sh make both). The tests of each database share table names,
# so each database is one CTest resource lock: zora_pg for the first, whose
# tests set it where they are declared, zora_pg_b for these. The two groups
# run beside each other, which halves the longest chain of the tests that
# wait for PostgreSQL.
function(zora_pg_second_database)
  foreach(_t IN LISTS ARGN)
    get_test_property(${_t} ENVIRONMENT _env)
    list(TRANSFORM _env REPLACE "^ODBCINI=(.*)/odbc\\.ini$" "ODBCINI=\\1/odbc-b.ini")
    set_tests_properties(${_t} PROPERTIES ENVIRONMENT "${_env}" RESOURCE_LOCK zora_pg_b)
  endforeach()
endfunction()

function(zora_script_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "COMMAND" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 60)
endfunction()

# The sources of a target with absolute paths, those of the object
# libraries it takes objects from included.
function(_zora_target_sources out target)
  get_target_property(_srcs ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_abs "")
  foreach(_s IN LISTS _srcs)
    if(_s MATCHES "^\\$<TARGET_OBJECTS:([^>]+)>$")
      _zora_target_sources(_more ${CMAKE_MATCH_1})
      list(APPEND _abs ${_more})
    elseif(NOT _s MATCHES "^\\$<")
      if(NOT IS_ABSOLUTE "${_s}")
        set(_s "${_dir}/${_s}")
      endif()
      list(APPEND _abs "${_s}")
    endif()
  endforeach()
  set(${out} "${_abs}" PARENT_SCOPE)
endfunction()

# The manifest of the test programs (kind|name|THREADS|source,...): each
# unit-test executable, and each end-to-end test with the sources of the
# program it runs (or the files its interpreter reads). Written once every
# directory has declared its tests.
function(_zora_write_unit_test_manifest)
  get_property(_units GLOBAL PROPERTY ZORA_UNIT_TEST_MANIFEST)
  set(_lines "")
  foreach(_u IN LISTS _units)
    list(APPEND _lines "unit|${_u}")
  endforeach()
  get_property(_e2e GLOBAL PROPERTY ZORA_E2E_TEST_MANIFEST)
  foreach(_e IN LISTS _e2e)
    string(REPLACE "|" ";" _f "${_e}")
    list(GET _f 0 _name)
    list(GET _f 1 _threads)
    list(GET _f 2 _cmd)
    string(REPLACE "," ";" _cmd "${_cmd}")
    list(GET _cmd 0 _prog)
    set(_srcs "")
    if(TARGET ${_prog})
      _zora_target_sources(_srcs ${_prog})
    else()
      foreach(_arg IN LISTS _cmd)
        if(IS_ABSOLUTE "${_arg}" AND EXISTS "${_arg}" AND NOT IS_DIRECTORY "${_arg}"
           AND _arg MATCHES "^${CMAKE_SOURCE_DIR}/")
          list(APPEND _srcs "${_arg}")
        endif()
      endforeach()
    endif()
    list(JOIN _srcs "," _srcs)
    list(APPEND _lines "e2e|${_name}|${_threads}|${_srcs}")
  endforeach()
  list(JOIN _lines "\n" _text)
  file(WRITE "${CMAKE_BINARY_DIR}/unit_tests.manifest" "${_text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _zora_write_unit_test_manifest)

# A source that several unit-test programs compile alike (the same file with
# the same definitions, options, include directories and libraries, read once
# every directory has set them) is compiled once, into an object library the
# programs share: the agent and keyset helpers of the VM tests, and the test
# files of the programs that run once more under -Xcheck:jni.
function(_zora_share_unit_test_sources)
  get_property(_targets GLOBAL PROPERTY ZORA_UNIT_TEST_TARGETS)
  set(_keys "")
  foreach(_t IN LISTS _targets)
    set(_sig "")
    foreach(_p COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES LINK_LIBRARIES)
      get_target_property(_v ${_t} ${_p})
      string(APPEND _sig "${_p}=${_v}|")
    endforeach()
    get_target_property(_srcs ${_t} SOURCES)
    get_target_property(_dir ${_t} SOURCE_DIR)
    foreach(_s IN LISTS _srcs)
      if(_s MATCHES "^\\$<")
        continue()  # objects of another target, or a generated name
      endif()
      set(_abs "${_s}")
      if(NOT IS_ABSOLUTE "${_abs}")
        set(_abs "${_dir}/${_s}")
      endif()
      string(MD5 _key "${_abs}|${_sig}")
      if(NOT DEFINED _users_${_key})
        list(APPEND _keys ${_key})
        set(_src_${_key} "${_abs}")
        set(_owner_${_key} ${_t})
      endif()
      list(APPEND _users_${_key} ${_t})
      set(_as_${_key}_${_t} "${_s}")  # the spelling to replace in this target
    endforeach()
  endforeach()
  foreach(_key IN LISTS _keys)
    list(LENGTH _users_${_key} _n)
    if(_n LESS 2)
      continue()
    endif()
    get_filename_component(_base "${_src_${_key}}" NAME_WE)
    string(SUBSTRING ${_key} 0 8 _short)
    set(_obj zora_shared_${_base}_${_short})
    set(_owner ${_owner_${_key}})
    add_library(${_obj} OBJECT EXCLUDE_FROM_ALL "${_src_${_key}}")
    foreach(_p COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES LINK_LIBRARIES)
      get_target_property(_v ${_owner} ${_p})
      if(_v)
        set_property(TARGET ${_obj} PROPERTY ${_p} "${_v}")
      else()
        set_property(TARGET ${_obj} PROPERTY ${_p} "")
      endif()
    endforeach()
    # Compiled for an executable (-fPIE), as in the programs themselves.
    set_property(TARGET ${_obj} PROPERTY POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${_obj} PRIVATE -fPIE)
    foreach(_t IN LISTS _users_${_key})
      get_target_property(_srcs ${_t} SOURCES)
      list(REMOVE_ITEM _srcs "${_as_${_key}_${_t}}")
      list(APPEND _srcs "$<TARGET_OBJECTS:${_obj}>")
      set_property(TARGET ${_t} PROPERTY SOURCES "${_srcs}")
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _zora_share_unit_test_sources)
