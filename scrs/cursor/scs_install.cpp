// Cursor layer installation and connection bookkeeping.
#include "scrs/cursor/scs_install.h"

#include "platform/plat_sync.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/sql/param_probe.h"
#include "scrs/cursor/sc_combined.h"
#include "scrs/cursor/sc_stmt.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/hash.h"
#include "util/heap.h"
#include "util/str.h"
#include "util/utalloc.h"

namespace {

// The slots this layer serves: (slot, layer operation), in slot order.
// Every other slot keeps the lower table's entry (empty where it is empty).
#define SCS_SLOT_MAP(X)                                                  \
  X(DRV_GetInfo, SCS_GetInfo)                                            \
  X(DRV_Connect, SCS_Connect)                                            \
  X(DRV_Disconnect, SCS_Disconnect)                                      \
  X(DRV_AllocStmt, SCS_AllocStmt)                                        \
  X(DRV_FreeStmt, SCS_FreeStmt)                                          \
  X(DRV_Prepare, SCS_Prepare)                                            \
  X(DRV_SetParamData, SCS_SetParamData)                                  \
  X(DRV_Execute, SCS_Execute)                                            \
  X(DRV_SetParamTypes, SCS_SetParamTypes)                                \
  X(DRV_Fetch, SCS_Fetch)                                                \
  X(DRV_CloseCursor, SCS_CloseCursor)                                    \
  X(DRV_MoreResults, SCS_MoreResults)                                    \
  X(DRV_DDColumnPrivileges, SCS_DDColumnPrivileges)                      \
  X(DRV_DDColumns, SCS_DDColumns)                                        \
  X(DRV_DDForeignKeys, SCS_DDForeignKeys)                                \
  X(DRV_DDPrimaryKeys, SCS_DDPrimaryKeys)                                \
  X(DRV_DDProcedureColumns, SCS_DDProcedureColumns)                      \
  X(DRV_DDProcedures, SCS_DDProcedures)                                  \
  X(DRV_DDSpecialColumns, SCS_DDSpecialColumns)                          \
  X(DRV_DDStatistics, SCS_DDStatistics)                                  \
  X(DRV_DDTablePrivileges, SCS_DDTablePrivileges)                        \
  X(DRV_DDTables, SCS_DDTables)                                          \
  X(DRV_DDTypeInfo, SCS_DDTypeInfo)                                      \
  X(DRV_ExtendedFetch, SCS_ExtendedFetch)                                \
  X(DRV_SetPos, SCS_SetPos)                                              \
  X(DRV_ScrollFetch, SCS_ScrollFetch)                                    \
  X(DRV_BulkOperations, SCS_BulkOperations)                              \
  X(DRV_Execute2, SCS_Execute2)                                          \
  X(DRV_ExecDescribe, SCS_ExecDescribe)                                  \
  X(DRV_AllocPrepare, SCS_AllocPrepare)                                  \
  X(DRV_DescribeFetch, SCS_DescribeFetch)                                \
  X(DRV_ScrollFetchLong, SCS_ScrollFetchLong)                            \
  X(DRV_GetLongData, SCS_GetLongData)                                    \
  X(DRV_ExecBatch, SCS_ExecBatch)                                        \
  X(DRV_ExecDescribe2, SCS_ExecDescribe2)                                \
  X(DRV_Execute2Ex, SCS_Execute2Ex)                                      \
  X(DRV_SetParamTypesEx, SCS_SetParamTypesEx)

// Both places that create the cache, SCS_Connect and scs_p_ForgetKeyColumns, pass this pair, so a
// cache made anew has the same shape as the first one.
constexpr int32_t kKeyCacheBuckets = 101;  // key-column cache: buckets
constexpr int32_t kKeyCacheKeyLength = 16; // an MD5 digest of the table list

// Holders are pointed at this one static table, so it is filled under the install lock before
// SCS_LayerInstall hands out its address, and later installations do not refill it.
AgentOps g_layerTable;                                  // built by the first installation
// A null table here doubles as the mark that nothing is installed yet. The layer's own calls to
// the agent go through this copy, not through the caller's holder, whose table leads back into the
// layer.
AgentHolder g_lower = {0, nullptr};                     // the first installation's holder
constinit PlatLock g_installLock = PLAT_LOCK_INITIALIZER;     // serialises the first installation
constinit PlatLock g_connectListLock = PLAT_LOCK_INITIALIZER; // every environment's connect list

// Sets *ok to false on a failed copy and otherwise leaves it alone, so one flag can gather the
// outcome of several copies. A null text gives null and does not count as a failure.
char *CopyText(const char *text, bool *ok) {
  if (text == nullptr) return nullptr;
  char *copy = heap_Strdup(text);
  if (copy == nullptr) *ok = false;
  return copy;
}

// Also takes a partly filled copy from CopyRequest, where texts that were absent or failed to copy
// are null.
void FreeRequest(AgentConnectRequest *r) {
  if (r == nullptr) return;
  heap_Free(r->host);
  heap_Free(r->options);
  heap_Free(r->serverType);
  heap_Free(r->jdbcDriver);
  heap_Free(r->dataSource);
  heap_Free(r->url);
  heap_Free(r->user);
  heap_Free(r->password);
  heap_Free(r);
}

// The copy kept in the connect list: every text, the read-only flag and the
// timeout marker.
AgentConnectRequest *CopyRequest(const AgentConnectRequest *r) {
  // Zeroed memory matters here: fields not assigned below stay 0 or null instead of holding stray
  // pointers.
  auto *copy = static_cast<AgentConnectRequest *>(heap_Calloc(1, sizeof(AgentConnectRequest)));
  if (copy == nullptr) return nullptr;
  // A null request is not an error; it is booked as a blank record, so null from this function
  // means only that memory ran out.
  if (r == nullptr) return copy;
  bool ok = true;
  copy->host = CopyText(r->host, &ok);
  copy->options = CopyText(r->options, &ok);
  copy->serverType = CopyText(r->serverType, &ok);
  copy->jdbcDriver = CopyText(r->jdbcDriver, &ok);
  copy->dataSource = CopyText(r->dataSource, &ok);
  copy->url = CopyText(r->url, &ok);
  copy->readOnly = r->readOnly;
  copy->user = CopyText(r->user, &ok);
  copy->password = CopyText(r->password, &ok);
  copy->loginTimeout = r->loginTimeout;  // the settings were taken over by the connect below
  // Checked once after all the copies: if a single text failed, the whole record is given up, so a
  // half-copied request never reaches the connect list.
  if (!ok) {
    FreeRequest(copy);
    return nullptr;
  }
  return copy;
}

// The table stores each list as a plain integer value, so the visitor has to free the lists first;
// once the table is destroyed their addresses are gone.
void FreeKeyCache(HashTable *cache) {
  if (cache == nullptr) return;
  (void)hash_ForEach(cache, scs_p_FreeKeyCacheEntry, nullptr);
  hash_Destroy(cache);
}

// Closes a connection the layer could not book; the lower answer is not the
// caller's concern (it gets the reason the booking failed).
int Refuse(uint32_t conn, int error) {
  (void)g_lower.table->DRV_Disconnect(conn);
  return error;
}

}  // namespace

