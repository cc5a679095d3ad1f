// The scriptable test agent (see fake_agent.h).
#include "tests/support/fake_agent.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"
#include "util/str.h"

FakeAgent *FakeAgent::current_ = nullptr;

namespace {

constexpr int kXaOk = 0;

// Dereferences the pointer unchecked, so a slot may be called only while a FakeAgent exists.
FakeAgent &F() { return *FakeAgent::current(); }

// Every slot begins with this: the fake's lock, the call log, then a scripted
// failure or hook.
#define FAKE_ENTER(slot, handle)                                \
  std::lock_guard<std::recursive_mutex> fakeLock(F().mutex_); \
  if (int scripted = 0; F().Enter(slot, handle, &scripted)) return scripted

// The JDBC agent's kind-1 operator table.
constexpr OpTableRow kOpRows[] = {
    {1, 32767, 0x2A31FE}, {5, 0, 0x2821FE}, {4, 0, 0x2821FE}, {7, 0, 0x2821FE},  {8, 0, 0x2821FE},
    {10, 0, 0x282400},    {9, 0, 0x282200}, {11, 0, 0x282800}, {-2, 65533, 0x2A3000},
};

// An empty text becomes NULL without an allocation, matching how descriptions hand out their empty
// texts.
char *HeapText(const std::string &text) { return text.empty() ? nullptr : heap_Strdup(text.c_str()); }

// Fills count heap descriptions; texts are heap copies when copyTexts, else
// pointers into the fake's strings.
int HandOutDescs(const std::vector<FakeColumn> &columns, bool copyTexts, uint16_t *outCount,
                 ColDesc **outDescs) {
  // DescribeCols and ColAttributes ask for copied texts, DescribeParams and Fetch for borrowed
  // ones. The outputs are written only at the very end, so a failed call leaves them as they were.
  const auto count = static_cast<uint16_t>(columns.size());
  ColDesc *descs = ColDescs_Alloc(count);  // one record also for no column
  if (descs == nullptr) return ERR_NO_MEMORY;
  for (uint16_t i = 0; i < count; ++i) {
    const FakeColumn &c = columns[i];
    ColDesc &d = descs[i];
    std::snprintf(d.name, sizeof d.name, "%s", c.name.c_str());
    d.sqlType16 = static_cast<int16_t>(c.sqlType);
    d.sqlType = c.sqlType;
    d.flags = c.flags;
    d.columnSize = c.columnSize;
    d.decimalDigits = c.decimalDigits;
    d.displaySize = c.displaySize;
    d.bufferType = c.bufferType;
    d.bufferLength = c.bufferLength;
    const std::string *texts[] = {&c.catalog, &c.schema, &c.table, &c.label};
    char **slots[] = {&d.catalog, &d.schema, &d.table, &d.label};
    for (int t = 0; t < 4; ++t) {
      if (texts[t]->empty()) continue;
      *slots[t] = copyTexts ? heap_Strdup(texts[t]->c_str()) : const_cast<char *>(texts[t]->c_str());
      // Only a failed heap copy can get here, since a borrowed pointer is never NULL.
      // ColDescs_Free therefore never sees texts that belong to the fake's strings.
      if (*slots[t] == nullptr) {
        ColDescs_Free(descs, count);
        return ERR_NO_MEMORY;
      }
    }
  }
  *outCount = count;
  *outDescs = descs;
  return 0;
}

// --- Slots -------------------------------------------------------------------

int GetInfo(uint32_t handle, uint32_t code, void *buffer, int32_t bufferLength, uint16_t *outLength) {
  FAKE_ENTER(AGENT_SLOT_DRV_GetInfo, handle);
  if (!F().Known(handle)) return ERR_BAD_ARGUMENT;
  if (code == AGENT_CONN_GENERATION) {
    // As the JDBC agent answers it: the generation of the handle's slot.
    const uint32_t generation = HDL_Generation(&F().connTable_, handle);
    // Known also accepts server and statement handles, which have no entry in the connection
    // table. A generation of 0 turns such a call into an error instead of an answer.
    if (generation == 0) return ERR_BAD_ARGUMENT;
    if (buffer != nullptr) std::memcpy(buffer, &generation, sizeof generation);
    if (outLength != nullptr) *outLength = 4;
    return 0;
  }
  // Integer answers are searched before texts. A code set through both SetInfo and SetInfoText
  // answers with the integer, and a code in neither map is not supported.
  if (const auto it = F().infoInts_.find(code); it != F().infoInts_.end()) {
    if (buffer != nullptr) std::memcpy(buffer, &it->second, sizeof it->second);
    if (outLength != nullptr) *outLength = 4;
    return 0;
  }
  if (const auto it = F().infoTexts_.find(code); it != F().infoTexts_.end()) {
    (void)str_CopyOut(it->second.c_str(), static_cast<char *>(buffer),
                      static_cast<uint16_t>(bufferLength), outLength);
    return 0;
  }
  return ERR_NOT_SUPPORTED;
}

int SetOption(uint32_t handle, uint32_t code, void *value) {
  FAKE_ENTER(AGENT_SLOT_DRV_SetOption, handle);
  if (!F().Known(handle)) return ERR_BAD_ARGUMENT;
  int32_t number = 0;
  // Options of another kind, and a NULL value, are recorded as 0, so a recorded 0 does not prove
  // that the caller passed 0.
  if (value != nullptr && agent_CodeKind(code) == AGK_INT) std::memcpy(&number, value, sizeof number);
  if (FakeConnRecord *conn = F().Conn(handle)) conn->optionValues[code] = number;
  if (FakeStmtRecord *stmt = F().Stmt(handle)) stmt->optionValues[code] = number;
  // The value is stored before the scripted result is looked up, so a test can still see what was
  // passed when the option is refused. Codes without a script succeed.
  const auto it = F().optionResults_.find(code);
  return it != F().optionResults_.end() ? it->second : 0;
}

int GetErrors(uint32_t handle, AgentErrorTexts *out) {
  FAKE_ENTER(AGENT_SLOT_DRV_GetErrors, handle);
  if (!F().Known(handle) || out == nullptr) return ERR_BAD_ARGUMENT;
  std::vector<FakeAgent::ErrorRecord> &list = F().errors_[handle];
  out->nativeCode = 0;
  out->count = 0;
  out->texts = nullptr;
  if (list.empty()) return 0;
  // The zeroed array matters twice: a record without a message keeps its NULL entry but still
  // counts, and after a failed copy the entries not yet reached are NULL for the cleanup.
  auto **texts = static_cast<char **>(heap_Calloc(list.size(), sizeof(char *)));
  if (texts == nullptr) return ERR_NO_MEMORY;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].hasMessage) continue;
    // The state travels inside the text, after the message: a record with state 42000 ends in
    // "[SQLSTATE:42000]".
    const std::string text =
        "[Veltra Edition]" + list[i].message + "[SQLSTATE:" + list[i].sqlState + "]";
    texts[i] = heap_Strdup(text.c_str());
    if (texts[i] == nullptr) {
      AgentErrorTexts partial{0, static_cast<uint32_t>(list.size()), texts};
      StrList_Free(&partial);
      return ERR_NO_MEMORY;  // the list stays as it was
    }
  }
  // There is one native code for the whole list, that of the oldest record. Clearing the list
  // afterwards makes a second read return a count of 0.
  out->nativeCode = list.front().native;
  out->count = static_cast<uint32_t>(list.size());
  out->texts = texts;
  list.clear();
  return 0;
}

