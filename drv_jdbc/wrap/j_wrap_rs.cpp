// ResultSet and CallableStatement wrappers (see j_wrap_rs.h). The getters
// are one family over both receivers: the getter methods have the same names
// and signatures in both interfaces and resolve on the object's own class,
// so the ResultSet rows of j_methods.def serve both; the receivers differ
// only in wasNull's method and in whether a growing cell's old block is freed.
#include "drv_jdbc/wrap/j_wrap_rs.h"

#include <cstring>
#include <type_traits>

#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"
#include "util/str.h"

namespace {

constexpr char kSource[] = "drv_jdbc/wrap/j_wrap_rs.cpp";
// The shared out-of-memory message: NoMemory logs it and posts it as a record, while
// JC_RsGetCursorName only logs it.
constexpr char kNoMemoryText[] = "Memory allocation failure";

// A scalar getter: J is the Java type, C the caller's.
template <typename J, typename C>
int GetScalar(AgentStmtRec *stmt, jobject obj, JcMethodId id, int32_t index, C *out) {
  // The Java result lands in a local first, so a failed call leaves *out as it was. JDBC getters
  // answer 0 or false for a SQL NULL, which passes here as success. objectNull is not touched and
  // still describes an earlier object getter, so only wasNull can tell.
  J value{};
  const int rc = JW_Call(JW_Of(stmt), obj, nullptr, id, &value, static_cast<jint>(index));
  if (rc != 0) return rc;
  // A jboolean is an unsigned byte; whatever nonzero value arrives is stored as exactly 1.
  if constexpr (std::is_same_v<J, jboolean>)
    *out = value != JNI_FALSE ? 1 : 0;
  else
    *out = static_cast<C>(value);
  return 0;
}

// The no-argument boolean methods (wasNull, next).
int GetFlag(AgentStmtRec *stmt, jobject obj, JcMethodId id, uint8_t *out) {
  // *out is written on success only, so callers must look at the return code before they read the
  // flag.
  jboolean value = JNI_FALSE;
  const int rc = JW_Call(JW_Of(stmt), obj, nullptr, id, &value);
  if (rc != 0) return rc;
  *out = value != JNI_FALSE ? 1 : 0;
  return 0;
}

// getString / getBytes as a scoped local reference. Records on the
// statement whether the answer was a null reference (a SQL NULL), so the
// fetch needs no wasNull after an object getter.
template <typename R>
int GetObject(AgentStmtRec *stmt, jobject obj, JcMethodId id, int32_t index, JcLocal<R> *out) {
  // Whatever reference the call leaves is handed to the scoped holder before rc is looked at, so
  // the early returns in the callers need no cleanup of their own.
  jobject value = nullptr;
  const int rc = JW_Call(JW_Of(stmt), obj, nullptr, id, &value, static_cast<jint>(index));
  *out = JcLocal<R>(stmt->env, static_cast<R>(value));
  // A failed call stores -1, so it can be taken neither for a NULL (1) nor for a value (0).
  stmt->objectNull = static_cast<int8_t>(rc != 0 ? -1 : value == nullptr ? 1 : 0);
  return rc;
}

// Posts and logs the growing getters' out-of-memory message: 15.
int NoMemory(AgentStmtRec *stmt) {
  // A failed string pin can leave a Java exception pending. It has to go before further JNI calls
  // are made, and the wrappers promise to return with none.
  if (stmt->env != nullptr) stmt->env->ExceptionClear();
  log_Write(LOG_ERROR, kSource, __LINE__, "%s", kNoMemoryText);
  JDBC_PostErrorText(&stmt->errors, kNoMemoryText, ERR_GENERAL);
  return ERR_GENERAL;
}

// Frees a CallableStatement cell's input copy before a value is stored.
void ReleaseCell(JcReceiver receiver, LongCell *cell) {
  // Callers come here only once the new value is known to be non-NULL, so a NULL output keeps its
  // old block. Clearing ptr and len along with the free means a later failure cannot leave the
  // cell pointing at released memory.
  if (receiver != JcReceiver::kCallable) return;
  heap_Free(cell->ptr);
  cell->ptr = nullptr;
  cell->len = 0;
}

// Copies str (NULL: an empty value) into buffer as GetFixedText does.
int CopyFixedText(AgentStmtRec *stmt, const JcLocal<jstring> &str, char *buffer, int32_t size,
                  int32_t *outLength) {
  *outLength = 0;
  // The buffer is terminated before anything can return, so a NULL value and a failed pin both
  // leave an empty string. With size 0 or less nothing may be written.
  if (size > 0) buffer[0] = '\0';
  if (!str) return 0;
  JcPinnedString pin;
  // The pinned bytes are valid only until JC_StringUnpin, so the copy is made in between. A failed
  // pin returns 15 without posting a record, unlike NoMemory.
  if (JC_StringPin(stmt->env, str.get(), &pin, 0) != 0) {
    stmt->env->ExceptionClear();
    return ERR_GENERAL;
  }
  *outLength = JW_CopyFixed(pin.bytes, pin.len, buffer, size);
  JC_StringUnpin(stmt->env, &pin);
  return 0;
}

// When the Java call itself fails, this returns before buffer or *outLength is written; only a
// successful call, NULL included, sets them.
int GetFixedText(AgentStmtRec *stmt, jobject obj, int32_t index, char *buffer, int32_t size,
                 int32_t *outLength) {
  JcLocal<jstring> str;
  const int rc = GetObject(stmt, obj, JM_RS_GET_STRING, index, &str);
  if (rc != 0) return rc;
  return CopyFixedText(stmt, str, buffer, size, outLength);
}

int GetFixedWide(AgentStmtRec *stmt, jobject obj, int32_t index, SQLWCHAR *buffer, int32_t size,
                 int32_t *outLength) {
  JcLocal<jstring> str;
  const int rc = GetObject(stmt, obj, JM_RS_GET_STRING, index, &str);
  if (rc != 0) return rc;
  *outLength = 0;
  if (size > 0) buffer[0] = 0;
  // A NULL value ends here with length 0 and, if there is room, a lone terminator. Past this point
  // size is at least 1, so size - 1 cannot go negative.
  if (!str || size <= 0) return 0;
  JNIEnv *env = stmt->env;
  const jsize len = env->GetStringLength(str.get());
  // One unit is kept back for the terminator: with size 5 and an 8-unit string n is 4; with a
  // 3-unit string it is 3.
  jsize n = len < size - 1 ? len : size - 1;
  if (n > 0) {
    env->GetStringRegion(str.get(), 0, n, reinterpret_cast<jchar *>(buffer));
    // If those 4 units end on a high surrogate, n drops to 3 and the terminator below overwrites
    // the stray half. The n < len test limits this to strings that were cut; an uncut string is
    // kept unit for unit.
    if (n < len && buffer[n - 1] >= 0xD800u && buffer[n - 1] <= 0xDBFFu) --n;  // partner cut off
  }
  // GetStringRegion adds no terminator. n is at most size - 1, so this write stays inside the
  // buffer.
  buffer[n] = 0;
  *outLength = n;
  return 0;
}

int GetFixedBytes(AgentStmtRec *stmt, jobject obj, int32_t index, void *buffer, int32_t size,
                  int32_t *outLength) {
  JcLocal<jbyteArray> array;
  const int rc = GetObject(stmt, obj, JM_RS_GET_BYTES, index, &array);
  if (rc != 0) return rc;
  jsize count = 0;
  if (array) {
    const jsize len = stmt->env->GetArrayLength(array.get());
    // The smaller of the two lengths, never negative: 10 bytes into size 4 copy 4, 4 bytes into
    // size 10 copy 4, and a size of 0 or less copies none.
    count = len < size ? len : (size > 0 ? size : 0);
    if (count > 0) {
      stmt->env->GetByteArrayRegion(array.get(), 0, count, static_cast<jbyte *>(buffer));
      // Turns an exception from the region copy into an error code before the padding is done;
      // *outLength is then left unset.
      const int copied = JW_Failed(JW_Of(stmt));
      if (copied != 0) return copied;
    }
  }
  // Pads behind the data, for example 6 zero bytes after 4 in a buffer of 10. For a NULL value
  // count is 0 and the whole buffer is zeroed.
  if (size > count) memset(static_cast<char *>(buffer) + count, 0, static_cast<size_t>(size - count));
  *outLength = count;
  return 0;
}

int GetLongText(AgentStmtRec *stmt, jobject obj, int32_t index, LongCell *cell, JcReceiver receiver) {
  JcLocal<jstring> str;
  const int rc = GetObject(stmt, obj, JM_RS_GET_STRING, index, &str);
  if (rc != 0) return rc;
  // This test must stay ahead of ReleaseCell: a NULL value keeps the cell's block and only sets
  // its length to 0.
  if (!str) {
    cell->len = 0;
    return 0;
  }
  ReleaseCell(receiver, cell);
  JcPinnedString pin;
  if (JC_StringPin(stmt->env, str.get(), &pin, 0) != 0) return NoMemory(stmt);
  // The cell takes ownership of this block. The extra zeroed byte terminates the text, and an
  // empty string still gets a block of one byte.
  char *data = static_cast<char *>(heap_Calloc(static_cast<size_t>(pin.len) + 1, 1));
  if (data == nullptr) {
    // The pin is given back on this path too, and before NoMemory clears the exception state and
    // posts.
    JC_StringUnpin(stmt->env, &pin);
    // Needed for the ResultSet receiver, for which ReleaseCell does nothing.
    cell->ptr = nullptr;
    return NoMemory(stmt);
  }
  if (pin.len > 0) memcpy(data, pin.bytes, static_cast<size_t>(pin.len));
  cell->ptr = data;
  cell->len = pin.len;
  JC_StringUnpin(stmt->env, &pin);
  return 0;
}

int GetLongWide(AgentStmtRec *stmt, jobject obj, int32_t index, LongCell *cell, JcReceiver receiver) {
  JcLocal<jstring> str;
  const int rc = GetObject(stmt, obj, JM_RS_GET_STRING, index, &str);
  if (rc != 0) return rc;
  if (!str) {
    cell->len = 0;
    return 0;
  }
  ReleaseCell(receiver, cell);
  JNIEnv *env = stmt->env;
  const jsize len = env->GetStringLength(str.get());
  // Lengths here are in 16-bit units: a 3-unit string gets 4 zeroed units, the last one serving as
  // terminator, and len becomes 3.
  SQLWCHAR *data = static_cast<SQLWCHAR *>(heap_Calloc(static_cast<size_t>(len) + 1, sizeof(SQLWCHAR)));
  if (data == nullptr) {
    cell->ptr = nullptr;
    return NoMemory(stmt);
  }
  if (len > 0) env->GetStringRegion(str.get(), 0, len, reinterpret_cast<jchar *>(data));
  cell->ptr = data;
  cell->len = len;
  return 0;
}

int GetLongBytes(AgentStmtRec *stmt, jobject obj, int32_t index, LongCell *cell, JcReceiver receiver) {
  JcLocal<jbyteArray> array;
  const int rc = GetObject(stmt, obj, JM_RS_GET_BYTES, index, &array);
  if (rc != 0) return rc;
  if (!array) {
    cell->len = 0;
    return 0;
  }
  ReleaseCell(receiver, cell);
  JNIEnv *env = stmt->env;
  const jsize len = env->GetArrayLength(array.get());
  // As with text, one byte more than the data, so an empty array still yields a block, with len 0.
  jbyte *data = static_cast<jbyte *>(heap_Calloc(static_cast<size_t>(len) + 1, 1));
  if (data == nullptr) {
    cell->ptr = nullptr;
    return NoMemory(stmt);
  }
  if (len > 0) env->GetByteArrayRegion(array.get(), 0, len, data);
  // The block is not in the cell yet, so on failure it is freed here and the cell never points at
  // partly copied data.
  const int copied = JW_Failed(JW_Of(stmt));
  if (copied != 0) {
    heap_Free(data);
    cell->ptr = nullptr;
    return copied;
  }
  cell->ptr = data;
  cell->len = len;
  return 0;
}

// One int getter of a date, time or timestamp value and where it goes.
struct DatePart {
  // Each table row sets exactly one of the two output pointers and leaves the other null;
  // GetDateParts stores through the one that is set.
  JcMethodId method;
  int32_t add;        // added to the getter's result
  uint16_t *part16;   // a 16-bit output (low 16 bits kept), or
  uint32_t *part32;   // the 32-bit fraction
};

// Calls getter, then the parts' int getters in order, each stored before the
// next call; a NULL value zeroes every output.
int GetDateParts(AgentStmtRec *stmt, jobject obj, JcMethodId getter, int32_t index,
                 const DatePart *parts, int count) {
  JcLocal<jobject> value;
  const int rc = GetObject(stmt, obj, getter, index, &value);
  if (rc != 0) return rc;
  // A NULL succeeds with all parts zero, such as year 0, month 0, day 0; the objectNull value of 1
  // that GetObject stored is what marks it.
  if (!value) {
    for (int i = 0; i < count; ++i) {
      if (parts[i].part16 != nullptr) *parts[i].part16 = 0;
      if (parts[i].part32 != nullptr) *parts[i].part32 = 0;
    }
    return 0;
  }
  JNIEnv *env = stmt->env;
  // The class is looked up once and passed to every part's call. The value's own class is used, so
  // the same JM_DATE rows work for Date, Time and Timestamp, which all extend java.util.Date.
  JcLocal<jclass> cls(env, env->GetObjectClass(value.get()));
  for (int i = 0; i < count; ++i) {
    jint part = 0;
    const int failed = JW_Call(JW_Of(stmt), value.get(), cls.get(), parts[i].method, &part);
    // Parts stored before the failing getter keep their new values, so after an error the outputs
    // may be a mix of new and old.
    if (failed != 0) return failed;
    // Java counts years from 1900 and months from 0: getYear() 124 + 1900 gives 2024, and
    // getMonth() 0 + 1 gives January as 1.
    const uint32_t result = static_cast<uint32_t>(part + parts[i].add);
    if (parts[i].part16 != nullptr) *parts[i].part16 = static_cast<uint16_t>(result & 0xFFFFu);
    if (parts[i].part32 != nullptr) *parts[i].part32 = result;
  }
  return 0;
}

// Lets the signed year share the 16-bit output. The bit pattern survives: a sum of -1 is stored as
// 0xFFFF and reads back as -1 through the SQLSMALLINT.
uint16_t *U16(SQLSMALLINT *p) { return reinterpret_cast<uint16_t *>(p); }

int GetDate(AgentStmtRec *stmt, jobject obj, int32_t index, SQLSMALLINT *year,
            SQLUSMALLINT *month, SQLUSMALLINT *day) {
  const DatePart parts[] = {{JM_DATE_GET_YEAR, 1900, U16(year), nullptr},
                            {JM_DATE_GET_MONTH, 1, month, nullptr},
                            {JM_DATE_GET_DATE, 0, day, nullptr}};
  // The count is written by hand and must match the rows of the table above.
  return GetDateParts(stmt, obj, JM_RS_GET_DATE, index, parts, 3);
}

int GetTime(AgentStmtRec *stmt, jobject obj, int32_t index, SQLUSMALLINT *hour,
            SQLUSMALLINT *minute, SQLUSMALLINT *second) {
  // Only time parts may be asked for here: java.sql.Time throws IllegalArgumentException from its
  // year, month and day getters, just as java.sql.Date does from its hour, minute and second
  // getters.
  const DatePart parts[] = {{JM_DATE_GET_HOURS, 0, hour, nullptr},
                            {JM_DATE_GET_MINUTES, 0, minute, nullptr},
                            {JM_DATE_GET_SECONDS, 0, second, nullptr}};
  return GetDateParts(stmt, obj, JM_RS_GET_TIME, index, parts, 3);
}

int GetTimestamp(AgentStmtRec *stmt, jobject obj, int32_t index, SQLSMALLINT *year,
                 SQLUSMALLINT *month, SQLUSMALLINT *day, SQLUSMALLINT *hour, SQLUSMALLINT *minute,
                 SQLUSMALLINT *second, SQLUINTEGER *fraction) {
  // The nanoseconds need the 32-bit output, since they run up to 999,999,999. Half a second
  // arrives as 500000000 and is stored unchanged.
  const DatePart parts[] = {{JM_DATE_GET_YEAR, 1900, U16(year), nullptr},
                            {JM_DATE_GET_MONTH, 1, month, nullptr},
                            {JM_DATE_GET_DATE, 0, day, nullptr},
                            {JM_DATE_GET_HOURS, 0, hour, nullptr},
                            {JM_DATE_GET_MINUTES, 0, minute, nullptr},
                            {JM_DATE_GET_SECONDS, 0, second, nullptr},
                            {JM_TIMESTAMP_GET_NANOS, 0, nullptr, fraction}};
  return GetDateParts(stmt, obj, JM_RS_GET_TIMESTAMP, index, parts, 7);
}

}  // namespace

