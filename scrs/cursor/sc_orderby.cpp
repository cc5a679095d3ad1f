// ORDER BY analysis of scrollable cursors (see sc_orderby.h).
#include "scrs/cursor/sc_orderby.h"

#include <cstdint>
#include <cstring>

#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/sql/sql_analysis.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

// Copies a name into a name field, cut to the field's 508 bytes of text.
void CopyName(char (&field)[TCD_NAME_SIZE], const char *name) {
  // A null name becomes an empty string, which FindKey reads as "not named".
  if (name == nullptr) name = "";
  size_t n = std::strlen(name);
  if (n > TCD_NAME_SIZE - 1) n = TCD_NAME_SIZE - 1;
  std::memmove(field, name, n);
  field[n] = '\0';
}

// Null without a Keyset or without its list. The loops over keys test for null, so both cases
// behave like an empty key.
DynArray *KeyColumns(const CursorState *state) {
  return state->keyset != nullptr ? state->keyset->keyColumns : nullptr;
}

TblColDesc *KeyAt(DynArray *keys, uint32_t index) { return static_cast<TblColDesc *>(arr_At(keys, index)); }

OrderByDesc *ItemAt(const CursorState *state, uint32_t index) {
  return static_cast<OrderByDesc *>(arr_At(state->orderBy, index));
}

// Index of the first key column the item names, or -1.
int32_t FindKey(DynArray *keys, const OrderByDesc *item) {
  // An owner counts only together with a table. An item with just a column name matches the first
  // key column of that name, whichever table it belongs to.
  const bool namesTable = item->table[0] != '\0';
  const bool namesOwner = namesTable && item->owner[0] != '\0';
  for (uint32_t k = 0; keys != nullptr && k < keys->count; ++k) {
    const TblColDesc *key = KeyAt(keys, k);
    // The comparison is by exact bytes, so the items must have been through
    // scs_p_OrderByMatchTables first.
    if (std::strcmp(key->column, item->column) != 0) continue;
    if (namesTable && std::strcmp(key->table, item->table) != 0) continue;
    if (namesOwner && std::strcmp(key->owner, item->owner) != 0) continue;
    return static_cast<int32_t>(k);
  }
  return -1;
}

void ClearMarks(DynArray *keys) {
  for (uint32_t k = 0; keys != nullptr && k < keys->count; ++k) KeyAt(keys, k)->orderMark = 0;
}

// Gives key column index the mark of item i (0-based) unless an earlier item
// marked it already. True when the mark was set here.
bool MarkFirst(DynArray *keys, int32_t index, uint32_t i) {
  TblColDesc *key = KeyAt(keys, static_cast<uint32_t>(index));
  // The mark is one byte and holds i + 1: item 254 stores 255, while item 255 would wrap to 0 and
  // read as unmarked.
  if (key->orderMark != 0 || i >= UINT8_MAX) return false;
  key->orderMark = static_cast<uint8_t>(i + 1);
  return true;
}

void FoldName(const CursorState *state, char *name, int32_t requote) {
  scs_p_FoldIdentifier(name, state->quoteChar, state->quotedIdentifierCase, state->identifierCase,
                       state->wideIdentifiers, requote);
}

}  // namespace

