// The connection object: allocation, ConnOpen (the step of every connect
// that reaches the agent), close and free, the message queue and the
// collection of the agent's messages, and SQLDisconnect.
#include <cstdio>
#include <cstring>

#include "drv_jdbc/agent_codes.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/connattr.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/diag.h"
#include "odbc/core/driver_globals.h"
#include "odbc/handles/stmt.h"
#include "odbc/core/trace.h"
#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/thread.h"
#include "xa/dtc.h"

namespace {

constexpr size_t kHostPortMax = 254;     // longest host and port that are joined
constexpr char kWideMarker[] = {'W', 0x7F, 0x01, 0x01};  // starts a wide connect's options

constexpr const char kNoDriver[] = "Unable to initialize driver";
constexpr const char kNoServer[] = "Unable to allocate server handle";
constexpr const char kNoConnection[] = "Unable to allocate connection handle";
constexpr const char kNoMemory[] = "Unable to allocate memory";

// One capability that has its own query: its mask bit, its field, the agent
// code asked when the agent has no mask, and its trace name. In query order.
struct QueriedCap {
  uint32_t bit;
  int32_t OdbcConn::*field;
  uint32_t code;
  const char *traceName;
};
constexpr QueriedCap kQueriedCaps[] = {
    {CAP_needbind, &OdbcConn::cn_needbind, AGENT_NEED_BIND, "cn_needbind"},
    {CAP_hasMoreRes, &OdbcConn::cn_hasMoreRes, AGENT_HAS_MORE_RESULTS, "cn_hasMoreRes"},
    {CAP_hasParamOp, &OdbcConn::cn_hasParamOp, AGENT_HAS_PARAM_ARRAYS, "cn_hasParamOp"},
    {CAP_hasScrlCurs, &OdbcConn::cn_hasScrlCurs, AGENT_HAS_SCROLL_CURSORS, "cn_hasScrlCurs"},
    {CAP_hasDynMixCurs, &OdbcConn::cn_hasDynMixCurs, AGENT_HAS_DYN_MIX_CURSORS, "cn_hasDynMixCurs"},
    {CAP_hasV2DAE, &OdbcConn::cn_hasV2DAE, AGENT_HAS_V2_DAE, "cn_hasV2DAE"},
    {CAP_spOutDeferFetch, &OdbcConn::cn_spOutDeferFetch, AGENT_SP_OUT_DEFER_FETCH, "cn_spOutDeferFetch"},
    {CAP_hasExecute2, &OdbcConn::cn_hasExecute2, AGENT_HAS_EXECUTE2, "cn_hasExecute2"},
};

// Capabilities that only the mask carries.
struct MaskCap {
  uint32_t bit;
  int32_t OdbcConn::*field;
};
constexpr MaskCap kMaskCaps[] = {
    {CAP_hasConvertInfo, &OdbcConn::cn_hasConvertInfo}, {CAP_hasColAttrs, &OdbcConn::cn_hasColAttrs},
    {CAP_hasExecute2Ex, &OdbcConn::cn_hasExecute2Ex},   {CAP_hasMaxLength, &OdbcConn::cn_hasMaxLength},
    {CAP_hasXA, &OdbcConn::cn_hasXA},                   {CAP_hasFailover, &OdbcConn::cn_hasFailover},
};

const AgentOps &Ops(const OdbcConn *conn) { return *conn->holder.table; }

void FreeText(char **text) {
  heap_Free(*text);
  *text = nullptr;
}

void SetAutocommit(OdbcConn *conn, bool on) {
  conn->flags = static_cast<int16_t>(on ? conn->flags | CONN_AUTOCOMMIT : conn->flags & ~CONN_AUTOCOMMIT);
}

// An integer answer of the agent connection: 0 and *value, or the agent's error.
int AskInt(const OdbcConn *conn, uint32_t code, int32_t *value) {
  uint16_t length = 0;
  return Ops(conn).DRV_GetInfo(conn->agentConn, code, value, sizeof *value, &length);
}

int SetInt(const OdbcConn *conn, uint32_t code, int32_t value) {
  return Ops(conn).DRV_SetOption(conn->agentConn, code, &value);
}

// True when text is a port number from 1 to 65535 (digits only).
bool IsPort(const char *text) {
  if (text == nullptr || text[0] == '\0') return false;
  uint32_t value = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    if (value > 65535) return false;
  }
  return value >= 1;
}

