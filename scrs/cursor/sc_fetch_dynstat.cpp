// Dynamic and static cursor fetch (see sc_fetch.h).
//
// A dynamic cursor keeps no keyset: every fetch seeks a fresh key window of
// rowset-size keys around the current position (KS_RefillWindow), then
// reads the rows of those keys with the rowset statement shared with the
// keyset-driven fetch. Its current row is a code, not a row number: -1 a
// full window was read, -4 a short window was read moving forward (the end
// of the result is in view), 0 before the start, -3 after the end.
#include <cstdlib>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/sql/parse_tree.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_analyse.h"
#include "scrs/cursor/sc_fetch.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/cursor/sc_rowver.h"
#include "scrs/cursor/ss.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// Reads of the window's rows before the fetch gives up.
constexpr int kDynamicAttempts = 3;

// Current-row codes of a dynamic cursor.
constexpr int32_t kWindowFull = -1;   // a full window was read
constexpr int32_t kWindowShort = -4;  // a short window was read moving forward

// The orientation rules of a dynamic scroll: the fetch, then what an empty,
// a short and a full rowset lead to. An 82 of the fetch counts like success
// for these checks; the fetch's result is returned unless a rule gives
// another.
struct DynamicRule {
  uint16_t orientation;
  DynamicOutcome empty;
  DynamicOutcome shortRowset;
  DynamicOutcome full;
  const char *rule;
};
constexpr DynamicRule kDynamicRules[] = {
    {FETCH_FIRST, DynamicOutcome::kRowCount, DynamicOutcome::kRowCount, DynamicOutcome::kFull,
     "fetch with that orientation; the current row becomes -1; a rowset shorter than the rowset size sets the "
     "row count to its number of rows."},
    {FETCH_LAST, DynamicOutcome::kRowCount, DynamicOutcome::kRowCount, DynamicOutcome::kFull,
     "fetch with that orientation; the current row becomes -1; a rowset shorter than the rowset size sets the "
     "row count to its number of rows."},
    {FETCH_NEXT, DynamicOutcome::kAfterEnd, DynamicOutcome::kShortForward, DynamicOutcome::kFull,
     "fetch NEXT; an empty rowset sets the position after the end (SCS_PositionSet -3) and returns 86; a short "
     "rowset sets the current row to -4; a full one to -1."},
    {FETCH_PRIOR, DynamicOutcome::kBeforeStart, DynamicOutcome::kFirstInstead, DynamicOutcome::kFull,
     "fetch PRIOR; the current row becomes -1; an empty rowset sets the position before the start (0) and "
     "returns 85; a short rowset is dropped and FIRST is fetched instead (current row -1) with 01S06."},
    {FETCH_ABSOLUTE, DynamicOutcome::kBeforeOrAfter, DynamicOutcome::kShortForward, DynamicOutcome::kFull,
     "fetch the window at the row asked, from the start or, for a negative offset, from the end; an empty rowset "
     "positions before the start (offset below 0) or after the end and returns 85 or 86; a short rowset sets the "
     "current row to -4, a full one to -1."},
    {FETCH_RELATIVE, DynamicOutcome::kBeforeOrAfter, DynamicOutcome::kRelativeShort, DynamicOutcome::kFull,
     "fetch RELATIVE with the offset. An empty rowset gives 85 after positioning before the start when the "
     "offset is negative, else 86 after positioning after the end. A full rowset sets the current row to -1. A "
     "short rowset with an offset of 0 or more sets the current row to -4. A short rowset with a negative offset "
     "tells how many rows lay before the rowset: with at least |offset| rows (at least a rowset for a longer "
     "move) it is the end of the result (-4); fewer, the move went before row 1, which is before the start when "
     "no row lay before the rowset or |offset| is above the rowset size, else FIRST is fetched instead with "
     "01S06."},
};

const DynamicRule *FindRule(uint16_t orientation) {
  for (const DynamicRule &r : kDynamicRules) {
    if (r.orientation == orientation) return &r;
  }
  return nullptr;
}

}  // namespace

