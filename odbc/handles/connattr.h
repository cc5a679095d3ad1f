// Connection options and attributes: SQLSetConnectOption / SQLGetConnectOption
// (ODBC 2) and SQLSetConnectAttr / SQLGetConnectAttr (ODBC 3), narrow and
// wide. The ODBC 2 calls reach two cores directly; the ODBC 3 calls pass a
// filter first that answers some attributes itself, refuses others and
// handles string lengths and widths.
//
// A setting is kept in the connection, sent to the agent (connected only),
// applied to every statement of the connection, used for a DTC enlistment or
// answered with a constant. Narrow text is UTF-8; wide text is UTF-16 and is
// converted inside the handlers. Every copy-out is bounded, cut at whole
// characters, reports 01004 when cut and writes the full length when asked.
//
// Everything here runs inside a call on the connection (the frame holds its
// call lock), except ConnApplyPresetSettings, which ConnOpen runs.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/core/objects.h"

// The ODBC 2 contract of SQLGetConnectOption text answers: a buffer of this
// many bytes, terminator included.
inline constexpr int32_t kConnOptionTextMax = 256;

// Stores a statement option (0-3, 5-12) as the connection default and sets
// it on every statement of the connection through StmtSetOption. Every
// statement gets the value; the walk stops only at SQL_ERROR, and the result
// is SQL_SUCCESS_WITH_INFO when any statement gave it.
SQLRETURN ConnSetStmtOption(OdbcConn *conn, uint16_t option, uint64_t value);
// Sets on a new statement, through StmtSetOption in option order, every
// statement option set on the connection before, so that the agent's
// statement takes it as if the application had set it. Warnings and
// refusals leave the statement with what it settled; its error number is
// cleared.
void ConnApplyStmtDefaults(OdbcConn *conn, OdbcStmt *stmt);

// Run at the end of ConnOpen on a connection that has just reached CONN_STATE_CONNECTED:
// sends the autocommit (AGENT_AUTOCOMMIT), access mode (AGENT_ACCESS_MODE)
// and catalog (AGENT_SET_CATALOG) values the application chose itself, in
// that order, and makes CONN_AUTOCOMMIT and CONN_READ_ONLY follow them. When the agent refuses
// one, the connection is disconnected and its server released (CONN_STATE_ALLOCATED, both
// handles 0), the error number is the agent's and its messages are queued.
void ConnApplyPresetSettings(OdbcConn *conn);

// --- Handlers (rows of the call list) -------------------------------------------

SQLRETURN DoSetConnectOption(OdbcConn *conn, SQLUSMALLINT option, SQLULEN value, char mode);
SQLRETURN DoGetConnectOption(OdbcConn *conn, SQLUSMALLINT option, SQLPOINTER value, char mode);
SQLRETURN DoSetConnectAttr(OdbcConn *conn, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER length, char mode);
SQLRETURN DoGetConnectAttr(OdbcConn *conn, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER bufferLength, SQLINTEGER *outLength, char mode);
