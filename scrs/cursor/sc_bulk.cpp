// Bulk operations by bookmark (see sc_bulk.h).
//
// The key rows (and compared values) of the bookmarks are copied out of the
// cursor, never moved: the keyset and the values rows serve every later
// fetch, SetPos and bulk operation, and a bookmark may be given twice.
//
// Update and delete run the positioned operations' statements
// (ScsKeyedChange), key row j and compared row j being bookmark j's.
//
// A fetch runs the cursor's rowset statement over the key rows of its
// bookmarks sorted ascending: the statement returns its rows in its own
// order, and each row is put at its key's place (a key without its row
// shows a deleted row). The rows and statuses are then put into the
// caller's order. The blocks, the rowset and that walk are
// sized by the bookmark count: the rowset size is set to the count while
// the fetch runs (so the statements built for blocks of keys are built
// again when the two differ) and set back afterwards. A bookmark given
// twice comes back once: its second place shows a deleted row.
#include "scrs/cursor/sc_bulk.h"

#include <sqlext.h>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/dsc/dsc.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_analyse.h"
#include "scrs/cursor/sc_fetch.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/cursor/sc_stmt.h"
#include "scrs/cursor/ss.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// The application's values and column list of one operation, freed when it
// returns unless passed on.
class OwnedArgs {
 public:
  OwnedArgs(RowBuffer *values, uint16_t *columns) : values_(values), columns_(columns) {}
  OwnedArgs(const OwnedArgs &) = delete;
  OwnedArgs &operator=(const OwnedArgs &) = delete;
  ~OwnedArgs() {
    RowsHolder::Free(&values_);
    heap_Free(columns_);
  }
  RowBuffer *values() const { return values_; }
  uint16_t *columns() const { return columns_; }
  // Passes both on to a callee that frees them itself.
  void Release() {
    values_ = nullptr;
    columns_ = nullptr;
  }

 private:
  RowBuffer *values_;
  uint16_t *columns_;
};

// A heap array freed at scope end unless taken.
template <typename T>
struct HeapArray {
  T *items = nullptr;
  HeapArray() = default;
  explicit HeapArray(int32_t n) : items(static_cast<T *>(heap_Calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(T)))) {}
  HeapArray(const HeapArray &) = delete;
  HeapArray &operator=(const HeapArray &) = delete;
  ~HeapArray() { heap_Free(items); }
  T *Take() {
    T *out = items;
    items = nullptr;
    return out;
  }
};

bool Spilled(const DatasetCache &cache) { return cache.state == DSC_SPILLED; }

// The keyset row number of the first key row held, as the bookmark base.
int32_t KeyBase(const Keyset *keyset) { return Spilled(keyset->cache) ? keyset->windowStart : 0; }

// The base of the compared values: they hold the rowset (index bookmark -
// current row), except a static cursor comparing table columns, whose
// values cache holds its result rows (index bookmark - 1, less the values
// window start while that cache is spilled). This is the positioned
// operations' rule.
int32_t ComparedBase(const CursorState *state) {
  if (state->cursorType == CS_STATIC && state->compareMode != 2)
    return Spilled(state->valuesCache) ? state->valuesWindowStart : 0;
  return state->currentRow - 1;
}

// Something a keyed change can run on: statements, key columns, a table.
bool Changeable(const CursorState *state) {
  const Keyset *keyset = state->keyset;
  return state->holder != nullptr && state->holder->table != nullptr && keyset != nullptr &&
         keyset->keyColumns != nullptr && keyset->keyColumns->count > 0 && state->tables != nullptr &&
         state->tables->count > 0;
}

// UPDATE or DELETE of key row j's row for every key row of keys.
int ChangeByBookmark(CursorState *state, ScsChangeKind kind, const RowBuffer *values, const uint16_t *columns,
                     const RowBuffer *keys, const RowBuffer *compared, int16_t *statuses, int32_t *outCount) {
  *outCount = 0;
  state->rowsAffected = 0;
  if (const int rc = scs_p_CheckUpdatable(state); rc != ERR_NONE) return rc;
  if (!Changeable(state) || keys == nullptr) return ERR_GENERAL;
  ScsKeyedChange change(state, kind, values, columns);
  if (const int rc = change.Begin(); rc != ERR_NONE) return rc;
  const int32_t count = keys->rowCount;
  const int16_t done = kind == ScsChangeKind::kDelete ? RS_ROW_DELETED : RS_ROW_UPDATED;
  int32_t changedRows = 0;
  for (int32_t j = 0; j < count; ++j) {
    int32_t changed = 0;
    bool prepareFailed = false;
    const int rc = change.Row(keys, j, compared, j, j, &changed, &prepareFailed);
    // A text completed for a row's NULLs that cannot be prepared ends the
    // operation: the rows after it would need it too.
    if (rc != ERR_NONE && prepareFailed) {
      state->rowsAffected = changedRows;
      *outCount = changedRows;
      return rc;
    }
    if (rc == ERR_NONE && changed >= 1) {
      statuses[j] = done;
      ++changedRows;
    } else {
      statuses[j] = RS_ROW_ERROR;
    }
  }
  state->rowsAffected = changedRows;
  *outCount = changedRows;
  if (changedRows == 0) return ERR_NO_ROWS_CHANGED;
  const bool several = kind == ScsChangeKind::kDelete || count > 1;
  if (several && changedRows < count) return ERR_SEVERAL_ROWS_CHANGED;
  return ERR_NONE;
}

