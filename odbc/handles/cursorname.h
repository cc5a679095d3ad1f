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

#include "odbc/core/handle_ops.h"
#include "odbc/core/objects.h"

// Frees the kept cursor name.
void StmtFreeCursorName(OdbcStmt *stmt);

// --- Handlers (call_list.h) --------------------------------------------------

// mode 'A': buffer narrow, bufferLength and *nameLength in bytes; 'W':
// buffer UTF-16, bufferLength and *nameLength in characters.
SQLRETURN DoGetCursorName(OdbcStmt *stmt, SQLPOINTER buffer, SQLSMALLINT bufferLength,
                          SQLSMALLINT *nameLength, char mode);
// name is narrow (a wide entry point converts first); NULL counts as "".
SQLRETURN DoSetCursorName(OdbcStmt *stmt, SQLCHAR *name, SQLSMALLINT nameLength, char mode);
SQLRETURN DoRowCount(OdbcStmt *stmt, SQLLEN *rowCount);
