# Java parts of the build, all with the pinned JDK (ZORA_JDK_HOME):
#   - the driver's support classes, compiled for class-file version 52
#     (javac --release 8) and embedded into zora_core as byte arrays;
#   - jni.h for the core (libjvm itself is never linked: the VM is found or
#     loaded at run time);
#   - zora_java_test_jars(): the test-only jars (fakejdbc.jar, a jar that is
#     never on a class path, and the Java-level check of the support classes).
set(ZORA_JAVA "${ZORA_JDK_HOME}/bin/java")
set(ZORA_JAR "${ZORA_JDK_HOME}/bin/jar")
set(ZORA_LIBJVM "${ZORA_JDK_HOME}/lib/server/libjvm.so")
set(ZORA_JAVA_OUT "${CMAKE_BINARY_DIR}/java")
# overrides: XAXid keeps Object's hashCode on purpose; options: --release 8.
set(ZORA_JAVAC_FLAGS --release 8 -encoding UTF-8 -Xlint:all,-overrides,-options -Werror)

target_include_directories(zora_core PUBLIC ${ZORA_JNI_INCLUDE_DIRS})

# The support classes, in the order of their symbols in drv_jdbc/jni/j_classes.h.
set(_src "${CMAKE_SOURCE_DIR}/drv_jdbc/java/tarnwick/support")
set(_cls "${ZORA_JAVA_OUT}/support/tarnwick/support")
set(ZORA_SUPPORT_CLASSES "${_cls}/XAXid.class" "${_cls}/KVBClassLoader.class" "${_cls}/RowBlock.class"
    "${_cls}/ParamBlock.class" "${_cls}/LogSink.class")
add_custom_command(
  OUTPUT ${ZORA_SUPPORT_CLASSES}
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${ZORA_JAVA_OUT}/support"
  COMMAND "${ZORA_JAVAC}" ${ZORA_JAVAC_FLAGS} -d "${ZORA_JAVA_OUT}/support"
          "${_src}/XAXid.java" "${_src}/KVBClassLoader.java" "${_src}/RowBlock.java" "${_src}/ParamBlock.java"
          "${_src}/LogSink.java"
  DEPENDS "${_src}/XAXid.java" "${_src}/KVBClassLoader.java" "${_src}/RowBlock.java" "${_src}/ParamBlock.java"
          "${_src}/LogSink.java"
  COMMENT "javac --release 8: driver support classes"
  VERBATIM)
set(_embedded "${CMAKE_BINARY_DIR}/generated/j_embedded.cpp")
add_custom_command(
  OUTPUT "${_embedded}"
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${_embedded}" "-DHEADER=drv_jdbc/jni/j_classes.h"
          "-DINPUTS=${_cls}/XAXid.class$<SEMICOLON>${_cls}/KVBClassLoader.class$<SEMICOLON>${_cls}/RowBlock.class$<SEMICOLON>${_cls}/ParamBlock.class$<SEMICOLON>${_cls}/LogSink.class"
          "-DSYMBOLS=jc_XAXidClass$<SEMICOLON>jc_KVBClassLoaderClass$<SEMICOLON>jc_RowBlockClass$<SEMICOLON>jc_ParamBlockClass$<SEMICOLON>jc_LogSinkClass"
          -P "${CMAKE_SOURCE_DIR}/cmake/EmbedBytes.cmake"
  DEPENDS ${ZORA_SUPPORT_CLASSES} "${CMAKE_SOURCE_DIR}/cmake/EmbedBytes.cmake"
  COMMENT "Embedding the driver support classes"
  VERBATIM)
target_sources(zora_core PRIVATE "${_embedded}")
# The class files are also used by the test jars in tests/. A custom command's
# output may be used outside its directory only through a target: Makefile
# generators give each directory its own rules and would not know how to make
# the files there. The core and the test jars both depend on this target, so
# under Make the commands run once, before either.
add_custom_target(zora_support_classes DEPENDS ${ZORA_SUPPORT_CLASSES} "${_embedded}")
add_dependencies(zora_core zora_support_classes)

