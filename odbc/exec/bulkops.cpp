// SQLBulkOperations: add through SetPos, and update, delete and fetch of the
// rows the application's bound bookmarks name, through the agent's
// DRV_BulkOperations (see setpos.h).
#include <cstring>

#include "odbc/desc/bind.h"
#include "odbc/exec/fetch.h"
#include "scrs/cursor/rowset.h"
#include "odbc/exec/setpos.h"
#include "odbc/core/handle_ops.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr int32_t kMaxBulkRows = INT16_MAX;  // the agent's status count is 16-bit

bool CallerOwnsRows(const OdbcStmt *stmt) {
  return stmt->holder != nullptr && (stmt->holder->flags & AGH_CALLER_OWNS_ROWS) != 0;
}

bool ServesBookmarks(const CursorState &cs) {
  return cs.cursorType == CS_STATIC || (cs.cursorType == CS_KEYSET_DRIVEN && cs.keysetSize == 0);
}

// The work of one call; Release frees what is still the statement's.
struct BulkCall {
  int32_t *bookmarks = nullptr;
  uint16_t *columns = nullptr;
  uint16_t columnCount = 0;
  RowBuffer *rows = nullptr;
  bool handedOver = false;
};

void Release(OdbcStmt *stmt, BulkCall &call) {
  heap_Free(call.bookmarks);
  if (!call.handedOver || CallerOwnsRows(stmt)) {
    SetPosRowsFree(call.rows);
    heap_Free(call.columns);
  }
  heap_Free(stmt->setPosStatuses);
  stmt->setPosStatuses = nullptr;
  stmt->setPosStatusCount = 0;
  stmt->setPosRows = nullptr;
  stmt->setPosColumns = nullptr;
  stmt->bulkBookmarks = nullptr;
}

// IRD statuses (the agent's, 5 where it gave none), rows processed and rows
// fetched.
void Report(OdbcStmt *stmt, uint32_t n, const uint16_t *statuses, int32_t statusCount) {
  uint16_t *ird = stmt->ird != nullptr ? stmt->ird->arrayStatusPtr : nullptr;
  if (ird != nullptr) {
    for (uint32_t i = 0; i < n; ++i) {
      ird[i] = statuses != nullptr && static_cast<int32_t>(i) < statusCount ? statuses[i] : SQL_ROW_ERROR;
    }
  }
  if (stmt->ird != nullptr && stmt->ird->rowsProcessedPtr != nullptr) *stmt->ird->rowsProcessedPtr = n;
  if (stmt->rowsFetchedPtr != nullptr) *stmt->rowsFetchedPtr = n;
}

}  // namespace

void StmtRememberFetchedMarks(OdbcStmt *stmt) {
  const CursorState &cs = stmt->cursorState;
  // A bulk operation leaves the rowset start unknown (-1): the range stays
  // the one remembered before it, until the next fetch clears it.
  if (cs.currentRow <= 0) return;
  const int64_t extent =
      cs.rowset != nullptr && cs.rowset->count > 0 ? cs.rowset->count : (cs.rowsetSize > 0 ? cs.rowsetSize : 1);
  stmt->fetchedMarkFirst = cs.currentRow;
  stmt->fetchedMarkLast = cs.currentRow + extent - 1;
}

int32_t StmtGetBookmarks(OdbcStmt *stmt, int32_t **outBookmarks) {
  const BoundColumn *b = StmtFindBoundCol(0, stmt);
  if (b == nullptr || b->data == nullptr) return ERR_GENERAL;
  const CursorState &cs = stmt->cursorState;
  const uint32_t n = cs.rowsetSize > 0 ? static_cast<uint32_t>(cs.rowsetSize) : 1;
  auto *bookmarks = static_cast<int32_t *>(heap_Calloc(n, sizeof(int32_t)));
  if (bookmarks == nullptr) return ERR_NO_MEMORY;
  // Bookmarks are 64-bit values; the stride is the bind type, or the
  // buffer length of a column-wise binding.
  const int64_t stride = stmt->bindType != 0 ? stmt->bindType : (b->bufferLength > 0 ? b->bufferLength : 8);
  // The rowset is the one the last scrollable fetch brought, of the rowset
  // size in force then (StmtRememberFetchedMarks); the array size set since
  // counts the bookmarks.
  const int64_t first = stmt->fetchedMarkFirst;
  const int64_t last = stmt->fetchedMarkLast;
  int32_t rc = 0;
  for (uint32_t i = 0; i < n; ++i) {
    int64_t value = 0;
    memcpy(&value, static_cast<const char *>(b->data) + static_cast<int64_t>(i) * stride, sizeof value);
    if (value < 1 || value > INT32_MAX || value < first || value > last) {
      rc = ERR_BOOKMARK_OUTSIDE_ROWSET;
      continue;
    }
    bookmarks[i] = static_cast<int32_t>(value);
  }
  *outBookmarks = bookmarks;
  return rc;
}