// ---------------------------------------------------------------------------
// The getters.

int JC_GetBoolean(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, uint8_t *out) {
  // The receiver is left unnamed in the getters where it makes no difference; the growing getters
  // and JC_WasNull use it.
  return GetScalar<jboolean>(stmt, obj, JM_RS_GET_BOOLEAN, index, out);
}
int JC_GetByte(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, int8_t *out) {
  return GetScalar<jbyte>(stmt, obj, JM_RS_GET_BYTE, index, out);
}
int JC_GetShort(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, int16_t *out) {
  return GetScalar<jshort>(stmt, obj, JM_RS_GET_SHORT, index, out);
}
int JC_GetInt(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, int32_t *out) {
  return GetScalar<jint>(stmt, obj, JM_RS_GET_INT, index, out);
}
int JC_GetLong(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, int64_t *out) {
  return GetScalar<jlong>(stmt, obj, JM_RS_GET_LONG, index, out);
}
int JC_GetFloat(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, float *out) {
  return GetScalar<jfloat>(stmt, obj, JM_RS_GET_FLOAT, index, out);
}
int JC_GetDouble(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, double *out) {
  return GetScalar<jdouble>(stmt, obj, JM_RS_GET_DOUBLE, index, out);
}
int JC_GetString(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, char *buffer, int32_t size,
                 int32_t *outLength) {
  return GetFixedText(stmt, obj, index, buffer, size, outLength);
}
int JC_GetStringLong(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, LongCell *cell) {
  // The receiver decides whether the cell's old block is freed before the new one is stored.
  return GetLongText(stmt, obj, index, cell, receiver);
}
int JC_GetStringW(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, SQLWCHAR *buffer, int32_t size,
                  int32_t *outLength) {
  return GetFixedWide(stmt, obj, index, buffer, size, outLength);
}
int JC_GetStringLongW(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, LongCell *cell) {
  return GetLongWide(stmt, obj, index, cell, receiver);
}
int JC_GetBytes(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, void *buffer, int32_t size,
                int32_t *outLength) {
  return GetFixedBytes(stmt, obj, index, buffer, size, outLength);
}
int JC_GetBytesLong(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, LongCell *cell) {
  return GetLongBytes(stmt, obj, index, cell, receiver);
}
int JC_GetDate(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, SQLSMALLINT *year, SQLUSMALLINT *month,
               SQLUSMALLINT *day) {
  return GetDate(stmt, obj, index, year, month, day);
}
int JC_GetTime(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, SQLUSMALLINT *hour,
               SQLUSMALLINT *minute, SQLUSMALLINT *second) {
  return GetTime(stmt, obj, index, hour, minute, second);
}
int JC_GetTimestamp(AgentStmtRec *stmt, JcReceiver, jobject obj, int32_t index, SQLSMALLINT *year,
                    SQLUSMALLINT *month, SQLUSMALLINT *day, SQLUSMALLINT *hour, SQLUSMALLINT *minute,
                    SQLUSMALLINT *second, SQLUINTEGER *fraction) {
  return GetTimestamp(stmt, obj, index, year, month, day, hour, minute, second, fraction);
}
int JC_WasNull(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, uint8_t *out) {
  // Java's wasNull speaks of the last column read, so this has to follow its scalar getter before
  // another getter runs on the same object.
  return GetFlag(stmt, obj, receiver == JcReceiver::kCallable ? JM_CSTMT_WAS_NULL : JM_RS_WAS_NULL, out);
}

