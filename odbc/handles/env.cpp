// Environments and handle allocation: the environment object, the process's
// environment list, the handlers of SQLAllocHandle / SQLFreeHandle and their
// ODBC 2 forms, SQLFreeStmt and the environment attributes (their exports
// are in odbc/entry/entry_env.cpp).
//
// Output handles are the 32-bit handle value, zero-extended into SQLHANDLE;
// every allocation handler sets the output to 0 before any work, so a failure
// leaves 0 there.
#include <sqlext.h>

#include <cstdint>

#include "odbc/handles/conn.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/diag.h"
#include "odbc/core/driver_globals.h"
#include "odbc/handles/stmt.h"
#include "odbc/handles/stmt_pending.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

// Head of the process's environment list, newest first; global handle lock.
OdbcEnv *g_firstEnv = nullptr;

constexpr int32_t kEnvAttr1056 = 1056;  // read-only attribute that always reads 2

void *AsHandle(uint32_t value) { return reinterpret_cast<void *>(static_cast<uintptr_t>(value)); }

// Enters a new object in its handle table, stores the handle in the object
// (field) and in *out. When the table is full the object is released and
// the table's error is left in *error (when given). The table changes under
// the global handle lock (already held by environment calls).
template <typename T>
SQLRETURN HandOut(HandleTable *table, T *object, uint32_t T::*field, void (*release)(T *),
                  AtomicCell<int32_t> *error, SQLHANDLE *out) {
  uint32_t handle = 0;
  plat_LockEnter(&DrvHandleLock);
  const int32_t rc = HDL_Alloc(table, &handle, object);
  plat_LockLeave(&DrvHandleLock);
  if (rc != 0) {
    release(object);
    if (error != nullptr) *error = rc;
    return SQL_ERROR;
  }
  object->*field = handle;
  *out = AsHandle(handle);
  return SQL_SUCCESS;
}

// Common part of SQLAllocHandle(ENV) and SQLAllocEnv.
SQLRETURN AllocEnvironment(SQLHANDLE *out, int32_t odbcVersion) {
  if (out == nullptr) return SQL_ERROR;
  *out = nullptr;
  OdbcEnv *env = EnvrAlloc();
  if (env == nullptr) return SQL_ERROR;
  env->odbcVersion = odbcVersion;
  EnvrOpen(env);
  return HandOut(&DrvEnvTable, env, &OdbcEnv::handle, &EnvrFree, nullptr, out);
}

// Common part of SQLAllocHandle(DBC) and SQLAllocConnect; runs under the
// global handle lock.
SQLRETURN AllocConnection(OdbcEnv *env, SQLHANDLE *out) {
  if (out == nullptr) {
    return DiagFail(env, ERR_BAD_ARGUMENT);
  }
  *out = nullptr;
  OdbcConn *conn = ConnAlloc(env);
  if (conn == nullptr) return SQL_ERROR;
  return HandOut(&DrvConnTable, conn, &OdbcConn::handle, &ConnDestroy, &env->errorNumber, out);
}

// Common part of SQLAllocHandle(STMT) and SQLAllocStmt.
SQLRETURN AllocStatement(OdbcConn *conn, SQLHANDLE *out) {
  if (out == nullptr) {
    return DiagFail(conn, ERR_BAD_ARGUMENT);
  }
  *out = nullptr;
  if (conn->state != CONN_STATE_CONNECTED) {
    return DiagFail(conn, ERR_NOT_CONNECTED);
  }
  OdbcStmt *stmt = StmtAlloc(conn);
  if (stmt == nullptr) return SQL_ERROR;
  return HandOut(&DrvStmtTable, stmt, &OdbcStmt::handle, &StmtFree, &conn->errorNumber, out);
}

