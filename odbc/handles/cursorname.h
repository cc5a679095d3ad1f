// Cursor names and row count of a statement.
//
// A name set with SQLSetCursorName is kept on the statement (an owned copy)
// and handed to the agent at once and again after every prepare, since the
// agent forgets a name set before its statement object exists. Without a
// kept name the agent's name of the current result is answered. The row
// count is the agent's: rows affected by the last statement, -1 otherwise.
//
// Everything here runs inside a call that the frame serialises per
// connection.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/core/objects.h"

// Hands the kept cursor name (if any) to the agent statement again; called
// after every successful prepare. 0, or the agent's error number with its
// messages queued on the statement.
[[nodiscard]] int32_t StmtApplyCursorName(OdbcStmt *stmt);
// Frees the kept cursor name.
void StmtFreeCursorName(OdbcStmt *stmt);

// The agent's row count of the last statement, widened with its sign, into
// *out (when given). 0 or the agent's error number; nothing is posted, so
// the diagnostic header can read it too. No statement state is required.
[[nodiscard]] int32_t StmtGetRowCount(OdbcStmt *stmt, int64_t *out);

// --- Handlers (call_list.h) --------------------------------------------------

// mode 'A': buffer narrow, bufferLength and *nameLength in bytes; 'W':
// buffer UTF-16, bufferLength and *nameLength in characters.
SQLRETURN DoGetCursorName(OdbcStmt *stmt, SQLPOINTER buffer, SQLSMALLINT bufferLength,
                          SQLSMALLINT *nameLength, char mode);
// name is narrow (a wide entry point converts first); NULL counts as "".
SQLRETURN DoSetCursorName(OdbcStmt *stmt, SQLCHAR *name, SQLSMALLINT nameLength, char mode);
SQLRETURN DoRowCount(OdbcStmt *stmt, SQLLEN *rowCount);
