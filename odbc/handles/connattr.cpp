// Connection options and attributes (see connattr.h).
#include "odbc/handles/connattr.h"

#include <cstring>

#include "drv_jdbc/agent_codes.h"
#include "odbc/handles/conn.h"
#include "odbc/core/driver_globals.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/stmtattr.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/str.h"
#include "xa/dtc.h"

namespace {

// ODBC numbers of the options this unit knows by name.
enum : uint32_t {
  OPT_ASYNC_ENABLE = 4,
  OPT_ACCESS_MODE = 101,
  OPT_AUTOCOMMIT = 102,
  OPT_LOGIN_TIMEOUT = 103,
  OPT_TRACE = 104,
  OPT_TRACEFILE = 105,
  OPT_TRANSLATE_DLL = 106,
  OPT_TRANSLATE_OPTION = 107,
  OPT_TXN_ISOLATION = 108,
  OPT_CURRENT_QUALIFIER = 109,
  OPT_ODBC_CURSORS = 110,
  OPT_QUIET_MODE = 111,
  OPT_PACKET_SIZE = 112,
  OPT_CONNECTION_TIMEOUT = 113,
  OPT_CONNECTION_DEAD = 1209,
  OPT_ENLIST_IN_DTC = 1207,
  OPT_FAILOVER_CALLBACK = 1280,
  OPT_FAILOVER_CONTEXT = 1281,
  OPT_AUTO_IPD = 10001,
  OPT_METADATA_ID = 10014,
};

inline constexpr int32_t kTextAnswerMax = 1024;          // agent text answers read into this

const AgentOps &Ops(const OdbcConn *conn) { return *conn->holder.table; }

bool InRange(uint32_t n, uint32_t low, uint32_t high) { return n >= low && n <= high; }

// Integer driver options passed through on set.
bool IsIntDriverOption(uint32_t n) {
  return InRange(n, 1201, 1206) || n == 1208 || n == 1210 || n == 1211 || n == 1213 ||
         InRange(n, 1215, 1219) || n == 1252 || n == 1253 || InRange(n, 1255, 1259) || n == 1262;
}
// Integer driver options read from the agent: the set list, 1207 and 1209.
bool IsIntDriverRead(uint32_t n) { return IsIntDriverOption(n) || n == 1207 || n == 1209; }
bool IsTextDriverOption(uint32_t n) { return n == 1212 || n == 1214 || n == 1254; }
// Options whose value is a text.
bool IsTextOption(uint32_t n) {
  return n == OPT_TRACEFILE || n == OPT_TRANSLATE_DLL || n == OPT_CURRENT_QUALIFIER || IsTextDriverOption(n);
}

bool Connected(const OdbcConn *conn) { return conn->state == CONN_STATE_CONNECTED; }
bool Odbc3(const OdbcConn *conn) { return conn->env != nullptr && conn->env->odbcVersion >= 3; }

// Asks the agent connection one integer; an answer it cannot give drops the
// records the question left (the attribute itself succeeds).
int32_t AskAgent(OdbcConn *conn, uint32_t code, int32_t *value) {
  uint16_t length = 0;
  const int32_t rc = Ops(conn).DRV_GetInfo(conn->agentConn, code, value, 4, &length);
  if (rc != 0 && rc != ERR_NOT_SUPPORTED) {
    AgentErrorTexts dropped{};
    if (Ops(conn).DRV_GetErrors != nullptr) (void)Ops(conn).DRV_GetErrors(conn->agentConn, &dropped);
    StrList_Free(&dropped);
  }
  return rc;
}

// SQL_ATTR_CONNECTION_DEAD: SQL_CD_TRUE when the connection is not open,
// when it was found lost before, or while the agent says its connection is
// closed (JDBC's isClosed, answered without a round trip to the server). A
// connection error (08xxx) on an earlier call only makes it suspect: the
// database itself is then asked once (JDBC's isValid, a bounded round trip),
// since a statement can fail with an 08 state while the session goes on. A
// session that does not answer is lost for good; one that answers is alive
// and no longer suspect. An agent that cannot say whether it is closed
// leaves the answer to the rest; one that cannot check a suspect connection
// gives it up as lost; a question that fails counts as dead.
uint32_t DeadState(OdbcConn *conn) {
  if (!Connected(conn) || conn->linkLost != 0) return SQL_CD_TRUE;
  int32_t closed = 0;
  const int32_t rc = AskAgent(conn, agent_ConnOptionCode(OPT_CONNECTION_DEAD), &closed);
  if (rc == 0 && closed != 0) return SQL_CD_TRUE;
  if (rc != 0 && rc != ERR_NOT_SUPPORTED) return SQL_CD_TRUE;
  if (conn->linkSuspect == 0) return SQL_CD_FALSE;
  int32_t valid = 0;
  if (AskAgent(conn, AGENT_CONN_VALID, &valid) == 0 && valid != 0) {
    conn->linkSuspect = 0;
    return SQL_CD_FALSE;
  }
  conn->linkLost = 1;
  return SQL_CD_TRUE;
}

int32_t SendInt(OdbcConn *conn, uint32_t code, int32_t value) {
  int32_t cell = value;
  return Ops(conn).DRV_SetOption(conn->agentConn, code, &cell);
}

int32_t SendText(OdbcConn *conn, uint32_t code, const char *text) {
  return Ops(conn).DRV_SetOption(conn->agentConn, code, const_cast<char *>(text));
}

// A heap UTF-8 copy of a text argument: mode 'W' converts UTF-16 (length in
// bytes, or SQL_NTS), mode 'A' copies (length in bytes, or SQL_NTS). *out is
// NULL for an absent text. False when out of memory.
bool TextArg(const void *value, int64_t length, char mode, char **out) {
  *out = nullptr;
  if (value == nullptr) return true;
  if (mode == 'W') {
    const int32_t units = length == SQL_NTS ? SQL_NTS : static_cast<int32_t>(length < 0 ? 0 : length / 2);
    *out = utf8_FromWideN(static_cast<const SQLWCHAR *>(value), units);
    return *out != nullptr;
  }
  return str_DupLen(out, static_cast<const char *>(value), length < 0 && length != SQL_NTS ? 0 : length) == 0;
}

// An owned text that frees itself.
struct OwnedText {
  char *text = nullptr;
  OwnedText() = default;
  OwnedText(const OwnedText &) = delete;
  OwnedText &operator=(const OwnedText &) = delete;
  ~OwnedText() { heap_Free(text); }
};

// Replaces *slot by a copy of text (NULL clears). False when out of memory.
bool ReplaceText(char **slot, const char *text) {
  char *copy = nullptr;
  if (text != nullptr && (copy = heap_Strdup(text)) == nullptr) return false;
  heap_Free(*slot);
  *slot = copy;
  return true;
}

// --- Copy-out ---------------------------------------------------------------------

// Copies text into a narrow buffer of size bytes: the whole UTF-8 characters
// within size - 1 bytes and a NUL (nothing for size <= 0). True when the
// text and its NUL fit.
bool CopyNarrow(const char *text, char *out, int64_t size) {
  const auto length = static_cast<int64_t>(std::strlen(text));
  if (out == nullptr || size <= 0) return false;
  if (length < size) {
    std::memcpy(out, text, static_cast<size_t>(length) + 1);
    return true;
  }
  const auto keep =
      static_cast<int64_t>(str_CutUtf8(text, static_cast<size_t>(length), static_cast<size_t>(size - 1)));
  std::memcpy(out, text, static_cast<size_t>(keep));
  out[keep] = '\0';
  return false;
}

// UTF-16 units of a UTF-8 text.
int64_t WideUnits(const char *text) { return utf8_CharCount(text, SQL_NTS); }

// Copies text as UTF-16 into a buffer of size bytes: whole characters within
// size / 2 - 1 units and a NUL unit (nothing below one unit). True when all fit.
bool CopyWide(const char *text, SQLWCHAR *out, int64_t size) {
  const int64_t capacity = size / 2;
  if (out == nullptr || capacity <= 0) return false;
  const int64_t units = WideUnits(text);
  const auto bytes = static_cast<int32_t>(std::strlen(text));
  const int64_t room = units < capacity ? units : capacity - 1;
  const int32_t written = utf8_ToWideN(text, out, bytes, static_cast<int32_t>(room), nullptr);
  out[written] = 0;
  return units < capacity;
}

// --- The get core ---------------------------------------------------------------

enum AnswerKind { ANSWER_NONE, ANSWER_INT, ANSWER_POINTER, ANSWER_TEXT };

// What the get core answers; text points into buffer or into the connection.
struct Answer {
  AnswerKind kind = ANSWER_NONE;
  uint64_t number = 0;
  const char *text = nullptr;
  char buffer[kTextAnswerMax];
};

// Reads an agent text item into answer->buffer.
SQLRETURN ReadAgentText(OdbcConn *conn, uint32_t code, Answer *answer) {
  uint16_t length = 0;
  answer->buffer[0] = '\0';
  const int32_t rc = Ops(conn).DRV_GetInfo(conn->agentConn, code, answer->buffer, kTextAnswerMax, &length);
  if (rc == ERR_NOT_SUPPORTED) return DiagFail(conn, ERR_BAD_OPTION);
  if (rc != 0) return ConnAgentFail(conn, rc);
  answer->buffer[kTextAnswerMax - 1] = '\0';
  answer->kind = ANSWER_TEXT;
  answer->text = answer->buffer;
  return SQL_SUCCESS;
}

SQLRETURN GetCore(OdbcConn *conn, uint32_t option, Answer *answer) {
  auto integer = [answer](uint64_t value) -> SQLRETURN {
    answer->kind = ANSWER_INT;
    answer->number = value;
    return SQL_SUCCESS;
  };
  auto text = [answer](const char *value) -> SQLRETURN {
    answer->kind = ANSWER_TEXT;
    answer->text = value;
    return SQL_SUCCESS;
  };
  switch (option) {
    case OPT_ASYNC_ENABLE: return integer((conn->flags & CONN_ASYNC) != 0 ? 1 : 0);
    case OPT_ACCESS_MODE: return integer((conn->flags & CONN_READ_ONLY) != 0 ? 1 : 0);
    case OPT_AUTOCOMMIT:
      // Inside a global transaction nothing is committed statement by statement.
      if (ConnInGlobalTransaction(conn)) return integer(0);
      return integer((conn->flags & CONN_AUTOCOMMIT) != 0 ? 1 : 0);
    case OPT_LOGIN_TIMEOUT: return integer(conn->loginTimeout);
    case OPT_CONNECTION_DEAD: return integer(DeadState(conn));
    case OPT_TRACE: return integer(0);
    case OPT_TRACEFILE: return text("");
    case OPT_TRANSLATE_DLL:
      if (conn->translateDll == nullptr) return SQL_NO_DATA;
      return text(conn->translateDll);
    case OPT_TRANSLATE_OPTION: return integer(conn->translateOption);
    case OPT_TXN_ISOLATION: return integer(conn->isolation);
    case OPT_CURRENT_QUALIFIER:
      if (Connected(conn)) return ReadAgentText(conn, AGENT_CURRENT_CATALOG, answer);
      return text(conn->presetCatalog != nullptr ? conn->presetCatalog : "");
    case OPT_ODBC_CURSORS: return integer(0);
    case OPT_QUIET_MODE: {
      const intptr_t window = DrvQuietWindow();
      answer->kind = ANSWER_POINTER;
      answer->number = window == DRV_QUIET_UNSET ? 0 : static_cast<uint64_t>(window);
      return SQL_SUCCESS;
    }
    case OPT_PACKET_SIZE: return integer(4096);
    default: break;
  }
  if (IsIntDriverRead(option)) {
    if (!Connected(conn)) return SQL_SUCCESS;  // nothing written
    int32_t value = 0;
    uint16_t length = 0;
    const uint32_t code = agent_ConnOptionCode(static_cast<uint16_t>(option));
    const int32_t rc = Ops(conn).DRV_GetInfo(conn->agentConn, code, &value, 4, &length);
    if (rc == ERR_NOT_SUPPORTED) return DiagFail(conn, ERR_BAD_OPTION);
    if (rc != 0) return ConnAgentFail(conn, rc);
    return integer(static_cast<uint32_t>(value));
  }
  if (IsTextDriverOption(option)) {
    if (!Connected(conn)) return SQL_SUCCESS;
    return ReadAgentText(conn, agent_ConnOptionTextCode(static_cast<uint16_t>(option)), answer);
  }
  return DiagFail(conn, ERR_BAD_OPTION);
}

// --- DTC enlistment ----------------------------------------------------------------

SQLRETURN EnlistInDtc(OdbcConn *conn, void *transaction) {
  if (!Odbc3(conn) || conn->cn_hasXA == 0) return DiagFail(conn, ERR_NOT_SUPPORTED);
  if (!Connected(conn)) return DiagFail(conn, ERR_NOT_CONNECTED);
  if (transaction == nullptr) {
    if (conn->dtcEnlisted == 0) return DiagFail(conn, ERR_TRANSACTION_STATE);
    (void)DTC_ReleaseDispenser(conn->dtcDispenser);
    conn->dtcDispenser = nullptr;
    conn->dtcEnlisted = 0;
    return SQL_SUCCESS;
  }
  if (conn->dtcEnlisted != 0) {
    // Enlisted already. In that same transaction, still in progress: nothing
    // to do. In another one still in progress: the connection cannot leave
    // it before it completes (its branch is prepared and committed on this
    // connection), so the new enlistment is refused. Once the earlier one
    // has completed, the connection moves to the new transaction.
    const int32_t branch = DTC_BranchOf(conn->dtcDispenser, transaction);
    if (branch == DTC_BRANCH_SAME) return SQL_SUCCESS;
    if (branch == DTC_BRANCH_OTHER) return DiagFail(conn, ERR_TRANSACTION_STATE);
    (void)DTC_ReleaseDispenser(conn->dtcDispenser);
    conn->dtcDispenser = nullptr;
    conn->dtcEnlisted = 0;
  }
  if ((DTC_Init() & 0xFFFF) == 0xFFFF) return DiagFail(conn, ERR_DTC_ENLIST);
  if (conn->dtcDispenser != nullptr) {
    (void)DTC_ReleaseDispenser(conn->dtcDispenser);
    conn->dtcDispenser = nullptr;
  }
  // The composed text holds the password: it is never traced.
  const char *parts[] = {"DSN=", conn->dsn, ";UID=", conn->uid, ";PWD=", conn->pwd, ";"};
  size_t size = 1;
  for (const char *part : parts) size += part != nullptr ? std::strlen(part) : 0;
  char *connectString = static_cast<char *>(heap_Malloc(size));
  if (connectString == nullptr) return DiagFail(conn, ERR_NO_MEMORY);
  connectString[0] = '\0';
  for (const char *part : parts) {
    if (part != nullptr) std::strcat(connectString, part);
  }
  conn->dtcDispenser =
      DTC_CreateDispenser(transaction, static_cast<int32_t>(conn->serverHandle), conn->agentConn,
                          &conn->holder, &conn->connLock, &conn->callLock, connectString);
  std::memset(connectString, 0, size);
  heap_Free(connectString);
  if (conn->dtcDispenser == nullptr) return DiagFail(conn, ERR_DTC_ENLIST);
  if (DTC_RMConnect(conn->dtcDispenser) != 0 || DTC_RMEnlist(conn->dtcDispenser) != 0) {
    (void)DTC_ReleaseDispenser(conn->dtcDispenser);
    conn->dtcDispenser = nullptr;
    // The back end's reason, when the agent's XA open or start gave one.
    (void)ConnCollectMessages(conn, nullptr);
    return DiagFail(conn, ERR_DTC_ENLIST);
  }
  conn->dtcEnlisted = 1;
  return SQL_SUCCESS;
}

// --- The set core ---------------------------------------------------------------------

// Catalog on an open connection: refused while a statement holds a result.
SQLRETURN SetCatalog(OdbcConn *conn, const char *name) {
  if (name == nullptr) return DiagFail(conn, ERR_BAD_ARGUMENT);
  if (!Connected(conn)) {
    if (!ReplaceText(&conn->presetCatalog, name)) return DiagFail(conn, ERR_NO_MEMORY);
    conn->presetMask |= CONN_PRESET_CATALOG;
    return SQL_SUCCESS;
  }
  for (const OdbcStmt *stmt = conn->firstStmt; stmt != nullptr; stmt = stmt->next) {
    if ((stmt->flags & STMT_EXECUTED) != 0) return DiagFail(conn, ERR_CURSOR_STATE);
  }
  if (const int32_t rc = SendText(conn, AGENT_SET_CATALOG, name); rc != 0) return ConnAgentFail(conn, rc);
  if (!ReplaceText(&conn->presetCatalog, name) || !ReplaceText(&conn->cn_dbpath, name)) {
    return DiagFail(conn, ERR_NO_MEMORY);
  }
  conn->presetMask |= CONN_PRESET_CATALOG;
  return SQL_SUCCESS;
}

// value is the option's integer or pointer; text its text argument as UTF-8
// (text options only).
SQLRETURN SetCore(OdbcConn *conn, uint32_t option, uint64_t value, const char *text) {
  // Statement attributes set on the connection (the ODBC 2 way, which ODBC 3
  // applications still use) hold for its statements, present and future.
  if (option <= 12 && option != OPT_ASYNC_ENABLE) return ConnSetStmtOption(conn, static_cast<uint16_t>(option), value);
  switch (option) {
    case OPT_ASYNC_ENABLE:
      if (Odbc3(conn)) return DiagFail(conn, ERR_NOT_SUPPORTED);
      if (value != 0) {
        conn->flags = static_cast<int16_t>(conn->flags | CONN_ASYNC);
      } else {
        conn->flags = static_cast<int16_t>(conn->flags & ~CONN_ASYNC);
      }
      return SQL_SUCCESS;
    case OPT_ACCESS_MODE:
      if (Connected(conn)) {
        if (const int32_t rc = SendInt(conn, AGENT_ACCESS_MODE, value != 0 ? 1 : 0); rc != 0) {
          return ConnAgentFail(conn, rc);
        }
      }
      if (value == 1) conn->flags = static_cast<int16_t>(conn->flags | CONN_READ_ONLY);
      if (value == 0) conn->flags = static_cast<int16_t>(conn->flags & ~CONN_READ_ONLY);
      conn->presetAccessMode = static_cast<uint32_t>(value);
      conn->presetMask |= CONN_PRESET_ACCESS_MODE;
      return SQL_SUCCESS;
    case OPT_AUTOCOMMIT:
      if (Connected(conn)) {
        if (const int32_t rc = SendInt(conn, AGENT_AUTOCOMMIT, value != 0 ? 1 : 0); rc != 0) {
          return ConnAgentFail(conn, rc);
        }
      }
      if (value != 0) {
        conn->flags = static_cast<int16_t>(conn->flags | CONN_AUTOCOMMIT);
      } else {
        conn->flags = static_cast<int16_t>(conn->flags & ~CONN_AUTOCOMMIT);
      }
      conn->presetAutocommit = value != 0 ? 1 : 0;
      conn->presetMask |= CONN_PRESET_AUTOCOMMIT;
      return SQL_SUCCESS;
    case OPT_LOGIN_TIMEOUT: conn->loginTimeout = static_cast<uint32_t>(value); return SQL_SUCCESS;
    case OPT_TRACE:
    case OPT_TRACEFILE:
    case OPT_PACKET_SIZE: return SQL_SUCCESS;
    case OPT_TRANSLATE_DLL:
      if (!ReplaceText(&conn->translateDll, text)) return DiagFail(conn, ERR_NO_MEMORY);
      return SQL_SUCCESS;
    case OPT_TRANSLATE_OPTION: conn->translateOption = static_cast<uint32_t>(value); return SQL_SUCCESS;
    case OPT_TXN_ISOLATION:
      if (Connected(conn)) {
        if (const int32_t rc = SendInt(conn, AGENT_TXN_ISOLATION, static_cast<int32_t>(value)); rc != 0) {
          return ConnAgentFail(conn, rc);
        }
      }
      conn->isolation = static_cast<uint32_t>(value);
      return SQL_SUCCESS;
    case OPT_CURRENT_QUALIFIER: return SetCatalog(conn, text);
    case OPT_QUIET_MODE: DrvSetQuietWindow(static_cast<intptr_t>(value)); return SQL_SUCCESS;
    case OPT_ENLIST_IN_DTC: return EnlistInDtc(conn, reinterpret_cast<void *>(static_cast<uintptr_t>(value)));
    case OPT_FAILOVER_CALLBACK:
    case OPT_FAILOVER_CONTEXT:
      if (!Connected(conn)) return DiagFail(conn, ERR_FUNCTION_SEQUENCE);
      if (conn->cn_hasFailover == 0) return DiagFail(conn, ERR_NOT_CAPABLE);
      if (option == OPT_FAILOVER_CONTEXT) {
        conn->failoverContext = reinterpret_cast<void *>(static_cast<uintptr_t>(value));
        return SQL_SUCCESS;
      }
      if (const int32_t rc = SendInt(conn, AGENT_FAILOVER, value != 0 ? 1 : 0); rc != 0) {
        return ConnAgentFail(conn, rc);
      }
      conn->failoverCallback = reinterpret_cast<FailoverCallback>(static_cast<uintptr_t>(value));
      return SQL_SUCCESS;
    default: break;
  }
  if (IsIntDriverOption(option)) {
    if (!Connected(conn)) return SQL_SUCCESS;
    const int32_t rc = SendInt(conn, agent_ConnOptionCode(static_cast<uint16_t>(option)), static_cast<int32_t>(value));
    if (rc == 0) return SQL_SUCCESS;
    return DiagFail(conn, rc == ERR_NOT_CAPABLE ? ERR_BAD_OPTION : rc);
  }
  if (IsTextDriverOption(option)) {
    if (!Connected(conn)) return SQL_SUCCESS;
    const int32_t rc = SendText(conn, agent_ConnOptionTextCode(static_cast<uint16_t>(option)), text != nullptr ? text : "");
    if (rc == 0) return SQL_SUCCESS;
    (void)ConnCollectMessages(conn, nullptr);
    return DiagFail(conn, rc == ERR_NOT_CAPABLE ? ERR_BAD_OPTION : rc);
  }
  return DiagFail(conn, ERR_BAD_OPTION);
}

// Set with a text argument converted first (length in bytes or SQL_NTS).
SQLRETURN SetWithText(OdbcConn *conn, uint32_t option, const void *value, int64_t length, char mode) {
  if (!IsTextOption(option)) return SetCore(conn, option, reinterpret_cast<uintptr_t>(value), nullptr);
  if (length < 0 && length != SQL_NTS) return DiagFail(conn, ERR_BAD_LENGTH);
  OwnedText text;
  if (!TextArg(value, length, mode, &text.text)) return DiagFail(conn, ERR_NO_MEMORY);
  return SetCore(conn, option, reinterpret_cast<uintptr_t>(value), text.text);
}

void WriteInt32(void *out, uint64_t value) {
  const auto v = static_cast<uint32_t>(value);
  std::memcpy(out, &v, sizeof v);
}
void WriteInt64(void *out, uint64_t value) { std::memcpy(out, &value, sizeof value); }

// A text answer copied out into size bytes; full length (bytes narrow, units
// x 2 wide) into *outLength when given. 01004 with SQL_SUCCESS_WITH_INFO when
// cut; a size below 0 is refused (HY090) before anything is written.
SQLRETURN CopyText(OdbcConn *conn, const char *text, void *out, int64_t size, SQLINTEGER *outLength,
                   char mode) {
  if (size < 0) return DiagFail(conn, ERR_BAD_LENGTH);
  bool fits = true;
  if (mode == 'W') {
    if (outLength != nullptr) *outLength = static_cast<SQLINTEGER>(WideUnits(text) * 2);
    if (out != nullptr) fits = CopyWide(text, static_cast<SQLWCHAR *>(out), size);
  } else {
    if (outLength != nullptr) *outLength = static_cast<SQLINTEGER>(std::strlen(text));
    if (out != nullptr) fits = CopyNarrow(text, static_cast<char *>(out), size);
  }
  if (fits) return SQL_SUCCESS;
  return DiagWarn(conn, ERR_TRUNCATED);
}

}  // namespace

