// ConnGetTypeInfoColumn (see typeinfo.h).
#include "odbc/handles/diag.h"
#include "odbc/core/handle_ops.h"

#include <sqlext.h>

#include "drv_jdbc/agent_ops.h"
#include "odbc/exec/fetch.h"
#include "odbc/core/objects.h"
#include "odbc/handles/stmt.h"
#include "util/errnums.h"

namespace {

// One attempt on a fresh auxiliary statement.
SQLRETURN ReadColumn(OdbcConn *conn, uint16_t column, int16_t sqlType, char *buffer,
                     int64_t bufferLength, int64_t *outLength) {
  OdbcStmt *stmt = StmtAlloc(conn);
  if (stmt == nullptr) return SQL_ERROR;
  SQLRETURN result = SQL_ERROR;
  const AgentOps *ops = stmt->holder != nullptr ? stmt->holder->table : nullptr;
  if (ops != nullptr && ops->DRV_DDTypeInfo != nullptr &&
      ops->DRV_DDTypeInfo(stmt->agentStmt, sqlType) == 0) {
    // DRV_DDTypeInfo is called on the agent's statement directly, not through an execute call of
    // the driver, so the statement is marked active and executed by hand before the fetch.
    stmt->state = STMT_STATE_ACTIVE;
    stmt->flags = static_cast<uint16_t>(stmt->flags | STMT_EXECUTED);
    // One row is fetched; SQL_NO_DATA passes out unchanged so that the caller can try the twin.
    result = StmtFetchRow(stmt);
    if (result == SQL_SUCCESS)
      result = StmtGetData(stmt, column, SQL_C_CHAR, buffer, bufferLength, outLength);
  }
  StmtClose(stmt);
  StmtFree(stmt);
  return result;
}

// Returns the type itself when it is not a wide one, which the caller reads as no second attempt.
int16_t NarrowTwin(int16_t sqlType) {
  switch (sqlType) {
    case SQL_WCHAR: return SQL_CHAR;
    case SQL_WVARCHAR: return SQL_VARCHAR;
    case SQL_WLONGVARCHAR: return SQL_LONGVARCHAR;
    default: return sqlType;
  }
}

}  // namespace

SQLRETURN ConnGetTypeInfoColumn(OdbcConn *conn, uint16_t column, int16_t sqlType, char *buffer,
                                int64_t bufferLength, int64_t *outLength) {
  if (conn->state != CONN_STATE_CONNECTED) {
    return DiagFail(conn, ERR_NOT_CONNECTED);
  }
  SQLRETURN result = ReadColumn(conn, column, sqlType, buffer, bufferLength, outLength);
  const int16_t twin = NarrowTwin(sqlType);
  // SQL_WVARCHAR without a row is asked again as SQL_VARCHAR on a new statement, and that result
  // replaces the first. SQL_SUCCESS_WITH_INFO is kept, since the text was found and merely cut.
  if (twin != sqlType && (result == SQL_NO_DATA || result == SQL_ERROR))
    result = ReadColumn(conn, column, twin, buffer, bufferLength, outLength);
  return result;
}