// The request's host: "host:port" into buffer when the port is valid and
// both fit, else the host as it is.
char *RequestHost(OdbcConn *conn, char (&buffer)[kHostPortMax + 2]) {
  const char *host = conn->cn_dbhost != nullptr ? conn->cn_dbhost : "";
  if (!IsPort(conn->port) || std::strlen(host) + std::strlen(conn->port) > kHostPortMax) {
    return conn->cn_dbhost;
  }
  // Composed by hand: both lengths were checked against the buffer above.
  const size_t hostLen = std::strlen(host);
  const size_t portLen = std::strlen(conn->port);
  std::memcpy(buffer, host, hostLen);
  buffer[hostLen] = ':';
  std::memcpy(buffer + hostLen + 1, conn->port, portLen + 1);
  return buffer;
}

// Puts the wide marker in front of the agent options. False on no memory
// (the options are then unchanged).
bool AddWideMarker(OdbcConn *conn) {
  const char *old = conn->agentOptions != nullptr ? conn->agentOptions : "";
  const size_t length = std::strlen(old);
  auto *marked = static_cast<char *>(heap_Malloc(sizeof kWideMarker + length + 1));
  if (marked == nullptr) return false;
  std::memcpy(marked, kWideMarker, sizeof kWideMarker);
  std::memcpy(marked + sizeof kWideMarker, old, length + 1);
  heap_Free(conn->agentOptions);
  conn->agentOptions = marked;
  return true;
}

// A failed open after the server was allocated: give the reference back.
void ReleaseServer(OdbcConn *conn) {
  (void)Ops(conn).DRV_FreeServer(conn->serverHandle);
  conn->serverHandle = 0;
  conn->agentConn = 0;
}

void OpenFailed(OdbcConn *conn, const char *text) {
  if (TRC_On()) TRC_Printf("ConnOpen: %s", text);
  (void)ConnPostMessage(conn, text, 0);
}

int32_t CollectFrom(OdbcConn *conn, uint32_t agentHandle, OdbcStmt *stmt) {
  if (conn->holder.table == nullptr) return 0;
  AgentErrorTexts batch{};
  if (Ops(conn).DRV_GetErrors(agentHandle, &batch) != 0) {
    StrList_Free(&batch);
    return 0;
  }
  if (DiagBatchLostLink(&batch)) conn->linkSuspect = 1;
  return DiagPostBatch(stmt != nullptr ? &stmt->messages : &conn->messages, &batch);
}

// Capabilities after connect: from the agent's mask, or one query each.
void ReadCapabilities(OdbcConn *conn) {
  for (const QueriedCap &cap : kQueriedCaps) conn->*cap.field = 0;
  for (const MaskCap &cap : kMaskCaps) conn->*cap.field = 0;
  int32_t mask = 0;
  if (AskInt(conn, AGENT_CAP_MASK, &mask) == 0) {
    const auto bits = static_cast<uint32_t>(mask);
    for (const QueriedCap &cap : kQueriedCaps) conn->*cap.field = (bits & cap.bit) != 0 ? 1 : 0;
    for (const MaskCap &cap : kMaskCaps) conn->*cap.field = (bits & cap.bit) != 0 ? 1 : 0;
    SetAutocommit(conn, (bits & CAP_autoCommit) != 0);
  } else {
    for (const QueriedCap &cap : kQueriedCaps) {
      int32_t value = 0;
      conn->*cap.field = AskInt(conn, cap.code, &value) == 0 && value != 0 ? 1 : 0;
    }
    int32_t autocommit = 0;
    SetAutocommit(conn, AskInt(conn, AGENT_AUTOCOMMIT, &autocommit) == 0 && autocommit != 0);
  }
  if (TRC_On()) {
    for (const QueriedCap &cap : kQueriedCaps) TRC_Printf("%s=%d", cap.traceName, conn->*cap.field);
    TRC_Printf("autocommit=%d", (conn->flags & CONN_AUTOCOMMIT) != 0 ? 1 : 0);
  }
}

