// The XA switch "TARNWICK": its entry points, the shared environment of the
// XA connections, the per-thread associations and the XA trace lines. See
// xa_switch.h for the contract.
#include "xa/xa_switch.h"

#include <sqlext.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "platform/plat_proc.h"
#include "platform/plat_sync.h"
#include "util/heap_ptr.h"
#include "util/hook_slot.h"
#include "util/str.h"
#include "xa/dtc.h"
#include "xa/threadpool.h"

namespace {

constexpr size_t kXaInfoSize = 256;   // an xa_info string holds at most 255 characters and its NUL
constexpr int kConnectOutSize = 1024;  // output buffer of the connect

// --- Hooks ---------------------------------------------------------------------

HookSlot<XaDriverHooks> g_hooks;  // the ODBC layer's, set at load

const XaDriverHooks *Hooks() { return g_hooks.Get(); }

// One line of the XA trace; nothing without hooks.
[[gnu::format(printf, 2, 3)]] void Trace(int withThreadId, const char *format, ...) {
  const XaDriverHooks *hooks = Hooks();
  if (hooks == nullptr || hooks->traceLine == nullptr) return;
  char line[600];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  hooks->traceLine(withThreadId, line);
}

int Returned(int code) {
  Trace(1, "Call returned: %s(%d)", xa_CodeName(code), code);
  return code;
}

// Flags reach the agent as 32 bits: the low word of the long, sign and all.
int32_t Flags32(long flags) { return static_cast<int32_t>(static_cast<uint32_t>(flags)); }

// --- The switch ------------------------------------------------------------------

xa_switch_t g_switch = {};
PlatOnce g_switchOnce = PLAT_ONCE_INIT;
PlatOnce g_startOnce = PLAT_ONCE_INIT;
std::atomic<int32_t> g_xaStarted{0};

// --- The shared environment --------------------------------------------------------

PlatLock g_envLock = PLAT_LOCK_INITIALIZER;  // guards g_env and g_users; never destroyed
SQLHENV g_env = SQL_NULL_HENV;
int32_t g_users = 0;  // acquires not yet released, failed ones included

// --- XA connections and associations -------------------------------------------------

struct XaConn {
  SQLHDBC hdbc;           // a connection of this driver, SQL_NULL_HDBC when not connected
  AgentHolder *holder;    // its agent binding, null when not connected
  // The binding's agent table, copied at the open: the holder lives in the
  // ODBC connection, which the application may free behind the switch's back,
  // while the table lives as long as the library.
  const AgentOps *table;
  uint32_t agentConn;     // its agent connection handle
  uint32_t generation;    // agentConn's generation at the open; 0: the agent does not tell
  XID active;             // the branch associated with the connection, while hasActive
  int32_t hasActive;      // 1 from a successful xa_start to the xa_end that dissociates it
  int32_t suspended;      // branches ended with TMSUSPEND and not ended since
};

struct XaThreadAssoc {
  int32_t rmid;                 // the resource manager id of the open
  char xaInfo[kXaInfoSize];     // the xa_info string of the open
  uint32_t threadId;            // the thread that made the association
  XaConn *conn;
};

PlatLock g_assocLock = PLAT_LOCK_INITIALIZER;  // guards g_assocCount; never destroyed
int32_t g_assocCount = 0;
thread_local XaThreadAssoc *t_assoc = nullptr;  // the calling thread's association

// xa_info is usable: not null and shorter than 256 characters.
bool XaInfoFits(const char *xaInfo) { return xaInfo != nullptr && strnlen(xaInfo, kXaInfoSize) < kXaInfoSize; }

bool EnvAcquire() {
  const XaDriverHooks *hooks = Hooks();
  plat_LockEnter(&g_envLock);
  ++g_users;
  bool ok = g_env != SQL_NULL_HENV;
  if (!ok && hooks != nullptr) {
    SQLHANDLE env = SQL_NULL_HANDLE;
    if (hooks->allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) == SQL_SUCCESS) {
      if (hooks->setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) ==
          SQL_SUCCESS) {
        g_env = env;
        ok = true;
      } else {
        (void)hooks->freeHandle(SQL_HANDLE_ENV, env);
      }
    }
  }
  plat_LockLeave(&g_envLock);
  return ok;
}

