// Statement analysis and the cursor-type decision (see sc_analyse.h).
#include "scrs/cursor/sc_analyse.h"

#include <cctype>
#include <cstdint>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/ks_keycols.h"
#include "scrs/sql/parse_tree.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/cursor/sc_orderby.h"
#include "scrs/cursor/sc_rowver.h"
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

constexpr char kSource[] = "scrs/cursor/sc_analyse.cpp";

const AgentOps *Ops(const CursorState *state) {
  return state->holder != nullptr ? state->holder->table : nullptr;
}

bool IsDynamic(const CursorState *state) { return state->cursorType == CS_DYNAMIC; }

// Keyset-driven (mixed included) and dynamic cursors: the ones emulated by
// key.
bool IsKeyCursor(const CursorState *state) {
  return state->cursorType == CS_KEYSET_DRIVEN || state->cursorType == CS_DYNAMIC;
}

bool IsScrollable(const CursorState *state) { return state->cursorType != CS_FORWARD_ONLY; }

// The cursor's row-version records are kept only by dynamic cursors on a
// connection with the row-version capability.
bool KeepsRowVersions(const CursorState *state) {
  return state->rowVersionCapability != 0 && IsDynamic(state);
}

int RowVersionsInit(CursorState *state) {
  return RVC_Init(&state->rowVersions, state->holder, state->agentConn, state->agentStmt,
                  state->paramTypesRequired);
}

// Replaces *list by a new empty list of elementSize-byte records. The new
// list, or null when none could be made (the old one is kept then).
DynArray *NewList(DynArray **list, uint64_t elementSize, ArrDestructor destructor) {
  DynArray *fresh = arr_New(elementSize);
  if (fresh == nullptr) return nullptr;
  arr_Free(list, destructor);
  *list = fresh;
  return fresh;
}

TblDesc *Tables(const CursorState *state) { return static_cast<TblDesc *>(state->tables->items); }

// Drops what the previous statement left for the cursor to work on: its
// analysis-flags copy, key window, keyset, static result, position and the
// compared values of values concurrency.
void DropPreviousResult(CursorState *state) {
  state->analysisFlagsCopy = AF_NOT_SELECT;
  state->mixedWindowState = CS_MIXED_WINDOW_NONE;
  KS_Clear(state->keyset);
  SS_Reset(state->staticResult);
  (void)SCS_PositionReset(state);
  DSC_Close(&state->valuesCache);
  if (state->valuesRows != nullptr) RB_Destroy(state->valuesRows);
}

// After the previous analysis lowered the cursor, asks the agent for the
// values the application requested again; refusals leave the lowered ones.
void RequestOptionsAgain(CursorState *state, const AgentOps *ops) {
  if ((state->flags & CSF_DOWNGRADED) == 0) return;
  int32_t type = static_cast<int32_t>(state->requestedCursorType);
  if (ops->DRV_SetOption(state->agentStmt, AGENT_STMT_CURSOR_TYPE, &type) == 0) {
    state->cursorType = static_cast<int32_t>(state->requestedCursorType);
  }
  int32_t concurrency = static_cast<int32_t>(state->requestedConcurrency);
  if (ops->DRV_SetOption(state->agentStmt, AGENT_STMT_CONCURRENCY, &concurrency) == 0) {
    state->concurrency = state->requestedConcurrency;
  }
  state->flags = static_cast<uint16_t>(state->flags & ~CSF_DOWNGRADED);
}

// Allocates the auxiliary statements the generated SQL runs on, once per
// statement. ERR_GENERAL when the agent cannot allocate one.
int AllocAuxStatements(CursorState *state, const AgentOps *ops) {
  if (state->aux1Stmt == 0 && ops->DRV_AllocStmt(state->agentConn, &state->aux1Stmt) != 0) {
    state->aux1Stmt = 0;
    return ERR_GENERAL;
  }
  if (state->aux2Stmt != 0) return ERR_NONE;
  if (ops->DRV_AllocStmt(state->agentConn, &state->aux2Stmt) != 0) {
    state->aux2Stmt = 0;
    return ERR_GENERAL;
  }
  return KeepsRowVersions(state) ? RowVersionsInit(state) : ERR_NONE;
}

