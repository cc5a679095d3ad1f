// Data at execution: SQLParamData and SQLPutData for parameters withheld at
// SQLExecute / SQLExecDirect and for bound columns withheld at SQLSetPos /
// SQLBulkOperations.
//
// Two variants, chosen per connection by cn_hasV2DAE:
//   - collected by the driver (the JDBC back end): the pieces gather in the
//     statement's piece buffers (bind.h) and the execution, SetPos or bulk
//     code reads complete values once the last one arrived;
//   - asked for by the back end: DRV_ParamData names the value it wants and
//     DRV_PutData takes every piece converted to its storage form.
//
// Pieces: a parameter's token is its ParameterValuePtr; a column's token is
// its element of the row asked for. Every SQLParamData starts the value it
// hands out afresh; a failed SQLPutData keeps the earlier pieces. A value
// that arrived, even empty, has a piece buffer; SQL_NULL_DATA leaves none.
// Fixed-size C types take exactly their octet size whatever the length says,
// and each SQLPutData replaces the value.
//
// Everything runs inside the call frame under the connection's call lock.
// Results are ODBC return codes with the internal error number on the
// statement, unless a function says otherwise.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/core/objects.h"

SQLRETURN DoParamData(OdbcStmt *stmt, SQLPOINTER *token);
SQLRETURN DoPutData(OdbcStmt *stmt, SQLPOINTER data, SQLLEN length);

// Driver-collected variant.
[[nodiscard]] SQLRETURN StmtParamDataNext(OdbcStmt *stmt, void **token);
[[nodiscard]] SQLRETURN StmtNextParamNeedingData(OdbcStmt *stmt, void **token);
[[nodiscard]] SQLRETURN StmtNextColNeedingData(OdbcStmt *stmt, void **token);
[[nodiscard]] SQLRETURN StmtPutDataLocal(OdbcStmt *stmt, const void *data, int64_t length);

// Back-end variant: ERR_FUNCTION_SEQUENCE (S1010) in state 0 without calling
// the agent.
[[nodiscard]] SQLRETURN StmtParamDataBackend(OdbcStmt *stmt, void **token);
[[nodiscard]] SQLRETURN StmtPutDataBackend(OdbcStmt *stmt, const void *data, int64_t length);

// Appends one SQLPutData to a row's piece: 0, ERR_GENERAL (no such row),
// ERR_NO_MEMORY or ERR_BAD_ARGUMENT. cType is the binding's C type with
// SQL_C_DEFAULT resolved.
[[nodiscard]] int32_t AppendPiece(void **pieces, uint64_t *pieceLengths, uint64_t pieceCount, uint64_t row,
                                  int16_t cType, const void *data, int64_t length);

// Narrows a UTF-16 piece of buffer type BT_FIXWCHAR to UTF-8 text
// (BT_FIXCHAR): a new heap block sized by the UTF-8 length replaces *piece
// (freed), *size becomes its byte count. Other types are left alone. 0, or
// ERR_NO_MEMORY with *piece NULL.
[[nodiscard]] int32_t WideDataToNarrow(void **piece, uint32_t *size, uint32_t *type);
