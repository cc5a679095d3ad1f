// Compared values and row locks (see sc_fetch.h).
//
// Values concurrency keeps, beside every rowset, the compared columns of its
// rows as they were read: the values query is the rowset statement (or, for
// a static cursor, the user's statement) with the compared columns as its
// select list, run on auxiliary statement 2. Compare mode 1 compares the
// table-column list; compare mode 2 compares the select list, so the values
// query keeps the statement's own select list and values column i stays the
// select-column list's column i. Keyset-driven, mixed and dynamic cursors
// read the values of each rowset by blocks of keys; a static cursor reads
// them once per execution into the values cache, paged with the static
// result.
//
// Lock concurrency locks rows with a dummy UPDATE per row on auxiliary
// statement 1 that sets every key column to its own value. Under autocommit
// such a lock ends with its statement: locks hold only with autocommit off.
#include <cstring>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/sql/parse_tree.h"
#include "scrs/cursor/sc_fetch.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/sql/sql_analysis.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"

namespace {

constexpr char kSource[] = "scrs/cursor/sc_optconc.cpp";

uint32_t KeyCount(const Keyset *keyset) {
  return keyset != nullptr && keyset->keyColumns != nullptr ? keyset->keyColumns->count : 0;
}

const TblColDesc *KeyRecords(const Keyset *keyset) {
  return static_cast<const TblColDesc *>(arr_At(keyset->keyColumns, 0));
}

// A static cursor's values: the values query run once with the user's
// parameters, every row read into the values cache.
int ReadStaticValues(CursorState *state, RowsHolder *given) {
  const AgentOps *ops = state->holder->table;
  const uint32_t aux2 = state->aux2Stmt;
  int rc = ERR_NONE;
  RowsHolder keep;
  if (given->rows != nullptr) {
    if ((rc = scs_p_GiveParams(state, aux2, given->Take(), &keep)) != ERR_NONE) return rc;
    if (state->paramTypesRequired != 0) {
      scs_p_DropGeneratedTypes(state);
      if ((rc = scs_p_ParamDescsAdd(state, nullptr, 0, scs_p_ValuesQueryClauses(state))) != ERR_NONE) return rc;
      if ((rc = ops->DRV_SetParamTypes(aux2, state->genParamTypeCount, state->genParamTypes)) != ERR_NONE) return rc;
    }
  }
  if ((rc = ops->DRV_Execute(aux2)) != ERR_NONE) return rc;
  DSC_Close(&state->valuesCache);
  rc = DSC_Fill(&state->valuesCache, state->holder, aux2, state->valuesRows, nullptr);
  (void)ops->DRV_CloseCursor(aux2);
  if (rc != ERR_NONE) {
    log_Write(LOG_ERROR, kSource, __LINE__,
              "scs_p_GetOptConcColVals: Could not fill optimistic concurrency values cache");
    return rc;
  }
  state->valuesWindowStart = state->valuesCache.state == DSC_SPILLED ? -1 : 0;
  return ERR_NONE;
}

// A keyset spilled to its cache holds a window of key rows: the rowset's
// keys (rows row .. of the keyset, an absolute row) are loaded unless held.
int HoldRowsetKeys(CursorState *state, int32_t row) {
  Keyset *keyset = state->keyset;
  if (state->keysetSize != 0 || keyset->cache.state != DSC_SPILLED || row < 0 || row >= keyset->statusCount)
    return ERR_NONE;
  const int32_t n = keyset->statusCount - row < state->rowsetSize ? keyset->statusCount - row : state->rowsetSize;
  return DSC_MoveWindow(&keyset->cache, row, n, &keyset->windowStart, keyset->keyRows);
}

// The values of a rowset read by blocks of keys from key row row on. Only
// the blocks whose first key is held run: near the end of the keyset a
// later block would start past the last key.
int ReadBlockValues(CursorState *state, RowsHolder *given, int32_t row, int32_t blocks, int32_t perBlock,
                    int32_t last) {
  const AgentOps *ops = state->holder->table;
  const uint32_t aux2 = state->aux2Stmt;
  const Keyset *keyset = state->keyset;
  const uint32_t kept = scs_p_ValuesQueryClauses(state);
  // A single block's keys may come ready in the parameter row given.
  const bool rebind = !(blocks == 1 && given->rows != nullptr);
  int rc = ERR_NONE;
  for (int32_t c = 0; c < blocks; ++c) {
    const int32_t n = c == blocks - 1 ? last : perBlock;
    RowBuffer *params = nullptr;
    if (rebind) {
      const int32_t index = row + perBlock * c - keyset->windowStart;
      if (index < 0 || index >= keyset->keyRows->rowCount) break;
      if ((rc = scs_p_KeyBlockParams(state, keyset->keyRows, index, perBlock, n, kept, &params)) != ERR_NONE)
        return rc;
    } else {
      params = given->Take();
    }
    RowsHolder keep;
    if ((rc = scs_p_GiveParams(state, aux2, params, &keep)) != ERR_NONE) return rc;
    if (state->paramTypesRequired != 0 && (rc = scs_p_PassBlockTypes(state, aux2, perBlock, kept)) != ERR_NONE)
      return rc;
    if ((rc = ops->DRV_Execute(aux2)) != ERR_NONE) return rc;
    rc = scs_p_FetchRows(ops, aux2, n, state->valuesRows, nullptr);
    (void)ops->DRV_CloseCursor(aux2);
    if (rc != ERR_NONE) return rc;
  }
  return ERR_NONE;
}

// A key whose row did not come back gets an empty values row in its place
// (and key status 1), and rows that may have moved within the order go to
// their keys' places, so that values row k stays rowset row k. The key rows
// held from row on are bounded by the keyset's row count, not only by the
// loaded window. A dynamic cursor tells a missing row by the count (its
// fetch answers ERR_ERROR_IN_ROW), so only its order is mended.
int AlignValues(CursorState *state, int32_t row) {
  Keyset *keyset = state->keyset;
  RowBuffer *values = state->valuesRows;
  int32_t held = keyset->keyRows->rowCount - (row - keyset->windowStart);
  if (state->cursorType == CS_KEYSET_DRIVEN && state->keysetSize == 0 && keyset->statusCount - row < held)
    held = keyset->statusCount - row;
  const bool missing = values->rowCount < state->rowsetSize && values->rowCount < held;
  const bool mayMove = values->rowCount > 1 && scs_p_OrderMayMove(state);
  if (state->cursorType == CS_DYNAMIC ? (missing || !mayMove) : (!missing && !mayMove)) return ERR_NONE;
  // Nothing came back: the values have no shape to give empty rows; the
  // key statuses are marked by the rowset's own walk.
  if (values->colCount == 0) return ERR_NONE;
  return scs_p_MarkDeletedRows(state, values, keyset->keyRows, row, keyset->windowStart, keyset->statuses);
}

// The lock statement: "UPDATE [owner.]table SET k1 = ?, k2 = ? WHERE k1 = ?
// AND k2 = ?" on the first table of the statement.
char *LockText(const CursorState *state) {
  const auto *table = state->tables != nullptr ? static_cast<const TblDesc *>(arr_At(state->tables, 0)) : nullptr;
  if (table == nullptr || table->name == nullptr) return nullptr;  // the caller checked the table list
  const Keyset *keyset = state->keyset;
  const TblColDesc *keys = KeyRecords(keyset);
  TextBuilder b;
  b.Append("UPDATE ");
  if (table->owner != nullptr && table->owner[0] != '\0') {
    b.Append(table->owner);
    b.Append(".");
  }
  b.Append(table->name);
  b.Append(" SET ");
  for (uint32_t k = 0; k < KeyCount(keyset); ++k) {
    if (k != 0) b.Append(", ");
    b.Append(keys[k].column);
    b.Append(" = ?");
  }
  b.Append(" WHERE ");
  for (uint32_t k = 0; k < KeyCount(keyset); ++k) {
    if (k != 0) b.Append(" AND ");
    b.Append(keys[k].column);
    b.Append(" = ?");
  }
  return b.Take();
}

bool Lockable(int16_t status) { return status == RS_ROW_SUCCESS || status == RS_ROW_UPDATED; }

// Locks one key row (index i of the loaded key rows): its key values twice,
// SET values then WHERE values. True when the UPDATE reports a row.
bool LockOne(CursorState *state, int32_t index) {
  const AgentOps *ops = state->holder->table;
  const uint32_t aux1 = state->aux1Stmt;
  const RowBuffer *keys = state->keyset->keyRows;
  if (index < 0 || index >= keys->rowCount) return false;
  RowBuffer *set = nullptr;
  RowBuffer *where = nullptr;
  const int32_t terminator = int32_t(state->terminatorCount);
  if (KS_RowsToParams(keys, index, 1, 1, &set, terminator) != ERR_NONE) return false;
  RowsHolder setHolder(set);
  if (KS_RowsToParams(keys, index, 1, 1, &where, terminator) != ERR_NONE) return false;
  RowsHolder params(where);
  if (RB_PrependColumns(params.rows, setHolder.rows) != ERR_NONE) return false;
  RowsHolder keep;
  if (scs_p_GiveParams(state, aux1, params.Take(), &keep) != ERR_NONE) return false;
  if (ops->DRV_Execute(aux1) != ERR_NONE) return false;
  int32_t count = 0;
  uint16_t length = 0;
  if (ops->DRV_GetInfo == nullptr ||
      ops->DRV_GetInfo(aux1, AGENT_STMT_ROW_COUNT, &count, int32_t(sizeof count), &length) != ERR_NONE)
    return false;
  return count >= 1;
}

// The values query for one key on the state's renew statement: the
// statement with the key predicate of one key row in front of its own
// condition, and the compared columns as select list. Its text depends only
// on the analysis and the key columns, so it stays prepared until the state
// forgets it (scs_p_ForgetKeptStatements). 0, the analyser's or the
// prepare's error.
int PrepareRenew(CursorState *state) {
  SqlAnalysis analysis;
  SCR_Init(&analysis);
  int rc = scs_p_AnalyseForRewrite(state, &analysis, state->text, kSource);
  if (rc == ERR_NONE) rc = KS_KeyWhereBuild(&analysis, state->keyset, 1);
  HeapText keyed(rc == ERR_NONE ? heap_Strdup(scs_p_PreparedText(&analysis)) : nullptr);
  if (rc == ERR_NONE && keyed.get() == nullptr) rc = ERR_NO_MEMORY;
  if (rc == ERR_NONE) rc = scs_p_BuildValuesQuery(state, keyed.get(), &analysis);
  if (rc == ERR_NONE) rc = state->holder->table->DRV_Prepare(state->renewStmt, analysis.outText);
  SCR_Free(&analysis);
  if (rc == ERR_NONE) state->renewPrepared = 1;
  return rc;
}

}  // namespace