// Common part of SQLFreeHandle(ENV) and SQLFreeEnv; runs under the global
// handle lock, so no call can start on the connections meanwhile.
SQLRETURN FreeEnvironment(OdbcEnv *env) {
  if (EnvrHasBusyConnection(env)) {
    return DiagFail(env, ERR_FUNCTION_SEQUENCE);
  }
  EnvrClose(env);
  EnvrFree(env);
  return SQL_SUCCESS;
}

// Common part of SQLFreeHandle(DBC) and SQLFreeConnect. The frame frees the
// locks and the memory once it has left the call lock.
SQLRETURN FreeConnection(OdbcConn *conn) {
  if (const int32_t rc = ConnClose(conn); rc != 0) {
    return DiagFail(conn, rc);
  }
  plat_LockEnter(&DrvHandleLock);
  ConnFree(conn);
  plat_LockLeave(&DrvHandleLock);
  return SQL_SUCCESS;
}

}  // namespace

// --- Environment object -------------------------------------------------------

OdbcEnv *EnvrAlloc() {
  auto *env = static_cast<OdbcEnv *>(heap_Calloc(1, sizeof(OdbcEnv)));
  if (env == nullptr) return nullptr;
  env->magic = kMagicEnv;
  env->state = ENV_STATE_ALLOCATED;
  env->odbcVersion = SQL_OV_ODBC2;
  env->outputNts = 1;
  env->next = g_firstEnv;
  g_firstEnv = env;
  return env;
}

void EnvrOpen(OdbcEnv *env) { env->state = ENV_STATE_OPEN; }

void EnvrClose(OdbcEnv *env) {
  if (env->state != ENV_STATE_OPEN) return;
  while (env->firstConn != nullptr) {
    OdbcConn *conn = env->firstConn;
    (void)ConnClose(conn);
    ConnDestroy(conn);  // unlinks it from the list
  }
  env->state = ENV_STATE_ALLOCATED;
}

void EnvrFree(OdbcEnv *env) {
  for (OdbcEnv **link = &g_firstEnv; *link != nullptr; link = &(*link)->next) {
    if (*link == env) {
      *link = env->next;
      break;
    }
  }
  DiagFreeMessages(env->messages);
  env->messages = nullptr;
  env->magic = kMagicFreed;
  env->state = ENV_STATE_FREED;
  HDL_Release(&DrvEnvTable, env->handle);
  heap_Free(env);
}

OdbcEnv *EnvrFirst() { return g_firstEnv; }

bool EnvrHasBusyConnection(const OdbcEnv *env) {
  for (const OdbcConn *conn = env->firstConn; conn != nullptr; conn = conn->next) {
    if (static_cast<void *>(conn->busy) != nullptr) return true;
  }
  return false;
}

char *EnvrPopMessage(OdbcEnv *env, int32_t *native) { return DiagPopMessage(&env->messages, native); }

// --- Handlers -------------------------------------------------------------------

SQLRETURN DoAllocHandleEnv(SQLHANDLE *out) { return AllocEnvironment(out, SQL_OV_ODBC3); }

SQLRETURN DoAllocEnv(SQLHENV *out) { return AllocEnvironment(out, SQL_OV_ODBC2); }

SQLRETURN DoAllocHandleDbc(OdbcEnv *env, SQLHANDLE *out) { return AllocConnection(env, out); }

SQLRETURN DoAllocConnect(OdbcEnv *env, SQLHDBC *out) { return AllocConnection(env, out); }

SQLRETURN DoAllocHandleStmt(OdbcConn *conn, SQLHANDLE *out) { return AllocStatement(conn, out); }

SQLRETURN DoAllocStmt(OdbcConn *conn, SQLHSTMT *out) { return AllocStatement(conn, out); }