DynamicOutcome scs_p_DynamicOutcome(const CursorState *state, uint16_t orientation, int32_t offset, int32_t got) {
  const DynamicRule *rule = FindRule(orientation);
  if (rule == nullptr) return DynamicOutcome::kFull;
  const int32_t size = state->rowsetSize;
  DynamicOutcome outcome = got == 0 ? rule->empty : got < size ? rule->shortRowset : rule->full;
  if (outcome == DynamicOutcome::kBeforeOrAfter)
    return offset < 0 ? DynamicOutcome::kBeforeStart : DynamicOutcome::kAfterEnd;
  if (outcome != DynamicOutcome::kRelativeShort) return outcome;
  // The short rowset of a RELATIVE move.
  if (offset >= 0) return DynamicOutcome::kShortForward;
  // A backward move reads |offset| rows before the rowset (KS_RefillWindow).
  // Moving less than a rowset, it keeps them all and reads on forward from
  // the last of them, so a short rowset of at least |offset| rows ends at the
  // end of the result; moving a rowset or more, it keeps the last rowset's
  // worth of them. What the rowset lacks of that lacked before the rowset:
  // rowsBefore = |offset| - lacking.
  const int64_t back = -static_cast<int64_t>(offset);
  const int64_t expected = back < size ? back : size;
  if (got >= expected) return DynamicOutcome::kShortForward;  // the end of the result in view
  const int64_t rowsBefore = back - (expected - got);
  // Before row 1: before the start from the first rowset or for a move
  // longer than a rowset; otherwise the first rowset (01S06).
  if (rowsBefore <= 0 || back > size) return DynamicOutcome::kBeforeStart;
  return DynamicOutcome::kFirstInstead;
}

int scs_p_FetchDynamic(CursorState *state, uint16_t orientation, int32_t offset, RowsetStatusTable *rowset) {
  if (state == nullptr || state->keyset == nullptr || state->keyset->keyRows == nullptr || state->holder == nullptr ||
      state->holder->table == nullptr || rowset == nullptr || rowset->rows == nullptr || rowset->statuses == nullptr)
    return ERR_GENERAL;
  const AgentOps *ops = state->holder->table;
  Keyset *keyset = state->keyset;
  if (orientation != FETCH_RELATIVE && orientation != FETCH_ABSOLUTE) offset = 0;
  int32_t blocks = 0, lastRows = 0, perBlock = 0;
  int rc = scs_p_GetBlockSizes(state, &blocks, &lastRows, &perBlock);
  if (rc != ERR_NONE) return rc;

  RowsHolder lastParams;
  bool read = false;
  for (int attempt = 0; attempt < kDynamicAttempts && !read; ++attempt) {
    (void)ops->DRV_CloseCursor(state->agentStmt);
    // Later attempts read the same window again.
    rc = attempt == 0 ? KS_RefillWindow(state, orientation, offset) : KS_RefillWindow(state, FETCH_RELATIVE, 0);
    if (rc != ERR_NONE) return rc;  // 82 leaves the rowset empty
    if ((rc = scs_p_BuildRowsetQuery(state, perBlock, true)) != ERR_NONE) return rc;
    RB_Destroy(rowset->rows);
    // The values read takes a block's keys ready only when there is one
    // block: no copy is made for more.
    rc = scs_p_FetchRowsetBlocks(state, state->keyset->keyRows, rowset, 0, blocks, perBlock, lastRows,
                                 blocks == 1 ? &lastParams.rows : nullptr);
    if (rc != ERR_NONE) {
      if (state->concurrency != CS_LOCK) (void)ops->DRV_CloseCursor(state->agentStmt);
      return rc;
    }
    // Fewer or more rows than keys: the rows changed between the key read
    // and the row read.
    read = rowset->rows->rowCount == keyset->keyRows->rowCount;
  }
  if (!read) {
    if (state->concurrency != CS_LOCK) (void)ops->DRV_CloseCursor(state->agentStmt);
    return ERR_KEYSET_UPDATES;
  }
  if (rowset->rows->rowCount > 1 && scs_p_OrderMayMove(state)) {
    // The rows read go to their keys' places: a row whose ordering value
    // changed after the keys were sought comes back elsewhere in the block.
    rc = scs_p_MarkDeletedRows(state, rowset->rows, keyset->keyRows, 0, 0, keyset->statuses);
    if (rc != ERR_NONE) {
      if (state->concurrency != CS_LOCK) (void)ops->DRV_CloseCursor(state->agentStmt);
      return rc;
    }
  }
  if (state->concurrency == CS_LOCK && state->lockByUpdate == 0) scs_p_CutForUpdate(state);

  // The compared values are kept whatever the concurrency: they tell the
  // rows others changed.
  int result = scs_p_GetOptConcColVals(state, lastParams.Take(), 0, blocks, perBlock, lastRows);
  if (result == ERR_NONE && (state->valuesRows == nullptr || state->valuesRows->rowCount < keyset->keyRows->rowCount))
    result = ERR_ERROR_IN_ROW;
  if (state->concurrency != CS_LOCK) (void)ops->DRV_CloseCursor(state->agentStmt);
  if (result != ERR_NONE && result != ERR_ERROR_IN_ROW) return result;

  if (scs_p_CheckUpdatable(state) == ERR_NONE && state->concurrency == CS_LOCK && state->lockByUpdate != 0) {
    rc = scs_p_LockRows(state, 0, state->rowsetSize);
    if (rc != ERR_NONE) result = rc;
  }
  if (state->rowVersionCapability != 0) {
    rc = RVC_CheckRows(&state->rowVersions, keyset, state->valuesRows, rowset->statuses);
    if (rc != ERR_NONE) return rc;
  } else {
    for (int32_t i = 0; i < rowset->rows->rowCount && i < rowset->count; ++i) rowset->statuses[i] = RS_ROW_SUCCESS;
  }
  return result;
}

