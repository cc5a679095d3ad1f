// The keyset (see keyset.h): its life cycle, the key queries built from the
// user's statement (key select list, key predicate, key ORDER BY), the whole
// keyset of a keyset-driven cursor, rows read again by their keys, parameter
// rows made of key rows, and the window refill of mixed and dynamic cursors.
#include <cstddef>
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/ks_seek.h"
#include "scrs/sql/parse_tree.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/sql/sql_analysis.h"
#include "util/conv.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"

namespace {

constexpr char kSource[] = "scrs/cursor/ks.cpp";


RowBuffer *NewRows() { return static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer))); }

const TblColDesc *Key(const Keyset *keyset, uint32_t k) {
  return static_cast<const TblColDesc *>(arr_At(keyset->keyColumns, k));
}

uint32_t KeyCount(const Keyset *keyset) {
  return keyset != nullptr && keyset->keyColumns != nullptr ? keyset->keyColumns->count : 0;
}

// Bytes of a text value within a cell of width bytes (no terminator is
// guaranteed: the scan stops at the cell's end), in bytes; wide text counts
// whole UTF-16 units.
uint32_t MeasuredBytes(const uint8_t *cell, uint32_t width, bool wide) {
  if (!wide) {
    const void *nul = std::memchr(cell, 0, width);
    return nul != nullptr ? uint32_t(static_cast<const uint8_t *>(nul) - cell) : width;
  }
  return 2 * static_cast<uint32_t>(wstr_Len(cell, width / 2));
}

// Width of a parameter column made from one source cell.
uint32_t ParamWidth(const ColumnBuffer *col, uint32_t row, bool addTerminator, bool measureFixed) {
  const bool isValue = col->ind[row] != kRbIndNull;
  const uint8_t *cell = CB_Cell(col, row);
  switch (col->tag) {
    case BT_CSTR:
      return (isValue ? MeasuredBytes(cell, col->width, false) : 0) + 1;
    case BT_WSTR:
      return (isValue ? MeasuredBytes(cell, col->width, true) : 0) + 2;
    case BT_FIXCHAR: {
      const uint32_t n = measureFixed ? (isValue ? MeasuredBytes(cell, col->width, false) : 0) : col->width;
      return n + (addTerminator ? 1 : 0);
    }
    case BT_FIXWCHAR: {
      const uint32_t n = measureFixed ? (isValue ? MeasuredBytes(cell, col->width, true) : 0) : col->width;
      return n + (addTerminator ? 2 : 0);
    }
    default:
      return col->width;
  }
}

// Copies one cell into a parameter column of its own width (a pointed
// value gets a private copy).
int CopyCell(ColumnBuffer *to, const ColumnBuffer *from, uint32_t row) {
  to->ind[0] = from->ind[row];
  if (from->ind[row] == kRbIndNull) return ERR_NONE;
  if (BT_IsPointer(from->tag)) {
    const LongCell cell = CB_GetLong(from, row);
    const uint64_t bytes = from->tag == BT_LONGWCHAR ? 2ull * uint32_t(cell.len) : uint32_t(cell.len);
    void *block = heap_Calloc(1, bytes + 2);
    if (block == nullptr) return ERR_NO_MEMORY;
    if (cell.ptr != nullptr && bytes != 0) std::memcpy(block, cell.ptr, bytes);
    CB_SetLong(to, 0, LongCell{cell.len, 0, block});
    return ERR_NONE;
  }
  const uint32_t n = to->width < from->width ? to->width : from->width;
  std::memcpy(CB_Cell(to, 0), CB_Cell(from, row), n);
  return ERR_NONE;
}

// Keeps count rows of rows from row first (fewer when they run out) in a
// new buffer that replaces rows' contents.
int KeepRows(RowBuffer *rows, int32_t first, int32_t count) {
  if (first >= rows->rowCount) count = 0;
  else if (rows->rowCount - first < count) count = rows->rowCount - first;
  if (count <= 0) {
    RB_Destroy(rows);
    return ERR_NONE;
  }
  RowsHolder kept;
  if (const int rc = RB_CreateLike(&kept.rows, rows, count); rc != ERR_NONE) return rc;
  for (int32_t i = 0; i < count; ++i) {
    if (const int rc = RB_CopyRow(kept.rows, rows, uint32_t(i), uint32_t(first + i), 1); rc != ERR_NONE) return rc;
  }
  RowBuffer *taken = kept.Take();
  RB_Destroy(rows);
  *rows = *taken;
  heap_Free(taken);
  return ERR_NONE;
}

// The key columns' SQL names joined by ", " (heap text), or null when memory
// runs out.
char *KeyListText(const Keyset *keyset) {
  TextBuilder list;
  for (uint32_t k = 0; k < KeyCount(keyset); ++k) {
    if (k != 0) list.Append(", ");
    list.AppendOwned(scs_p_ColumnSqlName(keyset->tableCount, Key(keyset, k)));
  }
  return list.Take();
}

// The one splice marker of text: its offset, or -1 when text holds none or
// more than one.
ptrdiff_t OnlyMarker(const char *text) {
  const char *marker = text != nullptr ? std::strstr(text, SCR_SPLICE_MARKER) : nullptr;
  if (marker == nullptr || std::strstr(marker + 1, SCR_SPLICE_MARKER) != nullptr) return -1;
  return marker - text;
}

}  // namespace

int scs_p_SplicedFragment(const SqlAnalysis *analysis, char **outFragment) {
  *outFragment = nullptr;
  if (analysis == nullptr || analysis->root == nullptr || analysis->outText == nullptr) return ERR_GENERAL;
  const char *tree = analysis->root->text;
  const ptrdiff_t at = OnlyMarker(tree);
  if (at < 0) return ERR_GENERAL;
  const size_t head = size_t(at);
  const size_t tail = std::strlen(tree) - head - (sizeof SCR_SPLICE_MARKER - 1);
  const char *out = analysis->outText;
  const size_t outLength = std::strlen(out);
  if (outLength < head + tail || std::memcmp(out, tree, head) != 0 ||
      std::memcmp(out + outLength - tail, tree + head + (sizeof SCR_SPLICE_MARKER - 1), tail) != 0)
    return ERR_GENERAL;
  const size_t length = outLength - head - tail;
  auto *fragment = static_cast<char *>(heap_Malloc(length + 1));
  if (fragment == nullptr) return ERR_NO_MEMORY;
  std::memcpy(fragment, out + head, length);
  fragment[length] = '\0';
  *outFragment = fragment;
  return ERR_NONE;
}

