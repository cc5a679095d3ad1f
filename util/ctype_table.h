// The ODBC C types the driver accepts, one row each, and the questions every
// layer asks of a C type: its octet size, whether it is signed and its range,
// the row-buffer cell a value of it becomes, whether its values have a fixed
// width, and its name in trace lines. Each answer is a look-up in the one
// table (util/ctype_table.cpp); no other file lists C types to answer these.
//
// A C type not in the table (SQL_C_DEFAULT, SQL_ARD_TYPE, the interval types,
// any other code) has no row: CTypeFind gives null, CTypeOctetSize 0,
// CTypeName "(unknown type)", CTypeIsVariable false, and CTypeCell a
// fixed-length text cell of width 0.
//
// The table is constant data: every function here may be called from any
// thread without a lock.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>

// What kind of value a C type holds; the converters dispatch on the C type
// itself, this groups the rows for the questions below.
enum class CTypeClass : uint8_t {
  kText,       // SQL_C_CHAR: narrow text, variable length
  kWideText,   // SQL_C_WCHAR: UTF-16 text, variable length
  kBinary,     // SQL_C_BINARY: bytes, variable length
  kBit,        // SQL_C_BIT: one byte 0 or 1
  kInteger,    // the eight integer types, signed or not
  kReal,       // SQL_C_FLOAT, SQL_C_DOUBLE
  kNumeric,    // SQL_C_NUMERIC: SQL_NUMERIC_STRUCT
  kDate,       // SQL_C_DATE, SQL_C_TYPE_DATE: DATE_STRUCT
  kTime,       // SQL_C_TIME, SQL_C_TYPE_TIME: TIME_STRUCT
  kTimestamp,  // SQL_C_TIMESTAMP, SQL_C_TYPE_TIMESTAMP: TIMESTAMP_STRUCT
  kGuid,       // SQL_C_GUID: SQLGUID
};

// One C type. For the integer class, lowest and highest are the range of the
// type (SQL_C_UBIGINT: 0 to UINT64_MAX); for every other class both are 0.
struct CTypeRow {
  int16_t cType;          // the SQL_C_ code
  const char *name;       // "SQL_C_CHAR" ...: constant text for trace lines
  CTypeClass typeClass;   // what the value is
  uint8_t octetSize;      // bytes of one value in the application's buffer; 0: variable
  bool isSigned;          // integers: two's complement; false for every other class
  int64_t lowest;         // integers: smallest value
  uint64_t highest;       // integers: largest value
  uint32_t cellTag;       // BufferType (util/rowbuf.h) of a cell that carries a value to the agent
  uint32_t cellWidth;     // that cell's width in bytes; 0: taken from the value per execute
};

// The row of a C type, or null for a code the table does not hold.
[[nodiscard]] const CTypeRow *CTypeFind(int32_t cType);

// Every row, in the order of the table; *count receives the number of rows.
[[nodiscard]] const CTypeRow *CTypeRows(int32_t *count);

// Fixed octet size of a C type; 0 for the variable-length ones and for a code
// not in the table.
[[nodiscard]] SQLSMALLINT CTypeOctetSize(int32_t cType);

// Name of a C type for trace lines ("SQL_C_CHAR" ...), "(unknown type)" for a
// code not in the table (SQL_C_DEFAULT included). Constant text.
[[nodiscard]] const char *CTypeName(int32_t cType);

// True for the C types whose values have no fixed width: SQL_C_CHAR,
// SQL_C_WCHAR and SQL_C_BINARY (their length comes from the application).
[[nodiscard]] bool CTypeIsVariable(int32_t cType);

// The storage tag (BufferType) of a cell carrying a value of the C type to
// the agent, and its width into *width when given (0: computed per execute
// from the values). A code not in the table gives BT_FIXCHAR and width 0.
[[nodiscard]] uint32_t CTypeCell(int32_t cType, uint32_t *width);
