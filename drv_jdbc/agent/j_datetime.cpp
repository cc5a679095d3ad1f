// Date-time values between ODBC's structures and Java (see j_datetime.h).
#include "drv_jdbc/agent/j_datetime.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

#include "drv_jdbc/agent/j_bind.h"
#include "drv_jdbc/jni/j_classes.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "drv_jdbc/wrap/j_wrap_pstmt.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/jdbc_types.h"
#include "util/rowbuf.h"

namespace {

// new java.time value through the static factory row `of`. 0 with *out set,
// or the factory's error (recorded on the statement).
int MakeLocal(AgentStmtRec *stmt, JcMethodId of, JcLocal<jobject> *out, ...) {
  JNIEnv *env = stmt->env;
  if (env == nullptr) return ERR_GENERAL;
  // The table row supplies class, method name and signature together, so one function can serve
  // the date, time and timestamp factories.
  const JcMethod &m = jc_Methods[of];
  JcLocal<jclass> cls(env, env->FindClass(m.className));
  jmethodID factory = cls ? env->GetStaticMethodID(cls.get(), m.name, m.signature) : nullptr;
  // A failed class lookup also lands here, because factory is then null. If no Java error was
  // recorded the result becomes ERR_GENERAL, so a caller cannot mistake a missing factory for
  // success.
  if (factory == nullptr) {
    const int rc = JW_Failed(JW_Of(stmt));
    return rc != 0 ? rc : ERR_GENERAL;
  }
  // JNI reads these arguments by the row's signature and checks neither count nor type. The
  // callers therefore cast each one to jint and must pass as many as the signature names.
  va_list args;
  va_start(args, out);
  *out = JcLocal<jobject>(env, env->CallStaticObjectMethodV(cls.get(), factory, args));
  va_end(args);
  // Values the calendar does not know end here: month 13, for instance, makes the java.time
  // factory throw, and that error is what the caller gets.
  const int rc = JW_Failed(JW_Of(stmt));
  if (rc != 0) return rc;
  return *out ? 0 : ERR_GENERAL;
}

// Column index of the ResultSet rs, a timestamp with time zone, as the
// LocalDateTime of the VM's default zone (RowBlock.zonedLocal): 0 with *out
// a new local reference (null for NULL), or the error (recorded).
int ReadZoned(AgentStmtRec *stmt, jobject rs, int32_t index, jobject *out) {
  JNIEnv *env = stmt->env;
  *out = nullptr;
  jclass defined = nullptr;
  if (JC_DefineRowBlockClass(env, &defined) != 0) {
    const int rc = JW_Failed(JW_Of(stmt));
    return rc != 0 ? rc : ERR_GENERAL;
  }
  JcLocal<jclass> cls(env, defined);
  const JcMethod &m = jc_Methods[JM_ROWBLOCK_ZONED_LOCAL];
  jmethodID reader = env->GetStaticMethodID(cls.get(), m.name, m.signature);
  // The pending exception has to be dealt with before the next JNI call, hence the return ahead of
  // the static call.
  if (reader == nullptr) {
    const int rc = JW_Failed(JW_Of(stmt));
    return rc != 0 ? rc : ERR_GENERAL;
  }
  *out = env->CallStaticObjectMethod(cls.get(), reader, rs, static_cast<jint>(index));
  const int rc = JW_Failed(JW_Of(stmt));
  // On failure the reference is dropped, so a non-zero result comes with a null *out and the
  // caller has nothing to release.
  if (rc != 0 && *out != nullptr) {
    env->DeleteLocalRef(*out);
    *out = nullptr;
  }
  return rc;
}

// One int getter of a java.time value and the part it fills.
struct LocalPart {
  JcMethodId getter;
  int field;  // 0 year .. 5 second, 6 fraction (nanoseconds)
};

// The casts narrow without a check. A year of 70000 is stored as 4464 (70000 - 65536), which is
// why JDBC_GetDateTime keeps the full year aside and passes it to RB_PutYear afterwards.
void StorePart(TIMESTAMP_STRUCT *ts, int field, jint value) {
  switch (field) {
    case 0: ts->year = static_cast<SQLSMALLINT>(value); break;
    case 1: ts->month = static_cast<SQLUSMALLINT>(value); break;
    case 2: ts->day = static_cast<SQLUSMALLINT>(value); break;
    case 3: ts->hour = static_cast<SQLUSMALLINT>(value); break;
    case 4: ts->minute = static_cast<SQLUSMALLINT>(value); break;
    case 5: ts->second = static_cast<SQLUSMALLINT>(value); break;
    default: ts->fraction = static_cast<SQLUINTEGER>(value); break;
  }
}

// The rows of one table must share a class: JDBC_GetDateTime looks up the class of the first row
// and calls the other getters on it too. It also has the length 3 written out for this table and
// the next, so a new row needs a change there.
constexpr LocalPart kDateParts[] = {
    {JM_LOCAL_DATE_GET_YEAR, 0}, {JM_LOCAL_DATE_GET_MONTH, 1}, {JM_LOCAL_DATE_GET_DAY, 2}};
// There is no nanosecond row, so reading a time leaves the fraction and the date fields of the
// output as they were.
constexpr LocalPart kTimeParts[] = {
    {JM_LOCAL_TIME_GET_HOUR, 3}, {JM_LOCAL_TIME_GET_MINUTE, 4}, {JM_LOCAL_TIME_GET_SECOND, 5}};
constexpr LocalPart kTimestampParts[] = {
    {JM_LOCAL_DATE_TIME_GET_YEAR, 0},   {JM_LOCAL_DATE_TIME_GET_MONTH, 1},
    {JM_LOCAL_DATE_TIME_GET_DAY, 2},    {JM_LOCAL_DATE_TIME_GET_HOUR, 3},
    {JM_LOCAL_DATE_TIME_GET_MINUTE, 4}, {JM_LOCAL_DATE_TIME_GET_SECOND, 5},
    {JM_LOCAL_DATE_TIME_GET_NANO, 6}};

}  // namespace