int scs_p_OrderByResolvePositions(CursorState *state) {
  if (state == nullptr || state->orderBy == nullptr) return ERR_GENERAL;
  DynArray *columns = arr_New(sizeof(TblColDesc));
  if (columns == nullptr) return ERR_NO_MEMORY;
  int rc = scs_p_SelectColsGet(state, columns, nullptr);
  // The table list's count: the Keyset's is set only later in the analysis.
  const uint32_t tableCount = state->tables != nullptr ? state->tables->count : 0;
  // A failed select-list read skips the loop through rc, and errors inside leave by break, so the
  // temporary column list is freed on every path.
  for (uint32_t i = 0; rc == ERR_NONE && i < state->orderBy->count; ++i) {
    OrderByDesc *item = ItemAt(state, i);
    // Position 0 marks an item given by name, which keeps what it has.
    if (item->position == 0) continue;
    if (item->position > columns->count) {
      rc = ERR_SYNTAX;
      break;
    }
    // Positions are 1-based: with three select columns, position 3 reads index 2 and position 4
    // has already failed above.
    const auto *column = static_cast<const TblColDesc *>(arr_At(columns, item->position - 1u));
    if (column->itemKind == TCD_ITEM_EXPRESSION) {
      rc = ERR_ORDER_BY_EXPRESSION;
      break;
    }
    CopyName(item->column, column->column);
    CopyName(item->table, column->table);
    CopyName(item->alias, column->alias);
    CopyName(item->owner, column->owner);
    CopyName(item->catalog, column->catalog);
    // A nonzero type set here later spares the item the table-column lookup in
    // scs_p_BuildOrderingColumns.
    item->sqlType = column->sqlType;
    item->columnSize = column->columnSize;
    item->decimalDigits = column->decimalDigits;
    // The returned name belongs to this loop pass and is released at its end, whichever branch is
    // taken.
    char *name = scs_p_ColumnSqlName(tableCount, column);
    if (name == nullptr) {
      rc = ERR_NO_MEMORY;
    } else if (std::strlen(name) >= OBD_TEXT_SIZE) {
      // A name that doesn't fit with its terminator is refused, because a shortened one would no
      // longer name the column.
      rc = ERR_GENERAL;
    } else {
      std::strcpy(item->text, name);
    }
    heap_Free(name);
  }
  arr_Free(&columns, nullptr);
  return rc;
}

void scs_p_OrderByMatchTables(CursorState *state) {
  if (state == nullptr || state->orderBy == nullptr) return;
  const char *dbms = state->dbmsName != nullptr ? state->dbmsName : "";
  for (uint32_t i = 0; i < state->orderBy->count; ++i) {
    OrderByDesc *item = ItemAt(state, i);
    // This comes before the table test because items without a table are matched to key columns by
    // this name too.
    FoldName(state, item->column, scs_p_IsPseudoColumn(item->column, dbms));
    if (item->table[0] == '\0') continue;
    const TblDesc *found = nullptr;
    // Aliases are compared with the item's table name as it stands before folding, and the first
    // equal one wins.
    for (uint32_t t = 0; state->tables != nullptr && t < state->tables->count && found == nullptr; ++t) {
      const auto *table = static_cast<const TblDesc *>(arr_At(state->tables, t));
      if (table->alias != nullptr && std::strcmp(table->alias, item->table) == 0) found = table;
    }
    if (found != nullptr) {
      // The alias must be saved before the table name is overwritten. For ORDER BY e.name with
      // table emp aliased e, the alias becomes "e" and the table "emp".
      CopyName(item->alias, item->table);
      CopyName(item->table, found->name);
      CopyName(item->owner, found->owner);
    } else {
      FoldName(state, item->table, 1);
      FoldName(state, item->owner, 1);
    }
  }
}

int scs_p_OrderByColsGet(CursorState *state) {
  if (state == nullptr) return ERR_GENERAL;
  DynArray *list = arr_New(sizeof(OrderByDesc));
  if (list == nullptr) return ERR_NO_MEMORY;
  // The old list is dropped only once the new one exists, so running out of memory leaves the
  // state's list as it was.
  arr_Free(&state->orderBy, nullptr);
  // From here the state owns the list, so the error returns below don't free it and may leave it
  // only partly processed.
  state->orderBy = list;
  if (const int rc = SCR_OrderByGet(&state->mainAnalysis, list); rc != ERR_NONE) return rc;
  state->analysisFlagsCopy = static_cast<uint16_t>(state->analysisFlagsCopy | state->mainAnalysis.flags);
  if ((state->analysisFlagsCopy & AF_ORDER_BY_POSITION) != 0) {
    if (const int rc = scs_p_OrderByResolvePositions(state); rc != ERR_NONE) return rc;
  }
  // Matching runs after the positions are resolved so that names copied from select columns are
  // folded and matched as well.
  scs_p_OrderByMatchTables(state);
  return ERR_NONE;
}

