// The calls on handle objects that every folder of odbc/ makes: recording a
// driver error, collecting the agent's messages after a failed operation,
// closing a statement, refusing work while data at execution is pending, the
// statement options a descriptor field reaches, a descriptor's record, a
// result's descriptions and a connection's type information.
//
// Each body lives with the unit that owns it, named in the section titles.
// The declarations sit here, beside the objects, so that the conversions,
// descriptors and execution units reach them without including the folders
// above them; the owners' headers include this one.
#pragma once

#include <sql.h>

#include <cstdint>
#include <type_traits>

#include "odbc/core/objects.h"
#include "util/coldesc.h"
#include "util/errnums.h"

// --- Recording a driver error ------------------------------------------------------

// Sets the handle's pending internal error number (util/errnums.h), which
// the call frame turns into the call's diagnostic record, and answers
// SQL_ERROR; DiagWarn answers SQL_SUCCESS_WITH_INFO for a warning's number.
template <typename Handle>
concept DiagHandle = std::is_same_v<Handle, OdbcEnv> || std::is_same_v<Handle, OdbcConn> ||
                     std::is_same_v<Handle, OdbcStmt> || std::is_same_v<Handle, OdbcDesc>;

template <DiagHandle Handle>
inline SQLRETURN DiagFail(Handle *handle, int32_t number) {
  handle->errorNumber = number;
  return SQL_ERROR;
}
template <DiagHandle Handle>
inline SQLRETURN DiagWarn(Handle *handle, int32_t number) {
  handle->errorNumber = number;
  return SQL_SUCCESS_WITH_INFO;
}

// --- Diagnostics (odbc/handles/diag.cpp) -----------------------------------------

// Removes the head; its text (the caller frees it with heap_Free) and native
// code (when outNative is given). NULL when the queue is empty.
[[nodiscard]] char *DiagPopMessage(DiagMessage **queue, int32_t *outNative);

// --- Statements (odbc/handles/: stmt.cpp, stmtattr.cpp, cursorname.cpp;
//     odbc/exec/fetch.cpp) -----------------------------------------------------------

// Closes the cursor: data at execution forgotten, position reset, the
// result released and the agent cursor closed (STMT_STATE_ALLOCATED,
// STMT_EXECUTED cleared, STMT_PREPARED kept), the column attribute table
// freed. Never fails.
void StmtClose(OdbcStmt *stmt);

// After a failed agent operation: appends the agent statement's messages,
// then the agent connection's, to the statement's queue, each text with its
// batch's native code. True when any message arrived.
bool StmtCollectMessages(OdbcStmt *stmt);

// While a statement waits for data at execution, calls that would change its
// bindings or array sizes under the pending values are refused: true after
// setting the sequence error (22, S1010/HY010) on the statement.
[[nodiscard]] inline bool StmtRefuseWhileDataPending(OdbcStmt *stmt) {
  if (int16_t(stmt->daeState) == DAE_NONE) return false;
  stmt->errorNumber = ERR_FUNCTION_SEQUENCE;
  return true;
}

// Sets an ODBC 2 statement option (also the path of connection-level
// statement options and of descriptor array-size writes).
SQLRETURN StmtSetOption(OdbcStmt *stmt, uint16_t option, uint64_t value);
// Sets an ODBC 3 statement attribute; mode 'A' or 'W' travels on to
// DescSetField. Every error lands on the statement.
SQLRETURN StmtSetAttr(OdbcStmt *stmt, int32_t attribute, uint64_t value, int32_t length, char mode);

// Releases the result storage: the row block, the cursor's current rowset
// and the long-data piece; the continuation is forgotten and the current row
// becomes 0.
void StmtFreeResult(OdbcStmt *stmt);

// Hands the kept cursor name (if any) to the agent statement again; called
// after every successful prepare. 0, or the agent's error number with its
// messages queued on the statement.
[[nodiscard]] int32_t StmtApplyCursorName(OdbcStmt *stmt);

// The agent's row count of the last statement, widened with its sign, into
// *out (when given). 0 or the agent's error number; nothing is posted, so
// the diagnostic header can read it too. No statement state is required.
[[nodiscard]] int32_t StmtGetRowCount(OdbcStmt *stmt, int64_t *out);

// --- Connections (odbc/handles/conn.cpp, odbc/info/typeinfo.cpp) -------------------

// Moves the agent connection's pending messages onto the statement's queue,
// or the connection's when stmt is NULL; every message gets the batch's
// native code, a record without text posts nothing. The number posted; 0
// when the agent call fails.
int32_t ConnCollectMessages(OdbcConn *conn, OdbcStmt *stmt);

// Type information for fields the driver does not keep itself: the type name
// and literal affixes of an SQL type, read through an auxiliary statement.
// Column `column` (1 type name, 4 literal prefix, 5 literal suffix) of the
// first type-information row of sqlType, copied as SQL_C_CHAR text with
// SQLGetData's truncation (SQL_SUCCESS_WITH_INFO, 01004). SQL_NO_DATA when
// the source lists no such type; a wide character type (-8, -9, -10) that the
// source does not list answers for its narrow twin (1, 12, -1). SQL_ERROR
// with ERR_NOT_CONNECTED (08003) on the connection when it is not connected,
// or when the auxiliary statement or the agent fails (the agent's error dies
// with the statement). The statement is never registered in the statement
// table; it runs inside the caller's call lock and is closed and freed on
// every path.
[[nodiscard]] SQLRETURN ConnGetTypeInfoColumn(OdbcConn *conn, uint16_t column, int16_t sqlType,
                                              char *buffer, int64_t bufferLength,
                                              int64_t *outLength);

// --- Descriptors and descriptions (odbc/desc/: desc.cpp, describe.cpp) ------------

// Record n (0 is the bookmark record), or NULL when the list is shorter.
[[nodiscard]] DescRecord *DescGetRecord(const OdbcDesc *desc, int32_t n);

// The result descriptions, asked of the agent when the result has none yet
// (with the attribute table when the connection has cn_hasColAttrs). NULL
// with the error number on the statement (and the agent's messages queued).
[[nodiscard]] const ColDesc *StmtDescribeCols(OdbcStmt *stmt);