namespace {

// Under row versions, the version of each refreshed row that is still
// there checked and recorded by RVC_CheckRows, one row at a time: row
// (1-based) alone, or the first held rows for 0. The other rows' records
// stay as they are, so a later fetch still tells that others changed them.
// A changed row gets status 2 in the rowset.
int CheckRefreshedVersions(CursorState *state, RowsetStatusTable *rowset, int32_t row, int32_t held) {
  Keyset *keyset = state->keyset;
  RowBuffer *values = state->valuesRows;
  if (values == nullptr) return ERR_NONE;
  const int32_t from = row > 0 ? row - 1 : 0;
  const int32_t to = row > 0 ? row : held;
  for (int32_t k = from; k < to && k < held && k < rowset->count; ++k) {
    if (rowset->statuses[k] != RS_ROW_SUCCESS || k >= keyset->keyRows->rowCount || k >= values->rowCount) continue;
    RowsHolder keyRow, valuesRow;
    int rc = RB_CreateLike(&keyRow.rows, keyset->keyRows, 1);
    if (rc == ERR_NONE) rc = RB_CopyRow(keyRow.rows, keyset->keyRows, 0, static_cast<uint32_t>(k), 0);
    if (rc == ERR_NONE) rc = RB_CreateLike(&valuesRow.rows, values, 1);
    if (rc == ERR_NONE) rc = RB_CopyRow(valuesRow.rows, values, 0, static_cast<uint32_t>(k), 0);
    if (rc != ERR_NONE) return rc;
    Keyset one{};
    one.keyRows = keyRow.rows;
    int16_t status = RS_ROW_SUCCESS;
    if ((rc = RVC_CheckRows(&state->rowVersions, &one, valuesRow.rows, &status)) != ERR_NONE) return rc;
    rowset->statuses[k] = status;
  }
  return ERR_NONE;
}

// The rows of a dynamic cursor's key window read again by their keys: the
// window is not sought again, so the rowset keeps its rows; a key whose row
// is gone shows an empty row, status 1. The compared values are read again
// with them. Under row versions the versions of the rows refreshed (row,
// 1-based, or all for 0) are checked and recorded; the caller compares the
// rows with those it showed.
int RefreshDynamic(CursorState *state, RowsetStatusTable *rowset, int32_t row) {
  const AgentOps *ops = state->holder->table;
  Keyset *keyset = state->keyset;
  if (keyset->keyRows->rowCount < 1) return ERR_NO_DATA;
  int32_t blocks = 0, lastRows = 0, perBlock = 0;
  int rc = scs_p_GetBlockSizes(state, &blocks, &lastRows, &perBlock);
  if (rc != ERR_NONE) return rc;
  (void)ops->DRV_CloseCursor(state->agentStmt);
  if ((rc = scs_p_BuildRowsetQuery(state, perBlock, true)) != ERR_NONE) return rc;
  RowsHolder lastParams;
  rc = scs_p_FetchRowsetBlocks(state, keyset->keyRows, rowset, 0, blocks, perBlock, lastRows,
                               blocks == 1 ? &lastParams.rows : nullptr);
  if (state->concurrency != CS_LOCK) (void)ops->DRV_CloseCursor(state->agentStmt);
  if (rc != ERR_NONE) return rc;
  if (state->concurrency == CS_LOCK && state->lockByUpdate == 0) scs_p_CutForUpdate(state);
  const int32_t held = keyset->keyRows->rowCount < state->rowsetSize ? keyset->keyRows->rowCount : state->rowsetSize;
  for (int32_t k = 0; k < held && k < keyset->statusCount; ++k) keyset->statuses[k] = RS_ROW_SUCCESS;
  const int32_t got = rowset->rows->rowCount;
  if ((got < held || (got > 1 && scs_p_OrderMayMove(state))) &&
      (rc = scs_p_MarkDeletedRows(state, rowset->rows, keyset->keyRows, 0, 0, keyset->statuses)) != ERR_NONE)
    return rc;
  int result = ERR_NONE;
  if (got > 0) result = scs_p_GetOptConcColVals(state, lastParams.Take(), 0, blocks, perBlock, lastRows);
  // A row gone leaves a gap in the values as well: values row k stays
  // rowset row k (a dynamic fetch leaves that to its 81).
  RowBuffer *values = state->valuesRows;
  if (result == ERR_NONE && values != nullptr && values->colCount != 0 && values->rowCount < held)
    result = scs_p_MarkDeletedRows(state, values, keyset->keyRows, 0, 0, keyset->statuses);
  for (int32_t k = 0; k < held && k < rowset->count && k < keyset->statusCount; ++k)
    rowset->statuses[k] = keyset->statuses[k];
  if (result == ERR_NONE && state->rowVersionCapability != 0) result = CheckRefreshedVersions(state, rowset, row, held);
  return result;
}

// The rowset's rows read again by their keys, the compared values with them
// (row: the one refreshed, 1-based, or 0 for all).
int RereadRowset(CursorState *state, RowsetStatusTable *rowset, int32_t row) {
  switch (state->cursorType) {
    case CS_KEYSET_DRIVEN: {
      // The rowset's own keys again: the absolute row it starts at, or its
      // start within a mixed cursor's key window. The position stays.
      const int32_t position = state->position;
      const int rc = scs_p_FetchKeyset(state, rowset, state->keysetSize == 0 ? state->currentRow
                                                                             : state->currentRow - 1);
      state->position = position;
      return rc;
    }
    case CS_DYNAMIC:
      return RefreshDynamic(state, rowset, row);
    default:
      return ERR_NOT_CAPABLE;
  }
}

// After a refresh of rowset row row (1-based): the compared values read
// again for every row go back to those kept before it, except row's own.
// The other rows' new values never reach the application, so a later
// change of one of them must still be compared with the values it was
// shown. When the kept values cannot hold row's new values in place (no
// such row, another shape), the values read stay as they are.
void KeepOtherRowsValues(CursorState *state, RowBuffer *kept, int32_t row) {
  RowBuffer *read = state->valuesRows;
  const int32_t at = row - 1;
  if (kept == nullptr || read == nullptr || at < 0 || at >= kept->rowCount || at >= read->rowCount ||
      kept->colCount != read->colCount)
    return;
  if (RB_CopyRow(kept, read, static_cast<uint32_t>(at), static_cast<uint32_t>(at), 0) != ERR_NONE) return;
  RB_Destroy(read);
  heap_Free(read);
  state->valuesRows = kept;
}

}  // namespace

