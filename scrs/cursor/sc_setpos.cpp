// Positioned operations by generated SQL (see sc_setpos.h).
//
// UPDATE and DELETE find each target row by its key values: one statement
//   DELETE FROM [owner.]t WHERE k1 = ? AND k2 = ?
//   UPDATE [owner.]t SET "c1" = ?, "c2" = ? WHERE k1 = ? AND k2 = ?
// executed once per row, the parameters being the SET values, then the keys.
// DELETE runs on auxiliary statement 1. UPDATE runs on a statement of its
// own that keeps its last text prepared: the next UPDATE with the same text
// (same SET columns, same NULL pattern under values concurrency) only binds
// and executes, the common case of one row changed per call; a new analysis
// or the cursor's close forgets the text. Under values concurrency the WHERE clause also
// compares the values the row had when fetched (" AND c = ?", or
// " AND c IS NULL" without a parameter); the text then depends on where a
// row holds NULLs, so it is prepared anew for the first row, every row with
// NULLs and the row after one. After an UPDATE under values concurrency the
// row's compared values are read again by its key; on PostgreSQL, where the
// read cannot find anything else (scs_p_UpdateReturnsValues), the UPDATE
// returns them itself ("... RETURNING c1, c2"), one round trip. ADD runs
//   INSERT INTO [owner.]t ( "c1", "c2" ) VALUES ( ?, ? )
// once per new row. Key names are stored SQL-ready; SET and INSERT names
// come from the result column descriptions and are quoted here.
//
// Index rules. Key rows and key statuses are taken at the keyset row number
// (minus the key window start while the key cache is spilled). The
// application's values hold one row per target row: target row i of the
// range at index i (0 for a single row). The compared values keep the
// rowset's index (row - 1), except that a static cursor comparing table
// columns keeps them at the row number of its values cache.
//
// Errors: the statement the operation runs on keeps the records of every
// row; at the end its list replaces the cursor statement's own, so the
// application reads the database's message for each row that failed.
#include "scrs/cursor/sc_setpos.h"

#include <sqlext.h>
#include <strings.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/sc_analyse.h"
#include "scrs/cursor/sc_fetch.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/cursor/sc_rowver.h"
#include "scrs/sql/tblcoldesc.h"
#include "util/coldesc.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"

namespace {

constexpr char kSource[] = "scrs/cursor/sc_setpos.cpp";

// The application's values and column list of one operation, freed when the
// operation returns. The state's record of them (SCS_SetPos keeps the
// pointers while the operation runs) is cleared with them.
class OwnedArgs {
 public:
  OwnedArgs(CursorState *state, RowBuffer *values, uint16_t *columns)
      : state_(state), values_(values), columns_(columns) {}
  OwnedArgs(const OwnedArgs &) = delete;
  OwnedArgs &operator=(const OwnedArgs &) = delete;
  ~OwnedArgs() {
    if (state_ != nullptr && values_ != nullptr && state_->setPosValues == values_) state_->setPosValues = nullptr;
    if (state_ != nullptr && columns_ != nullptr && state_->setPosColumns == columns_) state_->setPosColumns = nullptr;
    RowsHolder::Free(&values_);
    heap_Free(columns_);
  }
  // Passes both on to a callee that frees them itself.
  void Release() {
    values_ = nullptr;
    columns_ = nullptr;
  }