bool ConnConnect(XaConn *xc, const char *xaInfo) {
  const XaDriverHooks *hooks = Hooks();
  if (hooks == nullptr) return false;
  SQLHANDLE dbc = SQL_NULL_HANDLE;
  plat_LockEnter(&g_envLock);
  SQLHENV env = g_env;
  plat_LockLeave(&g_envLock);
  if (hooks->allocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) return false;
  SQLCHAR out[kConnectOutSize];
  SQLSMALLINT outLength = 0;
  const SQLRETURN rc = hooks->driverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(xaInfo)),
                                            SQL_NTS, out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    (void)hooks->freeHandle(SQL_HANDLE_DBC, dbc);
    return false;
  }
  xc->hdbc = dbc;
  int32_t hasXA = 0;
  // Failures from here leave the handle connected: the caller's release
  // disconnects it.
  if (!hooks->connBinding(dbc, &xc->holder, &xc->agentConn, &hasXA) || xc->holder == nullptr) return false;
  xc->table = xc->holder->table;
  if (hasXA == 0) {
    Trace(0, "Agent does not support XA");
    return false;
  }
  xc->generation = xa_AgentConnGeneration(xc->table, xc->agentConn);
  return true;
}

// The XA connection is still the one the open made. The application reaches
// it through SQLGetXaConnect and may disconnect or free it behind the
// switch's back; its agent handle may then name nothing, or a newer
// connection that took the handle over. Either way the generation differs,
// and nothing of the switch may reach that handle (or the ODBC handle)
// again: the entry point traces why and answers without calling the agent.
bool ConnLive(const XaConn *xc, const char *entry) {
  if (xc->generation == 0 || xa_AgentConnGeneration(xc->table, xc->agentConn) == xc->generation) return true;
  Trace(1, "%s: the XA connection is gone", entry);
  return false;
}

// Disconnects and frees the connection (when connected and still the
// switch's own: a gone one is not touched), then gives back the environment
// acquire; the last one frees the environment.
void ConnRelease(XaConn *xc, bool own = true) {
  const XaDriverHooks *hooks = Hooks();
  if (own && xc->hdbc != SQL_NULL_HDBC && hooks != nullptr) {
    (void)hooks->disconnect(xc->hdbc);
    (void)hooks->freeHandle(SQL_HANDLE_DBC, xc->hdbc);
  }
  xc->hdbc = SQL_NULL_HDBC;
  xc->holder = nullptr;
  xc->table = nullptr;
  xc->agentConn = 0;
  plat_LockEnter(&g_envLock);
  if (--g_users == 0 && g_env != SQL_NULL_HENV) {
    if (hooks != nullptr) (void)hooks->freeHandle(SQL_HANDLE_ENV, g_env);
    g_env = SQL_NULL_HENV;
  }
  plat_LockLeave(&g_envLock);
}

XaThreadAssoc *AssocCreate(int32_t rmid, const char *xaInfo, XaConn *xc) {
  XaThreadAssoc *assoc = heap_New<XaThreadAssoc>().release();  // t_assoc's until AssocRelease
  if (assoc == nullptr) return nullptr;
  assoc->rmid = rmid;
  std::strncpy(assoc->xaInfo, xaInfo, sizeof assoc->xaInfo - 1);  // fits: checked at open
  assoc->threadId = plat_ThreadId();
  assoc->conn = xc;
  plat_LockEnter(&g_assocLock);
  ++g_assocCount;
  t_assoc = assoc;
  plat_LockLeave(&g_assocLock);
  return assoc;
}

XaThreadAssoc *AssocCurrent() {
  plat_LockEnter(&g_assocLock);
  XaThreadAssoc *assoc = g_assocCount != 0 ? t_assoc : nullptr;
  if (assoc != nullptr && assoc->threadId != plat_ThreadId()) assoc = nullptr;
  plat_LockLeave(&g_assocLock);
  return assoc;
}

