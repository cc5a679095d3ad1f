// The cursor state (cursor_state.h): initialisation, the hooks into the ODBC
// layer, and the routines every cursor-layer operation shares: resetting an
// analysis, moving the auxiliary statements' errors, block sizes of
// generated statements and the column-description search.
#include <sqlext.h>

#include <atomic>
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/cursor/sc_stmt.h"
#include "util/coldesc.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"

void scs_p_SetRowsetSize(CursorState *state, int32_t size) {
  // The rows-by-keys and values statements of auxiliary statement 2 hold
  // markers for a block of keys cut from the rowset size: a new size has
  // them prepared again, as the rowset statement is (CSF_ROWSET_SIZE_CHANGED).
  if (size != state->rowsetSize) state->aux2State = 0;
  state->rowsetSize = size;
  state->flags |= CSF_ROWSET_SIZE_CHANGED;
}

namespace {

constinit std::atomic<const ScsOdbcHooks *> g_hooks{nullptr};

// Frees every element of a list and leaves it empty (the array stays).
void EmptyList(DynArray *list, ArrDestructor destructor) {
  if (list == nullptr) return;
  if (destructor != nullptr) {
    for (uint32_t i = 0; i < list->count; ++i) destructor(arr_At(list, i));
  }
  list->count = 0;
}

// --- The agent's hooks: one state per agent statement -----------------------

CursorState *AgentStateCreate(uint32_t stmt, uint32_t conn, AgentHolder *holder, bool allStatic) {
  auto *state = static_cast<CursorState *>(heap_Calloc(1, sizeof(CursorState)));
  if (state == nullptr) return nullptr;
  state->allStatic = allStatic ? 1 : 0;
  (void)SCS_Init(state, static_cast<int32_t>(stmt), conn, holder, nullptr);
  return state;
}

// The agent frees a statement's state when it frees the statement. The
// layer's own free (SCS_FreeStmt) destroyed it before, auxiliary statements
// included; a statement freed with its connection leaves those to the
// agent, so only memory is released here.
void AgentStateDestroy(CursorState *state) {
  if (state == nullptr) return;
  scs_p_ReleaseState(state);
  heap_Free(state);
}

// An option value the agent settled; the flags record what the analysis and
// the next rowset fetch must know of it. A cursor type or concurrency set
// is also the value requested again after a statement had it lowered: the
// application's latest setting, not the one the lowered statement ran with
// (scs_p_ChangeCursorType records its own request after lowering).
bool AgentOptionSet(CursorState *state, int32_t option, int32_t value) {
  switch (option) {
    case SQL_CURSOR_TYPE:
      state->cursorType = value;
      state->requestedCursorType = static_cast<uint32_t>(value);
      state->flags |= CSF_TYPE_BY_OPTION;
      return true;
    case SQL_CONCURRENCY:
      state->concurrency = static_cast<uint32_t>(value);
      state->requestedConcurrency = static_cast<uint32_t>(value);
      return true;
    case SQL_KEYSET_SIZE:
      state->keysetSize = value;
      state->flags |= CSF_KEYSET_BY_OPTION;
      return true;
    case SQL_ROWSET_SIZE: scs_p_SetRowsetSize(state, value); return true;
    case SQL_SIMULATE_CURSOR: state->simulateCursor = static_cast<uint32_t>(value); return true;
    case SQL_RETRIEVE_DATA: state->retrieveData = static_cast<uint32_t>(value); return true;
    case SQL_USE_BOOKMARKS: state->useBookmarks = static_cast<uint32_t>(value); return true;
    case AGENT_ATTR_COMPARE_MODE: state->compareMode = static_cast<uint32_t>(value); return true;
    default: return false;
  }
}

bool AgentOptionGet(const CursorState *state, int32_t option, int32_t *value) {
  switch (option) {
    case SQL_CURSOR_TYPE: *value = state->cursorType; return true;
    case SQL_CONCURRENCY: *value = static_cast<int32_t>(state->concurrency); return true;
    case SQL_KEYSET_SIZE: *value = state->keysetSize; return true;
    case SQL_ROWSET_SIZE: *value = state->rowsetSize; return true;
    case SQL_SIMULATE_CURSOR: *value = static_cast<int32_t>(state->simulateCursor); return true;
    case SQL_RETRIEVE_DATA: *value = static_cast<int32_t>(state->retrieveData); return true;
    case SQL_USE_BOOKMARKS: *value = static_cast<int32_t>(state->useBookmarks); return true;
    case AGENT_ATTR_COMPARE_MODE: *value = static_cast<int32_t>(state->compareMode); return true;
    default: return false;
  }
}

void AgentRewriteColAttrs(CursorState *state, int32_t count, ColDesc *cols, int32_t rowStep,
                          int32_t attrCount, ColAttrValue *rows) {
  if ((state->flags & CSF_SELECT_REWRITTEN) == 0) return;
  for (int32_t c = 1; c <= count; ++c) (void)SCS_ColAttrGet(state, c, &cols[c - 1], 15, rowStep, attrCount, rows);
}

constexpr AgentCursorHooks kAgentHooks = {AgentStateCreate, AgentStateDestroy, AgentOptionSet, AgentOptionGet,
                                          AgentRewriteColAttrs};

}  // namespace