AgentDateTimeMode JDBC_DateTimeModeFor(const char *productName, int32_t jdbcMajor,
                                       int32_t jdbcMinor) {
  // The version test comes first and outranks the product name. JDBC 4.1 gives ADT_LEGACY even for
  // PostgreSQL, while 4.2 and 5.0 go on to the names; 4.2 is where JDBC took in the java.time
  // types.
  if (jdbcMajor < 4 || (jdbcMajor == 4 && jdbcMinor < 2)) return ADT_LEGACY;
  const char *name = productName != nullptr ? productName : "";
  // The three name tests are case-sensitive and differ in strictness: Derby may stand anywhere in
  // the name, HSQL must begin it, and PostgreSQL must be the whole of it. A null or unknown name
  // falls through to ADT_JAVA_TIME.
  if (strstr(name, "Derby") != nullptr) return ADT_LEGACY;
  if (strncmp(name, "HSQL", 4) == 0) return ADT_TEXT_IN;
  if (strcmp(name, "PostgreSQL") == 0) return ADT_TEXT_OTHER;
  return ADT_JAVA_TIME;
}

AgentDateTimeMode JDBC_DateTimeMode(AgentStmtRec *stmt) {
  AgentConnRec *conn = stmt->conn;
  // Statements of one connection may run on several threads: the answer is
  // published once; two first askers compute the same answer.
  std::atomic_ref<int32_t> mode(conn->dateTimeMode);
  const int32_t known = mode.load(std::memory_order_acquire);
  if (known != ADT_UNDECIDED) return static_cast<AgentDateTimeMode>(known);
  JNIEnv *env = stmt->env;
  // This answer stands when there is no metadata object or one of the calls below fails. It is
  // stored like any other, so the connection is not asked again.
  AgentDateTimeMode answer = ADT_LEGACY;
  jint major = 0;
  jint minor = 0;
  jobject name = nullptr;
  if (conn->metaData != nullptr && env != nullptr &&
      JW_Try(env, conn->metaData, JM_DBMD_GET_JDBC_MAJOR_VERSION, &major) &&
      JW_Try(env, conn->metaData, JM_DBMD_GET_JDBC_MINOR_VERSION, &minor) &&
      JW_Try(env, conn->metaData, JM_DBMD_GET_DATABASE_PRODUCT_NAME, &name)) {
    JcLocal<jstring> text(env, static_cast<jstring>(name));
    char *product = text ? JC_StringToC(env, text.get(), 1) : nullptr;
    // An exception left by the string conversion must not stay pending into the caller's next JNI
    // call. A null product then counts as an empty name.
    env->ExceptionClear();
    answer = JDBC_DateTimeModeFor(product, major, minor);
    heap_Free(product);
  }
  mode.store(answer, std::memory_order_release);
  return answer;
}