int scs_p_AnalyseForRewrite(const CursorState *state, SqlAnalysis *analysis, const char *text,
                            const char *source) {
  HeapText copy(heap_Strdup(text != nullptr ? text : ""));
  if (copy.get() == nullptr) return ERR_NO_MEMORY;
  const int rc = SCR_AnalyseSQL(analysis, copy.get(), 1, int32_t(state->noCatalogs));
  if (rc != ERR_NONE) {
    log_Write(LOG_DEBUG, source, __LINE__, "SCR_AnalyseSQL failed: %s", copy.get());
    log_Write(LOG_DEBUG, source, __LINE__, "%s", analysis->message != nullptr ? analysis->message : "");
    log_Write(LOG_DEBUG, source, __LINE__, "%s", analysis->outText != nullptr ? analysis->outText : "");
  }
  return rc;
}

const char *scs_p_PreparedText(const SqlAnalysis *analysis) {
  return analysis->outText != nullptr ? analysis->outText : analysis->text;
}

void scs_p_DropGeneratedTypes(CursorState *state) {
  heap_Free(state->genParamTypes);
  state->genParamTypes = nullptr;
  state->genParamTypeCount = 0;
}

uint32_t scs_p_ValuesQueryClauses(const CursorState *state) {
  return state->compareMode == 2 ? SCS_CLAUSES_ALL : SCS_CLAUSES_NO_SELECT_LIST;
}

int32_t scs_p_MarkerPlace(const CursorState *state, uint32_t marker, uint32_t count, uint32_t kept) {
  const DynArray *clauses = state->markerClauses;
  if (clauses == nullptr || clauses->count != count || marker >= count) return SCS_MARKER_BEHIND;
  const uint8_t clause = *static_cast<const uint8_t *>(arr_At(clauses, marker));
  if ((kept & (1u << clause)) == 0) return SCS_MARKER_DROPPED;
  return clause < SCR_CLAUSE_WHERE ? SCS_MARKER_BEFORE : SCS_MARKER_BEHIND;
}

bool scs_p_SameMarkers(const CursorState *state, uint32_t a, uint32_t b) {
  const uint32_t count = state->paramCopy != nullptr ? state->paramCopy->colCount : 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (scs_p_MarkerPlace(state, i, count, a) != scs_p_MarkerPlace(state, i, count, b)) return false;
  }
  return true;
}

namespace {

// A copy of the kept parameter rows holding only the columns of the
// markers at place in a statement keeping the clauses of kept. *out null
// when no column is left.
int UserColumns(const CursorState *state, uint32_t kept, int32_t place, RowBuffer **out) {
  *out = nullptr;
  RowBuffer *copy = nullptr;
  if (const int rc = RB_Copy(&copy, state->paramCopy); rc != ERR_NONE) return rc;
  RowsHolder columns(copy);
  const uint32_t count = copy->colCount;
  for (uint32_t c = count; c-- > 0;) {
    if (scs_p_MarkerPlace(state, c, count, kept) == place) continue;
    if (const int rc = RB_DeleteColumn(copy, uint16_t(c)); rc != ERR_NONE) return rc;
  }
  if (copy->colCount != 0) *out = columns.Take();
  return ERR_NONE;
}

// Moves the columns of *front (freed, null afterwards) in front of those of
// *rows; an empty *rows takes *front as it is.
int PutInFront(RowsHolder *front, RowsHolder *rows) {
  if (front->rows == nullptr) return ERR_NONE;
  if (rows->rows == nullptr) {
    rows->Reset(front->Take());
    return ERR_NONE;
  }
  const int rc = RB_PrependColumns(rows->rows, front->rows);
  if (rc == ERR_NONE) RowsHolder::Free(&front->rows);
  return rc;
}

}  // namespace

int scs_p_StatementParams(const CursorState *state, uint32_t kept, RowBuffer *generated, RowBuffer **out) {
  *out = nullptr;
  RowsHolder own(generated);
  if ((state->flags & CSF_PARAM_COPY) == 0 || state->paramCopy == nullptr) {
    *out = own.Take();
    return ERR_NONE;
  }
  RowBuffer *made = nullptr;
  int rc = UserColumns(state, kept, SCS_MARKER_BEHIND, &made);
  if (rc != ERR_NONE) return rc;
  RowsHolder params(made);
  if ((rc = UserColumns(state, kept, SCS_MARKER_BEFORE, &made)) != ERR_NONE) return rc;
  RowsHolder before(made);
  if ((rc = PutInFront(&own, &params)) != ERR_NONE) return rc;
  if ((rc = PutInFront(&before, &params)) != ERR_NONE) return rc;
  *out = params.Take();
  return ERR_NONE;
}

int scs_p_KeyBlockParams(const CursorState *state, const RowBuffer *keys, int32_t index, int32_t count, int32_t n,
                         uint32_t kept, RowBuffer **out) {
  *out = nullptr;
  RowBuffer *made = nullptr;
  const int rc = KS_RowsToParams(keys, index, count, n, &made, int32_t(state->terminatorCount));
  if (rc != ERR_NONE) return rc;
  return scs_p_StatementParams(state, kept, made, out);
}

int scs_p_GiveParams(const CursorState *state, uint32_t stmt, RowBuffer *params, RowsHolder *keep) {
  const int rc = state->holder->table->DRV_SetParamData(stmt, params);
  if ((state->holder->flags & AGH_CALLER_OWNS_ROWS) != 0 || rc != ERR_NONE) {
    keep->Reset(params);
  }
  return rc;
}