 private:
  CursorState *state_;
  RowBuffer *values_;
  uint16_t *columns_;
};

// A list of column records freed at scope end.
struct ArrayHolder {
  DynArray **array;
  ~ArrayHolder() { arr_Free(array, nullptr); }
};

const AgentOps *Ops(const CursorState *state) { return state->holder != nullptr ? state->holder->table : nullptr; }

uint32_t KeyCount(const Keyset *keyset) {
  return keyset != nullptr && keyset->keyColumns != nullptr ? keyset->keyColumns->count : 0;
}

const TblColDesc *KeyRecords(const Keyset *keyset) {
  return static_cast<const TblColDesc *>(arr_At(keyset->keyColumns, 0));
}

// The table the generated statements change: the first of the FROM list.
const TblDesc *Target(const CursorState *state) { return static_cast<const TblDesc *>(arr_At(state->tables, 0)); }

bool Spilled(const DatasetCache &cache) { return cache.state == DSC_SPILLED; }

bool Ignored(const RowBuffer *values, int32_t row) {
  return values != nullptr && values->colCount > 0 && row < values->rowCount &&
         values->cols[0].ind[row] == kRbIndIgnored;
}

// "[owner.]name" of the target table.
void AppendTable(TextBuilder *text, const TblDesc *table) {
  if (table->owner != nullptr && table->owner[0] != '\0') {
    text->Append(table->owner);
    text->Append(".");
  }
  text->Append(table->name != nullptr ? table->name : "");
}

// "k1 = ? AND k2 = ?" over the key columns, whose names are SQL-ready.
void AppendKeyPredicate(TextBuilder *text, const Keyset *keyset) {
  for (uint32_t k = 0; k < KeyCount(keyset); ++k) {
    if (k != 0) text->Append(" AND ");
    text->Append(static_cast<const TblColDesc *>(arr_At(keyset->keyColumns, k))->column);
    text->Append(" = ?");
  }
}

// A result column's name in the data source's identifier quotes (none when
// the source has no quote character).
void AppendQuoted(TextBuilder *text, char quote, const char *name) {
  if (quote != '\0') text->AppendN(&quote, 1);
  text->Append(name);
  if (quote != '\0') text->AppendN(&quote, 1);
}

// The descriptions of the listed result columns, in list order, as column
// records that carry the type of each (the parameter types of SET and
// INSERT values go through the same map as every generated marker), and
// the names, quoted, each followed by suffix and joined by ", ", onto
// text. The list must ascend within the result's columns. 0;
// ERR_BAD_COLUMN_NUMBER; ERR_NO_MEMORY; the describe's error.
int ListedColumns(CursorState *state, const uint16_t *columns, uint16_t count, const char *suffix, TextBuilder *text,
                  DynArray **outRecords) {
  *outRecords = arr_New(sizeof(TblColDesc));
  if (*outRecords == nullptr) return ERR_NO_MEMORY;
  for (uint16_t i = 0; i < count; ++i) {
    if (i != 0 && columns[i] <= columns[i - 1]) return ERR_BAD_COLUMN_NUMBER;
    ColDesc *desc = nullptr;
    if (const int rc = scs_p_ResultColDescGet(state, columns[i], &desc); rc != ERR_NONE) return rc;
    if (i != 0) text->Append(", ");
    AppendQuoted(text, state->quoteChar, desc->name);
    text->Append(suffix);
    TblColDesc record{};
    std::memcpy(record.column, desc->name, sizeof desc->name);
    record.sqlType = static_cast<int16_t>(desc->sqlType);
    record.columnSize = desc->columnSize;
    record.decimalDigits = desc->decimalDigits;
    record.itemKind = TCD_ITEM_COLUMN;
    if (arr_Append(*outRecords, &record) == 0) return ERR_NO_MEMORY;
  }
  return text->failed ? ERR_NO_MEMORY : ERR_NONE;
}

// A list of column records as (first record, count).
std::pair<const TblColDesc *, uint32_t> Records(const DynArray *list) {
  if (list == nullptr) return {nullptr, 0};
  return {static_cast<const TblColDesc *>(arr_At(list, 0)), list->count};
}

// Generated types made of the given record lists, in order.
int BuildTypes(CursorState *state, std::initializer_list<std::pair<const TblColDesc *, uint32_t>> lists) {
  scs_p_DropGeneratedTypes(state);
  for (const auto &[records, n] : lists) {
    if (n == 0) continue;
    if (const int rc = scs_p_ParamDescsAdd(state, records, n, 0); rc != ERR_NONE) return rc;
  }
  return ERR_NONE;
}

// The statement an operation runs on (auxiliary statement 1, or the kept
// UPDATE statement) keeps the records of every row while it runs; at the end
// its list replaces the cursor statement's own and is left empty. Records an
// earlier call left on that statement are dropped at the start: they are
// not this operation's.
void StartAuxErrors(uint32_t stmt) {
  JDBC_ErrorListClear(JDBC_StmtErrorList(stmt));
  scs_p_SetKeepErrors(stmt, 1);
}

void EndAuxErrors(const CursorState *state, uint32_t stmt) {
  scs_p_SetKeepErrors(stmt, 0);
  AgentErrorList *own = JDBC_StmtErrorList(state->agentStmt);
  AgentErrorList *aux = JDBC_StmtErrorList(stmt);
  if (own != nullptr && aux != nullptr) {
    JDBC_ErrorListClear(own);
    scs_p_MoveErrors(own, aux);
  }
  JDBC_ErrorListClear(aux);
}

// StartAuxErrors and EndAuxErrors over a scope.
class AuxErrors {
 public:
  explicit AuxErrors(const CursorState *state) : state_(state) { StartAuxErrors(state->aux1Stmt); }
  AuxErrors(const AuxErrors &) = delete;
  AuxErrors &operator=(const AuxErrors &) = delete;
  ~AuxErrors() { EndAuxErrors(state_, state_->aux1Stmt); }