AgentHolder *SCS_LayerInstall(AgentHolder *holder) {
  if (holder == nullptr || holder->table == nullptr) return holder;
  plat_LockEnter(&g_installLock);
  // Only the first holder gets in here. The order counts: its table is copied and the holder saved
  // while it still points at the lower table. Were holder->table redirected first, g_lower would
  // name the layer table and SCS_Connect would call itself.
  if (g_lower.table == nullptr) {
    g_layerTable = *holder->table;
    g_lower = *holder;
// Turns each pair of the map into one assignment: X(DRV_Fetch, SCS_Fetch) becomes
// g_layerTable.DRV_Fetch = SCS_Fetch. Serving a further slot therefore takes one more line in
// SCS_SLOT_MAP and nothing here.
#define SCS_FILL_SLOT(slot, operation) g_layerTable.slot = operation;
    SCS_SLOT_MAP(SCS_FILL_SLOT)
#undef SCS_FILL_SLOT
    // With every statement slot served here, the agent may promise
    // scrollable cursors.
    JDBC_SetCursorLayerInstalled(true);
  }
  plat_LockLeave(&g_installLock);
  // Done for every holder, not just the first. Passing the same holder twice changes nothing the
  // second time.
  holder->table = &g_layerTable;
  return holder;
}

void SCS_RegisterLayer() {
  JDBC_SetCursorLayerInstall(SCS_LayerInstall);
  JDBC_SetParamProbeHooks(PD_AgentBuild, PD_AgentRelease);
  SCS_InstallAgentHooks();
}

// Hands out the address of the static binding, so a pointer taken before the first installation
// shows the lower table once that has run.
const AgentHolder *SCS_LowerBinding() { return &g_lower; }

void scs_ConnectListLock() { plat_LockEnter(&g_connectListLock); }
void scs_ConnectListUnlock() { plat_LockLeave(&g_connectListLock); }