int scs_p_BuildValuesQuery(CursorState *state, const char *text, SqlAnalysis *analysis) {
  if (state == nullptr || analysis == nullptr) return ERR_GENERAL;
  SCR_Free(analysis);
  if (const int rc = scs_p_AnalyseForRewrite(state, analysis, text, kSource); rc != ERR_NONE) return rc;
  if (state->compareMode == 2) {
    // The compared columns are the select list: the statement stays as it is.
    if (analysis->root == nullptr || analysis->root->text == nullptr) return ERR_GENERAL;
    char *same = heap_Strdup(analysis->root->text);
    if (same == nullptr) return ERR_NO_MEMORY;
    heap_Free(analysis->outText);
    analysis->outText = same;
    return ERR_NONE;
  }
  const DynArray *columns = state->tableColumns;
  if (columns == nullptr || columns->count == 0) return ERR_GENERAL;
  if (const int rc = SCR_MarkSelectList(analysis); rc != ERR_NONE) return rc;
  heap_Free(analysis->outText);
  analysis->outText = nullptr;
  const uint32_t tableCount = state->tables != nullptr ? state->tables->count : 0;
  TextBuilder list;
  for (uint32_t i = 0; i < columns->count; ++i) {
    if (i != 0) list.Append(", ");
    list.AppendOwned(scs_p_ColumnSqlName(tableCount, static_cast<const TblColDesc *>(arr_At(columns, i))));
  }
  return scs_p_SpliceIntoOutput(analysis, &list);
}

