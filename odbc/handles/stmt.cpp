// Statement objects (see stmt.h).
#include "odbc/handles/stmt.h"
#include "odbc/handles/connattr.h"
#include "odbc/exec/setpos.h"

#include "odbc/handles/conn.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/diag.h"
#include "odbc/core/driver_globals.h"
#include "odbc/handles/stmt_pending.h"
#include "odbc/core/trace.h"
#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/hash.h"
#include "util/heap.h"

namespace {

const AgentOps *OpsOf(const OdbcStmt *stmt) {
  return stmt->holder != nullptr ? stmt->holder->table : nullptr;
}

// Takes the statement off its connection's list.
void Unlink(OdbcStmt *stmt) {
  for (OdbcStmt **link = &stmt->conn->firstStmt; *link != nullptr; link = &(*link)->next) {
    if (*link == stmt) {
      *link = stmt->next;
      break;
    }
  }
  stmt->next = nullptr;
}

void FreeAgentStmt(OdbcStmt *stmt) {
  const AgentOps *ops = OpsOf(stmt);
  if (ops != nullptr && ops->DRV_FreeStmt != nullptr) (void)ops->DRV_FreeStmt(stmt->agentStmt);
}

// The implicit descriptors in the order they are created and registered.
constexpr int16_t kImplicitKinds[4] = {DESC_KIND_ARD, DESC_KIND_APD, DESC_KIND_IRD, DESC_KIND_IPD};

// Creates and registers the four implicit descriptors. 0, or the error
// number with every descriptor created so far freed and its handle released.
int32_t AllocImplicitDescs(OdbcStmt *stmt) {
  OdbcDesc *descs[4] = {};
  uint32_t handles[4] = {};
  int32_t failure = 0;
  for (int i = 0; i < 4 && failure == 0; ++i) {
    descs[i] = DescAlloc(kImplicitKinds[i], DESC_ALLOC_AUTO, stmt, nullptr);
    if (descs[i] == nullptr) {
      failure = ERR_NO_MEMORY;
    } else {
      plat_LockEnter(&DrvHandleLock);  // the table changes under the global handle lock
      failure = HDL_Alloc(&DrvDescTable, &handles[i], descs[i]);
      plat_LockLeave(&DrvHandleLock);
    }
  }
  if (failure != 0) {
    for (int i = 0; i < 4; ++i) {
      if (descs[i] == nullptr) continue;
      descs[i]->handleValue = handles[i];  // 0 when not registered: DescFree releases nothing
      DescFree(descs[i]);
    }
    stmt->implicitArd = stmt->ard = nullptr;
    stmt->implicitApd = stmt->apd = nullptr;
    stmt->ird = stmt->ipd = nullptr;
    return failure;
  }
  for (int i = 0; i < 4; ++i) descs[i]->handleValue = handles[i];
  return 0;
}

// What the cursor services need of an ODBC statement (scrs/cursor/cursor_state.h).
bool HookCollectMessages(void *owner) { return StmtCollectMessages(static_cast<OdbcStmt *>(owner)); }
bool HookFetchesByOrientation(void *owner) {
  const OdbcConn *conn = static_cast<OdbcStmt *>(owner)->conn;
  return conn != nullptr && conn->cn_hasDynMixCurs != 0;
}
const CursorState *HookConnectionDefaults(void *owner) {
  const OdbcConn *conn = static_cast<OdbcStmt *>(owner)->conn;
  return conn != nullptr ? &conn->cursorDefaults : nullptr;
}
void HookConnectLock(bool enter) {
  if (enter) {
    plat_LockEnter(&DrvConnectLock);
  } else {
    plat_LockLeave(&DrvConnectLock);
  }
}
constexpr ScsOdbcHooks kCursorHooks = {
    .collectMessages = HookCollectMessages,
    .fetchesByOrientation = HookFetchesByOrientation,
    .connectionDefaults = HookConnectionDefaults,
    .connectLock = HookConnectLock,
};

}  // namespace

