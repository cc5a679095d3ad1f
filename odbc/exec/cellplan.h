// The planner of an application's bound values into agent cells: the one
// rule for every row buffer the driver builds from values an application
// bound, parameter rows (SQLBindParameter) and the rows of positioned and
// bulk operations (SQLBindCol with SQLSetPos and SQLBulkOperations).
//
// A caller knows where a row's value lies (its value, octet-length and
// indicator addresses, with its own offsets and strides, and the piece
// SQLPutData collected) and which rows a buffer holds; everything from
// there on is here:
//   - what a row holds (CellReadValue): NULL, a value of so many bytes, or a
//     value withheld for data at execution; SQL_NTS ends at the first NUL
//     (a zero 16-bit unit for SQL_C_WCHAR), an explicit length is taken as
//     it stands, NULs inside included; fixed-size C types are their octet
//     size from the C-type table;
//   - which indicators and lengths a row may not carry (CellLengthError) and
//     which text is refused (CellValueError): text that is not well-formed,
//     and text for a binary type that is not hexadecimal digits;
//   - each column's plan, settled from the binding and from every row's
//     value before the rows are allocated (CellPlanColumn), so no cell ever
//     changes its column's tag or width;
//   - the filling of a cell by that plan (CellFill).
//
// What the two buffers keep apart is the cell layout (CellLayout): the
// parameter rows send the smallest cells that hold the values; the rowset
// layout keeps the cells the positioned operations have always sent (text
// cells of at least 16 bytes, binary as a heap copy). What a value converts
// to is the same in every layout: the C type's conversion to the SQL type
// of the parameter or of the result column the value is written to (a big
// integer is its digits, an escape literal is read only for a date-time
// type, text for a binary type is hexadecimal digits).
//
// Pure functions over the caller's buffers: no locks, no globals; they run
// inside the call frame that serialises the statement's connection.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "util/rowbuf.h"

// --- One row's value ---------------------------------------------------------------

// What one row of a column holds.
enum class CellState : uint8_t {
  Null,      // SQL_NULL_DATA, no value address, or no piece arrived
  Value,     // data, length bytes
  Withheld,  // data at execution left for the agent to ask for (V2)
  Ignored,   // a row the row operation array ignores (rowset buffers)
};
struct CellValue {
  CellState state;
  const uint8_t *data;  // Value only
  int64_t length;       // bytes at data: the text or binary length, the octet size of a fixed C type
};

// Where one row's value lies, the caller's offsets and strides applied.
struct CellValueAt {
  const uint8_t *value;        // value address, or null
  const int64_t *octetLength;  // octet-length address, or null (SQL_NTS for text and binary)
  const int64_t *indicator;    // indicator address, or null
  const void *piece;           // the piece SQLPutData collected for a withheld value, or null
  int64_t pieceLength;         // its bytes
};

