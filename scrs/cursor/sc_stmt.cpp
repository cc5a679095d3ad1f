// The cursor layer's statement operations and the creation and destruction
// of an agent statement's cursor state (see sc_stmt.h).
//
// Flags of the state that these operations keep (CursorFlags):
//   CSF_BY_CURSOR_LAYER  set by prepare and execute, cleared by close and by
//                        a new analysis: the gate of the scrollable
//                        operations;
//   CSF_STATIC_CACHED    the static result was read once for this execution;
//   CSF_PREPARE_NEEDED   set by close: the next execute prepares again.
#include "scrs/cursor/sc_stmt.h"

#include <sqlext.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/sql/parse_tree.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_analyse.h"
#include "scrs/cursor/sc_fetch.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/cursor/sc_rowver.h"
#include "scrs/cursor/sc_setpos.h"
#include "scrs/cursor/scs_install.h"
#include "scrs/sql/sql_analysis.h"
#include "scrs/cursor/ss.h"
#include "util/coldesc.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"
#include "util/str.h"

namespace {

constexpr char kSource[] = "scrs/cursor/sc_stmt.cpp";
constexpr int16_t kInfoTextSize = 509;          // SQL_USER_NAME and SQL_DBMS_NAME buffers
constexpr char kForUpdate[] = " FOR UPDATE";    // appended to a lock-concurrency static statement
constexpr uint16_t kSetPosAdd = SQL_ADD;        // the one operation that needs no position

bool AgentConnLive(uint32_t conn) {
  AgentConnCursorFields fields{};
  return JDBC_ConnCursorFields(conn, &fields);
}

constexpr ScsAgentLookups kAgentLookups = {JDBC_StmtCursorView, AgentConnLive};
constinit std::atomic<const ScsAgentLookups *> g_lookups{&kAgentLookups};

// The lower binding's table (for operations without a state).
const AgentOps *Lower() { return SCS_LowerBinding()->table; }

// The table a state reaches the agent through.
const AgentOps *OpsOf(const CursorState *state) {
  return state != nullptr && state->holder != nullptr && state->holder->table != nullptr ? state->holder->table
                                                                                          : Lower();
}

bool Find(uint32_t stmt, AgentStmtCursorView *view) { return scs_p_FindStmt(stmt, view); }

bool IsScrollable(const CursorState *s) { return s->cursorType != CS_FORWARD_ONLY; }
bool IsSelect(const CursorState *s) { return s->mainAnalysis.kind == STMT_SELECT; }

// A statement that is neither a query nor a change of rows (a definition, a
// procedure call, a session setting) may give a table other key columns:
// the connection's key-column cache is emptied when one is prepared and
// again when it runs. Other connections' changes are not seen (the cache
// lives with the connection).
void ForgetKeysOfChangedTables(const CursorState *state, const char *sql) {
  if (sql == nullptr) return;
  for (const char *word : {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "VALUES", "MERGE"}) {
    if (str_SkipKeyword(word, sql) != nullptr) return;
  }
  scs_p_ForgetKeyColumns(state->agentConn);
}
bool IsReadOnlyStatic(const CursorState *s) {
  return s->cursorType == CS_STATIC && s->concurrency == CS_READ_ONLY;
}

void ClearFlags(CursorState *s, int bits) { s->flags = static_cast<uint16_t>(s->flags & ~bits); }

void FreeRows(RowBuffer **rows) { RowsHolder::Free(rows); }

// The agent's integer answer for code, taken only when the call succeeds.
bool AgentInt(const AgentHolder *holder, uint32_t handle, uint32_t code, int32_t *out) {
  int32_t value = 0;
  uint16_t length = 0;
  if (holder->table->DRV_GetInfo(handle, code, &value, sizeof value, &length) != 0) return false;
  *out = value;
  return true;
}

// A SQLGetInfo integer item through SCS_AgentInfoGet, taken only on success.
bool InfoInt(AgentHolder *holder, uint32_t conn, uint16_t item, int32_t *out) {
  int32_t value = 0;
  int16_t length = 0;
  if (SCS_AgentInfoGet(holder, conn, item, &value, sizeof value, &length) != 0) return false;
  *out = value;
  return true;
}

// A SQLGetInfo text item as a heap copy kept in *slot, only on success.
void InfoText(AgentHolder *holder, uint32_t conn, uint16_t item, char **slot) {
  char text[kInfoTextSize] = {};
  int16_t length = 0;
  if (SCS_AgentInfoGet(holder, conn, item, text, sizeof text, &length) != 0) return;
  char *copy = heap_Strdup(text);
  if (copy == nullptr) return;
  heap_Free(*slot);
  *slot = copy;
}

// Frees the values and column list a positioned operation was handed.
void FreeSetPosBuffers(RowBuffer *values, uint16_t *columns) {
  FreeRows(&values);
  heap_Free(columns);
}

// Hands a copy of the kept parameter rows (when there is one) and the user's
// types (when the agent needs them) to the agent statement again, as the
// application's own execute did. The copy is kept in *keep while the holder
// leaves row buffers with the caller, until the statement ran.
int ResendParams(CursorState *state, RowsHolder *keep) {
  if ((state->flags & CSF_PARAM_COPY) != 0 && state->paramCopy != nullptr) {
    RowBuffer *copy = nullptr;
    if (const int rc = RB_Copy(&copy, state->paramCopy); rc != 0) return rc;
    if (const int rc = scs_p_GiveParams(state, state->agentStmt, copy, keep); rc != 0) return rc;
  }
  if (state->paramTypesRequired != 0) {
    return OpsOf(state)->DRV_SetParamTypes(state->agentStmt, state->userParamTypeCount, state->userParamTypes);
  }
  return 0;
}

// Whether the application may read the statement's own result with
// SQLFetch: an ODBC 2 application's SQLFetch reads it row by row whatever
// the cursor type (ODBC 3 fetches rowsets by orientation). A connection
// whose version the agent does not know counts as one.
bool FetchesOwnResult(const CursorState *state) {
  AgentConnCursorFields fields{};
  return !JDBC_ConnCursorFields(state->agentConn, &fields) || fields.odbcVersion == nullptr ||
         *fields.odbcVersion != SQL_OV_ODBC3;
}

// Keyset-driven (mixed included) and dynamic cursors read their rows by
// their keys, each rowset through statements of their own: the
// statement's own result serves only the description. It serves rows
// when every statement of the connection caches its result at execute
// (allStatic), when the cursor reads a statement with a set function
// forward from its own result (FetchByType), and when the application's
// SQLFetch reads it. Before the statement is analysed the set-function flag
// is the previous statement's: a wrong guess costs a second prepare or a
// whole run at prepare (SCS_Execute settles it), never a result cut short.
bool ReadsByKeys(const CursorState *state) {
  const bool byKeys = state->cursorType == CS_KEYSET_DRIVEN || state->cursorType == CS_DYNAMIC;
  return byKeys && state->allStatic == 0 && (state->analysisFlagsCopy & AF_SET_FUNCTION) == 0 &&
         !FetchesOwnResult(state);
}

// Sets the agent statement's row limit (a driver that refuses the hint keeps
// its own).
void SetRowLimit(const AgentOps *ops, uint32_t stmt, uint32_t rows) {
  int32_t limit = static_cast<int32_t>(rows);
  (void)ops->DRV_SetOption(stmt, AGENT_STMT_MAX_ROWS, &limit);
}

// DRV_Prepare of the statement's own text. The agent runs a SELECT without
// markers at prepare to describe it, and its execution then hands out that
// result: for a cursor that reads by keys it runs under a row limit of one
// (the statement's own limit, maxRows, is back afterwards), so that the
// back end does not send the whole result, which a JDBC driver that reads
// a result at execution (PostgreSQL's in autocommit) would hold in the Java
// heap at once. oneRowPrepared records it: SCS_Execute prepares again when
// the cursor no longer reads by keys.
int PrepareOwnText(CursorState *state, uint32_t stmt, const char *text, uint32_t maxRows) {
  const AgentOps *ops = OpsOf(state);
  const bool oneRow = ReadsByKeys(state) && ops->DRV_SetOption != nullptr;
  if (oneRow) SetRowLimit(ops, stmt, 1);
  const int rc = ops->DRV_Prepare(stmt, text);
  if (oneRow) SetRowLimit(ops, stmt, maxRows);
  // Only a statement without markers runs at prepare.
  AgentStmtCursorView view{};
  state->oneRowPrepared = oneRow && rc == 0 && Find(stmt, &view) && !view.hasMarkers ? 1 : 0;
  return rc;
}

// Reads the whole result into the static result set (the row count becomes
// its rows) and, unless more results may follow or its rows are locked,
// closes the agent's result. CSF_STATIC_CACHED set on success.
int CacheStaticResult(CursorState *state) {
  int32_t count = 0;
  if (const int rc = SS_GetRsltSet(state->staticResult, state->holder, state->agentStmt, &count); rc != 0)
    return rc;
  state->rowCount = count;
  if (!scs_p_MayHaveMoreResults(state) && state->concurrency != CS_LOCK) {
    if (const int rc = OpsOf(state)->DRV_CloseCursor(state->agentStmt); rc != 0) return rc;
  }
  state->flags |= CSF_STATIC_CACHED;
  return 0;
}

// A forward-only rowset: rowset-size rows read forward, every row read
// status 0. The agent delivers one row per call for long columns, so the
// call repeats until the rowset is full or a call brings none.
int ForwardRowset(CursorState *state, RowsetStatusTable *rowset) {
  int32_t got = 0;
  const int rc = scs_p_FetchRows(OpsOf(state), state->agentStmt, rowset->count, rowset->rows, &got);
  if (rc != 0) return rc;
  for (int32_t row = 1; row <= got; ++row) RS_SetRowStatus(rowset, row, RS_ROW_SUCCESS);
  return 0;
}

// The rowset by cursor type, for SCS_ScrollFetch once the orientation is
// checked.
int FetchByType(CursorState *state, RowsetStatusTable *rowset, int32_t offset, uint16_t orientation) {
  const bool aggregate = (state->analysisFlagsCopy & AF_SET_FUNCTION) != 0;
  if (orientation == FETCH_REFRESH) return aggregate ? ERR_NOT_CAPABLE : scs_p_RefreshRowset(state, rowset, offset);
  switch (state->cursorType) {
    case CS_FORWARD_ONLY: return ForwardRowset(state, rowset);
    case CS_KEYSET_DRIVEN:
      if (aggregate) return orientation == 0 ? ERR_NOT_CAPABLE : ForwardRowset(state, rowset);
      if (state->keysetSize == 0) return scs_p_FetchKeyset(state, rowset, offset);
      if (orientation == 0) return ERR_NOT_CAPABLE;
      return scs_p_ScrollMixed(state, offset, orientation, rowset);
    case CS_DYNAMIC:
      if (orientation == 0) return ERR_NOT_CAPABLE;
      if (aggregate) return ForwardRowset(state, rowset);
      return scs_p_ScrollDynamic(state, offset, orientation, rowset);
    case CS_STATIC: return scs_p_FetchStatic(state, rowset, offset);
    default: return ERR_NOT_CAPABLE;
  }
}

// The capability text of a connection: "001.005:" and twelve digits.
int CapabilityText(uint32_t conn, char *buffer, int32_t bufferLength, uint16_t *outLength) {
  const AgentHolder *lower = SCS_LowerBinding();
  int32_t version = SQL_OV_ODBC3;
  (void)lower->table->DRV_SetOption(conn, AGENT_ODBC_VERSION, &version);
  int32_t value = 0;
  (void)AgentInt(lower, conn, AGENT_RESERVED_12, &value);
  int scrollable = 0, execute2 = 0, paramArrays = 0, dynMixed = 0, deferred = 0;
  int colAttrs = 0, xa = 0, failover = 0;
  int32_t mask = 0;
  if (AgentInt(lower, conn, AGENT_CAP_MASK, &mask)) {
    const auto bit = [mask](uint32_t b) { return (static_cast<uint32_t>(mask) & b) != 0 ? 1 : 0; };
    scrollable = bit(CAP_hasScrlCurs);
    execute2 = bit(CAP_hasExecute2);
    paramArrays = bit(CAP_hasParamOp);
    dynMixed = bit(CAP_hasDynMixCurs);
    deferred = bit(CAP_spOutDeferFetch);
    colAttrs = bit(CAP_hasColAttrs);
    xa = bit(CAP_hasXA);
    failover = bit(CAP_hasFailover);
  } else {
    const auto single = [lower, conn](uint32_t code) {
      int32_t v = 0;
      return AgentInt(lower, conn, code, &v) && v != 0 ? 1 : 0;
    };
    scrollable = single(AGENT_HAS_SCROLL_CURSORS);
    execute2 = single(AGENT_HAS_EXECUTE2);
    paramArrays = single(AGENT_HAS_PARAM_ARRAYS);
    dynMixed = single(AGENT_HAS_DYN_MIX_CURSORS);
    deferred = single(AGENT_SP_OUT_DEFER_FETCH);
  }
  int32_t commit = 0;
  if (!AgentInt(lower, conn, agent_GetInfoIntCode(SQL_CURSOR_COMMIT_BEHAVIOR), &commit)) commit = 0;
  int32_t flag14 = 0, flag15 = 0;
  const int f14 = AgentInt(lower, conn, AGENT_CAP_FLAG_14, &flag14) && flag14 != 0 ? 1 : 0;
  const int f15 = AgentInt(lower, conn, AGENT_CAP_FLAG_15, &flag15) && flag15 != 0 ? 1 : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.3d.%.3d:%d%d%d%d%d%d%d%d%d%d%d%d", 1, 5, scrollable, execute2, paramArrays,
                dynMixed, deferred, 1, static_cast<int>(commit), f14, f15, colAttrs, xa, failover);
  return str_CopyOut(text, static_cast<char *>(buffer), bufferLength, outLength) == 0 ? 0 : ERR_TRUNCATED;
}

