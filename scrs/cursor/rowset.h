// The rowset of a scrollable fetch: one ODBC row status per row and the rows
// themselves, column-wise in a RowBuffer. The cursor layer creates, sizes and
// fills it and leaves it in the statement's CursorState; the fetch code copies
// it into the application's bound columns, and SetPos and the bulk operations
// update its statuses.
//
// Ownership: a table owns its status array and its row buffer; whoever holds
// the pointer to the table frees it with RS_Free. Results are internal error
// numbers: 0, ERR_GENERAL (S1000) for a missing table or a row count below 1,
// ERR_NO_MEMORY (S1001) when memory runs out. One thread at a time (the
// statement's call lock).
#pragma once

#include <cstdint>

#include "util/rowbuf.h"

// ODBC row statuses.
enum : int16_t {
  RS_ROW_SUCCESS = 0,
  RS_ROW_DELETED = 1,
  RS_ROW_UPDATED = 2,
  RS_ROW_NOROW = 3,
  RS_ROW_ADDED = 4,
  RS_ROW_ERROR = 5,
  RS_ROW_SUCCESS_WITH_INFO = 6,
};

struct RowsetStatusTable {
  int16_t *statuses;  // count statuses, one per row; NULL after RS_Clear
  RowBuffer *rows;    // the rows, one buffer row per rowset row; NULL after RS_Clear
  int32_t count;      // rows the table was sized for
};

// A new table sized by RS_Resize, stored through *out. 15 for a NULL out or
// n below 1, 16 on no memory; nothing is stored on failure.
[[nodiscard]] int32_t RS_Create(RowsetStatusTable **out, int32_t n);
// Empties the table, then gives it n statuses of 3 (no row) and an empty row
// buffer (no columns). 15 for a NULL table or n below 1 (nothing changes);
// 16 on no memory (the table is left empty).
[[nodiscard]] int32_t RS_Resize(RowsetStatusTable *table, int32_t n);
// Frees the row buffer and the status array; count stays. NULL is ignored.
void RS_Clear(RowsetStatusTable *table);
// Frees the table with its rows and clears the pointer.
void RS_Free(RowsetStatusTable **table);
// The status of a 1-based row; RS_ROW_ERROR without a table or outside it.
int16_t RS_GetRowStatus(RowsetStatusTable *table, int32_t row);
// Stores the status of a 1-based row; nothing for a NULL table or a row
// outside 1..count.
void RS_SetRowStatus(RowsetStatusTable *table, int32_t row, int16_t status);
