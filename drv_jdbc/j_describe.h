// From JDBC column metadata to the driver's column descriptions: the map
// from java.sql.Types codes to ODBC SQL types and the per-type rules that
// give a column's size, display size and the storage (buffer type and
// length) in which fetch carries it. Pure functions; no Java.
//
// The storage rules make every value fit the buffer the getter fills:
//   - narrow text (CHAR, VARCHAR) is UTF-8 on a narrow connection: 4 bytes
//     per character plus one; wide text 2 UTF-16 units per character plus
//     one (a back end may count VARCHAR length in characters, and a
//     character outside the BMP takes two units). Either switches to the
//     long form (a growing cell) when 4 bytes per character pass 60,000;
//   - exact numerics as text take P + 3 characters (sign, point and a
//     leading zero of DECIMAL(p,p)); the display size stays P + 2;
//   - a type without a row of its own keeps its SQL type and is fetched as
//     text: 4 bytes per character of max(P, display size) plus one.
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
  int32_t negPrecFix;              // "NegPrecFix": only a precision above 0 is usable
  int32_t patchNullSizeOfSqlChar;  // size of a character column whose display size is 0
  int32_t jet;                     // "JET": a BIGINT's 32-bit SQL type reads NUMERIC
};

// Largest storage a fixed-width text or binary column gets; above it the
// long form is used.
inline constexpr uint32_t JDBC_LONG_THRESHOLD = 60000;

// The ODBC SQL type of a java.sql.Types code before the wide mapping:
// BOOLEAN -> BIT, NCHAR -> CHAR, NVARCHAR and ROWID -> VARCHAR, LONGNVARCHAR,
// NCLOB and SQLXML -> LONGVARCHAR, BLOB -> LONGVARBINARY, CLOB ->
// LONGVARCHAR; every other code as it is.
[[nodiscard]] int32_t JDBC_SqlTypeOfJdbc(int32_t jdbcType);

// Fills every field of *out except the name and the four texts: both SQL
// types, flags (nullability, updatability + 1 in bits 4-5), column size,
// decimal digits, display size, buffer type and buffer length.
void JDBC_DescribeColumn(const JdbcColumnMeta *meta, const DescribeSettings *settings,
                         ColDesc *out);
