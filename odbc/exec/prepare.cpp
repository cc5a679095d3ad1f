// The common prepare and the handlers of SQLPrepare, SQLExecDirect,
// SQLMoreResults, SQLNumResultCols, SQLNumParams, SQLParamOptions and
// SQLNativeSql (their entry points are in odbc/entry/entry_stmt.cpp). See
// prepare.h.
#include "odbc/exec/prepare.h"

#include <cstring>

#include "drv_jdbc/agent_codes.h"
#include "odbc/desc/bind.h"
#include "odbc/core/handle_ops.h"
#include "odbc/desc/describe.h"
#include "util/errtable.h"
#include "odbc/exec/execute.h"
#include "odbc/core/trace.h"
#include "scrs/cursor/cursor_state.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/str.h"

namespace {

constexpr int32_t kNativeSqlFirst = 1024;  // first scratch size asked of the agent

const AgentOps *OpsOf(const OdbcStmt *stmt) {
  return stmt->holder != nullptr ? stmt->holder->table : nullptr;
}

// Asks the agent again for the options the application requested, after the
// previous prepare had them lowered.
void RequestOptionsAgain(OdbcStmt *stmt, const AgentOps *ops) {
  CursorState *cs = &stmt->cursorState;
  if ((cs->flags & CSF_DOWNGRADED) == 0) return;
  if (ops->DRV_SetOption != nullptr) {
    int32_t type = static_cast<int32_t>(cs->requestedCursorType);
    if (ops->DRV_SetOption(stmt->agentStmt, AGENT_STMT_CURSOR_TYPE, &type) == 0) {
      cs->cursorType = static_cast<int32_t>(cs->requestedCursorType);
    }
    int32_t concurrency = static_cast<int32_t>(cs->requestedConcurrency);
    if (ops->DRV_SetOption(stmt->agentStmt, AGENT_STMT_CONCURRENCY, &concurrency) == 0) {
      cs->concurrency = cs->requestedConcurrency;
    }
  }
  cs->flags = static_cast<uint16_t>(cs->flags & ~CSF_DOWNGRADED);
}

// A mixed cursor (keyset-driven with a keyset size) keeps the keys of a
// window only and so has no bookmarks: with bookmarks on, the statement runs
// as a keyset-driven cursor over the whole result, keyset size 0, as the
// keyset-driven capabilities promise. True when the size was lowered (01S02
// for the prepare); it stays 0 until the application sets it again.
bool KeepWholeKeysetForBookmarks(OdbcStmt *stmt, const AgentOps *ops) {
  CursorState *cs = &stmt->cursorState;
  if (cs->cursorType != CS_KEYSET_DRIVEN || cs->keysetSize <= 0 || cs->useBookmarks == 0) return false;
  int32_t whole = 0;
  if (ops->DRV_SetOption == nullptr ||
      ops->DRV_SetOption(stmt->agentStmt, agent_StmtOptionCode(SQL_KEYSET_SIZE), &whole) != 0)
    return false;
  cs->keysetSize = 0;
  return true;
}

// Reads an option back; true when the agent answered with another value.
bool OptionChanged(OdbcStmt *stmt, const AgentOps *ops, uint32_t code, int32_t current, int32_t *value) {
  if (ops->DRV_GetInfo == nullptr) return false;
  uint16_t length = 0;
  if (ops->DRV_GetInfo(stmt->agentStmt, code, value, sizeof *value, &length) != 0) return false;
  return *value != current;
}

// Counts the parameter kinds by description name; stops at the first
// description whose kind the agent cannot tell.
void ClassifyParams(OdbcStmt *stmt) {
  stmt->inCount = stmt->outCount = stmt->inOutCount = 0;
  stmt->unresolvedKinds = 0;
  for (uint16_t i = 0; i < stmt->paramCount; ++i) {
    const char *name = stmt->paramDescs[i].name;
    if (name[0] == '*' && name[1] == 'U') {
      stmt->unresolvedKinds = 1;
      return;
    }
    if (name[0] == '*' && name[1] == 'O') {
      ++stmt->outCount;
    } else if (name[0] == '*' && name[1] == 'B') {
      ++stmt->inOutCount;
    } else {
      ++stmt->inCount;
    }
  }
}

// Copies a statement text argument; 0 or an error number. Text that is not
// well-formed UTF-8 is refused: the back end would get it changed.
int32_t CopyText(const SQLCHAR *text, SQLINTEGER length, char **out) {
  *out = nullptr;
  if (text == nullptr || (length < 0 && length != SQL_NTS)) return ERR_BAD_LENGTH;
  if (str_DupLen(out, reinterpret_cast<const char *>(text), length) != STR_OK) return ERR_NO_MEMORY;
  if (!utf8_IsWellFormed(*out, strlen(*out))) {
    heap_Free(*out);
    *out = nullptr;
    return ERR_BAD_TEXT;
  }
  if (TRC_On()) TRC_Printf("  [%s]", *out);
  return 0;
}

// The agent's native form of a text into a heap scratch buffer that grows
// until the text fits (or the largest size is reached). 0 or ERR_TRUNCATED with
// *out set (the caller frees it), or the agent's error number.
int32_t AskNativeSql(OdbcConn *conn, const char *text, char **out) {
  *out = nullptr;
  const AgentOps *ops = conn->holder.table;
  if (ops == nullptr || ops->DRV_NativeSql == nullptr) return ERR_NOT_CAPABLE;
  int32_t size = kNativeSqlFirst;
  for (;;) {
    char *scratch = static_cast<char *>(heap_Calloc(static_cast<size_t>(size) + 1, 1));
    if (scratch == nullptr) return ERR_NO_MEMORY;
    uint16_t length = 0;
    const int32_t rc = ops->DRV_NativeSql(conn->agentConn, text, scratch, size, &length);
    if (rc == ERR_TRUNCATED && size < kNativeSqlMax) {
      heap_Free(scratch);
      size = size * 4 < kNativeSqlMax ? size * 4 : kNativeSqlMax;
      continue;
    }
    if (rc != 0 && rc != ERR_TRUNCATED) {
      heap_Free(scratch);
      return rc;
    }
    *out = scratch;
    return rc;
  }
}

}  // namespace

