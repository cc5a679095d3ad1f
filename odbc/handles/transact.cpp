// Commit and rollback: ConnTransact, the handlers of SQLTransact and
// SQLEndTran for one connection or every connection of an environment (the
// two exports, which choose the descriptor by the handles they are given, are
// in odbc/entry/entry_conn.cpp).
#include "odbc/handles/conn.h"
#include "odbc/core/driver_globals.h"
#include "odbc/core/trace.h"
#include "odbc/handles/diag.h"
#include "util/errnums.h"

SQLRETURN ConnTransact(OdbcConn *conn, int32_t type) {
  if (TRC_On()) TRC_Printf("%s", type == SQL_COMMIT ? "[Commit]" : "[Rollback]");
  if (conn->state != CONN_STATE_CONNECTED) {
    return DiagFail(conn, ERR_NOT_CONNECTED);
  }
  if (type != SQL_COMMIT && type != SQL_ROLLBACK) {
    return DiagFail(conn, ERR_BAD_TRANSACTION_OP);
  }
  // Inside a global transaction only its manager commits or rolls back.
  if (ConnInGlobalTransaction(conn)) return DiagFail(conn, ERR_TRANSACTION_STATE);
  // With autocommit on every statement has already been committed: ODBC
  // makes commit and rollback a successful no-op, while JDBC drivers refuse
  // them (PostgreSQL: "Cannot rollback when autoCommit is enabled").
  if ((conn->flags & CONN_AUTOCOMMIT) != 0) return SQL_SUCCESS;
  const AgentOps &ops = *conn->holder.table;
  conn->errorNumber =
      type == SQL_COMMIT ? ops.DRV_Commit(conn->agentConn) : ops.DRV_Rollback(conn->agentConn);
  if (conn->errorNumber != 0) {
    (void)ConnCollectMessages(conn, nullptr);
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

SQLRETURN DoTransactDbc(OdbcConn *conn, SQLUSMALLINT type) { return ConnTransact(conn, type); }

// Every connection of the environment, on the caller's thread. No call lock
// of the connections is taken: the busy check is the only guard. Each
// connection keeps the error number it had; the environment gets the last
// failure's number, and the agent's messages stay on the connection.
SQLRETURN DoTransactEnv(OdbcEnv *env, SQLUSMALLINT type) {
  if (EnvrHasBusyConnection(env)) {
    return DiagFail(env, ERR_FUNCTION_SEQUENCE);
  }
  bool failed = false;
  for (OdbcConn *conn = env->firstConn; conn != nullptr; conn = conn->next) {
    const int32_t saved = conn->errorNumber;
    conn->errorNumber = 0;
    if (ConnTransact(conn, type) == SQL_ERROR) {
      env->errorNumber = int32_t(conn->errorNumber);
      failed = true;
    }
    conn->errorNumber = saved;
  }
  return failed ? SQL_ERROR : SQL_SUCCESS;
}