 private:
  const CursorState *state_;
};

// Sets the parameter row and (when required) the generated types and
// executes stmt. 0 or the agent's error.
int ExecuteWithRow(CursorState *state, uint32_t stmt, RowBuffer *params) {
  const AgentOps *ops = Ops(state);
  RowsHolder keep;
  int rc = scs_p_GiveParams(state, stmt, params, &keep);
  if (rc == ERR_NONE && state->paramTypesRequired != 0)
    rc = ops->DRV_SetParamTypes(stmt, state->genParamTypeCount, state->genParamTypes);
  if (rc == ERR_NONE) rc = ops->DRV_Execute(stmt);
  return rc;
}

// Executes stmt with the parameter row (ExecuteWithRow) and reads the rows
// it changed. 0 or the agent's error.
int RunRow(CursorState *state, uint32_t stmt, RowBuffer *params, int32_t *outChanged) {
  const AgentOps *ops = Ops(state);
  int rc = ExecuteWithRow(state, stmt, params);
  if (rc != ERR_NONE) return rc;
  int32_t changed = 0;
  uint16_t length = 0;
  rc = ops->DRV_GetInfo(stmt, AGENT_STMT_ROW_COUNT, &changed, sizeof changed, &length);
  *outChanged = changed;
  return rc;
}

// One parameter row from row index of rows: fixed text at its string length
// when measureFixed is set.
int ParamRow(const CursorState *state, const RowBuffer *rows, int32_t index, int32_t measureFixed, RowBuffer **out) {
  if (rows == nullptr || index < 0 || index >= rows->rowCount) return ERR_GENERAL;
  return KS_RowsToParams(rows, index, 1, 1, out, static_cast<int32_t>(state->terminatorCount), measureFixed);
}

// Like RunRow for an UPDATE that returns the row it changed: the rows
// changed are the rows returned, and a returned row becomes row at of into
// (*outRead). 0 or the agent's or the row copy's error.
int RunReturningRow(CursorState *state, uint32_t stmt, RowBuffer *params, RowBuffer *into, int32_t at,
                    int32_t *outChanged, bool *outRead) {
  const AgentOps *ops = Ops(state);
  int rc = ExecuteWithRow(state, stmt, params);
  if (rc != ERR_NONE) return rc;
  RowsHolder fresh(static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer))));
  if (fresh.rows == nullptr) {
    (void)ops->DRV_CloseCursor(stmt);
    return ERR_NO_MEMORY;
  }
  rc = scs_p_FetchRows(ops, stmt, 1, fresh.rows, nullptr);
  (void)ops->DRV_CloseCursor(stmt);
  if (rc != ERR_NONE && rc != ERR_NO_DATA) return rc;
  *outChanged = fresh.rows->rowCount;
  if (fresh.rows->rowCount < 1 || into == nullptr || at < 0 || at >= into->rowCount) return ERR_NONE;
  // Without its new values the row would be compared against the old ones:
  // the caller reads them again when the copy fails.
  *outRead = RB_CopyRow(into, fresh.rows, uint32_t(at), 0, 1) == ERR_NONE;
  return ERR_NONE;
}

// Whether one of the SET columns is a key column (its name as the key
// column's, without the identifier quotes, in any case: a near miss only
// costs the separate read of the values).
bool SetsKeyColumn(const CursorState *state, const DynArray *setColumns) {
  const Keyset *keyset = state->keyset;
  const auto [records, n] = Records(setColumns);
  for (uint32_t k = 0; k < KeyCount(keyset); ++k) {
    const char *key = KeyRecords(keyset)[k].column;
    size_t length = std::strlen(key);
    if (state->quoteChar != '\0' && length >= 2 && key[0] == state->quoteChar && key[length - 1] == state->quoteChar) {
      ++key;
      length -= 2;
    }
    for (uint32_t i = 0; i < n; ++i) {
      if (std::strlen(records[i].column) == length && strncasecmp(records[i].column, key, length) == 0) return true;
    }
  }
  return false;
}

// --- UPDATE and DELETE ---------------------------------------------------------

// Prepares text (a heap text, taken over) on the statement the change runs
// on. The kept UPDATE statement skips the prepare when it holds this text
// prepared already, and otherwise keeps the text it prepared; a failed
// prepare leaves it holding none. 0 or the prepare's error.
int PrepareChange(ScsKeyedChange *run, char *text) {
  HeapText owned(text);
  CursorState *state = run->state;
  if (owned.get() == nullptr) return ERR_NO_MEMORY;
  if (run->kind != ScsChangeKind::kUpdate) return Ops(state)->DRV_Prepare(run->stmt, owned.get());
  if (state->updateText != nullptr && std::strcmp(state->updateText, owned.get()) == 0) return ERR_NONE;
  heap_Free(state->updateText);
  state->updateText = nullptr;
  if (const int rc = Ops(state)->DRV_Prepare(run->stmt, owned.get()); rc != ERR_NONE) return rc;
  state->updateText = owned.release();
  return ERR_NONE;
}