ScsConnEntry *scs_FindConnEntry(uint32_t env, uint32_t conn) {
  // The first element of the area is the head of the environment's connect list.
  void **area = JDBC_EnvCursorArea(env);
  if (area == nullptr) return nullptr;
  for (auto *e = static_cast<ScsConnEntry *>(area[0]); e != nullptr; e = e->next) {
    if (e->handle == conn) return e;
  }
  return nullptr;
}

// Connects below first, then makes everything that can fail (record lookup, request copy, cache)
// before touching the list. A failure thus only has to free what this call made and close the
// connection through Refuse; no node has to be unlinked.
int SCS_Connect(uint32_t env, const AgentConnectRequest *request, uint32_t *outConn) {
  uint32_t conn = 0;
  if (const int rc = g_lower.table->DRV_Connect(env, request, &conn); rc != 0) return rc;
  if (outConn != nullptr) *outConn = conn;
  void **area = JDBC_EnvCursorArea(env);
  AgentConnCursorFields fields{};
  if (area == nullptr || !JDBC_ConnCursorFields(conn, &fields)) return Refuse(conn, ERR_BAD_ARGUMENT);

  AgentConnectRequest *copy = CopyRequest(request);
  if (copy == nullptr) return Refuse(conn, STR_NO_MEMORY);
  HashTable *cache = hash_Create(kKeyCacheBuckets, kKeyCacheKeyLength);
  if (cache == nullptr) {
    FreeRequest(copy);
    return Refuse(conn, STR_NO_MEMORY);
  }
  auto *entry = static_cast<ScsConnEntry *>(s_alloc(1, sizeof(ScsConnEntry)));
  entry->request = copy;
  entry->handle = conn;

  scs_ConnectListLock();
  // Walks the links rather than the nodes, so an empty list needs no special case: link then still
  // points at area[0] and the new entry becomes the head. Otherwise it ends at the last node's
  // next, which keeps connect order.
  auto **link = reinterpret_cast<ScsConnEntry **>(&area[0]);
  while (*link != nullptr) link = &(*link)->next;
  *link = entry;
  scs_ConnectListUnlock();

  *fields.envHandle = env;
  *fields.keyColumnCache = cache;
  return 0;
}

// Undoes SCS_Connect in this order: unlink the booking, free it, free the cache, and only then
// disconnect below. The booking is gone whatever the lower call answers.
int SCS_Disconnect(uint32_t conn) {
  AgentConnCursorFields fields{};
  if (!JDBC_ConnCursorFields(conn, &fields)) return ERR_BAD_ARGUMENT;
  ScsConnEntry *gone = nullptr;
  // The environment handle is the one SCS_Connect stored in the connection. Without an area there
  // is no list to search, but the cache is still freed and the lower disconnect still made.
  if (void **area = JDBC_EnvCursorArea(*fields.envHandle); area != nullptr) {
    scs_ConnectListLock();
    // A reused handle value: the first node with it is this connection's.
    for (auto **link = reinterpret_cast<ScsConnEntry **>(&area[0]); *link != nullptr; link = &(*link)->next) {
      if ((*link)->handle == conn) {
        gone = *link;
        *link = gone->next;
        break;
      }
    }
    scs_ConnectListUnlock();
  }
  // Freed outside the lock: once unlinked, the node can no longer be found by a walk of the list.
  if (gone != nullptr) {
    FreeRequest(gone->request);
    heap_Free(gone);
  }
  FreeKeyCache(static_cast<HashTable *>(*fields.keyColumnCache));
  *fields.keyColumnCache = nullptr;
  return g_lower.table->DRV_Disconnect(conn);
}

void scs_p_ForgetKeyColumns(uint32_t conn) {
  AgentConnCursorFields fields{};
  // A connection without a cache, for instance after an earlier attempt to remake it failed, is
  // left without one.
  if (!JDBC_ConnCursorFields(conn, &fields) || *fields.keyColumnCache == nullptr) return;
  FreeKeyCache(static_cast<HashTable *>(*fields.keyColumnCache));
  *fields.keyColumnCache = hash_Create(kKeyCacheBuckets, kKeyCacheKeyLength);
}

int scs_p_FreeKeyCacheEntry(uint64_t value, const void * /*key*/, void * /*user*/) {
  // Reverses the storage form: the 64-bit value is the list's address, narrowed to pointer width
  // before the cast.
  auto *list = reinterpret_cast<DynArray *>(static_cast<uintptr_t>(value));
  arr_Free(&list, nullptr);
  return 0;
}
