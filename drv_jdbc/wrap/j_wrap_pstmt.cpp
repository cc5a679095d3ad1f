// PreparedStatement wrappers (see j_wrap_pstmt.h). Every wrapper is one Java
// call through the typed call core (JW_Call), named by its row of
// j_methods.def; the
// references it makes are scoped (JcLocal), so each is deleted exactly once.
#include "drv_jdbc/wrap/j_wrap_pstmt.h"

#include <cstdarg>
#include <cstring>

#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"

const char *const jc_ValueClassMessages[8] = {
    "Can't find BigDecimal class", "Can't find <init> class in BigDecimal class",
    "Can't find Date class",       "Can't find <init> class in Date class",
    "Can't find Time class",       "Can't find <init> class in Time class",
    "Can't find Timestamp class",  "Can't find <init> class in Timestamp class",
};

namespace {

constexpr char kSource[] = "drv_jdbc/wrap/j_wrap_pstmt.cpp";

// The four value types, in the order of jc_ValueClassMessages.
enum ValueType { kBigDecimal = 0, kDate = 1, kTime = 2, kTimestamp = 3 };

// A Java string of count bytes of text in mode utf8 (a null text is ""). A
// NUL byte inside is a character of the value, not its end. 0 with *out
// set; ERR_GENERAL when the string cannot be made (nothing recorded,
// nothing left pending).
int MakeString(AgentStmtRec *stmt, const char *text, int32_t count, int32_t utf8,
               JcLocal<jstring> *out) {
  const size_t n = text != nullptr && count > 0 ? static_cast<size_t>(count) : 0;
  JNIEnv *env = stmt->env;
  *out = JcLocal<jstring>(env, JC_StringFromCount(env, n > 0 ? text : "", n, utf8));
  if (!*out) {
    if (env != nullptr) env->ExceptionClear();
    return ERR_GENERAL;
  }
  if (JW_Failed(JW_Of(stmt)) != 0) return ERR_GENERAL;
  return 0;
}

// A Java byte array holding count bytes. 0 with *out set; ERR_NO_MEMORY when
// the array cannot be made; else the number of the copy's failure.
int MakeBytes(AgentStmtRec *stmt, const void *bytes, uint32_t count, JcLocal<jbyteArray> *out) {
  JNIEnv *env = stmt->env;
  if (env == nullptr) return ERR_GENERAL;
  const jsize n = bytes != nullptr ? static_cast<jsize>(count) : 0;
  *out = JcLocal<jbyteArray>(env, env->NewByteArray(n));
  if (!*out) {
    env->ExceptionClear();
    return ERR_NO_MEMORY;
  }
  if (n > 0) env->SetByteArrayRegion(out->get(), 0, n, static_cast<const jbyte *>(bytes));
  return JW_Failed(JW_Of(stmt));
}

// Logs and posts the value type's missing class or constructor message.
int MissingValueClass(AgentStmtRec *stmt, ValueType type, bool constructor) {
  stmt->env->ExceptionClear();
  const char *text = jc_ValueClassMessages[type * 2 + (constructor ? 1 : 0)];
  log_Write(LOG_ERROR, kSource, __LINE__, "%s", text);
  JDBC_PostErrorText(&stmt->errors, text, ERR_GENERAL);
  return ERR_GENERAL;
}

// new <value type>(args...) with the constructor row ctor. 0 with *out set;
// 15 when the class or constructor is missing (message posted) or the
// constructor fails (its exception recorded).
int NewValue(AgentStmtRec *stmt, ValueType type, JcMethodId ctor, JcLocal<jobject> *out, ...) {
  JNIEnv *env = stmt->env;
  if (env == nullptr) return ERR_GENERAL;
  const JcMethod &m = jc_Methods[ctor];
  JcLocal<jclass> cls(env, env->FindClass(m.className));
  if (!cls) return MissingValueClass(stmt, type, false);
  jmethodID init = env->GetMethodID(cls.get(), m.name, m.signature);
  if (init == nullptr) return MissingValueClass(stmt, type, true);
  va_list args;
  va_start(args, out);
  *out = JcLocal<jobject>(env, env->NewObjectV(cls.get(), init, args));
  va_end(args);
  const int rc = JW_Failed(JW_Of(stmt));
  if (!*out || rc != 0) return ERR_GENERAL;
  return 0;
}

// Binds a value object with the setter row setter.
int SetValue(AgentStmtRec *stmt, jobject pstmt, JcMethodId setter, int32_t index, jobject value) {
  return JW_Call<void>(JW_Of(stmt), pstmt, nullptr, setter, nullptr, static_cast<jint>(index),
                       value);
}

// A setter of one scalar argument (passed with C's promotions).
template <typename A>
int SetScalar(AgentStmtRec *stmt, jobject pstmt, JcMethodId setter, int32_t index, A value) {
  return JW_Call<void>(JW_Of(stmt), pstmt, nullptr, setter, nullptr, static_cast<jint>(index),
                       value);
}

}  // namespace

