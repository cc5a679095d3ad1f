// Key columns of the tables of a statement (see ks_keycols.h).
#include "scrs/cursor/ks_keycols.h"

// <md5.h> defines md5_* macros: it is included here only.
#include <md5.h>

#include <cstring>
#include <initializer_list>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/sql/sql_analysis.h"
#include "scrs/sql/tblcoldesc.h"
#include "util/conv.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/hash.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"
#include "util/str.h"

namespace {

constexpr char kSource[] = "scrs/cursor/ks_keycols.cpp";
constexpr uint32_t kNameMax = TCD_NAME_SIZE - 1;  // bytes of a name field's text

// Catalog argument values.
constexpr uint16_t kBestRowId = 1;    // SQL_BEST_ROWID
constexpr uint16_t kScopeCurRow = 0;  // SQL_SCOPE_CURROW
constexpr uint16_t kNoNulls = 0;      // SQL_NO_NULLS
constexpr uint16_t kIndexUnique = 0;  // SQL_INDEX_UNIQUE
constexpr uint16_t kEnsure = 1;       // SQL_ENSURE
constexpr int32_t kPseudoColumn = 2;  // SQL_PC_PSEUDO

// Result columns (0-based) of the catalog layouts read here.
constexpr uint16_t kSpColName = 1, kSpColType = 2, kSpColSize = 4, kSpColDigits = 6, kSpColPseudo = 7;
constexpr uint16_t kStatOrdinal = 7, kStatColName = 8;
constexpr uint16_t kPkColName = 3;
constexpr uint16_t kColSchema = 1, kColTable = 2, kColName = 3, kColType = 4, kColSize = 6, kColDigits = 8;

enum class WayKind { kSpecialColumns, kStatistics, kPrimaryKeys };

// A row buffer destroyed with its holder.
struct ScopedRows {
  RowBuffer rows{};
  ScopedRows() = default;
  ScopedRows(const ScopedRows &) = delete;
  ScopedRows &operator=(const ScopedRows &) = delete;
  ~ScopedRows() { RB_Destroy(&rows); }
};

// Stores text in a name field, cut to 508 bytes at a whole character.
void SetName(char (&field)[TCD_NAME_SIZE], const char *text) {
  if (text == nullptr) text = "";
  const size_t n = str_CutUtf8(text, std::strlen(text), kNameMax);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// The quote character as the string functions take it (a blank for none).
int32_t QuoteArg(const CursorState *c) { return c->quoteChar != 0 ? c->quoteChar : ' '; }

// A name without the cursor's quote characters around it (null on no memory).
char *Unquoted(const CursorState *c, const char *name) {
  if (name == nullptr) name = "";
  return str_Unquote(name, static_cast<int64_t>(std::strlen(name)), QuoteArg(c));
}

// An integer cell read by its tag (8, 16 or 32 bits, signed or not); NULL
// reads 0 with *isNull set. 15 for a missing column or another tag.
int ReadInt(const RowBuffer *rb, uint16_t column, int32_t row, int32_t *out, bool *isNull = nullptr) {
  *out = 0;
  if (column >= rb->colCount) return ERR_GENERAL;
  const ColumnBuffer *col = &rb->cols[column];
  const bool null = col->ind[row] == kRbIndNull;
  if (isNull != nullptr) *isNull = null;
  const uint8_t *cell = CB_Cell(col, static_cast<uint64_t>(row));
  switch (col->tag) {
    case BT_I8: {
      int8_t v;
      std::memcpy(&v, cell, sizeof v);
      if (!null) *out = v;
      return 0;
    }
    case BT_U8:
      if (!null) *out = cell[0];
      return 0;
    case BT_I16: {
      int16_t v;
      std::memcpy(&v, cell, sizeof v);
      if (!null) *out = v;
      return 0;
    }
    case BT_U16: {
      uint16_t v;
      std::memcpy(&v, cell, sizeof v);
      if (!null) *out = v;
      return 0;
    }
    case BT_I32:
    case BT_U32: {
      int32_t v;
      std::memcpy(&v, cell, sizeof v);
      if (!null) *out = v;
      return 0;
    }
    default:
      return ERR_GENERAL;
  }
}

// Extracts the name in a result cell as UTF-8 into out (at most 508 bytes,
// cut at a whole character). quote: quote it with the cursor's quote
// character when there is one. A NULL cell gives "". 15 for a missing column
// or a buffer type that holds no text; 16 on no memory.
int ExtractName(const CursorState *c, const RowBuffer *rb, uint16_t column, int32_t row, bool quote,
                char (&out)[TCD_NAME_SIZE]) {
  out[0] = '\0';
  if (column >= rb->colCount) return ERR_GENERAL;
  const ColumnBuffer *col = &rb->cols[column];
  char plain[TCD_NAME_SIZE];
  size_t length = 0;
  const char *narrow = nullptr;
  const uint16_t *wide = nullptr;
  int32_t n = 0;
  if (const int rc = scs_p_GetCellText(CB_Cell(col, static_cast<uint64_t>(row)), col->tag, col->width, &narrow,
                                       &wide, &n);
      rc != 0)
    return rc;
  if (col->ind[row] == kRbIndNull) return 0;
  if (wide != nullptr) {
    SQLWCHAR aligned[kNameMax];  // the cell may sit at an odd address
    std::memcpy(aligned, wide, static_cast<size_t>(n) * sizeof(SQLWCHAR));
    length = static_cast<size_t>(utf8_FromWideNBuf(aligned, plain, n, static_cast<int32_t>(kNameMax), nullptr));
    plain[length] = '\0';
  } else if (narrow != nullptr) {
    length = static_cast<size_t>(n);
    std::memcpy(plain, narrow, length);
    plain[length] = '\0';
    if (c->wideIdentifiers != 0) {
      // Narrow text of a wide connection: the code page is UTF-8, so this
      // is a copy that keeps whole characters.
      char converted[TCD_NAME_SIZE];
      converted[0] = '\0';
      (void)acp_ToUtf8Buf(converted, plain, TCD_NAME_SIZE);
      std::memcpy(plain, converted, sizeof plain);
      length = std::strlen(plain);
    }
  }
  if (length == 0) return 0;
  if (!quote || c->quoteChar == 0) {
    SetName(out, plain);
    return 0;
  }
  HeapText quoted(str_Quote(plain, static_cast<int64_t>(length), c->quoteChar));
  if (quoted.get() == nullptr) return ERR_NO_MEMORY;
  SetName(out, quoted.get());
  return 0;
}

// Whether two texts are byte for byte equal (a NULL cell reads "").
bool SameName(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// The way's catalog call for one table, with the names unquoted.
int CallWay(const CursorState *c, WayKind kind, const TblDesc &table) {
  HeapText qualifier(Unquoted(c, table.qualifier));
  HeapText owner(Unquoted(c, table.owner));
  HeapText name(Unquoted(c, table.name));
  if (qualifier.get() == nullptr || owner.get() == nullptr || name.get() == nullptr) return ERR_NO_MEMORY;
  CatalogArgs args{{qualifier.get(), owner.get(), name.get(), nullptr, nullptr, nullptr}, {0, 0, 0}};
  const AgentOps *ops = c->holder->table;
  switch (kind) {
    case WayKind::kSpecialColumns:
      args.options[0] = kBestRowId;
      args.options[1] = kScopeCurRow;
      args.options[2] = kNoNulls;
      return ops->DRV_DDSpecialColumns != nullptr ? ops->DRV_DDSpecialColumns(c->aux1Stmt, &args)
                                                  : ERR_NOT_CAPABLE;
    case WayKind::kStatistics:
      args.options[0] = kIndexUnique;
      args.options[1] = kEnsure;
      return ops->DRV_DDStatistics != nullptr ? ops->DRV_DDStatistics(c->aux1Stmt, &args) : ERR_NOT_CAPABLE;
    case WayKind::kPrimaryKeys:
      return ops->DRV_DDPrimaryKeys != nullptr ? ops->DRV_DDPrimaryKeys(c->aux1Stmt, &args) : ERR_NOT_CAPABLE;
  }
  return ERR_GENERAL;
}

// Appends the scratch record with a name taken from a result; counts it.
int AppendKey(CursorState *c, TblColDesc *scratch, int *taken) {
  if (scratch->column[0] == '\0') return 0;
  if (arr_Append(c->keyset->keyColumns, scratch) == 0) return ERR_NO_MEMORY;
  ++*taken;
  return 0;
}

// Takes the key columns of one table's result as the way reads them.
int TakeRows(CursorState *c, WayKind kind, const RowBuffer *rows, TblColDesc *scratch, int *taken) {
  for (int32_t r = 0; r < rows->rowCount; ++r) {
    int rc = 0;
    switch (kind) {
      case WayKind::kSpecialColumns: {
        int32_t pseudo = 0, type = 0, size = 0, digits = 0;
        if ((rc = ReadInt(rows, kSpColPseudo, r, &pseudo)) != 0 ||
            (rc = ReadInt(rows, kSpColType, r, &type)) != 0 ||
            (rc = ReadInt(rows, kSpColSize, r, &size)) != 0 ||
            (rc = ReadInt(rows, kSpColDigits, r, &digits)) != 0)
          return rc;
        if ((rc = ExtractName(c, rows, kSpColName, r, pseudo != kPseudoColumn, scratch->column)) != 0)
          return rc;
        scratch->sqlType = static_cast<int16_t>(type);
        scratch->columnSize = size;
        scratch->decimalDigits = type == 2 || type == 3 ? static_cast<int16_t>(digits) : 0;
        break;
      }
      case WayKind::kStatistics: {
        int32_t ordinal = 0;
        bool ordinalNull = true;
        if ((rc = ReadInt(rows, kStatOrdinal, r, &ordinal, &ordinalNull)) != 0) return rc;
        // The first column of the next index ends the table.
        if (*taken > 0 && !ordinalNull && ordinal == 1) return 0;
        if ((rc = ExtractName(c, rows, kStatColName, r, true, scratch->column)) != 0) return rc;
        break;
      }
      case WayKind::kPrimaryKeys:
        if ((rc = ExtractName(c, rows, kPkColName, r, true, scratch->column)) != 0) return rc;
        break;
    }
    if ((rc = AppendKey(c, scratch, taken)) != 0) return rc;
  }
  return 0;
}

// Whether the best row identifier the special-columns way took for one table
// (the key records from `first` on) is a unique column set by the table's own
// unique indexes. Some DBMSs answer the best row identifier with other
// columns than those of the key it names (HSQLDB lists the table's leading
// columns), and a positioned UPDATE or DELETE by a column set that is not
// unique changes every row sharing its values. The answer stands when it
// holds a pseudo-column, when every column of some unique index is among its
// columns, or when the DBMS lists no unique index to judge it by; otherwise
// *unique is false. Errors of the statistics call are returned, except "not
// capable", which cannot judge the answer either.
int BestRowIdIsUnique(CursorState *c, const TblDesc &table, const RowBuffer *bestRows, uint32_t first,
                      bool *unique) {
  *unique = true;
  for (int32_t r = 0; r < bestRows->rowCount; ++r) {
    int32_t pseudo = 0;
    if (const int rc = ReadInt(bestRows, kSpColPseudo, r, &pseudo); rc != 0) return rc;
    if (pseudo == kPseudoColumn) return 0;
  }
  int rc = CallWay(c, WayKind::kStatistics, table);
  if (rc == ERR_NOT_CAPABLE) return 0;
  if (rc != 0) {
    log_Write(LOG_ERROR, kSource, __LINE__, "%s", "KS_GetKeyColDescs_SpCols: DRV_DDStatistics failed.");
    return rc;
  }
  ScopedRows result;
  if ((rc = scs_p_FetchAll(c->holder->table, c->aux1Stmt, &result.rows)) != 0) {
    log_Write(LOG_ERROR, kSource, __LINE__, "%s", "KS_GetKeyColDescs_SpCols: Couldn't fetch index descriptors.");
    return rc;
  }
  const DynArray *keys = c->keyset->keyColumns;
  auto isKeyColumn = [&](const char *name) {
    for (uint32_t k = first; k < keys->count; ++k) {
      if (SameName(static_cast<const TblColDesc *>(arr_At(keys, k))->column, name)) return true;
    }
    return false;
  };
  // The rows of one index follow each other; ORDINAL_POSITION 1 starts the
  // next one. An index is met when all its columns are key columns.
  bool anyIndex = false, inIndex = false, indexCovered = false;
  for (int32_t r = 0; r < result.rows.rowCount; ++r) {
    char name[TCD_NAME_SIZE];
    if ((rc = ExtractName(c, &result.rows, kStatColName, r, true, name)) != 0) return rc;
    if (name[0] == '\0') continue;  // the table's statistics row
    int32_t ordinal = 0;
    bool ordinalNull = true;
    if ((rc = ReadInt(&result.rows, kStatOrdinal, r, &ordinal, &ordinalNull)) != 0) return rc;
    if (!inIndex || (!ordinalNull && ordinal == 1)) {
      if (inIndex && indexCovered) return 0;
      inIndex = true;
      indexCovered = true;
    }
    anyIndex = true;
    indexCovered = indexCovered && isKeyColumn(name);
  }
  if (!anyIndex || indexCovered) return 0;
  log_Write(LOG_WARNING, kSource, __LINE__,
            "KS_GetKeyColDescs_SpCols: the best row identifier of %s covers no unique index; not taken.",
            table.name != nullptr ? table.name : "");
  *unique = false;
  return 0;
}

struct WayText {
  const char *callFailed;
  const char *fetchFailed;
};

WayText TextsOf(WayKind kind) {
  switch (kind) {
    case WayKind::kSpecialColumns:
      return {"KS_GetKeyColDescs_SpCols: DRV_DDSpecialColumns failed.",
              "KS_GetKeyColDescs_SpCols: Couldn't fetch column descriptors."};
    case WayKind::kStatistics:
      return {"KS_GetKeyColDescs_Stats: DRV_DDStatistics failed.",
              "KS_GetKeyColDescs_Stats: Couldn't fetch column descriptors."};
    case WayKind::kPrimaryKeys:
      break;
  }
  return {"KS_GetKeyColDescs_PKeys: DRV_DDPrimaryKeys failed.",
          "KS_GetKeyColDescs_PKeys: Couldn't fetch column descriptors."};
}

// The common shape of the three ways.
int RunWay(CursorState *c, WayKind kind, const TblDesc *tables, uint32_t count, int32_t *flags) {
  if (c == nullptr || c->keyset == nullptr || c->keyset->keyColumns == nullptr || c->holder == nullptr ||
      c->holder->table == nullptr || (tables == nullptr && count > 0))
    return ERR_GENERAL;
  const WayText texts = TextsOf(kind);
  bool someEmpty = false;
  bool lastGaveNone = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (flags != nullptr && flags[i] != 0) continue;
    const TblDesc &table = tables[i];
    TblColDesc scratch{};
    SetName(scratch.owner, table.owner);
    SetName(scratch.catalog, table.qualifier);
    SetName(scratch.table, table.name);
    SetName(scratch.alias, table.alias);
    int rc = CallWay(c, kind, table);
    if (rc != 0) {
      log_Write(LOG_ERROR, kSource, __LINE__, "%s", texts.callFailed);
      return rc;
    }
    ScopedRows result;
    if ((rc = scs_p_FetchAll(c->holder->table, c->aux1Stmt, &result.rows)) != 0) {
      log_Write(LOG_ERROR, kSource, __LINE__, "%s", texts.fetchFailed);
      return rc;
    }
    if (result.rows.rowCount == 0) {
      someEmpty = true;
      lastGaveNone = true;
      continue;
    }
    int taken = 0;
    const uint32_t first = c->keyset->keyColumns->count;
    if ((rc = TakeRows(c, kind, &result.rows, &scratch, &taken)) != 0) return rc;
    if (kind == WayKind::kSpecialColumns && taken > 0) {
      bool unique = true;
      if ((rc = BestRowIdIsUnique(c, table, &result.rows, first, &unique)) != 0) return rc;
      if (!unique) {
        // The table goes on to the next way as one without an answer.
        c->keyset->keyColumns->count = first;
        taken = 0;
      }
    }
    if (taken > 0 && flags != nullptr) flags[i] = 1;
    lastGaveNone = taken == 0;
  }
  return someEmpty || lastGaveNone ? ERR_NO_KEY_COLUMNS : 0;
}

bool NoKeysAnswer(int rc) { return rc == ERR_NO_KEY_COLUMNS || rc == ERR_NOT_CAPABLE; }

// Type, size and digits of one key column through DRV_DDColumns. The table
// and column go out as search patterns, in which '_' and '%' match other
// names too; only the rows naming exactly this table (and owner, when one is
// given) and column count.
int CompleteType(CursorState *c, TblColDesc *key) {
  HeapText catalog(Unquoted(c, key->catalog));
  HeapText owner(Unquoted(c, key->owner));
  HeapText table(Unquoted(c, key->table));
  HeapText column(Unquoted(c, key->column));
  if (catalog.get() == nullptr || owner.get() == nullptr || table.get() == nullptr || column.get() == nullptr)
    return ERR_NO_MEMORY;
  const bool ownerGiven = owner.get()[0] != '\0';
  CatalogArgs args{{catalog.get()[0] != '\0' ? catalog.get() : nullptr, ownerGiven ? owner.get() : "%",
                    table.get(), column.get(), nullptr, nullptr},
                   {0, 0, 0}};
  const AgentOps *ops = c->holder->table;
  int rc = ops->DRV_DDColumns != nullptr ? ops->DRV_DDColumns(c->aux1Stmt, &args) : ERR_NOT_CAPABLE;
  if (rc != 0) {
    log_Write(LOG_ERROR, kSource, __LINE__, "KS_GetKeyColDescs: DRV_DDColumns failed.");
    return rc;
  }
  ScopedRows result;
  if ((rc = scs_p_FetchAll(c->holder->table, c->aux1Stmt, &result.rows)) != 0) {
    log_Write(LOG_ERROR, kSource, __LINE__, "KS_GetKeyColDescs: Couldn't fetch column descriptors.");
    return rc;
  }
  const RowBuffer *rows = &result.rows;
  int32_t match = -1;
  int matches = 0;
  for (int32_t r = 0; r < rows->rowCount; ++r) {
    char name[TCD_NAME_SIZE];
    if ((rc = ExtractName(c, rows, kColTable, r, false, name)) != 0) return rc;
    if (!SameName(name, table.get())) continue;
    if (ownerGiven) {
      if ((rc = ExtractName(c, rows, kColSchema, r, false, name)) != 0) return rc;
      if (!SameName(name, owner.get())) continue;
    }
    if ((rc = ExtractName(c, rows, kColName, r, false, name)) != 0) return rc;
    if (!SameName(name, column.get())) continue;
    match = r;
    ++matches;
  }
  if (matches != 1) {
    log_Write(LOG_ERROR, kSource, __LINE__, "KS_GetKeyColDescs: Too many column descriptors!");
    return ERR_GENERAL;
  }
  int32_t type = 0, size = 0, digits = 0;
  if ((rc = ReadInt(rows, kColType, match, &type)) != 0 ||
      (rc = ReadInt(rows, kColSize, match, &size)) != 0 ||
      (rc = ReadInt(rows, kColDigits, match, &digits)) != 0)
    return rc;
  key->sqlType = static_cast<int16_t>(type);
  key->columnSize = size;
  key->decimalDigits = type == 2 || type == 3 ? static_cast<int16_t>(digits) : 0;
  return 0;
}

// The connection's key-column cache, or null when it has none.
HashTable *KeyCache(const CursorState *c) {
  AgentConnCursorFields fields{};
  if (!JDBC_ConnCursorFields(c->agentConn, &fields) || fields.keyColumnCache == nullptr) return nullptr;
  return static_cast<HashTable *>(*fields.keyColumnCache);
}

// Keeps a private copy of the key columns under the digest. A copy that
// cannot be made is not kept: the cache only saves catalog calls.
void CacheKeys(HashTable *cache, const uint8_t (&digest)[16], const DynArray *keys) {
  if (cache == nullptr) return;
  DynArray *copy = arr_New(sizeof(TblColDesc));
  if (copy == nullptr) return;
  if (arr_AppendAll(copy, keys) == 0 ||
      hash_Set(cache, digest, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(copy))) == nullptr) {
    arr_Free(&copy, nullptr);
  }
}

// The flags of every table are 1.
bool EveryTableHasKeys(const int32_t *flags, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (flags[i] == 0) return false;
  }
  return true;
}

