// Seek queries of mixed and dynamic cursors (see ks_seek.h): the select list
// of keys and ordering columns, the predicate that keeps the rows beyond a
// boundary row of the key window, and the parameter row of its markers.
#include "scrs/cursor/ks_seek.h"

#include <cstring>

#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/sql/parse_tree.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/sql/sql_analysis.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"

namespace {

constexpr char kSource[] = "scrs/cursor/ks_seek.cpp";

const DynArray *KeyColumns(const CursorState *state) {
  return state->keyset != nullptr ? state->keyset->keyColumns : nullptr;
}

uint32_t ItemCount(const CursorState *state) { return state->orderBy != nullptr ? state->orderBy->count : 0; }

const OrderByDesc *Item(const CursorState *state, uint32_t index) {
  return static_cast<const OrderByDesc *>(arr_At(state->orderBy, index));
}

const TblColDesc *Key(const DynArray *keys, uint32_t index) {
  return static_cast<const TblColDesc *>(arr_At(keys, index));
}

// The k-th (0-based) key column whose ordering mark is 0, in key order.
const TblColDesc *UnmarkedKey(const DynArray *keys, uint32_t k) {
  for (uint32_t i = 0; keys != nullptr && i < keys->count; ++i) {
    const TblColDesc *key = Key(keys, i);
    if (key->orderMark == 0 && k-- == 0) return key;
  }
  return nullptr;
}

// The column record of an ORDER BY item (its names, type, size and digits).
TblColDesc ItemColumn(const OrderByDesc *item) {
  TblColDesc c{};
  std::memcpy(c.column, item->column, sizeof c.column);
  std::memcpy(c.table, item->table, sizeof c.table);
  std::memcpy(c.alias, item->alias, sizeof c.alias);
  std::memcpy(c.owner, item->owner, sizeof c.owner);
  std::memcpy(c.catalog, item->catalog, sizeof c.catalog);
  c.sqlType = item->sqlType;
  c.columnSize = item->columnSize;
  c.decimalDigits = item->decimalDigits;
  c.itemKind = TCD_ITEM_COLUMN;
  return c;
}

// One ordering position as the predicates see it.
struct SeekPos {
  const OrderByDesc *item;  // the ORDER BY item (positions 1..n), else null
  const TblColDesc *key;    // the key column (positions after n), else null
  int32_t descending;       // the item's DESC flag; key positions ascend
  bool nullHere;            // an item naming no key whose boundary value is NULL
  uint16_t column;          // its column in the boundary rows
};

// The row of the boundary rows that ks_BoundaryRow's r names: 0 the first,
// 1 the last (the boundary rows hold every key row of the window).
uint32_t BoundaryIndex(const RowBuffer *rows, int r) {
  return r == 0 || rows->rowCount < 1 ? 0u : static_cast<uint32_t>(rows->rowCount - 1);
}

// Position i (1-based) in boundary row r (ks_BoundaryRow). ERR_GENERAL when
// it has no record or its boundary cell does not exist.
int PositionAt(const CursorState *state, const uint16_t *map, uint16_t i, int r, SeekPos *out) {
  const uint32_t n = ItemCount(state);
  *out = SeekPos{};
  if (i == 0 || i > state->orderingCount) return ERR_GENERAL;
  if (i <= n) {
    out->item = Item(state, i - 1u);
    out->descending = out->item->descending;
  } else {
    out->key = UnmarkedKey(KeyColumns(state), i - 1u - n);
    if (out->key == nullptr) return ERR_GENERAL;
  }
  out->column = map[i - 1];
  const RowBuffer *rows = state->boundaryRows;
  if (rows == nullptr || out->column >= rows->colCount || rows->rowCount < 1) return ERR_GENERAL;
  out->nullHere = out->item != nullptr && out->item->matched == 0 &&
                  rows->cols[out->column].ind[BoundaryIndex(rows, r)] == kRbIndNull;
  return ERR_NONE;
}

// Whether position j has a predicate: not when its last column is an item
// naming no key whose boundary value is NULL while NULLs come after the
// values in the scan order (nothing can follow the boundary row there).
bool HasPredicate(const SeekPos &last, uint16_t orientation, int16_t nullCollation) {
  return !(last.nullHere && ks_NullPosition(orientation, last.descending, nullCollation) == KS_NULLS_AFTER);
}

// The SQL name of a key column (heap string), or null.
char *KeySqlName(const CursorState *state, const TblColDesc *key) {
  return scs_p_ColumnSqlName(state->keyset->tableCount, key);
}

}  // namespace

int ks_BoundaryRow(uint16_t orientation, int32_t seekMode) {
  const bool fromStart = seekMode == KS_SEEK_FROM_START || seekMode == KS_SEEK_FROM_START_INCL;
  const bool last = (orientation == FETCH_PRIOR) == fromStart;
  return last ? 1 : 0;
}