// Under values concurrency: the compared values of row index of rows (NULLs
// left out) in *outParams, and, when the text must change for it, the
// statement prepared on auxiliary statement 1 with its types. 0 or the
// first error; *outPrepareFailed tells a failed prepare of the completed
// text from the other errors.
int PrepareCompared(ScsKeyedChange *run, const RowBuffer *rows, int32_t index, RowBuffer **outParams,
                    bool *outPrepareFailed) {
  CursorState *state = run->state;
  const uint32_t columns = run->compared != nullptr ? run->compared->count : 0;
  if (rows == nullptr || columns == 0 || rows->colCount != columns || index < 0 || index >= rows->rowCount)
    return ERR_GENERAL;
  bool hasNull = false;
  for (uint32_t c = 0; c < columns; ++c) hasNull = hasNull || rows->cols[c].ind[index] == kRbIndNull;
  bool allNull = hasNull;
  for (uint32_t c = 0; c < columns && allNull; ++c) allNull = rows->cols[c].ind[index] == kRbIndNull;

  if (!allNull) {
    int32_t dropped = 0;
    int16_t *map = nullptr;
    const int rc = KS_RowsToParams(rows, index, 1, 1, outParams, static_cast<int32_t>(state->terminatorCount), 0, 1,
                                   &dropped, &map);
    heap_Free(map);
    if (rc != ERR_NONE) return rc;
  }
  if (!run->valuesPending && !hasNull) return ERR_NONE;  // the text prepared for the row before fits

  TextBuilder text;
  text.Append(run->baseText);
  // The compared columns that get a marker: all of them unless the row
  // holds NULLs, then a list of their own.
  DynArray *present = nullptr;
  if (hasNull && (present = arr_New(sizeof(TblColDesc))) == nullptr) return ERR_NO_MEMORY;
  for (uint32_t c = 0; c < columns; ++c) {
    const auto *column = static_cast<const TblColDesc *>(arr_At(run->compared, c));
    text.Append(" AND ");
    text.Append(column->column);
    if (rows->cols[c].ind[index] == kRbIndNull) {
      text.Append(" IS NULL");
    } else {
      text.Append(" = ?");
      if (present != nullptr && arr_Append(present, column) == 0) text.failed = true;
    }
  }
  if (run->returning != nullptr) text.Append(run->returning);
  HeapText prepared(text.Take());
  int rc = prepared.get() != nullptr ? ERR_NONE : ERR_NO_MEMORY;
  if (rc == ERR_NONE && state->paramTypesRequired != 0) {
    rc = BuildTypes(state, {Records(run->setColumns), {KeyRecords(state->keyset), KeyCount(state->keyset)},
                            Records(present != nullptr ? present : run->compared)});
  }
  arr_Free(&present, nullptr);
  run->valuesPending = true;  // until a prepare succeeds
  if (rc == ERR_NONE) {
    rc = PrepareChange(run, prepared.release());
    if (rc != ERR_NONE) *outPrepareFailed = true;
  }
  if (rc != ERR_NONE) return rc;
  run->valuesPending = hasNull;
  return ERR_NONE;
}

}  // namespace

ScsKeyedChange::~ScsKeyedChange() {
  if (collecting) EndAuxErrors(state, stmt);
  arr_Free(&setColumns, nullptr);
  heap_Free(baseText);
  heap_Free(returning);
}

int ScsKeyedChange::Begin() {
  if (state->concurrency == CS_READ_ONLY) return ERR_BAD_ARGUMENT;
  Keyset *keyset = state->keyset;
  TextBuilder text;
  if (kind == ScsChangeKind::kDelete) {
    text.Append("DELETE FROM ");
    AppendTable(&text, Target(state));
  } else {
    text.Append("UPDATE ");
    AppendTable(&text, Target(state));
    text.Append(" SET ");
    if (const int rc = ListedColumns(state, columns, values->colCount, " = ?", &text, &setColumns); rc != ERR_NONE)
      return rc;
  }
  text.Append(" WHERE ");
  AppendKeyPredicate(&text, keyset);
  baseText = text.Take();
  if (baseText == nullptr) return ERR_NO_MEMORY;

  const bool byValues = state->concurrency == CS_VALUES;
  if (byValues) {
    compared = state->compareMode == 2 ? state->selectColumns : state->tableColumns;
    valuesPending = true;
    // Where the data source can, the UPDATE returns the row's new compared
    // values itself; without the clause (also when memory runs out) they
    // are read again after the operation.
    if (kind == ScsChangeKind::kUpdate && readBackInto != nullptr && scs_p_UpdateReturnsValues(state) &&
        !SetsKeyColumn(state, setColumns))
      returning = scs_p_ReturningClause(state);
  } else if (state->paramTypesRequired != 0) {
    const int rc = BuildTypes(state, {Records(setColumns), {KeyRecords(keyset), KeyCount(keyset)}});
    if (rc != ERR_NONE) return rc;
  }
  stmt = state->aux1Stmt;
  if (kind == ScsChangeKind::kUpdate) {
    if (const int rc = scs_p_KeptStatement(state, &state->updateStmt); rc != ERR_NONE) return rc;
    stmt = state->updateStmt;
  }
  StartAuxErrors(stmt);
  collecting = true;
  if (!byValues) return PrepareChange(this, heap_Strdup(baseText));
  return ERR_NONE;
}