// The calling thread's association with rmid (and, when xaInfo is given,
// with that very xa_info string), or null.
XaThreadAssoc *AssocFind(int32_t rmid, const char *xaInfo) {
  XaThreadAssoc *assoc = AssocCurrent();
  if (assoc == nullptr || assoc->rmid != rmid) return nullptr;
  if (xaInfo != nullptr && std::strcmp(assoc->xaInfo, xaInfo) != 0) return nullptr;
  return assoc;
}

void AssocRelease(XaThreadAssoc *assoc) {
  plat_LockEnter(&g_assocLock);
  if (t_assoc == assoc) t_assoc = nullptr;
  --g_assocCount;
  plat_LockLeave(&g_assocLock);
  heap_Delete(assoc);
}

// --- Entry points ------------------------------------------------------------------

int RefuseXaInfo(const char *entry, int rmid, long flags) {
  Trace(1, "%s(***, %d, %lX)", entry, rmid, static_cast<unsigned long>(flags));
  Trace(1, "%s: invalid xaInfo string format", entry);
  return Returned(XAER_RMERR);
}

int SwitchOpen(char *xaInfo, int rmid, long flags) {
  char dsn[kXaInfoSize];
  if (!XaInfoFits(xaInfo) || xa_ParseDsn(xaInfo, dsn) == 0) return RefuseXaInfo("xa_switch_open", rmid, flags);
  Trace(1, "xa_switch_open(%s, %d, %lX)", dsn, rmid, static_cast<unsigned long>(flags));
  if (const XaThreadAssoc *held = AssocCurrent(); held != nullptr) {
    // The same resource manager opened with the same string is open already;
    // any other open would orphan the thread's connection.
    return Returned(held->rmid == rmid && std::strcmp(held->xaInfo, xaInfo) == 0 ? XA_OK : XAER_RMERR);
  }
  HeapPtr<XaConn> xc = heap_New<XaConn>();  // not connected: every field zero
  if (xc == nullptr) return Returned(XAER_RMERR);
  int result = XAER_RMERR;
  char openString[kXaInfoSize];
  if (EnvAcquire() && ConnConnect(xc.get(), xaInfo) && xa_GetXaInfo(dsn, openString, sizeof openString) != 0) {
    result = xc->table->DRV_XaOpen(xc->agentConn, 1, openString, rmid, Flags32(flags));
    if (result == XA_OK && AssocCreate(rmid, xaInfo, xc.get()) == nullptr) result = XAER_RMERR;
  }
  if (result != XA_OK) {
    ConnRelease(xc.get());
    return Returned(result);
  }
  (void)xc.release();  // the thread's association holds it until the close
  return Returned(result);
}

int SwitchClose(char *xaInfo, int rmid, long flags) {
  char dsn[kXaInfoSize];
  if (!XaInfoFits(xaInfo) || xa_ParseDsn(xaInfo, dsn) == 0) return RefuseXaInfo("xa_switch_close", rmid, flags);
  Trace(1, "xa_switch_close(%s, %d, %lX)", dsn, rmid, static_cast<unsigned long>(flags));
  XaThreadAssoc *assoc = AssocFind(rmid, xaInfo);
  if (assoc == nullptr) return Returned(XAER_RMERR);
  XaConn *xc = assoc->conn;
  if (!ConnLive(xc, "xa_switch_close")) {
    // Nothing is left to close: the association goes, so that the thread
    // can open again, and the handles, no longer the switch's, stay as
    // they are.
    AssocRelease(assoc);
    ConnRelease(xc, false);
    heap_Delete(xc);
    return Returned(XAER_RMERR);
  }
  // A branch still associated or suspended would be lost with the
  // connection (rolled back, or orphaned with its locks): the manager must
  // end it first. Nothing changes.
  if (xc->hasActive != 0 || xc->suspended > 0) return Returned(XAER_PROTO);
  // The connection is disconnected next: the agent makes no plain one.
  const int result =
      xc->table->DRV_XaClose(xc->agentConn, xaInfo, rmid, Flags32(flags) | AGENT_XA_CLOSE_LAST);
  // A refused close keeps the association and the connection as they were,
  // so that the manager can finish its branches and close again.
  if (result != XA_OK) return Returned(result);
  AssocRelease(assoc);
  ConnRelease(xc);
  heap_Delete(xc);
  return Returned(result);
}