const char *ks_SeekOperator(uint16_t orientation, int32_t seekMode, int32_t descending) {
  const bool inclusive = seekMode == KS_SEEK_BEYOND_INCL || seekMode == KS_SEEK_FROM_START_INCL;
  const bool greater = (descending == 0) != (orientation == FETCH_PRIOR);
  if (inclusive) return greater ? ">=" : "<=";
  return greater ? ">" : "<";
}

int ks_NullPosition(uint16_t orientation, int32_t descending, int16_t nullCollation) {
  bool after;
  switch (nullCollation) {
    case 0:  // SQL_NC_HIGH
      after = descending == 0;
      break;
    case 1:  // SQL_NC_LOW
      after = descending != 0;
      break;
    case 2:  // SQL_NC_START
      after = false;
      break;
    default:  // SQL_NC_END and anything else
      after = true;
      break;
  }
  if (orientation == FETCH_PRIOR) after = !after;
  return after ? KS_NULLS_AFTER : KS_NULLS_BEFORE;
}

int ks_SeekIncludesNull(uint16_t orientation, int32_t descending, int16_t nullCollation) {
  return ks_NullPosition(orientation, descending, nullCollation) == KS_NULLS_AFTER ? 1 : 0;
}

int ks_OrderColumnMap(const DynArray *keyColumns, const DynArray *orderBy, uint16_t orderingCount,
                      uint16_t **outMap) {
  if (outMap == nullptr) return ERR_GENERAL;
  *outMap = nullptr;
  if (orderingCount == 0) return ERR_NONE;
  constexpr uint16_t kUnmapped = UINT16_MAX;
  auto *map = static_cast<uint16_t *>(heap_Malloc(orderingCount * sizeof(uint16_t)));
  if (map == nullptr) return ERR_NO_MEMORY;
  for (uint16_t p = 0; p < orderingCount; ++p) map[p] = kUnmapped;
  const uint32_t keyCount = keyColumns != nullptr ? keyColumns->count : 0;
  const uint32_t n = orderBy != nullptr ? orderBy->count : 0;
  // Items: one naming a key reads that key's column; the others take the
  // columns after the keys, in item order.
  uint32_t next = keyCount;
  for (uint32_t i = 0; i < n && i < orderingCount; ++i) {
    const auto *item = static_cast<const OrderByDesc *>(arr_At(orderBy, i));
    if (item->matched != 0) {
      if (item->keyColumn != 0 && item->keyColumn <= keyCount) map[i] = static_cast<uint16_t>(item->keyColumn - 1);
    } else {
      map[i] = static_cast<uint16_t>(next++);
    }
  }
  // Keys that the ORDER BY does not name follow the items.
  uint32_t position = n;
  for (uint32_t k = 0; k < keyCount && position < orderingCount; ++k) {
    if (static_cast<const TblColDesc *>(arr_At(keyColumns, k))->orderMark == 0) map[position++] = uint16_t(k);
  }
  for (uint16_t p = 0; p < orderingCount; ++p) {
    if (map[p] == kUnmapped) {
      heap_Free(map);
      return ERR_GENERAL;
    }
  }
  *outMap = map;
  return ERR_NONE;
}

int ks_SeekPredicate(const CursorState *state, const uint16_t *map, uint16_t j, uint16_t orientation,
                     int32_t seekMode, char **outText) {
  if (state == nullptr || map == nullptr || outText == nullptr || state->keyset == nullptr) return ERR_GENERAL;
  *outText = nullptr;
  const int r = ks_BoundaryRow(orientation, seekMode);
  const uint32_t n = ItemCount(state);
  SeekPos last;
  if (const int rc = PositionAt(state, map, j, r, &last); rc != ERR_NONE) return rc;
  if (!HasPredicate(last, orientation, state->nullCollation)) return ERR_NONE;

  // An inclusive seek includes the boundary row itself, whose values are
  // equal at every position: only the last position compares inclusively,
  // the others strictly (a row equal on a leading item but before the
  // boundary row on a later one must stay out).
  if (j < state->orderingCount && seekMode == KS_SEEK_BEYOND_INCL) seekMode = KS_SEEK_BEYOND;
  if (j < state->orderingCount && seekMode == KS_SEEK_FROM_START_INCL) seekMode = KS_SEEK_FROM_START;
  TextBuilder text;
  for (uint16_t i = 1; i <= j && i <= n; ++i) {
    SeekPos pos;
    if (const int rc = PositionAt(state, map, i, r, &pos); rc != ERR_NONE) return rc;
    const char *itemText = pos.item->text;
    if (i < j) {
      text.Append(itemText);
      text.Append(pos.nullHere ? " IS NULL AND " : " = ? AND ");
    } else if (pos.nullHere) {
      // NULLs come before the values here: every row with a value follows.
      text.Append(itemText);
      text.Append(" IS NOT NULL ");
    } else {
      const char *op = ks_SeekOperator(orientation, seekMode, pos.descending);
      const bool withNulls = pos.item->matched == 0 &&
                             ks_SeekIncludesNull(orientation, pos.descending, state->nullCollation) != 0;
      if (withNulls) text.Append(" (");
      text.Append(itemText);
      text.Append(" ");
      text.Append(op);
      text.Append(" ? ");
      if (withNulls) {
        text.Append("OR ");
        text.Append(itemText);
        text.Append(" IS NULL) ");
      }
    }
  }
  for (uint32_t i = n + 1; i <= j; ++i) {
    const TblColDesc *key = UnmarkedKey(KeyColumns(state), i - 1 - n);
    if (key == nullptr) return ERR_GENERAL;
    HeapText name(KeySqlName(state, key));
    if (name.get() == nullptr) return ERR_NO_MEMORY;
    text.Append(name.get());
    text.Append(" ");
    if (i < j) {
      text.Append("= ? AND ");
    } else {
      text.Append(ks_SeekOperator(orientation, seekMode, 0));
      text.Append(" ? ");
    }
  }
  *outText = text.Take();
  return *outText != nullptr ? ERR_NONE : ERR_NO_MEMORY;
}