// --- Statement options at connection level -----------------------------------------

SQLRETURN ConnSetStmtOption(OdbcConn *conn, uint16_t option, uint64_t value) {
  CursorState &defaults = conn->cursorDefaults;
  switch (option) {
    case 0: conn->queryTimeoutDefault = static_cast<uint32_t>(value); break;
    case 1: conn->maxRowsDefault = value; break;
    case 2: conn->noScanDefault = static_cast<uint32_t>(value); break;
    case 3: conn->maxLengthDefault = value; break;
    case 5: conn->bindTypeDefault = static_cast<uint32_t>(value); break;
    case 6: defaults.cursorType = static_cast<int32_t>(value); break;
    case 7: defaults.concurrency = static_cast<uint32_t>(value); break;
    case 8: defaults.keysetSize = static_cast<int32_t>(value); break;
    case 9: defaults.rowsetSize = static_cast<int32_t>(value); break;
    case 10: defaults.simulateCursor = static_cast<uint32_t>(value); break;
    case 11: defaults.retrieveData = static_cast<uint32_t>(value); break;
    case 12: defaults.useBookmarks = value != 0 ? 1 : 0; break;
    default: return DiagFail(conn, ERR_BAD_OPTION);
  }
  conn->stmtDefaultsSet = static_cast<uint16_t>(conn->stmtDefaultsSet | (1u << option));
  // Every statement gets the value: a warning on one does not leave the
  // others with their old setting. The call reports on the connection.
  SQLRETURN result = SQL_SUCCESS;
  for (OdbcStmt *stmt = conn->firstStmt; stmt != nullptr; stmt = stmt->next) {
    const SQLRETURN rc = StmtSetOption(stmt, option, value);
    if (rc == SQL_SUCCESS) continue;
    conn->errorNumber = int32_t(stmt->errorNumber);
    if (rc == SQL_SUCCESS_WITH_INFO) {
      result = SQL_SUCCESS_WITH_INFO;
      continue;
    }
    return rc;
  }
  return result;
}