int scs_p_GetOptConcColVals(CursorState *state, RowBuffer *params, int32_t row, int32_t blocks, int32_t perBlock,
                            int32_t last) {
  RowsHolder given(params);  // freed unless handed to the agent
  if (state == nullptr || state->holder == nullptr || state->holder->table == nullptr) return ERR_GENERAL;
  const bool isStatic = state->cursorType == CS_STATIC;
  if (!isStatic && (state->keyset == nullptr || state->keyset->keyRows == nullptr)) return ERR_GENERAL;
  if (state->valuesRows != nullptr) {
    RB_Destroy(state->valuesRows);
  } else {
    state->valuesRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
    if (state->valuesRows == nullptr || RB_Init(state->valuesRows, 0) != ERR_NONE) {
      RowsHolder::Free(&state->valuesRows);
      return ERR_NO_MEMORY;
    }
  }
  if (state->cursorType == CS_DYNAMIC || (state->aux2State & CS_AUX2_VALUES) == 0) {
    // Auxiliary statement 2 holds one prepared statement: the rows-by-keys
    // statement is prepared again after this one.
    state->aux2State = 0;
    int rc = scs_p_BuildValuesQuery(state, scs_p_PreparedText(&state->mainAnalysis), &state->aux2Analysis);
    // Made of the rowset statement, the values query of a keyset-driven,
    // mixed or dynamic cursor looks its rows up by the same key predicate.
    if (rc == ERR_NONE && isStatic) rc = state->holder->table->DRV_Prepare(state->aux2Stmt, state->aux2Analysis.outText);
    else if (rc == ERR_NONE) rc = scs_p_PrepareKeyLookup(state, state->aux2Stmt, state->aux2Analysis.outText, perBlock);
    if (rc != ERR_NONE) return rc;
    state->aux2State |= CS_AUX2_VALUES;
  }
  if (isStatic) return ReadStaticValues(state, &given);
  // The row given was made for the rowset statement: it fits the values
  // query only when both keep the same markers.
  if (given.rows != nullptr && !scs_p_SameMarkers(state, SCS_CLAUSES_ALL, scs_p_ValuesQueryClauses(state)))
    RowsHolder::Free(&given.rows);
  if (const int rc = HoldRowsetKeys(state, row); rc != ERR_NONE) return rc;
  if (const int rc = ReadBlockValues(state, &given, row, blocks, perBlock, last); rc != ERR_NONE) return rc;
  return AlignValues(state, row);
}