int scs_p_RefreshRowset(CursorState *state, RowsetStatusTable *rowset, int32_t row) {
  if (state == nullptr || state->keyset == nullptr || state->keyset->keyRows == nullptr || state->holder == nullptr ||
      state->holder->table == nullptr || rowset == nullptr || rowset->rows == nullptr || rowset->statuses == nullptr)
    return ERR_GENERAL;
  if (state->position == CS_BEFORE_START || state->position == CS_AFTER_END || state->currentRow == 0)
    return ERR_CURSOR_STATE;
  // A one-row refresh renews that row's compared values only: the values
  // the other rows were shown with are kept aside while the rowset is read.
  RowBuffer *kept = nullptr;
  if (row > 0 && state->valuesRows != nullptr && state->valuesRows->rowCount >= row) {
    if (const int rc = RB_Copy(&kept, state->valuesRows); rc != ERR_NONE) return rc;
  }
  const int rc = RereadRowset(state, rowset, row);
  if (kept != nullptr && (rc == ERR_NONE || rc == ERR_ERROR_IN_ROW)) KeepOtherRowsValues(state, kept, row);
  if (kept != nullptr && kept != state->valuesRows) {
    RB_Destroy(kept);
    heap_Free(kept);
  }
  return rc;
}

int scs_p_ScrollDynamic(CursorState *state, int32_t offset, uint16_t orientation, RowsetStatusTable *rowset) {
  if (state == nullptr || state->keyset == nullptr || state->keyset->keyRows == nullptr || rowset == nullptr)
    return ERR_GENERAL;
  if (FindRule(orientation) == nullptr) return ERR_BAD_FETCH_TYPE;
  state->keysetSize = state->rowsetSize;

  int rc = scs_p_FetchDynamic(state, orientation, offset, rowset);
  if (rc != ERR_NONE && rc != ERR_NO_DATA && rc != ERR_ERROR_IN_ROW) {
    // The statements it ran may have failed for the statement itself (a
    // table changed under a prepared statement): the next fetch prepares
    // them again.
    scs_p_DropHeldPrepares(state);
    return rc;
  }
  const int32_t got = rowset->rows != nullptr ? rowset->rows->rowCount : 0;
  switch (scs_p_DynamicOutcome(state, orientation, offset, got)) {
    case DynamicOutcome::kFull:
      state->currentRow = kWindowFull;
      return rc;
    case DynamicOutcome::kShortForward:
      state->currentRow = kWindowShort;
      return rc;
    case DynamicOutcome::kRowCount:
      state->currentRow = kWindowFull;
      if (got < state->rowsetSize) state->rowCount = got;
      return rc;
    case DynamicOutcome::kBeforeStart:
      (void)SCS_PositionSet(state, CS_BEFORE_START);
      return ERR_BEFORE_START;
    case DynamicOutcome::kAfterEnd:
      (void)SCS_PositionSet(state, CS_AFTER_END);
      return ERR_BEYOND_END;
    case DynamicOutcome::kFirstInstead:
      // A move before row 1 within a rowset of it: the first rowset, with
      // 01S06 as long as nothing worse came.
      if ((rc = RS_Resize(rowset, rowset->count)) != ERR_NONE) return rc;
      rc = scs_p_ScrollDynamic(state, 0, FETCH_FIRST, rowset);
      return rc == ERR_NONE ? ERR_BEFORE_FIRST_ROWSET : rc;
    case DynamicOutcome::kRelativeShort:
    case DynamicOutcome::kBeforeOrAfter:
      break;  // resolved by scs_p_DynamicOutcome
  }
  return rc;
}