void ConnApplyStmtDefaults(OdbcConn *conn, OdbcStmt *stmt) {
  const CursorState &defaults = conn->cursorDefaults;
  for (uint16_t option = 0; option <= 12; ++option) {
    if ((conn->stmtDefaultsSet & (1u << option)) == 0) continue;
    uint64_t value = 0;
    switch (option) {
      case 0: value = conn->queryTimeoutDefault; break;
      case 1: value = conn->maxRowsDefault; break;
      case 2: value = conn->noScanDefault; break;
      case 3: value = conn->maxLengthDefault; break;
      case 5: value = conn->bindTypeDefault; break;
      case 6: value = static_cast<uint64_t>(defaults.cursorType); break;
      case 7: value = defaults.concurrency; break;
      case 8: value = static_cast<uint64_t>(defaults.keysetSize); break;
      case 9: value = static_cast<uint64_t>(defaults.rowsetSize); break;
      case 10: value = defaults.simulateCursor; break;
      case 11: value = defaults.retrieveData; break;
      case 12: value = defaults.useBookmarks; break;
      default: continue;
    }
    // What the statement cannot take it settles as it would for the
    // application; there is no call to report a warning on.
    (void)StmtSetOption(stmt, option, value);
  }
  stmt->errorNumber = 0;
}