int32_t StmtUpdatableColumns(OdbcStmt *stmt, uint16_t **outColumns, uint16_t *outCount) {
  if (stmt->ard == nullptr || stmt->ard->recordCount < 1) return ERR_GENERAL;
  const uint32_t n = stmt->cursorState.rowsetSize > 0 ? static_cast<uint32_t>(stmt->cursorState.rowsetSize) : 1;
  return StmtTravellingColumns(stmt, 0, n, false, outColumns, outCount);
}

SQLRETURN StmtBulkOperations(OdbcStmt *stmt, uint16_t operation) {
  CursorState &cs = stmt->cursorState;
  const bool continuation = stmt->daeState == DAE_BULK_LAST;
  if (continuation) operation = stmt->bulkOperation;
  stmt->bulkOperation = operation;
  const int32_t size = cs.rowsetSize;
  if (!continuation) {
    // SQL_ADD names no row: every scrollable cursor takes it. The operations
    // by bookmark need a cursor whose bookmarks are row numbers; on any other
    // the operation is not implemented (HYC00).
    const bool needsBookmarks = operation != SETPOS_ADD || cs.cursorType == CS_FORWARD_ONLY;
    if (needsBookmarks && !ServesBookmarks(cs)) return DiagFail(stmt, ERR_NOT_CAPABLE);
    // A change the concurrency does not allow (HY092); a fetch is no change.
    if (cs.concurrency == CS_READ_ONLY && operation != BULK_FETCH) return DiagFail(stmt, ERR_BAD_OPTION);
    if (stmt->state != STMT_STATE_ACTIVE) return DiagFail(stmt, ERR_CURSOR_STATE);
    if (size <= 0) return SQL_SUCCESS;
    if (size > kMaxBulkRows) return DiagFail(stmt, ERR_BAD_ROW_VALUE);
  }
  // The bound addresses carry the ARD's bind offset, as at a fetch.
  StmtRefreshBindings(stmt);
  StmtRememberFetchedMarks(stmt);
  const auto n = static_cast<uint32_t>(size);
  if (operation == SETPOS_ADD) return StmtSetPosDispatch(stmt, 0, SETPOS_ADD, SQL_LOCK_NO_CHANGE);

  const bool byBookmark = operation == BULK_UPDATE || operation == BULK_DELETE || operation == BULK_FETCH;
  if (byBookmark && !continuation) {
    const BoundColumn *mark = StmtFindBoundCol(0, stmt);
    if (cs.useBookmarks == 0 || mark == nullptr || mark->data == nullptr) return DiagFail(stmt, ERR_BAD_OPTION);
  }

  BulkCall call;
  if (operation == BULK_UPDATE) {
    if (const int32_t rc = StmtUpdatableColumns(stmt, &call.columns, &call.columnCount); rc != 0) {
      stmt->daeState = DAE_NONE;
      return DiagFail(stmt, rc);
    }
    if (call.columnCount == 0) {
      stmt->daeState = DAE_NONE;
      return DiagFail(stmt, ERR_DERIVED_DEGREE_MISMATCH);
    }
  }
  if (byBookmark) {
    if (const int32_t rc = StmtGetBookmarks(stmt, &call.bookmarks); rc != 0) {
      stmt->daeState = DAE_NONE;
      Release(stmt, call);
      return DiagFail(stmt, rc);
    }
    stmt->bulkBookmarks = call.bookmarks;
  }

  const AgentOps *ops = stmt->holder != nullptr ? stmt->holder->table : nullptr;
  const bool slot = ops != nullptr && ops->DRV_BulkOperations != nullptr;
  int16_t *statuses = nullptr;
  int16_t statusCount = 0;
  int32_t answer = 0;
  SQLRETURN result = SQL_SUCCESS;
  heap_Free(stmt->setPosStatuses);
  stmt->setPosStatuses = nullptr;

  if (operation == BULK_UPDATE) {
    if (!continuation) {
      cs.setPosRow = 0;
      const SQLRETURN dae = StmtSetPosCheckDAE(stmt, 0, call.columns, call.columnCount);
      if (dae != SQL_SUCCESS) {
        Release(stmt, call);
        return dae;
      }
    }
    stmt->paramsetSize = 1;
    int32_t rc = StmtBuildBookmarkRows(stmt, call.columns, call.columnCount, &call.rows);
    if (rc == 0 && stmt->conn->narrowDaeText != 0) rc = RB_ToAnsi(call.rows);
    if (rc != 0) {
      Release(stmt, call);
      return DiagFail(stmt, rc);
    }
    call.handedOver = slot;
    answer = slot ? ops->DRV_BulkOperations(stmt->agentStmt, BULK_UPDATE, call.bookmarks, size, call.rows,
                                            reinterpret_cast<int16_t *>(call.columns), call.columnCount,
                                            &statuses, &statusCount, nullptr)
                  : ERR_NOT_CAPABLE;
  } else if (operation == BULK_DELETE) {
    answer = slot ? ops->DRV_BulkOperations(stmt->agentStmt, BULK_DELETE, call.bookmarks, size, nullptr, nullptr, 0,
                                            &statuses, &statusCount, nullptr)
                  : ERR_NOT_CAPABLE;
  } else if (operation == BULK_FETCH) {
    RowsetStatusTable *rowset = nullptr;
    answer = slot ? ops->DRV_BulkOperations(stmt->agentStmt, BULK_FETCH, call.bookmarks, size, nullptr, nullptr, 0,
                                            &statuses, &statusCount, &rowset)
                  : ERR_NOT_CAPABLE;
    if (answer != 0) {
      stmt->errorNumber = answer;
      if (StmtCollectMessages(stmt)) stmt->errorNumber = 0;
    }
    StmtFreeResult(stmt);
    RS_Free(&cs.rowset);
    cs.rowset = rowset;
    // The fill's statuses, over the rowset size the fill covers.
    auto *filled = static_cast<uint16_t *>(heap_Calloc(n, sizeof(uint16_t)));
    if (filled == nullptr) {
      heap_Free(statuses);
      Release(stmt, call);
      return DiagFail(stmt, ERR_NO_MEMORY);
    }
    result = StmtFillRowset(stmt, filled, 0, kFillByBookmark);
    heap_Free(statuses);
    Report(stmt, n, filled, static_cast<int32_t>(n));
    heap_Free(filled);
    Release(stmt, call);
    cs.currentRow = -1;
    return result;
  }

  stmt->setPosStatuses = reinterpret_cast<uint16_t *>(statuses);
  stmt->setPosStatusCount = statuses != nullptr ? statusCount : 0;
  if (answer != 0 && byBookmark) {
    stmt->errorNumber = answer;
    if (StmtCollectMessages(stmt)) stmt->errorNumber = 0;
    // No row changed (another user changed or deleted them since they were
    // read) is a cursor operation conflict for an ODBC 3 application:
    // 01001 with SQL_SUCCESS_WITH_INFO, the rows in error.
    const bool conflict = answer == ERR_NO_ROWS_CHANGED && stmt->conn != nullptr && stmt->conn->env != nullptr &&
                          stmt->conn->env->odbcVersion != SQL_OV_ODBC2;
    result = answer == ERR_SEVERAL_ROWS_CHANGED || conflict ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
  }
  Report(stmt, n, stmt->setPosStatuses, stmt->setPosStatusCount);
  Release(stmt, call);
  cs.currentRow = -1;
  return result;
}

SQLRETURN DoBulkOperations(OdbcStmt *stmt, SQLSMALLINT operation) {
  return StmtBulkOperations(stmt, static_cast<uint16_t>(operation));
}
