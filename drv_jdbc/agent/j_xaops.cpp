// The agent's XA operations (see j_xaops.h).
#include "drv_jdbc/agent/j_xaops.h"

#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/jni/j_connect.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/agent/j_ops.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "drv_jdbc/wrap/j_xa.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/heap_ptr.h"
#include "util/log.h"
#include "util/xa_defs.h"

namespace {

constexpr char kSource[] = "drv_jdbc/agent/j_xaops.cpp";
constexpr int kFrameSize = 64;  // local references of one operation

// XA mode is the flag of the connection's worker pool (the worker-thread
// layer's, reached through its hooks) when it has one; a connection without
// a pool keeps it in the record.
bool InXaMode(const AgentConnRec *conn) {
  if (conn->threadPool != nullptr) return JDBC_PoolIsXaActive(conn->threadPool) != 0;
  return conn->xaActive != 0;
}

void SetXaMode(AgentConnRec *conn, int32_t active) {
  conn->xaActive = active;
  if (conn->threadPool != nullptr) (void)JDBC_PoolSetXaActive(conn->threadPool, active);
}

void DropRecoverCache(AgentConnRec *conn) {
  heap_Free(conn->xaRecoverCache);
  conn->xaRecoverCache = nullptr;
  conn->xaRecoverCount = 0;
  conn->xaRecoverPos = 0;
}

// Common entry: the record with its thread attached, or null for an unknown
// handle, the TMASYNC bit or no Java environment.
AgentConnRec *Enter(uint32_t handle, int32_t flags) {
  auto *conn = static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, handle));
  if (conn == nullptr || (flags & TMASYNC) != 0) return nullptr;
  JNIEnv *env = JVM_AttachThread(nullptr);
  if (env == nullptr) return nullptr;
  conn->env = env;
  return conn;
}

// Closes a Java object (Connection or PooledConnection row) when there is
// one, dropping any failure: cleanup whose outcome changes nothing.
void CloseQuietly(JNIEnv *env, jobject target, JcMethodId row) {
  if (target == nullptr) return;
  if (JC_CallRow<void>(env, target, nullptr, row, nullptr) != JC_OK) env->ExceptionClear();
}

// The Java objects of one side of the switch, as references of the current
// frame (or the record's globals, when taken from it).
struct JavaSide {
  jobject connection = nullptr;
  jobject metaData = nullptr;
  jobject xaConnection = nullptr;
  jobject xaResource = nullptr;
};

void CloseSide(JNIEnv *env, const JavaSide &side) {
  CloseQuietly(env, side.connection, JM_CONN_CLOSE);
  CloseQuietly(env, side.xaConnection, JM_POOLED_CONNECTION_CLOSE);
}

jobject Global(JNIEnv *env, jobject local) {
  return local != nullptr ? env->NewGlobalRef(local) : nullptr;
}

void DropGlobal(JNIEnv *env, jobject *ref) {
  if (*ref != nullptr) env->DeleteGlobalRef(*ref);
  *ref = nullptr;
}

// Replaces the record's Java objects by the new side (local references made
// global); the old global references are deleted, their objects already closed.
void InstallSide(AgentConnRec *conn, const JavaSide &side) {
  JNIEnv *env = conn->env;
  DropGlobal(env, &conn->xaResource);
  DropGlobal(env, &conn->xaConnection);
  DropGlobal(env, &conn->metaData);
  DropGlobal(env, &conn->connection);
  conn->connection = Global(env, side.connection);
  conn->metaData = Global(env, side.metaData);
  conn->xaConnection = Global(env, side.xaConnection);
  conn->xaResource = Global(env, side.xaResource);
}

// Reads the plain connection's settings into the record. A setting that
// cannot be read keeps the JDBC default and is logged.
void SaveSettings(AgentConnRec *conn) {
  AgentXaSettings &saved = conn->xaSaved;
  saved = AgentXaSettings{};
  saved.autoCommit = 1;
  uint8_t flag = 1;
  if (JC_ConnGetAutoCommit(conn, conn->connection, &flag) == 0)
    saved.autoCommit = flag != 0 ? 1 : 0;
  else
    log_Write(LOG_WARNING, kSource, __LINE__, "XA open: autocommit not read");
  flag = 0;
  if (JC_ConnIsReadOnly(conn, conn->connection, &flag) == 0)
    saved.readOnly = flag != 0 ? 1 : 0;
  else
    log_Write(LOG_WARNING, kSource, __LINE__, "XA open: read-only not read");
  if (JC_ConnGetTransactionIsolation(conn, conn->connection, &saved.isolation) != 0) {
    saved.isolation = 0;
    log_Write(LOG_WARNING, kSource, __LINE__, "XA open: isolation not read");
  }
  if (JC_ConnGetCatalog(conn, conn->connection, saved.catalog, JDBC_XA_CATALOG_MAX) != 0) {
    saved.catalog[0] = '\0';
    log_Write(LOG_WARNING, kSource, __LINE__, "XA open: catalog not read");
  }
}