int AllocServer(const AgentServerArgs * /*args*/, uint32_t *outServer) {
  FAKE_ENTER(AGENT_SLOT_DRV_AllocServer, 0);
  FakeAgent &f = F();
  // Only the first reference builds the handle tables; later calls return the same server handle
  // and raise the count. If any step fails, DestroyServer clears what was built and the count
  // stays 0, so the next call starts afresh.
  if (f.serverRefs_ == 0) {
    if (HDL_Create(&f.envTable_, kFakeEnvSeed) != 0 || HDL_Create(&f.connTable_, kFakeConnSeed) != 0 ||
        HDL_Create(&f.stmtTable_, kFakeStmtSeed) != 0) {
      f.DestroyServer();
      return ERR_NO_MEMORY;
    }
    HDL_EnableLock(&f.envTable_);
    HDL_EnableLock(&f.connTable_);
    HDL_EnableLock(&f.stmtTable_);
    if (HDL_Alloc(&f.envTable_, &f.serverHandle_, &f) != 0) {
      f.DestroyServer();
      return ERR_NO_MEMORY;
    }
  }
  ++f.serverRefs_;
  *outServer = f.serverHandle_;
  return 0;
}

int FreeServer(uint32_t server) {
  FAKE_ENTER(AGENT_SLOT_DRV_FreeServer, server);
  FakeAgent &f = F();
  if (f.serverRefs_ == 0 || server != f.serverHandle_) return ERR_BAD_ARGUMENT;
  // Dropping the last reference also frees the connections and statements still open. After two
  // AllocServer calls, the first FreeServer leaves everything usable and the second tears it down.
  if (--f.serverRefs_ == 0) f.DestroyServer();
  return 0;
}

