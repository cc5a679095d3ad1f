// ResultSet and CallableStatement wrappers: the typed getters the fetch fills
// row buffers with and procedure outputs are read with, plus ResultSet.next,
// wasNull, getMetaData, close, getCursorName and
// CallableStatement.registerOutParameter. Each performs one Java getter call
// on the statement record's JNI environment, reports on the statement's error
// list and returns 0 or a row of the driver's error table (the number
// CheckException gives for a Java failure). A SQL NULL value writes a zero or
// empty value and succeeds; the caller then asks wasNull, except after a
// getter of an object (text, binary, date-time): that one leaves
// AgentStmtRec::objectNull 1 for a null reference and 0 for a value. No wrapper returns
// with a Java exception pending. Indexes are 1-based.
//
// Text forms:
//   fixed text   the string's bytes in the VM's default charset (getBytes(),
//                whatever the connection's text mode), cut to at most size - 1
//                bytes at a whole UTF-8 character, NUL-terminated; *outLength
//                is the length now in the buffer; no truncation status
//   fixed UTF-16 the string's units, at most size - 1 of them and never
//                ending on a high surrogate whose partner did not fit; a 0
//                unit behind; *outLength in units
//   fixed bytes  at most size bytes; the rest of the buffer is zero-filled
//   growing      a LongCell the getter fills with a new heap block (length +
//                1 zeroed bytes or units); a NULL value sets len 0 and leaves
//                ptr alone. The CallableStatement getters first free the
//                cell's block (an input copy) for a non-NULL value; the
//                ResultSet getters are handed fresh cells and free nothing.
//                No memory: "Memory allocation failure" (S1000), 15, ptr null.
// The UTF-16 getters serve the Unicode build's wide columns only.
#pragma once

#include <jni.h>
#include <sqltypes.h>

#include <cstdint>

struct AgentStmtRec;
struct LongCell;  // util/rowbuf.h

// ---------------------------------------------------------------------------
// The getters, one family for both receivers.

// The Java object a getter reads: the statement's current ResultSet (the
// fetch) or its CallableStatement (procedure outputs). The getter methods
// have the same names and signatures in both interfaces; the receivers
// differ in wasNull's method and in the growing forms (see above).
enum class JcReceiver : uint8_t {
  kResultSet,  // java.sql.ResultSet
  kCallable,   // java.sql.CallableStatement
};

int JC_GetBoolean(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, uint8_t *out);
int JC_GetByte(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, int8_t *out);
int JC_GetShort(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, int16_t *out);
int JC_GetInt(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, int32_t *out);
int JC_GetLong(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, int64_t *out);
int JC_GetFloat(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, float *out);
int JC_GetDouble(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, double *out);
int JC_GetString(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, char *buffer, int32_t size,
                 int32_t *outLength);
int JC_GetStringLong(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, LongCell *cell);
int JC_GetStringW(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, SQLWCHAR *buffer,
                  int32_t size, int32_t *outLength);
int JC_GetStringLongW(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, LongCell *cell);
int JC_GetBytes(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, void *buffer, int32_t size,
                int32_t *outLength);
int JC_GetBytesLong(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, LongCell *cell);
// getYear() + 1900, getMonth() + 1, getDate(), in the VM's time zone; the
// low 16 bits of each kept; the first failing getter stops the sequence.
int JC_GetDate(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, SQLSMALLINT *year,
               SQLUSMALLINT *month, SQLUSMALLINT *day);
int JC_GetTime(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, SQLUSMALLINT *hour,
               SQLUSMALLINT *minute, SQLUSMALLINT *second);
int JC_GetTimestamp(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, int32_t index, SQLSMALLINT *year,
                    SQLUSMALLINT *month, SQLUSMALLINT *day, SQLUSMALLINT *hour, SQLUSMALLINT *minute,
                    SQLUSMALLINT *second, SQLUINTEGER *fraction);
int JC_WasNull(AgentStmtRec *stmt, JcReceiver receiver, jobject obj, uint8_t *out);

// ---------------------------------------------------------------------------
// CallableStatement only (procedure outputs, binding).

int JC_CstmtRegisterOutParameter(AgentStmtRec *stmt, jobject cstmt, int32_t index,
                                 int32_t sqlType);
// getObject(index).toString() as UTF-8, copied as JC_GetString copies
// (a NULL value: empty). Reads an output whatever type it was registered
// with (some JDBC drivers refuse a typed getter of another type).
int JC_CstmtGetObjectText(AgentStmtRec *stmt, jobject cstmt, int32_t index, char *buffer,
                          int32_t size, int32_t *outLength);

// ---------------------------------------------------------------------------
// ResultSet only (fetch, describe, cursor names).

// The cursor name in the statement's text mode, copied out by the
// str_CopyOut rule (size clamped to 65535); ERR_TRUNCATED when it was cut.
int JC_RsGetCursorName(AgentStmtRec *stmt, jobject rs, char *buffer, int32_t size,
                       uint16_t *outLength);
// *out a local ResultSetMetaData.
int JC_RsGetMetaData(AgentStmtRec *stmt, jobject rs, jobject *out);
int JC_RsClose(AgentStmtRec *stmt, jobject rs);
// *out 0 after the last row.
int JC_RsNext(AgentStmtRec *stmt, jobject rs, uint8_t *out);