int JC_PstmtClearParameters(AgentStmtRec *stmt, jobject pstmt) {
  (void)JW_Try<void>(stmt->env, pstmt, JM_PSTMT_CLEAR_PARAMETERS, nullptr);
  return 0;
}

int JC_PstmtExecute(AgentStmtRec *stmt, jobject pstmt, uint8_t *isResultSet) {
  jboolean result = JNI_FALSE;
  const int rc = JW_Call(JW_Of(stmt), pstmt, nullptr, JM_PSTMT_EXECUTE, &result);
  if (rc != 0) return rc;
  *isResultSet = result != JNI_FALSE ? 1 : 0;
  return 0;
}

int JC_PstmtGetMetaData(AgentStmtRec *stmt, jobject pstmt, jobject *out) {
  *out = nullptr;
  const int rc = JW_Call(JW_Of(stmt), pstmt, nullptr, JM_PSTMT_GET_METADATA, out);
  if (rc == 0) return 0;
  if (*out != nullptr) stmt->env->DeleteLocalRef(*out);
  *out = nullptr;
  return rc;
}

int JC_PstmtGetResultSet(AgentStmtRec *stmt, jobject pstmt, jobject *out) {
  *out = nullptr;
  return JW_Call(JW_Of(stmt), pstmt, nullptr, JM_PSTMT_GET_RESULT_SET, out);
}

int JC_PstmtSetNull(AgentStmtRec *stmt, jobject pstmt, int32_t index, int32_t sqlType) {
  return SetScalar(stmt, pstmt, JM_PSTMT_SET_NULL, index, static_cast<jint>(sqlType));
}

int JC_PstmtSetBigDecimal(AgentStmtRec *stmt, jobject pstmt, int32_t index, const char *text,
                          int32_t count, int32_t utf8) {
  JcLocal<jstring> str;
  int rc = MakeString(stmt, text, count, utf8, &str);
  if (rc != 0) return rc;
  JcLocal<jobject> value;
  rc = NewValue(stmt, kBigDecimal, JM_BIG_DECIMAL_NEW, &value, str.get());
  if (rc != 0) return rc;
  return SetValue(stmt, pstmt, JM_PSTMT_SET_BIG_DECIMAL, index, value.get());
}

int JC_PstmtSetString(AgentStmtRec *stmt, jobject pstmt, int32_t index, const char *text,
                      int32_t count, int32_t utf8) {
  JcLocal<jstring> str;
  const int rc = MakeString(stmt, text, count, utf8, &str);
  if (rc != 0) return rc;
  return SetValue(stmt, pstmt, JM_PSTMT_SET_STRING, index, str.get());
}