// --- Settings chosen before the connect ------------------------------------------------

void ConnApplyPresetSettings(OdbcConn *conn) {
  if (conn->state != CONN_STATE_CONNECTED) return;
  int32_t rc = 0;
  if ((conn->presetMask & CONN_PRESET_AUTOCOMMIT) != 0) {
    rc = SendInt(conn, AGENT_AUTOCOMMIT, conn->presetAutocommit != 0 ? 1 : 0);
    if (rc == 0) {
      conn->flags = static_cast<int16_t>(conn->presetAutocommit != 0 ? conn->flags | CONN_AUTOCOMMIT
                                                                     : conn->flags & ~CONN_AUTOCOMMIT);
    }
  }
  if (rc == 0 && (conn->presetMask & CONN_PRESET_ACCESS_MODE) != 0) {
    rc = SendInt(conn, AGENT_ACCESS_MODE, conn->presetAccessMode != 0 ? 1 : 0);
    if (rc == 0 && conn->presetAccessMode == 1) conn->flags = static_cast<int16_t>(conn->flags | CONN_READ_ONLY);
    if (rc == 0 && conn->presetAccessMode == 0) conn->flags = static_cast<int16_t>(conn->flags & ~CONN_READ_ONLY);
  }
  if (rc == 0 && (conn->presetMask & CONN_PRESET_CATALOG) != 0 && conn->presetCatalog != nullptr) {
    rc = SendText(conn, AGENT_SET_CATALOG, conn->presetCatalog);
  }
  if (rc == 0) return;
  // The application never runs in a mode it did not ask for.
  conn->errorNumber = rc;
  (void)ConnCollectMessages(conn, nullptr);
  (void)Ops(conn).DRV_Disconnect(conn->agentConn);
  (void)Ops(conn).DRV_FreeServer(conn->serverHandle);
  conn->serverHandle = 0;
  conn->agentConn = 0;
  conn->state = CONN_STATE_ALLOCATED;
  if (conn->opTable.kind == 1) conn->opTable = OpTable{};  // the rows were the agent's
}

