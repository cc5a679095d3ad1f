// SQLSetPos: positioning, refresh, update, delete and add on the rowset of
// the last scrollable fetch, through the agent's DRV_SetPos (see setpos.h).
#include "odbc/desc/bind.h"
#include "odbc/exec/fetch.h"
#include "scrs/cursor/rowset.h"
#include "odbc/exec/setpos.h"
#include "odbc/core/handle_ops.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

const AgentHolder *SetPosHolder(const OdbcStmt *stmt) {
  return stmt->cursorState.holder != nullptr ? stmt->cursorState.holder : stmt->holder;
}
bool CallerOwnsRows(const OdbcStmt *stmt) {
  const AgentHolder *h = SetPosHolder(stmt);
  return h != nullptr && (h->flags & AGH_CALLER_OWNS_ROWS) != 0;
}

int32_t RowsetSize(const OdbcStmt *stmt) {
  return stmt->cursorState.rowsetSize > 0 ? stmt->cursorState.rowsetSize : 1;
}

// An ODBC 3 application reads a positioned UPDATE or DELETE that changed no
// row (another user changed or deleted it since it was read) as a cursor
// operation conflict, 01001 with SQL_SUCCESS_WITH_INFO and the row in
// error; an ODBC 2 application gets 01S03 as an error.
bool ConflictIsInfo(const OdbcStmt *stmt) {
  return stmt->conn != nullptr && stmt->conn->env != nullptr && stmt->conn->env->odbcVersion != SQL_OV_ODBC2;
}

// After a failed agent call: the agent's messages, or its number when none came.
void AgentAnswer(OdbcStmt *stmt, int32_t answer) {
  stmt->errorNumber = answer;
  if (StmtCollectMessages(stmt)) stmt->errorNumber = 0;
}

bool HasBoundValueColumn(const OdbcStmt *stmt) {
  for (const BoundColumnNode *node = stmt->boundCols; node != nullptr; node = node->next) {
    if (node->binding.column != 0) return true;
  }
  return false;
}

// The checks common to both paths, in their order. 0 or an error number.
int32_t CheckSetPos(OdbcStmt *stmt, int32_t row, uint16_t operation) {
  if (stmt->conn->cn_hasScrlCurs == 0) return ERR_NOT_SUPPORTED;
  StmtRefreshBindings(stmt);
  CursorState &cs = stmt->cursorState;
  if (cs.cursorType == CS_FORWARD_ONLY) return ERR_BAD_CURSOR_POSITION;
  // The cursor is positioned on one row, never on the whole rowset.
  if (operation == SETPOS_POSITION && row == 0) return ERR_BAD_CURSOR_POSITION;
  const bool changes = operation == SETPOS_UPDATE || operation == SETPOS_DELETE || operation == SETPOS_ADD;
  // An operation the concurrency does not allow (HY092).
  if (cs.concurrency == CS_READ_ONLY && changes) return ERR_BAD_OPTION;
  if (stmt->state != STMT_STATE_ACTIVE) return ERR_CURSOR_STATE;
  const int32_t size = RowsetSize(stmt);
  if (operation != SETPOS_ADD) {
    if (cs.position == CS_BEFORE_START || cs.position == CS_AFTER_END) return ERR_CURSOR_STATE;
    if (row > size) return ERR_BAD_ROW_VALUE;
  }
  const int32_t from = row == 0 ? 1 : row;
  const int32_t to = row == 0 ? size : row;
  // A refresh of the whole rowset shows deleted rows and rows in error
  // with their status; a refresh of one of them is refused.
  const bool needsRow = operation == SETPOS_UPDATE || operation == SETPOS_DELETE ||
                        (operation == SETPOS_REFRESH && row != 0);
  int16_t last = RS_ROW_SUCCESS;
  for (int32_t r = from; r <= to; ++r) {
    last = RS_GetRowStatus(cs.rowset, r);
    // A row whose change failed (a conflict) may be read again: that is how
    // the application sees what the other user wrote.
    const bool failed = last == RS_ROW_ERROR && operation != SETPOS_REFRESH;
    if (needsRow && (last == RS_ROW_DELETED || failed)) return ERR_BAD_CURSOR_POSITION;
  }
  if (last == RS_ROW_NOROW && operation != SETPOS_ADD) return ERR_BAD_CURSOR_POSITION;
  if (operation != SETPOS_ADD) {
    if (const int32_t rc = SCS_PositionSet(&cs, row == 0 ? CS_WHOLE_ROWSET : row); rc != 0) return rc;
  }
  cs.setPosRow = static_cast<uint32_t>(row);
  cs.setPosOperation = operation;
  return 0;
}