// Long text goes as a character stream: a StringReader over the string, with
// the string's length in UTF-16 units. (An ASCII stream over the string's
// bytes would make the database read every byte as one ASCII character and
// lose all non-ASCII text without an error.)
int JC_PstmtSetCharacterStream(AgentStmtRec *stmt, jobject pstmt, int32_t index,
                               const char *text, int32_t count, int32_t utf8) {
  JcLocal<jstring> str;
  const int rc = MakeString(stmt, text, count, utf8, &str);
  if (rc != 0) return rc;
  JNIEnv *env = stmt->env;
  AgentConnRec *conn = stmt->conn;
  if (conn != nullptr && conn->useAsciiStream != 0) {
    const JcMethod &m = jc_Methods[JM_STRING_READER_NEW];
    JcLocal<jobject> reader(env, JC_NewObject(env, m.className, m.signature, str.get()));
    if (!reader) return JW_Failed(JW_Of(stmt));
    const jint length = env->GetStringLength(str.get());
    if (JW_Try<void>(env, pstmt, JM_PSTMT_SET_CHARACTER_STREAM, nullptr, static_cast<jint>(index),
                     reader.get(), length))
      return 0;
    conn->useAsciiStream = 0;  // for the rest of the connection's life
  }
  return SetValue(stmt, pstmt, JM_PSTMT_SET_STRING, index, str.get());
}

int JC_PstmtSetBytes(AgentStmtRec *stmt, jobject pstmt, int32_t index, const void *bytes,
                     uint32_t count) {
  JcLocal<jbyteArray> array;
  const int rc = MakeBytes(stmt, bytes, count, &array);
  if (rc == ERR_NO_MEMORY) return rc;
  if (rc != 0) return ERR_GENERAL;
  return SetValue(stmt, pstmt, JM_PSTMT_SET_BYTES, index, array.get());
}

int JC_PstmtSetTextArray(AgentStmtRec *stmt, jobject pstmt, int32_t index, const char *typeName,
                         const char *const *texts, const int32_t *lengths, const int32_t *utf8, int32_t count) {
  JNIEnv *env = stmt->env;
  if (env == nullptr || stmt->jConnRef == nullptr || *stmt->jConnRef == nullptr || count < 0) return ERR_GENERAL;
  JcLocal<jclass> stringClass(env, JC_RowClass(env, JM_STRING_FROM_BYTES));
  if (!stringClass) return JW_Bail(env, ERR_GENERAL);
  JcLocal<jobjectArray> elements(env, env->NewObjectArray(count, stringClass.get(), nullptr));
  if (!elements) return JW_Bail(env, ERR_NO_MEMORY);
  for (int32_t i = 0; i < count; ++i) {
    if (texts[i] == nullptr) continue;  // a NULL element
    JcLocal<jstring> text;
    if (const int rc = MakeString(stmt, texts[i], lengths[i], utf8[i], &text); rc != 0) return rc;
    env->SetObjectArrayElement(elements.get(), i, text.get());
    if (const int rc = JW_Failed(JW_Of(stmt)); rc != 0) return rc;
  }
  JcLocal<jstring> type;
  if (const int rc = JW_Text(JW_Of(stmt), typeName, &type); rc != 0) return rc;
  jobject made = nullptr;
  if (const int rc = JW_Call<jobject>(JW_Of(stmt), *stmt->jConnRef, nullptr, JM_CONN_CREATE_ARRAY_OF, &made,
                                      type.get(), elements.get());
      rc != 0)
    return rc;
  JcLocal<jobject> array(env, made);
  return SetValue(stmt, pstmt, JM_PSTMT_SET_ARRAY, index, array.get());
}

int JC_PstmtSetBinaryStream(AgentStmtRec *stmt, jobject pstmt, int32_t index, const void *bytes,
                            uint32_t count) {
  JcLocal<jbyteArray> array;
  const int rc = MakeBytes(stmt, bytes, count, &array);
  if (rc != 0) return rc;
  JNIEnv *env = stmt->env;
  AgentConnRec *conn = stmt->conn;
  if (conn != nullptr && conn->useBinaryStream != 0) {
    const JcMethod &m = jc_Methods[JM_BYTE_STREAM_NEW];
    JcLocal<jobject> stream(env, JC_NewObject(env, m.className, m.signature, array.get()));
    if (!stream) return JW_Failed(JW_Of(stmt));
    const jint length = env->GetArrayLength(array.get());
    if (JW_Try<void>(env, pstmt, JM_PSTMT_SET_BINARY_STREAM, nullptr, static_cast<jint>(index),
                     stream.get(), length))
      return 0;
    conn->useBinaryStream = 0;
  }
  return SetValue(stmt, pstmt, JM_PSTMT_SET_BYTES, index, array.get());
}