// A catalog call on a scrollable statement: a keyset-driven (mixed
// included) or dynamic cursor becomes static and read-only, and stays so
// until the application sets its options again.
CursorState *CatalogState(uint32_t stmt) {
  AgentStmtCursorView view;
  if (!Find(stmt, &view) || view.cursor == nullptr) return nullptr;
  CursorState *state = view.cursor;
  if (state->cursorType == CS_KEYSET_DRIVEN || state->cursorType == CS_DYNAMIC) {
    state->cursorType = CS_STATIC;
    state->concurrency = CS_READ_ONLY;
  }
  return state;
}

}  // namespace

bool scs_p_FindStmt(uint32_t stmt, AgentStmtCursorView *view) {
  *view = AgentStmtCursorView{};
  return g_lookups.load(std::memory_order_acquire)->stmt(stmt, view);
}

const AgentOps *scs_p_LowerOps(const CursorState *state) { return OpsOf(state); }

bool scs_p_MayHaveMoreResults(const CursorState *state) { return !IsSelect(state); }

void SCS_SetAgentLookups(const ScsAgentLookups *lookups) {
  g_lookups.store(lookups != nullptr ? lookups : &kAgentLookups, std::memory_order_release);
}

// --- Creation and destruction ------------------------------------------------------

int scs_p_CreateSettings(CursorState *state, int32_t agentStmt, uint32_t agentConn, AgentHolder *holder,
                         void *owner) {
  (void)SCS_Init(state, agentStmt, agentConn, holder, owner);
  state->terminatorCount = 0;
  state->paramTypesRequired = 0;
  state->lockByUpdate = 0;
  state->mixedWindowState = CS_MIXED_WINDOW_NONE;
  state->flags = 0;
  SCR_Init(&state->mainAnalysis);
  SCR_Init(&state->keyAnalysis);
  SCR_Init(&state->aux2Analysis);
  state->aux1Stmt = 0;
  state->aux2Stmt = 0;
  state->aux2State = 0;
  state->updateStmt = 0;
  state->updateText = nullptr;
  state->renewStmt = 0;
  state->renewPrepared = 0;
  state->updateReturns = 0;
  state->quoteChar = 0;
  state->identifierCase = SQL_IC_UPPER;
  state->quotedIdentifierCase = SQL_IC_MIXED;
  state->maxParams = 255;
  state->orderingCount = 0;
  state->valuesWindowStart = 0;
  DSC_Init(&state->valuesCache);
  state->rowsAffected = -1;
  state->longDataColumn = 0;
  state->longDataRow = 0;
  state->wideIdentifiers = 0;
  state->maxOrderByColumns = 0;
  state->keyArrays = 0;
  if (holder == nullptr || holder->table == nullptr || holder->table->DRV_GetInfo == nullptr) return 0;

  int32_t v = 0;
  if (AgentInt(holder, agentConn, AGENT_HAS_PARAM_ARRAYS, &v)) state->terminatorCount = v != 0 ? 1 : 0;
  if (AgentInt(holder, agentConn, AGENT_NEED_BIND, &v)) state->paramTypesRequired = v != 0 ? 1 : 0;
  if (AgentInt(holder, agentConn, AGENT_LOCK_BY_UPDATE, &v)) state->lockByUpdate = v != 0 ? 1 : 0;
  if (AgentInt(holder, agentConn, AGENT_ROW_VERSIONS, &v)) state->rowVersionCapability = v != 0 ? 1 : 0;
  if (AgentInt(holder, agentConn, AGENT_MAX_PARAMS, &v)) state->maxParams = v;
  if (AgentInt(holder, agentConn, AGENT_KEY_ARRAYS, &v)) state->keyArrays = v != 0 ? 1 : 0;
  if (AgentInt(holder, agentConn, AGENT_WIDE_TEXT, &v)) state->wideIdentifiers = static_cast<uint32_t>(v);

  char quote[2] = {};
  int16_t length = 0;
  if (SCS_AgentInfoGet(holder, agentConn, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length) == 0) {
    state->quoteChar = quote[0] == ' ' ? '\0' : quote[0];
  }
  if (InfoInt(holder, agentConn, SQL_IDENTIFIER_CASE, &v)) state->identifierCase = static_cast<uint32_t>(v);
  if (InfoInt(holder, agentConn, SQL_QUOTED_IDENTIFIER_CASE, &v)) state->quotedIdentifierCase = static_cast<uint32_t>(v);
  if (InfoInt(holder, agentConn, SQL_NULL_COLLATION, &v)) state->nullCollation = static_cast<int16_t>(v);
  if (InfoInt(holder, agentConn, SQL_CATALOG_USAGE, &v)) state->noCatalogs = v == 0 ? 1 : 0;
  InfoText(holder, agentConn, SQL_USER_NAME, &state->userName);
  InfoText(holder, agentConn, SQL_DBMS_NAME, &state->dbmsName);
  if (InfoInt(holder, agentConn, SQL_MAX_COLUMNS_IN_ORDER_BY, &v)) state->maxOrderByColumns = static_cast<int16_t>(v);
  return 0;
}

