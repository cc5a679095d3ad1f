// The statement's way into the agent: the common prepare behind SQLPrepare
// and SQLExecDirect (cursor options reconciled with what the agent accepts,
// parameter descriptions read and classified, the query flag), and the
// handlers of SQLPrepare, SQLExecDirect, SQLMoreResults, SQLNumResultCols,
// SQLNumParams, SQLParamOptions and SQLNativeSql. Execution itself is in
// execute.h.
//
// Texts reach the handlers narrow (UTF-8); the wide entry points convert at
// the edge. Everything here runs inside a call that the frame serialises per
// connection.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/core/objects.h"

// The largest native text the agent is asked for.
inline constexpr int32_t kNativeSqlMax = 65535;

// The common prepare of a NUL-terminated text. SQL_SUCCESS;
// SQL_SUCCESS_WITH_INFO when the agent changed the cursor type or
// concurrency (75, 01S02) or the kept cursor name could not be applied again;
// SQL_ERROR with the error number on the statement (the statement is then
// closed and not prepared).
[[nodiscard]] SQLRETURN StmtPrepareText(OdbcStmt *stmt, const char *text);

// 1 when a text begins with the first five letters of SELECT in any case
// (no blanks skipped), else 0.
[[nodiscard]] int32_t SqlIsQuery(const char *text);

// 1 when a text's first word, after blanks, is UPDATE or DELETE in any case,
// else 0. Execution answers SQL_NO_DATA to an ODBC 3 application when such a
// statement touched no row.
[[nodiscard]] int32_t SqlIsSearchedChange(const char *text);

// 1 when a text holds no statement: only white space and comments ("--" to
// the end of the line, "/* ... */", an unclosed one running to the end).
// Such a text is refused at prepare (42000) rather than sent.
[[nodiscard]] int32_t SqlIsEmpty(const char *text);

// --- Handlers (call_list.h) --------------------------------------------------

SQLRETURN DoPrepare(OdbcStmt *stmt, SQLCHAR *text, SQLINTEGER length, char mode);
SQLRETURN DoExecDirect(OdbcStmt *stmt, SQLCHAR *text, SQLINTEGER length, char mode);
SQLRETURN DoMoreResults(OdbcStmt *stmt);
SQLRETURN DoNumResultCols(OdbcStmt *stmt, SQLSMALLINT *count);
SQLRETURN DoNumParams(OdbcStmt *stmt, SQLSMALLINT *count);
SQLRETURN DoParamOptions(OdbcStmt *stmt, SQLULEN rows, SQLULEN *processed);
// mode 'A': buffer narrow, bufferLength and *outLength in bytes; 'W': buffer
// UTF-16, bufferLength and *outLength in characters.
SQLRETURN DoNativeSql(OdbcConn *conn, SQLCHAR *text, SQLINTEGER length, SQLPOINTER buffer,
                      SQLINTEGER bufferLength, SQLINTEGER *outLength, char mode);
