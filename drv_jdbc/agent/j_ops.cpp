// The JDBC agent's operations table, its registration, and the process-wide
// agent state. The table is written once, in slot order, with designated
// initializers: a slot out of its place does not compile. Each unit that
// builds an operation puts it in its slot here in place of the stub.
#include "drv_jdbc/agent/j_ops.h"

#include <atomic>

#include "drv_jdbc/agent/j_conn.h"
#include "drv_jdbc/agent/j_catalog.h"
#include "drv_jdbc/agent/j_bind.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/agent/j_info.h"
#include "drv_jdbc/agent/j_exec.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/agent/j_prepare.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_sql.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/agent/j_xaops.h"
#include "util/hook_slot.h"
#include "util/log.h"

AgentState JDBC_Agent = {.envTable = {},
                         .connTable = {},
                         .stmtTable = {},
                         .envHandle = 0,
                         .serverCount = 0,
                         .vm = nullptr,
                         .envList = nullptr,
                         .jvmMutex = PLAT_LOCK_INITIALIZER};

namespace {

const AgentOps kJdbcAgentOps = {
    .DRV_GetInfo = DRV_GetInfo,  // 0
    .DRV_SetOption = DRV_SetOption,  // 1
    .DRV_GetErrors = DRV_GetErrors,  // 2
    .DRV_AllocServer = DRV_AllocServer,  // 3
    .DRV_FreeServer = DRV_FreeServer,  // 4
    .DRV_Connect = DRV_Connect,  // 5
    .DRV_Disconnect = DRV_Disconnect,  // 6
    .DRV_AllocStmt = DRV_AllocStmt,  // 7
    .DRV_FreeStmt = DRV_FreeStmt,  // 8
    .DRV_GetCursorName = DRV_GetCursorName,  // 9
    .DRV_SetCursorName = DRV_SetCursorName,  // 10
    .DRV_Prepare = DRV_Prepare,  // 11
    .DRV_SetParamData = DRV_SetParamData,  // 12
    .DRV_Execute = DRV_Execute,  // 13
    .DRV_Reserved14 = DRV_Reserved14,  // 14
    .DRV_DescribeCols = DRV_DescribeCols,  // 15
    .DRV_DescribeParams = DRV_DescribeParams,  // 16
    .DRV_NativeSql = DRV_NativeSql,  // 17
    .DRV_SetParamTypes = DRV_SetParamTypes,  // 18
    .DRV_Fetch = DRV_Fetch,  // 19
    .DRV_CloseCursor = DRV_CloseCursor,  // 20
    .DRV_Commit = DRV_Commit,  // 21
    .DRV_Rollback = DRV_Rollback,  // 22
    .DRV_GetOpTable = DRV_GetOpTable,  // 23
    .DRV_MoreResults = DRV_MoreResults,  // 24
    .DRV_DDColumnPrivileges = DRV_DDColumnPrivileges,  // 25
    .DRV_DDColumns = DRV_DDColumns,  // 26
    .DRV_DDForeignKeys = DRV_DDForeignKeys,  // 27
    .DRV_DDPrimaryKeys = DRV_DDPrimaryKeys,  // 28
    .DRV_DDProcedureColumns = DRV_DDProcedureColumns,  // 29
    .DRV_DDProcedures = DRV_DDProcedures,  // 30
    .DRV_DDSpecialColumns = DRV_DDSpecialColumns,  // 31
    .DRV_DDStatistics = DRV_DDStatistics,  // 32
    .DRV_DDTablePrivileges = DRV_DDTablePrivileges,  // 33
    .DRV_DDTables = DRV_DDTables,  // 34
    .DRV_DDTypeInfo = DRV_DDTypeInfo,  // 35
    .DRV_ExtendedFetch = nullptr,  // 36: empty in this agent
    .DRV_SetPos = nullptr,  // 37: empty in this agent
    .DRV_ParamData = nullptr,  // 38: empty in this agent
    .DRV_PutData = nullptr,  // 39: empty in this agent
    .DRV_GetData = nullptr,  // 40: empty in this agent
    .DRV_ScrollFetch = nullptr,  // 41: empty in this agent
    .DRV_BulkOperations = nullptr,  // 42: empty in this agent
    .DRV_Execute2 = DRV_Execute2,  // 43
    .DRV_ExecDescribe = nullptr,  // 44: empty in this agent
    .DRV_AllocPrepare = nullptr,  // 45: empty in this agent
    .DRV_DescribeFetch = nullptr,  // 46: empty in this agent
    .DRV_ScrollFetchLong = nullptr,  // 47: empty in this agent
    .DRV_GetLongData = nullptr,  // 48: empty in this agent
    .DRV_ExecBatch = nullptr,  // 49: empty in this agent
    .DRV_Reserved50 = nullptr,  // 50: empty in this agent
    .DRV_ColAttributes = DRV_ColAttributes,  // 51
    .DRV_ExecDescribe2 = nullptr,  // 52: empty in this agent
    .DRV_Cancel = DRV_Cancel,  // 53
    .DRV_Execute2Ex = nullptr,  // 54: empty in this agent
    .DRV_XaClose = DRV_XaClose,  // 55
    .DRV_XaCommit = DRV_XaCommit,  // 56
    .DRV_XaComplete = DRV_XaComplete,  // 57
    .DRV_XaEnd = DRV_XaEnd,  // 58
    .DRV_XaForget = DRV_XaForget,  // 59
    .DRV_XaOpen = DRV_XaOpen,  // 60
    .DRV_XaPrepare = DRV_XaPrepare,  // 61
    .DRV_XaRecover = DRV_XaRecover,  // 62
    .DRV_XaRollback = DRV_XaRollback,  // 63
    .DRV_XaStart = DRV_XaStart,  // 64
    .DRV_SetParamTypesEx = nullptr,  // 65: empty in this agent
};

std::atomic<AgentLayerInstall> g_cursorLayer{nullptr};  // set by the cursor layer at load
HookSlot<AgentWorkerHooks> g_workerHooks;  // the worker-thread layer's, set at load
const AgentOps *g_testTable = nullptr;  // installed by agent_InstallTestTable
uint32_t g_testFlags = 0;               // holder flags that go with it

}  // namespace