bool SameXid(const XID &a, const XID &b) {
  return a.formatID == b.formatID && a.gtrid_length == b.gtrid_length && a.bqual_length == b.bqual_length &&
         std::memcmp(a.data, b.data, static_cast<size_t>(a.gtrid_length + a.bqual_length)) == 0;
}

// What a verb's answer tells of the connection's branches: a start that
// succeeded associates its XID (a TMRESUME takes it from the suspended
// ones); an end that dissociated (XA_OK, or a rollback-only code) ends the
// association or, for a branch that was not the associated one, a
// suspended branch; TMSUSPEND suspends. xid is valid.
void NoteBranch(XaConn *xc, bool start, const XID *xid, long flags, int result) {
  const XaDriverHooks *hooks = Hooks();
  if (start) {
    if (result != XA_OK) return;
    if ((flags & TMRESUME) != 0 && xc->suspended > 0) --xc->suspended;
    xc->active = *xid;
    xc->hasActive = 1;
    if (hooks != nullptr && hooks->setBranch != nullptr) hooks->setBranch(xc->hdbc, 1);
    return;
  }
  const bool dissociated = result == XA_OK || (result >= XA_RBBASE && result <= XA_RBEND);
  if (!dissociated) return;
  if (xc->hasActive != 0 && SameXid(xc->active, *xid)) {
    xc->hasActive = 0;
    if (hooks != nullptr && hooks->setBranch != nullptr) hooks->setBranch(xc->hdbc, 0);
    if ((flags & TMSUSPEND) != 0 && result == XA_OK) ++xc->suspended;
  } else if ((flags & TMSUSPEND) == 0 && xc->suspended > 0) {
    --xc->suspended;
  }
}

using XidSlot = int (*AgentOps::*)(uint32_t, const XID *, int32_t, int32_t);

int SwitchVerb(const char *entry, XidSlot slot, XID *xid, int rmid, long flags) {
  Trace(1, "%s(%p, %d, %lX)", entry, static_cast<void *>(xid), rmid, static_cast<unsigned long>(flags));
  // A malformed XID goes no further: neither the worker nor the back end
  // sees it, and the manager learns it passed bad arguments.
  if (!xid_IsValid(xid)) return Returned(XAER_INVAL);
  const XaThreadAssoc *assoc = AssocFind(rmid, nullptr);
  if (assoc == nullptr) return Returned(XAER_RMERR);
  XaConn *xc = assoc->conn;
  if (!ConnLive(xc, entry)) return Returned(XAER_RMFAIL);
  const int result = (xc->table->*slot)(xc->agentConn, xid, rmid, Flags32(flags));
  if (slot == &AgentOps::DRV_XaStart || slot == &AgentOps::DRV_XaEnd)
    NoteBranch(xc, slot == &AgentOps::DRV_XaStart, xid, flags, result);
  return Returned(result);
}

// The six verbs on an XID, each an instance of one routine.
constexpr char kStart[] = "xa_switch_start";
constexpr char kEnd[] = "xa_switch_end";
constexpr char kRollback[] = "xa_switch_rollback";
constexpr char kPrepare[] = "xa_switch_prepare";
constexpr char kCommit[] = "xa_switch_commit";
constexpr char kForget[] = "xa_switch_forget";

template <const char *Entry, XidSlot Slot>
int Verb(XID *xid, int rmid, long flags) {
  return SwitchVerb(Entry, Slot, xid, rmid, flags);
}

int SwitchRecover(XID *xids, long count, int rmid, long flags) {
  Trace(1, "xa_switch_recover(%p, %ld, %d, %lX)", static_cast<void *>(xids), count, rmid,
        static_cast<unsigned long>(flags));
  if (count < INT32_MIN || count > INT32_MAX) return Returned(XAER_INVAL);
  const XaThreadAssoc *assoc = AssocFind(rmid, nullptr);
  if (assoc == nullptr) return Returned(XAER_RMERR);
  const XaConn *xc = assoc->conn;
  if (!ConnLive(xc, "xa_switch_recover")) return Returned(XAER_RMFAIL);
  return Returned(
      xc->table->DRV_XaRecover(xc->agentConn, xids, static_cast<int32_t>(count), rmid, Flags32(flags)));
}