int JC_PstmtSetBoolean(AgentStmtRec *stmt, jobject pstmt, int32_t index, int32_t value) {
  return SetScalar(stmt, pstmt, JM_PSTMT_SET_BOOLEAN, index,
                   static_cast<jboolean>(value != 0 ? JNI_TRUE : JNI_FALSE));
}
int JC_PstmtSetByte(AgentStmtRec *stmt, jobject pstmt, int32_t index, int8_t value) {
  return SetScalar(stmt, pstmt, JM_PSTMT_SET_BYTE, index, static_cast<jbyte>(value));
}
int JC_PstmtSetShort(AgentStmtRec *stmt, jobject pstmt, int32_t index, int16_t value) {
  return SetScalar(stmt, pstmt, JM_PSTMT_SET_SHORT, index, static_cast<jshort>(value));
}
int JC_PstmtSetInt(AgentStmtRec *stmt, jobject pstmt, int32_t index, int32_t value) {
  return SetScalar(stmt, pstmt, JM_PSTMT_SET_INT, index, static_cast<jint>(value));
}
int JC_PstmtSetLong(AgentStmtRec *stmt, jobject pstmt, int32_t index, int64_t value) {
  return SetScalar(stmt, pstmt, JM_PSTMT_SET_LONG, index, static_cast<jlong>(value));
}
int JC_PstmtSetFloat(AgentStmtRec *stmt, jobject pstmt, int32_t index, float value) {
  // A jfloat travels through the variable arguments as a double.
  return SetScalar(stmt, pstmt, JM_PSTMT_SET_FLOAT, index, static_cast<double>(value));
}
int JC_PstmtSetDouble(AgentStmtRec *stmt, jobject pstmt, int32_t index, double value) {
  return SetScalar(stmt, pstmt, JM_PSTMT_SET_DOUBLE, index, static_cast<jdouble>(value));
}

int JC_PstmtSetDate(AgentStmtRec *stmt, jobject pstmt, int32_t index, const TIMESTAMP_STRUCT *ts) {
  JcLocal<jobject> value;
  const int rc = NewValue(stmt, kDate, JM_SQL_DATE_NEW, &value,
                          static_cast<jint>(ts->year) - 1900, static_cast<jint>(ts->month) - 1,
                          static_cast<jint>(ts->day));
  if (rc != 0) return rc;
  return SetValue(stmt, pstmt, JM_PSTMT_SET_DATE, index, value.get());
}

int JC_PstmtSetTime(AgentStmtRec *stmt, jobject pstmt, int32_t index, const TIMESTAMP_STRUCT *ts) {
  JcLocal<jobject> value;
  const int rc = NewValue(stmt, kTime, JM_SQL_TIME_NEW, &value, static_cast<jint>(ts->hour),
                          static_cast<jint>(ts->minute), static_cast<jint>(ts->second));
  if (rc != 0) return rc;
  return SetValue(stmt, pstmt, JM_PSTMT_SET_TIME, index, value.get());
}

int JC_PstmtSetTimestamp(AgentStmtRec *stmt, jobject pstmt, int32_t index,
                         const TIMESTAMP_STRUCT *ts) {
  JcLocal<jobject> value;
  const int rc = NewValue(stmt, kTimestamp, JM_SQL_TIMESTAMP_NEW, &value,
                          static_cast<jint>(ts->year) - 1900, static_cast<jint>(ts->month) - 1,
                          static_cast<jint>(ts->day), static_cast<jint>(ts->hour),
                          static_cast<jint>(ts->minute), static_cast<jint>(ts->second),
                          static_cast<jint>(ts->fraction));
  if (rc != 0) return rc;
  return SetValue(stmt, pstmt, JM_PSTMT_SET_TIMESTAMP, index, value.get());
}