// ---------------------------------------------------------------------------
// CallableStatement only.

int JC_CstmtRegisterOutParameter(AgentStmtRec *stmt, jobject cstmt, int32_t index,
                                 int32_t sqlType) {
  // JDBC wants output parameters registered before the call is executed. The void form has no
  // result, hence the null result pointer.
  return JW_Call<void>(JW_Of(stmt), cstmt, nullptr, JM_CSTMT_REGISTER_OUT_PARAMETER, nullptr,
                       static_cast<jint>(index), static_cast<jint>(sqlType));
}
int JC_CstmtGetObjectText(AgentStmtRec *stmt, jobject cstmt, int32_t index, char *buffer,
                          int32_t size, int32_t *outLength) {
  // objectNull is settled by this call, on the object itself; the toString call below does not
  // change it.
  JcLocal<jobject> value;
  const int rc = GetObject(stmt, cstmt, JM_CSTMT_GET_OBJECT, index, &value);
  if (rc != 0) return rc;
  JcLocal<jstring> str;
  if (value) {
    jobject text = nullptr;
    const int failed = JW_Call(JW_Of(stmt), value.get(), nullptr, JM_OBJECT_TO_STRING, &text);
    // Wrapped before the failure test, so the reference is released on either path. If toString
    // answers null, the text is empty while objectNull stays 0.
    str = JcLocal<jstring>(stmt->env, static_cast<jstring>(text));
    if (failed != 0) return failed;
  }
  return CopyFixedText(stmt, str, buffer, size, outLength);
}