int32_t SqlIsQuery(const char *text) {
  static const char kSelect[] = "SELEC";
  for (int i = 0; i < 5; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kSelect[i]) return 0;
  }
  return 1;
}

int32_t SqlIsSearchedChange(const char *text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  for (const char *word : {"UPDATE", "DELETE"}) {
    size_t i = 0;
    while (word[i] != '\0' && (text[i] & ~0x20) == word[i]) ++i;
    if (word[i] != '\0') continue;
    const char after = text[i];
    const bool identifier = (after >= 'A' && after <= 'Z') || (after >= 'a' && after <= 'z') ||
                            (after >= '0' && after <= '9') || after == '_' || after == '$' ||
                            (after & 0x80) != 0;
    if (!identifier) return 1;
  }
  return 0;
}

int32_t SqlIsEmpty(const char *text) {
  const char *p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') ++p;
    if (p[0] == '-' && p[1] == '-') {
      while (*p != '\0' && *p != '\n') ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      const char *end = std::strstr(p + 2, "*/");
      if (end == nullptr) return 1;
      p = end + 2;
    } else {
      return *p == '\0' ? 1 : 0;
    }
  }
}

SQLRETURN StmtPrepareText(OdbcStmt *stmt, const char *text) {
  StmtClose(stmt);
  StmtFreeDescriptions(stmt);
  // Until the agent accepts the new text nothing is prepared.
  stmt->flags = static_cast<uint16_t>(stmt->flags & ~STMT_PREPARED);
  const AgentOps *ops = OpsOf(stmt);
  if (ops == nullptr || ops->DRV_Prepare == nullptr || ops->DRV_DescribeParams == nullptr) {
    return DiagFail(stmt, ERR_NOT_CAPABLE);
  }
  RequestOptionsAgain(stmt, ops);
  const bool keysLowered = KeepWholeKeysetForBookmarks(stmt, ops);

  if (const int32_t rc = ops->DRV_Prepare(stmt->agentStmt, text); rc != 0) {
    StmtCollectMessages(stmt);
    return DiagFail(stmt, rc);
  }
  bool withInfo = keysLowered;
  int32_t info = keysLowered ? ERR_OPTION_CHANGED : 0;
  // A cursor name set before the prepare belongs to the new statement too.
  if (const int32_t rc = StmtApplyCursorName(stmt); rc != 0) {
    withInfo = true;
    info = rc;
  }

  CursorState *cs = &stmt->cursorState;
  cs->requestedCursorType = static_cast<uint32_t>(cs->cursorType);
  cs->requestedConcurrency = cs->concurrency;
  int32_t value = 0;
  if (cs->cursorType != CS_FORWARD_ONLY &&
      OptionChanged(stmt, ops, AGENT_STMT_CURSOR_TYPE, cs->cursorType, &value)) {
    cs->cursorType = value;
    cs->flags |= CSF_DOWNGRADED;
    withInfo = true;
    info = ERR_OPTION_CHANGED;
  }
  if (cs->concurrency != CS_READ_ONLY &&
      OptionChanged(stmt, ops, AGENT_STMT_CONCURRENCY, static_cast<int32_t>(cs->concurrency), &value)) {
    cs->concurrency = static_cast<uint32_t>(value);
    cs->flags |= CSF_DOWNGRADED;
    withInfo = true;
    info = ERR_OPTION_CHANGED;
  }

  if (const int32_t rc = ops->DRV_DescribeParams(stmt->agentStmt, &stmt->paramCount, &stmt->paramDescs);
      rc != 0) {
    stmt->paramCount = 0;
    stmt->paramDescs = nullptr;
    stmt->errorNumber = rc;
    if (ops->DRV_CloseCursor != nullptr) (void)ops->DRV_CloseCursor(stmt->agentStmt);
    return SQL_ERROR;
  }
  ClassifyParams(stmt);
  stmt->daeState = DAE_NONE;
  stmt->daeScanIndex = 0;
  stmt->daeCurrentItem = 0;
  if (stmt->conn->cn_needbind != 0) stmt->flags = static_cast<uint16_t>(stmt->flags & ~STMT_TYPES_SENT);
  stmt->flags = static_cast<uint16_t>((stmt->flags | STMT_PREPARED) & ~STMT_EXECUTED);
  stmt->currentRow = 0;
  stmt->state = STMT_STATE_ACTIVE;
  stmt->isQuery = SqlIsQuery(text);
  stmt->isSearchedChange = SqlIsSearchedChange(text);
  stmt->rowsFetched = 0;
  if (withInfo) {
    return DiagWarn(stmt, info);
  }
  return SQL_SUCCESS;
}