int SCS_Create(CursorState *state, int32_t agentStmt, uint32_t agentConn, AgentHolder *holder, void *owner) {
  (void)scs_p_CreateSettings(state, agentStmt, agentConn, holder, owner);
  int rc = 0;
  state->longValues = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  if (state->longValues == nullptr) rc = ERR_NO_MEMORY;
  if (rc == 0) rc = KS_Create(&state->keyset);
  if (rc == 0) rc = SS_Create(&state->staticResult);
  if (rc != 0) scs_p_CollectHelperErrors(state);
  return rc;
}

void scs_p_ReleaseState(CursorState *state) {
  KS_Destroy(&state->keyset);
  SS_Destroy(&state->staticResult);
  // The analysis and what it made (text, analyses, rowset, descriptions,
  // parameter types, list entries), then the lists themselves.
  scs_p_ResetAnalysis(state);
  arr_Free(&state->tables, scr_FreeTableRec);
  arr_Free(&state->tableColumns, nullptr);
  arr_Free(&state->orderBy, nullptr);
  arr_Free(&state->selectColumns, nullptr);
  FreeRows(&state->paramCopy);
  DSC_Close(&state->valuesCache);
  FreeRows(&state->valuesRows);
  heap_Free(state->userName);
  state->userName = nullptr;
  heap_Free(state->dbmsName);
  state->dbmsName = nullptr;
  FreeRows(&state->boundaryRows);
  FreeRows(&state->longValues);
  scs_p_DropHeldPrepares(state);
  FreeSetPosBuffers(state->setPosValues, state->setPosColumns);
  state->setPosValues = nullptr;
  state->setPosColumns = nullptr;
}

