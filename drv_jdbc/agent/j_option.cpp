// Agent options: DRV_SetOption and the cursor type and concurrency
// negotiation (see j_info.h).
#include <sqlext.h>

#include <cstring>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent/j_bind.h"
#include "drv_jdbc/agent/j_info.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "util/errnums.h"

namespace {

// Routes an option by the class of its code to a connection or statement handler, which keeps the
// value in the record, passes it to Java, or stores it through the cursor layer's hooks. Cursor
// type and concurrency are negotiated first: the agent's information mask says what is offered,
// and a fallback chain supplies the next value to try. ERR_OPTION_CHANGED usually means that a
// substitute was taken, so callers have to tell it apart from a refusal. Each handler stores the
// calling thread's JNIEnv in its record before any Java call.
constexpr jint kFrameSize = 64;

constexpr int32_t kMaxRowsetSize = 100;   // without NoRowsetSizeLimit
constexpr int32_t kMaxKeysetSize = 5000;  // larger keysets are capped silently

// Serves as chain end, as "no such value" and as the bit of the closing pair, so it must stay
// distinct from every real option value and mask bit.
constexpr int32_t kEnd = JDBC_OPTION_END;

// Fallback chains: the value to try after a value the connection does not
// offer. The walk continues from where it stopped (JDBC_OptionFallback).
constexpr int32_t kConcurrencyChain[] = {SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES, SQL_CONCUR_ROWVER,
                                         kEnd};
// Keyset-driven stands twice so that static, too, has something to fall back to. Dynamic tries
// keyset, then static, then keyset again; static tries only keyset. Forward-only is not in the
// chain and so has no substitute.
constexpr int32_t kCursorTypeChain[] = {SQL_CURSOR_DYNAMIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC,
                                        SQL_CURSOR_KEYSET_DRIVEN, kEnd};
// Maps each option value to its bit in the information mask. The closing pair carries kEnd as its
// bit, which is what a lookup of an unknown value returns.
constexpr JdbcOptionPair kConcurrencyPairs[] = {{SQL_CONCUR_READ_ONLY, SQL_SCCO_READ_ONLY},
                                                {SQL_CONCUR_LOCK, SQL_SCCO_LOCK},
                                                {SQL_CONCUR_ROWVER, SQL_SCCO_OPT_ROWVER},
                                                {SQL_CONCUR_VALUES, SQL_SCCO_OPT_VALUES},
                                                {kEnd, kEnd}};
constexpr JdbcOptionPair kCursorTypePairs[] = {{SQL_CURSOR_FORWARD_ONLY, SQL_SO_FORWARD_ONLY},
                                               {SQL_CURSOR_KEYSET_DRIVEN, SQL_SO_KEYSET_DRIVEN},
                                               {SQL_CURSOR_DYNAMIC, SQL_SO_DYNAMIC},
                                               {SQL_CURSOR_STATIC, SQL_SO_STATIC},
                                               {kEnd, kEnd}};

// The negotiation table, ended by a row of option 0.
struct NegotiationRow {
  int32_t option;
  // The information item whose answer is the bit mask of offered values.
  int32_t infoType;
  const int32_t *chain;
  const JdbcOptionPair *pairs;
};
constexpr NegotiationRow kNegotiation[] = {
    {SQL_CONCURRENCY, SQL_SCROLL_CONCURRENCY, kConcurrencyChain, kConcurrencyPairs},
    {SQL_CURSOR_TYPE, SQL_SCROLL_OPTIONS, kCursorTypeChain, kCursorTypePairs},
    {0, 0, nullptr, nullptr},
};

// The integer a value pointer of an integer option points at.
bool IntValue(const void *value, int32_t *out) {
  // A null pointer is reported to the caller instead of being read. The copy needs no particular
  // alignment of the pointer, but always reads four bytes.
  if (value == nullptr) return false;
  std::memcpy(out, value, sizeof *out);
  return true;
}

int ConnSetOption(uint32_t handle, uint32_t code, void *value) {
  auto *conn = static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, handle));
  if (conn == nullptr) return ERR_BAD_ARGUMENT;
  JNIEnv *env = JVM_AttachThread(nullptr);
  if (env == nullptr) return ERR_GENERAL;
  // A JNIEnv is valid only on its own thread, and the connection may be used from another one next
  // time, so the field is refreshed on each call.
  conn->env = env;
  JcLocalFrame frame(env, kFrameSize);
  // Handled ahead of the rest because its value is the text itself, not a pointer to an integer.
  if (code == AGENT_SET_CATALOG) {
    return JC_ConnSetCatalog(conn, conn->connection, static_cast<const char *>(value));
  }
  int32_t v = 0;
  // This switch only admits codes and reads the value; the one below acts. The default there
  // therefore stands for AGENT_TXN_ISOLATION alone, and a code added here needs its own case
  // below.
  switch (code) {
    case AGENT_ODBC_VERSION:
    case AGENT_MULTI_STMT_EMUL:
    case AGENT_AUTOCOMMIT:
    case AGENT_ACCESS_MODE:
    case AGENT_TXN_ISOLATION:
      if (!IntValue(value, &v)) return ERR_BAD_ARGUMENT;
      break;
    default: return ERR_NOT_CAPABLE;
  }
  switch (code) {
    case AGENT_ODBC_VERSION: conn->odbcVersion = v; return 0;
    case AGENT_MULTI_STMT_EMUL: conn->multipleActiveStmts = v != 0 ? 1 : 0; return 0;
    case AGENT_AUTOCOMMIT: return JC_ConnSetAutoCommit(conn, conn->connection, v != 0 ? 1 : 0);
    case AGENT_ACCESS_MODE:
      // Kept for prepare, which refuses changes on a read-only connection;
      // no Java call.
      conn->readOnly = v != 0 ? 1 : 0;
      // The value as given, next to the 0 or 1 form in readOnly.
      conn->accessMode = v;
      return 0;
    default: return JC_ConnSetTransactionIsolation(conn, conn->connection, v);
  }
}