int scs_p_RenewComparedValues(CursorState *state, const int32_t *keyIndexes, const int32_t *valuesIndexes,
                              int32_t count) {
  if (state == nullptr || state->keyset == nullptr || state->keyset->keyRows == nullptr || state->holder == nullptr ||
      state->holder->table == nullptr || keyIndexes == nullptr || valuesIndexes == nullptr)
    return ERR_GENERAL;
  RowBuffer *target = state->valuesRows;
  if (count <= 0 || target == nullptr || target->rowCount == 0) return ERR_NONE;
  const AgentOps *ops = state->holder->table;
  const Keyset *keyset = state->keyset;
  int rc = scs_p_KeptStatement(state, &state->renewStmt);
  if (rc != ERR_NONE) return rc;
  const uint32_t renew = state->renewStmt;
  if (state->renewPrepared == 0 && (rc = PrepareRenew(state)) != ERR_NONE) return rc;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t key = keyIndexes[i];
    const int32_t at = valuesIndexes[i];
    if (key < 0 || key >= keyset->keyRows->rowCount || at < 0 || at >= target->rowCount) continue;
    RowBuffer *params = nullptr;
    const uint32_t kept = scs_p_ValuesQueryClauses(state);
    if ((rc = scs_p_KeyBlockParams(state, keyset->keyRows, key, 1, 1, kept, &params)) != ERR_NONE) return rc;
    RowsHolder keep;
    if ((rc = scs_p_GiveParams(state, renew, params, &keep)) != ERR_NONE) return rc;
    if (state->paramTypesRequired != 0 && (rc = scs_p_PassBlockTypes(state, renew, 1, kept)) != ERR_NONE) return rc;
    if ((rc = ops->DRV_Execute(renew)) != ERR_NONE) return rc;
    RowsHolder fresh(static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer))));
    if (fresh.rows == nullptr) return ERR_NO_MEMORY;
    rc = scs_p_FetchRows(ops, renew, 1, fresh.rows, nullptr);
    (void)ops->DRV_CloseCursor(renew);
    if (rc != ERR_NONE && rc != ERR_NO_DATA) return rc;
    // A row that no longer meets the statement's condition keeps the values
    // it had: the cursor shows it as gone at its next read.
    if (fresh.rows->rowCount < 1) continue;
    if ((rc = RB_CopyRow(target, fresh.rows, uint32_t(at), 0, 1)) != ERR_NONE) return rc;
    // A static cursor's values spilled to the cache's files: the row goes
    // there too, or the next window loaded would bring back the old values.
    if (state->valuesCache.state == DSC_SPILLED &&
        (rc = DSC_StoreRow(&state->valuesCache, state->valuesWindowStart + at, target, at)) != ERR_NONE)
      return rc;
  }
  return ERR_NONE;
}