int scs_p_SpliceIntoOutput(SqlAnalysis *analysis, TextBuilder *fragment) {
  HeapText text(fragment->Take());
  if (text.get() == nullptr) return ERR_NO_MEMORY;
  if (analysis->root == nullptr) return ERR_GENERAL;
  char *spliced = nullptr;
  if (const int rc = scs_p_SpliceText(analysis->root->text, text.get(), &spliced); rc != ERR_NONE) return rc;
  heap_Free(analysis->outText);
  analysis->outText = spliced;
  return ERR_NONE;
}

// --- Life cycle -------------------------------------------------------------------

int KS_Create(Keyset **out) {
  if (out == nullptr) return ERR_GENERAL;
  auto *keyset = static_cast<Keyset *>(heap_Calloc(1, sizeof(Keyset)));
  if (keyset == nullptr) return ERR_NO_MEMORY;
  keyset->keyRows = NewRows();
  if (keyset->keyRows == nullptr) {
    heap_Free(keyset);
    return ERR_NO_MEMORY;
  }
  DSC_Init(&keyset->cache);
  *out = keyset;
  return ERR_NONE;
}

void KS_Reset(Keyset *keyset) {
  if (keyset == nullptr) return;
  if (keyset->keyRows != nullptr) RB_Destroy(keyset->keyRows);
  heap_Free(keyset->statuses);
  keyset->statuses = nullptr;
  keyset->statusCount = 0;
  DSC_Close(&keyset->cache);
  keyset->windowStart = 0;
}

void KS_Clear(Keyset *keyset) {
  if (keyset == nullptr) return;
  KS_Reset(keyset);
  arr_Free(&keyset->keyColumns, nullptr);
}

void KS_Destroy(Keyset **keyset) {
  if (keyset == nullptr || *keyset == nullptr) return;
  KS_Clear(*keyset);
  heap_Free((*keyset)->keyRows);
  heap_Free(*keyset);
  *keyset = nullptr;
}

// --- Text builders ------------------------------------------------------------------

int ks_KeySelectBuild(SqlAnalysis *analysis, const Keyset *keyset) {
  if (analysis == nullptr || KeyCount(keyset) == 0) return ERR_GENERAL;
  if (const int rc = SCR_MarkSelectList(analysis); rc != ERR_NONE) return rc;
  TextBuilder list;
  list.AppendOwned(KeyListText(keyset));
  return scs_p_SpliceIntoOutput(analysis, &list);
}

int KS_KeyWhereBuild(SqlAnalysis *analysis, const Keyset *keyset, int32_t n, int32_t dropCondition) {
  if (analysis == nullptr || n <= 0 || KeyCount(keyset) == 0) return ERR_GENERAL;
  const int mark = dropCondition != 0 ? SCR_MarkWhereReplaced(analysis) : SCR_MarkWhere(analysis);
  if (mark != ERR_NONE) return mark;
  TextBuilder group;
  for (uint32_t k = 0; k < KeyCount(keyset); ++k) {
    if (k != 0) group.Append(" AND ");
    group.AppendOwned(scs_p_ColumnSqlName(keyset->tableCount, Key(keyset, k)));
    group.Append(" = ?");
  }
  HeapText one(group.Take());
  if (one.get() == nullptr) return ERR_NO_MEMORY;
  TextBuilder fragment;
  if ((analysis->flags & AF_WHERE) == 0) fragment.Append(" WHERE ");
  fragment.Append("( ");
  for (int32_t i = 0; i < n; ++i) {
    if (i != 0) fragment.Append(" OR ");
    fragment.Append(one.get());
  }
  fragment.Append(" )");
  return scs_p_SpliceIntoOutput(analysis, &fragment);
}

int KS_KeyArrayWhereBuild(SqlAnalysis *analysis, const Keyset *keyset, int32_t dropCondition) {
  if (analysis == nullptr || KeyCount(keyset) != 1) return ERR_GENERAL;
  const int mark = dropCondition != 0 ? SCR_MarkWhereReplaced(analysis) : SCR_MarkWhereAsFilter(analysis);
  if (mark != ERR_NONE) return mark;
  TextBuilder fragment;
  if ((analysis->flags & AF_WHERE) == 0) fragment.Append(" WHERE ");
  fragment.Append("( ");
  fragment.AppendOwned(scs_p_ColumnSqlName(keyset->tableCount, Key(keyset, 0)));
  fragment.Append(" = ANY(?) )");
  return scs_p_SpliceIntoOutput(analysis, &fragment);
}

bool scs_p_KeyArrayLookup(const CursorState *state) {
  if (state == nullptr || state->keyArrays == 0 || KeyCount(state->keyset) != 1) return false;
  // The agent binds the array from the first parameter columns: a marker
  // of the statement's own before its WHERE clause (one in the select list
  // that the rowset statement keeps) would come first in the text.
  const DynArray *clauses = state->markerClauses;
  for (uint32_t i = 0; clauses != nullptr && i < clauses->count; ++i) {
    if (*static_cast<const uint8_t *>(arr_At(clauses, i)) < SCR_CLAUSE_WHERE) return false;
  }
  return agent_KeyArrayType(Key(state->keyset, 0)->sqlType) != nullptr;
}

bool scs_p_ConditionOnKeysOnly(const CursorState *state, SqlAnalysis *analysis) {
  const Keyset *keyset = state != nullptr ? state->keyset : nullptr;
  const uint32_t count = KeyCount(keyset);
  if (analysis == nullptr || count == 0 || state->tables == nullptr || state->tables->count != 1) return false;
  // Names of one case only, in the case the data source gives an unquoted
  // name (a name it stores without regard to case matches in any case).
  const uint32_t identCase = state->identifierCase;
  const char *names[16] = {};
  uint32_t used = 0;
  for (uint32_t k = 0; k < count && used < 16; ++k) {
    const char *name = Key(keyset, k)->column;
    bool lower = false, upper = false;
    for (const char *p = name; *p != '\0'; ++p) {
      lower = lower || (*p >= 'a' && *p <= 'z');
      upper = upper || (*p >= 'A' && *p <= 'Z');
    }
    const bool folds = identCase == 4 || (identCase == 1 && !lower) || (identCase == 2 && !upper);
    if (folds) names[used++] = name;
  }
  int32_t only = 0;
  return SCR_WhereOnlyNames(analysis, names, used, &only) == ERR_NONE && only != 0;
}