void SCS_InstallAgentHooks() { JDBC_SetCursorStateHooks(&kAgentHooks); }

const ScsOdbcHooks *scs_p_OdbcHooks() { return g_hooks.load(std::memory_order_acquire); }

void SCS_SetOdbcHooks(const ScsOdbcHooks *hooks) { g_hooks.store(hooks, std::memory_order_release); }

int SCS_Init(CursorState *state, int32_t agentStmt, uint32_t agentConn, AgentHolder *holder,
             void *owner) {
  state->rowsetSize = 1;
  state->keysetSize = 0;
  state->rowCount = -1;
  state->cursorType = CS_FORWARD_ONLY;
  state->concurrency = CS_READ_ONLY;
  state->simulateCursor = 0;
  state->useBookmarks = 0;
  state->retrieveData = 1;
  state->rowVersionCapability = 0;
  state->baseColumnAttr = 0;
  state->keyColumnAttr = 0;
  state->compareMode = 1;
  state->position = CS_BEFORE_START;
  state->currentRow = 0;
  state->agentStmt = static_cast<uint32_t>(agentStmt);
  state->agentConn = agentConn;
  state->holder = holder;
  state->owner = owner;
  return 0;
}

int SCS_InitFromConnection(CursorState *state, int32_t agentStmt, uint32_t agentConn,
                           AgentHolder *holder, void *owner) {
  SCS_Init(state, agentStmt, agentConn, holder, owner);
  state->fetchDirections = 0;
  state->rowset = nullptr;
  state->rowStatusArray = nullptr;
  const ScsOdbcHooks *hooks = scs_p_OdbcHooks();
  const CursorState *defaults = nullptr;
  if (owner != nullptr && hooks != nullptr && hooks->connectionDefaults != nullptr) {
    defaults = hooks->connectionDefaults(owner);
  }
  if (defaults != nullptr) {
    state->concurrency = defaults->concurrency;
    state->cursorType = defaults->cursorType;
    state->keysetSize = defaults->keysetSize;
    state->retrieveData = defaults->retrieveData;
    state->rowsetSize = defaults->rowsetSize;
    state->simulateCursor = defaults->simulateCursor;
    state->useBookmarks = defaults->useBookmarks;
  }
  return 0;
}

void scs_p_ResetAnalysis(CursorState *state) {
  heap_Free(state->text);
  state->text = nullptr;
  SCR_Free(&state->mainAnalysis);
  SCR_Free(&state->keyAnalysis);
  SCR_Free(&state->aux2Analysis);
  RS_Free(&state->rowset);
  state->flags = 0;
  state->aux2State = 0;
  scs_p_ForgetKeptStatements(state);
  if (state->resultCols != nullptr) ColDescs_Free(state->resultCols, state->resultColCount);
  state->resultCols = nullptr;
  state->resultColCount = 0;
  heap_Free(state->genParamTypes);
  state->genParamTypes = nullptr;
  state->genParamTypeCount = 0;
  heap_Free(state->userParamTypes);
  state->userParamTypes = nullptr;
  state->userParamTypeCount = 0;
  EmptyList(state->tables, scr_FreeTableRec);
  EmptyList(state->tableColumns, nullptr);
  EmptyList(state->orderBy, nullptr);
  EmptyList(state->selectColumns, nullptr);
  arr_Free(&state->markerClauses, nullptr);
}

