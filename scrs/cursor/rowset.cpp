// Rowset status tables (see rowset.h).
#include "scrs/cursor/rowset.h"

#include "util/errnums.h"
#include "util/heap.h"

namespace {
// Rows count from 1, so 0 and negative rows fail here. The statuses test is needed because
// RS_Clear keeps count: a cleared table sized for 10 would otherwise still accept row 5.
bool InTable(const RowsetStatusTable *table, int32_t row) {
  return table != nullptr && table->statuses != nullptr && row >= 1 && row <= table->count;
}
}  // namespace

int32_t RS_Create(RowsetStatusTable **out, int32_t n) {
  if (out == nullptr || n < 1) return ERR_GENERAL;
  auto *table = static_cast<RowsetStatusTable *>(heap_Calloc(1, sizeof(RowsetStatusTable)));
  if (table == nullptr) return ERR_NO_MEMORY;
  // The zeroed table lets RS_Resize clear it before any allocation. When RS_Resize fails both
  // pointers are still null, so only the table itself is left to free.
  const int32_t rc = RS_Resize(table, n);
  if (rc != 0) {
    heap_Free(table);
    return rc;
  }
  *out = table;
  return 0;
}

int32_t RS_Resize(RowsetStatusTable *table, int32_t n) {
  if (table == nullptr || n < 1) return ERR_GENERAL;
  // The old rows go before the new allocations, so running out of memory leaves an empty table,
  // not the previous contents.
  RS_Clear(table);
  auto *statuses = static_cast<int16_t *>(heap_Malloc(static_cast<size_t>(n) * sizeof(int16_t)));
  if (statuses == nullptr) return ERR_NO_MEMORY;
  auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  if (rows == nullptr || RB_Init(rows, 0) != 0) {
    heap_Free(rows);
    heap_Free(statuses);
    return ERR_NO_MEMORY;
  }
  // heap_Malloc leaves the entries unset, and zeroed ones would read as RS_ROW_SUCCESS.
  for (int32_t i = 0; i < n; ++i) statuses[i] = RS_ROW_NOROW;
  table->statuses = statuses;
  table->rows = rows;
  table->count = n;
  return 0;
}

void RS_Clear(RowsetStatusTable *table) {
  if (table == nullptr) return;
  if (table->rows != nullptr) {
    // The RowBuffer is a separate heap block, freed after its contents.
    RB_Destroy(table->rows);
    heap_Free(table->rows);
    table->rows = nullptr;
  }
  heap_Free(table->statuses);
  table->statuses = nullptr;
}

void RS_Free(RowsetStatusTable **table) {
  if (table == nullptr) return;
  if (*table != nullptr) {
    RS_Clear(*table);
    heap_Free(*table);
  }
  *table = nullptr;
}

int16_t RS_GetRowStatus(RowsetStatusTable *table, int32_t row) {
  if (!InTable(table, row)) return RS_ROW_ERROR;
  return table->statuses[row - 1];
}

void RS_SetRowStatus(RowsetStatusTable *table, int32_t row, int16_t status) {
  if (InTable(table, row)) table->statuses[row - 1] = status;
}