// --- Static cursors ------------------------------------------------------------
// Rowsets come from the static result set, read once per execution; the
// rows' statuses come from the keyset of an updatable static cursor, and the
// key and values windows move with the rowset.

namespace {

// The first fetch after an execution: the whole result read into the static
// result set, the compared values read or the rows locked, the agent's
// result closed unless more results may follow or the locks need it open. Once the
// result is read it stays cached, also when the values or locks fail: their
// error is returned (the locks' ERR_ERROR_IN_ROW through *outLockResult, as
// it does not stop the fetch), and a later fetch serves the rows.
int ReadStaticResult(CursorState *state, int *outLockResult) {
  const AgentOps *ops = state->holder->table;
  int32_t count = 0;
  int rc = SS_GetRsltSet(state->staticResult, state->holder, state->agentStmt, &count);
  if (rc != ERR_NONE) return rc;
  state->rowCount = count;
  if (scs_p_CheckUpdatable(state) == ERR_NONE) {
    if (state->concurrency == CS_VALUES && state->compareMode != 2) {
      RowBuffer *params = nullptr;
      rc = scs_p_StatementParams(state, scs_p_ValuesQueryClauses(state), nullptr, &params);
      if (rc == ERR_NONE) rc = scs_p_GetOptConcColVals(state, params, 0, 0, 0, 0);
    } else if (state->concurrency == CS_LOCK && state->lockByUpdate != 0) {
      rc = scs_p_LockRows(state, 0, count);
      if (rc == ERR_ERROR_IN_ROW) {
        *outLockResult = rc;
        rc = ERR_NONE;
      }
    }
  }
  if (!scs_p_MayHaveMoreResults(state) && state->concurrency != CS_LOCK)
    (void)ops->DRV_CloseCursor(state->agentStmt);
  state->flags |= CSF_STATIC_CACHED;
  return rc;
}

}  // namespace