// Calls DRV_SetPos; a missing slot answers S1C00 without a call. The
// previous status array is freed first; the new one is kept with its count.
int32_t CallSetPos(OdbcStmt *stmt, int32_t target, uint16_t operation, RowBuffer *rows, uint16_t *columns,
                   bool wantStatuses, bool *handedOver) {
  heap_Free(stmt->setPosStatuses);
  stmt->setPosStatuses = nullptr;
  stmt->setPosStatusCount = 0;
  *handedOver = false;
  const AgentHolder *holder = SetPosHolder(stmt);
  const AgentOps *ops = holder != nullptr ? holder->table : nullptr;
  if (ops == nullptr || ops->DRV_SetPos == nullptr) return ERR_NOT_CAPABLE;
  *handedOver = true;
  uint16_t *statuses = nullptr;
  int32_t count = 0;
  const int rc = ops->DRV_SetPos(stmt->cursorState.agentStmt, target, operation, 0,
                                 wantStatuses ? &statuses : nullptr, wantStatuses ? &count : nullptr, rows,
                                 columns);
  stmt->setPosStatuses = statuses;
  stmt->setPosStatusCount = statuses != nullptr && count > 0 ? count : 0;
  return rc;
}

// The buffers after the call: the agent's once handed over (unless the
// holder keeps them), else still the statement's, which frees them now.
void SettleBuffers(OdbcStmt *stmt, bool handedOver) {
  if (handedOver && CallerOwnsRows(stmt)) return;
  if (!handedOver) {
    SetPosRowsFree(stmt->setPosRows);
    heap_Free(stmt->setPosColumns);
  }
  stmt->setPosRows = nullptr;
  stmt->setPosColumns = nullptr;
}

// The agent's statuses into the rowset and the application's row status
// array: at most the count the agent reported; rows a row-0 call ignores keep
// their application entry.
void ApplyStatuses(OdbcStmt *stmt, int32_t row) {
  const uint16_t *statuses = stmt->setPosStatuses;
  if (statuses == nullptr) return;
  CursorState &cs = stmt->cursorState;
  const int32_t size = RowsetSize(stmt);
  int32_t count = row == 0 ? size : (row > size ? 0 : 1);
  if (count > stmt->setPosStatusCount) count = stmt->setPosStatusCount;
  const int32_t base = row == 0 ? 1 : row;
  const uint16_t *operations = stmt->ard != nullptr ? stmt->ard->arrayStatusPtr : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t r = base + i;
    RS_SetRowStatus(cs.rowset, r, static_cast<int16_t>(statuses[i]));
    const bool ignored = row == 0 && operations != nullptr && operations[r - 1] == SQL_ROW_IGNORE;
    if (cs.rowStatusArray != nullptr && !ignored) cs.rowStatusArray[r - 1] = statuses[i];
  }
}

// The agent's answer to an update or add.
SQLRETURN FinishChange(OdbcStmt *stmt, int32_t row, int32_t answer) {
  SQLRETURN result = SQL_SUCCESS;
  if (answer == 0) {
    stmt->errorNumber = 0;
  } else if (answer == ERR_SEVERAL_ROWS_CHANGED || answer == ERR_ERROR_IN_ROW) {
    AgentAnswer(stmt, answer);
    result = SQL_SUCCESS_WITH_INFO;
  } else if (answer == ERR_NO_ROWS_CHANGED) {
    AgentAnswer(stmt, answer);
    result = ConflictIsInfo(stmt) ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
  } else {
    AgentAnswer(stmt, answer);
    StmtFreeSetPosBuffers(stmt);
    return SQL_ERROR;
  }
  ApplyStatuses(stmt, row);
  StmtFreeSetPosBuffers(stmt);
  return result;
}