int scs_p_KeyWhereBuild(const CursorState *state, SqlAnalysis *analysis, int32_t n) {
  if (state == nullptr) return ERR_GENERAL;
  // A condition on the key columns alone gives every looked-up key the answer
  // it gave when the key was read: the lookup by key decides it already.
  const int32_t drop = scs_p_ConditionOnKeysOnly(state, analysis) ? 1 : 0;
  if (scs_p_KeyArrayLookup(state)) return KS_KeyArrayWhereBuild(analysis, state->keyset, drop);
  return KS_KeyWhereBuild(analysis, state->keyset, n, drop);
}

int scs_p_PrepareKeyLookup(CursorState *state, uint32_t stmt, const char *text, int32_t perBlock) {
  const AgentOps *ops = state->holder->table;
  if (const int rc = scs_p_PrepareGenerated(state, stmt, text); rc != ERR_NONE) return rc;
  if (!scs_p_KeyArrayLookup(state)) return ERR_NONE;
  int32_t elements = perBlock;
  return ops->DRV_SetOption != nullptr ? ops->DRV_SetOption(stmt, AGENT_STMT_KEY_ARRAY, &elements) : ERR_NOT_CAPABLE;
}

int KS_KeyOrderByBuild(SqlAnalysis *analysis, const CursorState *cursor) {
  if (analysis == nullptr || cursor == nullptr || cursor->keyset == nullptr) return ERR_GENERAL;
  const Keyset *keyset = cursor->keyset;
  if (const int rc = SCR_MarkOrderBy(analysis); rc != ERR_NONE) return rc;
  const bool hasOrderBy = (analysis->flags & AF_ORDER_BY) != 0;
  const int32_t already = hasOrderBy && cursor->orderBy != nullptr ? int32_t(cursor->orderBy->count) : 0;
  const int32_t most = cursor->maxOrderByColumns;
  TextBuilder fragment;
  int32_t added = 0;
  for (uint32_t k = 0; k < KeyCount(keyset); ++k) {
    const TblColDesc *key = Key(keyset, k);
    if (key->orderMark != 0) continue;  // the ORDER BY names it already
    if (most != 0 && already + added >= most) break;
    if (hasOrderBy || added != 0) fragment.Append(", ");
    else fragment.Append(" ORDER BY ");
    fragment.AppendOwned(scs_p_ColumnSqlName(keyset->tableCount, key));
    ++added;
  }
  return scs_p_SpliceIntoOutput(analysis, &fragment);
}

// --- The whole keyset -----------------------------------------------------------------

int ks_KeyQueryFromMain(const CursorState *cursor, char **outText) {
  if (cursor == nullptr || outText == nullptr || cursor->keyset == nullptr) return ERR_GENERAL;
  *outText = nullptr;
  const SqlAnalysis *main = &cursor->mainAnalysis;
  if (main->root == nullptr || main->outText == nullptr || KeyCount(cursor->keyset) == 0) return ERR_GENERAL;
  // The output text equals the tree's text up to the marker; the select list
  // lies before it.
  const ptrdiff_t at = OnlyMarker(main->root->text);
  size_t start = 0, length = 0;
  if (at < 0 || SCR_SelectListRange(main, &start, &length) != ERR_NONE || start + length > size_t(at) ||
      std::strncmp(main->outText, main->root->text, size_t(at)) != 0)
    return ERR_GENERAL;
  HeapText keys(KeyListText(cursor->keyset));
  if (keys.get() == nullptr) return ERR_NO_MEMORY;
  const size_t keysLength = std::strlen(keys.get());
  const size_t tail = std::strlen(main->outText + start + length);
  auto *text = static_cast<char *>(heap_Malloc(start + keysLength + tail + 1));
  if (text == nullptr) return ERR_NO_MEMORY;
  std::memcpy(text, main->outText, start);
  std::memcpy(text + start, keys.get(), keysLength);
  std::memcpy(text + start + keysLength, main->outText + start + length, tail + 1);
  *outText = text;
  return ERR_NONE;
}

