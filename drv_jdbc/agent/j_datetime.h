// Date, time and timestamp values between ODBC's structures and Java.
//
// ODBC's DATE_STRUCT, TIME_STRUCT and TIMESTAMP_STRUCT are local values in
// the proleptic Gregorian calendar, without a time zone. java.sql.Date, Time
// and Timestamp are instants read through the VM's default time zone and the
// Julian-Gregorian calendar: a local time in a daylight-saving gap moves by an
// hour, a date before 1582-10-15 moves by ten days. So where the JDBC driver
// takes them, values travel as java.time.LocalDate, LocalTime and
// LocalDateTime (setObject, getObject(int, Class): JDBC 4.2), which are exact;
// the java.sql classes stay only for drivers without that support.
//
// The choice is made once per connection from the driver's metadata, on the
// first date-time value of the connection; it never changes afterwards.
// Everything here runs inside an agent operation (thread attached, frame
// pushed).
#pragma once

#include <jni.h>
#include <sqltypes.h>

#include <cstdint>

struct AgentStmtRec;

// How a connection moves date-time values (AgentConnRec::dateTimeMode).
enum AgentDateTimeMode : int32_t {
  ADT_UNDECIDED = 0,   // not asked yet
  ADT_JAVA_TIME = 1,   // setObject and getObject with java.time values
  ADT_TEXT_IN = 2,     // read as java.time; sent as ODBC literal text with setString, because the
                       // driver's setObject turns a java.time value into an instant of the default
                       // time zone (HSQLDB 2.7: 02:30 under New York arrives as 21:30)
  ADT_TEXT_OTHER = 3,  // read as java.time; sent as literal text with setObject(text, Types.OTHER),
                       // which the server reads by the column's type (PostgreSQL: its driver's
                       // setObject of a LocalDateTime moves 02:30 in a gap of the default zone)
  ADT_LEGACY = 4,      // java.sql.Date, Time and Timestamp both ways (Apache Derby: setObject and
                       // getObject refuse java.time values)
};

// The mode for a driver by its database product name (null: unknown) and
// JDBC version. Pure.
[[nodiscard]] AgentDateTimeMode JDBC_DateTimeModeFor(const char *productName, int32_t jdbcMajor,
                                                     int32_t jdbcMinor);

// The statement's connection's mode, decided on the first call (metadata that
// cannot be read gives ADT_LEGACY; nothing is recorded).
[[nodiscard]] AgentDateTimeMode JDBC_DateTimeMode(AgentStmtRec *stmt);

// True when the mode reads values as java.time.
[[nodiscard]] inline bool JDBC_ReadsJavaTime(AgentDateTimeMode mode) {
  return mode == ADT_JAVA_TIME || mode == ADT_TEXT_IN || mode == ADT_TEXT_OTHER;
}

// Binds parameter index of the statement's PreparedStatement to the date
// (year, month, day), time (hour, minute, second) or timestamp (all seven
// parts) of ts, as tag says (BT_DATE, BT_TIME or BT_TIMESTAMP), in the
// connection's mode. The fields are valid (the caller
// checked them). 0, or the error of the Java call (its record on the
// statement's list).
[[nodiscard]] int JDBC_SetDateTime(AgentStmtRec *stmt, int32_t index, uint32_t tag,
                                   const TIMESTAMP_STRUCT *ts);

// Reads column index of rs (a ResultSet, or a CallableStatement's output)
// as a java.time value of the tag's kind: the parts the tag has are set, the
// others left as they are; a NULL sets them to 0 (the caller asks wasNull).
// zoned: rs is a ResultSet and the column a timestamp with time zone, read
// as the local date-time of the VM's default zone (tag BT_TIMESTAMP).
// A year beyond the 16-bit field is kept in the date cell's wide-year form
// (util/rowbuf.h). 0, the error of the Java call (its record on the
// statement's list), or ERR_DATE_OVERFLOW (no record) for a year beyond even
// that form.
[[nodiscard]] int JDBC_GetDateTime(AgentStmtRec *stmt, jobject rs, int32_t index, uint32_t tag,
                                   bool zoned, TIMESTAMP_STRUCT *out);