int ScsKeyedChange::Row(const RowBuffer *keys, int32_t keyIndex, const RowBuffer *comparedRows,
                        int32_t comparedIndex, int32_t valuesIndex, int32_t *outChanged, bool *outPrepareFailed) {
  *outChanged = 0;
  *outPrepareFailed = false;
  rowRead = false;
  RowsHolder params;
  int rc = ParamRow(state, keys, keyIndex, 0, &params.rows);
  if (rc != ERR_NONE) return rc;
  if (compared != nullptr) {
    RowsHolder values;
    if ((rc = PrepareCompared(this, comparedRows, comparedIndex, &values.rows, outPrepareFailed)) != ERR_NONE)
      return rc;
    if (values.rows != nullptr) {
      if ((rc = RB_PrependColumns(values.rows, params.rows)) != ERR_NONE) return rc;
      params.Reset(values.Take());
    }
  }
  if (kind == ScsChangeKind::kUpdate) {
    RowsHolder set;
    if ((rc = ParamRow(state, this->values, valuesIndex, 1, &set.rows)) != ERR_NONE) return rc;
    if ((rc = RB_PrependColumns(params.rows, set.rows)) != ERR_NONE) return rc;
  }
  if (returning != nullptr)
    return RunReturningRow(state, stmt, params.Take(), readBackInto, comparedIndex, outChanged, &rowRead);
  return RunRow(state, stmt, params.Take(), outChanged);
}

namespace {

}  // namespace

void scs_p_RenewAfterUpdate(CursorState *state, const int32_t *keyIndexes, const int32_t *valuesIndexes,
                            int32_t count) {
  if (scs_p_RenewComparedValues(state, keyIndexes, valuesIndexes, count) == ERR_NONE) return;
  // The rows were changed: the next change of them meets a conflict rather
  // than a lost update. The read's records are not the operation's.
  log_Write(LOG_DEBUG, kSource, __LINE__, "SetPos: compared values not read again");
  JDBC_ErrorListClear(JDBC_StmtErrorList(state->renewStmt));
}