SQLRETURN UpdateOrAdd(OdbcStmt *stmt, int32_t row, uint16_t operation, bool v2) {
  stmt->paramsetSize = 1;
  RowBuffer *rows = nullptr;
  uint16_t *columns = nullptr;
  uint16_t count = 0;
  const auto target = static_cast<uint32_t>(row);
  int32_t rc = v2 ? StmtBuildSetPosRowsV2(stmt, target, &rows, &columns, &count)
                  : StmtBuildSetPosRows(stmt, target, &rows, &columns, &count);
  stmt->daeState = DAE_NONE;
  if (rc == 0 && stmt->conn->narrowDaeText != 0) rc = RB_ToAnsi(rows);
  if (rc != 0) {
    SetPosRowsFree(rows);
    heap_Free(columns);
    return DiagFail(stmt, rc);
  }
  stmt->setPosRows = rows;
  stmt->setPosColumns = columns;
  bool handedOver = false;
  const int32_t answer =
      CallSetPos(stmt, row == 0 ? CS_WHOLE_ROWSET : row, operation, rows, columns, true, &handedOver);
  SettleBuffers(stmt, handedOver);
  if (v2) {
    if (answer == ERR_AGENT_NEEDS_DATA) {
      stmt->errorNumber = 0;
      stmt->daeState = DAE_SETPOS;
      return SQL_NEED_DATA;
    }
    stmt->errorNumber = answer;
    return StmtSetPosComplete(stmt);
  }
  return FinishChange(stmt, row, answer);
}

SQLRETURN Delete(OdbcStmt *stmt, int32_t row) {
  RowBuffer *rows = nullptr;
  if (const int32_t rc = StmtBuildDeleteRows(stmt, static_cast<uint32_t>(row), &rows); rc != 0) {
    return DiagFail(stmt, rc);
  }
  stmt->setPosRows = rows;
  bool handedOver = false;
  const int32_t answer =
      CallSetPos(stmt, stmt->cursorState.position, SETPOS_DELETE, rows, nullptr, true, &handedOver);
  SettleBuffers(stmt, handedOver);
  SQLRETURN result = SQL_SUCCESS;
  if (answer == ERR_SEVERAL_ROWS_CHANGED || (answer == ERR_NO_ROWS_CHANGED && ConflictIsInfo(stmt))) {
    AgentAnswer(stmt, answer);
    result = SQL_SUCCESS_WITH_INFO;
  } else if (answer != 0) {
    AgentAnswer(stmt, answer);
    StmtFreeSetPosBuffers(stmt);
    return SQL_ERROR;
  }
  ApplyStatuses(stmt, row);
  StmtFreeSetPosBuffers(stmt);
  return result;
}

// The rows of the refreshed rowset that fresh brought again, into the
// statement's rowset: rows from..to (1-based). A row the database still
// holds takes its new values, with status 2 (updated) where they differ from
// the values shown, else the status the cursor gives it; a row gone keeps
// its values with status 1 (deleted). Positions without a row stay so.
void MergeRefreshed(RowsetStatusTable *rowset, RowsetStatusTable *fresh, int32_t from, int32_t to) {
  RowBuffer *shown = rowset->rows;
  RowBuffer *read = fresh->rows;
  for (int32_t r = from; r <= to; ++r) {
    if (RS_GetRowStatus(rowset, r) == RS_ROW_NOROW) continue;
    int16_t status = RS_GetRowStatus(fresh, r);
    const bool hasRow = read != nullptr && r - 1 < read->rowCount && status != RS_ROW_DELETED;
    if (hasRow && shown != nullptr && r - 1 < shown->rowCount) {
      int32_t equal = 1;
      if (RB_CompareRows(shown, r - 1, read, r - 1, &equal) != 0) equal = 0;
      if (equal == 0 && status == RS_ROW_SUCCESS) status = RS_ROW_UPDATED;
      if (equal == 0 && RB_CopyRow(shown, read, static_cast<uint32_t>(r - 1), static_cast<uint32_t>(r - 1), 1) != 0)
        status = RS_ROW_ERROR;  // the row could not be shown
    }
    RS_SetRowStatus(rowset, r, status);
  }
}

