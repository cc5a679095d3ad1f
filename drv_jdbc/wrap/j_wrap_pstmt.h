// PreparedStatement wrappers: one small function per java.sql.PreparedStatement
// method the agent binds parameters and runs statements with. Each performs
// one Java call (plus the value objects around it) on the statement record's
// JNI environment, reports on the statement's error list and returns 0 or a
// row of the driver's error table:
//   15  a Java failure without an SQLSTATE of its own, or a Java string or
//       value object that could not be made (then no record is added)
//   16  the C copy or the Java byte array could not be allocated (no record)
//   n   the row of the Java SQLException's SQLSTATE (record posted)
// An SQLWarning thrown by a method counts as success and records nothing. No
// wrapper returns with a Java exception pending. Indexes are 1-based.
//
// Text inputs are count bytes (no terminator needed) in the given text mode:
// 1 the bytes are UTF-8, 0 they are in the VM's default charset.
#pragma once

#include <jni.h>
#include <sqltypes.h>

#include <cstdint>

struct AgentStmtRec;

// Always 0; a Java failure is cleared, never recorded.
int JC_PstmtClearParameters(AgentStmtRec *stmt, jobject pstmt);
// *isResultSet 1 when the result is a ResultSet.
int JC_PstmtExecute(AgentStmtRec *stmt, jobject pstmt, uint8_t *isResultSet);
// *out a local ResultSetMetaData (null allowed). A failure is recorded on
// the statement like any call's (the caller tells a back end's error for
// the statement from a driver that cannot describe by its SQLSTATE).
int JC_PstmtGetMetaData(AgentStmtRec *stmt, jobject pstmt, jobject *out);
// *out a local ResultSet (or null); works on any Statement.
int JC_PstmtGetResultSet(AgentStmtRec *stmt, jobject pstmt, jobject *out);

int JC_PstmtSetNull(AgentStmtRec *stmt, jobject pstmt, int32_t index, int32_t sqlType);
// new BigDecimal(text); a malformed number gives ERR_GENERAL with the Java
// error.
int JC_PstmtSetBigDecimal(AgentStmtRec *stmt, jobject pstmt, int32_t index, const char *text,
                          int32_t count, int32_t utf8);
int JC_PstmtSetString(AgentStmtRec *stmt, jobject pstmt, int32_t index, const char *text,
                      int32_t count, int32_t utf8);
// setCharacterStream over a StringReader while the connection's
// useAsciiStream flag is set; the first failure clears the flag (nothing is
// recorded) and this and every later call bind with setString.
int JC_PstmtSetCharacterStream(AgentStmtRec *stmt, jobject pstmt, int32_t index,
                               const char *text, int32_t count, int32_t utf8);
int JC_PstmtSetBytes(AgentStmtRec *stmt, jobject pstmt, int32_t index, const void *bytes,
                     uint32_t count);
// setArray(index, connection.createArrayOf(typeName, String[count])): one
// array parameter whose elements are given as text (element i: lengths[i]
// bytes at texts[i], in mode utf8[i]; a null text is a NULL element); the back end reads each element as
// typeName. 0; ERR_NO_MEMORY when the Java array cannot be made; a Java
// error recorded on the statement.
int JC_PstmtSetTextArray(AgentStmtRec *stmt, jobject pstmt, int32_t index, const char *typeName,
                         const char *const *texts, const int32_t *lengths, const int32_t *utf8, int32_t count);
// setBinaryStream while useBinaryStream is set, else (and after its first
// failure, which clears the flag) setBytes.
int JC_PstmtSetBinaryStream(AgentStmtRec *stmt, jobject pstmt, int32_t index, const void *bytes,
                            uint32_t count);
// value != 0 is true.
int JC_PstmtSetBoolean(AgentStmtRec *stmt, jobject pstmt, int32_t index, int32_t value);
int JC_PstmtSetByte(AgentStmtRec *stmt, jobject pstmt, int32_t index, int8_t value);
int JC_PstmtSetShort(AgentStmtRec *stmt, jobject pstmt, int32_t index, int16_t value);
int JC_PstmtSetInt(AgentStmtRec *stmt, jobject pstmt, int32_t index, int32_t value);
int JC_PstmtSetLong(AgentStmtRec *stmt, jobject pstmt, int32_t index, int64_t value);
int JC_PstmtSetFloat(AgentStmtRec *stmt, jobject pstmt, int32_t index, float value);
int JC_PstmtSetDouble(AgentStmtRec *stmt, jobject pstmt, int32_t index, double value);
// java.sql.Date(year - 1900, month - 1, day), in the VM's time zone.
int JC_PstmtSetDate(AgentStmtRec *stmt, jobject pstmt, int32_t index, const TIMESTAMP_STRUCT *ts);
// java.sql.Time(hour, minute, second).
int JC_PstmtSetTime(AgentStmtRec *stmt, jobject pstmt, int32_t index, const TIMESTAMP_STRUCT *ts);
// java.sql.Timestamp(year - 1900, month - 1, day, hour, minute, second,
// fraction as nanoseconds); a fraction above 999,999,999 gives ERR_GENERAL.
int JC_PstmtSetTimestamp(AgentStmtRec *stmt, jobject pstmt, int32_t index,
                         const TIMESTAMP_STRUCT *ts);

// The messages of the four value types, class then constructor, in the order
// BigDecimal, Date, Time, Timestamp (posted with S1000).
extern const char *const jc_ValueClassMessages[8];