// A SELECT the grammar rejected: accepted without emulation data when the
// lower agent describes at least one result column, else parseError; a
// failure of the analysis itself (no memory, a failed scanner) is answered
// as it is, since the statement may be perfectly valid. A
// cursor that cannot run without the analysis (key-driven, or static and
// updatable) drops the previous statement's result and is lowered to
// static read-only, so that its rows are read and cached as they come.
int AcceptUnparsedSelect(CursorState *state, const AgentOps *ops, int parseError) {
  if (parseError != ERR_SYNTAX) return parseError;  // no memory, or the scanner failed
  uint16_t count = 0;
  ColDesc *descs = nullptr;
  const int rc = ops->DRV_DescribeCols(state->agentStmt, &count, &descs);
  if (descs != nullptr) ColDescs_Free(descs, count);
  if (rc != 0 || count == 0) return parseError;
  if (IsKeyCursor(state) || (state->cursorType == CS_STATIC && state->concurrency != CS_READ_ONLY)) {
    DropPreviousResult(state);
    return scs_p_ChangeCursorType(state);
  }
  return ERR_NONE;
}

// Whether text names a cursor position ("CURRENT OF", as in a positioned
// UPDATE or DELETE) anywhere, literals included: a statement that might be
// positioned is never run unanalysed, as the database knows no such cursor.
bool NamesCurrentOf(const char *text) {
  for (const char *at = str_FindNoCase(text, "CURRENT"); at != nullptr; at = str_FindNoCase(at + 1, "CURRENT")) {
    const bool wordStart = at == text || !(isalnum(static_cast<unsigned char>(at[-1])) || at[-1] == '_');
    const char *next = wordStart ? str_MatchKeyword("CURRENT", at, 0) : nullptr;
    if (next != nullptr && str_SkipKeyword("OF", next) != nullptr) return true;
  }
  return false;
}

// A statement other than a SELECT that the grammar rejected. One that is not
// positioned runs as written, as any other statement does, with the cursor
// lowered in case it gives a result; a positioned one, which the layer must
// rewrite, keeps parseError.
int AcceptUnparsedOther(CursorState *state, const char *text, int parseError) {
  if (parseError != ERR_SYNTAX || NamesCurrentOf(text)) return parseError;
  DropPreviousResult(state);
  return scs_p_ChangeCursorType(state);
}

// The forward-only select-list rewrite: wildcards expanded and the key
// columns the list lacks appended, so that the application can read the
// base and key columns of each row; the agent statement is prepared again
// with the rewritten text.
int RewriteSelectList(CursorState *state, const AgentOps *ops) {
  Keyset *keyset = state->keyset;
  if (keyset == nullptr) return ERR_GENERAL;
  const uint32_t tableCount = state->tables->count;
  keyset->tableCount = static_cast<uint8_t>(tableCount & 0xFF);
  if (NewList(&keyset->keyColumns, sizeof(TblColDesc), nullptr) == nullptr) return ERR_NO_MEMORY;

  int rc = KS_GetKeyColDescs_PKeys(state, Tables(state), tableCount, nullptr);
  if (rc != ERR_NONE) rc = KS_GetKeyColDescs(state, state->tables);
  if (rc != ERR_NONE && rc != ERR_NO_KEY_COLUMNS) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "ks_GetKeyColDescs_PKeys failed");
    return rc;
  }

  DynArray *tableColumns = NewList(&state->tableColumns, sizeof(TblColDesc), nullptr);
  if (tableColumns == nullptr) return ERR_NO_MEMORY;
  rc = scs_p_GetTblColDescs(state, Tables(state), tableCount, 0, tableColumns);
  if (rc != ERR_NONE) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "scs_p_GetTblColDescs failed");
    return rc;
  }

  DynArray *selectColumns = NewList(&state->selectColumns, sizeof(TblColDesc), nullptr);
  if (selectColumns == nullptr) return ERR_NO_MEMORY;
  DynArray *items = nullptr;
  rc = scs_p_SelectColsGet(state, selectColumns, &items);
  if (rc != ERR_NONE) {
    arr_Free(&items, nullptr);
    log_Write(LOG_DEBUG, kSource, __LINE__, "scs_p_SelectColsGet failed");
    return rc;
  }
  rc = scs_p_SelectCol_ColDescComplete(state);
  if (rc != ERR_NONE) {
    arr_Free(&items, nullptr);
    log_Write(LOG_DEBUG, kSource, __LINE__, "scs_p_SelectCol_ColDescComplete failed");
    return rc;
  }
  int32_t rewritten = 0;
  rc = scs_p_SelListAddKeysnXpandWC(state, items, &rewritten);
  if (rc != ERR_NONE) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "scs_p_SelListAddKeysnXpandWC failed");
  } else if (rewritten != 0) {
    rc = ops->DRV_Prepare(state->agentStmt, state->mainAnalysis.outText);
  }
  arr_Free(&items, nullptr);
  if (rc != ERR_NONE) return rc;
  state->flags |= CSF_SELECT_REWRITTEN;
  return ERR_NONE;
}