// ---------------------------------------------------------------------------
// ResultSet only.

int JC_RsGetCursorName(AgentStmtRec *stmt, jobject rs, char *buffer, int32_t size,
                       uint16_t *outLength) {
  jobject value = nullptr;
  const int rc = JW_Call(JW_Of(stmt), rs, nullptr, JM_RS_GET_CURSOR_NAME, &value);
  JcLocal<jstring> str(stmt->env, static_cast<jstring>(value));
  if (rc != 0) return rc;
  // A null name becomes a heap copy of the empty string, so both cases end in a block that the one
  // heap_Free below releases.
  char *text = str ? JC_StringToC(stmt->env, str.get(), static_cast<int>(stmt->wide))
                   : heap_Strdup("");
  if (text == nullptr) {
    // Clears what a failed conversion may have left pending. This failure is logged and returned
    // but not posted, unlike NoMemory.
    stmt->env->ExceptionClear();
    log_Write(LOG_ERROR, kSource, __LINE__, "%s", kNoMemoryText);
    return ERR_NO_MEMORY;
  }
  // *outLength has 16 bits, so a larger buffer is treated as 65535: a size of 70000 is cut to
  // that, while 300 passes unchanged.
  const int32_t room = size > 65535 ? 65535 : size;
  const int32_t cut = str_CopyOut(text, buffer, room, outLength);
  heap_Free(text);
  return cut != 0 ? ERR_TRUNCATED : 0;
}
int JC_RsGetMetaData(AgentStmtRec *stmt, jobject rs, jobject *out) {
  *out = nullptr;
  // The result is a plain local reference with no scoped holder around it, so releasing it is up
  // to the caller.
  return JW_Call(JW_Of(stmt), rs, nullptr, JM_RS_GET_METADATA, out);
}
int JC_RsClose(AgentStmtRec *stmt, jobject rs) {
  // Closes the Java object only; the rs reference remains the caller's to release.
  return JW_Call<void>(JW_Of(stmt), rs, nullptr, JM_RS_CLOSE, nullptr);
}
int JC_RsNext(AgentStmtRec *stmt, jobject rs, uint8_t *out) {
  // A ResultSet starts before its first row, so a call that sets *out to 1 must come before the
  // first getter.
  return GetFlag(stmt, rs, JM_RS_NEXT, out);
}
