// Column and parameter bindings of a statement: the bound-column list, the
// parameter binding array with its parallel array of type records, the
// handlers of SQLBindCol, SQLBindParameter and SQLSetParam, and the piece
// storage that data at execution fills.
//
// Every binding made through SQLBindCol or SQLBindParameter is mirrored into
// the statement's current ARD (columns) or APD and IPD (parameters), written
// field by field so that reading a descriptor sees it; the descriptor code in
// turn re-binds through BindColCore and BindParamCore.
//
// Ownership: the statement owns the list nodes, both parameter arrays and
// every piece buffer and piece-length array; it never owns the application's
// buffers the records point to. Everything here runs inside a call that the
// frame serialises per connection.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

#include "drv_jdbc/agent_ops.h"
#include "odbc/core/objects.h"

inline constexpr uint16_t kMaxParams = 1024;          // highest parameter number
inline constexpr uint16_t kMaxBindColumn = 32767;     // the ARD's record count is 16-bit
inline constexpr int64_t kElementSizeVariable = -3;   // element size of char, wide char, binary

// One bound result column.
struct BoundColumn {
  uint16_t column;          // column number; 0 is the bookmark column
  int16_t cType;            // C type the value is converted to
  int16_t decimalDigits;    // output parameters only; 0 for a bound column
  void *data;               // the application's buffer (row 0 of a rowset)
  int64_t bufferLength;     // bytes in the application's buffer
  int64_t *octetLengthPtr;  // where the value's length is written, or NULL
  int64_t *indicatorPtr;    // where SQL_NULL_DATA is written, or NULL
  uint32_t pieceCount;      // entries in the two piece arrays
  void **pieces;            // one buffer per rowset row for SQLPutData, or NULL
  uint64_t *pieceLengths;   // bytes held in each piece buffer
};

// A node of the statement's bound-column list.
struct BoundColumnNode {
  BoundColumnNode *next;  // the column bound next after this one, or NULL
  BoundColumn binding;
};

// One bound parameter: entry number - 1 of the statement's binding array.
// A zeroed entry is an unbound slot.
struct ParamBinding {
  uint16_t number;          // 1 .. 1024; 0 in an unbound slot
  int16_t cType;            // C type, SQL_C_DEFAULT already resolved
  int64_t elementSize;      // octet size of the C type; kElementSizeVariable for text and binary
  int16_t sqlType;          // the parameter's SQL type
  uint64_t columnSize;      // ColumnSize (precision)
  int16_t decimalDigits;    // DecimalDigits (scale)
  void *data;               // ParameterValuePtr
  int64_t *octetLengthPtr;  // length of the value
  int64_t *indicatorPtr;    // NULL indicator
  int64_t bufferLength;     // BufferLength; 0 for SQLSetParam
  int16_t paramType;        // 1 input, 2 input-output, 4 output
  uint64_t pieceCount;      // entries in the two piece arrays
  void **pieces;            // one buffer per paramset row for SQLPutData, or NULL
  uint64_t *pieceLengths;   // bytes held in each piece buffer
};

// A parameter's type record, parallel to the binding array, in the layout the
// agent reads (AgentParamType): the execution code hands the array over as is.
struct ParamSummary {
  int32_t sqlType;        // the binding's SQL type widened with its sign
  int32_t cType;          // C type widened with its sign
  int32_t columnSize;     // low 32 bits of the column size
  int16_t decimalDigits;  // decimal digits
  int16_t paramType;      // parameter type
};
static_assert(sizeof(ParamSummary) == sizeof(AgentParamType) &&
                  offsetof(ParamSummary, columnSize) == offsetof(AgentParamType, columnSize) &&
                  offsetof(ParamSummary, paramType) == offsetof(AgentParamType, paramType),
              "ParamSummary is handed to the agent as AgentParamType");

// --- Cores -------------------------------------------------------------------

// Binds (data not NULL) or unbinds (data NULL) a result column and mirrors it
// into the current ARD record: concise type, data pointer, octet-length
// pointer and indicator pointer, each into its own field. Column 0 needs the
// agent's bookmark support. Returns 0 or an internal error number; on error
// nothing has changed.
[[nodiscard]] int32_t BindColCore(OdbcStmt *stmt, uint16_t column, int16_t cType, void *data,
                                  int64_t bufferLength, int64_t *octetLengthPtr,
                                  int64_t *indicatorPtr);