int Connect(uint32_t server, const AgentConnectRequest *request, uint32_t *outConn) {
  FAKE_ENTER(AGENT_SLOT_DRV_Connect, server);
  FakeAgent &f = F();
  if (f.serverRefs_ == 0 || server != f.serverHandle_ || request == nullptr) return ERR_BAD_ARGUMENT;
  auto *conn = new FakeConnRecord;
  // This is the last step that can fail. The request's settings are taken over only after it, so a
  // refused connect leaves their texts with the caller.
  if (HDL_Alloc(&f.connTable_, &conn->handle, conn) != 0) {
    delete conn;
    return ERR_NO_MEMORY;
  }
  auto text = [](const char *t) { return std::string(t != nullptr ? t : ""); };
  conn->user = text(request->user);
  conn->password = text(request->password);
  conn->url = text(request->url);
  conn->agentOptions = text(request->options);
  conn->dataSource = text(request->dataSource);
  conn->readOnly = request->readOnly;
  // The settings are copied whole and their texts taken over.
  conn->options = agent_TakeConnectOptions(request);
  f.conns_[conn->handle] = conn;
  *outConn = conn->handle;
  return 0;
}

int Disconnect(uint32_t conn) {
  FAKE_ENTER(AGENT_SLOT_DRV_Disconnect, conn);
  if (F().Conn(conn) == nullptr) return ERR_BAD_ARGUMENT;
  // Also frees the statements allocated on this connection, so their handles are no longer valid
  // afterwards.
  F().FreeConnRecord(conn);
  return 0;
}

int AllocStmt(uint32_t conn, uint32_t *outStmt) {
  FAKE_ENTER(AGENT_SLOT_DRV_AllocStmt, conn);
  // Checked before the handle, so a test must set JDBC_LibReady to a nonzero value before it
  // allocates statements, even on a valid connection.
  if (JDBC_LibReady == 0) return ERR_NEWER_BROKER;
  if (F().Conn(conn) == nullptr) return ERR_BAD_ARGUMENT;
  auto *stmt = new FakeStmtRecord;
  stmt->conn = conn;
  if (HDL_Alloc(&F().stmtTable_, &stmt->handle, stmt) != 0) {
    delete stmt;
    return ERR_NO_MEMORY;
  }
  // The handle table serves lookups, while this map lets FreeConnRecord walk the statements and
  // find those of one connection. Both must hold the same records.
  F().stmts_[stmt->handle] = stmt;
  *outStmt = stmt->handle;
  return 0;
}

int FreeStmt(uint32_t stmt) {
  FAKE_ENTER(AGENT_SLOT_DRV_FreeStmt, stmt);
  if (F().Stmt(stmt) == nullptr) return ERR_BAD_ARGUMENT;
  F().FreeStmtRecord(stmt);
  return 0;
}

int GetCursorName(uint32_t stmt, char *buffer, int32_t bufferLength, uint16_t *outLength) {
  FAKE_ENTER(AGENT_SLOT_DRV_GetCursorName, stmt);
  FakeStmtRecord *s = F().Stmt(stmt);
  if (s == nullptr) return ERR_BAD_ARGUMENT;
  return str_CopyOut(s->cursorName.c_str(), buffer, static_cast<uint16_t>(bufferLength), outLength) == 0
             ? 0
             : ERR_TRUNCATED;
}

int SetCursorName(uint32_t stmt, const char *name) {
  FAKE_ENTER(AGENT_SLOT_DRV_SetCursorName, stmt);
  FakeStmtRecord *s = F().Stmt(stmt);
  if (s == nullptr) return ERR_BAD_ARGUMENT;
  s->cursorName = name != nullptr ? name : "";
  return 0;
}