namespace {

// After positioned updates of a dynamic cursor: the compared values of the
// updated rows are read again and, with row versions, the new versions are
// stored; a row whose version cannot be stored gets status 5.
void AfterDynamicUpdate(CursorState *state, int32_t first, int32_t last) {
  Keyset *keyset = state->keyset;
  const int32_t span = last - first + 1;
  auto *rows = static_cast<int32_t *>(heap_Calloc(static_cast<size_t>(span), sizeof(int32_t)));
  int32_t count = 0;
  if (rows != nullptr) {
    for (int32_t i = first; i <= last; ++i) {
      if (keyset->statuses[i] == RS_ROW_UPDATED) rows[count++] = i;
    }
  }
  HeapPtr<int32_t[]> rowsHolder(rows);
  if (state->rowVersionCapability == 0) {
    if (rows != nullptr && scs_p_RefreshOptConcValues(state, rows, count) != ERR_NONE)
      log_Write(LOG_DEBUG, kSource, __LINE__, "SetPos: compared values not read again");
    return;
  }
  auto *keyDigests = static_cast<uint8_t *>(heap_Calloc(static_cast<size_t>(span), 16));
  auto *rowDigests = static_cast<uint8_t *>(heap_Calloc(static_cast<size_t>(span), 16));
  auto *statuses = static_cast<int16_t *>(heap_Calloc(static_cast<size_t>(span), sizeof(int16_t)));
  HeapPtr<uint8_t[]> k(keyDigests), r(rowDigests);
  HeapPtr<int16_t[]> s(statuses);
  if (rows == nullptr || keyDigests == nullptr || rowDigests == nullptr || statuses == nullptr) {
    for (int32_t i = first; i <= last; ++i) keyset->statuses[i] = RS_ROW_ERROR;
    return;
  }
  if (scs_p_RefreshOptConcValues(state, rows, count) != ERR_NONE)
    log_Write(LOG_DEBUG, kSource, __LINE__, "SetPos: compared values not read again");
  for (int32_t j = 0; j < count; ++j) {
    statuses[j] = RS_ROW_UPDATED;
    if (RVC_RowDigest(keyset->keyRows, rows[j], keyDigests + 16 * j) != ERR_NONE ||
        RVC_RowDigest(state->valuesRows, rows[j], rowDigests + 16 * j) != ERR_NONE)
      statuses[j] = RS_ROW_ERROR;
  }
  (void)RVC_UpdateVersions(&state->rowVersions, keyDigests, rowDigests, statuses, count);
  for (int32_t j = 0; j < count; ++j) keyset->statuses[rows[j]] = statuses[j];
}

// The statuses handed out: the key statuses of the range's rows within the
// keyset, 3 (no row) for every other entry.
uint16_t *RangeStatuses(const Keyset *keyset, int32_t first, int32_t count) {
  auto *out = static_cast<uint16_t *>(heap_Calloc(static_cast<size_t>(count), sizeof(uint16_t)));
  if (out == nullptr) return nullptr;
  for (int32_t j = 0; j < count; ++j) {
    const int32_t i = first + j;
    out[j] = static_cast<uint16_t>(i >= 0 && i < keyset->statusCount ? keyset->statuses[i] : int16_t{RS_ROW_NOROW});
  }
  return out;
}

// The keyset rows an UPDATE or DELETE covers.
struct KeyRange {
  int32_t base;   // keyset row number + 1 of the rowset's first row
  int32_t first;  // first keyset row (0-based) of the range
  int32_t last;   // its last row; below first when the range is empty
  int32_t lo;     // first..last within the keyset's rows: the rows run
  int32_t hi;
};

// Builds the statement, prepares it (unless values concurrency makes the
// text per row) and changes rows lo..hi, setting their key statuses.
// 0; 91 when no row was changed; 92 for a whole rowset of which fewer rows
// than the rowset size were changed; 21 for a read-only cursor; the
// description's and the prepare's errors.
int ChangeRange(CursorState *state, int32_t row, ScsChangeKind kind, const RowBuffer *values,
                const uint16_t *columns, const KeyRange &range) {
  Keyset *keyset = state->keyset;
  ScsKeyedChange change(state, kind, values, columns);
  // A static cursor comparing table columns keeps its compared values with
  // its result rows; every other cursor keeps them for its rowset.
  const bool valuesByRowNumber = state->cursorType == CS_STATIC && state->compareMode != 2;
  if (!valuesByRowNumber && state->cursorType != CS_DYNAMIC) change.readBackInto = state->valuesRows;
  if (const int rc = change.Begin(); rc != ERR_NONE) return rc;
  const bool byValues = state->concurrency == CS_VALUES;
  const int32_t rows = range.hi - range.lo + 1;
  if (rows > 0 && Spilled(keyset->cache)) {
    const int rc = DSC_MoveWindow(&keyset->cache, range.lo, rows, &keyset->windowStart, keyset->keyRows);
    if (rc != ERR_NONE) return rc;
  }
  if (rows > 0 && byValues && valuesByRowNumber && Spilled(state->valuesCache)) {
    const int rc = DSC_MoveWindow(&state->valuesCache, range.lo, rows, &state->valuesWindowStart, state->valuesRows);
    if (rc != ERR_NONE) return rc;
  }
  // The rows updated, by their key row and their compared values row.
  const int32_t span = rows > 0 ? rows : 1;
  auto *renewKeys = static_cast<int32_t *>(heap_Calloc(static_cast<size_t>(span) * 2, sizeof(int32_t)));
  HeapPtr<int32_t[]> renewHolder(renewKeys);
  int32_t *renewValues = renewKeys != nullptr ? renewKeys + span : nullptr;
  int32_t renewCount = 0;
  int32_t done = 0;
  for (int32_t i = range.lo; i <= range.hi; ++i) {
    const int32_t valuesIndex = row == CS_WHOLE_ROWSET ? i - range.first : 0;
    if (kind == ScsChangeKind::kUpdate && Ignored(values, valuesIndex)) continue;
    const int32_t keyIndex = i - (Spilled(keyset->cache) ? keyset->windowStart : 0);
    const int32_t comparedIndex =
        valuesByRowNumber ? i - (Spilled(state->valuesCache) ? state->valuesWindowStart : 0) : i - (range.base - 1);
    int32_t changed = 0;
    bool prepareFailed = false;
    if (change.Row(keyset->keyRows, keyIndex, state->valuesRows, comparedIndex, valuesIndex, &changed,
                   &prepareFailed) == ERR_NONE &&
        changed >= 1) {
      keyset->statuses[i] = kind == ScsChangeKind::kDelete ? RS_ROW_DELETED : RS_ROW_UPDATED;
      ++done;
      if (kind == ScsChangeKind::kUpdate && !change.rowRead && renewKeys != nullptr) {
        renewKeys[renewCount] = keyIndex;
        renewValues[renewCount++] = comparedIndex;
      }
    } else {
      keyset->statuses[i] = RS_ROW_ERROR;
    }
  }
  if (kind == ScsChangeKind::kUpdate && state->cursorType == CS_DYNAMIC && done > 0) {
    AfterDynamicUpdate(state, range.lo, range.hi);
  } else if (byValues && renewCount > 0) {
    scs_p_RenewAfterUpdate(state, renewKeys, renewValues, renewCount);
  }
  state->rowsAffected = done;
  if (done == 0) return ERR_NO_ROWS_CHANGED;
  if (row == CS_WHOLE_ROWSET && done < state->rowsetSize) return ERR_SEVERAL_ROWS_CHANGED;
  return ERR_NONE;
}

// UPDATE or DELETE of row (1-based in the rowset, or -2 for all of it).
int KeyedOperation(CursorState *state, int32_t row, ScsChangeKind change, uint16_t **outStatuses, int32_t *outCount,
                   const RowBuffer *values, const uint16_t *columns) {
  if (const int rc = scs_p_CheckUpdatable(state); rc != ERR_NONE) return rc;
  Keyset *keyset = state->keyset;
  if (Ops(state) == nullptr || keyset == nullptr || KeyCount(keyset) == 0 || keyset->keyRows == nullptr ||
      Target(state) == nullptr)
    return ERR_GENERAL;

  // A dynamic cursor's key window starts with its rowset; the others'
  // rowset starts at the current row. The whole rowset is bounded by the
  // keys of the result, not by the key rows loaded (only the cache's window
  // while it is spilled).
  KeyRange range{};
  range.base = state->cursorType == CS_DYNAMIC ? 1 : state->currentRow;
  range.first = range.last = range.base + row - 2;
  if (row == CS_WHOLE_ROWSET) {
    range.first = range.base - 1;
    range.last = range.first + state->rowsetSize - 1;
    if (range.last > keyset->statusCount - 1) range.last = keyset->statusCount - 1;
  }
  // Rows outside the keyset are not run, nor is anything without a current
  // rowset (before the start or after the end).
  range.lo = range.first > 0 ? range.first : 0;
  range.hi = range.last < keyset->statusCount - 1 ? range.last : keyset->statusCount - 1;
  if (range.base < 1) {
    range.last = range.first - 1;
    range.hi = range.lo - 1;
  }
  const int32_t n = range.last - range.first + 1;
  const int32_t count = n > 1 ? state->rowsetSize : 1;

  const int rc = ChangeRange(state, row, change, values, columns, range);
  *outStatuses = RangeStatuses(keyset, range.first, count);
  if (*outStatuses == nullptr) return ERR_NO_MEMORY;
  *outCount = count;
  return rc;
}

}  // namespace