// The three ways in order, then the types of the columns found without
// them. 0 only when every table has key columns.
int SearchKeys(CursorState *c, const TblDesc *tables, uint32_t count, int32_t *flags) {
  // A way that met no error but left a table without keys (rows without a
  // usable name) hands that table on like one that found nothing.
  auto run = [&](auto way) {
    const int rc = way(c, tables, count, flags);
    return rc == 0 && !EveryTableHasKeys(flags, count) ? ERR_NO_KEY_COLUMNS : rc;
  };
  int rc = run(KS_GetKeyColDescs_SpCols);
  const bool bySpecialColumns = !NoKeysAnswer(rc);
  if (!bySpecialColumns) {
    rc = run(KS_GetKeyColDescs_Stats);
    if (NoKeysAnswer(rc)) {
      rc = run(KS_GetKeyColDescs_PKeys);
      if (NoKeysAnswer(rc)) return ERR_NO_KEY_COLUMNS;
    }
  }
  if (rc != 0) return rc;
  if (bySpecialColumns) return 0;
  DynArray *keys = c->keyset->keyColumns;
  for (uint32_t i = 0; i < keys->count; ++i) {
    auto *key = static_cast<TblColDesc *>(arr_At(keys, i));
    if (key->sqlType != 0) continue;
    if ((rc = CompleteType(c, key)) != 0) return rc;
  }
  return 0;
}

}  // namespace