int Prepare(uint32_t stmt, const char *sql) {
  FAKE_ENTER(AGENT_SLOT_DRV_Prepare, stmt);
  FakeStmtRecord *s = F().Stmt(stmt);
  if (s == nullptr) return ERR_BAD_ARGUMENT;
  // The text is only stored, never parsed. What the statement describes comes from
  // SetResultColumns and SetParamColumns, whatever the SQL says.
  s->sql = sql != nullptr ? sql : "";
  return 0;
}

int SetParamData(uint32_t stmt, RowBuffer *params) {
  FAKE_ENTER(AGENT_SLOT_DRV_SetParamData, stmt);
  FakeStmtRecord *s = F().Stmt(stmt);
  if (s == nullptr) return ERR_BAD_ARGUMENT;
  F().TakeRows(s, params);
  return 0;
}

int Execute(uint32_t stmt) {
  FAKE_ENTER(AGENT_SLOT_DRV_Execute, stmt);
  FakeStmtRecord *s = F().Stmt(stmt);
  if (s == nullptr) return ERR_BAD_ARGUMENT;
  // Counts only executions that got past the script. A call answered by a scripted failure or hook
  // appears in the call log but not here.
  ++s->executions;
  return 0;
}

int Reserved14(uint32_t stmt, uint16_t, uint16_t, void *) {
  FAKE_ENTER(AGENT_SLOT_DRV_Reserved14, stmt);
  return ERR_NOT_CAPABLE;
}

int DescribeCols(uint32_t stmt, uint16_t *outCount, ColDesc **outDescs) {
  FAKE_ENTER(AGENT_SLOT_DRV_DescribeCols, stmt);
  if (F().Stmt(stmt) == nullptr) return ERR_BAD_ARGUMENT;
  return HandOutDescs(F().columns_, true, outCount, outDescs);
}

int DescribeParams(uint32_t stmt, uint16_t *outCount, ColDesc **outDescs) {
  FAKE_ENTER(AGENT_SLOT_DRV_DescribeParams, stmt);
  if (F().Stmt(stmt) == nullptr) return ERR_BAD_ARGUMENT;
  // The texts point into params_, so they stay valid only until SetParamColumns replaces the list
  // or the fake is destroyed. The caller frees the array alone.
  return HandOutDescs(F().params_, false, outCount, outDescs);
}

int NativeSql(uint32_t conn, const char *sql, char *buffer, int32_t bufferLength, uint16_t *outLength) {
  FAKE_ENTER(AGENT_SLOT_DRV_NativeSql, conn);
  if (F().Conn(conn) == nullptr) return ERR_BAD_ARGUMENT;
  return str_CopyOut(sql, buffer, static_cast<uint16_t>(bufferLength), outLength) == 0 ? 0
                                                                                       : ERR_TRUNCATED;
}

int SetParamTypes(uint32_t stmt, uint16_t count, const AgentParamType *types) {
  FAKE_ENTER(AGENT_SLOT_DRV_SetParamTypes, stmt);
  FakeStmtRecord *s = F().Stmt(stmt);
  if (s == nullptr) return ERR_BAD_ARGUMENT;
  // A NULL types pointer gives an empty list whatever count says, and each call replaces the
  // previous types.
  s->paramTypes.assign(types, types + (types != nullptr ? count : 0));
  return 0;
}

int Fetch(uint32_t stmt, uint16_t /*maxRows*/, RowBuffer *rows) {
  FAKE_ENTER(AGENT_SLOT_DRV_Fetch, stmt);
  if (F().Stmt(stmt) == nullptr || rows == nullptr) return ERR_BAD_ARGUMENT;
  // The buffer is shaped from the result's descriptions; the result is empty.
  uint16_t count = 0;
  ColDesc *descs = nullptr;
  if (HandOutDescs(F().columns_, false, &count, &descs) != 0) return ERR_NO_MEMORY;
  // Releases what an earlier fetch left in the caller's buffer before it is shaped again, so the
  // buffer must be zeroed or validly filled on entry.
  RB_Destroy(rows);
  const int32_t rc = RB_FromColDescs(descs, count, 1, rows);
  // Frees the array alone, because the descriptions were made with borrowed texts that still
  // belong to columns_.
  heap_Free(descs);
  if (rc != 0) return rc;
  rows->rowCount = 0;
  return 0;
}

// Shared body for slots that only check their statement. The slot is passed in so that the log,
// scripted failures and hooks still tell these slots apart.
int StmtOnly(AgentSlot slot, uint32_t stmt) {
  FAKE_ENTER(slot, stmt);
  return F().Stmt(stmt) != nullptr ? 0 : ERR_BAD_ARGUMENT;
}

