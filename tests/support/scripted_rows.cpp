// Scripted result rows (see scripted_rows.h).
#include "tests/support/scripted_rows.h"

#include <cstdio>
#include <cstring>

#include "scrs/cursor/rowset.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

// Hands out generated rows through the fetch slot and the two scroll slots, which reach the live
// object through current_. Forward fetching keeps its position in next, while the scroll slots
// share Rowset, which works from the row passed in and leaves next alone. Both paths build their
// rows with MakeRows, where a row's content follows from its number, so a test can tell which rows
// it received.
ScriptedRows *ScriptedRows::current_ = nullptr;

namespace {

int Fetch(uint32_t /*stmt*/, uint16_t maxRows, RowBuffer *rows) {
  ScriptedRows &s = *ScriptedRows::current();
  ++s.fetchCalls;
  // A failing call is counted but does not move next, so a retry gets the same rows.
  if (s.failAtCall != 0 && s.fetchCalls == s.failAtCall) return s.failError;
  int32_t n = s.total - s.next;
  if (n > maxRows) n = maxRows;
  if (s.perCall > 0 && n > s.perCall) n = s.perCall;
  // total can be changed by a test and may fall below next, which would make n negative.
  if (n < 0) n = 0;
  RB_Destroy(rows);
  const int rc = s.MakeRows(s.next + 1, n, rows);
  if (rc == 0) s.next += n;
  return rc;
}

int Rowset(int32_t slot, uint16_t orientation, RowsetStatusTable **outRowset, int32_t row,
           int32_t *outRowsFetched, int32_t *outRowCount) {
  ScriptedRows &s = *ScriptedRows::current();
  s.scrollCalls.push_back(ScrollCall{slot, orientation, row});
  // The call is already logged, and the caller's rowset is left as it was.
  if (s.scrollAnswer != 0) return s.scrollAnswer;
  RS_Free(outRowset);
  int rc = RS_Create(outRowset, s.rowsetSize);
  if (rc != 0) return rc;
  // Zero and negative offsets start at row 1; no relative position is worked out.
  const int32_t first = row < 1 ? 1 : row;
  // With total 10 and rowsetSize 4, row 9 gives 2 rows, and row 12 gives -1, which becomes 0
  // below.
  int32_t n = s.total - first + 1;
  if (n > s.rowsetSize) n = s.rowsetSize;
  if (n < 0) n = 0;
  RowsetStatusTable *table = *outRowset;
  rc = s.MakeRows(first, n, table->rows);
  if (rc != 0) return rc;
  // Only rows delivered are marked, so the rest of a short rowset keeps the status RS_Create gave
  // it.
  for (int32_t k = 1; k <= n; ++k) RS_SetRowStatus(table, k, RS_ROW_SUCCESS);
  *outRowsFetched = n;
  *outRowCount = s.total;
  return 0;
}

int ScrollFetch(uint32_t /*stmt*/, RowsetStatusTable **outRowset, int32_t offset, int32_t *outRowsFetched,
                int32_t *outRowCount, uint16_t orientation) {
  return Rowset(AGENT_SLOT_DRV_ScrollFetch, orientation, outRowset, offset, outRowsFetched, outRowCount);
}

int ExtendedFetch(uint32_t /*stmt*/, RowsetStatusTable **outRowset, int32_t firstRow,
                  int32_t *outRowsFetched, int32_t *outRowCount) {
  return Rowset(AGENT_SLOT_DRV_ExtendedFetch, 0, outRowset, firstRow, outRowsFetched, outRowCount);
}

}  // namespace

ScriptedRows::ScriptedRows(int32_t totalRows) : total(totalRows) { current_ = this; }

ScriptedRows::~ScriptedRows() {
  if (current_ == this) current_ = nullptr;
}

void ScriptedRows::Fill(AgentOps *ops, bool scroll) {
  ops->DRV_Fetch = &Fetch;
  if (scroll) {
    ops->DRV_ScrollFetch = &ScrollFetch;
    ops->DRV_ExtendedFetch = &ExtendedFetch;
  }
}

int ScriptedRows::MakeRows(int32_t first, int32_t count, RowBuffer *rows) const {
  const uint16_t columns = longText ? 2 : 1;
  int rc = RB_Init(rows, columns);
  if (rc != 0) return rc;
  rows->colCount = columns;
  rows->cols[0].tag = BT_I32;
  rows->cols[0].width = 4;
  if (longText) {
    rows->cols[1].tag = BT_LONGCHAR;
    rows->cols[1].width = sizeof(LongCell);
  }
  const int32_t capacity = count > 0 ? count : 1;
  rc = RB_AllocRows(rows, capacity);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t n = first + i;
    std::memcpy(CB_Cell(&rows->cols[0], static_cast<uint64_t>(i)), &n, sizeof n);
    rows->cols[0].ind[i] = 0;
    if (longText) {
      char text[32];
      const int length = std::snprintf(text, sizeof text, "row %d", n);
      // Each row gets its own heap copy, because the cell keeps the pointer after text goes out of
      // scope.
      LongCell cell{length, 0, heap_Strdup(text)};
      if (cell.ptr == nullptr) return ERR_NO_MEMORY;
      CB_SetLong(&rows->cols[1], static_cast<uint64_t>(i), cell);
      rows->cols[1].ind[i] = 0;
    }
  }
  rows->rowCount = count;
  return 0;
}