// Binds a date, time or timestamp to parameter index in the form the connection's mode calls for:
// a java.sql setter, a literal as plain text, a literal typed OTHER, or a java.time object. The
// first three return from inside the switch; the java.time path follows it.
int JDBC_SetDateTime(AgentStmtRec *stmt, int32_t index, uint32_t tag, const TIMESTAMP_STRUCT *ts) {
  jobject ps = stmt->jStmt;
  switch (JDBC_DateTimeMode(stmt)) {
    case ADT_LEGACY:
      if (tag == BT_DATE) return JC_PstmtSetDate(stmt, ps, index, ts);
      if (tag == BT_TIME) return JC_PstmtSetTime(stmt, ps, index, ts);
      return JC_PstmtSetTimestamp(stmt, ps, index, ts);
    case ADT_TEXT_IN: {
      char text[40];
      const int32_t n = JB_DateTimeLiteral(*ts, tag, text, sizeof text);
      return JC_PstmtSetString(stmt, ps, index, text, n, 1);
    }
    case ADT_TEXT_OTHER: {
      char text[40];
      (void)JB_DateTimeLiteral(*ts, tag, text, sizeof text);
      JcLocal<jstring> value(stmt->env, JC_StringFromC(stmt->env, text, 1));
      if (!value) return JW_Bail(stmt->env, ERR_NO_MEMORY);
      // With type OTHER, PostgreSQL works out the parameter's type from its place in the
      // statement, instead of being told that it is character data.
      return JW_Call<void>(JW_Of(stmt), ps, nullptr, JM_PSTMT_SET_OBJECT_TYPED, nullptr,
                           static_cast<jint>(index), static_cast<jobject>(value.get()),
                           static_cast<jint>(JTYPE_OTHER));
    }
    default: break;
  }
  JcLocal<jobject> value;
  int rc = 0;
  if (tag == BT_DATE) {
    rc = MakeLocal(stmt, JM_LOCAL_DATE_OF, &value, static_cast<jint>(ts->year),
                   static_cast<jint>(ts->month), static_cast<jint>(ts->day));
  } else if (tag == BT_TIME) {
    // The last argument is the nanoseconds, fixed at 0, so ts->fraction is not sent with a time.
    rc = MakeLocal(stmt, JM_LOCAL_TIME_OF, &value, static_cast<jint>(ts->hour),
                   static_cast<jint>(ts->minute), static_cast<jint>(ts->second), static_cast<jint>(0));
  } else {
    // The fraction needs no scaling, as ODBC and LocalDateTime both count nanoseconds: 500000000
    // is half a second on either side.
    rc = MakeLocal(stmt, JM_LOCAL_DATE_TIME_OF, &value, static_cast<jint>(ts->year),
                   static_cast<jint>(ts->month), static_cast<jint>(ts->day),
                   static_cast<jint>(ts->hour), static_cast<jint>(ts->minute),
                   static_cast<jint>(ts->second), static_cast<jint>(ts->fraction));
  }
  if (rc != 0) return rc;
  return JW_Call<void>(JW_Of(stmt), ps, nullptr, JM_PSTMT_SET_OBJECT, nullptr,
                       static_cast<jint>(index), value.get());
}

// Fetches the column as one java.time object and then calls a getter for each part the tag has. If
// a getter fails midway, out keeps the parts already stored, so its contents count only when the
// result is 0.
int JDBC_GetDateTime(AgentStmtRec *stmt, jobject rs, int32_t index, uint32_t tag, bool zoned,
                     TIMESTAMP_STRUCT *out) {
  const LocalPart *parts = kTimestampParts;
  size_t count = sizeof kTimestampParts / sizeof kTimestampParts[0];
  if (tag == BT_DATE) {
    parts = kDateParts;
    count = 3;
  } else if (tag == BT_TIME) {
    parts = kTimeParts;
    count = 3;
  }
  JNIEnv *env = stmt->env;
  if (env == nullptr) return ERR_GENERAL;
  // This class serves twice: as the type requested from getObject and as the class the part
  // getters are called through.
  JcLocal<jclass> cls(env, env->FindClass(jc_Methods[parts[0].getter].className));
  if (!cls) {
    const int rc = JW_Failed(JW_Of(stmt));
    return rc != 0 ? rc : ERR_GENERAL;
  }
  jobject got = nullptr;
  // The zoned flag matters for timestamps alone. ReadZoned also delivers a LocalDateTime, so the
  // same part table fits both routes.
  if (zoned && tag == BT_TIMESTAMP) {
    if (const int rc = ReadZoned(stmt, rs, index, &got); rc != 0) return rc;
  } else if (const int rc = JW_Call(JW_Of(stmt), rs, nullptr, JM_RS_GET_OBJECT_AS, &got,
                                    static_cast<jint>(index), cls.get());
             rc != 0) {
    return rc;
  }
  JcLocal<jobject> value(env, got);
  jint year = 0;
  for (size_t i = 0; i < count; ++i) {
    jint part = 0;
    // For SQL NULL there is no object to ask, and the tag's parts are stored as zeros.
    if (value) {
      const int rc = JW_Call(JW_Of(stmt), value.get(), cls.get(), parts[i].getter, &part);
      if (rc != 0) return rc;
    }
    // The whole year is saved here, before StorePart cuts it to 16 bits.
    if (parts[i].field == 0) year = part;
    StorePart(out, parts[i].field, part);
  }
  // A year beyond the 16-bit field is kept whole in the cell's form
  // (rowbuf.h), as the block reader keeps it.
  if (tag != BT_TIME && !RB_PutYear(year, out->month, &out->year, &out->month)) return ERR_DATE_OVERFLOW;
  return 0;
}