int ConnOnly(AgentSlot slot, uint32_t conn) {
  FAKE_ENTER(slot, conn);
  return F().Conn(conn) != nullptr ? 0 : ERR_BAD_ARGUMENT;
}

int GetOpTable(uint32_t conn, OpTable *io) {
  FAKE_ENTER(AGENT_SLOT_DRV_GetOpTable, conn);
  if (F().Conn(conn) == nullptr || io == nullptr) return ERR_BAD_ARGUMENT;
  // The caller chooses the table through io->kind before the call. The rows handed out are
  // constant data of the fake, so the caller must not free them.
  if (io->kind != 1) return ERR_NOT_CAPABLE;
  io->count = static_cast<int32_t>(std::size(kOpRows));
  io->rows = kOpRows;
  return 0;
}

int MoreResults(uint32_t stmt) {
  FAKE_ENTER(AGENT_SLOT_DRV_MoreResults, stmt);
  return F().Stmt(stmt) != nullptr ? ERR_NO_MORE_RESULTS : ERR_BAD_ARGUMENT;
}

// The table needs a plain function pointer for each catalog slot, and the signature carries no
// slot number. The template parameter builds it in, so each instance is logged and scripted under
// its own slot.
template <AgentSlot Slot>
int Catalog(uint32_t stmt, const CatalogArgs *) {
  return StmtOnly(Slot, stmt);
}

int TypeInfo(uint32_t stmt, int16_t) { return StmtOnly(AGENT_SLOT_DRV_DDTypeInfo, stmt); }

int Execute2(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount,
             const AgentParamType *types) {
  FAKE_ENTER(AGENT_SLOT_DRV_Execute2, stmt);
  // The steps go through the table, so their scripts apply.
  const AgentOps &ops = F().ops_;
  int rc = 0;
  // The first step that fails ends the call with its code. With a text but no parameters or types,
  // the log shows Execute2, Prepare and Execute in that order. Each step takes the fake's lock
  // again while this call holds it, which is why the mutex is recursive.
  if (sql != nullptr && (rc = ops.DRV_Prepare(stmt, sql)) != 0) return rc;
  if (params != nullptr && (rc = ops.DRV_SetParamData(stmt, params)) != 0) return rc;
  if (typeCount != 0 && (rc = ops.DRV_SetParamTypes(stmt, typeCount, types)) != 0) return rc;
  return ops.DRV_Execute(stmt);
}

int ColAttributes(uint32_t stmt, uint16_t *outColCount, int16_t *outAttrCount, ColDesc **outCols,
                  ColAttrValue **outAttrs) {
  FAKE_ENTER(AGENT_SLOT_DRV_ColAttributes, stmt);
  if (F().Stmt(stmt) == nullptr) return ERR_BAD_ARGUMENT;
  const std::vector<FakeAttr> &attrs = F().attrs_;
  // Asks for at least one record, so that a NULL result means lack of memory even when no
  // attributes are set.
  auto *rows = static_cast<ColAttrValue *>(heap_Calloc(attrs.empty() ? 1 : attrs.size(),
                                                       sizeof(ColAttrValue)));
  if (rows == nullptr) return ERR_NO_MEMORY;
  for (size_t i = 0; i < attrs.size(); ++i) {
    rows[i].column = attrs[i].column;
    rows[i].attrId = attrs[i].attrId;
    rows[i].kind = attrs[i].kind;
    // The kind decides which member of value is filled, and readers must go by it: text is a heap
    // copy that has to be freed, any other kind is a plain number.
    if (attrs[i].kind == CAK_TEXT) {
      rows[i].value.text = HeapText(attrs[i].text);
    } else {
      rows[i].value.i32 = attrs[i].number;
    }
  }
  // Descriptions are built last, so a failure here has only the attribute rows to undo. The
  // attribute outputs are written after this point and stay untouched on failure.
  if (const int rc = HandOutDescs(F().columns_, true, outColCount, outCols); rc != 0) {
    for (size_t i = 0; i < attrs.size(); ++i) ColAttr_FreeValue(&rows[i]);
    heap_Free(rows);
    return rc;
  }
  *outAttrCount = static_cast<int16_t>(attrs.size());
  *outAttrs = rows;
  return 0;
}