int KS_GetKeySet_KSD(CursorState *cursor) {
  if (cursor == nullptr || cursor->keyset == nullptr || cursor->holder == nullptr ||
      cursor->holder->table == nullptr || cursor->keyset->keyRows == nullptr)
    return ERR_GENERAL;
  Keyset *keyset = cursor->keyset;
  const AgentOps *ops = cursor->holder->table;
  int rc = ERR_NONE;

  if ((cursor->flags & CSF_ROWSET_QUERY) != 0) {
    SCR_Free(&cursor->mainAnalysis);
    cursor->flags &= uint16_t(~(CSF_KEYS_IN_ORDER_BY | CSF_ROWSET_QUERY));
    rc = SCR_AnalyseSQL(&cursor->mainAnalysis, cursor->text, 1, int32_t(cursor->noCatalogs));
    if (rc != ERR_NONE) return rc;
  }
  if ((cursor->flags & CSF_KEYS_IN_ORDER_BY) == 0) {
    if ((rc = KS_KeyOrderByBuild(&cursor->mainAnalysis, cursor)) != ERR_NONE) return rc;
    cursor->flags |= CSF_KEYS_IN_ORDER_BY;
  }
  SCR_Free(&cursor->keyAnalysis);
  if ((rc = ks_KeyQueryFromMain(cursor, &cursor->keyAnalysis.outText)) == ERR_GENERAL) {
    rc = scs_p_AnalyseForRewrite(cursor, &cursor->keyAnalysis, scs_p_PreparedText(&cursor->mainAnalysis), kSource);
    if (rc != ERR_NONE) return rc;
    rc = ks_KeySelectBuild(&cursor->keyAnalysis, keyset);
  }
  if (rc != ERR_NONE) return rc;

  if ((rc = ops->DRV_Prepare(cursor->aux1Stmt, cursor->keyAnalysis.outText)) != ERR_NONE) {
    // The application sees the database's message on its own statement.
    AgentErrorList *own = JDBC_StmtErrorList(cursor->agentStmt);
    JDBC_ErrorListClear(own);
    scs_p_MoveErrors(own, JDBC_StmtErrorList(cursor->aux1Stmt));
    return rc;
  }
  // The key query's select list is the key columns: the markers of the
  // statement's own select list are not in its text.
  RowsHolder keep;
  RowBuffer *params = nullptr;
  if ((rc = scs_p_StatementParams(cursor, SCS_CLAUSES_NO_SELECT_LIST, nullptr, &params)) != ERR_NONE) return rc;
  if (params != nullptr && (rc = scs_p_GiveParams(cursor, cursor->aux1Stmt, params, &keep)) != ERR_NONE) return rc;
  if (cursor->paramTypesRequired != 0) {
    scs_p_DropGeneratedTypes(cursor);
    if ((rc = scs_p_ParamDescsAdd(cursor, nullptr, 0, SCS_CLAUSES_NO_SELECT_LIST)) != ERR_NONE) return rc;
    rc = ops->DRV_SetParamTypes(cursor->aux1Stmt, cursor->genParamTypeCount, cursor->genParamTypes);
    if (rc != ERR_NONE) return rc;
  }
  if ((rc = ops->DRV_Execute(cursor->aux1Stmt)) != ERR_NONE) return rc;

  KS_Reset(keyset);
  int32_t count = 0;
  rc = DSC_Fill(&keyset->cache, cursor->holder, cursor->aux1Stmt, keyset->keyRows, &count);
  (void)ops->DRV_CloseCursor(cursor->aux1Stmt);
  if (rc != ERR_NONE) {
    log_Write(LOG_ERROR, kSource, __LINE__, "KS_GetKeySet_KSD: Could not fill dataset cache");
    return rc;
  }
  cursor->rowCount = count;
  if (keyset->cache.state == DSC_SPILLED) keyset->windowStart = -1;
  keyset->statuses = static_cast<int16_t *>(heap_Calloc(count > 0 ? size_t(count) : 1, sizeof(int16_t)));
  if (keyset->statuses == nullptr) return ERR_NO_MEMORY;
  keyset->statusCount = count;
  return ERR_NONE;
}

// --- Rows by their keys -------------------------------------------------------------

int KS_ReadRowsByKeys(CursorState *cursor, RowBuffer *keys, int32_t first, RowBuffer **out) {
  if (out == nullptr) return ERR_GENERAL;
  *out = nullptr;
  if (cursor == nullptr || cursor->keyset == nullptr || keys == nullptr || cursor->holder == nullptr ||
      cursor->holder->table == nullptr)
    return ERR_GENERAL;
  RowsHolder result(NewRows());
  if (result.rows == nullptr) return ERR_NO_MEMORY;
  int32_t blocks = 0, lastRows = 0, perBlock = 0;
  int rc = scs_p_GetBlockSizes(cursor, &blocks, &lastRows, &perBlock);
  if (rc != ERR_NONE) {
    *out = result.Take();
    return rc;
  }
  Keyset *keyset = cursor->keyset;
  const AgentOps *ops = cursor->holder->table;
  SqlAnalysis *a = &cursor->aux2Analysis;

  if (cursor->cursorType == CS_DYNAMIC || (cursor->aux2State & CS_AUX2_ROWS_BY_KEYS) == 0) {
    // The values statement shares auxiliary statement 2: it is prepared
    // again too.
    cursor->aux2State = 0;
    SCR_Free(a);
    rc = scs_p_AnalyseForRewrite(cursor, a, cursor->text, kSource);
    if (rc == ERR_NONE) rc = KS_KeyOrderByBuild(a, cursor);
    if (rc == ERR_NONE) rc = scs_p_AnalyseForRewrite(cursor, a, a->outText, kSource);
    if (rc == ERR_NONE) rc = ks_KeySelectBuild(a, keyset);
    if (rc == ERR_NONE) rc = scs_p_AnalyseForRewrite(cursor, a, a->outText, kSource);
    if (rc == ERR_NONE) rc = scs_p_KeyWhereBuild(cursor, a, perBlock);
    if (rc == ERR_NONE) rc = scs_p_PrepareKeyLookup(cursor, cursor->aux2Stmt, a->outText, perBlock);
    if (rc != ERR_NONE) {
      *out = result.Take();
      return rc;
    }
    cursor->aux2State |= CS_AUX2_ROWS_BY_KEYS;
  }

  for (int32_t i = 0; i < blocks && rc == ERR_NONE; ++i) {
    // Fewer keys than a rowset may follow first (the last rowset, a short
    // window): a block whose first key is not held has nothing to read.
    if (first + perBlock * i >= keys->rowCount) break;
    const int32_t n = i == blocks - 1 ? lastRows : perBlock;
    RowBuffer *params = nullptr;
    if ((rc = scs_p_KeyBlockParams(cursor, keys, first + perBlock * i, perBlock, n, SCS_CLAUSES_NO_SELECT_LIST,
                                   &params)) != ERR_NONE)
      break;
    RowsHolder keyParams(params);
    RowsHolder keep;
    if ((rc = scs_p_GiveParams(cursor, cursor->aux2Stmt, keyParams.Take(), &keep)) != ERR_NONE) break;
    if (cursor->paramTypesRequired != 0 &&
        (rc = scs_p_PassBlockTypes(cursor, cursor->aux2Stmt, perBlock, SCS_CLAUSES_NO_SELECT_LIST)) != ERR_NONE)
      break;
    if ((rc = ops->DRV_Execute(cursor->aux2Stmt)) != ERR_NONE) break;
    if (result.rows->colCount == 0 && result.rows->rowCapacity == 0) {
      rc = ops->DRV_Fetch(cursor->aux2Stmt, uint16_t(perBlock), result.rows);
    } else {
      RowBuffer scratch{};
      rc = ops->DRV_Fetch(cursor->aux2Stmt, uint16_t(perBlock), &scratch);
      if (rc == ERR_NONE && scratch.rowCount > 0) rc = RB_AppendRows(result.rows, &scratch);
      RB_Destroy(&scratch);
    }
    if (rc == ERR_NO_DATA) rc = ERR_NONE;  // no row of this block exists any more
    (void)ops->DRV_CloseCursor(cursor->aux2Stmt);
  }
  *out = result.Take();
  return rc;
}

