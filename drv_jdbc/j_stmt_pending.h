// Routines that agent statements call and whose own units are not built
// yet. The stand-ins (j_stmt_pending.cpp) log and refuse; neither is
// reached by the statements built so far: binding by a statement without
// markers, the column-attribute hook while no cursor rewrites a select list.
// Their units replace these declarations and drop the stand-ins.
#pragma once

#include <cstdint>

#include "drv_jdbc/j_bind.h"  // JDBC_BindParams

struct AgentStmtRec;
struct ColAttrValue;
struct ColDesc;
struct CursorState;

// Replaces a column's names by the base names the cursor layer knows and
// fills its key- and expression-column rows (row step apart in table).
int SCS_ColAttrGet(CursorState *state, int32_t column, ColDesc *desc, int32_t nameFlags,
                   int32_t rowStep, int32_t attrCount, ColAttrValue *table);