// The table columns (long ones left out) that dynamic cursors and values
// concurrency compare; with compare mode 2 also the select-list columns,
// whose unknown types come from the table columns when the agent needs
// parameter types.
int CollectComparedColumns(CursorState *state) {
  DynArray *tableColumns = NewList(&state->tableColumns, sizeof(TblColDesc), nullptr);
  if (tableColumns == nullptr) return ERR_NO_MEMORY;
  int rc = scs_p_GetTblColDescs(state, Tables(state), state->tables->count, 1, tableColumns);
  if (rc != ERR_NONE) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "scs_p_GetTblColDescs failed");
    return rc;
  }
  if (state->compareMode != 2) return ERR_NONE;
  DynArray *selectColumns = NewList(&state->selectColumns, sizeof(TblColDesc), nullptr);
  if (selectColumns == nullptr) return ERR_NO_MEMORY;
  rc = scs_p_SelectColsGet(state, selectColumns, nullptr);
  if (rc != ERR_NONE) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "scs_p_SelectColsGet failed");
    return rc;
  }
  if (state->paramTypesRequired == 0) return ERR_NONE;
  auto *columns = static_cast<TblColDesc *>(tableColumns->items);
  for (uint32_t i = 0; i < selectColumns->count; ++i) {
    auto *column = static_cast<TblColDesc *>(arr_At(selectColumns, i));
    if (column->sqlType != 0) continue;
    const TblColDesc *found = scs_p_FindColDesc(columns, tableColumns->count, column, nullptr);
    if (found == nullptr) return ERR_GENERAL;
    column->sqlType = found->sqlType;
    column->columnSize = found->columnSize;
    column->decimalDigits = found->decimalDigits;
  }
  return ERR_NONE;
}

// The analysis of a SELECT on a scrollable cursor, from its key columns on.
int AnalyseScrollable(CursorState *state) {
  if (IsDynamic(state) || (state->concurrency == CS_VALUES && scs_p_CheckUpdatable(state) == 0)) {
    if (const int rc = CollectComparedColumns(state); rc != ERR_NONE) return rc;
  }
  const bool keysNeeded = !(state->cursorType == CS_STATIC &&
                            (state->concurrency == CS_READ_ONLY || scs_p_CheckUpdatable(state) != 0));
  if (keysNeeded) {
    int rc = KS_GetKeyColDescs(state, state->tables);
    // A table without key columns is served by a static read-only cursor.
    if (rc == ERR_NO_KEY_COLUMNS) rc = scs_p_ChangeCursorType(state);
    if (rc != ERR_NONE) {
      log_Write(LOG_DEBUG, kSource, __LINE__, "KS_GetKeyColDescs failed");
      return rc;
    }
  }
  if (IsDynamic(state) || (state->cursorType == CS_KEYSET_DRIVEN && state->keysetSize != 0)) {
    // A mixed cursor below values concurrency has no table columns yet, and
    // an ORDER BY column outside the key takes its type from them.
    const bool ordered = state->orderBy != nullptr && state->orderBy->count != 0;
    if (ordered && (state->tableColumns == nullptr || state->tableColumns->count == 0)) {
      DynArray *tableColumns = NewList(&state->tableColumns, sizeof(TblColDesc), nullptr);
      if (tableColumns == nullptr) return ERR_NO_MEMORY;
      if (const int rc = scs_p_GetTblColDescs(state, Tables(state), state->tables->count, 1, tableColumns);
          rc != ERR_NONE) {
        log_Write(LOG_DEBUG, kSource, __LINE__, "scs_p_GetTblColDescs failed");
        return rc;
      }
    }
    if (const int rc = scs_p_BuildOrderingColumns(state); rc != ERR_NONE) return rc;
  }
  if ((state->analysisFlagsCopy & AF_ORDER_BY) != 0) scs_p_MarkKeyOrderBy(state);
  return ERR_NONE;
}

// The ORDER BY items of a scrollable cursor; positions become the names of
// the columns they stand for, in the items and in the kept statement text.
int CollectOrderBy(CursorState *state) {
  if (const int rc = scs_p_OrderByColsGet(state); rc != ERR_NONE) return rc;
  if ((state->analysisFlagsCopy & AF_ORDER_BY_POSITION) == 0) return ERR_NONE;
  if (const int rc = SCR_OrderByPositionsToNames(&state->mainAnalysis, state->orderBy); rc != ERR_NONE) {
    return rc;
  }
  const ParseNode *root = state->mainAnalysis.root;
  char *text = heap_Strdup(root != nullptr && root->text != nullptr ? root->text : "");
  if (text == nullptr) return ERR_NO_MEMORY;
  heap_Free(state->text);
  state->text = text;
  return ERR_NONE;
}