void ks_Md5(const void *data, size_t length, uint8_t digest[16]) {
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, static_cast<const uint8_t *>(data), length);
  MD5Final(digest, &context);
}

void ks_TableListDigest(const TblDesc *tables, uint32_t count, uint8_t digest[16]) {
  MD5_CTX context;
  MD5Init(&context);
  for (uint32_t i = 0; i < count; ++i) {
    // Each name with its terminator, so no two lists run together into one
    // digest input, and the alias too: cached records carry the aliases.
    for (const char *name : {tables[i].qualifier, tables[i].owner, tables[i].name, tables[i].alias}) {
      const char *text = name != nullptr ? name : "";
      MD5Update(&context, reinterpret_cast<const uint8_t *>(text), std::strlen(text) + 1);
    }
  }
  MD5Final(digest, &context);
}

int KS_GetKeyColDescs_SpCols(CursorState *cursor, const TblDesc *tables, uint32_t count, int32_t *flags) {
  return RunWay(cursor, WayKind::kSpecialColumns, tables, count, flags);
}

int KS_GetKeyColDescs_Stats(CursorState *cursor, const TblDesc *tables, uint32_t count, int32_t *flags) {
  return RunWay(cursor, WayKind::kStatistics, tables, count, flags);
}

int KS_GetKeyColDescs_PKeys(CursorState *cursor, const TblDesc *tables, uint32_t count, int32_t *flags) {
  return RunWay(cursor, WayKind::kPrimaryKeys, tables, count, flags);
}