namespace {

// The statements kept prepared for SetPos go with the result they served:
// the server's prepared statements are released, and the next use
// allocates and prepares them again.
void ReleaseKeptStatements(CursorState *state) {
  scs_p_ForgetKeptStatements(state);
  const AgentOps *ops = OpsOf(state);
  for (uint32_t *kept : {&state->updateStmt, &state->renewStmt}) {
    if (*kept != 0 && ops != nullptr) (void)ops->DRV_FreeStmt(*kept);
    *kept = 0;
  }
}

}  // namespace

void SCS_Destroy(CursorState *state) {
  if (state == nullptr) return;
  const AgentOps *ops = OpsOf(state);
  if (state->aux1Stmt != 0 && ops != nullptr) (void)ops->DRV_FreeStmt(state->aux1Stmt);
  state->aux1Stmt = 0;
  // The row versions go whenever a row-version connection is held, whatever
  // the cursor type now: a cursor lowered to static after its first prepare
  // still holds one, and its records would stay in the table.
  if (state->rowVersions.auxStmt != 0 || state->rowVersions.area != nullptr) {
    (void)RVC_DeleteCursorRows(&state->rowVersions);
    RVC_Release(&state->rowVersions);
    state->rowVersions = RowVersionState{};
  }
  if (state->aux2Stmt != 0 && ops != nullptr) (void)ops->DRV_FreeStmt(state->aux2Stmt);
  state->aux2Stmt = 0;
  ReleaseKeptStatements(state);
  scs_p_ReleaseState(state);
}