int SwitchComplete(int *handle, int *retval, int rmid, long flags) {
  Trace(1, "xa_switch_complete(%d,, %d, %lX)", handle != nullptr ? *handle : 0, rmid,
        static_cast<unsigned long>(flags));
  if (retval != nullptr) *retval = 0;
  if (handle == nullptr || retval == nullptr) return Returned(XAER_INVAL);
  const XaThreadAssoc *assoc = AssocFind(rmid, nullptr);
  if (assoc == nullptr) return Returned(XAER_RMERR);
  const XaConn *xc = assoc->conn;
  if (!ConnLive(xc, "xa_switch_complete")) return Returned(XAER_RMFAIL);
  int32_t handleCopy = *handle;
  int32_t localRetval = 0;
  const int result =
      xc->table->DRV_XaComplete(xc->agentConn, &handleCopy, &localRetval, rmid, Flags32(flags));
  *retval = localRetval;
  return Returned(result);
}

void BuildSwitchOnce() {
  std::memset(&g_switch, 0, sizeof g_switch);
  std::memcpy(g_switch.name, "TARNWICK", sizeof "TARNWICK");
  g_switch.flags = 0;  // no dynamic registration, no asynchronous calls, no migration
  g_switch.version = 0;
  g_switch.xa_open_entry = SwitchOpen;
  g_switch.xa_close_entry = SwitchClose;
  g_switch.xa_start_entry = (Verb<kStart, &AgentOps::DRV_XaStart>);
  g_switch.xa_end_entry = (Verb<kEnd, &AgentOps::DRV_XaEnd>);
  g_switch.xa_rollback_entry = (Verb<kRollback, &AgentOps::DRV_XaRollback>);
  g_switch.xa_prepare_entry = (Verb<kPrepare, &AgentOps::DRV_XaPrepare>);
  g_switch.xa_commit_entry = (Verb<kCommit, &AgentOps::DRV_XaCommit>);
  g_switch.xa_recover_entry = SwitchRecover;
  g_switch.xa_forget_entry = (Verb<kForget, &AgentOps::DRV_XaForget>);
  g_switch.xa_complete_entry = SwitchComplete;
}

void StartupOnce() {
  xa_OpenTrace();
  (void)xa_BuildSwitch();
  g_xaStarted.store(1);
}

SQLRETURN GetXaHandle(const char *entry, SQLHANDLE *out, bool env) {
  Trace(1, "%s(%p)", entry, static_cast<void *>(out));
  if (out == nullptr) return SQL_ERROR;
  *out = SQL_NULL_HANDLE;
  const XaThreadAssoc *assoc = AssocCurrent();
  // The connection handle of a gone XA connection may name another one now.
  if (assoc == nullptr || (!env && !ConnLive(assoc->conn, entry))) {
    Trace(1, "Call returned: %s(%d)", "Unknown", -1);
    return SQL_ERROR;
  }
  if (env) {
    plat_LockEnter(&g_envLock);
    *out = g_env;
    plat_LockLeave(&g_envLock);
  } else {
    *out = assoc->conn->hdbc;
  }
  Trace(1, "Call returned: %s(%d)", "XA_OK", 0);
  return SQL_SUCCESS;
}

}  // namespace

void XA_SetDriverHooks(const XaDriverHooks *hooks) { g_hooks.Set(hooks); }

int xa_ProfileString(const char *section, const char *key, const char *defaultValue, char *buffer, int size) {
  const XaDriverHooks *hooks = Hooks();
  if (hooks == nullptr || hooks->profileString == nullptr) {
    if (size > 0) buffer[0] = '\0';
    return 0;
  }
  return hooks->profileString(section, key, defaultValue, buffer, size);
}

void xa_OpenTrace() {
  if (const XaDriverHooks *hooks = Hooks(); hooks != nullptr && hooks->traceOpen != nullptr) hooks->traceOpen();
}

void xa_CloseTrace() {
  if (const XaDriverHooks *hooks = Hooks(); hooks != nullptr && hooks->traceClose != nullptr) hooks->traceClose();
}

