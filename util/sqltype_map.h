// The one mapping from a JDBC type (java.sql.Types code, type name,
// precision, scale) to what an ODBC application is told of it: the SQL type
// code, column size, decimal digits, display size, octet length and the
// SQL_DATA_TYPE / SQL_DATETIME_SUB pair. Result descriptions, descriptor
// fields, type information rows and catalog rows all ask here, so that
// SQLDescribeCol, SQLColAttribute, SQLGetTypeInfo and SQLColumns agree.
//
// It sits below the agent and the ODBC layer because both need it: the
// agent to describe JDBC columns and rewrite catalog rows, the ODBC layer
// for the octet length of a described column. Pure functions over one
// table; no allocation, no state, safe from any thread.
//
// Rules, after ODBC's appendix on column size, decimal digits, octet length
// and display size:
//   - date, time and timestamp are 91/92/93 for an ODBC 3 application and
//     9/10/11 for an ODBC 2 one; SQL_DATA_TYPE is then 9 with SQL_DATETIME_SUB
//     1/2/3, every other type has SQL_DATA_TYPE equal to itself;
//   - JDBC codes ODBC lacks map to ODBC's (BOOLEAN -> BIT, CLOB -> LONGVARCHAR,
//     BLOB -> LONGVARBINARY, NCHAR -> WCHAR, ROWID -> VARBINARY, ...); a type
//     the driver fetches as text (OTHER, ARRAY, STRUCT, JAVA_OBJECT, SQLXML,
//     the time with time zone, an unknown code) is described as character
//     text; a timestamp with time zone is a timestamp (its value is read as
//     the local date-time of the session's time zone);
//   - a character or binary type without a usable bound (precision 0 or
//     negative, or 2,147,483,647 and above) becomes its LONG variant, so that
//     clients stream it rather than bind gigabytes;
//   - every size is computed in 64 bits and clamped at 2,147,483,647.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>

// Largest size ODBC's 32-bit fields carry; every size is clamped here.
inline constexpr int64_t SQLT_MAX_SIZE = 2147483647;
// Column size of a LONG narrow or binary type of unknown length, and of the
// LONG UTF-16 type (half of it, so that its octet length fits as well).
inline constexpr int32_t SQLT_LONG_SIZE = 2147483643;
inline constexpr int32_t SQLT_LONG_WIDE_SIZE = 1073741821;

// What a mapped type is, for the callers that choose storage by it.
enum SqlTypeKind : uint8_t {
  STK_TEXT,       // CHAR, VARCHAR and their wide twins, bounded
  STK_LONGTEXT,   // LONGVARCHAR, WLONGVARCHAR
  STK_BINARY,     // BINARY, VARBINARY, bounded
  STK_LONGBINARY, // LONGVARBINARY
  STK_EXACT,      // NUMERIC, DECIMAL
  STK_BIGINT,     // BIGINT (fetched as text: 64 bits pass no 32-bit cell)
  STK_FIXED,      // BIT, TINYINT, SMALLINT, INTEGER, REAL, FLOAT, DOUBLE
  STK_DATE,
  STK_TIME,
  STK_TIMESTAMP,
};

// A JDBC type as metadata reports it.
struct JdbcTypeIn {
  int32_t code;       // java.sql.Types code
  int64_t precision;  // getPrecision / PRECISION / COLUMN_SIZE; 0 when unknown
  int32_t scale;      // getScale / DECIMAL_DIGITS / MAXIMUM_SCALE; 0 when unknown
  int64_t display;    // getColumnDisplaySize, 0 when the source has none
};

// Who asks.
struct SqlTypeContext {
  int32_t odbcVersion;  // the application's: 2 gives 9/10/11, otherwise 91/92/93
  int32_t wideText;     // 1: character values reach the application as UTF-16,
                        // so character types are given as their wide twins
  int32_t unknownSize;  // size of a character type with no usable bound
                        // ("patchNullSizeOfSqlChar"); 0 makes it LONG
  int32_t typeMaximum;  // 1: the precision is the greatest a type allows (a type
                        // information row), not one column's bound: a
                        // character or binary type stays itself, its size
                        // that maximum (2,147,483,647 when none is given);
                        // a timestamp without a fraction given has 9 digits
};

// The ODBC answer.
struct SqlTypeOut {
  int16_t sqlType;        // concise SQL type
  int16_t sqlDataType;    // SQL_DATA_TYPE: 9 for date-time types, else sqlType
  int16_t datetimeSub;    // SQL_DATETIME_SUB: 1/2/3, 0 (NULL) for other types
  int16_t decimalDigits;  // scale, fraction digits of time and timestamp, else 0
  int32_t columnSize;
  int32_t displaySize;
  int32_t octetLength;    // bytes of the value in its default C type
  SqlTypeKind kind;
  uint8_t fetchedAsText;  // 1: a type ODBC lacks, carried as its text
};

// Maps a JDBC type for the given context.
[[nodiscard]] SqlTypeOut sqlt_FromJdbc(const JdbcTypeIn &in, const SqlTypeContext &ctx);

// SQL_DESC_OCTET_LENGTH / BUFFER_LENGTH of an ODBC type of the given column
// size: narrow text is UTF-8, so 4 bytes per character; wide text 2 bytes
// per UTF-16 unit; -1 when the type is not one of the table's.
[[nodiscard]] int64_t sqlt_OctetLength(int16_t sqlType, int64_t columnSize);

// The date-time code for the application's version (91 <-> 9, 92 <-> 10,
// 93 <-> 11); every other code unchanged.
[[nodiscard]] int16_t sqlt_ForVersion(int16_t sqlType, int32_t odbcVersion);

// The java.sql.Types code an ODBC SQL type stands for, the table read in
// reverse: the first JDBC type that maps to it, the date-time codes of
// either ODBC version alike. The wide types give their narrow twins (CHAR,
// VARCHAR, LONGVARCHAR): wide values travel through setString as narrow
// ones do, and JDBC drivers need not know the N types (PostgreSQL's
// refuses them). A type JDBC lacks (GUID, the intervals, an unknown code)
// is VARCHAR, the text its value travels as. Used where JDBC wants a type
// without a value: the type of a NULL.
[[nodiscard]] int32_t sqlt_ToJdbc(int16_t sqlType);

// Whether an ODBC SQL type code is one ODBC defines: a type of the table
// (date-time codes of either version), SQL_GUID or an interval type. What
// SQLBindParameter accepts as a parameter's type.
[[nodiscard]] bool sqlt_IsOdbcType(int16_t sqlType);

// SQL_DATA_TYPE and SQL_DATETIME_SUB of a concise ODBC type (sub 0: NULL).
[[nodiscard]] int16_t sqlt_VerboseType(int16_t sqlType);
[[nodiscard]] int16_t sqlt_DatetimeSub(int16_t sqlType);