int ks_SeekParamsBuild(CursorState *state, uint16_t orientation, int32_t seekMode, RowBuffer **outParams) {
  if (state == nullptr || outParams == nullptr || state->keyset == nullptr || state->boundaryRows == nullptr)
    return ERR_GENERAL;
  *outParams = nullptr;
  const uint16_t count = state->orderingCount;
  const int r = ks_BoundaryRow(orientation, seekMode);
  uint16_t *map = nullptr;
  if (const int rc = ks_OrderColumnMap(KeyColumns(state), state->orderBy, count, &map); rc != ERR_NONE) return rc;
  HeapPtr<uint16_t[]> mapHolder(map);
  if (count == 0 || state->boundaryRows->rowCount < 1) return ERR_GENERAL;

  // The boundary rows with their columns in ordering-position order, then
  // the one boundary row the seek starts from.
  RowsHolder ordered, one, out;
  ordered.rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  out.rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  if (ordered.rows == nullptr || out.rows == nullptr) return ERR_NO_MEMORY;
  if (RB_Init(ordered.rows, count) != ERR_NONE || RB_Init(out.rows, 0) != ERR_NONE) return ERR_NO_MEMORY;
  for (uint16_t p = 0; p < count; ++p) {
    uint32_t tag = 0, width = 0;
    int rc = RB_GetColumnInfo(state->boundaryRows, map[p], &tag, &width);
    if (rc == ERR_NONE) rc = RB_InsertColumn(ordered.rows, p, tag, width);
    if (rc == ERR_NONE) rc = RB_CopyColumn(ordered.rows, state->boundaryRows, p, map[p]);
    if (rc != ERR_NONE) return rc;
  }
  if (int rc = RB_CreateLike(&one.rows, ordered.rows, 1); rc != ERR_NONE) return rc;
  if (int rc = RB_CopyRow(one.rows, ordered.rows, 0, BoundaryIndex(state->boundaryRows, r), 0); rc != ERR_NONE) return rc;

  // One column per marker, in the order the predicates write them.
  const bool withTypes = state->paramTypesRequired != 0;
  uint32_t typeCount = 0;
  TblColDesc *types = nullptr;
  if (withTypes) {
    const uint32_t most = uint32_t(count) * (uint32_t(count) + 1) / 2;
    types = static_cast<TblColDesc *>(heap_Calloc(most, sizeof(TblColDesc)));
    if (types == nullptr) return ERR_NO_MEMORY;
  }
  HeapPtr<TblColDesc[]> typesHolder(types);
  for (uint16_t j = 1; j <= count; ++j) {
    SeekPos last;
    if (const int rc = PositionAt(state, map, j, r, &last); rc != ERR_NONE) return rc;
    if (!HasPredicate(last, orientation, state->nullCollation)) continue;
    for (uint16_t i = 1; i <= j; ++i) {
      SeekPos pos;
      if (const int rc = PositionAt(state, map, i, r, &pos); rc != ERR_NONE) return rc;
      if (pos.nullHere) continue;
      uint32_t tag = 0, width = 0;
      int rc = RB_GetColumnInfo(one.rows, uint16_t(i - 1), &tag, &width);
      if (rc == ERR_NONE) rc = RB_InsertColumn(out.rows, out.rows->colCount, tag, width);
      if (rc == ERR_NONE) rc = RB_CopyColumn(out.rows, one.rows, uint16_t(out.rows->colCount - 1), uint16_t(i - 1));
      if (rc != ERR_NONE) return rc;
      if (withTypes) types[typeCount++] = pos.item != nullptr ? ItemColumn(pos.item) : *pos.key;
    }
  }
  if (withTypes && typeCount != 0) {
    if (const int rc = scs_p_ParamDescsAdd(state, types, typeCount, 0); rc != ERR_NONE) return rc;
  }
  *outParams = out.Take();
  return ERR_NONE;
}

