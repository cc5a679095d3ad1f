// Cursor names and row count (see cursorname.h).
#include "odbc/handles/cursorname.h"

#include <cstdio>

#include "drv_jdbc/agent_codes.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/stmt.h"
#include "odbc/core/trace.h"
#include "util/coldesc.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/heap_ptr.h"
#include "util/str.h"

namespace {

constexpr int32_t kFirstNameBuffer = 128;   // bytes of the first question
constexpr int32_t kLastNameBuffer = 65536;
constexpr size_t kGeneratedNameSize = 24;   // "SQL_CUR" and a 32-bit number  // the agent reports lengths in 16 bits

const AgentOps *OpsOf(const OdbcStmt *stmt) {
  return stmt->holder != nullptr ? stmt->holder->table : nullptr;
}

// Drops the agent statement's pending messages (for an answer that becomes
// a diagnostic of the driver's own).
void DiscardAgentMessages(const OdbcStmt *stmt) {
  const AgentOps *ops = OpsOf(stmt);
  if (ops == nullptr || ops->DRV_GetErrors == nullptr) return;
  AgentErrorTexts batch{};
  (void)ops->DRV_GetErrors(stmt->agentStmt, &batch);
  StrList_Free(&batch);
}

// The agent's cursor name of the current result in a heap buffer of ours
// (*out, the caller frees it), asked again with a larger buffer while the
// agent answers that it did not fit. 0 or the agent's error number.
int32_t AskAgentName(const OdbcStmt *stmt, char **out) {
  const AgentOps *ops = OpsOf(stmt);
  if (ops == nullptr || ops->DRV_GetCursorName == nullptr) return ERR_GENERAL;
  for (int32_t size = kFirstNameBuffer;; size *= 4) {
    HeapText buffer(static_cast<char *>(heap_Malloc(static_cast<size_t>(size))));
    if (buffer.get() == nullptr) return ERR_NO_MEMORY;
    buffer.get()[0] = '\0';
    uint16_t length = 0;
    int32_t rc = ops->DRV_GetCursorName(stmt->agentStmt, buffer.get(), size, &length);
    if (rc == ERR_TRUNCATED && size < kLastNameBuffer) continue;
    if (rc == ERR_TRUNCATED) rc = 0;  // longer than any length the agent reports
    if (rc != 0) return rc;
    *out = buffer.release();
    return 0;
  }
}

}  // namespace

int32_t StmtApplyCursorName(OdbcStmt *stmt) {
  if (stmt->cursorName == nullptr) return 0;
  const AgentOps *ops = OpsOf(stmt);
  if (ops == nullptr || ops->DRV_SetCursorName == nullptr) return ERR_GENERAL;
  const int32_t rc = ops->DRV_SetCursorName(stmt->agentStmt, stmt->cursorName);
  if (rc != 0) StmtCollectMessages(stmt);
  return rc;
}

void StmtFreeCursorName(OdbcStmt *stmt) {
  heap_Free(stmt->cursorName);
  stmt->cursorName = nullptr;
}

int32_t StmtGetRowCount(OdbcStmt *stmt, int64_t *out) {
  const AgentOps *ops = OpsOf(stmt);
  if (ops == nullptr || ops->DRV_GetInfo == nullptr) return ERR_GENERAL;
  int32_t count = 0;
  uint16_t length = 0;
  const int32_t rc = ops->DRV_GetInfo(stmt->agentStmt, AGENT_STMT_ROW_COUNT, &count, sizeof count, &length);
  if (rc != 0) return rc;
  if (out != nullptr) *out = count;
  return 0;
}

SQLRETURN DoGetCursorName(OdbcStmt *stmt, SQLPOINTER buffer, SQLSMALLINT bufferLength,
                          SQLSMALLINT *nameLength, char mode) {
  if (bufferLength < 0) {
    return DiagFail(stmt, ERR_BAD_LENGTH);
  }
  HeapText asked;
  char generated[kGeneratedNameSize];
  const char *name = stmt->cursorName;
  if (name == nullptr) {
    const int32_t rc = AskAgentName(stmt, asked.out());
    if (rc == ERR_FUNCTION_SEQUENCE || (rc == 0 && asked.get()[0] == '\0')) {
      asked.reset();
      DiscardAgentMessages(stmt);
      // ODBC 2 has no name to give; ODBC 3 generates one, "SQL_CUR" and the
      // statement's number on its connection (unique there, the same on
      // every call).
      const OdbcEnv *env = stmt->conn->env;
      if (env == nullptr || env->odbcVersion < 3) {
        return DiagFail(stmt, ERR_NO_CURSOR_NAME);
      }
      snprintf(generated, sizeof generated, "SQL_CUR%u", static_cast<unsigned>(stmt->number));
      name = generated;
    } else if (rc != 0) {
      stmt->errorNumber = rc;
      StmtCollectMessages(stmt);
      return SQL_ERROR;
    } else {
      name = asked.get();
    }
  }
  int32_t cut = 0;
  if (mode == 'W') {
    cut = utf8_ToWideBufB(name, static_cast<SQLWCHAR *>(buffer), 2 * static_cast<int32_t>(bufferLength),
                          nameLength);
  } else {
    cut = str_CopyOutFull(name, static_cast<char *>(buffer), bufferLength, nameLength);
  }
  if (buffer != nullptr && cut != 0) {
    return DiagWarn(stmt, ERR_TRUNCATED);
  }
  return SQL_SUCCESS;
}

SQLRETURN DoSetCursorName(OdbcStmt *stmt, SQLCHAR *name, SQLSMALLINT nameLength, char /*mode*/) {
  if (nameLength < 0 && nameLength != SQL_NTS) {
    return DiagFail(stmt, ERR_BAD_LENGTH);
  }
  HeapText copy;
  if (str_DupLen(copy.out(), reinterpret_cast<const char *>(name), nameLength) != STR_OK) {
    return DiagFail(stmt, ERR_NO_MEMORY);
  }
  if (TRC_On()) TRC_Printf("SetCursorName [%s]\n", copy.get());
  const AgentOps *ops = OpsOf(stmt);
  const int32_t rc = ops != nullptr && ops->DRV_SetCursorName != nullptr
                         ? ops->DRV_SetCursorName(stmt->agentStmt, copy.get())
                         : ERR_GENERAL;
  if (rc != 0) {
    // A name the agent refused is not kept.
    stmt->errorNumber = rc;
    StmtCollectMessages(stmt);
    return SQL_ERROR;
  }
  heap_Free(stmt->cursorName);
  stmt->cursorName = copy.release();
  return SQL_SUCCESS;
}

SQLRETURN DoRowCount(OdbcStmt *stmt, SQLLEN *rowCount) {
  int64_t count = 0;
  const int32_t rc = StmtGetRowCount(stmt, &count);
  if (rc != 0) {
    stmt->errorNumber = rc;
    StmtCollectMessages(stmt);
    return SQL_ERROR;
  }
  if (rowCount != nullptr) *rowCount = count;
  return SQL_SUCCESS;
}