const AgentOps *JDBC_AgentTable() { return &kJdbcAgentOps; }

void JDBC_SetCursorLayerInstall(AgentLayerInstall install) {
  g_cursorLayer.store(install, std::memory_order_release);
}

void JDBC_SetWorkerHooks(const AgentWorkerHooks *hooks) { g_workerHooks.Set(hooks); }

int JDBC_PoolSetXaActive(void *pool, int32_t flag) {
  const AgentWorkerHooks *hooks = g_workerHooks.Get();
  if (hooks != nullptr && hooks->setXaActive != nullptr) return hooks->setXaActive(pool, flag);
  return pool == nullptr ? ERR_BAD_ARGUMENT : 0;
}

int JDBC_PoolIsXaActive(void *pool) {
  const AgentWorkerHooks *hooks = g_workerHooks.Get();
  if (hooks != nullptr && hooks->isXaActive != nullptr) return hooks->isXaActive(pool);
  return 0;
}

void **JDBC_ConnWorkerField(uint32_t conn) {
  auto *rec = static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, conn));
  return rec != nullptr ? &rec->threadPool : nullptr;
}

void **JDBC_StmtWorkerField(uint32_t stmt) {
  auto *rec = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, stmt));
  return rec != nullptr && rec->conn != nullptr ? &rec->conn->threadPool : nullptr;
}

void **JDBC_EnvCursorArea(uint32_t env) {
  auto *rec = static_cast<AgentEnvRec *>(HDL_Lookup(&JDBC_Agent.envTable, env));
  return rec != nullptr ? rec->cursorArea : nullptr;
}

bool JDBC_ConnCursorFields(uint32_t conn, AgentConnCursorFields *out) {
  auto *rec = static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, conn));
  if (rec == nullptr || out == nullptr) return false;
  out->envHandle = &rec->envHandle;
  out->keyColumnCache = &rec->keyColumnCache;
  out->options = &rec->options;
  out->odbcVersion = &rec->odbcVersion;
  return true;
}

AgentErrorList *JDBC_ConnErrorList(uint32_t conn) {
  if (conn == 0) return nullptr;
  auto *rec = static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, conn));
  return rec != nullptr ? &rec->errors : nullptr;
}

AgentErrorList *JDBC_StmtErrorList(uint32_t stmt) {
  if (stmt == 0) return nullptr;
  auto *rec = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, stmt));
  return rec != nullptr ? &rec->errors : nullptr;
}

bool JDBC_StmtCursorView(uint32_t stmt, AgentStmtCursorView *out) {
  if (stmt == 0 || out == nullptr) return false;
  auto *rec = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, stmt));
  if (rec == nullptr) return false;
  out->record = rec;
  out->cursor = rec->cursor;
  out->prepared = (rec->flags & ASF_PREPARED) != 0;
  out->hasMarkers = (rec->analysis.analysisFlags & JDBC_SQL_HAS_MARKERS) != 0;
  out->text = rec->analysis.text;
  out->maxLength = rec->maxLength;
  out->maxRows = rec->maxRows;
  return true;
}

bool JDBC_StmtFetchErrorWaits(uint32_t stmt) {
  if (stmt == 0) return false;
  const auto *rec = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, stmt));
  return rec != nullptr && rec->fetchErrorWaiting != 0;
}

void JDBC_ErrorListAppendAll(AgentErrorList *to, AgentErrorList *from) {
  if (to == nullptr || from == nullptr || to == from) return;
  while (AgentError *error = from->head) {
    from->head = error->next;
    JDBC_ErrorAppend(to, error);
  }
}

void JDBC_ErrorListKeep(AgentErrorList *list, int32_t flag) {
  if (list != nullptr) list->keepExisting = flag;
}

void JDBC_ErrorListClear(AgentErrorList *list) { JDBC_ClearErrors(list); }

void JDBC_ErrorListPost(AgentErrorList *list, int32_t number) { JDBC_PostError(list, number); }

void JDBC_ErrorListPostText(AgentErrorList *list, const char *message, int32_t number) {
  JDBC_PostErrorText(list, message, number);
}

void agent_InstallTestTable(const AgentOps *table, uint32_t flags) {
  g_testTable = table;
  g_testFlags = flags;
}

// Fills the holder with the agent's table, then stacks the cursor layer and
// the worker-thread layer over it. Their answers do not matter: 0.
int JDBC_RegisterAgent(AgentHolder *holder) {
  if (holder == nullptr) return 0;
  if (g_testTable != nullptr) {
    holder->flags = g_testFlags;
    holder->table = g_testTable;
    return 0;
  }
  holder->table = &kJdbcAgentOps;
  holder->flags = AGH_THREAD_SAFE;
  if (const AgentLayerInstall install = g_cursorLayer.load(std::memory_order_acquire); install != nullptr)
    (void)install(holder);
  if (const AgentWorkerHooks *hooks = g_workerHooks.Get();
      hooks != nullptr && hooks->install != nullptr)
    (void)hooks->install(holder);
  return 0;
}
