// Parameter binding: reading one parameter value out of the parameter row
// buffer, choosing the PreparedStatement setter that a parameter's SQL type
// takes it with, and the agent operations that hand parameters over and bind
// them before each execution.
//
// The parameter buffer contract (what the ODBC layer builds for the agent):
//   - one column per "?" marker, in marker order: column k holds parameter
//     k + 1, whatever its direction; an output-only parameter's column holds
//     NULL cells (indicator -1);
//   - one row per parameter set; indicator -1 is NULL, any other indicator
//     means the cell holds a value;
//   - a text column of an output or input/output parameter is as wide as the
//     larger of the binding's buffer length and its declared column size,
//     since the procedure's output is read back into the same cell width.
// The direction of each parameter comes from its AgentParamType record; a
// position without a record is CHAR, input.
//
// The pure half (JDBC_ReadParamValue, JDBC_ChooseSetter, JDBC_ParseDateTime)
// touches no JVM: it turns a cell into a JbSetter, the description of one
// setter call with its argument ready, and JDBC_BindParams then makes that
// one call.
#pragma once

#include <sqltypes.h>

#include <cstddef>
#include <cstdint>

struct AgentStmtRec;
struct AgentParamType;
struct ColumnBuffer;
struct RowBuffer;

// Value class of one parameter value: the form a cell is read into before
// the SQL type chooses the setter.
enum JbValueClass : int32_t {
  JBV_TEXT = 0,      // text: bytes and a byte count, not terminated
  JBV_WTEXT = 1,     // wide text: UTF-16 units and a unit count
  JBV_SIGNED = 2,    // 32-bit signed integer
  JBV_UNSIGNED = 3,  // 32-bit unsigned integer
  JBV_REAL = 4,      // double
  JBV_DATETIME = 5,  // TIMESTAMP_STRUCT (parts the buffer type lacks are 0)
  JBV_BINARY = 6,    // bytes and a byte count
};

// One value read out of a cell. The pointers point into the row buffer.
struct JbValue {
  JbValueClass cls;
  const char *text;        // JBV_TEXT
  const SQLWCHAR *wtext;   // JBV_WTEXT
  const uint8_t *bytes;    // JBV_BINARY
  int32_t count;           // bytes (text, binary) or units (wide text)
  int32_t i32;             // JBV_SIGNED
  uint32_t u32;            // JBV_UNSIGNED
  double real;             // JBV_REAL
  bool realIsFloat;        // JBV_REAL read from a 4-byte float
  TIMESTAMP_STRUCT ts;     // JBV_DATETIME
  uint32_t dateTag;        // JBV_DATETIME: the cell's BT_DATE, BT_TIME or BT_TIMESTAMP
};

// The setter a value is bound with.
enum JbSetterKind : int32_t {
  JBS_STRING = 0,        // setString(text, count, utf8)
  JBS_BIG_DECIMAL = 1,   // new BigDecimal(text)
  JBS_CHAR_STREAM = 2,   // setCharacterStream over the text
  JBS_BYTES = 3,         // setBytes(bytes, byteCount)
  JBS_BINARY_STREAM = 4, // setBinaryStream(bytes, byteCount)
  JBS_INT = 5,           // setInt(i64)
  JBS_LONG = 6,          // setLong(i64)
  JBS_SHORT = 7,         // setShort(i64)
  JBS_BYTE = 8,          // setByte(i64)
  JBS_FLOAT = 9,         // setFloat(real narrowed)
  JBS_DOUBLE = 10,       // setDouble(real)
  JBS_BOOLEAN = 11,      // setBoolean(i64 != 0)
  JBS_DATE = 12,         // the date of ts (JDBC_SetDateTime: java.time or setDate by the driver)
  JBS_TIME = 13,         // the time of ts, likewise
  JBS_TIMESTAMP = 14,    // all of ts, likewise
};

// The description of one setter call. Texts and bytes point into the row
// buffer, into `scratch`, or into `heap` (a UTF-8 copy of wide text), which
// JB_SetterFree releases. Not copyable once it points into itself.
struct JbSetter {
  JbSetterKind kind;
  const char *text;      // text setters: not necessarily terminated
  int32_t count;         // text setters: bytes
  int32_t utf8;          // text setters: 1 UTF-8 (from wide text), 0 the VM's charset
  const void *bytes;     // binary setters
  uint32_t byteCount;    // binary setters
  int64_t integer;       // JBS_INT, JBS_LONG, JBS_SHORT, JBS_BYTE, JBS_BOOLEAN
  double real;           // JBS_FLOAT, JBS_DOUBLE
  TIMESTAMP_STRUCT ts;   // date and time setters
  char scratch[48];      // formatted numbers, the bytes of a number for binary setters
  char *heap;            // heap: UTF-8 form of wide text, or null
};

// Releases what the setter owns (its heap text). Null is fine.
void JB_SetterFree(JbSetter *setter);

// Reads row `row` of a parameter column by its buffer type. 0, or
// ERR_NOT_CAPABLE for a buffer type it does not know. The UTF-16 types 24-27
// are read in both builds (SQL_C_WCHAR parameters of an ANSI application). A length prefix
// or long-cell length beyond the cell is cut to what the cell holds; a
// negative one reads as 0.
[[nodiscard]] int JDBC_ReadParamValue(const ColumnBuffer *col, uint32_t row, JbValue *out);