// True for an octet length that withholds the value (SQL_DATA_AT_EXEC or
// SQL_LEN_DATA_AT_EXEC(n)).
[[nodiscard]] inline bool CellIsDataAtExec(int64_t octetLength) {
  return octetLength == SQL_DATA_AT_EXEC || octetLength <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// The value of one row of a C type. v2 leaves a withheld value Withheld
// instead of reading its piece. bufferLength above 0 bounds an SQL_NTS
// measure.
[[nodiscard]] CellValue CellReadValue(const CellValueAt &at, int16_t cType, int64_t bufferLength, bool v2);

// The error of a row's indicator and octet length, or 0. A negative length
// of a text or binary value other than SQL_NTS, SQL_NULL_DATA and data at
// execution is ERR_BAD_LENGTH (HY090), never an empty value nor the whole
// buffer. With defaultIsParameter, SQL_DEFAULT_PARAM in either cell is
// ERR_DEFAULT_PARAMETER (07S01), which JDBC has no way to ask for.
[[nodiscard]] int32_t CellLengthError(const CellValueAt &at, int16_t cType, bool defaultIsParameter);

// The refusal of a text value before anything is sent, or 0; the callers
// check every row this way before any cell is built:
//   - ERR_BAD_CAST_VALUE (22018) for SQL_C_CHAR or SQL_C_WCHAR going to a
//     binary SQL type (SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY) that
//     holds a character other than a hexadecimal digit: ODBC's conversion of
//     character data to binary takes hexadecimal text only;
//   - ERR_BAD_TEXT (22018) for SQL_C_CHAR that breaks the driver's UTF-8
//     rule or SQL_C_WCHAR with an unpaired surrogate, which would reach the
//     back end changed (each bad byte as U+FFFD).
// Values of other C types, NULL and withheld values are never refused here.
[[nodiscard]] int32_t CellValueError(int16_t cType, int32_t sqlType, const CellValue &v);

// --- Text values in cells ----------------------------------------------------------
// A zero-padded cell ends at its first NUL, so text that holds a NUL (a zero
// 16-bit unit for SQL_C_WCHAR) goes in a length-prefixed cell instead.

// Bytes of a SQL_NTS value of cType up to its terminator (16-bit units for
// SQL_C_WCHAR), never beyond a buffer length above 0.
[[nodiscard]] int64_t TextNtsLength(int16_t cType, const uint8_t *data, int64_t bufferLength);

// True when a SQL_C_CHAR or SQL_C_WCHAR value of length bytes holds a NUL
// within its length; false for every other C type.
[[nodiscard]] bool TextHoldsNul(int16_t cType, const uint8_t *data, int64_t length);

// The length-prefixed tag (20, or 27 when wide) and the width of a cell for
// text of up to longest bytes.
[[nodiscard]] uint32_t TextPrefixedTag(bool wide);
[[nodiscard]] uint64_t TextPrefixedWidth(bool wide, int64_t longest);

// Writes text of length bytes into a length-prefixed cell of width bytes:
// the prefix (bytes, or UTF-16 units when wide), then as much of the text as
// the cell holds.
void PutTextPrefixed(uint8_t *cell, uint64_t width, bool wide, const uint8_t *data, int64_t length);

// --- Column plans ------------------------------------------------------------------

// The room a date-time structure of sqlType needs in a text cell: 16 bytes
// for a timestamp, 6 for a date or time, 0 for any other SQL type.
[[nodiscard]] int64_t CellDateMinimum(int32_t sqlType);

// The cells a buffer is made of.
enum class CellLayout : uint8_t {
  Parameters,  // parameter rows: each cell as wide as its values need
  Rowset,      // SetPos and bulk rows, driver-collected: text at least 16 bytes and a terminator
  RowsetV2,    // SetPos rows the agent completes: text as long as its values and a terminator
};

// The rows of one column a plan is settled over: row i of count, read by
// the caller's function.
struct CellRows {
  const void *context;                              // the caller's
  CellValue (*read)(const void *context, int32_t i);
  int32_t count;
};

// The binding facts a plan needs.
struct CellColumn {
  int16_t cType;       // the C type, SQL_C_DEFAULT and SQL_ARD_TYPE resolved
  int32_t sqlType;     // the SQL type the value goes to (the parameter's, or the result column's); 0 when not known
  bool inOut;          // an input/output parameter: its cell takes the output back
  bool terminator;     // Parameters: text cells keep room for a terminator
};

enum class CellKind : uint8_t {
  Null,          // output parameter: every cell NULL
  Fixed,         // the value's width bytes
  Text,          // narrow or UTF-16 text bytes, zero-padded
  TextPrefixed,  // text holding a NUL: 32-bit length (bytes, or UTF-16 units), then the text (tags 20, 27)
  Binary,        // 32-bit length, then the bytes (tag 23)
  LongBinary,    // a heap copy of the bytes in a long cell (tag 16)
  LongHex,       // hexadecimal text decoded into a heap block in a long cell (tag 16)
  Hex,           // hexadecimal text as bytes (tag 14, one row)
  HexPrefixed,   // hexadecimal text as 32-bit length and bytes (tag 23)
  DateStruct,    // a date-time escape as its structure
  Numeric,       // SQL_NUMERIC_STRUCT as exact decimal text
  SBigint,       // 64-bit integers as text
  UBigint,
  Guid,          // 36 characters
  Copy,          // a C type the table does not hold: its bytes
};

struct CellPlan {
  CellKind kind;
  bool wide;        // UTF-16 source text
  bool escapes;     // Text: an escape literal sends its body
  int32_t sqlType;  // the SQL type escapes are read for (0: by their own kind)
  uint32_t tag;
  uint64_t width;
};

// The plan of an input column over its rows.
[[nodiscard]] CellPlan CellPlanColumn(const CellColumn &column, const CellRows &rows, CellLayout layout);

// Fills cell i of col by the plan; its indicator stays NULL for a NULL row,
// becomes kRbIndDataAtExec for a withheld one and kRbIndIgnored for an
// ignored one. 0, or ERR_NO_MEMORY (the cell is then NULL).
[[nodiscard]] int32_t CellFill(const CellPlan &plan, ColumnBuffer *col, uint32_t i, const CellValue &v);