int scs_p_SetPosOperation(CursorState *state, int32_t row, uint16_t operation, uint16_t **outStatuses,
                          int32_t *outCount, RowBuffer *values, uint16_t *columns) {
  OwnedArgs owned(state, values, columns);
  switch (operation) {
    case SQL_REFRESH:
      return ERR_NOT_CAPABLE;
    case SQL_UPDATE:
      if (state == nullptr || outStatuses == nullptr || outCount == nullptr || values == nullptr || columns == nullptr)
        return ERR_BAD_ARGUMENT;
      owned.Release();
      return scs_p_SetPosUpdate(state, row, outStatuses, outCount, values, columns);
    case SQL_DELETE:
      if (state == nullptr || outStatuses == nullptr || outCount == nullptr) return ERR_BAD_ARGUMENT;
      return scs_p_SetPosDelete(state, row, outStatuses, outCount);
    case SQL_ADD:
      if (state == nullptr || outStatuses == nullptr || outCount == nullptr || values == nullptr || columns == nullptr)
        return ERR_BAD_ARGUMENT;
      owned.Release();
      return scs_p_SetPosInsert(state, row, outStatuses, outCount, values, columns);
    default:  // SQL_POSITION: the caller positioned the cursor already
      return ERR_NONE;
  }
}

int scs_p_SetPosDelete(CursorState *state, int32_t row, uint16_t **outStatuses, int32_t *outCount) {
  if (state == nullptr || outStatuses == nullptr || outCount == nullptr) return ERR_BAD_ARGUMENT;
  *outStatuses = nullptr;
  *outCount = 0;
  return KeyedOperation(state, row, ScsChangeKind::kDelete, outStatuses, outCount, nullptr, nullptr);
}