// Chooses the setter of a value for a parameter of SQL type sqlType and
// prepares its argument:
//   0                   *out describes the call (release it with JB_SetterFree)
//   ERR_NOT_CAPABLE     the SQL type does not take the value class (or is unknown)
//   ERR_RESTRICTED_TYPE a date structure bound as TIME, a time structure as DATE
//                       (a time bound as TIMESTAMP takes the current local date)
//   ERR_OUT_OF_RANGE    the value is out of the type's range (also a real
//                       truncated to an integer type, and a binary value
//                       shorter than the type)
//   ERR_DATE_OVERFLOW   a date or time field out of range (month 13, hour 24,
//                       February 30; JB_CheckDateTime), the field named in
//                       out->scratch; a date-time value of any target is checked
//   ERR_BAD_DATETIME    text that is not a date, time or timestamp (also a
//                       time alone bound as DATE or TIMESTAMP)
//   ERR_BAD_CAST_VALUE  text that is not a number
//   ERR_NO_MEMORY       no memory for the UTF-8 form of wide text
// SMALLINT, TINYINT and FLOAT/REAL range failures of signed and real values
// log at level 3 with the source "drv_jdbc/j-desc". On failure *out owns
// nothing.
[[nodiscard]] int JDBC_ChooseSetter(int32_t sqlType, const JbValue &value, JbSetter *out);

// Reads a date, a date and time, or a time out of text, NUL-terminated:
//   "yyyy-mm-dd[ hh:mm[:ss[.fraction]]]", "dd.mm.yyyy[ hh:mm[:ss[.fraction]]]",
//   "hh:mm[:ss]". Leading and trailing blanks are allowed.
// The fraction digits count as decimal fractions of a second, scaled to
// nanoseconds (digits beyond the ninth are cut). All seven parts start at 0.
//   0    read
//   119  not one of the forms
//   60   a field out of range (JB_CheckDateTime: the fields read are still
//        stored in *out)
[[nodiscard]] int JDBC_ParseDateTimeChecked(const char *text, TIMESTAMP_STRUCT *out);
// The same answer as a truth value: true when the text was read.
[[nodiscard]] bool JDBC_ParseDateTime(const char *text, TIMESTAMP_STRUCT *out);

// Checks the fields of a date (tag BT_DATE: year 1-9999, month 1-12, a day
// of that month in the proleptic Gregorian calendar), a time (BT_TIME: hour
// 0-23, minute and second 0-59) or a timestamp (BT_TIMESTAMP: both, and a
// fraction of at most 999999999 nanoseconds). 0, or ERR_DATE_OVERFLOW with
// the first field out of range named in why ("month 13", "day 30 of
// 2021-02"; always terminated when size > 0).
[[nodiscard]] int JB_CheckDateTime(const TIMESTAMP_STRUCT &ts, uint32_t tag, char *why, size_t size);

// ODBC's literal text of a valid date, time or timestamp (tag as above):
// "yyyy-mm-dd", "hh:mm:ss" or "yyyy-mm-dd hh:mm:ss[.fffffffff]", the fraction
// without its trailing zeros, terminated in out. The bytes written (without
// the terminator); 40 bytes are always enough.
int32_t JB_DateTimeLiteral(const TIMESTAMP_STRUCT &ts, uint32_t tag, char *out, size_t size);

// ---------------------------------------------------------------------------
// Agent operations.

// DRV_SetParamData: takes over the parameter buffer (null allowed), destroying and
// freeing the one held before; sets flag 0x10. 0; ERR_BAD_ARGUMENT unknown
// handle.
int DRV_SetParamData(uint32_t stmt, RowBuffer *params);
// DRV_SetParamTypes: drops the held records, keeps a copy of count records (none for
// 0); sets flag 0x10. 0; ERR_BAD_ARGUMENT; ERR_NO_MEMORY no memory (then no
// records are held).
int DRV_SetParamTypes(uint32_t stmt, uint16_t count, const AgentParamType *types);

// The SQL type a parameter (0-based pos) is bound as: its described type,
// CHAR when it has none.
[[nodiscard]] int32_t JDBC_ParamSqlType(const AgentStmtRec *stmt, uint16_t pos);

// Binds parameter row `row` of the statement's buffer to its Java statement
// (clearParameters first). Direction 4 (output) registers the parameter
// only; direction 2 binds the value, then registers it; each registration
// sets flag 0x200. Success clears flag 0x10. 0, a JDBC_ChooseSetter error,
// or a setter's error (its record on the statement's list). The caller has
// attached the thread and pushed a local frame.
[[nodiscard]] int JDBC_BindParams(AgentStmtRec *stmt, int32_t row);

// Replaces the default parameter descriptions with ones found by probe
// queries (built by the cursor layer's hook, JDBC_SetParamProbeHooks) run on
// an auxiliary statement. 0; ERR_FUNCTION_SEQUENCE (not prepared); or a
// probe's error (the descriptions then stay as they were). A statement the
// probe parser rejects, or whose probes do not cover every marker, keeps its
// descriptions; on 0 the statement is marked described until its next
// prepare.
[[nodiscard]] int JDBC_DescribeParamsAuto(AgentStmtRec *stmt);