// The rowset size set to the bookmark count while a fetch by bookmark runs,
// and set back when it ends: the statements built for blocks of rowset-size
// keys are built again for either size when the two differ.
class RowsetSizeFor {
 public:
  RowsetSizeFor(CursorState *state, int32_t count) : state_(state), saved_(state->rowsetSize) {
    if (count != saved_) scs_p_SetRowsetSize(state_, count);
  }
  RowsetSizeFor(const RowsetSizeFor &) = delete;
  RowsetSizeFor &operator=(const RowsetSizeFor &) = delete;
  ~RowsetSizeFor() {
    if (state_->rowsetSize != saved_) scs_p_SetRowsetSize(state_, saved_);
  }

 private:
  CursorState *state_;
  int32_t saved_;
};

// Ends a fetch by bookmarks: on success hands the rowset out, or frees it
// when the caller wants none; on failure marks every status an error and
// frees the rowset. Returns rc.
int HandOutRowset(int rc, int32_t count, int16_t *statuses, RowsetStatusTable *rowset,
                  RowsetStatusTable **outRowset) {
  if (rc != ERR_NONE) {
    for (int32_t i = 0; i < count; ++i) statuses[i] = RS_ROW_ERROR;
    RS_Free(&rowset);
    return rc;
  }
  if (outRowset != nullptr) *outRowset = rowset;
  else RS_Free(&rowset);
  return ERR_NONE;
}

// The fetch by bookmark of dispatch: key rows in ascending bookmark order,
// the fetch, then the caller's order. The rowset goes to *outRowset on
// success.
int FetchInBookmarkOrder(CursorState *state, const int32_t *bookmarks, int32_t count, int16_t *statuses,
                         RowsetStatusTable **outRowset) {
  HeapArray<uint32_t> sorted(count);
  if (sorted.items == nullptr) return ERR_NO_MEMORY;
  for (int32_t i = 0; i < count; ++i) sorted.items[i] = static_cast<uint32_t>(bookmarks[i]);
  int32_t *permutation = nullptr;
  if (const int rc = scs_p_SortBookmarks(sorted.items, count, &permutation); rc != ERR_NONE) return rc;
  heap_Free(permutation);
  HeapArray<int32_t> ascending(count);
  if (ascending.items == nullptr) return ERR_NO_MEMORY;
  for (int32_t i = 0; i < count; ++i) ascending.items[i] = static_cast<int32_t>(sorted.items[i]);

  RowsHolder keys;
  int rc = scs_p_KeysetSubset(state->keyset->keyRows, ascending.items, count, KeyBase(state->keyset), &keys.rows);
  if (rc != ERR_NONE) return rc;
  RowsetStatusTable *rowset = nullptr;
  if ((rc = RS_Create(&rowset, count)) != ERR_NONE) return rc;
  int32_t fetched = 0;
  rc = scs_p_FetchByBookmark(state, keys.rows, rowset, statuses, &fetched);
  if (rc == ERR_NONE) rc = scs_p_RowsToBookmarkOrder(bookmarks, count, rowset, statuses);
  // On failure, statuses in the order of the sorted bookmarks are nobody's:
  // none is known done.
  return HandOutRowset(rc, count, statuses, rowset, outRowset);
}

