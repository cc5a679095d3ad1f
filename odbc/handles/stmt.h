// Statement objects: allocation with the agent statement, the inherited
// options and the four implicit descriptors; close and free; the message
// queue and the collection of the agent's messages; the handler of
// SQLCloseCursor and the cancel that runs outside the call frame.
//
// Results are internal error numbers (errtable.h) or ODBC return codes, as
// each function says. Everything but StmtCancel runs inside a call that the
// frame serialises per connection.
#pragma once

#include <sql.h>

#include <cstdint>

#include "odbc/core/handle_ops.h"
#include "odbc/core/objects.h"

// A new statement on a connected connection, linked at the front of its
// statement list, with its agent statement, the connection's statement
// defaults and cursor defaults, and its four implicit descriptors registered
// in the descriptor table. The statement itself is not registered: the
// allocation handlers do that and store its handle. NULL on failure with the
// error number on the connection and nothing left behind (tables, lists and
// the agent as before).
[[nodiscard]] OdbcStmt *StmtAlloc(OdbcConn *conn);

// Frees the statement: descriptions, bindings, its own four descriptors
// (never a descriptor the application allocated), the agent statement, the
// cursor state, the queue, its handle and the record. The caller closes
// first. Takes the global handle lock for the release, so that SQLCancel
// never sees a half-freed statement.
void StmtFree(OdbcStmt *stmt);

// Appends a heap copy of text at the tail of the statement's queue; a
// message that cannot be allocated is dropped silently.
void StmtPostMessage(OdbcStmt *stmt, const char *text, int32_t native);
// Removes the head message: its text (the caller frees it with heap_Free)
// and native code (when outNative is given); NULL when the queue is empty.
[[nodiscard]] char *StmtPopMessage(OdbcStmt *stmt, int32_t *outNative);

// SQLCancel on a handle value, outside the frame (see stmt.cpp).
[[nodiscard]] SQLRETURN StmtCancel(uint32_t handle);

// Handler of SQLCloseCursor.
SQLRETURN DoCloseCursor(OdbcStmt *stmt);
