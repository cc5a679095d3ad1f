// Statement operations whose units are not built yet, with the stand-ins the
// statement and diagnostic code use until then (stmt_pending_stubs.cpp).
// Each unit that lands defines its functions in its own file, moves the
// declarations to its own header and deletes them here and in the stubs.
#pragma once

#include <cstdint>

#include "odbc/bind.h"        // StmtUnbindCols, StmtResetParams
#include "odbc/cursorname.h"  // StmtGetRowCount, StmtFreeCursorName
#include "odbc/describe.h"    // StmtFreeDescriptions
#include "odbc/fetch.h"       // StmtFreeResult

struct OdbcStmt;
