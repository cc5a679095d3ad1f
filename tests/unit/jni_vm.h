// Test fixture of the JNI tests: one Java VM per test process, created on
// first use from the pinned JDK's libjvm (the test executable links it), with
// fakejdbc.jar on the class path, -Dfile.encoding=UTF-8, and the options of
// KVB_JVM_OPTS (blank-separated); built with ZORA_JNI_XCHECK, also -Xcheck:jni.
#pragma once

#include <jni.h>

#include <string>

// The calling thread's environment, creating the VM on first use; nullptr
// (and a test failure) when the VM cannot be created.
JNIEnv *JniTestEnv();

// Class and method helpers for test code (raw JNI, outside the code under test).
// The UTF-16 units of a string in hex ("00e9 d83d"), or "null".
std::string JniUnits(JNIEnv *env, jstring text);
// A Java string made from UTF-16 units given in hex.
jstring JniFromUnits(JNIEnv *env, const char *hex);
// toString() of an object, "null" for null.
std::string JniToString(JNIEnv *env, jobject obj);
// A new fakejdbc.Thrower (local reference).
jobject JniNewThrower(JNIEnv *env);
// Describes and clears a pending exception: "" when none was pending.
std::string JniTakeException(JNIEnv *env);