int scs_p_BuildOrderingColumns(CursorState *state) {
  if (state == nullptr) return ERR_GENERAL;
  if ((state->analysisFlagsCopy & AF_GROUP_BY) != 0) return ERR_GROUP_BY_RESULT;
  if ((state->analysisFlagsCopy & AF_UNION) != 0) return ERR_UNION_RESULT;
  DynArray *keys = KeyColumns(state);
  const uint32_t k = keys != nullptr ? keys->count : 0;
  const uint32_t n = state->orderBy != nullptr ? state->orderBy->count : 0;
  if (n == 0) {
    state->orderingCount = static_cast<uint16_t>(k);
    return ERR_NONE;
  }
  // An ordering mark holds an item index up to 255.
  if (n > UINT8_MAX) return ERR_GENERAL;

  ClearMarks(keys);
  uint32_t named = 0;       // distinct key columns the items name
  uint32_t walked = 0;      // items looked at
  uint32_t completing = 0;  // 1-based index of the last item naming a key
  for (uint32_t i = 0; i < n; ++i) {
    OrderByDesc *item = ItemAt(state, i);
    ++walked;
    const int32_t index = FindKey(keys, item);
    item->matched = index >= 0 ? 1 : 0;
    // keyColumn is 1-based; an index of -1 gives 0, meaning no key column.
    item->keyColumn = static_cast<uint16_t>(index + 1);
    if (index >= 0) {
      const TblColDesc *key = KeyAt(keys, static_cast<uint32_t>(index));
      // The key's description replaces any the item already had, including one taken from a select
      // position.
      item->sqlType = key->sqlType;
      item->columnSize = key->columnSize;
      item->decimalDigits = key->decimalDigits;
      // Only a newly marked key counts. With keys a and b, ORDER BY a, a leaves named at 1, so the
      // walk doesn't stop early.
      if (MarkFirst(keys, index, i)) ++named;
      completing = i + 1;
      // Later items can't change the order once the whole key is fixed, so they aren't visited and
      // their matched and keyColumn fields aren't set here.
      if (named == k) break;
      continue;
    }
    if (item->sqlType != 0) continue;
    // The column's type comes from the table columns (the analysis builds
    // them for every dynamic or mixed cursor with ORDER BY).
    if (state->tableColumns == nullptr) return ERR_GENERAL;
    // Only the three names are filled in as the search pattern; the other fields stay zero.
    TblColDesc wanted{};
    CopyName(wanted.column, item->column);
    CopyName(wanted.table, item->table);
    CopyName(wanted.owner, item->owner);
    const TblColDesc *column = scs_p_FindColDesc(static_cast<TblColDesc *>(state->tableColumns->items),
                                                 state->tableColumns->count, &wanted, nullptr);
    if (column == nullptr) return ERR_GENERAL;
    item->sqlType = column->sqlType;
    item->columnSize = column->columnSize;
    item->decimalDigits = column->decimalDigits;
  }
  // Every key named: the items up to the one that completed the key order
  // the rows uniquely. Otherwise the key columns no item names follow.
  const uint32_t count = (k != 0 && named == k) ? completing : walked + (k - named);
  // With keys a and b, ORDER BY a, c, b, d stops at b and gives 3. ORDER BY c, a walks two items
  // and adds the unnamed b, also 3. With no key columns the count is simply the number of items.
  state->orderingCount = static_cast<uint16_t>(count);
  return ERR_NONE;
}

void scs_p_MarkKeyOrderBy(CursorState *state) {
  if (state == nullptr) return;
  DynArray *keys = KeyColumns(state);
  if (keys == nullptr) return;
  ClearMarks(keys);
  // Unlike scs_p_BuildOrderingColumns, this doesn't stop when the key is complete, but the marks
  // come out the same because MarkFirst keeps the earliest item. Without an ORDER BY list all
  // marks end at 0.
  for (uint32_t i = 0; state->orderBy != nullptr && i < state->orderBy->count; ++i) {
    const int32_t index = FindKey(keys, ItemAt(state, i));
    // There is no limit on the item count here, so MarkFirst's own range check is what keeps items
    // past the 255th from leaving a mark.
    if (index >= 0) MarkFirst(keys, index, i);
  }
}