// --- Handlers -------------------------------------------------------------------------------

SQLRETURN DoSetConnectOption(OdbcConn *conn, SQLUSMALLINT option, SQLULEN value, char mode) {
  return SetWithText(conn, option, reinterpret_cast<const void *>(static_cast<uintptr_t>(value)), SQL_NTS,
                     mode);
}

SQLRETURN DoGetConnectOption(OdbcConn *conn, SQLUSMALLINT option, SQLPOINTER value, char mode) {
  Answer answer;
  const SQLRETURN rc = GetCore(conn, option, &answer);
  if (rc != SQL_SUCCESS || value == nullptr) return rc;
  switch (answer.kind) {
    case ANSWER_NONE: return SQL_SUCCESS;
    case ANSWER_INT: WriteInt32(value, answer.number); return SQL_SUCCESS;
    case ANSWER_POINTER: WriteInt64(value, answer.number); return SQL_SUCCESS;
    case ANSWER_TEXT: return CopyText(conn, answer.text, value, kConnOptionTextMax, nullptr, mode);
  }
  return SQL_SUCCESS;
}

SQLRETURN DoSetConnectAttr(OdbcConn *conn, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                           char mode) {
  const auto n = static_cast<uint32_t>(attribute);
  if (attribute < 0) return DiagFail(conn, ERR_BAD_OPTION);
  if (n == OPT_ASYNC_ENABLE) {
    conn->asyncEnable = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    for (OdbcStmt *stmt = conn->firstStmt; stmt != nullptr; stmt = stmt->next) {
      stmt->asyncEnable = conn->asyncEnable;
    }
    return SQL_SUCCESS;
  }
  if (n == OPT_CONNECTION_TIMEOUT || n == OPT_AUTO_IPD || n == OPT_METADATA_ID) {
    return DiagFail(conn, ERR_NOT_SUPPORTED);
  }
  const bool passes = n <= 12 || InRange(n, 101, 112) || n == OPT_ENLIST_IN_DTC ||
                      n == OPT_FAILOVER_CALLBACK || n == OPT_FAILOVER_CONTEXT;
  if (!passes || n == 9 || n == 13) return DiagFail(conn, ERR_BAD_OPTION);
  return SetWithText(conn, n, value, length, mode);
}