// The analysis of a SELECT, from its clause flags on.
int AnalyseSelect(CursorState *state, const AgentOps *ops) {
  state->analysisFlagsCopy = state->mainAnalysis.flags;
  // Which clause holds each marker, read before any builder marks the tree:
  // a generated statement sends the values of the markers its text keeps.
  // A tree whose clauses do not account for every marker leaves no record.
  DynArray *clauses = NewList(&state->markerClauses, sizeof(uint8_t), nullptr);
  if (clauses == nullptr) return ERR_NO_MEMORY;
  if (const int rc = SCR_MarkerClausesGet(&state->mainAnalysis, clauses); rc == ERR_NO_MEMORY) {
    return rc;
  } else if (rc != ERR_NONE) {
    arr_Free(&state->markerClauses, nullptr);
  }
  const bool emulated = IsKeyCursor(state);
  if ((state->analysisFlagsCopy & AF_OUTER_JOIN) != 0 && emulated) return ERR_OUTER_JOIN_SCROLL;
  if (state->cursorType == CS_KEYSET_DRIVEN) {
    if (const int rc = scs_p_CheckKeysetQuery(state); rc != ERR_NONE) return rc;
  }

  if (NewList(&state->tables, sizeof(TblDesc), scr_FreeTableRec) == nullptr) return ERR_NO_MEMORY;
  if (const int rc = SCR_TablesGet(&state->mainAnalysis, state->tables, static_cast<int32_t>(state->noCatalogs));
      rc != ERR_NONE) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "SCR_TablesGet failed");
    return rc;
  }
  if (state->tables->count == 0 && emulated) return ERR_PREPARE_CURSOR_TYPE;
  if (const int rc = scs_p_GetTblDescs(state, Tables(state), state->tables->count); rc != ERR_NONE) return rc;

  if (IsScrollable(state) && (state->analysisFlagsCopy & AF_ORDER_BY) != 0) {
    if (const int rc = CollectOrderBy(state); rc != ERR_NONE) return rc;
  }
  // A forward-only cursor is analysed only for the base- and key-column
  // attributes.
  if (!IsScrollable(state)) return RewriteSelectList(state, ops);
  return AnalyseScrollable(state);
}

}  // namespace

int scs_p_CheckKeysetQuery(const CursorState *state) {
  const uint16_t flags = state->analysisFlagsCopy;
  if (flags == AF_NOT_SELECT) return ERR_NOT_A_SELECT;
  if ((flags & AF_GROUP_BY) != 0) return ERR_GROUP_BY_RESULT;
  if ((flags & AF_UNION) != 0) return ERR_UNION_RESULT;
  return ERR_NONE;
}

int scs_p_CheckUpdatable(const CursorState *state) {
  const uint16_t flags = state->analysisFlagsCopy;
  if ((flags & AF_JOIN) != 0) return ERR_JOIN_RESULT;
  if ((flags & AF_GROUP_BY) != 0) return ERR_GROUP_BY_RESULT;
  if ((flags & AF_UNION) != 0) return ERR_UNION_RESULT;
  if ((flags & AF_SET_FUNCTION) != 0) return ERR_SCALAR_AGGREGATE;
  return ERR_NONE;
}

namespace {

// Lowers the cursor to static read-only, setting CSF_DOWNGRADED for each
// option changed.
int LowerCursor(CursorState *state) {
  const AgentOps *ops = Ops(state);
  // Sets one option of the agent statement to value and logs the outcome.
  const auto lower = [&](uint32_t code, int32_t value, const char *failed, const char *done) {
    if (ops == nullptr || ops->DRV_SetOption(state->agentStmt, code, &value) != 0) {
      log_Write(LOG_DEBUG, kSource, __LINE__, "%s", failed);
      return false;
    }
    log_Write(LOG_DEBUG, kSource, __LINE__, "%s", done);
    state->flags |= CSF_DOWNGRADED;
    return true;
  };
  if (state->cursorType != CS_FORWARD_ONLY && state->cursorType != CS_STATIC) {
    if (!lower(AGENT_STMT_CURSOR_TYPE, CS_STATIC, "scs_p_ChangeCursorType: Couldn't switch to static cursor",
               "scs_p_ChangeCursorType: Switched to static cursor"))
      return ERR_NOT_CAPABLE;
    state->cursorType = CS_STATIC;
  }
  if (state->concurrency != CS_READ_ONLY) {
    // The missing blank is the message as the layer has always logged it.
    if (!lower(AGENT_STMT_CONCURRENCY, CS_READ_ONLY,
               "scs_p_ChangeCursorType: Couldn't switch toread-only concurrency",
               "scs_p_ChangeCursorType: Switched to read-only concurrency"))
      return ERR_NOT_CAPABLE;
    state->concurrency = CS_READ_ONLY;
  }
  return ERR_NONE;
}

}  // namespace