// --- Allocation, prepare, parameters ------------------------------------------------

int SCS_AllocStmt(uint32_t conn, uint32_t *outStmt) {
  if (const int rc = Lower()->DRV_AllocStmt(conn, outStmt); rc != 0) return rc;
  AgentStmtCursorView view;
  if (!Find(*outStmt, &view) || view.cursor == nullptr) return 0;
  CursorState *state = view.cursor;
  auto *lower = const_cast<AgentHolder *>(SCS_LowerBinding());
  if (const int rc = SCS_Create(state, static_cast<int32_t>(*outStmt), conn, lower, view.record); rc != 0) {
    // The application gets no handle: the statement goes again.
    SCS_Destroy(state);
    (void)Lower()->DRV_FreeStmt(*outStmt);
    *outStmt = 0;
    return rc;
  }
  if (state->allStatic == 0) return 0;
  int32_t type = CS_STATIC;
  return Lower()->DRV_SetOption(*outStmt, AGENT_STMT_CURSOR_TYPE, &type);
}

int SCS_FreeStmt(uint32_t stmt) {
  AgentStmtCursorView view;
  if (!Find(stmt, &view)) return ERR_BAD_ARGUMENT;
  const AgentOps *ops = OpsOf(view.cursor);
  SCS_Destroy(view.cursor);
  return ops->DRV_FreeStmt(stmt);
}

int SCS_Prepare(uint32_t stmt, const char *sql) {
  AgentStmtCursorView view{};
  if (!Find(stmt, &view)) return ERR_BAD_ARGUMENT;
  CursorState *state = view.cursor;
  if (state == nullptr) return Lower()->DRV_Prepare(stmt, sql);
  ForgetKeysOfChangedTables(state, sql);
  state->rowsAffected = -1;
  if (const int rc = PrepareOwnText(state, stmt, sql, view.maxRows); rc != 0) return rc;
  if (const int rc = scs_p_AnalyseStatement(state, sql); rc != 0) {
    scs_p_CollectHelperErrors(state);
    return rc;
  }
  // The agent's scan of the text, after its prepare.
  if (Find(stmt, &view) && view.hasMarkers && state->cursorType == CS_KEYSET_DRIVEN) state->flags |= CSF_PARAM_COPY;
  state->flags |= CSF_BY_CURSOR_LAYER;
  return 0;
}

int SCS_SetParamData(uint32_t stmt, RowBuffer *params) {
  AgentStmtCursorView view;
  if (!Find(stmt, &view)) return ERR_BAD_ARGUMENT;
  CursorState *state = view.cursor;
  if (state != nullptr && IsScrollable(state) && params != nullptr) {
    RowBuffer *copy = nullptr;
    if (const int rc = RB_Copy(&copy, params); rc != 0) {
      // The rows were handed over: they go unless the caller keeps them.
      if ((SCS_LowerBinding()->flags & AGH_CALLER_OWNS_ROWS) == 0) FreeRows(&params);
      return rc;
    }
    FreeRows(&state->paramCopy);
    state->paramCopy = copy;
    state->flags |= CSF_PARAM_COPY;
  }
  return OpsOf(state)->DRV_SetParamData(stmt, params);
}

int SCS_SetParamTypes(uint32_t stmt, uint16_t count, const AgentParamType *types) {
  AgentStmtCursorView view;
  if (!Find(stmt, &view)) return ERR_BAD_ARGUMENT;
  CursorState *state = view.cursor;
  const AgentOps *ops = OpsOf(state);
  if (ops->DRV_SetParamTypes == nullptr) return ERR_NOT_CAPABLE;
  if (state != nullptr) {
    AgentParamType *copy = nullptr;
    if (count > 0 && types != nullptr) {
      copy = static_cast<AgentParamType *>(heap_Malloc(sizeof(AgentParamType) * count));
      if (copy == nullptr) return ERR_NO_MEMORY;
      std::memcpy(copy, types, sizeof(AgentParamType) * count);
    }
    heap_Free(state->userParamTypes);
    state->userParamTypes = copy;
    state->userParamTypeCount = copy != nullptr ? count : 0;
  }
  return ops->DRV_SetParamTypes(stmt, count, types);
}

int SCS_SetParamTypesEx(uint32_t stmt, uint16_t count, const AgentParamTypeEx *types) {
  AgentStmtCursorView view;
  if (!Find(stmt, &view)) return ERR_BAD_ARGUMENT;
  CursorState *state = view.cursor;
  const AgentOps *ops = OpsOf(state);
  // The JDBC agent leaves this slot empty: refuse rather than call through.
  if (ops->DRV_SetParamTypesEx == nullptr) return ERR_NOT_CAPABLE;
  if (state != nullptr) {
    AgentParamType *copy = nullptr;
    if (count > 0 && types != nullptr) {
      copy = static_cast<AgentParamType *>(heap_Malloc(sizeof(AgentParamType) * count));
      if (copy == nullptr) return ERR_NO_MEMORY;
      for (uint16_t i = 0; i < count; ++i) copy[i] = types[i].type;
    }
    heap_Free(state->userParamTypes);
    state->userParamTypes = copy;
    state->userParamTypeCount = copy != nullptr ? count : 0;
  }
  return ops->DRV_SetParamTypesEx(stmt, count, types);
}

