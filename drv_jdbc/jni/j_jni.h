// The JNI call core: every call from the driver into Java goes through these
// routines. Text marshalling between NUL-terminated strings and
// java.lang.String in two text modes, object construction, one call routine
// per Java return type (all built from one typed template), class loading
// through the driver's class loader, and CheckException, which turns a
// pending Java exception into an agent error record.
//
// Every routine takes the calling thread's JNIEnv (from JVM_AttachThread) and
// uses only the JNI function table, so the core links without a Java VM.
//
// Text modes (the int utf8 argument, the wide flag of the agent connection):
//   1  NUL-terminated texts are modified UTF-8 and cross with NewStringUTF /
//      GetStringUTFChars. Standard UTF-8 handed in is first rewritten to the
//      modified form (JC_ModifiedUtf8); texts coming out stay modified UTF-8
//      (a supplementary character arrives as two 3-byte sequences).
//   0  NUL-terminated texts are bytes in the VM's default charset and cross
//      as byte arrays: String.getBytes() one way, new String(byte[]) the other.
//      A surrogate pair handed in as two 3-byte halves is first joined into
//      its standard 4-byte form (utf8_JoinPairs), so it arrives as the one
//      character the driver's UTF-8 rule reads.
//
// Pending exceptions. A call routine that answers ERR_GENERAL leaves the
// exception pending; it never clears one. Every non-zero result must reach
// CheckException on the error list of the handle concerned, which clears it.
// While an exception is pending only ExceptionCheck/Occurred/Clear,
// DeleteLocalRef and the release functions may be called.
//
// Local references. References a routine makes for its own use are deleted
// before it returns; references it returns belong to the caller, normally
// inside the local frame that each agent operation pushes (JcLocalFrame).
#pragma once

#include <jni.h>

#include <cstdarg>
#include <cstdint>

struct AgentErrorList;
struct AgentConnRec;

// Results of the call core (rows of the driver's error table).
inline constexpr int JC_OK = 0;

// ---------------------------------------------------------------------------
// The method list (j_methods.def).

enum JcMethodKind : int32_t {
  JC_INSTANCE = 0,
  JC_STATIC = 1,
  JC_CONSTRUCTOR = 2,
};

enum JcMethodId : int32_t {
#define JC_METHOD(id, cls, name, sig, kind) JM_##id,
#include "drv_jdbc/jni/j_methods.def"
#undef JC_METHOD
  JM_COUNT_
};

struct JcMethod {
  const char *className;  // JNI form, with '/'
  const char *name;       // "<init>" for a constructor
  const char *signature;  // JNI signature
  JcMethodKind kind;
};

// Descriptor table, indexed by JcMethodId.
extern const JcMethod jc_Methods[JM_COUNT_];

// ---------------------------------------------------------------------------
// Text marshalling.

// A pinned string (JC_StringPin / JC_StringUnpin); the caller provides it.
struct JcPinnedString {
  jobject obj;        // owner of the bytes: the string (UTF-8 mode) or a byte array; null for null
  int32_t len;        // byte count, without a terminator
  const char *bytes;  // pinned bytes, null for a null string; in byte mode NOT terminated
  int32_t utf8;       // the mode the bytes were pinned in
};

// Pins a string's bytes until JC_StringUnpin. 0, or ERR_GENERAL when getBytes
// failed (the exception is left pending). A null string gives obj and bytes
// null and len 0.
[[nodiscard]] int JC_StringPin(JNIEnv *env, jstring text, JcPinnedString *pin, int utf8);
// Releases the pinned bytes without copying anything back; in byte mode the
// byte array's local reference is deleted as well. The holder is zeroed.
void JC_StringUnpin(JNIEnv *env, JcPinnedString *pin);
// New heap copy (free() it), or null for a null string, a failed getBytes
// (exception pending) or no memory. An empty string gives "".
[[nodiscard]] char *JC_StringToC(JNIEnv *env, jstring text, int utf8);
// New local java.lang.String, or null for a null text or on failure (an
// exception may be pending).
[[nodiscard]] jstring JC_StringFromC(JNIEnv *env, const char *text, int utf8);
// The same for count bytes of text that may hold NUL bytes: each NUL is a
// character of the string (U+0000), not its end.
[[nodiscard]] jstring JC_StringFromCount(JNIEnv *env, const char *text, size_t count, int utf8);