// --- Handlers ----------------------------------------------------------------

namespace {

// The statement text of SQLPrepare and SQLExecDirect as a heap copy; false
// with the error on the statement for a bad length, no memory, or a text
// that holds no statement: an empty one is a bad length (HY090, as the
// Driver Manager answers a length of 0), one of blanks and comments a syntax
// error (42000).
bool StatementText(OdbcStmt *stmt, SQLCHAR *text, SQLINTEGER length, char **copy) {
  if (const int32_t rc = CopyText(text, length, copy); rc != 0) {
    stmt->errorNumber = rc;
    return false;
  }
  if (SqlIsEmpty(*copy) != 0) {
    stmt->errorNumber = (*copy)[0] == '\0' ? ERR_BAD_LENGTH : ERR_SYNTAX;
    heap_Free(*copy);
    *copy = nullptr;
    return false;
  }
  return true;
}

}  // namespace

SQLRETURN DoPrepare(OdbcStmt *stmt, SQLCHAR *text, SQLINTEGER length, char /*mode*/) {
  char *copy = nullptr;
  if (!StatementText(stmt, text, length, &copy)) return SQL_ERROR;
  const SQLRETURN result = StmtPrepareText(stmt, copy);
  heap_Free(copy);
  return result;
}

SQLRETURN DoExecDirect(OdbcStmt *stmt, SQLCHAR *text, SQLINTEGER length, char /*mode*/) {
  char *copy = nullptr;
  if (!StatementText(stmt, text, length, &copy)) return SQL_ERROR;
  const SQLRETURN prepared = StmtPrepareText(stmt, copy);
  heap_Free(copy);
  if (prepared == SQL_ERROR) return SQL_ERROR;
  const int32_t prepareInfo = prepared == SQL_SUCCESS_WITH_INFO ? stmt->errorNumber : 0;

  SQLRETURN result;
  if (stmt->conn->cn_hasV2DAE != 0) {
    result = StmtExecuteParamsV2(stmt);
  } else {
    result = StmtCheckExecParams(stmt);
    if (result == SQL_SUCCESS) result = StmtExecuteParams(stmt);
  }
  // The prepare's warning stands when the execution has nothing to say.
  if (result == SQL_SUCCESS && prepareInfo != 0 && stmt->errorNumber == 0) {
    return DiagWarn(stmt, prepareInfo);
  }
  return result;
}