// --- Parameter rows -------------------------------------------------------------------

int KS_RowsToParams(const RowBuffer *rows, int32_t index, int32_t count, int32_t n, RowBuffer **out,
                    int32_t addTerminator, int32_t measureFixed, int32_t dropNull, int32_t *droppedCount,
                    int16_t **droppedMap) {
  if (rows == nullptr || rows->colCount == 0 || out == nullptr || count <= 0 || n <= 0 || count < n ||
      index < 0 || index >= rows->rowCount)
    return ERR_GENERAL;
  if (dropNull != 0 && (droppedCount == nullptr || droppedMap == nullptr)) return ERR_GENERAL;
  *out = nullptr;
  const uint16_t columns = rows->colCount;
  const int32_t lastRow = index + n - 1 < rows->rowCount ? index + n - 1 : rows->rowCount - 1;

  int16_t *map = nullptr;
  uint32_t dropped = 0;
  if (dropNull != 0) {
    map = static_cast<int16_t *>(heap_Calloc(columns, sizeof(int16_t)));
    if (map == nullptr) return ERR_NO_MEMORY;
    for (uint16_t c = 0; c < columns; ++c) {
      for (int32_t r = index; r <= lastRow && map[c] == 0; ++r) {
        if (rows->cols[c].ind[r] == kRbIndNull) map[c] = 1;
      }
      dropped += map[c] != 0 ? 1u : 0u;
    }
  }
  HeapPtr<int16_t[]> mapHolder(map);
  const uint32_t kept = columns - dropped;
  const uint64_t total = uint64_t(count) * kept;
  if (total == 0 || total > UINT16_MAX) return ERR_GENERAL;

  RowsHolder result(NewRows());
  if (result.rows == nullptr) return ERR_NO_MEMORY;
  if (const int rc = RB_Init(result.rows, uint16_t(total)); rc != ERR_NONE) return rc;
  // Shape first: each column takes its source cell's tag and width.
  uint16_t at = 0;
  for (int32_t g = 0; g < count; ++g) {
    const int32_t row = index + g <= lastRow ? index + g : lastRow;
    for (uint16_t c = 0; c < columns; ++c) {
      if (map != nullptr && map[c] != 0) continue;
      ColumnBuffer &to = result.rows->cols[at++];
      to.tag = rows->cols[c].tag;
      to.width = ParamWidth(&rows->cols[c], uint32_t(row), addTerminator != 0, measureFixed != 0);
    }
  }
  result.rows->colCount = uint16_t(total);
  if (const int rc = RB_AllocRows(result.rows, 1); rc != ERR_NONE) return rc;
  at = 0;
  for (int32_t g = 0; g < count; ++g) {
    const int32_t row = index + g <= lastRow ? index + g : lastRow;
    for (uint16_t c = 0; c < columns; ++c) {
      if (map != nullptr && map[c] != 0) continue;
      if (const int rc = CopyCell(&result.rows->cols[at++], &rows->cols[c], uint32_t(row)); rc != ERR_NONE) return rc;
    }
  }
  result.rows->rowCount = 1;
  if (dropNull != 0) {
    *droppedCount = int32_t(dropped);
    *droppedMap = mapHolder.release();
  }
  *out = result.Take();
  return ERR_NONE;
}

// --- Window refill ----------------------------------------------------------------------

int scs_p_BoundaryRows(CursorState *state, RowBuffer **out) {
  if (state == nullptr || out == nullptr || state->keyset == nullptr || state->keyset->keyRows == nullptr)
    return ERR_GENERAL;
  RowBuffer *keys = state->keyset->keyRows;
  if (keys->rowCount == 0) return ERR_GENERAL;
  RowsHolder boundary;
  if (const int rc = RB_Copy(&boundary.rows, keys); rc != ERR_NONE) return rc;
  // The key rows keep the key columns the rowset statement binds.
  const uint32_t keyColumns = KeyCount(state->keyset);
  while (keys->colCount > keyColumns) {
    if (const int rc = RB_DeleteColumn(keys, uint16_t(keys->colCount - 1)); rc != ERR_NONE) return rc;
  }
  *out = boundary.Take();
  return ERR_NONE;
}