int scs_p_ChangeCursorType(CursorState *state) {
  // The values in effect are what the next statement asks for again. They
  // are recorded once the lowering is done: the agent reports every value
  // it settles, the lowered ones included, as a request.
  const auto requestedType = static_cast<uint32_t>(state->cursorType);
  const uint32_t requestedConcurrency = state->concurrency;
  const int rc = LowerCursor(state);
  state->requestedCursorType = requestedType;
  state->requestedConcurrency = requestedConcurrency;
  return rc;
}

int scs_p_AnalyseStatement(CursorState *state, const char *text) {
  if (state == nullptr || text == nullptr) return ERR_GENERAL;
  const AgentOps *ops = Ops(state);
  if (ops == nullptr) return ERR_GENERAL;

  // The cursor type was set to dynamic after auxiliary statement 2 was
  // made: the row-version state is set up now.
  if (state->aux2Stmt != 0 && IsDynamic(state) && (state->flags & CSF_TYPE_BY_OPTION) != 0) {
    if (state->rowVersionCapability != 0) {
      if (const int rc = RowVersionsInit(state); rc != ERR_NONE) return rc;
    }
    state->flags = static_cast<uint16_t>(state->flags & ~CSF_TYPE_BY_OPTION);
  }
  if ((state->flags & CSF_ANALYSED) != 0) {
    // The reset clears the whole flags word; the mark of a lowering survives
    // it, so that the options the application asked for are requested again
    // below.
    const auto downgraded = static_cast<uint16_t>(state->flags & CSF_DOWNGRADED);
    scs_p_ResetAnalysis(state);
    state->flags = static_cast<uint16_t>((state->flags & ~CSF_ANALYSED) | downgraded);
  }
  RequestOptionsAgain(state, ops);

  if (state->cursorType == CS_FORWARD_ONLY) {
    if (state->baseColumnAttr == 0 && state->keyColumnAttr == 0) return ERR_NONE;
    if (str_SkipKeyword("SELECT", text) == nullptr) return ERR_NONE;
  }
  state->flags |= CSF_ANALYSED;

  if (const int rc = AllocAuxStatements(state, ops); rc != ERR_NONE) return rc;
  if (KeepsRowVersions(state)) {
    if (const int rc = RVC_DeleteCursorRows(&state->rowVersions); rc != ERR_NONE) return rc;
  }

  char *copy = heap_Strdup(text);
  if (copy == nullptr) return ERR_NO_MEMORY;
  heap_Free(state->text);
  state->text = copy;
  if (const int rc = SCR_AnalyseSQL(&state->mainAnalysis, text, 0, static_cast<int32_t>(state->noCatalogs));
      rc != ERR_NONE) {
    const SqlAnalysis &a = state->mainAnalysis;
    log_Write(LOG_DEBUG, kSource, __LINE__, "SCR_AnalyseSQL failed: %s", text);
    log_Write(LOG_DEBUG, kSource, __LINE__, "%s", a.message != nullptr ? a.message : "");
    log_Write(LOG_DEBUG, kSource, __LINE__, "%s", a.outText != nullptr ? a.outText : "");
    if (str_SkipKeyword("SELECT", text) == nullptr) return AcceptUnparsedOther(state, text, rc);
    return AcceptUnparsedSelect(state, ops, rc);
  }

  const int32_t kind = state->mainAnalysis.kind;
  const bool positioned = kind == STMT_DELETE_CURRENT || kind == STMT_UPDATE_CURRENT;
  // A positioned UPDATE or DELETE works on the rows of the statement's
  // previous SELECT: its keyset, static result, position and caches stay.
  if (positioned) return scs_p_CheckUpdatable(state);
  DropPreviousResult(state);
  if (kind == STMT_CALL || kind == STMT_OTHER) return scs_p_ChangeCursorType(state);
  if (kind != STMT_SELECT) return ERR_NONE;
  return AnalyseSelect(state, ops);
}