int Cancel(uint32_t stmt) { return StmtOnly(AGENT_SLOT_DRV_Cancel, stmt); }

int Commit(uint32_t conn) { return ConnOnly(AGENT_SLOT_DRV_Commit, conn); }
int Rollback(uint32_t conn) { return ConnOnly(AGENT_SLOT_DRV_Rollback, conn); }
int CloseCursor(uint32_t stmt) { return StmtOnly(AGENT_SLOT_DRV_CloseCursor, stmt); }

// Unlike the other connection slots, the XA slots do not check the handle: an unknown one also
// gets the success code. The call is still logged with it, and scripts apply.
template <AgentSlot Slot>
int XaWithXid(uint32_t conn, const XID *, int32_t, int32_t) {
  FAKE_ENTER(Slot, conn);
  return kXaOk;
}

int XaClose(uint32_t conn, const char *, int32_t, int32_t) {
  FAKE_ENTER(AGENT_SLOT_DRV_XaClose, conn);
  return kXaOk;
}

int XaComplete(uint32_t conn, int32_t *, int32_t *, int32_t, int32_t) {
  FAKE_ENTER(AGENT_SLOT_DRV_XaComplete, conn);
  return kXaOk;
}

int XaOpen(uint32_t conn, int32_t, const char *, int32_t, int32_t) {
  FAKE_ENTER(AGENT_SLOT_DRV_XaOpen, conn);
  return kXaOk;
}

int XaRecover(uint32_t conn, XID *, int32_t, int32_t, int32_t) {
  FAKE_ENTER(AGENT_SLOT_DRV_XaRecover, conn);
  return 0;  // no XID delivered
}

// The slots the JDBC agent fills; the others stay NULL.
constexpr AgentOps kFakeOps = {
    .DRV_GetInfo = &GetInfo,
    .DRV_SetOption = &SetOption,
    .DRV_GetErrors = &GetErrors,
    .DRV_AllocServer = &AllocServer,
    .DRV_FreeServer = &FreeServer,
    .DRV_Connect = &Connect,
    .DRV_Disconnect = &Disconnect,
    .DRV_AllocStmt = &AllocStmt,
    .DRV_FreeStmt = &FreeStmt,
    .DRV_GetCursorName = &GetCursorName,
    .DRV_SetCursorName = &SetCursorName,
    .DRV_Prepare = &Prepare,
    .DRV_SetParamData = &SetParamData,
    .DRV_Execute = &Execute,
    .DRV_Reserved14 = &Reserved14,
    .DRV_DescribeCols = &DescribeCols,
    .DRV_DescribeParams = &DescribeParams,
    .DRV_NativeSql = &NativeSql,
    .DRV_SetParamTypes = &SetParamTypes,
    .DRV_Fetch = &Fetch,
    .DRV_CloseCursor = &CloseCursor,
    .DRV_Commit = &Commit,
    .DRV_Rollback = &Rollback,
    .DRV_GetOpTable = &GetOpTable,
    .DRV_MoreResults = &MoreResults,
    .DRV_DDColumnPrivileges = &Catalog<AGENT_SLOT_DRV_DDColumnPrivileges>,
    .DRV_DDColumns = &Catalog<AGENT_SLOT_DRV_DDColumns>,
    .DRV_DDForeignKeys = &Catalog<AGENT_SLOT_DRV_DDForeignKeys>,
    .DRV_DDPrimaryKeys = &Catalog<AGENT_SLOT_DRV_DDPrimaryKeys>,
    .DRV_DDProcedureColumns = &Catalog<AGENT_SLOT_DRV_DDProcedureColumns>,
    .DRV_DDProcedures = &Catalog<AGENT_SLOT_DRV_DDProcedures>,
    .DRV_DDSpecialColumns = &Catalog<AGENT_SLOT_DRV_DDSpecialColumns>,
    .DRV_DDStatistics = &Catalog<AGENT_SLOT_DRV_DDStatistics>,
    .DRV_DDTablePrivileges = &Catalog<AGENT_SLOT_DRV_DDTablePrivileges>,
    .DRV_DDTables = &Catalog<AGENT_SLOT_DRV_DDTables>,
    .DRV_DDTypeInfo = &TypeInfo,
    .DRV_Execute2 = &Execute2,
    .DRV_ColAttributes = &ColAttributes,
    .DRV_Cancel = &Cancel,
    .DRV_XaClose = &XaClose,
    .DRV_XaCommit = &XaWithXid<AGENT_SLOT_DRV_XaCommit>,
    .DRV_XaComplete = &XaComplete,
    .DRV_XaEnd = &XaWithXid<AGENT_SLOT_DRV_XaEnd>,
    .DRV_XaForget = &XaWithXid<AGENT_SLOT_DRV_XaForget>,
    .DRV_XaOpen = &XaOpen,
    .DRV_XaPrepare = &XaWithXid<AGENT_SLOT_DRV_XaPrepare>,
    .DRV_XaRecover = &XaRecover,
    .DRV_XaRollback = &XaWithXid<AGENT_SLOT_DRV_XaRollback>,
    .DRV_XaStart = &XaWithXid<AGENT_SLOT_DRV_XaStart>,
};

}  // namespace

