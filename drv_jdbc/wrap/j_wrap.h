// The steps every JDBC wrapper is built from. A wrapper makes exactly one
// Java method call for an agent operation: convert the inputs (JW_Text),
// make the typed call of a method-list row and let CheckException report a
// failure (JW_Call), convert the outputs (JW_StringToFixed, JW_StringToHeap),
// with each local reference held by a JcLocal so that it is deleted exactly
// once. Wrappers attach no thread, push no frame and take no lock: the agent
// operation that calls them has done that.
//
// The family rule: a wrapper never returns with a Java exception pending.
// Failures reported through CheckException are cleared by it; every other
// non-zero return goes through JW_Bail, which clears what a failed
// conversion (an OutOfMemoryError, a throwing getBytes) left behind without
// posting a record.
#pragma once

#include <jni.h>

#include <cstdint>

#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_jni.h"

struct AgentConnRec;
struct AgentStmtRec;

// What a wrapper reads of its record: the thread's environment, the text
// mode and the error list that receives the Java errors.
struct JwRec {
  JNIEnv *env;
  int utf8;
  AgentErrorList *errors;
};
[[nodiscard]] JwRec JW_Of(AgentConnRec *conn);
[[nodiscard]] JwRec JW_Of(AgentStmtRec *stmt);

// Clears a pending exception (no record) and returns number.
int JW_Bail(JNIEnv *env, int number);

// A failed Java step of the record: the pending exception goes to its error
// list. CheckException's number (0 for an SQLWarning).
inline int JW_Failed(const JwRec &rec) { return CheckException(rec.env, rec.utf8, rec.errors); }

// Converting an input: a Java string argument. A null text becomes "" unless keepNull.
// 0 with *out set, or ERR_GENERAL (no record, nothing pending) when it cannot
// be made.
[[nodiscard]] int JW_Text(const JwRec &rec, const char *text, JcLocal<jstring> *out,
                          bool keepNull = false);

// The typed call: target.<row>(args...) on the target's own class (or on cls),
// the result into *out (T is the row's JNI return type: jobject, jboolean,
// jbyte, jshort, jint, jlong, jfloat, jdouble, or void with out null).
// Arguments follow C's variable-argument promotion (pass a jfloat as a
// double). 0, or CheckException's number for the record's list (0 again for
// an SQLWarning; *out is then not defined).
template <typename T, typename... A>
int JW_Call(const JwRec &rec, jobject target, jclass cls, JcMethodId id, T *out, A... args) {
  if (JC_CallRow<T>(rec.env, target, cls, id, out, args...) == JC_OK) return 0;
  return CheckException(rec.env, rec.utf8, rec.errors);
}

// The same call for the wrappers whose failure is not reported (a fallback
// follows, or the Java error is dropped): true when it succeeded; on false
// the exception is already cleared, nothing recorded.
template <typename T, typename... A>
bool JW_Try(JNIEnv *env, jobject target, JcMethodId id, T *out, A... args) {
  if (JC_CallRow<T>(env, target, nullptr, id, out, args...) == JC_OK) return true;
  if (env != nullptr) env->ExceptionClear();
  return false;
}

// Fixed-buffer text result: the string's bytes (pinned in the record's
// mode) copied into buffer, cut to size - 1 bytes at a whole UTF-8
// character and terminated; a null string gives "". No truncation status;
// a size <= 0 writes nothing. 0, or ERR_NO_MEMORY (nothing pending) when the bytes
// cannot be had.
[[nodiscard]] int JW_StringToFixed(const JwRec &rec, jstring text, char *buffer, int32_t size);
// The copy step alone: len bytes into buffer under the same rule. Returns
// the bytes written before the NUL.
int32_t JW_CopyFixed(const char *bytes, int32_t len, char *buffer, int32_t size);
// Allocated text result (heap, the caller frees it): a null string gives "".
// 0, or ERR_NO_MEMORY (logged, no record, nothing pending) when the copy fails.
[[nodiscard]] int JW_StringToHeap(const JwRec &rec, jstring text, char **out);