// Sends the isolation level chosen before the connect, or reads the agent's.
void ApplyIsolation(OdbcConn *conn) {
  if (conn->isolation != 0 &&
      SetInt(conn, AGENT_TXN_ISOLATION, static_cast<int32_t>(conn->isolation)) == 0) {
    return;
  }
  int32_t level = 0;
  if (AskInt(conn, AGENT_TXN_ISOLATION, &level) == 0 && level != 0) {
    conn->isolation = static_cast<uint32_t>(level);
  }
}

// Frees the connection's explicit descriptors. The descriptor table is shared
// by every connection and may grow (and move its slots) while another
// connection allocates one, so the slots are read only under the table's
// lock; the descriptors found are freed after it is left, since freeing one
// releases its slot. A batch at a time, until a pass finds none.
void FreeExplicitDescriptors(OdbcConn *conn) {
  constexpr int kBatch = 16;
  for (;;) {
    OdbcDesc *found[kBatch];
    int count = 0;
    HDL_Lock(&DrvDescTable);
    for (uint32_t i = 0; i < DrvDescTable.capacity && count < kBatch; ++i) {
      const HandleSlot &slot = DrvDescTable.slots[i];
      if (slot.tag == 0 || slot.object == nullptr) continue;
      auto *desc = static_cast<OdbcDesc *>(slot.object);
      if (desc->magic == kMagicDesc && desc->ownerConnection == conn) found[count++] = desc;
    }
    HDL_Unlock(&DrvDescTable);
    if (count == 0) return;
    for (int i = 0; i < count; ++i) DescFree(found[i]);
  }
}

}  // namespace

// --- Object ---------------------------------------------------------------------

OdbcConn *ConnAlloc(OdbcEnv *env) {
  auto *conn = static_cast<OdbcConn *>(heap_Calloc(1, sizeof(OdbcConn)));
  if (conn == nullptr) {
    env->errorNumber = ERR_NO_MEMORY;
    return nullptr;
  }
  conn->magic = kMagicConn;
  conn->env = env;
  conn->next = env->firstConn;
  env->firstConn = conn;
  conn->errorNumber = 0;
  conn->state = CONN_STATE_ALLOCATED;
  conn->loginTimeout = 120;
  conn->failoverCallback = nullptr;
  conn->failoverContext = nullptr;
  conn->flags = CONN_AUTOCOMMIT;
  (void)SCS_Init(&conn->cursorDefaults, 0, 0, nullptr, nullptr);
  conn->dtcEnlisted = 0;
  conn->xaBranch = 0;
  plat_LockInit(&conn->connLock);
  plat_LockInit(&conn->callLock);
  ConnResetInfoCache(conn);
  return conn;
}

void ConnFreeStrings(OdbcConn *conn) {
  char **texts[] = {&conn->dsn,       &conn->uid,  &conn->pwd,       &conn->cn_dbpath,
                    &conn->cn_dbopts, &conn->cn_dbhost, &conn->port, &conn->cn_svtype,
                    &conn->agentOptions};
  for (char **text : texts) FreeText(text);
}

void ConnResetInfoCache(OdbcConn *conn) {
  std::memset(conn->infoCache32, 0xFF, sizeof conn->infoCache32);
  std::memset(conn->infoCache16, 0xFF, sizeof conn->infoCache16);
  for (char *&text : conn->infoStrings) FreeText(&text);
}

void ConnFree(OdbcConn *conn) {
  ConnFreeStrings(conn);
  FreeText(&conn->dbmsNameOverride);
  FreeText(&conn->presetCatalog);
  FreeText(&conn->translateDll);
  if (conn->env != nullptr) {
    for (OdbcConn **link = &conn->env->firstConn; *link != nullptr; link = &(*link)->next) {
      if (*link == conn) {
        *link = conn->next;
        break;
      }
    }
  }
  DiagFreeMessages(conn->messages);
  conn->messages = nullptr;
  conn->magic = kMagicFreed;
  conn->state = CONN_STATE_FREED;
  HDL_Release(&DrvConnTable, conn->handle);
}