// SQL_REFRESH. A keyset-driven, mixed or dynamic cursor reads the rowset's
// rows again from the database by their keys; a static cursor shows its own
// copy again, as does a keyset-driven cursor whose rowset a bulk operation
// left without a place in the result. Then the rows go to the bound
// columns.
SQLRETURN Refresh(OdbcStmt *stmt, int32_t row) {
  CursorState &cs = stmt->cursorState;
  const AgentHolder *holder = SetPosHolder(stmt);
  const AgentOps *ops = holder != nullptr ? holder->table : nullptr;
  const bool keyed = cs.cursorType == CS_DYNAMIC ||
                     (cs.cursorType == CS_KEYSET_DRIVEN && (cs.keysetSize > 0 || cs.currentRow > 0));
  if (!keyed || ops == nullptr || ops->DRV_ScrollFetch == nullptr || cs.rowset == nullptr) {
    // The copy is shown again: a row that a positioned operation left in
    // error (a conflict) is still a row of the copy, not a failed read.
    if (cs.rowset != nullptr) {
      const int32_t last = row == 0 ? RowsetSize(stmt) : row;
      for (int32_t r = row == 0 ? 1 : row; r <= last; ++r) {
        if (RS_GetRowStatus(cs.rowset, r) == RS_ROW_ERROR) RS_SetRowStatus(cs.rowset, r, RS_ROW_SUCCESS);
      }
    }
    return StmtFillRowset(stmt, cs.rowStatusArray, static_cast<uint32_t>(row), kFillRefresh);
  }
  RowsetStatusTable *fresh = nullptr;
  int32_t fetched = 0;
  int32_t rowCount = cs.rowCount;
  const int answer = ops->DRV_ScrollFetch(cs.agentStmt, &fresh, row, &fetched, &rowCount, FETCH_REFRESH);
  if (answer != 0) {
    RS_Free(&fresh);
    AgentAnswer(stmt, answer);
    return SQL_ERROR;
  }
  if (fresh != nullptr) {
    const int32_t size = RowsetSize(stmt);
    MergeRefreshed(cs.rowset, fresh, row == 0 ? 1 : row, row == 0 ? size : row);
  }
  RS_Free(&fresh);
  return StmtFillRowset(stmt, cs.rowStatusArray, static_cast<uint32_t>(row), kFillReread);
}

SQLRETURN SetPosCommon(OdbcStmt *stmt, int32_t row, uint16_t operation, bool v2) {
  if (const int32_t rc = CheckSetPos(stmt, row, operation); rc != 0) return DiagFail(stmt, rc);
  switch (operation) {
    case SETPOS_POSITION: {
      bool handedOver = false;
      const int32_t answer = CallSetPos(stmt, row == 0 ? CS_WHOLE_ROWSET : row, SETPOS_POSITION, nullptr,
                                        nullptr, false, &handedOver);
      if (answer != 0) {
        AgentAnswer(stmt, answer);
        return SQL_ERROR;
      }
      return SQL_SUCCESS;
    }
    case SETPOS_REFRESH:
      return Refresh(stmt, row);
    case SETPOS_DELETE:
      return Delete(stmt, row);
    case SETPOS_UPDATE:
    case SETPOS_ADD: {
      if (!HasBoundValueColumn(stmt)) return DiagFail(stmt, ERR_DERIVED_DEGREE_MISMATCH);
      if (!v2) {
        const SQLRETURN dae = StmtSetPosCheckDAE(stmt, static_cast<uint32_t>(row), nullptr, 0);
        if (dae != SQL_SUCCESS) return dae;
      }
      return UpdateOrAdd(stmt, row, operation, v2);
    }
    default:
      return DiagFail(stmt, ERR_NOT_CAPABLE);
  }
}

}  // namespace

SQLRETURN StmtSetPos(OdbcStmt *stmt, int32_t row, uint16_t operation) {
  if (stmt->daeState == DAE_SETPOS_LAST) return UpdateOrAdd(stmt, row, operation, false);
  return SetPosCommon(stmt, row, operation, false);
}

SQLRETURN StmtSetPosV2(OdbcStmt *stmt, int32_t row, uint16_t operation) {
  return SetPosCommon(stmt, row, operation, true);
}

SQLRETURN StmtSetPosComplete(OdbcStmt *stmt) {
  stmt->daeState = DAE_NONE;
  return FinishChange(stmt, static_cast<int32_t>(stmt->cursorState.setPosRow), stmt->errorNumber);
}