SQLRETURN DoMoreResults(OdbcStmt *stmt) {
  if (stmt->state != STMT_STATE_ACTIVE) return SQL_NO_DATA;
  if (stmt->conn->cn_hasMoreRes == 0) {
    stmt->errorNumber = 0;
    return SQL_NO_DATA;
  }
  StmtFreeResult(stmt);
  StmtFreeColDescs2(stmt);
  SCS_PositionSet(&stmt->cursorState, CS_BEFORE_START);
  const AgentOps *ops = OpsOf(stmt);
  if (ops == nullptr || ops->DRV_MoreResults == nullptr) {
    return DiagFail(stmt, ERR_NOT_CAPABLE);
  }
  int32_t r = ops->DRV_MoreResults(stmt->agentStmt);
  stmt->errorNumber = r;
  bool cut = false;  // an output was cut to its buffer: 01004 with the next result
  if (r == ERR_OUTPUT_PARAMETERS) {
    if (stmt->outCount > 0 || stmt->inOutCount > 0) {
      const SQLRETURN rc = StmtGetOutParams(stmt);
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
      cut = rc == SQL_SUCCESS_WITH_INFO;
    }
    r = ops->DRV_MoreResults(stmt->agentStmt);
    stmt->errorNumber = r;
  }
  if (r == ERR_NO_MORE_RESULTS) {
    stmt->errorNumber = 0;
    return SQL_NO_DATA;
  }
  if (r != 0) {
    StmtCollectMessages(stmt);
    return SQL_ERROR;
  }
  if (stmt->paramsProcessed != nullptr && stmt->isQuery != 0 &&
      *stmt->paramsProcessed < stmt->paramsetSize) {
    ++*stmt->paramsProcessed;
    // The row of a query's parameter array whose result this is.
    if (stmt->ipd != nullptr && stmt->ipd->arrayStatusPtr != nullptr) {
      uint64_t sent = 0;
      for (uint64_t row = 0; row < stmt->paramsetSize; ++row) {
        if (ParamRowIgnored(stmt, row)) continue;
        if (++sent == *stmt->paramsProcessed) {
          stmt->ipd->arrayStatusPtr[row] = SQL_PARAM_SUCCESS;
          break;
        }
      }
    }
  }
  if (StmtDescribeCols(stmt) == nullptr) return SQL_ERROR;
  return cut ? DiagWarn(stmt, ERR_TRUNCATED) : SQL_SUCCESS;
}

SQLRETURN DoNumResultCols(OdbcStmt *stmt, SQLSMALLINT *count) {
  const int32_t e = StmtNumResultCols(stmt, count);
  if (e == 0) return SQL_SUCCESS;
  return DiagFail(stmt, e);
}

SQLRETURN DoNumParams(OdbcStmt *stmt, SQLSMALLINT *count) {
  const int32_t e = StmtNumParams(stmt, count);
  if (e == 0) return SQL_SUCCESS;
  return DiagFail(stmt, e);
}

SQLRETURN DoParamOptions(OdbcStmt *stmt, SQLULEN rows, SQLULEN *processed) {
  // The paramset size, as SQL_ATTR_PARAMSET_SIZE: pending values are read by it.
  if (StmtRefuseWhileDataPending(stmt)) return SQL_ERROR;
  const int32_t e = StmtSetParamArray(stmt, rows, processed);
  if (e == 0) return SQL_SUCCESS;
  return DiagFail(stmt, e);
}

SQLRETURN DoNativeSql(OdbcConn *conn, SQLCHAR *text, SQLINTEGER length, SQLPOINTER buffer,
                      SQLINTEGER bufferLength, SQLINTEGER *outLength, char mode) {
  if ((length < 0 && length != SQL_NTS) || bufferLength < 0) {
    return DiagFail(conn, ERR_BAD_LENGTH);
  }
  char *copy = nullptr;
  if (str_DupLen(&copy, reinterpret_cast<const char *>(text), length) != STR_OK) {
    return DiagFail(conn, ERR_NO_MEMORY);
  }
  char *native = nullptr;
  const int32_t rc = AskNativeSql(conn, copy, &native);
  heap_Free(copy);
  if (native == nullptr) {
    conn->errorNumber = rc;
    ConnCollectMessages(conn, nullptr);
    return SQL_ERROR;
  }

  // Copy-out by the ODBC rule: the full length whatever fits.
  bool cut = rc != 0;
  int64_t full;
  if (mode == 'W') {
    full = utf8_CharCount(native, SQL_NTS);
    if (buffer != nullptr) {
      auto *wide = static_cast<SQLWCHAR *>(buffer);
      if (bufferLength > 0) {
        const int32_t units = utf8_ToWideN(native, wide, SQL_NTS, bufferLength - 1, nullptr);
        wide[units] = 0;
      }
      if (full >= bufferLength) cut = true;
    }
  } else {
    full = static_cast<int64_t>(strlen(native));
    if (buffer != nullptr) {
      if (bufferLength > 0 && str_CopyOut(native, static_cast<char *>(buffer), bufferLength, nullptr) != 0) {
        cut = true;
      }
      if (full >= bufferLength) cut = true;
    }
  }
  heap_Free(native);
  if (outLength != nullptr) *outLength = static_cast<SQLINTEGER>(full);
  if (cut) {
    return DiagWarn(conn, ERR_TRUNCATED);
  }
  conn->errorNumber = 0;
  return SQL_SUCCESS;
}