// The rows of a static cursor that keeps no keyset (a read-only one) by
// their bookmarks, from its own copy of the result as its fetches show them:
// bookmark b is row b. Statuses success; ERR_BAD_BOOKMARK for a bookmark
// beyond the result, ERR_CURSOR_STATE before the result is read; the
// rowset is handed out only on success.
int FetchStaticByBookmark(CursorState *state, const int32_t *bookmarks, int32_t count, int16_t *statuses,
                          RowsetStatusTable **outRowset) {
  if (state->staticResult == nullptr || (state->flags & CSF_STATIC_CACHED) == 0) return ERR_CURSOR_STATE;
  RowsetStatusTable *rowset = nullptr;
  int rc = RS_Create(&rowset, count);
  for (int32_t i = 0; i < count && rc == ERR_NONE; ++i) {
    if (bookmarks[i] < 1 || bookmarks[i] > state->rowCount) {
      rc = ERR_BAD_BOOKMARK;
      break;
    }
    RowsHolder one;
    rc = SS_GetRows(state->staticResult, bookmarks[i] - 1, 1, &one.rows);
    if (rc == ERR_NONE && (one.rows == nullptr || one.rows->rowCount != 1)) rc = ERR_BAD_BOOKMARK;
    if (rc == ERR_NONE && i == 0) rc = RB_CreateLike(&rowset->rows, one.rows, count);
    if (rc == ERR_NONE) rc = RB_CopyRow(rowset->rows, one.rows, static_cast<uint32_t>(i), 0, 1);
    if (rc == ERR_NONE) statuses[i] = rowset->statuses[i] = RS_ROW_SUCCESS;
  }
  return HandOutRowset(rc, count, statuses, rowset, outRowset);
}

}  // namespace

int scs_p_BulkUpdateCheck(const CursorState * /*state*/) { return ERR_NONE; }

int scs_p_KeysetSubset(RowBuffer *rows, const int32_t *bookmarks, int32_t count, int32_t base, RowBuffer **out) {
  if (out == nullptr) return ERR_GENERAL;
  if (rows == nullptr || bookmarks == nullptr || count < 1 || rows->colCount == 0) return ERR_GENERAL;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t row = int64_t{bookmarks[i]} - base - 1;
    if (row < 0 || row >= rows->rowCount) return ERR_GENERAL;
  }
  RowsHolder subset;
  if (const int32_t rc = RB_CreateLike(&subset.rows, rows, count); rc != ERR_NONE) return rc;
  for (int32_t i = 0; i < count; ++i) {
    // A copy: pointer cells (long keys, long compared values) keep their
    // blocks in the cursor.
    const auto source = static_cast<uint32_t>(bookmarks[i] - base - 1);
    if (const int32_t rc = RB_CopyRow(subset.rows, rows, static_cast<uint32_t>(i), source, 0); rc != ERR_NONE)
      return rc;
  }
  *out = subset.Take();
  return ERR_NONE;
}

int scs_p_SortBookmarks(uint32_t *values, int32_t count, int32_t **outPermutation) {
  if (outPermutation == nullptr) return ERR_GENERAL;
  *outPermutation = nullptr;
  if (values == nullptr || count < 0) return ERR_GENERAL;
  HeapArray<int32_t> permutation(count);
  if (permutation.items == nullptr) return ERR_NO_MEMORY;
  int32_t *p = permutation.items;
  for (int32_t i = 0; i < count; ++i) p[i] = i;
  for (int32_t i = 0; i + 1 < count; ++i) {
    for (int32_t j = i + 1; j < count; ++j) {
      if (values[j] < values[i]) {
        const uint32_t v = values[i];
        values[i] = values[j];
        values[j] = v;
        const int32_t k = p[i];
        p[i] = p[j];
        p[j] = k;
      }
    }
  }
  *outPermutation = permutation.Take();
  return ERR_NONE;
}

int scs_p_RowsToBookmarkOrder(const int32_t *bookmarks, int32_t count, RowsetStatusTable *rowset,
                              int16_t *statuses) {
  if (bookmarks == nullptr || count < 1 || rowset == nullptr || rowset->rows == nullptr || statuses == nullptr)
    return ERR_GENERAL;
  HeapArray<uint32_t> sorted(count);
  HeapArray<int16_t> reordered(count);
  if (sorted.items == nullptr || reordered.items == nullptr) return ERR_NO_MEMORY;
  for (int32_t i = 0; i < count; ++i) sorted.items[i] = static_cast<uint32_t>(bookmarks[i]);
  int32_t *made = nullptr;
  if (const int rc = scs_p_SortBookmarks(sorted.items, count, &made); rc != ERR_NONE) return rc;
  HeapArray<int32_t> p;
  p.items = made;

  RowBuffer *old = rowset->rows;
  RowsHolder fresh;
  if (old->colCount != 0) {
    // Every place exists (NULL rows) before the rows are moved into them in
    // the new order.
    if (const int32_t rc = RB_CreateLike(&fresh.rows, old, count); rc != ERR_NONE) return rc;
    fresh.rows->rowCount = count;
    for (int32_t i = 0; i < count && i < old->rowCount; ++i) {
      const auto place = static_cast<uint32_t>(p.items[i]);
      if (const int32_t rc = RB_CopyRow(fresh.rows, old, place, static_cast<uint32_t>(i), 1); rc != ERR_NONE)
        return rc;
    }
  }
  if (rowset->count < count && RS_Resize(rowset, count) != ERR_NONE) return ERR_NO_MEMORY;
  for (int32_t i = 0; i < count; ++i) reordered.items[p.items[i]] = statuses[i];
  for (int32_t i = 0; i < count; ++i) {
    statuses[i] = reordered.items[i];
    if (rowset->statuses != nullptr && i < rowset->count) rowset->statuses[i] = statuses[i];
  }
  if (fresh.rows != nullptr) {
    RowsHolder::Free(&rowset->rows);
    rowset->rows = fresh.Take();
  }
  return ERR_NONE;
}