// --- Execute ---------------------------------------------------------------------------

int SCS_Execute(uint32_t stmt) {
  AgentStmtCursorView view{};
  if (!Find(stmt, &view)) return ERR_BAD_ARGUMENT;
  CursorState *state = view.cursor;
  if (state == nullptr) return Lower()->DRV_Execute(stmt);
  if (!view.prepared) {
    log_Write(LOG_WARNING, kSource, __LINE__, "execute without prior prepare");
    return ERR_FUNCTION_SEQUENCE;
  }
  const AgentOps *ops = OpsOf(state);
  state->rowsAffected = -1;
  state->flags |= CSF_BY_CURSOR_LAYER;
  scs_p_DropHeldPrepares(state);  // a new execution prepares its generated statements anew
  RowsHolder keepFirst, keepSecond;  // parameter copies the agent leaves with us until the run
  int rc = 0;
  if (IsScrollable(state)) {
    if ((state->flags & CSF_PREPARE_NEEDED) != 0) {
      // The close dropped the agent's statement: prepare the kept text again
      // and hand over what the application handed over before.
      const char *text = state->text != nullptr ? state->text : view.text;
      if ((rc = PrepareOwnText(state, stmt, text, view.maxRows)) != 0) return rc;
      ClearFlags(state, CSF_PREPARE_NEEDED);
      if ((rc = ResendParams(state, &keepFirst)) != 0) return rc;
      (void)Find(stmt, &view);
    }
    if (state->mainAnalysis.kind == -1) {
      // The cursor type changed between prepare and execute: analyse now.
      if ((rc = scs_p_AnalyseStatement(state, view.text)) != 0) {
        scs_p_CollectHelperErrors(state);
        return rc;
      }
    }
    const bool keyset = state->cursorType == CS_KEYSET_DRIVEN && state->keysetSize == 0;
    const bool updatableStatic = state->cursorType == CS_STATIC && state->concurrency != CS_READ_ONLY &&
                                 scs_p_CheckUpdatable(state) == 0;
    if (IsSelect(state) && (keyset || updatableStatic)) {
      if ((rc = KS_GetKeySet_KSD(state)) != 0) {
        scs_p_CollectHelperErrors(state);
        return rc;
      }
      if (updatableStatic) {
        // Static row i pairs with key row i: the statement runs in the key
        // order the keyset was read in.
        const SqlAnalysis &main = state->mainAnalysis;
        const char *ordered = main.outText != nullptr ? main.outText : main.text;
        TextBuilder text;
        text.Append(ordered != nullptr ? ordered : "");
        if (state->concurrency == CS_LOCK && state->lockByUpdate == 0) text.Append(kForUpdate);
        HeapText prepared(text.Take());
        if (prepared.get() == nullptr) return ERR_NO_MEMORY;
        if ((rc = ops->DRV_Prepare(stmt, prepared.get())) != 0) return rc;
        state->oneRowPrepared = 0;
        if ((rc = ResendParams(state, &keepSecond)) != 0) return rc;
      }
    }
  }
  RowsHolder keepThird;
  if (state->oneRowPrepared != 0 && !(ReadsByKeys(state) && IsSelect(state))) {
    // The prepare ran the statement for one row only, and the cursor does
    // not read by keys after all (its type changed since, the analysis
    // lowered it or found a set function): the statement runs whole again,
    // with its own limit.
    HeapText text(heap_Strdup(state->text != nullptr ? state->text : view.text));
    if (text.get() == nullptr) return ERR_NO_MEMORY;
    if ((rc = PrepareOwnText(state, stmt, text.get(), view.maxRows)) != 0) return rc;
    if ((rc = ResendParams(state, &keepThird)) != 0) return rc;
    (void)Find(stmt, &view);
  }
  state->oneRowPrepared = 0;
  // A cursor that reads its rows by their keys (each fetch prepares its
  // rowset statement on this statement): its own run here serves only the
  // result's description. The back end sends one row of it, not the whole
  // result, which a JDBC driver that reads a result at execution
  // (PostgreSQL's in autocommit) would otherwise hold in the Java heap. The
  // statement's own row limit is back before anything else runs on it.
  const bool describeOnly =
      IsScrollable(state) && IsSelect(state) && ReadsByKeys(state) && ops->DRV_SetOption != nullptr;
  if (describeOnly) SetRowLimit(ops, stmt, 1);
  rc = ops->DRV_Execute(stmt);
  if (describeOnly) SetRowLimit(ops, stmt, view.maxRows);
  ForgetKeysOfChangedTables(state, state->text != nullptr ? state->text : view.text);
  if (rc != 0) return rc;  // output parameters (80) go out as they are
  if (IsScrollable(state) && IsSelect(state) && state->resultCols == nullptr) {
    if ((rc = ops->DRV_DescribeCols(stmt, &state->resultColCount, &state->resultCols)) != 0) {
      state->resultCols = nullptr;
      state->resultColCount = 0;
      scs_p_CollectHelperErrors(state);
      return rc;
    }
  }
  if ((state->flags & CSF_STATIC_CACHED) == 0 &&
      ((IsSelect(state) && IsReadOnlyStatic(state)) || state->allStatic != 0)) {
    if ((rc = CacheStaticResult(state)) != 0) {
      scs_p_CollectHelperErrors(state);
      return rc;
    }
  }
  return 0;
}