int scs_p_SetPosUpdate(CursorState *state, int32_t row, uint16_t **outStatuses, int32_t *outCount, RowBuffer *values,
                       uint16_t *columns) {
  OwnedArgs owned(state, values, columns);
  if (state == nullptr || outStatuses == nullptr || outCount == nullptr || values == nullptr || columns == nullptr ||
      values->colCount == 0)
    return ERR_BAD_ARGUMENT;
  *outStatuses = nullptr;
  *outCount = 0;
  return KeyedOperation(state, row, ScsChangeKind::kUpdate, outStatuses, outCount, values, columns);
}

int scs_p_SetPosInsert(CursorState *state, int32_t row, uint16_t **outStatuses, int32_t *outCount, RowBuffer *values,
                       uint16_t *columns) {
  OwnedArgs owned(state, values, columns);
  if (state == nullptr || outStatuses == nullptr || outCount == nullptr || values == nullptr || columns == nullptr ||
      values->colCount == 0)
    return ERR_BAD_ARGUMENT;
  *outStatuses = nullptr;
  *outCount = 0;
  if (const int rc = scs_p_CheckUpdatable(state); rc != ERR_NONE) return rc;
  const TblDesc *target = Target(state);
  const AgentOps *ops = Ops(state);
  if (ops == nullptr || target == nullptr) return ERR_GENERAL;

  const int32_t n = row == CS_WHOLE_ROWSET ? state->rowsetSize : 1;
  auto *statuses = static_cast<uint16_t *>(heap_Calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(uint16_t)));
  if (statuses == nullptr) return ERR_NO_MEMORY;
  // A row the application marked ignored is no row; every other row is in
  // error until it was added.
  for (int32_t l = 0; l < n; ++l) statuses[l] = Ignored(values, l) ? RS_ROW_NOROW : RS_ROW_ERROR;
  *outStatuses = statuses;
  *outCount = n;

  TextBuilder text;
  text.Append("INSERT INTO ");
  AppendTable(&text, target);
  text.Append(" ( ");
  DynArray *listed = nullptr;
  int rc = ListedColumns(state, columns, values->colCount, "", &text, &listed);
  ArrayHolder listedHolder{&listed};
  if (rc != ERR_NONE) return rc;
  text.Append(" ) VALUES ( ");
  for (uint16_t c = 0; c < values->colCount; ++c) text.Append(c == 0 ? "?" : ", ?");
  text.Append(" )");
  HeapText insert(text.Take());
  if (insert.get() == nullptr) return ERR_NO_MEMORY;
  if (state->paramTypesRequired != 0) {
    rc = BuildTypes(state, {Records(listed)});
    if (rc != ERR_NONE) return rc;
  }

  AuxErrors errors(state);
  if ((rc = ops->DRV_Prepare(state->aux1Stmt, insert.get())) != ERR_NONE) return rc;
  int32_t added = 0, failed = 0;
  for (int32_t l = 0; l < n; ++l) {
    if (Ignored(values, l)) continue;
    RowBuffer *params = nullptr;
    int32_t changed = 0;
    if (ParamRow(state, values, l, 1, &params) == ERR_NONE &&
        RunRow(state, state->aux1Stmt, params, &changed) == ERR_NONE) {
      statuses[l] = RS_ROW_ADDED;
      ++added;
    } else {
      ++failed;
    }
  }
  state->rowsAffected = added;
  return failed > 0 ? ERR_ERROR_IN_ROW : ERR_NONE;
}

int scs_p_ResultColDescGet(CursorState *state, int32_t n, ColDesc **out) {
  if (state == nullptr || out == nullptr) return ERR_BAD_ARGUMENT;
  if (state->resultCols == nullptr) {
    const AgentOps *ops = Ops(state);
    if (ops == nullptr || ops->DRV_DescribeCols == nullptr) return ERR_GENERAL;
    uint16_t count = 0;
    ColDesc *descs = nullptr;
    if (const int rc = ops->DRV_DescribeCols(state->agentStmt, &count, &descs); rc != ERR_NONE) {
      if (descs != nullptr) ColDescs_Free(descs, count);
      return rc;
    }
    state->resultCols = descs;
    state->resultColCount = descs != nullptr ? count : 0;
  }
  if (n < 1 || n > state->resultColCount) return ERR_BAD_COLUMN_NUMBER;
  *out = &state->resultCols[n - 1];
  return ERR_NONE;
}