int KS_GetKeyColDescs(CursorState *cursor, DynArray *tables) {
  if (cursor == nullptr || cursor->keyset == nullptr || tables == nullptr || cursor->holder == nullptr ||
      cursor->holder->table == nullptr)
    return ERR_GENERAL;
  Keyset *keyset = cursor->keyset;
  const uint32_t count = tables->count;
  const auto *list = static_cast<const TblDesc *>(tables->items);
  keyset->tableCount = static_cast<uint8_t>(count);
  HashTable *cache = KeyCache(cursor);
  auto *flags = static_cast<int32_t *>(heap_Calloc(count > 0 ? count : 1, sizeof(int32_t)));
  if (flags == nullptr) return ERR_NO_MEMORY;

  uint8_t digest[16];
  ks_TableListDigest(list, count, digest);
  arr_Free(&keyset->keyColumns, nullptr);
  keyset->keyColumns = arr_New(sizeof(TblColDesc));
  if (keyset->keyColumns == nullptr) {
    heap_Free(flags);
    return ERR_NO_MEMORY;
  }

  int rc = 0;
  const HashEntry *entry = cache != nullptr ? hash_FindEntry(cache, digest) : nullptr;
  if (entry != nullptr) {
    const auto *cached = reinterpret_cast<const DynArray *>(static_cast<uintptr_t>(entry->value));
    rc = arr_AppendAll(keyset->keyColumns, cached) != 0 ? 0 : ERR_NO_MEMORY;
  } else {
    rc = SearchKeys(cursor, list, count, flags);
    if (rc == 0) {
      DynArray *keys = keyset->keyColumns;
      for (uint32_t i = 0; i < keys->count; ++i) static_cast<TblColDesc *>(arr_At(keys, i))->orderMark = 0;
      CacheKeys(cache, digest, keys);
    }
  }
  heap_Free(flags);
  return rc;
}