int SCS_Execute2(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount,
                 const AgentParamType *types) {
  int rc = 0;
  if (sql != nullptr && (rc = SCS_Prepare(stmt, sql)) != 0) {
    if ((SCS_LowerBinding()->flags & AGH_CALLER_OWNS_ROWS) == 0) FreeRows(&params);
    return rc;
  }
  if (params != nullptr && (rc = SCS_SetParamData(stmt, params)) != 0) return rc;
  if (typeCount != 0 && (rc = SCS_SetParamTypes(stmt, typeCount, types)) != 0) return rc;
  return SCS_Execute(stmt);
}

int SCS_Execute2Ex(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount,
                   const AgentParamTypeEx *types) {
  int rc = 0;
  if (sql != nullptr && (rc = SCS_Prepare(stmt, sql)) != 0) {
    if ((SCS_LowerBinding()->flags & AGH_CALLER_OWNS_ROWS) == 0) FreeRows(&params);
    return rc;
  }
  if (params != nullptr && (rc = SCS_SetParamData(stmt, params)) != 0) return rc;
  if (typeCount != 0 && (rc = SCS_SetParamTypesEx(stmt, typeCount, types)) != 0) return rc;
  return SCS_Execute(stmt);
}

// --- Fetch, close, more results -------------------------------------------------------------

int SCS_Fetch(uint32_t stmt, uint16_t maxRows, RowBuffer *rows) {
  AgentStmtCursorView view;
  if (!Find(stmt, &view)) return ERR_BAD_ARGUMENT;
  CursorState *state = view.cursor;
  if (state == nullptr) return Lower()->DRV_Fetch(stmt, maxRows, rows);
  int rc = 0;
  if (state->cursorType == CS_STATIC && maxRows > 0 && rows != nullptr) {
    if ((state->flags & CSF_STATIC_CACHED) == 0) rc = CacheStaticResult(state);
    if (rc == 0) {
      RB_Destroy(rows);  // the caller's buffer is reshaped to the result's columns
      RowBuffer *out = rows;
      rc = SS_GetRows(state->staticResult, SS_CONTINUE, maxRows, &out);
    }
    if (rc != 0) scs_p_CollectHelperErrors(state);
  } else {
    rc = OpsOf(state)->DRV_Fetch(stmt, maxRows, rows);
  }
  if (rc != 0) return rc;
  if (view.maxLength != 0 && rows != nullptr) return RB_TruncateValues(rows, view.maxLength);
  return 0;
}

int SCS_CloseCursor(uint32_t stmt) {
  AgentStmtCursorView view;
  if (!Find(stmt, &view)) return ERR_BAD_ARGUMENT;
  CursorState *state = view.cursor;
  if (state != nullptr) {
    state->flags |= CSF_PREPARE_NEEDED;
    ClearFlags(state, CSF_BY_CURSOR_LAYER | CSF_STATIC_CACHED);
    // The closed result's rows, keys and compared values go now, with the
    // temporary files that hold them; the next execution reads them again.
    SS_Reset(state->staticResult);
    KS_Reset(state->keyset);
    DSC_Close(&state->valuesCache);
    ReleaseKeptStatements(state);
    scs_p_DropHeldPrepares(state);
  }
  const int rc = OpsOf(state)->DRV_CloseCursor(stmt);
  if (rc != 0 && state != nullptr) scs_p_CollectHelperErrors(state);
  return rc;
}

int SCS_MoreResults(uint32_t stmt) {
  AgentStmtCursorView view;
  if (!Find(stmt, &view)) return ERR_BAD_ARGUMENT;
  CursorState *state = view.cursor;
  if (state == nullptr) return Lower()->DRV_MoreResults(stmt);
  bool allowed = (state->cursorType == CS_FORWARD_ONLY || state->cursorType == CS_STATIC) &&
                 state->concurrency == CS_READ_ONLY;
  // A cached static result of one SELECT is the whole answer; a procedure
  // call or a batch leaves its further results with the agent.
  if (allowed && state->cursorType == CS_STATIC && (state->flags & CSF_STATIC_CACHED) != 0) {
    allowed = scs_p_MayHaveMoreResults(state);
  }
  (void)SCS_PositionReset(state);
  SS_Reset(state->staticResult);
  ClearFlags(state, CSF_STATIC_CACHED);
  return allowed ? OpsOf(state)->DRV_MoreResults(stmt) : ERR_NO_MORE_RESULTS;
}

// --- Catalog calls -------------------------------------------------------------------------

#define SCS_CATALOG_OPERATION(name)                                \
  int SCS_##name(uint32_t stmt, const CatalogArgs *args) {         \
    return OpsOf(CatalogState(stmt))->DRV_##name(stmt, args);      \
  }
SCS_CATALOG_OPERATION(DDColumnPrivileges)
SCS_CATALOG_OPERATION(DDColumns)
SCS_CATALOG_OPERATION(DDForeignKeys)
SCS_CATALOG_OPERATION(DDPrimaryKeys)
SCS_CATALOG_OPERATION(DDProcedureColumns)
SCS_CATALOG_OPERATION(DDProcedures)
SCS_CATALOG_OPERATION(DDSpecialColumns)
SCS_CATALOG_OPERATION(DDStatistics)
SCS_CATALOG_OPERATION(DDTablePrivileges)
SCS_CATALOG_OPERATION(DDTables)
#undef SCS_CATALOG_OPERATION

int SCS_DDTypeInfo(uint32_t stmt, int16_t sqlType) { return OpsOf(CatalogState(stmt))->DRV_DDTypeInfo(stmt, sqlType); }

// --- Information ----------------------------------------------------------------------------