SQLRETURN DoAllocHandleDesc(OdbcConn *conn, SQLHANDLE *out) {
  if (out == nullptr) {
    return DiagFail(conn, ERR_BAD_ARGUMENT);
  }
  *out = nullptr;
  if (conn->state != CONN_STATE_CONNECTED) {
    return DiagFail(conn, ERR_NOT_CONNECTED);
  }
  // DescAlloc leaves its error (ERR_NO_MEMORY) on the connection when it fails.
  OdbcDesc *desc = DescAlloc(DESC_KIND_EXPLICIT, DESC_ALLOC_USER, nullptr, conn);
  if (desc == nullptr) return SQL_ERROR;
  return HandOut(&DrvDescTable, desc, &OdbcDesc::handleValue, &DescFree, &conn->errorNumber, out);
}

SQLRETURN DoFreeHandleEnv(OdbcEnv *env) { return FreeEnvironment(env); }

SQLRETURN DoFreeEnv(OdbcEnv *env) { return FreeEnvironment(env); }

SQLRETURN DoFreeHandleDbc(OdbcConn *conn) { return FreeConnection(conn); }

SQLRETURN DoFreeConnect(OdbcConn *conn) { return FreeConnection(conn); }

SQLRETURN DoFreeHandleStmt(OdbcStmt *stmt) {
  StmtClose(stmt);
  StmtFree(stmt);
  return SQL_SUCCESS;
}

SQLRETURN DoFreeHandleDesc(OdbcDesc *desc) {
  if (desc->allocType != DESC_ALLOC_USER) {  // a statement's own descriptor
    return DiagFail(desc, ERR_AUTO_DESCRIPTOR);
  }
  DescFree(desc);
  return SQL_SUCCESS;
}

SQLRETURN DoFreeStmt(OdbcStmt *stmt, SQLUSMALLINT option) {
  switch (option) {
    case SQL_CLOSE:
      StmtClose(stmt);
      break;
    case SQL_DROP:
      StmtClose(stmt);
      StmtFree(stmt);
      return SQL_SUCCESS;
    case SQL_UNBIND:
      if (StmtRefuseWhileDataPending(stmt)) return SQL_ERROR;
      StmtUnbindCols(stmt);
      break;
    case SQL_RESET_PARAMS:
      if (StmtRefuseWhileDataPending(stmt)) return SQL_ERROR;
      StmtResetParams(stmt);
      break;
    default:
      return DiagFail(stmt, ERR_BAD_OPTION);
  }
  return stmt->errorNumber == 0 ? SQL_SUCCESS : SQL_ERROR;
}

// Values out of range and unknown attributes are ignored without a
// diagnostic: both attribute calls always succeed.
SQLRETURN DoSetEnvAttr(OdbcEnv *env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER /*length*/) {
  const auto number = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(value));
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
      if (number == SQL_OV_ODBC2 || number == SQL_OV_ODBC3) env->odbcVersion = static_cast<int32_t>(number);
      break;
    case SQL_ATTR_CONNECTION_POOLING:
      if (number >= 0 && number <= 2) env->connectionPooling = static_cast<uint32_t>(number);
      break;
    case SQL_ATTR_CP_MATCH:
      if (number == 0 || number == 1) env->cpMatch = static_cast<uint32_t>(number);
      break;
    case SQL_ATTR_OUTPUT_NTS:
      if (number == 0 || number == 1) env->outputNts = static_cast<int32_t>(number);
      break;
    default:
      break;
  }
  return SQL_SUCCESS;
}

SQLRETURN DoGetEnvAttr(OdbcEnv *env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER /*bufferLength*/,
                       SQLINTEGER * /*outLength*/) {
  if (value == nullptr) return SQL_SUCCESS;
  auto *out = static_cast<int32_t *>(value);
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
      *out = env->odbcVersion;
      break;
    case SQL_ATTR_CONNECTION_POOLING:
      *out = static_cast<int32_t>(env->connectionPooling);
      break;
    case SQL_ATTR_CP_MATCH:
      *out = static_cast<int32_t>(env->cpMatch);
      break;
    case SQL_ATTR_OUTPUT_NTS:
      *out = env->outputNts;
      break;
    case kEnvAttr1056:
      *out = 2;
      break;
    default:
      break;
  }
  return SQL_SUCCESS;
}
