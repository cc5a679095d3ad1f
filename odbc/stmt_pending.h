// The statement operations of other units that the statement, diagnostic
// and environment code call when a statement is closed, reset or freed.
#pragma once

#include <cstdint>

#include "odbc/bind.h"        // StmtUnbindCols, StmtResetParams
#include "odbc/cursorname.h"  // StmtGetRowCount, StmtFreeCursorName
#include "odbc/describe.h"    // StmtFreeDescriptions
#include "odbc/fetch.h"       // StmtFreeResult

struct OdbcStmt;