int ks_SeekWhereBuild(CursorState *state, SqlAnalysis *analysis, uint16_t orientation, int32_t seekMode,
                      RowBuffer **outParams) {
  if (state == nullptr || analysis == nullptr || outParams == nullptr || state->keyset == nullptr)
    return ERR_GENERAL;
  *outParams = nullptr;
  if (const int rc = SCR_MarkWhere(analysis); rc != ERR_NONE) return rc;
  if (orientation != FETCH_NEXT && orientation != FETCH_PRIOR) return ERR_GENERAL;
  const uint16_t count = state->orderingCount;
  if (count == 0) return ERR_GENERAL;
  uint16_t *map = nullptr;
  if (const int rc = ks_OrderColumnMap(KeyColumns(state), state->orderBy, count, &map); rc != ERR_NONE) return rc;
  HeapPtr<uint16_t[]> mapHolder(map);

  TextBuilder fragment;
  if ((analysis->flags & AF_WHERE) == 0) fragment.Append(" WHERE ");
  fragment.Append("( ");
  bool first = true;
  for (uint16_t j = 1; j <= count; ++j) {
    char *predicate = nullptr;
    if (const int rc = ks_SeekPredicate(state, map, j, orientation, seekMode, &predicate); rc != ERR_NONE)
      return rc;
    if (predicate == nullptr) continue;  // nothing follows the boundary in this position
    HeapText holder(predicate);
    if (!first) fragment.Append(" OR ");
    fragment.Append(predicate);
    first = false;
  }
  fragment.Append(" )");
  if (const int rc = scs_p_SpliceIntoOutput(analysis, &fragment); rc != ERR_NONE) return rc;

  RowBuffer *params = nullptr;
  if (const int rc = ks_SeekParamsBuild(state, orientation, seekMode, &params); rc != ERR_NONE) return rc;
  *outParams = params;
  return ERR_NONE;
}

int ks_DynamicSelectBuild(CursorState *state, SqlAnalysis *analysis, uint16_t orientation, int32_t seekMode,
                          RowBuffer **outParams) {
  if (state == nullptr || analysis == nullptr || outParams == nullptr) return ERR_GENERAL;
  *outParams = nullptr;
  const DynArray *keys = KeyColumns(state);
  if (keys == nullptr || keys->count == 0) return ERR_GENERAL;
  if (orientation < FETCH_NEXT || orientation > FETCH_PRIOR) return ERR_GENERAL;
  if (const int rc = SCR_MarkSelectList(analysis); rc != ERR_NONE) return rc;

  // The key columns, then the first ordering-count items that name no key.
  TextBuilder list;
  for (uint32_t k = 0; k < keys->count; ++k) {
    HeapText name(KeySqlName(state, Key(keys, k)));
    if (name.get() == nullptr) return ERR_NO_MEMORY;
    if (k != 0) list.Append(", ");
    list.Append(name.get());
  }
  const uint32_t n = ItemCount(state);
  for (uint32_t i = 0; i < n && i < state->orderingCount; ++i) {
    const OrderByDesc *item = Item(state, i);
    if (item->matched != 0) continue;
    const TblColDesc column = ItemColumn(item);
    HeapText name(scs_p_ColumnSqlName(state->keyset->tableCount, &column));
    if (name.get() == nullptr) return ERR_NO_MEMORY;
    list.Append(", ");
    list.Append(name.get());
  }
  if (const int rc = scs_p_SpliceIntoOutput(analysis, &list); rc != ERR_NONE) return rc;
  if (orientation == FETCH_FIRST || orientation == FETCH_LAST) return ERR_NONE;

  // The predicate goes into the tree of the new text.
  HeapText copy(heap_Strdup(analysis->outText));
  if (copy.get() == nullptr) return ERR_NO_MEMORY;
  if (const int rc = SCR_AnalyseSQL(analysis, copy.get(), 1, int32_t(state->noCatalogs)); rc != ERR_NONE) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "SCR_AnalyseSQL failed: %s", copy.get());
    log_Write(LOG_DEBUG, kSource, __LINE__, "%s", analysis->message != nullptr ? analysis->message : "");
    log_Write(LOG_DEBUG, kSource, __LINE__, "%s", analysis->outText != nullptr ? analysis->outText : "");
    return rc;
  }
  return ks_SeekWhereBuild(state, analysis, orientation, seekMode, outParams);
}