// Applies the kept read-only, isolation and catalog (and autocommit when
// withAutoCommit) to jConn. 0, or the number of the first failing call
// (posted on the connection's list); every setting is tried.
int ApplySettings(AgentConnRec *conn, jobject jConn, bool withAutoCommit) {
  const AgentXaSettings &saved = conn->xaSaved;
  int first = 0;
  auto note = [&first](int rc) {
    if (first == 0) first = rc;
  };
  if (withAutoCommit) note(JC_ConnSetAutoCommit(conn, jConn, saved.autoCommit));
  note(JC_ConnSetReadOnly(conn, jConn, saved.readOnly));
  if (saved.isolation != 0) note(JC_ConnSetTransactionIsolation(conn, jConn, saved.isolation));
  // Drivers without catalogs ignore setCatalog; an empty name is not one.
  if (saved.catalog[0] != '\0') note(JC_ConnSetCatalog(conn, jConn, saved.catalog));
  return first;
}

// The XAResource verbs: the common entry, then the wrapper.
template <typename Call>
int Verb(uint32_t handle, int32_t flags, Call call) {
  AgentConnRec *conn = Enter(handle, flags);
  if (conn == nullptr) return XAER_INVAL;
  JcLocalFrame frame(conn->env, kFrameSize);
  return call(conn);
}

}  // namespace

int DRV_XaOpen(uint32_t handle, int32_t, const char *, int32_t, int32_t flags) {
  AgentConnRec *conn = Enter(handle, flags);
  if (conn == nullptr) return XAER_INVAL;
  if (conn->xaClassName == nullptr || conn->xaClassName[0] == '\0' || InXaMode(conn)) {
    log_Write(LOG_ERROR, kSource, __LINE__, "XA open refused: %s",
              InXaMode(conn) ? "already in XA mode" : "no XA data-source class");
    return XAER_INVAL;
  }
  JNIEnv *env = conn->env;
  JcLocalFrame frame(env, kFrameSize);
  if (conn->connection != nullptr) SaveSettings(conn);

  // The XA side first: until it stands, the plain connection is untouched.
  char *xaClass = heap_Strdup(conn->xaClassName);
  if (xaClass == nullptr) return XAER_INVAL;
  JavaSide xa;
  int rc = JC_DataSourceGetXAConnection(conn, &xa.connection, xaClass, conn->url, conn->user,
                                        conn->password, &xa.xaConnection, &xa.xaResource);
  heap_Free(xaClass);
  if (rc == 0) rc = JC_ConnGetMetaData(conn, xa.connection, &xa.metaData);
  if (rc != 0) {
    CloseSide(env, xa);
    log_Write(LOG_ERROR, kSource, __LINE__, "XA open: connect through the XA data source failed (%d)", rc);
    return XAER_INVAL;
  }

  // Then the plain side goes. A refused close (a local transaction still
  // open) keeps it, with the back end's reason on the connection's list.
  if (conn->connection != nullptr && JC_ConnClose(conn, conn->connection) != 0) {
    CloseSide(env, xa);
    log_Write(LOG_ERROR, kSource, __LINE__, "XA open: the plain connection refused to close");
    return XAER_INVAL;
  }
  // A record that still holds XA objects (an open through a fresh worker
  // pool) lets them go too.
  CloseQuietly(env, conn->xaConnection, JM_POOLED_CONNECTION_CLOSE);
  InstallSide(conn, xa);

  if (ApplySettings(conn, conn->connection, false) != 0)
    log_Write(LOG_WARNING, kSource, __LINE__, "XA open: a setting of the plain connection was not applied");
  SetXaMode(conn, 1);
  DropRecoverCache(conn);
  return XA_OK;
}