namespace {

// The NULL placement of each reversed ORDER BY item: a data source that
// sorts NULLs at one end whatever the direction (SQL_NC_START 2,
// SQL_NC_END 4) keeps them there when the direction is turned, so a
// backward scan would start on the NULLs and never reach them in order.
// Items naming no key (key columns hold no NULLs) say where they go.
int ReverseOrder(CursorState *cursor, SqlAnalysis *a) {
  const uint32_t n = cursor->orderBy != nullptr ? cursor->orderBy->count : 0;
  const int16_t collation = cursor->nullCollation;
  if (n == 0 || (collation != 2 && collation != 4)) return SCR_ReverseOrderBy(a);
  auto *nulls = static_cast<uint8_t *>(heap_Calloc(n, 1));
  if (nulls == nullptr) return ERR_NO_MEMORY;
  HeapPtr<uint8_t[]> holder(nulls);
  for (uint32_t i = 0; i < n; ++i) {
    const auto *item = static_cast<const OrderByDesc *>(arr_At(cursor->orderBy, i));
    if (item->matched != 0) continue;
    nulls[i] = collation == 2 ? SCR_NULLS_LAST : SCR_NULLS_FIRST;
  }
  return SCR_ReverseOrderByNulls(a, nulls, n);
}

// Steps of the refill after the seek query is built; rows come back into
// the key rows. The caller frees the seek parameters and closes the cursor.
int RefillRun(CursorState *cursor, uint16_t orientation, RowBuffer **seekParams, int32_t rowsWanted) {
  Keyset *keyset = cursor->keyset;
  const AgentOps *ops = cursor->holder->table;
  SqlAnalysis *key = &cursor->keyAnalysis;
  int rc = ERR_NONE;
  if (orientation == FETCH_PRIOR || orientation == FETCH_LAST) {
    if ((rc = scs_p_AnalyseForRewrite(cursor, key, key->outText, kSource)) != ERR_NONE) return rc;
    if ((rc = ReverseOrder(cursor, key)) != ERR_NONE) return rc;
    if (key->root == nullptr) return ERR_GENERAL;
    char *reversed = heap_Strdup(key->root->text);
    if (reversed == nullptr) return ERR_NO_MEMORY;
    heap_Free(key->outText);
    key->outText = reversed;
  }
  if (cursor->terminatorCount != 0 && *seekParams != nullptr) {
    RowBuffer *terminated = nullptr;
    if ((rc = KS_RowsToParams(*seekParams, 0, 1, 1, &terminated, 1)) != ERR_NONE) return rc;
    RowsHolder old(*seekParams);
    *seekParams = terminated;
  }
  // The seek reads at most rowsWanted keys: with the statement's row limit
  // set, a back end that sends a whole result at execution (PostgreSQL in
  // autocommit) sends only those, not every key beyond the window. The
  // caller lifts the limit again.
  int32_t limit = rowsWanted > 0 ? rowsWanted : 0;
  if (ops->DRV_SetOption != nullptr) (void)ops->DRV_SetOption(cursor->aux1Stmt, AGENT_STMT_MAX_ROWS, &limit);
  if ((rc = scs_p_PrepareGenerated(cursor, cursor->aux1Stmt, key->outText)) != ERR_NONE) return rc;
  // The seek query's select list is the key and ordering columns.
  RowBuffer *params = nullptr;
  RowBuffer *seek = *seekParams;
  *seekParams = nullptr;
  if ((rc = scs_p_StatementParams(cursor, SCS_CLAUSES_NO_SELECT_LIST, seek, &params)) != ERR_NONE) return rc;
  RowsHolder keep;
  if (params != nullptr) {
    if ((rc = scs_p_GiveParams(cursor, cursor->aux1Stmt, params, &keep)) != ERR_NONE) return rc;
    if (cursor->paramTypesRequired != 0) {
      if ((rc = scs_p_ParamDescsAdd(cursor, nullptr, 0, SCS_CLAUSES_NO_SELECT_LIST)) != ERR_NONE) return rc;
      rc = ops->DRV_SetParamTypes(cursor->aux1Stmt, cursor->genParamTypeCount, cursor->genParamTypes);
      if (rc != ERR_NONE) return rc;
    }
  }
  if ((rc = ops->DRV_Execute(cursor->aux1Stmt)) != ERR_NONE) return rc;
  KS_Reset(keyset);
  // Every key wanted, in as many calls as the agent's 16-bit row count
  // needs: a move beyond 65,535 rows keeps its rows from the far end of
  // the read.
  rc = scs_p_FetchRows(ops, cursor->aux1Stmt, rowsWanted, keyset->keyRows, nullptr);
  if (rc != ERR_NONE && rc != ERR_NO_DATA) return rc;
  return keyset->keyRows->rowCount == 0 ? ERR_NO_DATA : ERR_NONE;
}

// One seek of the window refill: the key analysis made again from the main
// analysis's text, then the seek query of the orientation and seek mode,
// reading at most rowsWanted keys into the key rows (backward for PRIOR and
// LAST). The keyset size is rowsWanted while the query is built and what it
// was afterwards; the seek's statement is closed and its row limit lifted
// whatever the outcome. 0; ERR_NO_DATA when no key lies in the direction
// asked; the analyser's and the agent's errors.
int SeekKeys(CursorState *cursor, uint16_t orientation, int32_t seekMode, int32_t rowsWanted) {
  const AgentOps *ops = cursor->holder->table;
  int rc = scs_p_AnalyseForRewrite(cursor, &cursor->keyAnalysis, scs_p_PreparedText(&cursor->mainAnalysis), kSource);
  if (rc != ERR_NONE) return rc;
  if (cursor->paramTypesRequired != 0) scs_p_DropGeneratedTypes(cursor);
  RowBuffer *seekParams = nullptr;
  const int32_t K = cursor->keysetSize;
  cursor->keysetSize = rowsWanted;  // the fetch reads the rows skipped over as well
  rc = ks_DynamicSelectBuild(cursor, &cursor->keyAnalysis, orientation, seekMode, &seekParams);
  if (rc == ERR_NONE) rc = RefillRun(cursor, orientation, &seekParams, rowsWanted);
  cursor->keysetSize = K;
  RowsHolder::Free(&seekParams);
  (void)ops->DRV_CloseCursor(cursor->aux1Stmt);
  int32_t noLimit = 0;  // the other statements of aux1Stmt read whole results
  if (ops->DRV_SetOption != nullptr) (void)ops->DRV_SetOption(cursor->aux1Stmt, AGENT_STMT_MAX_ROWS, &noLimit);
  return rc;
}

// The cursor's boundary rows become row `row` of rows alone (rows has their
// shape), so that the next seek starts from it. The boundary rows replaced
// go to *saved the first time, and are freed after that. 0; ERR_GENERAL
// without such a row; row-buffer errors (nothing changed).
int SeekFromRow(CursorState *cursor, RowBuffer *rows, int32_t row, RowsHolder *saved) {
  if (rows == nullptr || row < 0 || row >= rows->rowCount) return ERR_GENERAL;
  RowsHolder one;
  int rc = RB_CreateLike(&one.rows, rows, 1);
  if (rc == ERR_NONE) rc = RB_CopyRow(one.rows, rows, 0, uint32_t(row), 0);
  if (rc != ERR_NONE) return rc;
  if (saved->rows == nullptr) saved->rows = cursor->boundaryRows;
  else RowsHolder::Free(&cursor->boundaryRows);
  cursor->boundaryRows = one.Take();
  return ERR_NONE;
}

}  // namespace

