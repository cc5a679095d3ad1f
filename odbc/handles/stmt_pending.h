// The statement operations of other units that the statement, diagnostic
// and environment code call when a statement is closed, reset or freed.
#pragma once

#include <cstdint>

#include "odbc/desc/bind.h"        // StmtUnbindCols, StmtResetParams
#include "odbc/handles/cursorname.h"  // StmtGetRowCount, StmtFreeCursorName
#include "odbc/desc/describe.h"    // StmtFreeDescriptions
#include "odbc/exec/fetch.h"       // StmtFreeResult

struct OdbcStmt;