int DRV_XaClose(uint32_t handle, const char *, int32_t, int32_t flags) {
  AgentConnRec *conn = Enter(handle, flags);
  if (conn == nullptr) return XAER_INVAL;
  if (!InXaMode(conn)) return XA_OK;
  JNIEnv *env = conn->env;
  JcLocalFrame frame(env, kFrameSize);

  // The plain side first, with the settings the open kept, unless the
  // caller disconnects next.
  JavaSide plain;
  if ((flags & AGENT_XA_CLOSE_LAST) == 0) {
    HeapText classScratch(heap_Strdup(conn->classList));
    HeapText urlScratch(conn->url != nullptr ? heap_Strdup(conn->url) : nullptr);
    if (classScratch.get() == nullptr || (conn->url != nullptr && urlScratch.get() == nullptr)) return XAER_INVAL;
    int rc = _getConnection(conn, &plain.connection, classScratch.get(), urlScratch.get(), conn->user,
                            conn->password, nullptr);
    classScratch.reset();
    urlScratch.reset();
    if (rc == 0 && plain.connection == nullptr) rc = ERR_CANNOT_CONNECT;
    if (rc == 0) rc = JC_ConnGetMetaData(conn, plain.connection, &plain.metaData);
    if (rc == 0) rc = ApplySettings(conn, plain.connection, true);
    if (rc != 0) {
      CloseSide(env, plain);
      log_Write(LOG_ERROR, kSource, __LINE__, "XA close: reconnect through the plain class failed (%d)", rc);
      return XAER_INVAL;
    }
  }

  // Then the XA side. A back end that refuses to close its connection (Derby
  // while a branch is still associated with it) keeps it, in XA mode, with
  // the reason on the connection's list: the branch is not orphaned.
  if (conn->connection != nullptr && JC_ConnClose(conn, conn->connection) != 0) {
    CloseSide(env, plain);
    log_Write(LOG_ERROR, kSource, __LINE__, "XA close: the back end refused to close the XA connection");
    return XAER_RMERR;
  }
  int result = XA_OK;
  if (conn->xaConnection != nullptr &&
      JC_CallRow<void>(env, conn->xaConnection, nullptr, JM_POOLED_CONNECTION_CLOSE, nullptr) != JC_OK) {
    // The connection is closed already; what the pooled one said is reported.
    (void)JW_Failed(JW_Of(conn));
    log_Write(LOG_ERROR, kSource, __LINE__, "XA close: the XA data source's connection refused to close");
    result = XAER_RMERR;
  }
  InstallSide(conn, plain);
  SetXaMode(conn, 0);
  return result;
}

int DRV_XaStart(uint32_t handle, const XID *xid, int32_t, int32_t flags) {
  return Verb(handle, flags, [&](AgentConnRec *conn) { return JC_XaResStart(conn, xid, flags); });
}

int DRV_XaEnd(uint32_t handle, const XID *xid, int32_t, int32_t flags) {
  return Verb(handle, flags, [&](AgentConnRec *conn) { return JC_XaResEnd(conn, xid, flags); });
}

int DRV_XaPrepare(uint32_t handle, const XID *xid, int32_t, int32_t flags) {
  return Verb(handle, flags, [&](AgentConnRec *conn) { return JC_XaResPrepare(conn, xid); });
}

int DRV_XaCommit(uint32_t handle, const XID *xid, int32_t, int32_t flags) {
  return Verb(handle, flags, [&](AgentConnRec *conn) {
    return JC_XaResCommit(conn, xid, (flags & TMONEPHASE) != 0);
  });
}

int DRV_XaRollback(uint32_t handle, const XID *xid, int32_t, int32_t flags) {
  return Verb(handle, flags, [&](AgentConnRec *conn) { return JC_XaResRollback(conn, xid); });
}

int DRV_XaForget(uint32_t handle, const XID *xid, int32_t, int32_t flags) {
  return Verb(handle, flags, [&](AgentConnRec *conn) { return JC_XaResForget(conn, xid); });
}

int DRV_XaRecover(uint32_t handle, XID *outXids, int32_t count, int32_t, int32_t flags) {
  if (count < 0 || (outXids == nullptr && count > 0)) return XAER_INVAL;
  AgentConnRec *conn = Enter(handle, flags);
  if (conn == nullptr) return XAER_INVAL;
  if ((flags & TMSTARTRSCAN) != 0) {
    DropRecoverCache(conn);
    JcLocalFrame frame(conn->env, kFrameSize);
    const int rc = JC_XaResRecover(conn, flags);
    if (rc != XA_OK) return rc;
    if (conn->xaRecoverCache == nullptr) return 0;
  }
  if (conn->xaRecoverCache == nullptr) return XAER_INVAL;
  int32_t copied = 0;
  while (copied < count && conn->xaRecoverPos < conn->xaRecoverCount) {
    const XID &from = conn->xaRecoverCache[conn->xaRecoverPos++];
    XID &to = outXids[copied++];
    to.formatID = from.formatID;
    to.gtrid_length = from.gtrid_length;
    to.bqual_length = from.bqual_length;
    memcpy(to.data, from.data, sizeof to.data);
  }
  if ((flags & TMENDRSCAN) != 0) DropRecoverCache(conn);
  return copied;
}

int DRV_XaComplete(uint32_t, int32_t *, int32_t *, int32_t, int32_t) { return XAER_INVAL; }