OdbcStmt *StmtAlloc(OdbcConn *conn) {
  auto *stmt = static_cast<OdbcStmt *>(heap_Calloc(1, sizeof(OdbcStmt)));
  if (stmt == nullptr) {
    conn->errorNumber = ERR_NO_MEMORY;
    return nullptr;
  }
  const AgentOps *ops = conn->holder.table;
  uint32_t agentStmt = 0;
  const int32_t agentError = ops != nullptr && ops->DRV_AllocStmt != nullptr
                                 ? ops->DRV_AllocStmt(conn->agentConn, &agentStmt)
                                 : ERR_GENERAL;
  if (agentError != 0) {
    if (TRC_On()) TRC_Printf("Unable to allocate statement handle");
    heap_Free(stmt);
    // The agent connection's messages belong to this failure: collected now,
    // they cannot surface with a later one.
    ConnCollectMessages(conn, nullptr);
    conn->errorNumber = agentError;
    return nullptr;
  }

  stmt->magic = kMagicStmt;
  stmt->conn = conn;
  stmt->holder = &conn->holder;
  stmt->agentStmt = agentStmt;
  stmt->next = conn->firstStmt;
  conn->firstStmt = stmt;
  stmt->state = STMT_STATE_ALLOCATED;
  stmt->errorNumber = 0;
  stmt->number = static_cast<uint32_t>(++conn->stmtCounter);
  stmt->queryTimeout = conn->queryTimeoutDefault;
  stmt->maxLength = conn->maxLengthDefault;
  stmt->maxRows = conn->maxRowsDefault;
  stmt->bindType = static_cast<int32_t>(conn->bindTypeDefault);
  stmt->noScan = conn->noScanDefault;
  stmt->paramsetSize = 1;
  stmt->paramsProcessed = nullptr;
  if (conn->cn_needbind != 0) stmt->flags |= STMT_NEED_PARAM_TYPES;
  SCS_SetOdbcHooks(&kCursorHooks);  // before the first statement state is made
  SCS_InitFromConnection(&stmt->cursorState, static_cast<int32_t>(agentStmt), conn->agentConn,
                         &conn->holder, stmt);

  const int32_t failure = AllocImplicitDescs(stmt);
  if (failure != 0) {
    Unlink(stmt);
    --conn->stmtCounter;
    FreeAgentStmt(stmt);
    heap_Free(stmt);
    conn->errorNumber = failure;
    return nullptr;
  }
  stmt->asyncEnable = conn->asyncEnable;
  stmt->rowsFetched = 0;
  stmt->fetchedMarkLast = -1;
  ConnApplyStmtDefaults(conn, stmt);
  return stmt;
}

void StmtClose(OdbcStmt *stmt) {
  stmt->daeState = DAE_NONE;
  stmt->fetchedMarkFirst = 0;
  stmt->fetchedMarkLast = -1;
  StmtFreeSetPosBuffers(stmt);  // values gathered for a SetPos that will not run
  SCS_PositionReset(&stmt->cursorState);
  if (stmt->state == STMT_STATE_ACTIVE) {
    StmtFreeResult(stmt);
    const AgentOps *ops = OpsOf(stmt);
    if (ops != nullptr && ops->DRV_CloseCursor != nullptr) {
      (void)ops->DRV_CloseCursor(stmt->agentStmt);
    }
    stmt->state = STMT_STATE_ALLOCATED;
    stmt->flags &= static_cast<uint16_t>(~STMT_EXECUTED);
  }
  if (stmt->colAttrs != nullptr) {
    hash_ForEach(stmt->colAttrs, ColAttr_FreeEntry, nullptr);
    hash_Destroy(stmt->colAttrs);
    stmt->colAttrs = nullptr;
  }
}

void StmtFree(OdbcStmt *stmt) {
  StmtFreeDescriptions(stmt);
  StmtUnbindCols(stmt);
  StmtResetParams(stmt);
  StmtFreeCursorName(stmt);
  StmtFreeSetPosBuffers(stmt);

  // Only the statement's own descriptors: one that the application
  // allocated and set as ARD or APD stays with its connection.
  OdbcDesc *own[4] = {stmt->implicitArd, stmt->implicitApd, stmt->ird, stmt->ipd};
  stmt->implicitArd = stmt->implicitApd = stmt->ard = stmt->apd = stmt->ird = stmt->ipd = nullptr;
  for (OdbcDesc *desc : own) {
    if (desc != nullptr) DescFree(desc);
  }

  FreeAgentStmt(stmt);
  SCS_RowsetFree(&stmt->cursorState);
  heap_Free(stmt->setPosStatuses);
  stmt->setPosStatuses = nullptr;

  Unlink(stmt);
  // The handle goes under the global handle lock: a lookup (SQLCancel's
  // among them) either finds the live statement or nothing.
  plat_LockEnter(&DrvHandleLock);
  stmt->magic = kMagicFreed;
  stmt->state = STMT_STATE_FREED;
  HDL_Release(&DrvStmtTable, stmt->handle);
  plat_LockLeave(&DrvHandleLock);

  DiagFreeMessages(stmt->messages);
  heap_Free(stmt);
}

