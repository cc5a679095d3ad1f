// Table, column and select-list descriptors: the cursor layer describes the
// tables and columns of an analysed SELECT itself, through the catalog slots
// of the agent below it, so that the SQL it generates names them as the
// DBMS expects.
//
// Names read from the catalog are stored SQL-ready: enclosed in the data
// source's identifier quote character when it has one. Identifiers written
// in a statement are folded (case and quotes) before they are compared with
// catalog names. Case mapping is always the UTF-8 one of util/unicase.h:
// narrow text is UTF-8 too, and the host's locale must not decide it.
//
// The catalog answers patterns (getTables, getColumns read "_" and "%" as
// wildcards, and the agent offers no escape character), so every answer is
// filtered here: only rows whose names equal the arguments count.
//
// Every catalog call runs on auxiliary statement 1 through the state's lower
// holder. Results are internal error numbers (0 = success).
#include <sqlext.h>

#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/sql/parse_tree.h"
#include "scrs/cursor/sc_int.h"
#include "util/coldesc.h"
#include "util/conv.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"
#include "util/str.h"
#include "util/unicase.h"

namespace {

constexpr char kSource[] = "scrs/cursor/sc_desc.cpp";
constexpr uint16_t kFetchRows = 10;                // rows per catalog fetch
constexpr int32_t kNameMax = TCD_NAME_SIZE - 1;    // bytes of text in a name field

// Columns of the catalog layouts read here (0-based).
enum : uint16_t {
  kTablesCat = 0,
  kTablesSchem = 1,
  kTablesName = 2,
};
enum : uint16_t {
  kColumnsCat = 0,
  kColumnsSchem = 1,
  kColumnsTable = 2,
  kColumnsName = 3,
  kColumnsDataType = 4,
  kColumnsSize = 6,
  kColumnsDigits = 8,
};

// SQL types of the long columns the skip-long flag leaves out.
constexpr int16_t kSqlLongVarChar = -1;
constexpr int16_t kSqlLongVarBinary = -4;
constexpr int16_t kSqlWLongVarChar = -10;

// Copies at most max bytes of text (whole characters) into field and ends it.
void CopyName(char *field, const char *text, size_t max) {
  const size_t n = str_CutUtf8(text, std::strlen(text), max);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// Applies an identifier case in place to a name field: 1 upper, 2 lower
// (upperMixed: 4 upper as well), anything else leaves it.
void ApplyCase(char *field, uint32_t identCase, bool upperMixed) {
  if (identCase == 1 || (upperMixed && identCase == 4)) {
    (void)utf8_Upper(field, TCD_NAME_SIZE);
  } else if (identCase == 2) {
    (void)utf8_Lower(field, TCD_NAME_SIZE);
  }
}

// The name without its quotes when it starts with the quote character (the
// first byte and, when it is the quote, the last), in field; true when it
// was quoted.
bool StripQuotes(const char *name, char quote, char *field) {
  const size_t n = std::strlen(name);
  if (quote == 0 || n == 0 || name[0] != quote) {
    CopyName(field, name, kNameMax);
    return false;
  }
  size_t body = n - 1;
  if (body > 0 && name[n - 1] == quote) --body;
  const size_t kept = str_CutUtf8(name + 1, body, kNameMax);
  std::memcpy(field, name + 1, kept);
  field[kept] = '\0';
  return true;
}

// Stores text in a name field, enclosed in the quote character when there is
// one (whole characters that fit within the field).
void StoreQuoted(char *field, const char *text, char quote) {
  if (quote == 0) {
    CopyName(field, text, kNameMax);
    return;
  }
  const size_t n = str_CutUtf8(text, std::strlen(text), kNameMax - 2);
  field[0] = quote;
  std::memcpy(field + 1, text, n);
  field[n + 1] = quote;
  field[n + 2] = '\0';
}

// A catalog argument: the name without its quote character, the quoted
// case (when quoted) or the identifier case applied.
void CatalogArgument(const CursorState *state, const char *name, char *field) {
  const bool quoted = StripQuotes(name, state->quoteChar, field);
  ApplyCase(field, quoted ? state->quotedIdentifierCase : state->identifierCase, false);
}

// A cell's text as UTF-8 into a name field (at most 508 bytes, whole
// characters). 0, or ERR_GENERAL for a buffer type that holds no text.
int CellToName(const ColumnBuffer *col, int32_t row, char *field) {
  const char *narrow = nullptr;
  const uint16_t *wide = nullptr;
  int32_t length = 0;
  const int rc = scs_p_GetCellText(CB_Cell(col, static_cast<uint64_t>(row)), col->tag, col->width, &narrow,
                                   &wide, &length);
  if (rc != 0) return rc;
  if (wide != nullptr) {
    const int32_t n = utf8_FromWideNBuf(wide, field, length, kNameMax, nullptr);
    field[n] = '\0';
    return 0;
  }
  size_t n = narrow != nullptr ? static_cast<size_t>(length) : 0;
  // Stop at an embedded NUL: the name ends there.
  const void *nul = n != 0 ? std::memchr(narrow, '\0', n) : nullptr;
  if (nul != nullptr) n = static_cast<size_t>(static_cast<const char *>(nul) - narrow);
  n = str_CutUtf8(narrow, n, kNameMax);
  if (n != 0) std::memcpy(field, narrow, n);
  field[n] = '\0';
  return 0;
}

bool CellIsNull(const ColumnBuffer *col, int32_t row) { return col->ind != nullptr && col->ind[row] < 0; }

// A cell's text, or "" when NULL: false for a buffer type without text.
bool CellNameOrEmpty(const RowBuffer *rows, uint16_t column, int32_t row, char *field) {
  field[0] = '\0';
  if (column >= rows->colCount) return false;
  const ColumnBuffer *col = &rows->cols[column];
  if (CellIsNull(col, row)) return true;
  return CellToName(col, row, field) == 0;
}

// A small integer cell (16 or 32 bits); 0 when NULL or of another tag.
int32_t CellInt(const RowBuffer *rows, uint16_t column, int32_t row) {
  if (column >= rows->colCount) return 0;
  const ColumnBuffer *col = &rows->cols[column];
  if (CellIsNull(col, row)) return 0;
  const uint8_t *cell = CB_Cell(col, static_cast<uint64_t>(row));
  if (col->tag == BT_I16) {
    int16_t v;
    std::memcpy(&v, cell, sizeof v);
    return v;
  }
  if (col->tag == BT_I32) {
    int32_t v;
    std::memcpy(&v, cell, sizeof v);
    return v;
  }
  return 0;
}

}  // namespace

int scs_p_FetchAll(const AgentOps *ops, uint32_t stmt, RowBuffer *rows) {
  int rc = ops->DRV_Fetch(stmt, kFetchRows, rows);
  if (rc != 0) return rc;
  int32_t batch = rows->rowCount;
  while (batch == kFetchRows) {
    RowBuffer more{};
    rc = ops->DRV_Fetch(stmt, kFetchRows, &more);
    batch = more.rowCount;
    if (rc == 0 && batch > 0) rc = RB_AppendRows(rows, &more);
    RB_Destroy(&more);
    if (rc != 0) return rc;
  }
  return 0;
}

int scs_p_FetchRows(const AgentOps *ops, uint32_t stmt, int32_t n, RowBuffer *rows, int32_t *outGot) {
  if (outGot != nullptr) *outGot = 0;
  if (ops == nullptr || ops->DRV_Fetch == nullptr) return ERR_NOT_CAPABLE;
  int32_t got = 0;
  while (got < n) {
    const int32_t want = n - got > UINT16_MAX ? UINT16_MAX : n - got;
    int32_t arrived = 0;
    int rc = 0;
    if (rows->rowCount == 0) {
      // Nothing held yet: the agent shapes the buffer itself.
      rc = ops->DRV_Fetch(stmt, static_cast<uint16_t>(want), rows);
      arrived = rows->rowCount;
    } else {
      RowBuffer more{};
      rc = ops->DRV_Fetch(stmt, static_cast<uint16_t>(want), &more);
      arrived = more.rowCount;
      if (rc == 0 && arrived > 0) rc = RB_AppendRows(rows, &more);
      RB_Destroy(&more);
    }
    if (rc != 0) return rc;
    if (arrived <= 0) break;
    got += arrived;
    if (outGot != nullptr) *outGot = got;
    // A failure met after these rows is the next call's to report.
    if (JDBC_StmtFetchErrorWaits(stmt)) break;
  }
  return 0;
}

namespace {

const AgentOps *LowerOps(const CursorState *state) {
  return state->holder != nullptr ? state->holder->table : nullptr;
}

// Replaces a heap string of a TblDesc by a copy of text.
bool ReplaceString(char **slot, const char *text) {
  char *copy = heap_Strdup(text);
  if (copy == nullptr) return false;
  heap_Free(*slot);
  *slot = copy;
  return true;
}

// The first row of a DRV_DDTables answer whose TABLE_NAME equals table and,
// when an owner was asked for, whose TABLE_SCHEM equals owner; the number of
// such rows in *matches.
int32_t MatchTableRows(const RowBuffer *rows, const char *owner, const char *table, int32_t *matches) {
  *matches = 0;
  int32_t first = -1;
  char cell[TCD_NAME_SIZE];
  for (int32_t r = 0; r < rows->rowCount; ++r) {
    if (!CellNameOrEmpty(rows, kTablesName, r, cell) || std::strcmp(cell, table) != 0) continue;
    if (std::strcmp(owner, "%") != 0) {
      if (!CellNameOrEmpty(rows, kTablesSchem, r, cell) || std::strcmp(cell, owner) != 0) continue;
    }
    if (first < 0) first = r;
    ++*matches;
  }
  return first;
}

// Takes qualifier, owner and name of the catalog's row into the TblDesc:
// catalog and schema only when not NULL and not empty.
int TakeTableRow(const CursorState *state, const RowBuffer *rows, int32_t row, TblDesc *table) {
  struct Part {
    uint16_t column;
    char **slot;
    bool skipEmpty;
  };
  const Part parts[] = {{kTablesCat, &table->qualifier, true},
                        {kTablesSchem, &table->owner, true},
                        {kTablesName, &table->name, false}};
  for (const Part &p : parts) {
    char text[TCD_NAME_SIZE];
    char stored[TCD_NAME_SIZE];
    if (!CellNameOrEmpty(rows, p.column, row, text)) return ERR_GENERAL;
    if (p.skipEmpty && text[0] == '\0') continue;
    StoreQuoted(stored, text, state->quoteChar);
    if (!ReplaceString(p.slot, stored)) return ERR_NO_MEMORY;
  }
  return 0;
}

// Resolves one table of the FROM list through DRV_DDTables: with the owner
// given, else any owner ("%"). No match is ERR_TABLE_NOT_FOUND; several
// matches are tried once more with the user's name as owner, then
// ERR_DUPLICATE_TABLE_NAME.
int ResolveTable(CursorState *state, const AgentOps *ops, TblDesc *table) {
  bool firstAttempt = true;
  bool useUserName = false;
  for (;;) {
    char owner[TCD_NAME_SIZE];
    char name[TCD_NAME_SIZE];
    CatalogArgument(state, table->owner != nullptr ? table->owner : "", owner);
    if (owner[0] == '\0') {
      const char *user = useUserName && state->userName != nullptr ? state->userName : "";
      CopyName(owner, useUserName ? user : "%", kNameMax);
      if (owner[0] == '\0') CopyName(owner, "%", kNameMax);
    }
    CatalogArgument(state, table->name != nullptr ? table->name : "", name);
    CatalogArgs args{};
    const bool hasQualifier = table->qualifier != nullptr && table->qualifier[0] != '\0';
    args.names[0] = hasQualifier ? table->qualifier : nullptr;
    args.names[1] = owner;
    args.names[2] = name;
    args.names[3] = "";
    int rc = ops->DRV_DDTables(state->aux1Stmt, &args);
    if (rc != 0) {
      log_Write(LOG_ERROR, kSource, __LINE__, "scs_p_GetTblAttribs: DRV_DDTables failed (%s).", table->name);
      return rc;
    }
    RowBuffer rows{};
    rc = scs_p_FetchAll(ops, state->aux1Stmt, &rows);
    if (rc != 0) {
      RB_Destroy(&rows);
      log_Write(LOG_ERROR, kSource, __LINE__, "scs_p_GetTblDescs: Couldn't fetch table descriptors.");
      return rc;
    }
    int32_t matches = 0;
    const int32_t row = MatchTableRows(&rows, owner, name, &matches);
    if (matches == 0) {
      RB_Destroy(&rows);
      JDBC_ErrorListPost(JDBC_StmtErrorList(state->agentStmt), ERR_TABLE_NOT_FOUND);
      log_Write(LOG_ERROR, kSource, __LINE__, "scs_p_GetTblDescs: Table %s does not exist.", table->name);
      return ERR_TABLE_NOT_FOUND;
    }
    if (matches > 1) {
      RB_Destroy(&rows);
      log_Write(LOG_ERROR, kSource, __LINE__,
                "scs_p_GetTblDescs: Duplicate table name (%s).\n\tRequire owner qualifier to resolve.",
                table->name);
      if (!firstAttempt) return ERR_DUPLICATE_TABLE_NAME;
      log_Write(LOG_ERROR, kSource, __LINE__, "Trying current username (%s) as owner qualifier.",
                state->userName != nullptr ? state->userName : "");
      useUserName = true;
      firstAttempt = false;
      continue;
    }
    rc = TakeTableRow(state, &rows, row, table);
    RB_Destroy(&rows);
    return rc;
  }
}

// A heap copy of a stored name without its quotes, or NULL for an empty name
// (or on no memory: *failed).
const char *UnquotedArgument(const CursorState *state, const char *name, char **slot, bool *failed) {
  *slot = nullptr;
  if (name == nullptr || name[0] == '\0') return nullptr;
  *slot = str_Unquote(name, SQL_NTS, state->quoteChar != 0 ? state->quoteChar : ' ');
  if (*slot == nullptr) *failed = true;
  return *slot;
}

// Reads the columns of one table and appends their records to out.
int ReadTableColumns(CursorState *state, const AgentOps *ops, const TblDesc &table, int32_t skipLong,
                     DynArray *out) {
  char *catalog = nullptr;
  char *owner = nullptr;
  char *name = nullptr;
  bool failed = false;
  CatalogArgs args{};
  args.names[0] = UnquotedArgument(state, table.qualifier, &catalog, &failed);
  args.names[1] = UnquotedArgument(state, table.owner, &owner, &failed);
  args.names[2] = UnquotedArgument(state, table.name, &name, &failed);
  if (args.names[1] == nullptr) args.names[1] = "%";
  if (args.names[2] == nullptr) args.names[2] = "%";
  args.names[3] = "%";
  int rc = failed ? ERR_NO_MEMORY : ops->DRV_DDColumns(state->aux1Stmt, &args);
  RowBuffer rows{};
  if (rc != 0) {
    log_Write(LOG_ERROR, kSource, __LINE__, "scs_p_GetTblColDescs: DRV_DDColumns failed.");
  } else if ((rc = scs_p_FetchAll(ops, state->aux1Stmt, &rows)) != 0) {
    log_Write(LOG_ERROR, kSource, __LINE__, "scs_p_GetTblColDescs: Couldn't fetch column descriptors.");
  } else if (rows.rowCount == 0) {
    rc = ERR_GENERAL;
  }
  // The record template: the table's names as they are stored.
  TblColDesc tmpl{};
  CopyName(tmpl.table, table.name != nullptr ? table.name : "", kNameMax);
  CopyName(tmpl.alias, table.alias != nullptr ? table.alias : "", kNameMax);
  CopyName(tmpl.owner, table.owner != nullptr ? table.owner : "", kNameMax);
  CopyName(tmpl.catalog, table.qualifier != nullptr ? table.qualifier : "", kNameMax);
  tmpl.itemKind = TCD_ITEM_COLUMN;
  // getColumns reads the table name as a pattern: only the table's own rows
  // count (and the schema's, when one was asked for).
  const char *wantedTable = args.names[2];
  const char *wantedOwner = args.names[1];
  char cell[TCD_NAME_SIZE];
  int32_t own = 0;  // rows of the table itself
  for (int32_t r = 0; rc == 0 && r < rows.rowCount; ++r) {
    if (std::strcmp(wantedTable, "%") != 0 &&
        (!CellNameOrEmpty(&rows, kColumnsTable, r, cell) || std::strcmp(cell, wantedTable) != 0)) {
      continue;
    }
    if (std::strcmp(wantedOwner, "%") != 0 &&
        (!CellNameOrEmpty(&rows, kColumnsSchem, r, cell) || std::strcmp(cell, wantedOwner) != 0)) {
      continue;
    }
    ++own;
    const auto type = static_cast<int16_t>(CellInt(&rows, kColumnsDataType, r));
    if (skipLong != 0 && (type == kSqlLongVarChar || type == kSqlLongVarBinary || type == kSqlWLongVarChar)) {
      continue;
    }
    TblColDesc record = tmpl;
    if (!CellNameOrEmpty(&rows, kColumnsName, r, cell)) {
      rc = ERR_GENERAL;
      break;
    }
    StoreQuoted(record.column, cell, state->quoteChar);
    record.sqlType = type;
    record.columnSize = CellInt(&rows, kColumnsSize, r);
    record.decimalDigits = (type == 2 || type == 3) ? static_cast<int16_t>(CellInt(&rows, kColumnsDigits, r)) : 0;
    if (!arr_Append(out, &record)) rc = ERR_NO_MEMORY;
  }
  // Other tables' rows only: the table has no columns either.
  if (rc == 0 && own == 0) rc = ERR_GENERAL;
  RB_Destroy(&rows);
  heap_Free(catalog);
  heap_Free(owner);
  heap_Free(name);
  return rc;
}

// The table of a "t.*" item: its index in the table list, or -1. The item's
// alias equal to a table's alias matches first; else the folded name equal
// to the table's name.
int32_t FindItemTable(const CursorState *state, TblColDesc *item) {
  const DynArray *tables = state->tables;
  for (uint32_t i = 0; tables != nullptr && i < tables->count; ++i) {
    const auto *t = static_cast<const TblDesc *>(arr_At(tables, i));
    if (t->alias != nullptr && t->alias[0] != '\0' && std::strcmp(t->alias, item->table) == 0) {
      CopyName(item->alias, item->table, kNameMax);
      CopyName(item->table, t->name != nullptr ? t->name : "", kNameMax);
      return static_cast<int32_t>(i);
    }
    char saved[TCD_NAME_SIZE];
    std::memcpy(saved, item->table, sizeof saved);
    scs_p_FoldIdentifier(item->table, state->quoteChar, state->quotedIdentifierCase, state->identifierCase,
                         state->wideIdentifiers, 1);
    if (t->name != nullptr && std::strcmp(item->table, t->name) == 0) return static_cast<int32_t>(i);
    std::memcpy(item->table, saved, sizeof saved);
  }
  return -1;
}

// True when the record names the same column of the same table as a key
// column: all four names equal, byte for byte.
bool SameColumn(const TblColDesc &a, const TblColDesc &b) {
  return std::strcmp(a.column, b.column) == 0 && std::strcmp(a.table, b.table) == 0 &&
         std::strcmp(a.owner, b.owner) == 0 && std::strcmp(a.catalog, b.catalog) == 0;
}

// Visitor collecting the statement's own select items (not a subquery's).
int CollectItemsCb(ParseNode *node, int32_t kind, int32_t stopKind, void *out) {
  return scr_CollectKindStopCb(node, kind, stopKind, out);
}

// The column alias written for each top-level select item (a pointer to the
// alias node's text, NULL where there is none), in item order, into a new
// array; null when memory runs out or the tree has no select list.
DynArray *ItemAliases(SqlAnalysis *analysis) {
  ParseNode *cursor = analysis->root;
  ParseNode *list = scr_FindKindIn(NK_SELECT_LIST, &cursor);
  if (list == nullptr) return nullptr;
  DynArray *nodes = arr_New(sizeof(ParseNode *));
  DynArray *aliases = arr_New(sizeof(char *));
  bool ok = nodes != nullptr && aliases != nullptr;
  if (ok && list->child != nullptr &&
      SCR_TreeVisit2(list->child, CollectItemsCb, NK_SELECT_ITEM, NK_SUBQUERY, nodes) == 0) {
    ok = false;
  }
  for (uint32_t i = 0; ok && i < nodes->count; ++i) {
    const ParseNode *item = *static_cast<ParseNode **>(arr_At(nodes, i));
    const char *alias = nullptr;
    for (const ParseNode *c = item->child; c != nullptr; c = c->sibling) {
      if (c->kind == NK_COLUMN_ALIAS) alias = c->text;
    }
    ok = arr_Append(aliases, &alias) != 0;
  }
  arr_Free(&nodes, nullptr);
  if (!ok) arr_Free(&aliases, nullptr);
  return aliases;
}

// Columns of the table-column list that belong to the same table as record.
uint32_t TableColumnCount(const CursorState *state, const TblColDesc &record) {
  uint32_t n = 0;
  const DynArray *list = state->tableColumns;
  for (uint32_t i = 0; list != nullptr && i < list->count; ++i) {
    const auto *c = static_cast<const TblColDesc *>(arr_At(list, i));
    if (std::strcmp(c->table, record.table) == 0 && std::strcmp(c->alias, record.alias) == 0 &&
        std::strcmp(c->owner, record.owner) == 0 && std::strcmp(c->catalog, record.catalog) == 0) {
      ++n;
    }
  }
  return n;
}

// The column alias of each select column (NULL where none), parallel to the
// select-column list, in a new array. A plain column item keeps its alias
// through the rewrite; an expression item's text carries its own. "t.*"
// items span as many select columns as their table has. null when memory
// runs out or the list does not follow the items (*mismatch).
const char **SelectColumnAliases(CursorState *state, const DynArray *items, bool *mismatch) {
  *mismatch = false;
  const uint32_t total = state->selectColumns->count;
  auto **out = static_cast<const char **>(heap_Calloc(total + 1, sizeof(char *)));
  if (out == nullptr) return nullptr;
  DynArray *aliases = ItemAliases(&state->mainAnalysis);
  if (aliases == nullptr) {
    heap_Free(out);
    return nullptr;
  }
  uint32_t k = 0;
  bool star = false;
  for (uint32_t i = 0; i < items->count && k <= total; ++i) {
    const auto *item = static_cast<const TblColDesc *>(arr_At(items, i));
    if (item->itemKind == TCD_ITEM_ALL) {  // "*" stands alone: no alias follows
      star = true;
      break;
    }
    if (item->itemKind == TCD_ITEM_ALL_OF_TABLE) {
      if (k >= total) break;
      const auto *first = static_cast<const TblColDesc *>(arr_At(state->selectColumns, k));
      const uint32_t span = TableColumnCount(state, *first);
      k += span == 0 ? 1 : span;
      continue;
    }
    if (k >= total) {
      *mismatch = true;
      break;
    }
    const char *alias = i < aliases->count ? *static_cast<const char **>(arr_At(aliases, i)) : nullptr;
    if (item->itemKind == TCD_ITEM_COLUMN) out[k] = alias;
    ++k;
  }
  if (!star && k != total) *mismatch = true;
  arr_Free(&aliases, nullptr);
  return out;
}

// The block of a pointer-tag cell ({length, pointer}) and its length.
const void *PairText(const uint8_t *cell, int64_t *length) {
  LongCell pair;
  std::memcpy(&pair, cell, sizeof pair);
  *length = pair.ptr != nullptr ? pair.len : 0;
  return pair.ptr;
}

// Replaces a ColDesc string by a heap copy of a stored name without quotes.
void ReplaceDescName(const CursorState *state, char **slot, const char *name) {
  char *copy = str_Unquote(name, SQL_NTS, state->quoteChar != 0 ? state->quoteChar : ' ');
  if (copy == nullptr) return;
  heap_Free(*slot);
  *slot = copy;
}

}  // namespace

int scs_p_GetCellText(const uint8_t *cell, uint32_t bufferType, uint32_t width, const char **outNarrow,
                      const uint16_t **outWide, int32_t *outLength) {
  *outNarrow = nullptr;
  *outWide = nullptr;
  int64_t length = 0;
  switch (bufferType) {
    case BT_FIXCHAR:
      *outNarrow = reinterpret_cast<const char *>(cell);
      length = width;
      break;
    case BT_LONGCHAR:
      *outNarrow = static_cast<const char *>(PairText(cell, &length));
      break;
    case BT_CSTR:
      *outNarrow = reinterpret_cast<const char *>(cell);
      length = static_cast<int64_t>(strnlen(*outNarrow, width));
      break;
    case BT_VCHAR1:
    case BT_VCHAR2:
    case BT_VCHAR4: {
      const uint32_t prefix = BT_PrefixSize(bufferType);
      *outNarrow = reinterpret_cast<const char *>(cell + prefix);
      length = CB_ReadPrefix(cell, prefix);
      break;
    }
    case BT_FIXWCHAR:
      *outWide = reinterpret_cast<const uint16_t *>(cell);
      length = width > 1015 ? kNameMax : width / 2;
      break;
    case BT_WSTR: {
      *outWide = reinterpret_cast<const uint16_t *>(cell);
      length = wstr_Len(cell, width / 2);
      break;
    }
    case BT_LONGWCHAR:
      *outWide = static_cast<const uint16_t *>(PairText(cell, &length));
      break;
    case BT_VWCHAR4:
      *outWide = reinterpret_cast<const uint16_t *>(cell + 4);
      length = CB_ReadPrefix(cell, 4);
      break;
    default:
      *outLength = 0;
      return ERR_GENERAL;
  }
  if (length < 0) length = 0;
  // A narrow name is cut at a whole character; a wide one at 508 units.
  if (*outNarrow != nullptr && length > kNameMax)
    length = static_cast<int64_t>(str_CutUtf8(*outNarrow, static_cast<size_t>(length), kNameMax));
  *outLength = static_cast<int32_t>(length > kNameMax ? kNameMax : length);
  return 0;
}

int scs_p_GetTblDescs(CursorState *state, TblDesc *tables, uint32_t count) {
  const AgentOps *ops = LowerOps(state);
  if (ops == nullptr || ops->DRV_DDTables == nullptr || ops->DRV_Fetch == nullptr) return ERR_NOT_CAPABLE;
  for (uint32_t i = 0; i < count; ++i) {
    if (const int rc = ResolveTable(state, ops, &tables[i]); rc != 0) return rc;
  }
  return 0;
}

int scs_p_GetTblColDescs(CursorState *state, const TblDesc *tables, uint32_t count, int32_t skipLong,
                         DynArray *out) {
  const AgentOps *ops = LowerOps(state);
  if (ops == nullptr || ops->DRV_DDColumns == nullptr || ops->DRV_Fetch == nullptr) return ERR_NOT_CAPABLE;
  if (out == nullptr) return ERR_GENERAL;
  for (uint32_t i = 0; i < count; ++i) {
    if (const int rc = ReadTableColumns(state, ops, tables[i], skipLong, out); rc != 0) return rc;
  }
  return 0;
}

int scs_p_SelectColsGet(CursorState *state, DynArray *out, DynArray **outItems) {
  DynArray *items = arr_New(sizeof(TblColDesc));
  if (items == nullptr) return ERR_NO_MEMORY;
  int rc = SCR_SelectItemsGet(&state->mainAnalysis, items);
  bool unknownTable = false;
  const auto *tables = state->tables != nullptr ? static_cast<const TblDesc *>(state->tables->items) : nullptr;
  const uint32_t tableCount = state->tables != nullptr ? state->tables->count : 0;
  for (uint32_t i = 0; rc == 0 && i < items->count; ++i) {
    auto *item = static_cast<TblColDesc *>(arr_At(items, i));
    switch (item->itemKind) {
      case TCD_ITEM_ALL:
        rc = scs_p_GetTblColDescs(state, tables, tableCount, 0, out);
        if (rc != 0) log_Write(LOG_ERROR, kSource, __LINE__, "scs_p_SelectColsGet failed");
        break;
      case TCD_ITEM_ALL_OF_TABLE: {
        const int32_t t = FindItemTable(state, item);
        if (t < 0) {
          log_Write(LOG_ERROR, kSource, __LINE__, "scs_p_SelectColsGet: Unable to find descriptor for table/alias %s",
                    item->table);
          unknownTable = true;
          break;
        }
        DynArray *columns = arr_New(sizeof(TblColDesc));
        if (columns == nullptr) {
          rc = ERR_NO_MEMORY;
          break;
        }
        rc = scs_p_GetTblColDescs(state, &tables[t], 1, 0, columns);
        if (rc != 0) {
          log_Write(LOG_ERROR, kSource, __LINE__, "scs_p_SelectColsGet failed");
        } else if (columns->count != 0 && arr_AppendAll(out, columns) == 0) {
          log_Write(LOG_ERROR, kSource, __LINE__, "scs_p_SelectColsGet failed");
          rc = ERR_NO_MEMORY;
        }
        arr_Free(&columns, nullptr);
        break;
      }
      case TCD_ITEM_EXPRESSION:
      case TCD_ITEM_COLUMN:
        if (arr_Append(out, item) == 0) rc = ERR_NO_MEMORY;
        break;
      default:
        rc = ERR_GENERAL;
        break;
    }
  }
  if (rc == 0 && unknownTable) rc = ERR_GENERAL;
  if (rc == 0 && outItems != nullptr) {
    *outItems = items;
  } else {
    arr_Free(&items, nullptr);
  }
  return rc;
}

int scs_p_SelectCol_ColDescComplete(CursorState *state) {
  DynArray *select = state->selectColumns;
  const DynArray *columns = state->tableColumns;
  if (select == nullptr || columns == nullptr) return 0;
  const uint32_t tableCount = state->tables != nullptr ? state->tables->count : 0;
  const char quote = state->quoteChar;
  const uint32_t qc = state->quotedIdentifierCase;
  const uint32_t ic = state->identifierCase;
  const uint32_t wide = state->wideIdentifiers;
  for (uint32_t i = 0; i < select->count; ++i) {
    auto *s = static_cast<TblColDesc *>(arr_At(select, i));
    if (s->itemKind != TCD_ITEM_COLUMN) continue;
    scs_p_FoldIdentifier(s->column, quote, qc, ic, wide, scs_p_IsPseudoColumn(s->column, state->dbmsName));
    scs_p_FoldIdentifier(s->table, quote, qc, ic, wide, 1);
    scs_p_FoldIdentifier(s->owner, quote, qc, ic, wide, 1);
    for (uint32_t j = 0; j < columns->count; ++j) {
      const auto *c = static_cast<const TblColDesc *>(arr_At(columns, j));
      if (scs_p_IdentEqual(s->column, c->column, quote, qc, ic, wide) == 0) continue;
      const bool tableMatches = tableCount < 2 || s->table[0] == '\0' ||
                                scs_p_IdentEqual(s->table, c->table, quote, qc, ic, wide) != 0 ||
                                (c->alias[0] != '\0' && scs_p_IdentEqual(s->table, c->alias, quote, qc, ic, wide) != 0);
      if (!tableMatches) continue;
      std::memcpy(s->table, c->table, sizeof s->table);
      std::memcpy(s->alias, c->alias, sizeof s->alias);
      std::memcpy(s->owner, c->owner, sizeof s->owner);
      std::memcpy(s->catalog, c->catalog, sizeof s->catalog);
      std::memcpy(s->column, c->column, sizeof s->column);
      break;
    }
  }
  return 0;
}

void scs_p_FoldIdentifier(char *name, char quote, uint32_t quotedCase, uint32_t identCase, uint32_t wide,
                          int32_t requote) {
  (void)wide;  // narrow text is UTF-8 as well: one case mapping for both
  if (name == nullptr || name[0] == '\0') return;
  char work[TCD_NAME_SIZE];
  const bool quoted = StripQuotes(name, quote, work);
  ApplyCase(work, quoted ? quotedCase : identCase, false);
  // An unquoted name is put in quotes only where the quotes keep what the
  // case rules made of it.
  const bool quotesChangeMeaning = (identCase == 3 && quotedCase != 3) || (identCase == 2 && quotedCase == 1) ||
                                   (identCase == 1 && quotedCase == 2);
  if (quote != 0 && requote != 0 && (quoted || !quotesChangeMeaning)) {
    StoreQuoted(name, work, quote);
  } else {
    std::memcpy(name, work, std::strlen(work) + 1);
  }
}

int scs_p_IdentEqual(const char *a, const char *b, char quote, uint32_t quotedCase, uint32_t identCase,
                     uint32_t wide) {
  (void)wide;
  if (a == nullptr || b == nullptr || a[0] == '\0' || b[0] == '\0') return 0;
  char x[TCD_NAME_SIZE];
  char y[TCD_NAME_SIZE];
  ApplyCase(x, StripQuotes(a, quote, x) ? quotedCase : identCase, true);
  ApplyCase(y, StripQuotes(b, quote, y) ? quotedCase : identCase, true);
  return std::strcmp(x, y) == 0 ? 1 : 0;
}

int scs_p_IsPseudoColumn(const char *column, const char *dbmsName) {
  if (column == nullptr || dbmsName == nullptr) return 1;
  const bool pseudo = str_FindNoCase(column, "rowid") != nullptr || str_FindNoCase(column, "rownum") != nullptr;
  return pseudo && str_FindNoCase(dbmsName, "oracle") != nullptr ? 0 : 1;
}

char *scs_p_ColumnSqlName(uint32_t tableCount, const TblColDesc *column) {
  TextBuilder b;
  if (tableCount > 1) {
    if (column->alias[0] != '\0') {
      b.Append(column->alias);
      b.Append(".");
    } else if (column->owner[0] != '\0') {
      b.Append(column->owner);
      b.Append(".");
      b.Append(column->table);
      b.Append(".");
    } else if (column->table[0] != '\0') {
      b.Append(column->table);
      b.Append(".");
    }
  }
  b.Append(column->column);
  return b.Take();
}

AgentParamType *scs_p_ColDescToParamType(const TblColDesc *column, AgentParamType *out) {
  out->paramType = 1;  // input
  out->sqlType = column->sqlType;
  out->columnSize = column->columnSize;
  out->decimalDigits = column->decimalDigits;
  switch (column->sqlType) {
    case 4: case 5: case 7: case 9: case 10: case 11: case 91: case 92: case 93: case -6: case -7:
      out->cType = column->sqlType;
      break;
    case 6: case 8:
      out->cType = 8;  // double
      break;
    case -10: case -9: case -8:
      out->cType = -8;  // wide character
      break;
    case -4: case -3: case -2:
      out->cType = -2;  // binary
      break;
    default:
      out->cType = 1;  // character
      break;
  }
  return out;
}

int scs_p_ParamDescsAdd(CursorState *state, const TblColDesc *records, uint32_t n, uint32_t userClauses) {
  const uint32_t count = state->userParamTypeCount;
  uint32_t user = 0;
  for (uint32_t i = 0; userClauses != 0 && i < count; ++i)
    user += scs_p_MarkerPlace(state, i, count, userClauses) != SCS_MARKER_DROPPED ? 1u : 0u;
  const uint32_t total = state->genParamTypeCount + (records != nullptr ? n : 0) + user;
  if (total > UINT16_MAX) return ERR_GENERAL;
  auto *types = static_cast<AgentParamType *>(heap_Calloc(total == 0 ? 1 : total, sizeof(AgentParamType)));
  if (types == nullptr) return ERR_NO_MEMORY;
  uint32_t k = 0;
  const auto addUser = [&](int32_t place) {
    for (uint32_t i = 0; userClauses != 0 && i < count; ++i) {
      if (scs_p_MarkerPlace(state, i, count, userClauses) == place) types[k++] = state->userParamTypes[i];
    }
  };
  addUser(SCS_MARKER_BEFORE);
  for (uint32_t i = 0; i < state->genParamTypeCount; ++i) types[k++] = state->genParamTypes[i];
  for (uint32_t i = 0; records != nullptr && i < n; ++i) (void)scs_p_ColDescToParamType(&records[i], &types[k++]);
  addUser(SCS_MARKER_BEHIND);
  heap_Free(state->genParamTypes);
  state->genParamTypes = types;
  state->genParamTypeCount = static_cast<uint16_t>(total);
  return 0;
}

int scs_p_IsKeyColumn(const CursorState *state, const TblColDesc *column) {
  const DynArray *keys = state->keyset != nullptr ? state->keyset->keyColumns : nullptr;
  for (uint32_t i = 0; keys != nullptr && i < keys->count; ++i) {
    if (SameColumn(*static_cast<const TblColDesc *>(arr_At(keys, i)), *column)) return 1;
  }
  return 0;
}

int scs_p_IsExpression(const TblColDesc *column) { return column->itemKind == TCD_ITEM_EXPRESSION ? 1 : 0; }

int scs_p_SelListAddKeysnXpandWC(CursorState *state, DynArray *items, int32_t *outRewritten) {
  *outRewritten = 0;
  if (items == nullptr || state->selectColumns == nullptr) return ERR_GENERAL;
  bool wildcard = false;
  bool star = false;
  for (uint32_t i = 0; i < items->count; ++i) {
    const int32_t kind = static_cast<const TblColDesc *>(arr_At(items, i))->itemKind;
    if (kind == TCD_ITEM_ALL_OF_TABLE) wildcard = true;
    if (kind == TCD_ITEM_ALL) {
      wildcard = star = true;
      break;
    }
  }
  // Key columns the select list lacks.
  const DynArray *keys = state->keyset != nullptr ? state->keyset->keyColumns : nullptr;
  const DynArray *select = state->selectColumns;
  const uint32_t keyCount = keys != nullptr ? keys->count : 0;
  auto *missing = static_cast<bool *>(heap_Calloc(keyCount + 1, sizeof(bool)));
  if (missing == nullptr) return ERR_NO_MEMORY;
  bool anyMissing = false;
  if (state->keyColumnAttr != 0 && !star) {
    for (uint32_t k = 0; k < keyCount; ++k) {
      const auto *key = static_cast<const TblColDesc *>(arr_At(keys, k));
      bool found = false;
      for (uint32_t s = 0; s < select->count && !found; ++s) {
        found = SameColumn(*static_cast<const TblColDesc *>(arr_At(select, s)), *key);
      }
      missing[k] = !found;
      anyMissing = anyMissing || !found;
    }
  }
  if (!anyMissing && !wildcard) {
    heap_Free(missing);
    return 0;
  }
  // The aliases must be read before the marker replaces the select list.
  bool mismatch = false;
  const char **aliases = SelectColumnAliases(state, items, &mismatch);
  char **aliasCopies = nullptr;
  int rc = 0;
  if (aliases == nullptr) {
    rc = ERR_NO_MEMORY;
  } else if (mismatch) {
    rc = ERR_GENERAL;
  } else {
    aliasCopies = static_cast<char **>(heap_Calloc(select->count + 1, sizeof(char *)));
    if (aliasCopies == nullptr) rc = ERR_NO_MEMORY;
    for (uint32_t s = 0; rc == 0 && s < select->count; ++s) {
      if (aliases[s] == nullptr) continue;
      aliasCopies[s] = heap_Strdup(aliases[s]);
      if (aliasCopies[s] == nullptr) rc = ERR_NO_MEMORY;
    }
  }
  heap_Free(aliases);
  if (rc == 0) rc = SCR_MarkSelectList(&state->mainAnalysis);
  const uint32_t tableCount = state->tables != nullptr ? state->tables->count : 0;
  TextBuilder list;
  for (uint32_t s = 0; rc == 0 && s < select->count; ++s) {
    const auto *column = static_cast<const TblColDesc *>(arr_At(select, s));
    if (s != 0) list.Append(", ");
    if (column->itemKind == TCD_ITEM_EXPRESSION) {
      list.Append(column->column);
    } else {
      list.AppendOwned(scs_p_ColumnSqlName(tableCount, column));
      if (aliasCopies[s] != nullptr) {
        list.Append(" AS ");
        list.Append(aliasCopies[s]);
      }
    }
  }
  for (uint32_t k = 0; rc == 0 && k < keyCount; ++k) {
    if (!missing[k]) continue;
    const auto *key = static_cast<const TblColDesc *>(arr_At(keys, k));
    list.Append(", ");
    list.AppendOwned(scs_p_ColumnSqlName(tableCount, key));
    if (!list.failed && arr_Append(state->selectColumns, key) == 0) rc = ERR_NO_MEMORY;
  }
  if (rc == 0 && list.failed) rc = ERR_NO_MEMORY;
  char *text = nullptr;
  if (rc == 0) {
    const ParseNode *root = state->mainAnalysis.root;
    rc = scs_p_SpliceText(root != nullptr ? root->text : nullptr, list.text != nullptr ? list.text : "", &text);
  }
  if (rc == 0) {
    heap_Free(state->mainAnalysis.outText);
    state->mainAnalysis.outText = text;
    *outRewritten = 1;
  }
  list.Release();
  for (uint32_t s = 0; aliasCopies != nullptr && s < select->count; ++s) heap_Free(aliasCopies[s]);
  heap_Free(aliasCopies);
  heap_Free(missing);
  return rc;
}

int SCS_ColAttrGet(CursorState *state, int32_t column, ColDesc *desc, int32_t nameFlags, int32_t rowStep,
                   int32_t attrCount, ColAttrValue *table) {
  if ((state->flags & CSF_SELECT_REWRITTEN) == 0 || state->selectColumns == nullptr || column < 1 ||
      static_cast<uint32_t>(column) > state->selectColumns->count) {
    return 0;
  }
  const auto *s = static_cast<const TblColDesc *>(arr_At(state->selectColumns, static_cast<uint32_t>(column - 1)));
  if (desc != nullptr) {
    // The label changes only where the DBMS reported the column's own name:
    // a label that differs is the column alias the statement wrote.
    if ((nameFlags & 1) != 0 && s->itemKind == TCD_ITEM_COLUMN) {
      char base[TCD_NAME_SIZE];
      (void)StripQuotes(s->column, state->quoteChar, base);
      const char *label = desc->label != nullptr ? desc->label : desc->name;
      char reported[TCD_NAME_SIZE];
      CopyName(reported, label, kNameMax);
      ApplyCase(reported, 1, false);
      ApplyCase(base, 1, false);
      if (reported[0] == '\0' || std::strcmp(reported, base) == 0) ReplaceDescName(state, &desc->label, s->column);
    }
    if ((nameFlags & 2) != 0 && s->table[0] != '\0') ReplaceDescName(state, &desc->table, s->table);
    if ((nameFlags & 4) != 0 && s->owner[0] != '\0') ReplaceDescName(state, &desc->schema, s->owner);
    if ((nameFlags & 8) != 0 && s->catalog[0] != '\0') ReplaceDescName(state, &desc->catalog, s->catalog);
  }
  for (int32_t a = 0; table != nullptr && a < attrCount; ++a) {
    ColAttrValue *row = &table[column + a * rowStep];
    if (row->attrId >= 0) continue;
    const int32_t id = -row->attrId;
    if (id == 1053) {
      row->value.i32 = scs_p_IsKeyColumn(state, s);
    } else if (id == 1055) {
      row->value.i32 = scs_p_IsExpression(s);
    } else {
      continue;
    }
    row->attrId = static_cast<int16_t>(id);
  }
  return 0;
}
