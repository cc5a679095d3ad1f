// Statement options and attributes (see stmtattr.h).
#include "odbc/handles/diag.h"
#include "odbc/handles/stmtattr.h"
#include "odbc/handles/stmt.h"

#include <cstring>

#include "drv_jdbc/agent_codes.h"
#include "odbc/desc/bind.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/connattr.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/desc_set.h"
#include "odbc/core/driver_globals.h"
#include "odbc/exec/fetch.h"
#include "util/errnums.h"
#include "util/handle_table.h"

namespace {

inline constexpr uint64_t kMaxLengthFloor = 8192;  // smaller non-zero SQL_MAX_LENGTH values are raised

const AgentOps &Ops(const OdbcStmt *stmt) { return *stmt->holder->table; }

// The options sent under their agent code and never stored.
bool IsAgentGroup(uint32_t n) {
  // StmtSetOption and StmtGetOption consult this list only after their own switches found no case,
  // so a number added here becomes both settable and readable through the agent with no field of
  // its own.
  switch (n) {
    case 1225: case 1226: case 1227: case 1228: case 1229: case 1250: case 1251: case 1260:
    case 1261: case 1264: case 1265: case 1268: case 1276: case 1277: case 1278:
      return true;
    default:
      return false;
  }
}

// Option 1226 is the one number translated by the text-code mapping. Sending and reading both come
// through here, so the two directions use the same agent code.
uint32_t AgentCode(uint16_t option) {
  return option == 1226 ? agent_StmtOptionTextCode(option) : agent_StmtOptionCode(option);
}

// Hands the option to the agent by address and returns the agent's error number untranslated, 0
// meaning accepted. The callers differ in how they map the other numbers. The holder and its table
// must be present, since Ops dereferences both without a check.
int32_t Send(OdbcStmt *stmt, uint16_t option, int32_t *cell) {
  return Ops(stmt).DRV_SetOption(stmt->agentStmt, AgentCode(option), cell);
}

// Asks the agent for a 4-byte value. The output is zeroed beforehand, so it holds a defined value
// whatever the agent writes. The reported length is not looked at.
int32_t ReadAgent(OdbcStmt *stmt, uint16_t option, int32_t *out) {
  uint16_t length = 0;
  *out = 0;
  return Ops(stmt).DRV_GetInfo(stmt->agentStmt, AgentCode(option), out, 4, &length);
}

// One negotiation: SQL_SUCCESS keeps the value sent; SQL_SUCCESS_WITH_INFO
// with *readBack set keeps the agent's value (75 on the statement);
// SQL_SUCCESS_WITH_INFO with *readBack false keeps nothing (the read's error
// on the statement); SQL_ERROR with otherError (or the agent's number when
// otherError is 0).
SQLRETURN Negotiate(OdbcStmt *stmt, uint16_t option, int32_t sent, int32_t otherError, uint64_t *value,
                    bool *readBack) {
  *readBack = false;
  // The agent gets a copy, and this cell is not consulted afterwards: a changed value is fetched
  // through StmtGetOption instead.
  int32_t cell = sent;
  const int32_t rc = Send(stmt, option, &cell);
  if (rc == 0) return SQL_SUCCESS;
  if (rc != ERR_OPTION_CHANGED) return DiagFail(stmt, otherError != 0 ? otherError : rc);
  // The number must be set before the read below. StmtGetOption takes a recorded
  // ERR_OPTION_CHANGED as the signal to ask the agent; without it, options such as the cursor type
  // would answer with the stored field, which still holds the old value.
  stmt->errorNumber = ERR_OPTION_CHANGED;
  if (StmtGetOption(stmt, option, value) == SQL_SUCCESS) *readBack = true;
  return SQL_SUCCESS_WITH_INFO;
}

bool ForwardOnly(const OdbcStmt *stmt) { return stmt->cursorState.cursorType == CS_FORWARD_ONLY; }

// Negotiates the rowset size and stores what was settled. A request for 0 counts as 1. The old
// size moves to previousRowsetSize and the change flag is raised only once a value is settled, so
// a refusal leaves the cursor state as it was.
SQLRETURN SetRowsetSize(OdbcStmt *stmt, uint64_t value) {
  if (value == 0) value = 1;
  CursorState &cs = stmt->cursorState;
  // While HandingOutBlock holds for an active forward-only cursor with a rowset of one, the size
  // stays at 1. The caller gets a warning, and the agent is not asked.
  if (ForwardOnly(stmt) && stmt->state == STMT_STATE_ACTIVE && cs.rowsetSize == 1 && HandingOutBlock(stmt)) {
    return DiagWarn(stmt, ERR_OPTION_CHANGED);
  }
  uint64_t settled = 0;
  bool readBack = false;
  const SQLRETURN rc = Negotiate(stmt, 9, static_cast<int32_t>(value), 0, &settled, &readBack);
  // With neither the sent value accepted nor the agent's value read back, there is nothing
  // trustworthy to store, so the fields below stay untouched.
  if (rc == SQL_ERROR || (rc == SQL_SUCCESS_WITH_INFO && !readBack)) return rc;
  cs.previousRowsetSize = cs.rowsetSize;
  // For example, 100 is sent and the agent settles on 50: rc is SQL_SUCCESS_WITH_INFO, settled is
  // 50, and rowsetSize becomes 50 while previousRowsetSize keeps the size before the call.
  cs.rowsetSize = static_cast<int32_t>(rc == SQL_SUCCESS ? value : settled);
  cs.flags = static_cast<uint16_t>(cs.flags | CSF_ROWSET_SIZE_CHANGED);
  return rc;
}

// Sets the length limit, where 0 is passed on unraised. The active-state check follows the
// capability check, so a connection without the feature answers the same way in any state.
SQLRETURN SetMaxLength(OdbcStmt *stmt, uint64_t value) {
  // Without support on the connection, 0 is already in effect and succeeds. Any other value is
  // replaced by 0 with a warning, and the agent is not contacted in either case.
  if (stmt->conn->cn_hasMaxLength == 0) {
    if (value == 0) return SQL_SUCCESS;
    stmt->maxLength = 0;
    return DiagWarn(stmt, ERR_OPTION_CHANGED);
  }
  if (stmt->state == STMT_STATE_ACTIVE) return DiagFail(stmt, ERR_INVALID_NOW);
  // A request for 100 is sent as 8192. If the agent accepts that, 8192 is stored and the call
  // still warns, because the application did not get the 100 it asked for. Exactly 8192 passes
  // without a warning.
  const bool raised = value > 0 && value < kMaxLengthFloor;
  if (raised) value = kMaxLengthFloor;
  uint64_t settled = 0;
  bool readBack = false;
  const SQLRETURN rc = Negotiate(stmt, 3, static_cast<int32_t>(value), 0, &settled, &readBack);
  if (rc == SQL_SUCCESS) {
    stmt->maxLength = value;
    return raised ? DiagWarn(stmt, ERR_OPTION_CHANGED) : SQL_SUCCESS;
  }
  // The agent's own choice is stored as it is, even below the floor. Negotiate has already
  // recorded the warning, so rc is returned unchanged.
  if (readBack) stmt->maxLength = settled;
  return rc;
}

// Options 6, 7, 8, 10: negotiated into a cursor-state field; other errors 27.
// The cursor type and concurrency also keep the value settled as what the
// application asked: a prepare that lowered the previous statement's cursor
// requests that value again for the next one, never the lowered value nor
// the one asked before this call.
template <typename T, typename R = T>
SQLRETURN SetCursorField(OdbcStmt *stmt, uint16_t option, uint64_t value, T *field, R *requested = nullptr) {
  uint64_t settled = 0;
  bool readBack = false;
  const SQLRETURN rc = Negotiate(stmt, option, static_cast<int32_t>(value), ERR_BAD_OPTION, &settled, &readBack);
  // At most one of these two assignments runs, because readBack is set only when rc is
  // SQL_SUCCESS_WITH_INFO. After an error or a failed read the field keeps its former value.
  if (rc == SQL_SUCCESS) *field = static_cast<T>(value);
  if (readBack) *field = static_cast<T>(settled);
  // Copied from the field after it was updated, so it holds the settled value rather than the raw
  // argument. R exists because the requested field may have a different integer type from the
  // field itself.
  if (requested != nullptr && (rc == SQL_SUCCESS || readBack)) *requested = static_cast<R>(*field);
  return rc;
}

// --- Cursor sensitivity and scrollability -------------------------------------------

SQLRETURN SetSensitivity(OdbcStmt *stmt, uint64_t value) {
  // Sensitivity has no field of its own: it is expressed through the concurrency and cursor type,
  // and DoGetStmtAttr derives its answer from the concurrency.
  switch (value) {
    case SQL_UNSPECIFIED: return SQL_SUCCESS;
    case SQL_INSENSITIVE: {
      // Read-only concurrency comes first. If it is not accepted exactly, even a warning ends the
      // call here, before the cursor type is touched.
      const SQLRETURN rc = StmtSetOption(stmt, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY);
      if (rc != SQL_SUCCESS) return rc;
      const SQLRETURN type = StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
      return type == SQL_SUCCESS_WITH_INFO ? SQL_SUCCESS : type;  // 75 stays recorded
    }
    case SQL_SENSITIVE: {
      // Any concurrency other than read-only already counts as sensitive, so the application's
      // more specific choice is not overwritten with SQL_CONCUR_VALUES.
      if (stmt->cursorState.concurrency != CS_READ_ONLY) return SQL_SUCCESS;
      const SQLRETURN rc = StmtSetOption(stmt, SQL_CONCURRENCY, SQL_CONCUR_VALUES);
      // The agent may settle on another concurrency than the one sent. As long as it is not
      // read-only, the request for sensitivity is met, so the recorded warning is cleared and
      // plain success returned.
      if (rc == SQL_SUCCESS_WITH_INFO && stmt->cursorState.concurrency != CS_READ_ONLY) {
        stmt->errorNumber = 0;
        return SQL_SUCCESS;
      }
      return rc;
    }
    default: return DiagFail(stmt, ERR_BAD_ATTRIBUTE_VALUE);
  }
}

SQLRETURN SetScrollable(OdbcStmt *stmt, uint64_t value) {
  if (value == SQL_NONSCROLLABLE) return StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
  // A cursor that already scrolls keeps its type: asking a static cursor to be scrollable must not
  // turn it into a keyset-driven one.
  if (value != SQL_SCROLLABLE || !ForwardOnly(stmt)) return SQL_SUCCESS;
  const SQLRETURN rc = StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
  // Keyset-driven is only the first proposal. If the agent answers with static, the cursor scrolls
  // all the same, so the substitution is not reported and the warning number is removed.
  if (rc == SQL_SUCCESS_WITH_INFO && !ForwardOnly(stmt)) {
    stmt->errorNumber = 0;
    return SQL_SUCCESS;
  }
  return rc;
}

// --- Descriptors ---------------------------------------------------------------------

// A header field of the current ARD or APD; every error lands on the statement.
SQLRETURN SetHeader(OdbcStmt *stmt, OdbcDesc *desc, int16_t field, uint64_t value, int32_t length, char mode) {
  // Remembering the statement's number lets the check below tell whether DescSetField reported on
  // the statement itself. The descriptor's number is copied over only if it did not, so a more
  // direct report is not overwritten.
  const int32_t before = stmt->errorNumber;
  desc->errorNumber = 0;
  const SQLRETURN rc = DescSetField(desc, 0, field, value, length, mode);
  if (rc != SQL_SUCCESS && desc->errorNumber != 0 && int32_t(stmt->errorNumber) == before) {
    stmt->errorNumber = int32_t(desc->errorNumber);
  }
  // The descriptor may be one the application allocated and shares between statements; clearing
  // its number keeps this statement's error from staying on it.
  desc->errorNumber = 0;
  return rc;
}

// SQL_ATTR_APP_ROW_DESC (row true) / SQL_ATTR_APP_PARAM_DESC. NULL reverts to
// the implicit descriptor.
SQLRETURN SwitchDescriptor(OdbcStmt *stmt, bool row, uint64_t value) {
  // The value is a descriptor handle, not an address. Zero skips the checks below and selects the
  // implicit descriptor.
  OdbcDesc *implicit = row ? stmt->implicitArd : stmt->implicitApd;
  OdbcDesc *desc = implicit;
  if (value != 0) {
    // Handles are 32 bits wide. Without this check the cast below would drop the upper half, and
    // 0x100000005 would be looked up as handle 5.
    if ((value >> 32) != 0) return DiagFail(stmt, ERR_BAD_ATTRIBUTE_VALUE);
    desc = static_cast<OdbcDesc *>(HDL_Lookup(&DrvDescTable, static_cast<uint32_t>(value)));
    if (desc == nullptr || desc->magic != kMagicDesc) return DiagFail(stmt, ERR_BAD_ATTRIBUTE_VALUE);
    // An automatically allocated descriptor is accepted only if it is this statement's own for the
    // same role; even its implicit APD is refused as ARD. An application-allocated one must belong
    // to the same connection.
    if (desc->allocType == DESC_ALLOC_AUTO) {
      if (desc != implicit) return DiagFail(stmt, ERR_AUTO_DESCRIPTOR);
    } else if (desc->ownerConnection != stmt->conn) {
      return DiagFail(stmt, ERR_BAD_ATTRIBUTE_VALUE);
    }
  }
  if (row) {
    stmt->ard = desc;
  } else {
    stmt->apd = desc;
  }
  // A header step that only warns (01S02: the agent settled on another
  // array size) does not abort the switch; the call reports it.
  stmt->errorNumber = 0;
  // Applying the descriptor brings the statement in line with the header and records it now points
  // to. The number was cleared just before, so whatever is found on the statement afterwards comes
  // from this step.
  const int32_t e = row ? DescApplyARD(stmt, desc) : DescApplyAPD(stmt, desc);
  if (e != 0) return DiagFail(stmt, e);
  return int32_t(stmt->errorNumber) != 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Writes exactly four bytes, so a 32-bit application variable is not overrun. Copying with memcpy
// also avoids any demand on the alignment of the output address.
void WriteInt32(void *out, uint64_t value) {
  const auto v = static_cast<uint32_t>(value);
  std::memcpy(out, &v, sizeof v);
}
void WriteInt64(void *out, uint64_t value) { std::memcpy(out, &value, sizeof value); }
uint64_t PointerBits(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
template <typename T>
T *AsPointer(uint64_t value) {
  return reinterpret_cast<T *>(static_cast<uintptr_t>(value));
}

}  // namespace

// --- ODBC 2 options -------------------------------------------------------------------

SQLRETURN StmtSetOption(OdbcStmt *stmt, uint16_t option, uint64_t value) {
  // Options with an agent counterpart are sent first and stored only according to the reply, so
  // the fields follow what the agent accepted. Async enable, bind type and bookmark use are kept
  // locally without asking it.
  CursorState &cs = stmt->cursorState;
  uint64_t settled = 0;
  bool readBack = false;
  switch (option) {
    case SQL_QUERY_TIMEOUT: {
      // A value with the top bit set reads as negative and becomes 0: all 64 bits set is -1, so 0
      // is sent and stored.
      const int64_t asked = static_cast<int64_t>(value) < 0 ? 0 : static_cast<int64_t>(value);
      int32_t cell = static_cast<int32_t>(asked);
      const int32_t rc = Send(stmt, option, &cell);
      if (rc == 0) {
        stmt->queryTimeout = static_cast<uint32_t>(asked);
        return SQL_SUCCESS;
      }
      // A timeout that the agent changes or cannot offer is not read back; it is stored as 0 and
      // the call warns instead of failing.
      if (rc == ERR_OPTION_CHANGED || rc == ERR_NOT_CAPABLE) {
        stmt->queryTimeout = 0;
        return DiagWarn(stmt, ERR_OPTION_CHANGED);
      }
      return DiagFail(stmt, rc);
    }
    case SQL_MAX_ROWS: {
      const SQLRETURN rc = Negotiate(stmt, option, static_cast<int32_t>(value), 0, &settled, &readBack);
      if (rc == SQL_SUCCESS) stmt->maxRows = value;
      if (readBack) stmt->maxRows = settled;
      return rc;
    }
    case SQL_NOSCAN: {
      // Any non-zero value is reduced to 1 before it is sent, so the agent and the field see the
      // same flag.
      const uint32_t flag = value != 0 ? 1 : 0;
      const SQLRETURN rc = Negotiate(stmt, option, static_cast<int32_t>(flag), 0, &settled, &readBack);
      if (rc == SQL_SUCCESS) stmt->noScan = flag;
      if (readBack) stmt->noScan = static_cast<uint32_t>(settled);
      return rc;
    }
    case SQL_MAX_LENGTH: return SetMaxLength(stmt, value);
    case SQL_ASYNC_ENABLE: stmt->asyncEnable = value != 0 ? 1 : 0; return SQL_SUCCESS;
    case SQL_BIND_TYPE: stmt->bindType = static_cast<int32_t>(value); return SQL_SUCCESS;
    case SQL_CURSOR_TYPE: return SetCursorField(stmt, option, value, &cs.cursorType, &cs.requestedCursorType);
    case SQL_CONCURRENCY: return SetCursorField(stmt, option, value, &cs.concurrency, &cs.requestedConcurrency);
    case SQL_KEYSET_SIZE: return SetCursorField(stmt, option, value, &cs.keysetSize);
    case SQL_ROWSET_SIZE:
      // The refusal precedes the negotiation, so a refused call changes neither the agent's option
      // nor the cursor state.
      if (StmtRefuseWhileDataPending(stmt)) return SQL_ERROR;
      return SetRowsetSize(stmt, value);
    case SQL_SIMULATE_CURSOR: return SetCursorField(stmt, option, value, &cs.simulateCursor);
    case SQL_RETRIEVE_DATA: {
      int32_t cell = static_cast<int32_t>(value);
      // Unlike most options sent here, even ERR_OPTION_CHANGED counts as a failure. On success the
      // cell is stored rather than the argument, so a value the agent wrote into it is kept.
      if (Send(stmt, option, &cell) != 0) return DiagFail(stmt, ERR_BAD_OPTION);
      cs.retrieveData = static_cast<uint32_t>(cell);
      return SQL_SUCCESS;
    }
    case SQL_USE_BOOKMARKS: cs.useBookmarks = value != 0 ? 1 : 0; return SQL_SUCCESS;
    case 1050: {
      int32_t cell = static_cast<int32_t>(value);
      const int32_t rc = Send(stmt, option, &cell);
      if (rc == 0) {
        cs.compareMode = static_cast<uint32_t>(value);
        return SQL_SUCCESS;
      }
      // On a changed option the call only warns: the agent's value is not read, and compareMode
      // keeps what it held before.
      if (rc == ERR_OPTION_CHANGED) return DiagWarn(stmt, ERR_OPTION_CHANGED);
      return DiagFail(stmt, ERR_BAD_OPTION);
    }
    case 1052:
    case 1054: {
      int32_t cell = static_cast<int32_t>(value);
      const int32_t rc = Send(stmt, option, &cell);
      if (rc == 0) {
        (option == 1052 ? cs.baseColumnAttr : cs.keyColumnAttr) = static_cast<uint32_t>(value);
        return SQL_SUCCESS;
      }
      if (rc == ERR_OPTION_CHANGED) return DiagWarn(stmt, ERR_OPTION_CHANGED);
      return DiagFail(stmt, rc == ERR_NOT_CAPABLE ? ERR_BAD_OPTION : rc);
    }
    default: break;
  }
  if (IsAgentGroup(option)) {
    int32_t cell = static_cast<int32_t>(value);
    const int32_t rc = Send(stmt, option, &cell);
    if (rc == 0) return SQL_SUCCESS;
    if (rc == ERR_OPTION_CHANGED) return DiagWarn(stmt, ERR_OPTION_CHANGED);
    return DiagFail(stmt, rc == ERR_NOT_CAPABLE ? ERR_BAD_OPTION : rc);
  }
  return DiagFail(stmt, ERR_BAD_OPTION);  // 13, 14, 1048, 1049 and the unknown
}

SQLRETURN StmtGetOption(OdbcStmt *stmt, uint16_t option, uint64_t *out) {
  if (out == nullptr) return SQL_SUCCESS;
  const CursorState &cs = stmt->cursorState;
  // A recorded ERR_OPTION_CHANGED means the stored fields may not match the agent. The options
  // that test this flag then ask the agent, which is what Negotiate relies on to learn the settled
  // value.
  const bool pending = int32_t(stmt->errorNumber) == ERR_OPTION_CHANGED;
  // An agent read; any failure becomes 27.
  auto fromAgent = [stmt, option, out]() -> SQLRETURN {
    // The 32-bit answer is sign-extended, so -1 from the agent arrives as 64 set bits and a signed
    // keyset or rowset size survives the round trip.
    int32_t value = 0;
    if (ReadAgent(stmt, option, &value) != 0) return DiagFail(stmt, ERR_BAD_OPTION);
    *out = static_cast<uint64_t>(static_cast<int64_t>(value));
    return SQL_SUCCESS;
  };
  auto kept = [out](uint64_t value) -> SQLRETURN {
    *out = value;
    return SQL_SUCCESS;
  };
  switch (option) {
    case SQL_QUERY_TIMEOUT: return kept(stmt->queryTimeout);
    // Maximum rows and no-scan are asked of the agent on each read, although StmtSetOption also
    // stores them on the statement.
    case SQL_MAX_ROWS:
    case SQL_NOSCAN:
    case 1048:
    case 1049: return fromAgent();
    case SQL_MAX_LENGTH: return pending ? fromAgent() : kept(stmt->maxLength);
    case SQL_ASYNC_ENABLE: return kept(stmt->asyncEnable);
    // Passing through uint32_t keeps the upper half zero: a stored -1 is answered as 4294967295.
    case SQL_BIND_TYPE: return kept(static_cast<uint32_t>(stmt->bindType));
    case SQL_CURSOR_TYPE: return pending ? fromAgent() : kept(static_cast<uint32_t>(cs.cursorType));
    case SQL_CONCURRENCY: return pending ? fromAgent() : kept(cs.concurrency);
    case SQL_KEYSET_SIZE: return pending ? fromAgent() : kept(static_cast<uint32_t>(cs.keysetSize));
    case SQL_ROWSET_SIZE:
      return pending ? fromAgent() : kept(static_cast<uint64_t>(static_cast<int64_t>(cs.rowsetSize)));
    case SQL_SIMULATE_CURSOR: return pending ? fromAgent() : kept(cs.simulateCursor);
    case SQL_RETRIEVE_DATA: return kept(cs.retrieveData);
    case SQL_USE_BOOKMARKS: return kept(cs.useBookmarks);
    case SQL_GET_BOOKMARK: {
      if (stmt->state != STMT_STATE_ACTIVE) return DiagFail(stmt, ERR_CURSOR_STATE);
      if (cs.useBookmarks == 0) return DiagFail(stmt, ERR_INVALID_NOW);
      int32_t bookmark = 0;
      // The position counts from 1 and the bookmark lookup takes a row index from 0, so position 1
      // asks for row 0.
      const auto row = static_cast<uint32_t>(cs.position - 1);
      if (const int e = SCS_BookmarkGet(&stmt->cursorState, row, &bookmark); e != 0) return DiagFail(stmt, e);
      return kept(static_cast<uint32_t>(bookmark));
    }
    case SQL_ROW_NUMBER: {
      if (stmt->state != STMT_STATE_ACTIVE) return DiagFail(stmt, ERR_CURSOR_STATE);
      // A forward-only cursor gets its number from ForwardRowNumber; the other types look it up
      // from the row bookmark at the current position.
      if (ForwardOnly(stmt)) return kept(ForwardRowNumber(stmt));
      int32_t bookmark = 0;
      const auto row = static_cast<uint32_t>(cs.position - 1);
      if (const int e = SCS_RowBookmarkGet(&stmt->cursorState, row, &bookmark); e != 0) return DiagFail(stmt, e);
      return kept(static_cast<uint64_t>(static_cast<int64_t>(bookmark)));
    }
    case 1050: return kept(cs.compareMode);
    case 1052: return kept(cs.baseColumnAttr);
    case 1054: return kept(cs.keyColumnAttr);
    default: break;
  }
  if (IsAgentGroup(option)) {
    int32_t value = 0;
    const int32_t rc = ReadAgent(stmt, option, &value);
    // Only ERR_NOT_SUPPORTED is turned into a bad-option error here; other agent numbers reach the
    // application as they are. The answer is zero-extended, unlike the one from fromAgent.
    if (rc != 0) return DiagFail(stmt, rc == ERR_NOT_SUPPORTED ? ERR_BAD_OPTION : rc);
    return kept(static_cast<uint32_t>(value));
  }
  return DiagFail(stmt, ERR_BAD_OPTION);
}

// --- ODBC 3 attributes ---------------------------------------------------------------

SQLRETURN StmtSetAttr(OdbcStmt *stmt, int32_t attribute, uint64_t value, int32_t length, char mode) {
  // Attributes that are descriptor header fields go to whichever ARD or APD is current, so on a
  // shared application descriptor they change that descriptor. Status and processed pointers go to
  // the implementation descriptors, and the older options continue to StmtSetOption.
  switch (attribute) {
    case SQL_ATTR_ROW_BIND_TYPE: return SetHeader(stmt, stmt->ard, SQL_DESC_BIND_TYPE, value, length, mode);
    // Automatic population of the IPD stays off: asking for off succeeds, and asking for on warns
    // without changing anything.
    case SQL_ATTR_ENABLE_AUTO_IPD: return value == 0 ? SQL_SUCCESS : DiagWarn(stmt, ERR_OPTION_CHANGED);
    case SQL_ATTR_FETCH_BOOKMARK_PTR: stmt->fetchBookmarkPtr = AsPointer<void>(value); return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      return SetHeader(stmt, stmt->apd, SQL_DESC_BIND_OFFSET_PTR, value, length, mode);
    case SQL_ATTR_PARAM_BIND_TYPE: return SetHeader(stmt, stmt->apd, SQL_DESC_BIND_TYPE, value, length, mode);
    case SQL_ATTR_PARAM_OPERATION_PTR:
      return SetHeader(stmt, stmt->apd, SQL_DESC_ARRAY_STATUS_PTR, value, length, mode);
    case SQL_ATTR_PARAM_STATUS_PTR:
      // NULL withdraws the pointer: nothing writes the old variable again.
      stmt->ipd->arrayStatusPtr = AsPointer<uint16_t>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: {
      stmt->ipd->rowsProcessedPtr = AsPointer<uint64_t>(value);
      // The current array size is passed back in, so this call replaces only the processed-count
      // pointer.
      const int32_t e = StmtSetParamArray(stmt, stmt->apd->arraySize, AsPointer<uint64_t>(value));
      if (e != 0) return DiagFail(stmt, e);
      return SQL_SUCCESS;
    }
    case SQL_ATTR_PARAMSET_SIZE:
      if (StmtRefuseWhileDataPending(stmt)) return SQL_ERROR;
      return SetHeader(stmt, stmt->apd, SQL_DESC_ARRAY_SIZE, value, length, mode);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      return SetHeader(stmt, stmt->ard, SQL_DESC_BIND_OFFSET_PTR, value, length, mode);
    case SQL_ATTR_ROW_OPERATION_PTR:
      return SetHeader(stmt, stmt->ard, SQL_DESC_ARRAY_STATUS_PTR, value, length, mode);
    case SQL_ATTR_ROW_STATUS_PTR: stmt->ird->arrayStatusPtr = AsPointer<uint16_t>(value); return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      // The pointer is held in two places, the statement and the IRD header, and both must change
      // together. DoGetStmtAttr answers from the statement's copy.
      stmt->rowsFetchedPtr = AsPointer<uint64_t>(value);
      stmt->ird->rowsProcessedPtr = AsPointer<uint64_t>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
      if (StmtRefuseWhileDataPending(stmt)) return SQL_ERROR;
      // Zero is an error here, while the ODBC 2 option SQL_ROWSET_SIZE turns it into 1.
      if (value == 0) return DiagFail(stmt, ERR_BAD_ATTRIBUTE_VALUE);  // a rowset of no rows (HY024)
      return SetHeader(stmt, stmt->ard, SQL_DESC_ARRAY_SIZE, value, length, mode);
    case SQL_ATTR_APP_ROW_DESC: return SwitchDescriptor(stmt, true, value);
    case SQL_ATTR_APP_PARAM_DESC: return SwitchDescriptor(stmt, false, value);
    case SQL_ATTR_METADATA_ID: return DiagFail(stmt, ERR_NOT_CAPABLE);
    case SQL_ATTR_CURSOR_SENSITIVITY: return SetSensitivity(stmt, value);
    case SQL_ATTR_CURSOR_SCROLLABLE: return SetScrollable(stmt, value);
    default: break;
  }
  // Number 5 is left out because it is SQL_ATTR_ROW_BIND_TYPE, handled in the switch through the
  // ARD. Number 9, the ODBC 2 rowset size, does pass here, separately from
  // SQL_ATTR_ROW_ARRAY_SIZE. Code 1050 is reachable only through the option call.
  if ((attribute >= 0 && attribute <= 12 && attribute != 5) || attribute == 14 || attribute == 1052 ||
      attribute == 1054) {
    return StmtSetOption(stmt, static_cast<uint16_t>(attribute), value);
  }
  return DiagFail(stmt, ERR_BAD_OPTION);
}

// --- Handlers ---------------------------------------------------------------------------

SQLRETURN DoSetStmtOption(OdbcStmt *stmt, SQLUSMALLINT option, SQLULEN value) {
  return StmtSetOption(stmt, option, value);
}

SQLRETURN DoGetStmtOption(OdbcStmt *stmt, SQLUSMALLINT option, SQLPOINTER value) {
  uint64_t answer = 0;
  // With no output variable, a null pointer is passed on and StmtGetOption succeeds at once,
  // without validating the option or asking the agent.
  const SQLRETURN rc = StmtGetOption(stmt, option, value != nullptr ? &answer : nullptr);
  if (rc != SQL_SUCCESS || value == nullptr) return rc;
  // ODBC 2 variables: 64 bits for the SQLULEN options, 32 bits for the rest.
  const bool wide = option == SQL_MAX_ROWS || option == SQL_MAX_LENGTH || option == SQL_KEYSET_SIZE ||
                    option == SQL_ROWSET_SIZE;
  if (wide) {
    WriteInt64(value, answer);
  } else {
    WriteInt32(value, answer);
  }
  return SQL_SUCCESS;
}

SQLRETURN DoSetStmtAttr(OdbcStmt *stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                        char mode) {
  // ODBC passes integers and real pointers in the same argument, so only its bits are taken here
  // and each attribute decides how to read them.
  return StmtSetAttr(stmt, attribute, PointerBits(value), length, mode);
}

SQLRETURN DoGetStmtAttr(OdbcStmt *stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER /*bufferLength*/,
                        SQLINTEGER *outLength, char /*mode*/) {
  uint64_t answer = 0;
  bool narrow = false;  // a 32-bit answer
  // Each case leaves its result in answer, and the write happens once at the end with the width
  // chosen by narrow. Row settings come from the current ARD, so they follow a descriptor switch.
  switch (attribute) {
    case SQL_ATTR_ENABLE_AUTO_IPD: answer = 0; break;
    case SQL_ATTR_FETCH_BOOKMARK_PTR: answer = PointerBits(stmt->fetchBookmarkPtr); break;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: answer = PointerBits(stmt->apd->bindOffsetPtr); break;
    case SQL_ATTR_PARAM_BIND_TYPE: answer = static_cast<uint32_t>(stmt->apd->bindType); break;
    case SQL_ATTR_PARAM_OPERATION_PTR: answer = PointerBits(stmt->apd->arrayStatusPtr); break;
    case SQL_ATTR_PARAM_STATUS_PTR: answer = PointerBits(stmt->ipd->arrayStatusPtr); break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: answer = PointerBits(stmt->paramsProcessed); break;
    case SQL_ATTR_PARAMSET_SIZE: answer = stmt->paramsetSize; break;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: answer = PointerBits(stmt->ard->bindOffsetPtr); break;
    case SQL_ATTR_ROW_OPERATION_PTR: answer = PointerBits(stmt->ard->arrayStatusPtr); break;
    case SQL_ATTR_ROW_STATUS_PTR: answer = PointerBits(stmt->ird->arrayStatusPtr); break;
    case SQL_ATTR_ROWS_FETCHED_PTR: answer = PointerBits(stmt->rowsFetchedPtr); break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
      answer = static_cast<uint64_t>(static_cast<int64_t>(stmt->cursorState.rowsetSize));
      break;
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC: {
      const OdbcDesc *descs[] = {stmt->ard, stmt->apd, stmt->ird, stmt->ipd};
      // The four attribute numbers are consecutive and the array follows their order:
      // SQL_ATTR_IMP_ROW_DESC is 10012, minus 10010 gives index 2, the IRD. The answer is the
      // handle value, never the internal address.
      answer = descs[attribute - SQL_ATTR_APP_ROW_DESC]->handleValue;
      if (outLength != nullptr) *outLength = SQL_IS_POINTER;
      break;
    }
    case SQL_ATTR_METADATA_ID: return DiagFail(stmt, ERR_NOT_CAPABLE);
    case SQL_ATTR_CURSOR_SENSITIVITY:
      // Derived from the concurrency in effect, so SQL_UNSPECIFIED is never returned, even if the
      // application set it.
      answer = stmt->cursorState.concurrency == CS_READ_ONLY ? SQL_INSENSITIVE : SQL_SENSITIVE;
      break;
    case SQL_ATTR_CURSOR_SCROLLABLE: {
      const int32_t type = stmt->cursorState.cursorType;
      answer = type == CS_KEYSET_DRIVEN || type == CS_DYNAMIC || type == CS_STATIC ? 1 : 0;
      break;
    }
    default: {
      // More numbers can be read than set: 13, 1048 and 1049 are answered here although
      // StmtSetOption rejects them.
      const bool option = (attribute >= 0 && attribute <= 14) || attribute == 1048 || attribute == 1049 ||
                          attribute == 1052 || attribute == 1054;
      if (!option) return DiagFail(stmt, ERR_BAD_OPTION);
      const SQLRETURN rc =
          StmtGetOption(stmt, static_cast<uint16_t>(attribute), value != nullptr ? &answer : nullptr);
      if (rc != SQL_SUCCESS) return rc;
      // The bookmark and the driver's own codes from 1048 up fill 32 bits; the rest fill 64. The
      // query timeout therefore takes eight bytes here but four through DoGetStmtOption.
      narrow = attribute == SQL_GET_BOOKMARK || attribute >= 1048;
      break;
    }
  }
  // Tested last, so an unknown attribute still fails and a descriptor attribute still reports its
  // length when no output buffer is given.
  if (value == nullptr) return SQL_SUCCESS;
  if (narrow) {
    WriteInt32(value, answer);
  } else {
    WriteInt64(value, answer);
  }
  return SQL_SUCCESS;
}