# Test-only jars. Defines the target zora_test_jars and, for the tests,
# ZORA_FAKEJDBC_JAR, ZORA_HIDDEN_JAR and ZORA_SUPPORT_CHECK_CP.
function(zora_java_test_jars)
  set(_t "${CMAKE_SOURCE_DIR}/tests/java")
  set(_fake_src "${_t}/fakejdbc/Thrower.java" "${_t}/fakejdbc/RecordingLoader.java"
                "${_t}/fakejdbc/Calls.java" "${_t}/fakejdbc/FakeConnection.java"
                "${_t}/fakejdbc/FakeDataSource.java" "${_t}/fakejdbc/FakeDriver.java"
                "${_t}/fakejdbc/NoConnect.java" "${_t}/fakejdbc/IfmxStatement.java"
                "${_t}/fakejdbc/FakeMeta.java" "${_t}/fakejdbc/PGResultSetMetaData.java")
  set(_fake_jar "${ZORA_JAVA_OUT}/fakejdbc.jar")
  add_custom_command(
    OUTPUT "${_fake_jar}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${ZORA_JAVA_OUT}/fakejdbc"
    COMMAND "${ZORA_JAVAC}" ${ZORA_JAVAC_FLAGS} -d "${ZORA_JAVA_OUT}/fakejdbc" ${_fake_src}
    COMMAND "${ZORA_JAR}" cf "${_fake_jar}" -C "${ZORA_JAVA_OUT}/fakejdbc" .
    DEPENDS ${_fake_src}
    COMMENT "fakejdbc.jar (tests only)"
    VERBATIM)
  set(_hidden_jar "${ZORA_JAVA_OUT}/fakejdbc-hidden.jar")
  add_custom_command(
    OUTPUT "${_hidden_jar}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${ZORA_JAVA_OUT}/hidden"
    COMMAND "${ZORA_JAVAC}" ${ZORA_JAVAC_FLAGS} -d "${ZORA_JAVA_OUT}/hidden" "${_t}/hidden/Hidden.java"
    COMMAND "${ZORA_JAR}" cf "${_hidden_jar}" -C "${ZORA_JAVA_OUT}/hidden" .
    DEPENDS "${_t}/hidden/Hidden.java"
    COMMENT "fakejdbc-hidden.jar (tests only)"
    VERBATIM)
  set(_check "${ZORA_JAVA_OUT}/check/SupportClassesCheck.class")
  add_custom_command(
    OUTPUT "${_check}"
    COMMAND "${ZORA_JAVAC}" ${ZORA_JAVAC_FLAGS} -cp "${ZORA_JAVA_OUT}/support"
            -d "${ZORA_JAVA_OUT}/check" "${_t}/support/SupportClassesCheck.java"
    DEPENDS "${_t}/support/SupportClassesCheck.java" ${ZORA_SUPPORT_CLASSES}
    COMMENT "Java-level check of the support classes (tests only)"
    VERBATIM)
  set(_block_check "${ZORA_JAVA_OUT}/check/RowBlockCheck.class")
  add_custom_command(
    OUTPUT "${_block_check}"
    COMMAND "${ZORA_JAVAC}" ${ZORA_JAVAC_FLAGS} -cp "${ZORA_JAVA_OUT}/support"
            -d "${ZORA_JAVA_OUT}/check" "${_t}/support/RowBlockCheck.java"
    DEPENDS "${_t}/support/RowBlockCheck.java" ${ZORA_SUPPORT_CLASSES}
    COMMENT "Java-level check of the block reader (tests only)"
    VERBATIM)
  set(_param_check "${ZORA_JAVA_OUT}/check/ParamBlockCheck.class")
  add_custom_command(
    OUTPUT "${_param_check}"
    COMMAND "${ZORA_JAVAC}" ${ZORA_JAVAC_FLAGS} -cp "${ZORA_JAVA_OUT}/support"
            -d "${ZORA_JAVA_OUT}/check" "${_t}/support/ParamBlockCheck.java"
    DEPENDS "${_t}/support/ParamBlockCheck.java" ${ZORA_SUPPORT_CLASSES}
    COMMENT "Java-level check of the parameter block (tests only)"
    VERBATIM)
  add_custom_target(zora_test_jars ALL DEPENDS "${_fake_jar}" "${_hidden_jar}" "${_check}" "${_block_check}"
                    "${_param_check}")
  add_dependencies(zora_test_jars zora_support_classes)
  set(ZORA_FAKEJDBC_JAR "${_fake_jar}" PARENT_SCOPE)
  set(ZORA_HIDDEN_JAR "${_hidden_jar}" PARENT_SCOPE)
  set(ZORA_SUPPORT_CHECK_CP "${ZORA_JAVA_OUT}/support:${ZORA_JAVA_OUT}/check" PARENT_SCOPE)
endfunction()