// Rewrites standard UTF-8 into the modified UTF-8 that NewStringUTF reads: a
// 4-byte sequence becomes its surrogate pair as two 3-byte sequences, and
// every byte that starts no valid sequence becomes U+FFFD. Sequences that are
// already valid modified UTF-8 (surrogate halves and C0 80 included) stay.
// Returns 0 with *copy null when the text needs no change, 0 with *copy a new
// heap text (free() it) when it did, ERR_NO_MEMORY when no memory.
[[nodiscard]] int JC_ModifiedUtf8(const char *text, char **copy);

// ---------------------------------------------------------------------------
// Calls.

// Logs "NullPointerException in '<what>'  for '<method>' JAVA call" at level
// 3 and, with an environment, throws a NullPointerException with that text
// so that the caller's CheckException reports it. Null texts print "null".
// Always ERR_GENERAL.
int JC_NullArgError(JNIEnv *env, const char *what, const char *method);

// new className(args...) with the constructor signature; a new local object,
// or null (an exception may then be pending).
[[nodiscard]] jobject JC_NewObject(JNIEnv *env, const char *className, const char *signature, ...);
[[nodiscard]] jobject JC_NewObjectV(JNIEnv *env, const char *className, const char *signature,
                                    va_list args);

// The same through a constructor row of the method list, its class (found
// by FindClass, so a class the system class loader sees) and constructor
// resolved on the first call and kept until JC_ClearMethodCache: the form for
// objects made per execution or per value. Null as above.
[[nodiscard]] jobject JC_NewObjectRow(JNIEnv *env, JcMethodId row, ...);
// <row's class>.<row>(args...) for a static row returning an object,
// resolved and kept the same way. 0 with *out set (a new local reference or
// null), or ERR_GENERAL with the exception (of the lookup or of the call)
// pending.
int JC_CallStaticObjectRow(JNIEnv *env, JcMethodId row, jobject *out, ...);
// The class of a constructor or static row, resolved and kept the same way:
// a new local reference, or null with the lookup's exception pending.
[[nodiscard]] jclass JC_RowClass(JNIEnv *env, JcMethodId row);

// The call family: target.method(args...), the method looked up by name and
// signature on cls, or on the target's own class when cls is null.
//   0            the value is stored through out (out may be null)
//   ERR_GENERAL  a null environment or target (JC_NullArgError), no class,
//                no such method, or the method threw; the exception is left
//                pending.
// Arguments follow C's variable-argument promotion: pass jboolean, jbyte,
// jchar and jshort as themselves (they arrive as int) and jfloat as double.
int JC_CallObjectMethod(JNIEnv *env, jobject target, jclass cls, const char *method,
                        const char *signature, jobject *out, ...);
int JC_CallBooleanMethod(JNIEnv *env, jobject target, jclass cls, const char *method,
                         const char *signature, jboolean *out, ...);
int JC_CallByteMethod(JNIEnv *env, jobject target, jclass cls, const char *method,
                      const char *signature, jbyte *out, ...);
int JC_CallCharMethod(JNIEnv *env, jobject target, jclass cls, const char *method,
                      const char *signature, jchar *out, ...);
int JC_CallShortMethod(JNIEnv *env, jobject target, jclass cls, const char *method,
                       const char *signature, jshort *out, ...);
int JC_CallIntMethod(JNIEnv *env, jobject target, jclass cls, const char *method,
                     const char *signature, jint *out, ...);
int JC_CallLongMethod(JNIEnv *env, jobject target, jclass cls, const char *method,
                      const char *signature, jlong *out, ...);
int JC_CallFloatMethod(JNIEnv *env, jobject target, jclass cls, const char *method,
                       const char *signature, jfloat *out, ...);
int JC_CallDoubleMethod(JNIEnv *env, jobject target, jclass cls, const char *method,
                        const char *signature, jdouble *out, ...);
int JC_CallVoidMethod(JNIEnv *env, jobject target, jclass cls, const char *method,
                      const char *signature, ...);

// The same call with a va_list: T is the JNI return type (jobject, jboolean,
// jbyte, jchar, jshort, jint, jlong, jfloat, jdouble) or void (out ignored).
// Every member of the family is this template; wrappers of later units that
// take their own variable arguments call it directly.
template <typename T>
int JC_CallMethodV(JNIEnv *env, jobject target, jclass cls, const char *method,
                   const char *signature, T *out, va_list args);