namespace {

// The decision of scs_p_UpdateReturnsValues, made on a fresh analysis of the
// cursor's statement.
bool ReturnsValues(CursorState *state) {
  if (state->dbmsName == nullptr || std::strcmp(state->dbmsName, "PostgreSQL") != 0) return false;
  if (state->concurrency != CS_VALUES || state->compareMode == 2 || state->cursorType != CS_KEYSET_DRIVEN)
    return false;
  if (state->tables == nullptr || state->tables->count != 1 || state->tableColumns == nullptr ||
      state->tableColumns->count == 0 || KeyCount(state->keyset) == 0)
    return false;
  if (state->markerClauses != nullptr && state->markerClauses->count != 0) return false;
  SqlAnalysis analysis;
  SCR_Init(&analysis);
  bool returns = false;
  if (scs_p_AnalyseForRewrite(state, &analysis, state->text, kSource) == ERR_NONE) {
    // Without a condition the marker stands alone and AF_WHERE is cleared.
    returns = scs_p_ConditionOnKeysOnly(state, &analysis) ||
              (SCR_MarkWhere(&analysis) == ERR_NONE && (analysis.flags & AF_WHERE) == 0);
  }
  SCR_Free(&analysis);
  return returns;
}

}  // namespace

bool scs_p_UpdateReturnsValues(CursorState *state) {
  if (state == nullptr) return false;
  if (state->updateReturns == 0) state->updateReturns = ReturnsValues(state) ? 2 : 1;
  return state->updateReturns == 2;
}

char *scs_p_ReturningClause(const CursorState *state) {
  const DynArray *columns = state->tableColumns;
  if (columns == nullptr || columns->count == 0) return nullptr;
  const uint32_t tableCount = state->tables != nullptr ? state->tables->count : 0;
  TextBuilder list;
  list.Append(" RETURNING ");
  for (uint32_t i = 0; i < columns->count; ++i) {
    if (i != 0) list.Append(", ");
    list.AppendOwned(scs_p_ColumnSqlName(tableCount, static_cast<const TblColDesc *>(arr_At(columns, i))));
  }
  return list.Take();
}