void StmtPostMessage(OdbcStmt *stmt, const char *text, int32_t native) {
  (void)DiagPostMessage(&stmt->messages, text, native);
}

char *StmtPopMessage(OdbcStmt *stmt, int32_t *outNative) {
  return DiagPopMessage(&stmt->messages, outNative);
}

bool StmtCollectMessages(OdbcStmt *stmt) {
  int32_t arrived = 0;
  const AgentOps *ops = OpsOf(stmt);
  if (ops != nullptr && ops->DRV_GetErrors != nullptr) {
    AgentErrorTexts batch{};
    if (ops->DRV_GetErrors(stmt->agentStmt, &batch) == 0) {
      if (DiagBatchLostLink(&batch)) stmt->conn->linkSuspect = 1;
      arrived += DiagPostBatch(&stmt->messages, &batch);
    } else {
      StrList_Free(&batch);
    }
  }
  arrived += ConnCollectMessages(stmt->conn, stmt);
  return arrived > 0;
}

SQLRETURN DoCloseCursor(OdbcStmt *stmt) {
  if ((stmt->flags & STMT_EXECUTED) == 0) {
    return DiagFail(stmt, ERR_CURSOR_STATE);
  }
  StmtClose(stmt);
  return stmt->errorNumber == 0 ? SQL_SUCCESS : SQL_ERROR;
}

// SQLCancel runs on any thread, outside the frame: it takes neither call
// lock, never empties diagnostics, and looks at the connection's busy marker
// under the global handle lock, where no call on the connection can start:
//   - the marker names this statement: a call of it is running; the agent is
//     asked to cancel it (when a result is being produced);
//   - the marker names another object: that call may be closing or freeing
//     this statement (a disconnect, a descriptor call), so nothing is touched;
//   - no marker, ODBC 3: cancelling an idle statement has no effect beyond
//     ending data at execution;
//   - no marker, ODBC 2: the cursor is closed and 01S05 says so.
SQLRETURN StmtCancel(uint32_t handle) {
  if (DrvLibInitialised.load(std::memory_order_acquire) == 0) return SQL_ERROR;
  if (TRC_On()) TRC_Printf("\nSQLCancel hStmt=%lX", static_cast<unsigned long>(handle));

  plat_LockEnter(&DrvHandleLock);
  auto *stmt = static_cast<OdbcStmt *>(HDL_Lookup(&DrvStmtTable, handle));
  if (stmt == nullptr || stmt->magic != kMagicStmt) {
    plat_LockLeave(&DrvHandleLock);
    if (TRC_On()) TRC_Printf("SQLCancel: returning SQL_INVALID_HANDLE");
    return SQL_INVALID_HANDLE;
  }
  void *const busy = stmt->conn->busy;
  if (busy != nullptr) {
    SQLRETURN result = SQL_SUCCESS;
    if (busy == stmt) {
      if (stmt->state == STMT_STATE_ACTIVE) {
        const AgentOps *ops = OpsOf(stmt);
        const int32_t error = ops != nullptr && ops->DRV_Cancel != nullptr
                                  ? ops->DRV_Cancel(stmt->agentStmt)
                                  : 0;
        if (error != 0) {
          stmt->errorNumber = error;
          result = SQL_ERROR;
        }
      }
      stmt->daeState = DAE_NONE;
    }
    plat_LockLeave(&DrvHandleLock);
    if (TRC_On()) TRC_Printf("SQLCancel: returning %d", static_cast<int>(result));
    return result;
  }

  stmt->daeState = DAE_NONE;
  if (DiagOdbcVersion(HK_STMT, stmt) == SQL_OV_ODBC3) {
    plat_LockLeave(&DrvHandleLock);
    if (TRC_On()) TRC_Printf("SQLCancel: returning %d", static_cast<int>(SQL_SUCCESS));
    return SQL_SUCCESS;
  }
  StmtClose(stmt);
  stmt->errorNumber = ERR_CANCEL_CLOSED;
  plat_LockLeave(&DrvHandleLock);
  if (TRC_On()) TRC_Printf("SQLCancel: returning SQL_SUCCESS_WITH_INFO");
  return SQL_SUCCESS_WITH_INFO;
}