int KS_RefillWindow(CursorState *cursor, uint16_t orientation, int32_t offset) {
  if (cursor == nullptr || cursor->keyset == nullptr || cursor->keyset->keyRows == nullptr ||
      cursor->holder == nullptr || cursor->holder->table == nullptr)
    return ERR_GENERAL;
  if (orientation != FETCH_NEXT && orientation != FETCH_FIRST && orientation != FETCH_LAST &&
      orientation != FETCH_PRIOR && orientation != FETCH_RELATIVE && orientation != FETCH_ABSOLUTE)
    return ERR_GENERAL;
  if (orientation == FETCH_ABSOLUTE && offset == 0) return ERR_GENERAL;
  Keyset *keyset = cursor->keyset;

  cursor->flags &= uint16_t(~(CSF_KEYS_IN_ORDER_BY | CSF_ROWSET_QUERY));
  int rc = scs_p_AnalyseForRewrite(cursor, &cursor->mainAnalysis, cursor->text, kSource);
  if (rc != ERR_NONE) return rc;
  if ((rc = KS_KeyOrderByBuild(&cursor->mainAnalysis, cursor)) != ERR_NONE) return rc;
  cursor->flags |= CSF_KEYS_IN_ORDER_BY;

  const int32_t K = cursor->keysetSize;
  // The window as it was fetched: the boundary rows hold its key rows with
  // their ordering values.
  const int32_t R = cursor->boundaryRows != nullptr ? cursor->boundaryRows->rowCount : keyset->keyRows->rowCount;
  const bool relative = orientation == FETCH_RELATIVE;
  const int32_t v = offset;
  const int32_t av = v < 0 ? -v : v;
  int32_t extra = 0;
  int32_t seekMode = KS_SEEK_BEYOND;
  // ABSOLUTE n reads from the start (n > 0: the n - 1 rows before the
  // window as well) or from the end (n < 0: the last max(K, |n|) rows,
  // backward).
  const bool absolute = orientation == FETCH_ABSOLUTE;
  if (absolute) {
    orientation = v > 0 ? FETCH_FIRST : FETCH_LAST;
    extra = v > 0 ? v - 1 : (av > K ? av - K : 0);
  }
  // RELATIVE v counts the window as it was fetched, and the table as it is
  // now beyond it (SQLFetchScroll: changes inside the current rowset do not
  // move the start of the next one):
  //   - 0 <= v < R: the new window starts at the window's row v (its
  //     ordering values, inclusive; the row itself may be gone since);
  //   - v >= R: the (v - R + 1)-th row after its last row;
  //   - v < 0: the |v|-th row before its first row. For |v| >= K the window
  //     is the last K of the |v| rows read backward; for a shorter move the
  //     window is read forward from that row once it is found (fewer than
  //     |v| rows before: those rows, the start of the result).
  int32_t rowsWanted = K + extra;
  int32_t skip = 0;         // rows read before the window's first
  int32_t startRow = -1;    // the boundary row a forward seek starts from, inclusive
  bool findStart = false;   // a backward move shorter than the window
  if (relative) {
    if (v == 0 || (v > 0 && v < R)) {
      orientation = FETCH_NEXT;
      seekMode = KS_SEEK_FROM_START_INCL;
      startRow = v;
    } else if (v > 0) {
      orientation = FETCH_NEXT;
      skip = v - R;
      rowsWanted = K + skip;
    } else {
      orientation = FETCH_PRIOR;
      rowsWanted = av;
      if (av >= K) skip = av - K;
      else findStart = true;
    }
  }

  // A seek from a row inside the window starts from that row alone; the
  // window's own boundary rows come back when the refill fails.
  RowsHolder saved;
  if (startRow > 0 && (rc = SeekFromRow(cursor, cursor->boundaryRows, startRow, &saved)) != ERR_NONE) return rc;
  rc = SeekKeys(cursor, orientation, seekMode, rowsWanted);
  if (rc == ERR_NONE && findStart && keyset->keyRows->rowCount >= av) {
    // Read backward: row |v| - 1 is the new window's first.
    if ((rc = SeekFromRow(cursor, keyset->keyRows, av - 1, &saved)) == ERR_NONE) {
      orientation = FETCH_NEXT;
      rc = SeekKeys(cursor, FETCH_NEXT, KS_SEEK_FROM_START_INCL, K);
    }
  }
  if (rc != ERR_NONE) {
    if (saved.rows != nullptr) {
      RowsHolder::Free(&cursor->boundaryRows);
      cursor->boundaryRows = saved.Take();
    }
    return rc;
  }

  if (relative && (skip > 0 || keyset->keyRows->rowCount > K)) {
    if ((rc = KeepRows(keyset->keyRows, skip, K)) != ERR_NONE) return rc;
  }
  // An absolute move keeps K rows from row n. From the end, the rows are
  // still backward: row n is read |n|-th. A result of fewer than |n| rows
  // gives its first rows when |n| is within a rowset of the start, else
  // nothing (before the start).
  if (absolute) {
    const int32_t got = keyset->keyRows->rowCount;
    int32_t p = 0, keepCount = K;
    if (v > 0) {
      p = v - 1;
    } else if (got >= av) {
      p = av > K ? av - K : 0;
      keepCount = K < av ? K : av;
    } else if (av <= cursor->rowsetSize) {
      p = got > K ? got - K : 0;
    } else {
      keepCount = 0;
    }
    if ((rc = KeepRows(keyset->keyRows, p, keepCount)) != ERR_NONE) return rc;
  }
  keyset->statuses = static_cast<int16_t *>(heap_Calloc(K > 0 ? size_t(K) : 1, sizeof(int16_t)));
  if (keyset->statuses == nullptr) return ERR_NO_MEMORY;
  keyset->statusCount = K;
  if ((orientation == FETCH_PRIOR || orientation == FETCH_LAST) && keyset->keyRows->rowCount > 0) {
    if ((rc = RB_ReverseRows(&keyset->keyRows)) != ERR_NONE) return rc;
  }
  for (int32_t i = keyset->keyRows->rowCount; i < K; ++i) keyset->statuses[i] = RS_ROW_NOROW;

  RowsHolder::Free(&cursor->boundaryRows);
  if (keyset->keyRows->rowCount == 0) return ERR_NO_DATA;
  return scs_p_BoundaryRows(cursor, &cursor->boundaryRows);
}