int scs_p_FetchByBookmark(CursorState *state, RowBuffer *keys, RowsetStatusTable *rowset, int16_t *statuses,
                          int32_t *outCount) {
  if (outCount == nullptr) return ERR_GENERAL;
  *outCount = 0;
  if (state == nullptr || state->keyset == nullptr || state->holder == nullptr || state->holder->table == nullptr ||
      keys == nullptr || keys->rowCount < 1 || rowset == nullptr || rowset->rows == nullptr || statuses == nullptr)
    return ERR_GENERAL;
  const int32_t count = keys->rowCount;
  RowsetSizeFor size(state, count);
  int32_t blocks = 0, lastRows = 0, perBlock = 0;
  int rc = scs_p_GetBlockSizes(state, &blocks, &lastRows, &perBlock);
  if (rc != ERR_NONE) return rc;
  if ((rc = scs_p_EnsureRowsetQuery(state, perBlock)) != ERR_NONE) return rc;
  rc = scs_p_FetchRowsetBlocks(state, keys, rowset, 0, blocks, perBlock, lastRows, nullptr);
  if (state->concurrency != CS_LOCK) {
    const int closed = state->holder->table->DRV_CloseCursor(state->agentStmt);
    if (rc == ERR_NONE) rc = closed;
  }
  if (rc != ERR_NONE) return rc;
  *outCount = rowset->rows->rowCount;
  for (int32_t i = 0; i < count; ++i) statuses[i] = RS_ROW_SUCCESS;
  const int32_t got = rowset->rows->rowCount;
  if (got < count || (got > 1 && scs_p_OrderMayMove(state))) {
    // The rows go to their keys' places. The keys of the subset are its own
    // window: first row and window start 0, statuses indexed like the keys.
    if ((rc = scs_p_MarkDeletedRows(state, rowset->rows, keys, 0, 0, statuses)) != ERR_NONE) return rc;
  }
  // Keys left over after the walk (a comparison that failed) have no row.
  for (int32_t i = rowset->rows->rowCount; i < count; ++i) {
    if (statuses[i] == RS_ROW_SUCCESS) statuses[i] = RS_ROW_NOROW;
  }
  return ERR_NONE;
}

int scs_p_DeleteByBookmark(CursorState *state, const RowBuffer *keys, const RowBuffer *compared, int16_t *statuses,
                           int32_t *outCount) {
  if (state == nullptr || statuses == nullptr || outCount == nullptr) return ERR_GENERAL;
  return ChangeByBookmark(state, ScsChangeKind::kDelete, nullptr, nullptr, keys, compared, statuses, outCount);
}

int scs_p_UpdateByBookmark(CursorState *state, uint16_t *columns, RowBuffer *values, const RowBuffer *keys,
                           const RowBuffer *compared, int16_t *statuses, int32_t *outCount) {
  OwnedArgs owned(values, columns);
  if (state == nullptr || statuses == nullptr || outCount == nullptr || values == nullptr || columns == nullptr ||
      values->colCount == 0 || keys == nullptr || values->rowCount < keys->rowCount)
    return ERR_GENERAL;
  return ChangeByBookmark(state, ScsChangeKind::kUpdate, values, columns, keys, compared, statuses, outCount);
}