SQLRETURN DoGetConnectAttr(OdbcConn *conn, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                           SQLINTEGER *outLength, char mode) {
  const auto n = static_cast<uint32_t>(attribute);
  if (attribute < 0) return DiagFail(conn, ERR_BAD_OPTION);
  switch (n) {
    case 0:
      if (Odbc3(conn)) return DiagFail(conn, ERR_NOT_SUPPORTED);
      if (value != nullptr) WriteInt32(value, conn->queryTimeoutDefault);
      return SQL_SUCCESS;
    case OPT_ASYNC_ENABLE:
      if (value != nullptr) WriteInt64(value, conn->asyncEnable);
      return SQL_SUCCESS;
    case OPT_CONNECTION_DEAD:
      if (value != nullptr) WriteInt32(value, DeadState(conn));
      return SQL_SUCCESS;
    case OPT_AUTO_IPD:
      if (value != nullptr) WriteInt32(value, 0);
      return SQL_SUCCESS;
    case OPT_CONNECTION_TIMEOUT:
    case OPT_METADATA_ID: return DiagFail(conn, ERR_NOT_SUPPORTED);
    case OPT_TRACEFILE:
    case OPT_TRANSLATE_DLL:
    case OPT_CURRENT_QUALIFIER: {
      Answer answer;
      const SQLRETURN rc = GetCore(conn, n, &answer);
      if (rc != SQL_SUCCESS || answer.kind != ANSWER_TEXT) return rc;
      return CopyText(conn, answer.text, value, bufferLength, outLength, mode);
    }
    default: break;
  }
  if (n == 1 || InRange(n, OPT_ACCESS_MODE, OPT_TRACE) || n == OPT_TRANSLATE_OPTION ||
      n == OPT_TXN_ISOLATION || InRange(n, OPT_ODBC_CURSORS, OPT_PACKET_SIZE)) {
    Answer answer;
    const SQLRETURN rc = GetCore(conn, n, &answer);
    if (rc != SQL_SUCCESS || value == nullptr) return rc;
    if (n == OPT_ODBC_CURSORS || answer.kind == ANSWER_POINTER) {
      WriteInt64(value, answer.number);
    } else if (answer.kind == ANSWER_INT) {
      WriteInt32(value, answer.number);
    }
    return SQL_SUCCESS;
  }
  return DiagFail(conn, ERR_BAD_OPTION);
}