// The same call for a row of the method list: target.<row>(args...) on cls,
// or on the target's own class when cls is null, with the results of the
// family above. The one call path that remembers what it resolved: an
// instance row of a java/ class (and no cls given) resolves once on the class
// the row names and serves every target that is an instance of it (the call
// dispatches to the target's implementation); other rows and targets keep a
// few (global class reference, jmethodID) pairs, looked up by the class the
// call resolves on, so that a repeated call skips GetMethodID and the method
// is always the one that class's lookup gives. JC_ClearMethodCache drops them.
template <typename T>
int JC_CallRowV(JNIEnv *env, jobject target, jclass cls, JcMethodId row, T *out, va_list args);
template <typename T>
int JC_CallRow(JNIEnv *env, jobject target, jclass cls, JcMethodId row, T *out, ...);

// Forgets every resolved row and deletes its class reference (env null:
// the references are left to the VM). Only while no call is running: the
// last server teardown, before the driver's class loader is released.
void JC_ClearMethodCache(JNIEnv *env);

// Loads a class by its JNI name ('/'-separated) for an agent connection (its
// env, wide flag and error list). Without a loader: FindClass. With one: the
// name with '.' for '/', made a Java string in byte mode whatever the
// connection's mode, then loader.loadClass(name). A new local class, or null:
// a failure to make the name is already reported on the connection's list; a
// failing loadClass leaves its exception pending.
[[nodiscard]] jclass JC_LoadClass(AgentConnRec *conn, jobject loader, const char *className);

// Turns a pending exception into an error record on list (null: nothing is
// posted, the number is still given):
//   0            no exception was pending, or it was an SQLWarning (nothing
//                recorded)
//   ERR_GENERAL  a null environment (logged only)
//   n            the error-table row of the exception's SQLSTATE
//                (ERR_GENERAL when none)
// The exception is always cleared. An SQLException gives its SQLSTATE (first
// 5 characters; "S1000" when it has none), error code and getMessage text;
// anything else "S1000", 0 and its toString text.
int CheckException(JNIEnv *env, int utf8, AgentErrorList *list);

// ---------------------------------------------------------------------------
// Scoped references.

// A local reference deleted at scope end. Move-only.
template <typename T>
class JcLocal {
 public:
  JcLocal() = default;
  JcLocal(JNIEnv *env, T ref) : env_(env), ref_(ref) {}
  ~JcLocal() { reset(); }
  JcLocal(JcLocal &&other) noexcept : env_(other.env_), ref_(other.release()) {}
  JcLocal &operator=(JcLocal &&other) noexcept {
    if (this != &other) {
      reset();
      env_ = other.env_;
      ref_ = other.release();
    }
    return *this;
  }
  JcLocal(const JcLocal &) = delete;
  JcLocal &operator=(const JcLocal &) = delete;

  [[nodiscard]] T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }
  // Hands the reference over; nothing is deleted.
  [[nodiscard]] T release() {
    T ref = ref_;
    ref_ = nullptr;
    return ref;
  }
  // Deletes the reference now (allowed while an exception is pending).
  void reset() {
    if (ref_ != nullptr && env_ != nullptr) env_->DeleteLocalRef(ref_);
    ref_ = nullptr;
  }

 private:
  JNIEnv *env_ = nullptr;
  T ref_ = nullptr;
};

// A local frame pushed for one operation's work and popped at scope end.
class JcLocalFrame {
 public:
  JcLocalFrame(JNIEnv *env, jint capacity) : env_(env) {
    pushed_ = env_ != nullptr && env_->PushLocalFrame(capacity) == 0;
  }
  ~JcLocalFrame() { Pop(nullptr); }
  JcLocalFrame(const JcLocalFrame &) = delete;
  JcLocalFrame &operator=(const JcLocalFrame &) = delete;

  // False when the frame could not be pushed (an OutOfMemoryError is pending).
  [[nodiscard]] bool ok() const { return pushed_; }
  // Pops now; result (a reference of this frame, or null) comes back as a
  // reference of the enclosing frame.
  jobject Pop(jobject result) {
    if (!pushed_) return result;
    pushed_ = false;
    return env_->PopLocalFrame(result);
  }

 private:
  JNIEnv *env_;
  bool pushed_;
};