FILE *xa_TraceStream() {
  const XaDriverHooks *hooks = Hooks();
  return hooks != nullptr && hooks->traceStream != nullptr ? hooks->traceStream() : nullptr;
}

int32_t xa_BuildSwitch() {
  plat_Once(&g_switchOnce, BuildSwitchOnce);
  return 1;
}

int16_t xa_Startup() {
  plat_Once(&g_startOnce, StartupOnce);
  return 0;
}

void xa_Shutdown() {
  if (g_xaStarted.exchange(0) == 0) return;
  Trace(0, "** normal end **");
  xa_CloseTrace();
  NoOpHook();
}

xa_switch_t *XA_Switch() {
  (void)xa_Startup();
  return &g_switch;
}

SQLRETURN XA_GetEnv(SQLHENV *out) { return GetXaHandle("SQLGetXaEnv", reinterpret_cast<SQLHANDLE *>(out), true); }

SQLRETURN XA_GetConnect(SQLHDBC *out) {
  return GetXaHandle("SQLGetXaConnect", reinterpret_cast<SQLHANDLE *>(out), false);
}

int32_t xa_ParseDsn(const char *xaInfo, char *out) {
  out[0] = '\0';
  const XaDriverHooks *hooks = Hooks();
  if (xaInfo == nullptr || hooks == nullptr || hooks->connectValue == nullptr) return 0;
  // The data source the connect of xa_open will use: the string is read
  // exactly as SQLDriverConnect reads it.
  if (!hooks->connectValue(xaInfo, "DSN", out, static_cast<int32_t>(kXaInfoSize))) return 0;
  (void)str_TrimRight(out);
  return 1;
}

int32_t xa_GetXaInfo(const char *dsn, char *out, int32_t length) {
  if (length <= 0) return 0;
  std::memset(out, 0, static_cast<size_t>(length));
  // odbc.ini values may be cut silently by the installer: read into a
  // generous buffer, so that a value too long for out is seen as such.
  char value[8192] = {};
  const int read = xa_ProfileString(dsn, "XaInfo", "", value, sizeof value);
  const size_t chars = strnlen(value, sizeof value);
  if (read >= length || chars >= static_cast<size_t>(length)) return 0;
  std::memcpy(out, value, chars);
  return 1;
}

uint32_t xa_AgentConnGeneration(const AgentOps *table, uint32_t conn) {
  if (table == nullptr || table->DRV_GetInfo == nullptr) return 0;
  uint32_t generation = 0;
  uint16_t length = 0;
  if (table->DRV_GetInfo(conn, AGENT_CONN_GENERATION, &generation, sizeof generation, &length) != 0) return 0;
  return generation;
}

const char *xa_CodeName(int32_t code) {
  switch (code) {
    case XA_OK: return "XA_OK";
    case XA_RDONLY: return "XA_RDONLY";
    case XA_RETRY: return "XA_RETRY";
    case XA_HEURMIX: return "XA_HEURMIX";
    case XA_HEURRB: return "XA_HEURRB";
    case XA_HEURCOM: return "XA_HEURCOM";
    case XA_HEURHAZ: return "XA_HEURHAZ";
    case XA_NOMIGRATE: return "XA_NOMIGRATE";
    case XA_RBROLLBACK: return "XA_RBROLLBACK";
    case XA_RBCOMMFAIL: return "XA_RBCOMMFAIL";
    case XA_RBDEADLOCK: return "XA_RBDEADLOCK";
    case XA_RBINTEGRITY: return "XA_RBINTEGRITY";
    case XA_RBPROTO: return "XA_RBPROTO";
    case XA_RBTIMEOUT: return "XA_RBTIMEOUT";
    case XA_RBTRANSIENT: return "XA_RBTRANSIENT";
    case XAER_ASYNC: return "XAER_ASYNC";
    case XAER_RMERR: return "XAER_RMERR";
    case XAER_NOTA: return "XAER_NOTA";
    case XAER_INVAL: return "XAER_INVAL";
    case XAER_PROTO: return "XAER_PROTO";
    case XAER_RMFAIL: return "XAER_RMFAIL";
    case XAER_DUPID: return "XAER_DUPID";
    case XAER_OUTSIDE: return "XAER_OUTSIDE";
    default: return "Unknown";
  }
}