// --- FakeAgent -----------------------------------------------------------------

FakeAgent::FakeAgent() : ops_(kFakeOps) {
  current_ = this;
  // As the JDBC agent, but without conversion answers: the ODBC layer
  // computes those from the operator table.
  infoInts_[AGENT_CAP_MASK] = static_cast<int32_t>(AGENT_CAP_JDBC & ~CAP_hasConvertInfo);
  infoTexts_[AGENT_ENV_NAME] = "jdbc";
  // As the JDBC agent: no update count until a DML statement ran.
  infoInts_[AGENT_STMT_ROW_COUNT] = -1;
}

FakeAgent::~FakeAgent() {
  // The installed table is a member of this object, so it is withdrawn before anything is torn
  // down; otherwise the registration would keep pointing into a destroyed fake.
  agent_InstallTestTable(nullptr, 0);
  DestroyServer();
  // A fake created later may have taken over as the current one, and its pointer must survive this
  // destructor.
  if (current_ == this) current_ = nullptr;
}

void FakeAgent::Install(uint32_t holderFlags) {
  // Kept because TakeRows and FreeStmtRecord read the flags to decide who frees row buffers.
  // Install before handing over any buffer: changing AGH_CALLER_OWNS_ROWS while a statement holds
  // one changes who is expected to free it.
  holderFlags_ = holderFlags;
  agent_InstallTestTable(&ops_, holderFlags);
}

// Replaces an earlier hook of the slot. An empty function switches the hook off, since Enter skips
// it.
void FakeAgent::SetHook(AgentSlot slot, Hook hook) { hooks_[slot] = std::move(hook); }

void FakeAgent::FailAt(AgentSlot slot, int nth, int error, const std::string &message,
                       const std::string &sqlState, int32_t native) {
  failures_[slot].push_back(Failure{nth, error, message, sqlState, native});
}

void FakeAgent::PostError(uint32_t handle, const std::string &message, const std::string &sqlState,
                          int32_t native, bool hasMessage) {
  // The handle is not checked here, but GetErrors refuses unknown handles. Records go away when
  // they are read, when their handle is freed, or with the server.
  errors_[handle].push_back(ErrorRecord{message, hasMessage, sqlState, native});
}

void FakeAgent::SetInfo(uint32_t code, int32_t value) { infoInts_[code] = value; }
void FakeAgent::SetInfoText(uint32_t code, const std::string &text) { infoTexts_[code] = text; }
void FakeAgent::SetOptionResult(uint32_t code, int result) { optionResults_[code] = result; }
void FakeAgent::SetResultColumns(std::vector<FakeColumn> columns) { columns_ = std::move(columns); }
void FakeAgent::SetParamColumns(std::vector<FakeColumn> params) { params_ = std::move(params); }
void FakeAgent::SetColumnAttrs(std::vector<FakeAttr> attrs) { attrs_ = std::move(attrs); }

int FakeAgent::CallCount(AgentSlot slot) const {
  int n = 0;
  // Enter logs before it looks at scripts, so calls that were made to fail count as well. The
  // count starts again after ClearCalls.
  for (const FakeCall &call : calls_) n += call.slot == slot ? 1 : 0;
  return n;
}

FakeConnRecord *FakeAgent::Conn(uint32_t handle) {
  return static_cast<FakeConnRecord *>(HDL_Lookup(&connTable_, handle));
}

FakeStmtRecord *FakeAgent::Stmt(uint32_t handle) {
  return static_cast<FakeStmtRecord *>(HDL_Lookup(&stmtTable_, handle));
}