void ConnDestroy(OdbcConn *conn) {
  ConnFree(conn);
  plat_LockDestroy(&conn->connLock);
  plat_LockDestroy(&conn->callLock);
  heap_Free(conn);
}

// --- Messages -------------------------------------------------------------------

bool ConnPostMessage(OdbcConn *conn, const char *text, int32_t native) {
  return DiagPostMessage(&conn->messages, text, native);
}

char *ConnPopMessage(OdbcConn *conn, int32_t *native) { return DiagPopMessage(&conn->messages, native); }

int32_t ConnCollectMessages(OdbcConn *conn, OdbcStmt *stmt) {
  return CollectFrom(conn, conn->agentConn, stmt);
}

SQLRETURN ConnAgentFail(OdbcConn *conn, int32_t rc) {
  conn->errorNumber = rc;
  (void)ConnCollectMessages(conn, nullptr);
  return SQL_ERROR;
}

int32_t ConnCollectServerMessages(OdbcConn *conn) { return CollectFrom(conn, conn->serverHandle, nullptr); }

int32_t ConnLoadOpTable(OdbcConn *conn, OpTable *opTable) {
  const uint16_t asked = opTable->kind;
  const int32_t rc = Ops(conn).DRV_GetOpTable(conn->agentConn, opTable);
  if (rc != 0 || opTable->count <= 0 || opTable->rows == nullptr) {
    opTable->kind = 0;
    if (TRC_On()) TRC_Printf("GetOpTable failed for type %d", static_cast<int>(asked));
  }
  return rc;
}

// --- Open and close --------------------------------------------------------------

namespace {

// The process-wide steps of an open, under the connect critical section:
// the agent table is installed and the agent's server (the Java VM on the
// first connect) is started or referenced. False after OpenFailed.
bool OpenServer(OdbcConn *conn) {
  const LockScope connectSection(&DrvConnectLock);
  if (JDBC_Library()->registerAgent(&conn->holder) != 0) {
    OpenFailed(conn, kNoDriver);
    return false;
  }
  DrvSetThreadSafe(&conn->holder);
  const AgentServerArgs serverArgs{conn->agentOptions, conn->cn_svtype, conn->cn_dbpath};
  if (Ops(conn).DRV_AllocServer(&serverArgs, &conn->serverHandle) != 0) {
    conn->serverHandle = 0;
    OpenFailed(conn, kNoServer);
    return false;
  }
  return true;
}

}  // namespace

