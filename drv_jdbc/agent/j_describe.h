// From JDBC column metadata to the driver's column descriptions: the ODBC
// type and sizes come from the one type mapping (util/sqltype_map.h); this
// unit adds the storage (buffer type and length) in which fetch carries the
// column. Pure functions; no Java.
//
// The storage rules make every value fit the buffer the getter fills:
//   - narrow text (CHAR, VARCHAR) is UTF-8 on a narrow connection: 4 bytes
//     per character plus one; wide text 2 UTF-16 units per character plus
//     one (a back end may count VARCHAR length in characters, and a
//     character outside the BMP takes two units). Either switches to the
//     long form (a growing cell) when 4 bytes per character pass 60,000;
//   - exact numerics as text take P + 3 characters (sign, point and a
//     leading zero of DECIMAL(p,p)); the display size stays P + 2;
//   - a type ODBC lacks is described as character text and fetched as text.
#pragma once

#include <cstdint>

struct ColDesc;

// What ResultSetMetaData says of one column (a failed getScale or
// getPrecision reads 0).
struct JdbcColumnMeta {
  int32_t jdbcType;     // getColumnType: a java.sql.Types code
  int32_t precision;    // getPrecision
  int32_t scale;        // getScale
  int32_t displaySize;  // getColumnDisplaySize
  int32_t nullable;     // isNullable: 0 no nulls, 1 nullable, 2 unknown
  uint8_t readOnly;     // isReadOnly
  uint8_t writable;     // isWritable
};

// Connection settings the rules read.
struct DescribeSettings {
  int32_t wide;                    // 1: the connection exchanges UTF-16 text
  int32_t negPrecFix;              // "NegPrecFix"; the mapping now uses only a precision
                                   // above 0 whatever it says
  int32_t patchNullSizeOfSqlChar;  // size of a character column whose display size is 0
  int32_t jet;                     // "JET": a BIGINT's 32-bit SQL type reads NUMERIC
  int32_t odbcVersion;             // the application's ODBC version (2 or 3)
};

// Largest storage a fixed-width text or binary column gets; above it the
// long form is used.
inline constexpr uint32_t JDBC_LONG_THRESHOLD = 60000;

// The java.sql.Types code of a column type whose driver reports a zoned
// type by its plain code and says the zone in the type name (PostgreSQL's
// "timestamptz" and "timetz" come as TIMESTAMP and TIME): the
// WITH_TIMEZONE code. Every other code as given; typeName may be null. Pure.
[[nodiscard]] int32_t JDBC_ZonedTypeCode(int32_t jdbcType, const char *typeName);

// True when a column of this java.sql.Types code may be a zoned type only
// its type name tells (the codes JDBC_ZonedTypeCode may change).
[[nodiscard]] bool JDBC_TypeNameMayZone(int32_t jdbcType);

// PostgreSQL's money, which its JDBC driver reports as DOUBLE and writes as
// currency text ("-$1,234.56") that its getDouble cannot read, and which
// the server takes from a numeric but not from a double precision. Such a
// column is described as DECIMAL of kMoneyPrecision digits and kMoneyScale
// fraction digits and read as text (kColDescMoney). typeName may be null.
[[nodiscard]] bool JDBC_IsMoney(int32_t jdbcType, const char *typeName);
inline constexpr int32_t kMoneyPrecision = 19;  // digits of the largest money, 92233720368547758.07
inline constexpr int32_t kMoneyScale = 2;       // cents, as the JDBC driver's money reading assumes
inline constexpr int32_t kMoneyTextLength = 40;  // storage of its text: "($92,233,720,368,547,758.08)"
                                                 // is 28 characters; room for a longer sign

// Turns the metadata of a money column (JDBC_IsMoney) into that of the
// DECIMAL it is described as; the caller sets kColDescMoney and the text
// storage (kMoneyTextLength) in the description JDBC_DescribeColumn then
// fills.
void JDBC_MoneyAsDecimal(JdbcColumnMeta *meta);

// Fills every field of *out except the name and the four texts: both SQL
// types (the same code; 91/92/93 for ODBC 3, 9/10/11 for ODBC 2), flags
// (nullability, updatability + 1 in bits 4-7, kColDescZoned for a
// timestamp with time zone), column size, decimal
// digits, display size, buffer type and buffer length.
void JDBC_DescribeColumn(const JdbcColumnMeta *meta, const DescribeSettings *settings,
                         ColDesc *out);
