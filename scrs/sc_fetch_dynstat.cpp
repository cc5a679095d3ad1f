// Dynamic and static cursor fetch (see sc_fetch.h).
//
// Placeholder until the dynamic and static engines land: every entry answers
// ERR_NOT_CAPABLE.
#include "scrs/sc_fetch.h"

#include "util/errnums.h"

int scs_p_ScrollDynamic(CursorState *, int32_t, uint16_t, RowsetStatusTable *) { return ERR_NOT_CAPABLE; }
int scs_p_FetchDynamic(CursorState *, uint16_t, int32_t, RowsetStatusTable *) { return ERR_NOT_CAPABLE; }

// --- Static cursors ------------------------------------------------------------
// Rowsets come from the static result set, read once per execution; the
// rows' statuses come from the keyset of an updatable static cursor, and the
// key and values windows move with the rowset.

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor_state.h"
#include "scrs/keyset.h"
#include "scrs/parse_tree.h"
#include "scrs/rowset.h"
#include "scrs/sc_analyse.h"
#include "scrs/ss.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// The first fetch after an execution: the whole result read into the static
// result set, the compared values read or the rows locked, the agent's
// result closed unless a procedure call or the locks need it open. Once the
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
      if ((state->flags & CSF_PARAM_COPY) != 0 && state->paramCopy != nullptr)
        rc = RB_Copy(&params, state->paramCopy);
      if (rc == ERR_NONE) rc = scs_p_GetOptConcColVals(state, params, 0, 0, 0, 0);
    } else if (state->concurrency == CS_LOCK && state->lockByUpdate != 0) {
      rc = scs_p_LockRows(state, 0, count);
      if (rc == ERR_ERROR_IN_ROW) {
        *outLockResult = rc;
        rc = ERR_NONE;
      }
    }
  }
  if (state->mainAnalysis.kind != STMT_CALL && state->concurrency != CS_LOCK)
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
  // Position: 1-based from the start, negative from the end, 0 the last
  // full rowset.
  const int32_t size = state->rowsetSize;
  const int32_t count = state->rowCount;
  int32_t a = row;
  if (a > 0) {
    a -= 1;
  } else if (a < 0) {
    a += count;
  } else {
    a = count - size > 0 ? count - size : 0;
  }
  if (a < 0) {
    (void)SCS_PositionSet(state, CS_BEFORE_START);
    return ERR_BEFORE_START;
  }
  if (a >= count) {
    (void)SCS_PositionSet(state, CS_AFTER_END);
    return ERR_BEYOND_END;
  }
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