// Binds a parameter and mirrors it into the current APD and IPD records.
// SQL_SUCCESS, or SQL_ERROR with the error number on the statement; a failure
// leaves the earlier bindings as they were.
[[nodiscard]] SQLRETURN BindParamCore(OdbcStmt *stmt, uint16_t number, int16_t ioType,
                                      int16_t cType, int16_t sqlType, uint64_t columnSize,
                                      int16_t decimalDigits, void *data, int64_t bufferLength,
                                      int64_t *octetLengthPtr, int64_t *indicatorPtr);

// --- Store, find, remove -------------------------------------------------------

// Adds the binding at the end of the list, or replaces the binding of the
// same column in place (its node keeps its position). 0 or ERR_NO_MEMORY
// (S1001).
[[nodiscard]] int32_t StmtBindColumn(OdbcStmt *stmt, const BoundColumn *binding);
// Removes the binding of a column; nothing happens when there is none.
void StmtUnbindColumn(OdbcStmt *stmt, uint16_t column);
// The binding of a column, or NULL.
[[nodiscard]] BoundColumn *StmtFindBoundCol(uint16_t column, OdbcStmt *stmt);

// Stores a parameter binding and its type record, growing both arrays when
// needed. A changed type record clears STMT_TYPES_SENT. SQL_SUCCESS, or
// SQL_ERROR with ERR_BAD_PARAMETER_NUMBER (S1093) or ERR_NO_MEMORY (S1001)
// on the statement.
[[nodiscard]] SQLRETURN StmtStoreParam(OdbcStmt *stmt, const ParamBinding *binding);
// The binding entry of a number from 1 to the capacity (a zeroed entry when
// that number was never bound), else NULL.
[[nodiscard]] ParamBinding *StmtGetParamBinding(uint16_t number, OdbcStmt *stmt);

// SQLFreeStmt SQL_UNBIND (and statement release): every bound column is
// removed and the current ARD, explicit or not, keeps only record 0.
void StmtUnbindCols(OdbcStmt *stmt);
// SQLFreeStmt SQL_RESET_PARAMS (and statement release): every parameter
// binding is removed; the APD and IPD records stay.
void StmtResetParams(OdbcStmt *stmt);

// --- Piece storage of data at execution --------------------------------------

// Frees every non-NULL piece, the piece array and the length array, and sets
// both pointers to NULL.
void FreePieceBuffers(void ***pieces, uint64_t count, uint64_t **pieceLengths);
// Fresh zeroed piece arrays of paramsetSize entries for every parameter slot.
// 0 or ERR_NO_MEMORY (S1001).
[[nodiscard]] int32_t StmtAllocParamDAEBuffers(OdbcStmt *stmt);
// Fresh zeroed piece arrays for every bound column, with as many entries as
// the larger of the rowset size and the SetPos row. 0 or ERR_NO_MEMORY
// (S1001).
[[nodiscard]] int32_t StmtAllocColDAEBuffers(OdbcStmt *stmt);

// --- Parameter arrays --------------------------------------------------------

// The core of SQLParamOptions, SQL_ATTR_PARAMSET_SIZE and
// SQL_ATTR_PARAMS_PROCESSED_PTR: sets the paramset size and the
// rows-processed pointer. 0; ERR_NOT_SUPPORTED (IM001) for a size other
// than 1 on an agent without parameter arrays (nothing stored);
// ERR_BAD_ROW_VALUE (S1107) for 0 or a size above 0xFFFFFFFF.
[[nodiscard]] int32_t StmtSetParamArray(OdbcStmt *stmt, uint64_t rows, uint64_t *processed);

// --- Handlers (call_list.h) --------------------------------------------------

SQLRETURN DoBindCol(OdbcStmt *stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER data,
                    SQLLEN bufferLength, SQLLEN *strLenOrInd);
SQLRETURN DoBindParameter(OdbcStmt *stmt, SQLUSMALLINT number, SQLSMALLINT ioType,
                          SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                          SQLSMALLINT decimalDigits, SQLPOINTER data, SQLLEN bufferLength,
                          SQLLEN *strLenOrInd);
SQLRETURN DoSetParam(OdbcStmt *stmt, SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType,
                     SQLULEN precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN *strLenOrInd);
