// Statement options and attributes: SQLSetStmtOption / SQLGetStmtOption
// (ODBC 2) and SQLSetStmtAttr / SQLGetStmtAttr (ODBC 3, narrow and wide).
//
// An option lives in the statement, in its cursor state or in a header field
// of one of its descriptors. Options the back end must honour are negotiated:
// the value is sent with DRV_SetOption, kept when the agent accepts it, and
// on ERR_OPTION_CHANGED (01S02) the agent's value is read back and kept
// instead. The ODBC 3 attributes map onto the ODBC 2 options, onto descriptor
// header fields (through DescSetField) or onto statement fields.
//
// Everything here runs inside a call that the frame serialises per
// connection. Results are ODBC return codes with the error number on the
// statement.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/core/handle_ops.h"
#include "odbc/core/objects.h"

// Reads an ODBC 2 statement option into *out, widened to 64 bits (the
// callers write the width their entry point answers). NULL out: SQL_SUCCESS,
// nothing read. While 75 is pending on the statement, negotiated options are
// read from the agent.
SQLRETURN StmtGetOption(OdbcStmt *stmt, uint16_t option, uint64_t *out);

// --- Handlers (rows of the call list) -------------------------------------------

SQLRETURN DoSetStmtOption(OdbcStmt *stmt, SQLUSMALLINT option, SQLULEN value);
SQLRETURN DoGetStmtOption(OdbcStmt *stmt, SQLUSMALLINT option, SQLPOINTER value);
SQLRETURN DoSetStmtAttr(OdbcStmt *stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                        char mode);
SQLRETURN DoGetStmtAttr(OdbcStmt *stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                        SQLINTEGER *outLength, char mode);