SQLRETURN StmtSetPosDispatch(OdbcStmt *stmt, int32_t row, uint16_t operation, uint16_t lock) {
  if (lock != SQL_LOCK_NO_CHANGE) return DiagFail(stmt, ERR_NOT_CAPABLE);
  if (stmt->conn->cn_hasV2DAE != 0) return StmtSetPosV2(stmt, row, operation);
  return StmtSetPos(stmt, row, operation);
}

SQLRETURN DoSetPos(OdbcStmt *stmt, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
  // Checked before narrowing: 0xFFFFFFFE would read as the whole rowset.
  if (row > INT32_MAX) return DiagFail(stmt, ERR_BAD_ROW_VALUE);
  return StmtSetPosDispatch(stmt, static_cast<int32_t>(row), operation, lock);
}

// --- Data at execution of bound columns ------------------------------------------------

SQLRETURN StmtSetPosCheckDAE(OdbcStmt *stmt, uint32_t row, const uint16_t *columns, uint16_t count) {
  if (stmt->daeState != DAE_NONE) return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
  if (const int32_t rc = StmtAllocColDAEBuffers(stmt); rc != 0) return DiagFail(stmt, rc);
  stmt->daeScanIndex = 0;
  stmt->daeParamsetRow = row == 0 ? 0 : row - 1;
  stmt->scanRowCount = row == 0 ? RowsetSize(stmt) : 1;
  if (StmtNextDAEColumn(stmt, columns, count) == 0) return SQL_SUCCESS;
  if (columns == nullptr) {
    stmt->daeState = DAE_SETPOS;
  } else {
    stmt->daeState = DAE_BULK;
    stmt->conn->cn_hasV2DAE = 0;
  }
  return SQL_NEED_DATA;
}

int32_t StmtNextDAEColumn(OdbcStmt *stmt, const uint16_t *columns, uint16_t count) {
  const CursorState &cs = stmt->cursorState;
  const uint32_t rows = static_cast<uint32_t>(stmt->scanRowCount > 0 ? stmt->scanRowCount : 0);
  const uint32_t end = rows > cs.setPosRow ? rows : cs.setPosRow;
  const uint16_t *operations =
      columns == nullptr && cs.setPosRow == 0 && stmt->ard != nullptr ? stmt->ard->arrayStatusPtr : nullptr;
  for (uint32_t r = stmt->daeParamsetRow; r < end; ++r) {
    if (operations != nullptr && operations[r] == SQL_ROW_IGNORE) continue;
    const int32_t from = r == stmt->daeParamsetRow ? stmt->daeScanIndex : 0;
    int32_t position = 0;
    for (BoundColumnNode *node = stmt->boundCols; node != nullptr; node = node->next, ++position) {
      if (position < from) continue;
      const BoundColumn *b = &node->binding;
      if (b->column == 0) continue;
      if (columns != nullptr) {
        bool listed = false;
        for (uint16_t i = 0; i < count && !listed; ++i) listed = columns[i] == b->column;
        if (!listed) continue;
      }
      const ColRowAddresses a = BoundColAddresses(stmt, b, r);
      if (a.octetLength != nullptr && ColIsDataAtExec(*a.octetLength)) {
        stmt->daeScanIndex = static_cast<int16_t>(position);
        stmt->daeParamsetRow = r;
        return 1;
      }
    }
  }
  stmt->daeScanIndex = 0;
  stmt->daeParamsetRow = 0;
  return 0;
}

BoundColumn *StmtBoundColAt(OdbcStmt *stmt, int32_t position) {
  int32_t i = 0;
  for (BoundColumnNode *node = stmt->boundCols; node != nullptr; node = node->next, ++i) {
    if (i == position) return &node->binding;
  }
  return nullptr;
}

void StmtFreeSetPosBuffers(OdbcStmt *stmt) {
  heap_Free(stmt->setPosStatuses);
  if (CallerOwnsRows(stmt)) {
    SetPosRowsFree(stmt->setPosRows);
    heap_Free(stmt->setPosColumns);
  }
  stmt->setPosStatuses = nullptr;
  stmt->setPosStatusCount = 0;
  stmt->setPosRows = nullptr;
  stmt->setPosColumns = nullptr;
}