// The statement options the cursor layer's state keeps (its hooks store and
// read them).
bool KeptByCursorState(uint32_t item) {
  // An item listed here is admitted by StmtSetOption and is guaranteed a cursor state and hooks.
  // It also needs a case in that function's last switch, or it would be handled as the compare
  // mode.
  switch (item) {
    case SQL_CURSOR_TYPE:
    case SQL_CONCURRENCY:
    case SQL_KEYSET_SIZE:
    case SQL_ROWSET_SIZE:
    case SQL_SIMULATE_CURSOR:
    case SQL_RETRIEVE_DATA:
    case SQL_USE_BOOKMARKS:
    case AGENT_ATTR_COMPARE_MODE: return true;
    default: return false;
  }
}

int StmtSetOption(uint32_t handle, uint32_t code, void *value) {
  auto *stmt = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, handle));
  if (stmt == nullptr) return ERR_BAD_ARGUMENT;
  JNIEnv *env = JVM_AttachThread(nullptr);
  if (env == nullptr) return ERR_GENERAL;
  stmt->env = env;
  JcLocalFrame frame(env, kFrameSize);
  const uint32_t item = agent_CodeItem(code);
  // Rebuilding the code from its item and comparing refuses codes that share an item number but
  // differ in their other bits.
  if (code != agent_StmtOptionCode(static_cast<uint16_t>(item))) return ERR_NOT_CAPABLE;
  switch (item) {
    case SQL_QUERY_TIMEOUT:
    case SQL_MAX_ROWS:
    case SQL_NOSCAN:
    case SQL_MAX_LENGTH:
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case AGENT_ATTR_KEY_ARRAY: break;
    default:
      if (!KeptByCursorState(item)) return ERR_NOT_CAPABLE;  // 4, 5, 13 and 14 among them
  }
  int32_t v = 0;
  // Read after the item check, so an unsupported option answers ERR_NOT_CAPABLE even when its
  // value is null.
  if (!IntValue(value, &v)) return ERR_BAD_ARGUMENT;
  AgentConnRec *conn = stmt->conn;
  // The cursor options live in the cursor layer's state: without the layer
  // there is none to keep them.
  const AgentCursorHooks *hooks = JDBC_CursorHooks();
  CursorState *cursor = stmt->cursor;
  if (KeptByCursorState(item) && (hooks == nullptr || cursor == nullptr)) return ERR_NOT_CAPABLE;
  // Only for items KeptByCursorState accepts: the test above guarantees hooks and cursor for those
  // and for no others. The hook's answer is dropped.
  const auto store = [&](int32_t settled) {
    (void)hooks->optionSet(cursor, static_cast<int32_t>(item), settled);
  };
  switch (item) {
    case SQL_QUERY_TIMEOUT:
      // Kept for every Java statement prepare makes from now on, and applied
      // at once to the one that exists.
      stmt->queryTimeout = v;
      return stmt->jStmt != nullptr ? JC_StmtSetQueryTimeout(stmt, stmt->jStmt, v) : 0;
    case SQL_MAX_ROWS: {
      // Kept for the fetch, which enforces it, and handed to the Java
      // statement prepare makes (and to the one that exists) as a hint.
      const auto limit = static_cast<uint32_t>(conn->options.MaxRows);
      const auto asked = static_cast<uint32_t>(v);
      // Zero asks for no limit, so it is capped as well. With a limit of 1000, asking 0 or 5000
      // gives 1000 and ERR_OPTION_CHANGED, while 500 is kept; a limit of 0 caps nothing.
      const bool capped = limit != 0 && (asked == 0 || asked > limit);
      stmt->maxRows = capped ? limit : asked;
      if (stmt->jStmt != nullptr) JC_StmtHintMaxRows(stmt, stmt->jStmt, stmt->maxRows);
      return capped ? ERR_OPTION_CHANGED : 0;
    }
    case SQL_NOSCAN: stmt->noScan = v != 0 ? 1 : 0; return 0;
    case SQL_MAX_LENGTH: stmt->maxLength = static_cast<uint32_t>(v); return 0;
    case SQL_CURSOR_TYPE: {
      int rc = JDBC_OptionNegotiate(JDBC_StmtOwnHolder(), conn->handle, SQL_CURSOR_TYPE, &v);
      if (rc != 0 && rc != ERR_OPTION_CHANGED) return rc;
      // The connection can rule out dynamic cursors even where the mask offers them, so this is
      // tested on the negotiated value, before it is stored.
      if (v == SQL_CURSOR_DYNAMIC && conn->dynCursorsAllowed == 0) {
        v = SQL_CURSOR_KEYSET_DRIVEN;
        rc = ERR_OPTION_CHANGED;
      }
      store(v);
      return rc;
    }
    case SQL_CONCURRENCY: {
      const int rc = JDBC_OptionNegotiate(JDBC_StmtOwnHolder(), conn->handle, SQL_CONCURRENCY, &v);
      if (rc == 0 || rc == ERR_OPTION_CHANGED) store(v);
      return rc;
    }
    case SQL_KEYSET_SIZE:
      // Nothing is stored in this case; the size the cursor state already holds remains.
      if (conn->dynCursorsAllowed == 0 && v != 0) return ERR_OPTION_CHANGED;
      // Compared as unsigned, so a negative size counts as a huge one and becomes 5000 too.
      store(static_cast<uint32_t>(v) > kMaxKeysetSize ? kMaxKeysetSize : v);
      return 0;
    case SQL_ROWSET_SIZE: {
      int rc = 0;
      if (conn->options.NoRowsetSizeLimit == 0 && static_cast<uint32_t>(v) > kMaxRowsetSize) {
        v = kMaxRowsetSize;
        rc = ERR_OPTION_CHANGED;
      }
      store(v);
      return rc;
    }
    case SQL_SIMULATE_CURSOR:
    case SQL_RETRIEVE_DATA:
    case SQL_USE_BOOKMARKS: store(v); return 0;
    case SQL_ATTR_ENABLE_AUTO_IPD:
      // Switching the option on describes the parameters at once unless that is already done;
      // switching it off changes nothing.
      if (v != 0 && stmt->paramsDescribed == 0) return JDBC_DescribeParamsAuto(stmt);
      return 0;
    case AGENT_ATTR_KEY_ARRAY:
      // The count is kept in 16 bits: 65535 fits, and 65536 would wrap to 0.
      if (v < 0 || v > UINT16_MAX) return ERR_BAD_ARGUMENT;
      stmt->keyArrayCount = static_cast<uint16_t>(v);
      stmt->flags |= ASF_BIND_NEEDED;
      return 0;
    default:  // AGENT_ATTR_COMPARE_MODE
      if (v != 1 && v != 2) return ERR_BAD_ARGUMENT;
      store(v);
      return 0;
  }
}

}  // namespace