void scs_p_ForgetKeptStatements(CursorState *state) {
  heap_Free(state->updateText);
  state->updateText = nullptr;
  state->renewPrepared = 0;
  state->updateReturns = 0;
}

int scs_p_KeptStatement(CursorState *state, uint32_t *stmt) {
  if (*stmt != 0) return ERR_NONE;
  const AgentOps *ops = state->holder != nullptr ? state->holder->table : nullptr;
  if (ops == nullptr || ops->DRV_AllocStmt == nullptr || ops->DRV_AllocStmt(state->agentConn, stmt) != 0) {
    *stmt = 0;
    return ERR_GENERAL;
  }
  return ERR_NONE;
}

void scs_p_MoveErrors(AgentErrorList *to, AgentErrorList *from) { JDBC_ErrorListAppendAll(to, from); }

void scs_p_CollectHelperErrors(CursorState *state) {
  if (state->owner == nullptr) return;
  AgentErrorList *to = JDBC_StmtErrorList(state->agentStmt);
  if (to == nullptr) return;
  for (const uint32_t aux : {state->aux1Stmt, state->aux2Stmt}) {
    if (aux == 0) continue;
    scs_p_MoveErrors(to, JDBC_StmtErrorList(aux));
  }
}

void scs_p_SetKeepErrors(uint32_t agentStmt, int32_t flag) {
  JDBC_ErrorListKeep(JDBC_StmtErrorList(agentStmt), flag);
}

int scs_p_GetBlockSizes(const CursorState *state, int32_t *outBlocks, int32_t *outLastRows,
                        int32_t *outRowsPerBlock) {
  const DynArray *keys = state->keyset != nullptr ? state->keyset->keyColumns : nullptr;
  const int32_t keyColumns = keys != nullptr ? static_cast<int32_t>(keys->count) : 0;
  // Without key columns, or with so many user parameters that not one key
  // fits into a statement, no block can be built.
  if (keyColumns <= 0) return ERR_NOT_CAPABLE;
  // An array lookup has one marker for its keys; the parameter row still
  // holds a column per key, so the row's column limit bounds it.
  const int32_t most = scs_p_KeyArrayLookup(state) ? int32_t(UINT16_MAX) : state->maxParams;
  const int32_t k = (most - static_cast<int32_t>(state->userParamTypeCount)) / keyColumns;
  if (k < 1) return ERR_NOT_CAPABLE;
  const int32_t s = state->rowsetSize;
  const int32_t rest = s % k;
  const int32_t perBlock = k < s ? k : s;
  *outBlocks = s / k + (rest > 0 ? 1 : 0);
  *outRowsPerBlock = perBlock;
  *outLastRows = rest != 0 ? rest : perBlock;
  return 0;
}

TblColDesc *scs_p_FindColDesc(TblColDesc *records, uint32_t count, const TblColDesc *wanted,
                              uint32_t *outIndex) {
  if (records == nullptr || wanted == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const TblColDesc &r = records[i];
    if (std::strcmp(r.column, wanted->column) != 0) continue;
    if (wanted->table[0] != '\0' && std::strcmp(r.table, wanted->table) != 0) continue;
    if (wanted->owner[0] != '\0' && std::strcmp(r.owner, wanted->owner) != 0) continue;
    if (outIndex != nullptr) *outIndex = i;
    return &records[i];
  }
  return nullptr;
}

int scs_p_SpliceText(const char *text, const char *fragment, char **outText) {
  if (text == nullptr || outText == nullptr) return ERR_GENERAL;
  const char *marker = std::strstr(text, SCR_SPLICE_MARKER);
  if (marker == nullptr) return ERR_GENERAL;
  const size_t head = static_cast<size_t>(marker - text);
  const char *tail = marker + (sizeof SCR_SPLICE_MARKER - 1);
  const size_t fragLen = fragment != nullptr ? std::strlen(fragment) : 0;
  const size_t tailLen = std::strlen(tail);
  auto *out = static_cast<char *>(heap_Malloc(head + fragLen + tailLen + 1));
  if (out == nullptr) return ERR_NO_MEMORY;
  std::memcpy(out, text, head);
  if (fragLen != 0) std::memcpy(out + head, fragment, fragLen);
  std::memcpy(out + head + fragLen, tail, tailLen + 1);
  *outText = out;
  return ERR_NONE;
}