int scs_p_FetchStatic(CursorState *state, RowsetStatusTable *rowset, int32_t row) {
  if (state == nullptr || rowset == nullptr || state->staticResult == nullptr || state->holder == nullptr ||
      state->holder->table == nullptr)
    return ERR_GENERAL;
  int lockResult = ERR_NONE;
  if ((state->flags & CSF_STATIC_CACHED) == 0) {
    if (const int rc = ReadStaticResult(state, &lockResult); rc != ERR_NONE) return rc;
  }
  const int32_t size = state->rowsetSize;
  const int32_t count = state->rowCount;
  int32_t a = row;
  if (const int rc = scs_p_ResolveAbsoluteRow(state, &a, count); rc != ERR_NONE) return rc;
  state->currentRow = a + 1;
  const int32_t inResult = count - a < size ? count - a : size;

  Keyset *keyset = state->keyset;
  int rc = ERR_NONE;
  if (keyset != nullptr && keyset->keyRows != nullptr && keyset->cache.state != DSC_EMPTY &&
      (rc = DSC_MoveWindow(&keyset->cache, a, inResult, &keyset->windowStart, keyset->keyRows)) != ERR_NONE)
    return rc;
  if (state->concurrency == CS_VALUES && state->valuesRows != nullptr && state->valuesCache.state != DSC_EMPTY &&
      (rc = DSC_MoveWindow(&state->valuesCache, a, inResult, &state->valuesWindowStart, state->valuesRows)) != ERR_NONE)
    return rc;
  if ((rc = SS_GetRows(state->staticResult, a, size, &rowset->rows)) != ERR_NONE) return rc;

  // Statuses: from the key statuses when the cursor keeps a keyset; an
  // update or error shown once is success from then on, deleted and added
  // rows stay so. Rows past the result have none.
  const bool keyed = keyset != nullptr && keyset->statuses != nullptr && keyset->statusCount > 0;
  for (int32_t i = 0; i < rowset->count; ++i) {
    int16_t status = RS_ROW_NOROW;
    if (i < size && a + i < count) {
      status = RS_ROW_SUCCESS;
      if (keyed && a + i < keyset->statusCount) {
        int16_t &key = keyset->statuses[a + i];
        if (key == RS_ROW_UPDATED || key == RS_ROW_ERROR) key = RS_ROW_SUCCESS;
        status = key;
      }
    }
    if (rowset->statuses != nullptr) rowset->statuses[i] = status;
  }

  // Compare mode 2 compares the select list: the rowset's own rows.
  if (state->compareMode == 2) {
    RowBuffer *copy = nullptr;
    if ((rc = RB_Copy(&copy, rowset->rows)) != ERR_NONE) return rc;
    if (state->valuesRows != nullptr) {
      RB_Destroy(state->valuesRows);
      heap_Free(state->valuesRows);
    }
    state->valuesRows = copy;
  }
  return lockResult;
}