// An option without a row stops at the closing one, giving null chain and pairs and information
// type 0. JDBC_OptionNegotiate reads that as nothing to negotiate.
int32_t JDBC_OptionRowFind(int32_t option, const int32_t **chain, const JdbcOptionPair **pairs) {
  const NegotiationRow *row = kNegotiation;
  while (row->option != 0 && row->option != option) ++row;
  *chain = row->chain;
  *pairs = row->pairs;
  return row->infoType;
}

// Returns the value after the given one, searching from *position, which starts at 0 and is moved
// on. For static, the first call finds index 2, returns keyset and leaves 3; the next finds keyset
// at 3 and returns kEnd. Starting over each time would find keyset at index 1 and alternate with
// static forever.
int32_t JDBC_OptionFallback(int32_t value, const int32_t *chain, int32_t *position) {
  int32_t i = *position;
  while (chain[i] != kEnd && chain[i] != value) ++i;
  if (chain[i] == kEnd) return kEnd;
  *position = i + 1;
  return chain[*position];
}

int32_t JDBC_OptionValueBit(int32_t value, const JdbcOptionPair *pairs) {
  while (pairs->value != kEnd && pairs->value != value) ++pairs;
  return pairs->bit;
}

// Returns 0 if the value can stay, ERR_OPTION_CHANGED after writing a substitute to *value, or an
// error with *value untouched.
int JDBC_OptionNegotiate(const AgentHolder *holder, uint32_t conn, int32_t option, int32_t *value) {
  const int32_t requested = *value;
  const int32_t *chain = nullptr;
  const JdbcOptionPair *pairs = nullptr;
  const int32_t infoType = JDBC_OptionRowFind(option, &chain, &pairs);
  if (chain == nullptr || pairs == nullptr) return 0;
  int32_t bit = JDBC_OptionValueBit(requested, pairs);
  // A value outside the option's values is refused rather than taken.
  if (bit == kEnd) return ERR_BAD_ARGUMENT;
  // The mask is an integer item, asked of the table the statement is bound to.
  const AgentOps *ops = holder != nullptr ? holder->table : nullptr;
  int32_t mask = 0;
  uint16_t maskLength = 0;
  if (ops == nullptr || ops->DRV_GetInfo == nullptr ||
      ops->DRV_GetInfo(conn, agent_GetInfoIntCode(static_cast<uint16_t>(infoType)), &mask,
                       sizeof mask, &maskLength) != 0) {
    // Without an answer about what is offered, the requested value is taken as it is.
    return 0;
  }
  int32_t current = requested;
  int32_t position = 0;
  // If dynamic is requested and the mask holds only forward-only and static, the walk passes
  // keyset and stops at static, which is returned as a change.
  while (current != kEnd) {
    if ((mask & bit) != 0) break;
    current = JDBC_OptionFallback(current, chain, &position);
    if (current != kEnd) bit = JDBC_OptionValueBit(current, pairs);
  }
  // The chain ran out. This is also where an unoffered forward-only or read-only request ends, as
  // neither is in its chain.
  if (current == kEnd) return ERR_NOT_CAPABLE;
  if (current != requested) {
    *value = current;
    return ERR_OPTION_CHANGED;
  }
  return 0;
}

// No environment option is settable: a known environment handle answers ERR_NOT_CAPABLE and an
// unknown one ERR_BAD_ARGUMENT.
int DRV_SetOption(uint32_t handle, uint32_t code, void *value) {
  switch (agent_CodeClass(code)) {
    case AGC_ENV: return HDL_Lookup(&JDBC_Agent.envTable, handle) != nullptr ? ERR_NOT_CAPABLE : ERR_BAD_ARGUMENT;
    case AGC_CONN: return ConnSetOption(handle, code, value);
    case AGC_STMT: return StmtSetOption(handle, code, value);
    default: return ERR_NOT_SUPPORTED;
  }
}