int scs_p_BulkOpDispatch(CursorState *state, int32_t operation, const int32_t *bookmarks, int32_t count,
                         RowBuffer *values, uint16_t *columns, int16_t **outStatuses, int16_t *outCount,
                         RowsetStatusTable **outRowset) {
  OwnedArgs owned(values, columns);
  if (outRowset != nullptr) *outRowset = nullptr;
  if (outStatuses != nullptr) *outStatuses = nullptr;
  if (outCount != nullptr) *outCount = 0;
  if (state == nullptr || bookmarks == nullptr || count < 1 || count > INT16_MAX) return ERR_GENERAL;
  HeapArray<int16_t> made(count);
  if (made.items == nullptr) return ERR_NO_MEMORY;
  for (int32_t i = 0; i < count; ++i) made.items[i] = RS_ROW_ERROR;
  int16_t *statuses = made.items;
  if (outStatuses != nullptr) {
    *outStatuses = made.Take();
    if (outCount != nullptr) *outCount = static_cast<int16_t>(count);
  }
  if (operation != SQL_UPDATE_BY_BOOKMARK && operation != SQL_DELETE_BY_BOOKMARK &&
      operation != SQL_FETCH_BY_BOOKMARK)
    return ERR_NONE;
  const bool keyed = state->keyset != nullptr && state->keyset->cache.state != DSC_EMPTY;
  if (operation == SQL_FETCH_BY_BOOKMARK && state->cursorType == CS_STATIC && !keyed)
    return FetchStaticByBookmark(state, bookmarks, count, statuses, outRowset);
  if (state->keyset == nullptr) return ERR_GENERAL;
  if (operation == SQL_FETCH_BY_BOOKMARK) return FetchInBookmarkOrder(state, bookmarks, count, statuses, outRowset);

  RowsHolder keys, compared;
  int rc = scs_p_KeysetSubset(state->keyset->keyRows, bookmarks, count, KeyBase(state->keyset), &keys.rows);
  if (rc != ERR_NONE) return rc;
  if (state->concurrency == CS_VALUES) {
    if ((rc = scs_p_KeysetSubset(state->valuesRows, bookmarks, count, ComparedBase(state), &compared.rows)) !=
        ERR_NONE)
      return rc;
  }
  int32_t done = 0;
  if (operation == SQL_DELETE_BY_BOOKMARK)
    return scs_p_DeleteByBookmark(state, keys.rows, compared.rows, statuses, &done);
  RowBuffer *v = owned.values();
  uint16_t *c = owned.columns();
  owned.Release();
  rc = scs_p_UpdateByBookmark(state, c, v, keys.rows, compared.rows, statuses, &done);
  if (state->concurrency == CS_VALUES && done > 0) {
    // The rows updated compare what was written from now on: their key rows
    // and compared values rows, found as the subsets above found them.
    HeapArray<int32_t> renew(2 * count);
    if (renew.items != nullptr) {
      int32_t n = 0;
      for (int32_t i = 0; i < count; ++i) {
        if (statuses[i] != RS_ROW_UPDATED) continue;
        renew.items[n] = bookmarks[i] - KeyBase(state->keyset) - 1;
        renew.items[count + n++] = bookmarks[i] - ComparedBase(state) - 1;
      }
      scs_p_RenewAfterUpdate(state, renew.items, renew.items + count, n);
    }
  }
  return rc;
}

int SCS_BulkOperations(uint32_t stmt, int32_t operation, const int32_t *bookmarks, int32_t count, RowBuffer *values,
                       int16_t *columns, int columnCount, int16_t **outStatuses, int16_t *outCount,
                       RowsetStatusTable **outRowset) {
  // Column numbers are positive 16-bit values: the signed list of the slot
  // is the positioned operations' unsigned one.
  OwnedArgs owned(values, reinterpret_cast<uint16_t *>(columns));
  if (outStatuses != nullptr) *outStatuses = nullptr;
  if (outCount != nullptr) *outCount = 0;
  if (outRowset != nullptr) *outRowset = nullptr;
  AgentStmtCursorView view;
  if (!scs_p_FindStmt(stmt, &view) || view.cursor == nullptr) return ERR_BAD_ARGUMENT;
  CursorState *state = view.cursor;
  if (operation == SQL_ADD || bookmarks == nullptr) return ERR_GENERAL;
  if (operation == SQL_UPDATE_BY_BOOKMARK) {
    if (values == nullptr || columns == nullptr || columnCount != values->colCount) return ERR_GENERAL;
    if (const int rc = scs_p_BulkUpdateCheck(state); rc != ERR_NONE) return rc;
  }
  RowBuffer *v = owned.values();
  uint16_t *c = owned.columns();
  owned.Release();
  const int rc = scs_p_BulkOpDispatch(state, operation, bookmarks, count, v, c, outStatuses, outCount, outRowset);
  if (rc != ERR_NONE) scs_p_CollectHelperErrors(state);
  return rc;
}