void ConnOpen(OdbcConn *conn, char mode, ConnectOptions *settings) {
  if (conn->state != CONN_STATE_ALLOCATED) {
    conn->errorNumber = ERR_FUNCTION_SEQUENCE;
    return;
  }
  conn->serverHandle = 0;
  conn->agentConn = 0;
  conn->errorNumber = ERR_CONNECTION_REJECTED;  // the failures before the agent connect
  conn->linkSuspect = 0;
  conn->linkLost = 0;
  if (!OpenServer(conn)) return;

  conn->narrowDaeText = 0;
  char *emptyUser = nullptr;
  char *emptyPassword = nullptr;
  if ((mode == 'W' && !AddWideMarker(conn)) ||
      (conn->uid == nullptr && (emptyUser = heap_Strdup("")) == nullptr) ||
      (conn->pwd == nullptr && (emptyPassword = heap_Strdup("")) == nullptr)) {
    heap_Free(emptyUser);
    (void)ConnPostMessage(conn, kNoMemory, 0);
    ReleaseServer(conn);
    return;
  }
  char hostPort[kHostPortMax + 2];
  char defaultSource[] = "Default";
  AgentConnectRequest request{};
  request.host = RequestHost(conn, hostPort);
  request.options = conn->agentOptions;
  request.serverType = conn->cn_svtype;
  request.jdbcDriver = conn->cn_dbpath;
  request.dataSource = conn->dsn != nullptr ? conn->dsn : defaultSource;
  request.url = conn->cn_dbopts;
  request.readOnly = (conn->flags & CONN_READ_ONLY) != 0 ? 1 : 0;
  request.user = conn->uid != nullptr ? conn->uid : emptyUser;
  request.password = conn->pwd != nullptr ? conn->pwd : emptyPassword;
  request.loginTimeout = conn->loginTimeout;
  request.settings = settings;

  conn->errorNumber = Ops(conn).DRV_Connect(conn->serverHandle, &request, &conn->agentConn);
  heap_Free(emptyUser);
  heap_Free(emptyPassword);
  if (conn->errorNumber != 0) {
    if (TRC_On()) TRC_Printf("ConnOpen: %s", kNoConnection);
    (void)ConnCollectMessages(conn, nullptr);
    (void)ConnCollectServerMessages(conn);
    ReleaseServer(conn);
    return;
  }

  if (mode == 'W') {
    // Text goes to the agent narrowed only when it cannot say whether the
    // connection is wide.
    int32_t wide = 0;
    if (AskInt(conn, AGENT_WIDE_TEXT, &wide) != 0 && wide == 0) conn->narrowDaeText = 1;
  }

  conn->state = CONN_STATE_CONNECTED;
  conn->errorNumber = 0;
  conn->opTable.kind = 1;
  (void)ConnLoadOpTable(conn, &conn->opTable);

  ReadCapabilities(conn);
  if ((conn->flags & CONN_MULTI_STMT_EMUL) != 0) (void)SetInt(conn, AGENT_MULTI_STMT_EMUL, 1);
  ApplyIsolation(conn);
  (void)SetInt(conn, AGENT_ODBC_VERSION, conn->env->odbcVersion);

  // Settings the application chose itself (autocommit, access mode,
  // catalog) override what the agent reported; a refusal fails the connect.
  ConnApplyPresetSettings(conn);
}

int32_t ConnClose(OdbcConn *conn) {
  if (conn->state == CONN_STATE_CONNECTED) {
    while (conn->firstStmt != nullptr) {
      OdbcStmt *stmt = conn->firstStmt;
      StmtClose(stmt);
      StmtFree(stmt);  // unlinks it
    }
    if (conn->dtcDispenser != nullptr) {
      const int32_t references = DTC_ReleaseDispenser(conn->dtcDispenser);
      conn->dtcDispenser = nullptr;
      if (references > 0) return ERR_TRANSACTION_STATE;
    }
    if (const int32_t rc = Ops(conn).DRV_Disconnect(conn->agentConn); rc != 0) {
      (void)ConnCollectMessages(conn, nullptr);
      return rc;
    }
    (void)Ops(conn).DRV_FreeServer(conn->serverHandle);
    conn->state = CONN_STATE_ALLOCATED;
    conn->serverHandle = 0;
    conn->agentConn = 0;
  }
  // The translate library name is a setting like the others: it survives
  // the disconnect and is freed with the connection (ConnFree).
  if (conn->opTable.kind == 1) conn->opTable = OpTable{};  // the rows are the agent's
  FreeExplicitDescriptors(conn);
  ConnResetInfoCache(conn);
  return 0;
}

// --- SQLDisconnect --------------------------------------------------------------

SQLRETURN DoDisconnect(OdbcConn *conn) {
  if (conn->state != CONN_STATE_CONNECTED) {
    return DiagFail(conn, ERR_NOT_CONNECTED);
  }
  if (const int32_t rc = ConnClose(conn); rc != 0) {
    return DiagFail(conn, rc);
  }
  return SQL_SUCCESS;
}

bool ConnInGlobalTransaction(OdbcConn *conn) {
  if (conn->xaBranch != 0) return true;
  return conn->dtcEnlisted != 0 && DTC_BranchOf(conn->dtcDispenser, nullptr) != DTC_BRANCH_DONE;
}