size_t FakeAgent::PendingErrors(uint32_t handle) const {
  const auto it = errors_.find(handle);
  return it == errors_.end() ? 0 : it->second.size();
}

bool FakeAgent::Known(uint32_t handle) {
  // The reference check is needed because serverHandle_ is 0 while no server exists; without it,
  // handle 0 would pass as a known one.
  return (serverRefs_ > 0 && handle == serverHandle_) || Conn(handle) != nullptr ||
         Stmt(handle) != nullptr;
}

bool FakeAgent::Enter(AgentSlot slot, uint32_t handle, int *result) {
  calls_.push_back(FakeCall{slot, handle});
  if (auto it = failures_.find(slot); it != failures_.end()) {
    // Every scheduled failure counts this call; the first that is due fires.
    std::vector<Failure> &list = it->second;
    size_t due = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
      // The loop goes on after finding a due failure so that the others count this call too. Those
      // scheduled for calls 2 and 3 fire on exactly these calls. Two scheduled for call 1 fire on
      // calls 1 and 2: the second stays at 0, drops to -1 and is then due.
      if (--list[i].countdown <= 0 && due == list.size()) due = i;
    }
    if (due < list.size()) {
      // Copied because the erase below destroys or overwrites the element. Each scheduled failure
      // fires once, and the slot's hook does not run for that call.
      const Failure failure = list[due];
      list.erase(list.begin() + static_cast<long>(due));
      if (!failure.message.empty()) PostError(handle, failure.message, failure.sqlState, failure.native);
      *result = failure.error;
      return true;
    }
  }
  if (auto it = hooks_.find(slot); it != hooks_.end() && it->second) {
    const int rc = it->second(handle);
    if (rc != kProceed) {
      *result = rc;
      return true;
    }
  }
  return false;
}

void FakeAgent::TakeRows(FakeStmtRecord *stmt, RowBuffer *rows) {
  if ((holderFlags_ & AGH_CALLER_OWNS_ROWS) != 0) {
    stmt->params = rows;
    return;
  }
  // Handing over the buffer that is already held must not free it, as the statement goes on using
  // it. A different buffer, or NULL, releases the old one.
  if (stmt->params != nullptr && stmt->params != rows) {
    RB_Destroy(stmt->params);
    heap_Free(stmt->params);
  }
  stmt->params = rows;
}

void FakeAgent::FreeStmtRecord(uint32_t handle) {
  FakeStmtRecord *stmt = Stmt(handle);
  if (stmt == nullptr) return;
  if ((holderFlags_ & AGH_CALLER_OWNS_ROWS) == 0 && stmt->params != nullptr) {
    RB_Destroy(stmt->params);
    heap_Free(stmt->params);
  }
  // The handle leaves the table and both maps before the record is deleted, so no lookup can
  // return a dangling pointer. Dropping its errors keeps them from showing up if the handle value
  // is used again.
  HDL_Release(&stmtTable_, handle);
  stmts_.erase(handle);
  errors_.erase(handle);
  delete stmt;
}

void FakeAgent::FreeConnRecord(uint32_t handle) {
  FakeConnRecord *conn = Conn(handle);
  if (conn == nullptr) return;
  // Handles are collected first because FreeStmtRecord erases from stmts_, which would invalidate
  // the iterator of a loop running over that map.
  std::vector<uint32_t> owned;
  for (const auto &[h, stmt] : stmts_) {
    if (stmt->conn == handle) owned.push_back(h);
  }
  for (uint32_t h : owned) FreeStmtRecord(h);
  heap_Free(conn->options.InitialSQL);
  heap_Free(conn->options.SqlDbmsName);
  HDL_Release(&connTable_, handle);
  conns_.erase(handle);
  errors_.erase(handle);
  delete conn;
}

void FakeAgent::DestroyServer() {
  // Connections go before the tables, because freeing a record looks its handle up there. The
  // destructor and a failed AllocServer also come through here, so it must work with no
  // connections and with references still counted.
  std::vector<uint32_t> owned;
  for (const auto &[h, conn] : conns_) owned.push_back(h);
  for (uint32_t h : owned) FreeConnRecord(h);
  HDL_Destroy(&envTable_);
  HDL_Destroy(&connTable_);
  HDL_Destroy(&stmtTable_);
  errors_.clear();
  serverRefs_ = 0;
  serverHandle_ = 0;
}
