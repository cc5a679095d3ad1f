// The JNI call core: text marshalling, construction, the typed call family,
// class loading and CheckException. See j_jni.h for the contracts.
#include "drv_jdbc/jni/j_jni.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_records.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"

const JcMethod jc_Methods[JM_COUNT_] = {
#define JC_METHOD(id, cls, name, sig, kind) {cls, name, sig, kind},
#include "drv_jdbc/jni/j_methods.def"
#undef JC_METHOD
};

namespace {

constexpr char kSource[] = "drv_jdbc/jni/j_jni.cpp";
constexpr size_t kStateLen = 5;

const JcMethod &M(JcMethodId id) { return jc_Methods[id]; }

// ---------------------------------------------------------------------------
// Modified UTF-8.

bool IsCont(unsigned char c) { return (c & 0xC0u) == 0x80u; }

// Length of the valid sequence at p: 1 to 3 for a sequence NewStringUTF
// reads as it is, 4 for a supplementary character in standard form (to be
// rewritten as a surrogate pair), 0 when the byte starts no valid sequence.
// Never reads past a NUL.
int SequenceLength(const unsigned char *p) {
  const unsigned c = p[0];
  if (c < 0x80u) return 1;
  if (c == 0xC0u && p[1] == 0x80u) return 2;  // modified UTF-8's U+0000
  if (c >= 0xC2u && c <= 0xDFu) return IsCont(p[1]) ? 2 : 0;
  if (c >= 0xE0u && c <= 0xEFu) {
    if (!IsCont(p[1]) || !IsCont(p[2])) return 0;
    if (c == 0xE0u && p[1] < 0xA0u) return 0;  // overlong
    return 3;                                  // surrogate halves included
  }
  if (c >= 0xF0u && c <= 0xF4u) {
    if (!IsCont(p[1]) || !IsCont(p[2]) || !IsCont(p[3])) return 0;
    if (c == 0xF0u && p[1] < 0x90u) return 0;  // overlong
    if (c == 0xF4u && p[1] > 0x8Fu) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// A string made by new String(byte[]) from count bytes of text in byte mode.
// The VM reads the bytes as standard UTF-8 (the driver starts it with
// file.encoding=UTF-8), which takes a surrogate pair written as two 3-byte
// halves for two malformed sequences; the driver's rule for narrow text reads
// them as the one character, so they are joined into its 4-byte form first.
// Null on failure (an exception may be pending).
jstring BytesToString(JNIEnv *env, const char *text, size_t count) {
  // A short text of ASCII characters alone (no NUL) reads the same in every
  // charset the VM takes as its default and in modified UTF-8: one
  // NewStringUTF instead of a byte array and a constructor call (a key
  // array's elements are made a few hundred at a time).
  constexpr size_t kShortAscii = 64;
  if (count < kShortAscii) {
    char copy[kShortAscii];
    size_t i = 0;
    for (; i < count; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == 0 || c >= 0x80) break;
      copy[i] = static_cast<char>(c);
    }
    if (i == count) {
      copy[count] = '\0';
      return env->NewStringUTF(copy);
    }
  }
  char *joined = nullptr;
  size_t length = count;
  if (memchr(text, 0xED, count) != nullptr) {
    joined = static_cast<char *>(heap_Malloc(count > 0 ? count : 1));
    if (joined == nullptr) return nullptr;
    length = utf8_JoinPairs(text, count, joined);
  }
  const jsize len = static_cast<jsize>(length);
  JcLocal<jbyteArray> array(env, env->NewByteArray(len));
  if (array) {
    env->SetByteArrayRegion(array.get(), 0, len,
                            reinterpret_cast<const jbyte *>(joined != nullptr ? joined : text));
  }
  heap_Free(joined);
  if (!array) return nullptr;
  return static_cast<jstring>(JC_NewObjectRow(env, JM_STRING_FROM_BYTES, array.get()));
}

unsigned char *PutUnit3(unsigned char *out, unsigned unit) {
  *out++ = static_cast<unsigned char>(0xE0u | (unit >> 12));
  *out++ = static_cast<unsigned char>(0x80u | ((unit >> 6) & 0x3Fu));
  *out++ = static_cast<unsigned char>(0x80u | (unit & 0x3Fu));
  return out;
}

// ---------------------------------------------------------------------------
// The typed call core.

// How each return type is called: the JNIEnv member of its kind.
template <typename T>
struct CallKind;
#define JC_CALL_KIND(T, member)                                       \
  template <>                                                         \
  struct CallKind<T> {                                                \
    static T Call(JNIEnv *env, jobject obj, jmethodID m, va_list a) { \
      return env->member(obj, m, a);                                  \
    }                                                                 \
  };
JC_CALL_KIND(jobject, CallObjectMethodV)
JC_CALL_KIND(jboolean, CallBooleanMethodV)
JC_CALL_KIND(jbyte, CallByteMethodV)
JC_CALL_KIND(jchar, CallCharMethodV)
JC_CALL_KIND(jshort, CallShortMethodV)
JC_CALL_KIND(jint, CallIntMethodV)
JC_CALL_KIND(jlong, CallLongMethodV)
JC_CALL_KIND(jfloat, CallFloatMethodV)
JC_CALL_KIND(jdouble, CallDoubleMethodV)
#undef JC_CALL_KIND

// The one place a method of the call family is resolved: on cls, or on the
// target's own class. 0 with *out set; ERR_GENERAL after JC_NullArgError, or
// with the lookup's exception (NoSuchMethodError) pending.
int ResolveMethod(JNIEnv *env, jobject target, jclass cls, const char *method,
                  const char *signature, jmethodID *out) {
  if (env == nullptr || target == nullptr)
    return JC_NullArgError(env, env != nullptr ? "obj" : "env", method);
  if (method == nullptr || signature == nullptr) return JC_NullArgError(env, "method", method);
  JcLocal<jclass> own;
  if (cls == nullptr) {
    own = JcLocal<jclass>(env, env->GetObjectClass(target));
    cls = own.get();
    if (cls == nullptr) return JC_NullArgError(env, "class", method);
  }
  *out = env->GetMethodID(cls, method, signature);
  own.reset();
  if (env->ExceptionCheck() || *out == nullptr) return ERR_GENERAL;
  return JC_OK;
}

// The resolved rows, in fixed slots (no allocation on the call path). A slot
// goes from empty to claimed by a compare-and-swap, is written, then is
// published; it stays until JC_ClearMethodCache. Slots are claimed in order,
// so a reader stops at the first empty one and skips a claimed one. A
// published slot never changes, and its global reference keeps the class (and
// so the method ID) loaded. A row resolved on more classes than it has slots
// is looked up every time, as it was before any caching.
enum SlotState : int32_t { kEmpty = 0, kClaimed = 1, kPublished = 2 };
struct Resolved {
  std::atomic<int32_t> state;
  jclass cls;  // global reference
  jmethodID id;
};
constexpr int kRowSlots = 4;
Resolved g_resolved[JM_COUNT_][kRowSlots];

void Remember(JNIEnv *env, JcMethodId row, jclass cls, jmethodID id) {
  for (Resolved &slot : g_resolved[row]) {
    int32_t expected = kEmpty;
    if (!slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) {
      if (expected == kPublished && env->IsSameObject(slot.cls, cls)) return;  // another thread was first
      continue;
    }
    slot.cls = static_cast<jclass>(env->NewGlobalRef(cls));
    slot.id = id;
    // Without a reference the slot stays claimed (skipped) until the clear.
    if (slot.cls != nullptr) slot.state.store(kPublished, std::memory_order_release);
    return;
  }
}

// Instance rows of the Java platform's own classes and interfaces under java/
// (java.sql.ResultSet, PreparedStatement, ...) are resolved once on
// the class the row names, and that method ID serves every target that is an
// instance of that class: a call through it dispatches to the target's own
// implementation, as a lookup on the target's class would, at the cost of one
// instance check instead of a class reference, an identity check and a
// reference delete per call. Other targets (a CallableStatement read with a
// ResultSet row's getter, which it has by name) take the per-class slots.
// The platform classes are the same for every JDBC driver's loader. javax/
// rows (data sources, pooled and XA connections: a few calls per connect)
// stay per class. A row
// whose class cannot be found or whose method is missing there stays claimed
// and is served by the per-class slots below. Same life as those slots.
Resolved g_declared[JM_COUNT_];  // per row: the row's own class and the method on it

bool ResolvesOnDeclaredClass(const JcMethod &m) {
  return m.kind == JC_INSTANCE && std::strncmp(m.className, "java/", 5) == 0;
}

// The row's method ID on its own class when target is an instance of it;
// null when it is not, or the ID is not (yet) known.
jmethodID DeclaredMethod(JNIEnv *env, jobject target, JcMethodId row, const JcMethod &m) {
  Resolved &slot = g_declared[row];
  int32_t state = slot.state.load(std::memory_order_acquire);
  if (state == kPublished) return env->IsInstanceOf(target, slot.cls) ? slot.id : nullptr;
  if (state != kEmpty ||
      !slot.state.compare_exchange_strong(state, kClaimed, std::memory_order_acquire)) {
    return nullptr;
  }
  JcLocal<jclass> cls(env, env->FindClass(m.className));
  jmethodID id = cls ? env->GetMethodID(cls.get(), m.name, m.signature) : nullptr;
  if (env->ExceptionCheck()) {
    env->ExceptionClear();  // the per-class lookup reports the row's own failure
    id = nullptr;
  }
  if (id == nullptr) return nullptr;
  slot.cls = static_cast<jclass>(env->NewGlobalRef(cls.get()));
  if (slot.cls == nullptr) return nullptr;
  slot.id = id;
  slot.state.store(kPublished, std::memory_order_release);
  return env->IsInstanceOf(target, slot.cls) ? id : nullptr;
}

// ResolveMethod for a row, through the resolved slots.
int ResolveRow(JNIEnv *env, jobject target, jclass cls, JcMethodId row, jmethodID *out) {
  const JcMethod &m = M(row);
  if (env == nullptr || target == nullptr)
    return JC_NullArgError(env, env != nullptr ? "obj" : "env", m.name);
  if (cls == nullptr && ResolvesOnDeclaredClass(m)) {
    if ((*out = DeclaredMethod(env, target, row, m)) != nullptr) return JC_OK;
  }
  JcLocal<jclass> own;
  if (cls == nullptr) {
    own = JcLocal<jclass>(env, env->GetObjectClass(target));
    cls = own.get();
    if (cls == nullptr) return JC_NullArgError(env, "class", m.name);
  }
  for (const Resolved &slot : g_resolved[row]) {
    const int32_t state = slot.state.load(std::memory_order_acquire);
    if (state == kEmpty) break;
    if (state == kPublished && env->IsSameObject(slot.cls, cls)) {
      *out = slot.id;
      return JC_OK;
    }
  }
  *out = env->GetMethodID(cls, m.name, m.signature);
  if (env->ExceptionCheck() || *out == nullptr) return ERR_GENERAL;
  Remember(env, row, cls, *out);
  return JC_OK;
}

// The call of a resolved method, typed; the value goes through out.
template <typename T>
int Invoke(JNIEnv *env, jobject target, jmethodID id, T *out, va_list args) {
  if constexpr (std::is_void_v<T>) {
    (void)out;
    env->CallVoidMethodV(target, id, args);
  } else {
    const T value = CallKind<T>::Call(env, target, id, args);
    if (out != nullptr) {
      *out = value;
    } else if constexpr (std::is_same_v<T, jobject>) {
      if (value != nullptr) env->DeleteLocalRef(value);  // nobody takes it
    }
  }
  return env->ExceptionCheck() ? ERR_GENERAL : JC_OK;
}

// ---------------------------------------------------------------------------
// CheckException.

// What CheckException learned about an exception.
struct JavaError {
  char state[kStateLen + 1] = "S1000";
  int32_t native = 0;
  char *message = nullptr;      // heap text from Java, or null
  const char *failure = nullptr;  // the failure table's text, which then is the message
};

// Records a failed step: the text becomes the message, is logged, and the
// step's exception (if any) is cleared. Always false (the description stops).
bool Fail(JNIEnv *env, JavaError *err, const char *text) {
  env->ExceptionClear();
  log_Write(LOG_ERROR, kSource, __LINE__, "%s", text);
  heap_Free(err->message);
  err->message = nullptr;
  err->failure = text;
  return false;
}

// The text of a String result in the given mode into err->message; a null
// result or a failed conversion leaves it empty.
void TakeMessage(JNIEnv *env, jstring text, int utf8, JavaError *err) {
  if (text == nullptr) return;
  err->message = JC_StringToC(env, text, utf8);
  if (err->message == nullptr) env->ExceptionClear();
}

enum class Kind { kWarning, kSqlException, kOther };

// How CheckException reports an exception: classifies it as a warning, an
// SQLException or another throwable. False when a class is missing.
bool Classify(JNIEnv *env, jthrowable exc, JavaError *err, Kind *kind) {
  JcLocal<jclass> warning(env, env->FindClass("java/sql/SQLWarning"));
  if (!warning) return Fail(env, err, "Can't find SQLWarning class");
  if (env->IsInstanceOf(exc, warning.get())) {
    *kind = Kind::kWarning;
    return true;
  }
  JcLocal<jclass> sqlException(env, env->FindClass("java/sql/SQLException"));
  if (!sqlException) return Fail(env, err, "Can't find SQLException class");
  *kind = env->IsInstanceOf(exc, sqlException.get()) ? Kind::kSqlException : Kind::kOther;
  return true;
}

// SQLSTATE and error code of an SQLException, looked up on its own class.
bool SqlStateAndCode(JNIEnv *env, jthrowable exc, int utf8, JavaError *err) {
  JcLocal<jclass> cls(env, env->GetObjectClass(exc));
  const JcMethod &stateM = M(JM_SQLEXCEPTION_GET_SQLSTATE);
  const JcMethod &codeM = M(JM_SQLEXCEPTION_GET_ERROR_CODE);
  jmethodID getState = env->GetMethodID(cls.get(), stateM.name, stateM.signature);
  if (getState == nullptr) return Fail(env, err, "Can't find getSQLState");
  jmethodID getCode = env->GetMethodID(cls.get(), codeM.name, codeM.signature);
  if (getCode == nullptr) return Fail(env, err, "Can't find getErrorCode");

  JcLocal<jstring> state(env, static_cast<jstring>(env->CallObjectMethod(exc, getState)));
  if (env->ExceptionCheck()) return Fail(env, err, "Exception in Exception.getSQLState");
  if (state) {
    char *text = JC_StringToC(env, state.get(), utf8);
    if (text != nullptr) {
      strncpy(err->state, text, kStateLen);
      err->state[kStateLen] = '\0';
      heap_Free(text);
    } else {
      env->ExceptionClear();  // "S1000" stays
    }
  }
  const jint code = env->CallIntMethod(exc, getCode);
  if (env->ExceptionCheck()) return Fail(env, err, "Exception in Exception.getErrorCode");
  err->native = code;
  return true;
}

// The message: getMessage of an SQLException, toString of anything else,
// looked up on the exception's own class.
bool MessageOf(JNIEnv *env, jthrowable exc, int utf8, bool sqlException, JavaError *err) {
  JcLocal<jclass> base(env, env->FindClass("java/lang/Exception"));
  if (!base) return Fail(env, err, "Can't find Exception class");
  base.reset();
  const JcMethod &m = M(sqlException ? JM_THROWABLE_GET_MESSAGE : JM_OBJECT_TO_STRING);
  JcLocal<jclass> cls(env, env->GetObjectClass(exc));
  jmethodID method = env->GetMethodID(cls.get(), m.name, m.signature);
  if (method == nullptr)
    return Fail(env, err, sqlException ? "Can't find getMessage " : "Can't find toString");
  JcLocal<jstring> text(env, static_cast<jstring>(env->CallObjectMethod(exc, method)));
  if (env->ExceptionCheck())
    return Fail(env, err, sqlException ? "Exception in Exception.getMessage"
                                       : "Exception in Exception.toString");
  TakeMessage(env, text.get(), utf8, err);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Text marshalling.

int JC_ModifiedUtf8(const char *text, char **copy) {
  *copy = nullptr;
  if (text == nullptr) return JC_OK;
  const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
  // Scan first: most texts need no change.
  const unsigned char *p = in;
  while (*p != 0) {
    const int n = SequenceLength(p);
    if (n == 0 || n == 4) break;
    p += n;
  }
  if (*p == 0) return JC_OK;

  // A 4-byte sequence grows to 6 bytes, a bad byte to 3.
  const size_t len = strlen(text);
  unsigned char *out = static_cast<unsigned char *>(heap_Malloc(len * 3 + 1));
  if (out == nullptr) return ERR_NO_MEMORY;
  const size_t head = static_cast<size_t>(p - in);
  memcpy(out, in, head);
  unsigned char *o = out + head;
  while (*p != 0) {
    const int n = SequenceLength(p);
    if (n == 0) {
      o = PutUnit3(o, 0xFFFDu);
      ++p;
    } else if (n == 4) {
      unsigned cp = (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
      cp -= 0x10000u;
      o = PutUnit3(o, 0xD800u + (cp >> 10));
      o = PutUnit3(o, 0xDC00u + (cp & 0x3FFu));
      p += 4;
    } else {
      memcpy(o, p, static_cast<size_t>(n));
      o += n;
      p += n;
    }
  }
  *o = 0;
  *copy = reinterpret_cast<char *>(out);
  return JC_OK;
}

int JC_StringPin(JNIEnv *env, jstring text, JcPinnedString *pin, int utf8) {
  *pin = JcPinnedString{nullptr, 0, nullptr, utf8};
  if (text == nullptr) return JC_OK;
  if (utf8 != 0) {
    pin->bytes = env->GetStringUTFChars(text, nullptr);
    if (pin->bytes == nullptr) return ERR_GENERAL;  // OutOfMemoryError pending
    pin->len = static_cast<int32_t>(strlen(pin->bytes));
    pin->obj = text;
    return JC_OK;
  }
  jobject array = nullptr;
  if (JC_CallRow(env, text, nullptr, JM_STRING_GET_BYTES, &array) != JC_OK) {
    if (array != nullptr) env->DeleteLocalRef(array);
    return ERR_GENERAL;
  }
  pin->obj = array;
  if (array != nullptr) {
    pin->len = env->GetArrayLength(static_cast<jbyteArray>(array));
    pin->bytes = reinterpret_cast<const char *>(
        env->GetByteArrayElements(static_cast<jbyteArray>(array), nullptr));
    if (pin->bytes == nullptr) {
      env->DeleteLocalRef(array);
      *pin = JcPinnedString{nullptr, 0, nullptr, utf8};
      return ERR_GENERAL;
    }
  }
  return JC_OK;
}

void JC_StringUnpin(JNIEnv *env, JcPinnedString *pin) {
  if (pin->bytes != nullptr) {
    if (pin->utf8 != 0) {
      env->ReleaseStringUTFChars(static_cast<jstring>(pin->obj), pin->bytes);
    } else if (pin->obj != nullptr) {
      env->ReleaseByteArrayElements(static_cast<jbyteArray>(pin->obj),
                                    reinterpret_cast<jbyte *>(const_cast<char *>(pin->bytes)),
                                    JNI_ABORT);
    }
  }
  // The byte array is the pin's own local reference; the string is the caller's.
  if (pin->utf8 == 0 && pin->obj != nullptr) env->DeleteLocalRef(pin->obj);
  *pin = JcPinnedString{nullptr, 0, nullptr, pin->utf8};
}

char *JC_StringToC(JNIEnv *env, jstring text, int utf8) {
  if (text == nullptr) return nullptr;
  if (utf8 != 0) {
    const char *chars = env->GetStringUTFChars(text, nullptr);
    if (chars == nullptr) return nullptr;
    char *copy = heap_Strdup(chars);
    env->ReleaseStringUTFChars(text, chars);
    return copy;
  }
  jobject out = nullptr;
  const int rc = JC_CallRow(env, text, nullptr, JM_STRING_GET_BYTES, &out);
  JcLocal<jbyteArray> array(env, static_cast<jbyteArray>(out));
  if (rc != JC_OK || !array) return nullptr;
  const jsize len = env->GetArrayLength(array.get());
  char *copy = static_cast<char *>(heap_Calloc(static_cast<size_t>(len) + 1, 1));
  if (copy == nullptr) return nullptr;
  env->GetByteArrayRegion(array.get(), 0, len, reinterpret_cast<jbyte *>(copy));
  return copy;
}

jstring JC_StringFromC(JNIEnv *env, const char *text, int utf8) {
  if (text == nullptr || env == nullptr) return nullptr;
  if (utf8 != 0) {
    char *modified = nullptr;
    if (JC_ModifiedUtf8(text, &modified) != JC_OK) return nullptr;
    jstring result = env->NewStringUTF(modified != nullptr ? modified : text);
    heap_Free(modified);
    return result;
  }
  return BytesToString(env, text, strlen(text));
}

jstring JC_StringFromCount(JNIEnv *env, const char *text, size_t count, int utf8) {
  if (text == nullptr || env == nullptr) return nullptr;
  if (utf8 == 0) return BytesToString(env, text, count);
  // NewStringUTF reads a NUL-terminated text; modified UTF-8 writes U+0000
  // as C0 80, which it reads as the character.
  char *copy = static_cast<char *>(heap_Malloc(2 * count + 1));
  if (copy == nullptr) return nullptr;
  size_t at = 0;
  for (size_t i = 0; i < count; i++) {
    if (text[i] == '\0') {
      copy[at++] = static_cast<char>(0xC0);
      copy[at++] = static_cast<char>(0x80);
    } else {
      copy[at++] = text[i];
    }
  }
  copy[at] = '\0';
  jstring result = JC_StringFromC(env, copy, utf8);
  heap_Free(copy);
  return result;
}

// ---------------------------------------------------------------------------
// Calls.

int JC_NullArgError(JNIEnv *env, const char *what, const char *method) {
  char text[160];
  snprintf(text, sizeof text, "NullPointerException in '%.10s'  for '%.80s' JAVA call",
           what != nullptr ? what : "null", method != nullptr ? method : "null");
  log_Write(LOG_ERROR, kSource, __LINE__, "%s", text);
  if (env != nullptr) {
    JcLocal<jclass> npe(env, env->FindClass("java/lang/NullPointerException"));
    if (npe) env->ThrowNew(npe.get(), text);
  }
  return ERR_GENERAL;
}

jobject JC_NewObjectV(JNIEnv *env, const char *className, const char *signature, va_list args) {
  if (env == nullptr || className == nullptr || signature == nullptr) return nullptr;
  JcLocal<jclass> cls(env, env->FindClass(className));
  if (!cls) return nullptr;
  jmethodID ctor = env->GetMethodID(cls.get(), "<init>", signature);
  if (ctor == nullptr) return nullptr;
  jobject obj = env->NewObjectV(cls.get(), ctor, args);
  if (env->ExceptionCheck()) {
    if (obj != nullptr) env->DeleteLocalRef(obj);
    return nullptr;
  }
  return obj;
}

namespace {

// The class and member of each constructor and static row, in the slot
// states of g_resolved: resolved by FindClass on first use, published with a
// global class reference, kept until JC_ClearMethodCache. A thread that finds
// the slot claimed by another resolves for itself without keeping anything.
Resolved g_members[JM_COUNT_];

// The row's class and member: 0 with *cls (a global reference the caller
// must not delete, or a local one in *local) and *id set; ERR_GENERAL with
// the lookup's exception pending.
int RowMember(JNIEnv *env, JcMethodId row, jclass *cls, jmethodID *id, JcLocal<jclass> *local) {
  Resolved &slot = g_members[row];
  int32_t state = slot.state.load(std::memory_order_acquire);
  if (state == kPublished) {
    *cls = slot.cls;
    *id = slot.id;
    return JC_OK;
  }
  const JcMethod &m = M(row);
  *local = JcLocal<jclass>(env, env->FindClass(m.className));
  if (!*local) return ERR_GENERAL;
  *id = m.kind == JC_STATIC ? env->GetStaticMethodID(local->get(), m.name, m.signature)
                            : env->GetMethodID(local->get(), m.name, m.signature);
  if (*id == nullptr || env->ExceptionCheck()) return ERR_GENERAL;
  *cls = local->get();
  if (state == kEmpty && slot.state.compare_exchange_strong(state, kClaimed, std::memory_order_acquire)) {
    slot.cls = static_cast<jclass>(env->NewGlobalRef(local->get()));
    slot.id = *id;
    // Without a reference the slot stays claimed (looked up each time) until the clear.
    if (slot.cls != nullptr) slot.state.store(kPublished, std::memory_order_release);
  }
  return JC_OK;
}

}  // namespace

jobject JC_NewObjectRow(JNIEnv *env, JcMethodId row, ...) {
  if (env == nullptr || M(row).kind != JC_CONSTRUCTOR) return nullptr;
  jclass cls = nullptr;
  jmethodID ctor = nullptr;
  JcLocal<jclass> local;
  if (RowMember(env, row, &cls, &ctor, &local) != JC_OK) return nullptr;
  va_list args;
  va_start(args, row);
  jobject obj = env->NewObjectV(cls, ctor, args);
  va_end(args);
  if (env->ExceptionCheck()) {
    if (obj != nullptr) env->DeleteLocalRef(obj);
    return nullptr;
  }
  return obj;
}

int JC_CallStaticObjectRow(JNIEnv *env, JcMethodId row, jobject *out, ...) {
  *out = nullptr;
  if (env == nullptr) return JC_NullArgError(env, "env", M(row).name);
  if (M(row).kind != JC_STATIC) return JC_NullArgError(env, "static", M(row).name);
  jclass cls = nullptr;
  jmethodID id = nullptr;
  JcLocal<jclass> local;
  if (RowMember(env, row, &cls, &id, &local) != JC_OK) return ERR_GENERAL;
  va_list args;
  va_start(args, out);
  jobject value = env->CallStaticObjectMethodV(cls, id, args);
  va_end(args);
  if (env->ExceptionCheck()) {
    if (value != nullptr) env->DeleteLocalRef(value);
    return ERR_GENERAL;
  }
  *out = value;
  return JC_OK;
}

jclass JC_RowClass(JNIEnv *env, JcMethodId row) {
  if (env == nullptr || M(row).kind == JC_INSTANCE) return nullptr;
  jclass cls = nullptr;
  jmethodID id = nullptr;
  JcLocal<jclass> local;
  if (RowMember(env, row, &cls, &id, &local) != JC_OK) return nullptr;
  return local ? local.release() : static_cast<jclass>(env->NewLocalRef(cls));
}

jobject JC_NewObject(JNIEnv *env, const char *className, const char *signature, ...) {
  va_list args;
  va_start(args, signature);
  jobject obj = JC_NewObjectV(env, className, signature, args);
  va_end(args);
  return obj;
}

template <typename T>
int JC_CallMethodV(JNIEnv *env, jobject target, jclass cls, const char *method,
                   const char *signature, T *out, va_list args) {
  jmethodID id = nullptr;
  const int rc = ResolveMethod(env, target, cls, method, signature, &id);
  if (rc != JC_OK) return rc;
  return Invoke(env, target, id, out, args);
}

template <typename T>
int JC_CallRowV(JNIEnv *env, jobject target, jclass cls, JcMethodId row, T *out, va_list args) {
  jmethodID id = nullptr;
  const int rc = ResolveRow(env, target, cls, row, &id);
  if (rc != JC_OK) return rc;
  return Invoke(env, target, id, out, args);
}

template <typename T>
int JC_CallRow(JNIEnv *env, jobject target, jclass cls, JcMethodId row, T *out, ...) {
  va_list args;
  va_start(args, out);
  const int rc = JC_CallRowV<T>(env, target, cls, row, out, args);
  va_end(args);
  return rc;
}

#define JC_ROW_TYPE(T)                                                                   \
  template int JC_CallRowV<T>(JNIEnv *, jobject, jclass, JcMethodId, T *, va_list);      \
  template int JC_CallRow<T>(JNIEnv *, jobject, jclass, JcMethodId, T *, ...);
JC_ROW_TYPE(jobject)
JC_ROW_TYPE(jboolean)
JC_ROW_TYPE(jbyte)
JC_ROW_TYPE(jchar)
JC_ROW_TYPE(jshort)
JC_ROW_TYPE(jint)
JC_ROW_TYPE(jlong)
JC_ROW_TYPE(jfloat)
JC_ROW_TYPE(jdouble)
JC_ROW_TYPE(void)
#undef JC_ROW_TYPE

namespace {
void ClearSlot(JNIEnv *env, Resolved &slot) {
  if (slot.state.load(std::memory_order_acquire) == kEmpty) return;
  if (env != nullptr && slot.cls != nullptr) env->DeleteGlobalRef(slot.cls);
  slot.cls = nullptr;
  slot.id = nullptr;
  slot.state.store(kEmpty, std::memory_order_release);
}
}  // namespace

void JC_ClearMethodCache(JNIEnv *env) {
  for (Resolved &slot : g_declared) ClearSlot(env, slot);
  for (Resolved &slot : g_members) ClearSlot(env, slot);
  for (auto &row : g_resolved) {
    for (Resolved &slot : row) ClearSlot(env, slot);
  }
}

template int JC_CallMethodV<jobject>(JNIEnv *, jobject, jclass, const char *, const char *,
                                     jobject *, va_list);
template int JC_CallMethodV<jboolean>(JNIEnv *, jobject, jclass, const char *, const char *,
                                      jboolean *, va_list);
template int JC_CallMethodV<jbyte>(JNIEnv *, jobject, jclass, const char *, const char *,
                                   jbyte *, va_list);
template int JC_CallMethodV<jchar>(JNIEnv *, jobject, jclass, const char *, const char *,
                                   jchar *, va_list);
template int JC_CallMethodV<jshort>(JNIEnv *, jobject, jclass, const char *, const char *,
                                    jshort *, va_list);
template int JC_CallMethodV<jint>(JNIEnv *, jobject, jclass, const char *, const char *, jint *,
                                  va_list);
template int JC_CallMethodV<jlong>(JNIEnv *, jobject, jclass, const char *, const char *,
                                   jlong *, va_list);
template int JC_CallMethodV<jfloat>(JNIEnv *, jobject, jclass, const char *, const char *,
                                    jfloat *, va_list);
template int JC_CallMethodV<jdouble>(JNIEnv *, jobject, jclass, const char *, const char *,
                                     jdouble *, va_list);
template int JC_CallMethodV<void>(JNIEnv *, jobject, jclass, const char *, const char *, void *,
                                  va_list);

// Each member of the family is the typed template behind a variable argument list.
#define JC_CALL_MEMBER(Name, T)                                                             \
  int Name(JNIEnv *env, jobject target, jclass cls, const char *method,                     \
           const char *signature, T *out, ...) {                                            \
    va_list args;                                                                           \
    va_start(args, out);                                                                    \
    const int rc = JC_CallMethodV<T>(env, target, cls, method, signature, out, args);       \
    va_end(args);                                                                           \
    return rc;                                                                              \
  }
JC_CALL_MEMBER(JC_CallObjectMethod, jobject)
JC_CALL_MEMBER(JC_CallBooleanMethod, jboolean)
JC_CALL_MEMBER(JC_CallByteMethod, jbyte)
JC_CALL_MEMBER(JC_CallCharMethod, jchar)
JC_CALL_MEMBER(JC_CallShortMethod, jshort)
JC_CALL_MEMBER(JC_CallIntMethod, jint)
JC_CALL_MEMBER(JC_CallLongMethod, jlong)
JC_CALL_MEMBER(JC_CallFloatMethod, jfloat)
JC_CALL_MEMBER(JC_CallDoubleMethod, jdouble)
#undef JC_CALL_MEMBER

int JC_CallVoidMethod(JNIEnv *env, jobject target, jclass cls, const char *method,
                      const char *signature, ...) {
  va_list args;
  va_start(args, signature);
  const int rc = JC_CallMethodV<void>(env, target, cls, method, signature, nullptr, args);
  va_end(args);
  return rc;
}

jclass JC_LoadClass(AgentConnRec *conn, jobject loader, const char *className) {
  if (conn == nullptr || conn->env == nullptr || className == nullptr) return nullptr;
  JNIEnv *env = conn->env;
  if (loader == nullptr) return env->FindClass(className);

  char *dotted = heap_Strdup(className);
  if (dotted == nullptr) return nullptr;
  for (char *p = dotted; *p != '\0'; ++p)
    if (*p == '/') *p = '.';
  JcLocal<jstring> name(env, JC_StringFromC(env, dotted, 0));
  heap_Free(dotted);
  if (!name || CheckException(env, conn->wide, &conn->errors) != JC_OK) return nullptr;

  const JcMethod &m = M(JM_CLASSLOADER_LOAD_CLASS);
  jobject cls = nullptr;
  if (JC_CallObjectMethod(env, loader, nullptr, m.name, m.signature, &cls, name.get()) != JC_OK) {
    if (cls != nullptr) env->DeleteLocalRef(cls);
    return nullptr;
  }
  return static_cast<jclass>(cls);
}

// ---------------------------------------------------------------------------
// CheckException.

int CheckException(JNIEnv *env, int utf8, AgentErrorList *list) {
  if (env == nullptr) {
    log_Write(LOG_ERROR, kSource, __LINE__, "Environment is null in JAVA Calls");
    return ERR_GENERAL;
  }
  if (!env->ExceptionCheck()) return JC_OK;
  JcLocal<jthrowable> exc(env, env->ExceptionOccurred());
  env->ExceptionClear();

  JavaError err;
  Kind kind = Kind::kOther;
  if (Classify(env, exc.get(), &err, &kind)) {
    if (kind == Kind::kWarning) {
      exc.reset();
      env->ExceptionClear();
      return JC_OK;  // nothing is recorded for a warning
    }
    const bool sql = kind == Kind::kSqlException;
    if (!sql || SqlStateAndCode(env, exc.get(), utf8, &err))
      MessageOf(env, exc.get(), utf8, sql, &err);
  }
  exc.reset();
  env->ExceptionClear();

  // The failure texts are constants and the posting rewrites its message.
  char failure[64];
  char *message = err.message;
  if (err.failure != nullptr) {
    snprintf(failure, sizeof failure, "%s", err.failure);
    message = failure;
  }
  int32_t number = 0;
  JDBC_PostJavaError(&number, err.state, message, err.native, list);
  heap_Free(err.message);
  return number;
}