int scs_p_RefreshOptConcValues(CursorState *state, const int32_t *rows, int32_t count) {
  if (state == nullptr || state->keyset == nullptr) return ERR_GENERAL;
  // The rows of a dynamic cursor's rowset are its key window's first rows:
  // rowset row r has key row r and values row r.
  return scs_p_RenewComparedValues(state, rows, rows, count);
}

int scs_p_LockRows(CursorState *state, int32_t first, int32_t count) {
  if (state == nullptr || state->keyset == nullptr || state->keyset->keyRows == nullptr || state->holder == nullptr ||
      state->holder->table == nullptr)
    return ERR_GENERAL;
  Keyset *keyset = state->keyset;
  const AgentOps *ops = state->holder->table;
  // The rows are bounded by the keyset's statuses (every key row of the
  // result), not by the key rows loaded, which after a spill are a window.
  int32_t last = first + count - 1;
  if (last > keyset->statusCount - 1) last = keyset->statusCount - 1;
  if (first < 0 || keyset->statuses == nullptr || KeyCount(keyset) == 0) return ERR_NONE;
  int32_t wanted = 0;
  for (int32_t i = first; i <= last; ++i) wanted += Lockable(keyset->statuses[i]) ? 1 : 0;
  if (wanted == 0) return ERR_NONE;

  int rc = ERR_NONE;
  if (state->paramTypesRequired != 0) {
    scs_p_DropGeneratedTypes(state);
    rc = scs_p_ParamDescsAdd(state, KeyRecords(keyset), KeyCount(keyset), 0);
    if (rc == ERR_NONE) rc = scs_p_ParamDescsAdd(state, KeyRecords(keyset), KeyCount(keyset), 0);
    if (rc != ERR_NONE) return rc;
  }
  if (state->tables == nullptr || state->tables->count == 0) return ERR_GENERAL;
  HeapText text(LockText(state));
  if (text.get() == nullptr) return ERR_NO_MEMORY;
  if ((rc = ops->DRV_Prepare(state->aux1Stmt, text.get())) != ERR_NONE) return rc;
  if (state->paramTypesRequired != 0 &&
      (rc = ops->DRV_SetParamTypes(state->aux1Stmt, state->genParamTypeCount, state->genParamTypes)) != ERR_NONE)
    return rc;

  // A spilled keyset holds a window of key rows: the rows are locked in
  // chunks of at most half the window, each loaded first, so that loading
  // one never needs a larger window.
  const bool spilled = keyset->cache.state == DSC_SPILLED;
  const int32_t halfWindow = keyset->cache.windowSize / 2 > 0 ? keyset->cache.windowSize / 2 : 1;
  int32_t chunk = last - first + 1;
  if (spilled && chunk > halfWindow) chunk = halfWindow;
  int32_t locked = 0;
  bool stop = false;
  for (int32_t from = first; from <= last && !stop; from += chunk) {
    const int32_t to = from + chunk - 1 < last ? from + chunk - 1 : last;
    if (spilled &&
        DSC_MoveWindow(&keyset->cache, from, to - from + 1, &keyset->windowStart, keyset->keyRows) != ERR_NONE) {
      break;
    }
    for (int32_t i = from; i <= to; ++i) {
      if (!Lockable(keyset->statuses[i])) continue;
      if (!LockOne(state, i - keyset->windowStart)) {
        stop = true;
        break;
      }
      ++locked;
    }
  }
  if (locked < wanted) {
    log_Write(LOG_ERROR, kSource, __LINE__, "scs_p_LockRows: Couldn't acquire row lock(s).");
    return ERR_ERROR_IN_ROW;
  }
  return ERR_NONE;
}