int SCS_GetInfo(uint32_t handle, uint32_t code, void *buffer, int32_t bufferLength, uint16_t *outLength) {
  if (agent_CodeAnyKind(code) == agent_CodeAnyKind(AGENT_STMT_ROW_COUNT)) {
    AgentStmtCursorView view;
    if (Find(handle, &view) && view.cursor != nullptr && IsScrollable(view.cursor) && IsSelect(view.cursor)) {
      const CursorState *state = view.cursor;
      if (bufferLength < 4) return ERR_BAD_ARGUMENT;
      const int32_t count = state->rowsAffected == -1 ? state->rowCount : state->rowsAffected;
      if (buffer != nullptr) std::memcpy(buffer, &count, sizeof count);
      if (outLength != nullptr) *outLength = 4;
      return 0;
    }
  } else if (code == AGENT_CAPABILITY_TEXT && g_lookups.load(std::memory_order_acquire)->connLive(handle)) {
    return CapabilityText(handle, static_cast<char *>(buffer), bufferLength, outLength);
  }
  return Lower()->DRV_GetInfo(handle, code, buffer, bufferLength, outLength);
}

// --- SetPos and the rowset fetch -------------------------------------------------------------

int SCS_SetPos(uint32_t stmt, int32_t row, int32_t operation, int32_t /*lock*/, uint16_t **outStatuses,
               int32_t *outCount, RowBuffer *values, uint16_t *columns) {
  AgentStmtCursorView view;
  if (!Find(stmt, &view) || view.cursor == nullptr) {
    FreeSetPosBuffers(values, columns);
    return ERR_BAD_ARGUMENT;
  }
  CursorState *state = view.cursor;
  if (outStatuses != nullptr) *outStatuses = nullptr;
  if (outCount != nullptr) *outCount = 0;
  if ((state->flags & CSF_BY_CURSOR_LAYER) == 0) {
    FreeSetPosBuffers(values, columns);
    return ERR_CURSOR_STATE;
  }
  const auto op = static_cast<uint16_t>(operation);
  state->setPosRow = static_cast<uint32_t>(row);
  state->setPosOperation = op;
  state->rowsAffected = 0;
  int rc = JDBC_SetPosHook(stmt);
  if (rc == 0 && op != kSetPosAdd) rc = SCS_PositionSet(state, row);
  if (rc == 0 && !IsScrollable(state)) rc = ERR_NOT_CAPABLE;
  if (rc != 0) {
    FreeSetPosBuffers(values, columns);
    scs_p_CollectHelperErrors(state);
    return rc;
  }
  // The operation owns values and columns from here; statuses always come
  // back with their count, the caller's outs or ours.
  uint16_t *statuses = nullptr;
  int32_t count = 0;
  state->setPosValues = values;
  state->setPosColumns = columns;
  rc = scs_p_SetPosOperation(state, row, op, &statuses, &count, values, columns);
  state->setPosValues = nullptr;
  state->setPosColumns = nullptr;
  if (outStatuses != nullptr) {
    *outStatuses = statuses;
    if (outCount != nullptr) *outCount = statuses != nullptr ? count : 0;
  } else {
    heap_Free(statuses);
  }
  if (rc != 0) scs_p_CollectHelperErrors(state);
  return rc;
}

int SCS_ScrollFetch(uint32_t stmt, RowsetStatusTable **outRowset, int32_t offset, int32_t *outRowsFetched,
                    int32_t *outRowCount, uint16_t orientation) {
  if (outRowset == nullptr || outRowsFetched == nullptr || outRowCount == nullptr) return ERR_BAD_ARGUMENT;
  AgentStmtCursorView view;
  if (!Find(stmt, &view) || view.cursor == nullptr) return ERR_BAD_ARGUMENT;
  CursorState *state = view.cursor;
  if ((state->flags & CSF_BY_CURSOR_LAYER) == 0 && state->cursorType != CS_FORWARD_ONLY &&
      !IsReadOnlyStatic(state)) {
    return ERR_CURSOR_STATE;
  }
  state->rowsAffected = -1;
  *outRowsFetched = 0;
  *outRowset = nullptr;
  RowsetStatusTable *rowset = nullptr;
  int rc = RS_Create(&rowset, state->rowsetSize > 0 ? state->rowsetSize : 1);
  if (rc == 0) rc = FetchByType(state, rowset, offset, orientation);
  // A move before row 1 answered with the first rowset: that rowset, and
  // the warning.
  const int warning = rc == ERR_BEFORE_FIRST_ROWSET ? rc : 0;
  if (warning != 0) rc = 0;
  if (rc != 0) {
    RS_Free(&rowset);
    scs_p_CollectHelperErrors(state);
    return rc;
  }
  *outRowCount = state->rowCount;
  const int32_t fetched = rowset->rows != nullptr ? rowset->rows->rowCount : 0;
  *outRowsFetched = fetched;
  if (state->retrieveData == 0 && rowset->rows != nullptr) RB_Destroy(rowset->rows);
  *outRowset = rowset;
  if (orientation == FETCH_REFRESH) return 0;  // the rowset keeps its rows and the cursor its position
  if (fetched == 0) return ERR_NO_DATA;
  (void)SCS_PositionSet(state, 1);
  return warning;
}

int SCS_ExtendedFetch(uint32_t stmt, RowsetStatusTable **outRowset, int32_t firstRow, int32_t *outRowsFetched,
                      int32_t *outRowCount) {
  return SCS_ScrollFetch(stmt, outRowset, firstRow, outRowsFetched, outRowCount, 0);
}
