// The catalog functions and SQLGetTypeInfo (see catalog.h; their entry
// points are in odbc/entry/entry_catalog.cpp).
#include "odbc/handles/diag.h"
#include "odbc/info/catalog.h"

#include <sqlext.h>

#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "odbc/desc/describe.h"
#include "odbc/core/objects.h"
#include "odbc/handles/stmt.h"
#include "odbc/core/trace.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/str.h"

namespace {

using Slot = int (*AgentOps::*)(uint32_t, const CatalogArgs *);

// One name argument as the application passed it.
struct NameArg {
  // With mode 'W' this really points to UTF-16 text; CopyName casts it back before converting.
  SQLCHAR *text;
  // Counted in characters, or SQL_NTS for a terminated text.
  SQLSMALLINT length;
};

// What distinguishes one catalog function from another.
struct CatalogSpec {
  Slot slot;            // the agent's catalog slot
  uint8_t percentMask;  // bit i: a NULL name i becomes "%" (else "")
  uint8_t requiredMask; // bit i: a NULL name i is refused (ERR_BAD_ARGUMENT)
  bool tables;          // SQLTables: no length check, the last name is the type list
};

// Compares against a fixed set, so the locale plays no part and no byte of a multi-byte UTF-8
// character counts as blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A NULL type list stays null all the way into the CatalogArgs block, and a null pointer must not
// reach a %s.
const char *Shown(const char *text) { return text != nullptr ? text : ""; }

// The name copies of one call, freed with it.
class NameCopies {
 public:
  NameCopies() = default;
  // Runs on every way out of RunCatalog, so an early error return also frees the names copied so
  // far.
  ~NameCopies() {
    for (char *&name : names_) heap_Free(name);
  }
  // A copied object would hold the same pointers and free them a second time.
  NameCopies(const NameCopies &) = delete;
  NameCopies &operator=(const NameCopies &) = delete;
  // Returns the slot itself, so a copy function can write its result straight into it. The index
  // is not checked and must be 0 to 5.
  char *&operator[](int i) { return names_[i]; }
  // Lends the pointers without giving up ownership: the filled block must not be used after this
  // object is gone.
  void Fill(CatalogArgs *args, int count) const {
    for (int i = 0; i < count; ++i) args->names[i] = names_[i];
  }

 private:
  // Six is the largest name count, reached by DoForeignKeys. All start null, so slots that were
  // never filled hold no stray pointer.
  char *names_[6] = {};
};

// Copies one name: NULL becomes "%" or "" (by percent), a wide text is
// converted first, and one pair of enclosing quotes goes unless keepQuotes.
// 0 or ERR_NO_MEMORY.
int32_t CopyName(const NameArg &arg, bool wide, bool percent, bool keepQuotes, char **out) {
  *out = nullptr;
  // The length is ignored for a NULL text.
  if (arg.text == nullptr) {
    *out = heap_Strdup(percent ? "%" : "");
    return *out != nullptr ? 0 : ERR_NO_MEMORY;
  }
  const char *source = reinterpret_cast<const char *>(arg.text);
  int64_t length = arg.length;
  char *converted = nullptr;
  if (wide) {
    converted = utf8_FromWideN(reinterpret_cast<const SQLWCHAR *>(arg.text), arg.length);
    if (converted == nullptr) return ERR_NO_MEMORY;
    source = converted;
    // The given length counted UTF-16 characters and no longer fits the UTF-8 bytes: one "é" is
    // one character but two bytes. The converted text is therefore measured by its terminator.
    length = SQL_NTS;
  }
  const int32_t rc = keepQuotes ? str_DupLen(out, source, length) : str_DupLenUnquoted(out, source, length);
  // Only now may the conversion go, because source points into it on the wide path. On the narrow
  // path it is still null.
  heap_Free(converted);
  return rc == STR_OK ? 0 : ERR_NO_MEMORY;
}

// The type list of SQLTables as the agent gets it, with the IncludeViews
// and IncludeAll settings applied. 0 or ERR_NO_MEMORY.
int32_t CopyTypes(const NameArg &arg, bool wide, int16_t connFlags, char **out) {
  *out = nullptr;
  // No list at all stays null and returns before the settings below, so neither IncludeViews nor
  // IncludeAll changes it.
  if (arg.text == nullptr) return 0;
  char *copy = nullptr;
  // Quotes are kept because the first and last apostrophe of a list may belong to different items;
  // TablesNormalizeTypes strips them all anyway.
  if (const int32_t rc = CopyName(arg, wide, false, true, &copy); rc != 0) return rc;
  const int32_t rc = TablesNormalizeTypes(copy, out);
  heap_Free(copy);
  if (rc != 0) return rc;
  char *list = *out;
  // The match is exact, including case and apostrophes: TABLE becomes 'TABLE' and then
  // 'TABLE','VIEW', while 'table' adds nothing. The short "" and "%" results, which have no spare
  // room, cannot contain 'TABLE' and so never reach the strcat. With both settings on, the
  // IncludeAll step below empties the list again, added view included.
  if ((connFlags & CONN_INCLUDE_VIEWS) != 0 && TablesFindTypeItem(list, "'TABLE'") != 0 &&
      TablesFindTypeItem(list, "'VIEW'") == 0) {
    strcat(list, ",'VIEW'");  // the normalised list has room for it
  }
  // IncludeAll lifts a type restriction, but "%" asks for the type list
  // itself and stays.
  if ((connFlags & CONN_INCLUDE_ALL) != 0 && strcmp(list, "%") != 0) list[0] = '\0';
  return 0;
}

// What every catalog call and SQLGetTypeInfo do first: close the cursor,
// require the statement to be STMT_STATE_ALLOCATED then, and drop the cached
// descriptions. 0 or ERR_FUNCTION_SEQUENCE.
int32_t PrepareStatement(OdbcStmt *stmt) {
  // No result is looked at here; the state test that follows decides whether the close worked.
  StmtClose(stmt);
  if (stmt->state != STMT_STATE_ALLOCATED) return ERR_FUNCTION_SEQUENCE;
  StmtFreeDescriptions(stmt);
  return 0;
}

// The agent's answer: STMT_STATE_ACTIVE with a result, or its messages and error.
SQLRETURN Finish(OdbcStmt *stmt, int32_t rc) {
  // This branch leaves state and flags alone, so a failed call does not mark the statement as
  // executed.
  if (rc != 0) {
    StmtCollectMessages(stmt);
    return DiagFail(stmt, rc);
  }
  stmt->state = STMT_STATE_ACTIVE;
  // The flag arithmetic is done in int, hence the cast back to the 16-bit field.
  stmt->flags = static_cast<uint16_t>((stmt->flags | STMT_EXECUTED) & ~STMT_PREPARED);
  return SQL_SUCCESS;
}

// The common catalog call over count names (options as the slot takes
// them); trace (may be null) writes the trace line of the copies.
template <typename Trace>
SQLRETURN RunCatalog(OdbcStmt *stmt, const CatalogSpec &spec, const NameArg *names, int count,
                     const uint16_t (&options)[3], char mode, Trace trace) {
  // This comes before the argument checks, so even a call refused for a bad argument has already
  // closed the cursor and dropped the descriptions.
  if (const int32_t rc = PrepareStatement(stmt); rc != 0) return DiagFail(stmt, rc);
  const bool wide = mode == 'W';
  // Working copies, since a length may be rewritten below. count must not exceed 6.
  NameArg args[6];
  for (int i = 0; i < count; ++i) {
    args[i] = names[i];
    // The length is tested even when the text is NULL, so a NULL name with length -1 is refused.
    // SQLTables instead treats any other negative length as SQL_NTS.
    if (args[i].length < 0 && args[i].length != SQL_NTS) {
      if (!spec.tables) return DiagFail(stmt, ERR_BAD_ARGUMENT);
      args[i].length = SQL_NTS;
    }
  }
  // Mask 0x4 has only bit 2 set, so only the third name, the table, is required.
  for (int i = 0; i < count; ++i)
    if ((spec.requiredMask >> i & 1) != 0 && args[i].text == nullptr) return DiagFail(stmt, ERR_BAD_ARGUMENT);

  // Must outlive the agent call, because the block only borrows these pointers.
  NameCopies copies;
  // SQLTables leaves its last entry to CopyTypes, which has its own rules for NULL and for quotes.
  const int nameCount = spec.tables ? count - 1 : count;
  for (int i = 0; i < nameCount; ++i) {
    if (const int32_t rc = CopyName(args[i], wide, (spec.percentMask >> i & 1) != 0, false, &copies[i]);
        rc != 0) {
      return DiagFail(stmt, rc);
    }
  }
  if (spec.tables) {
    if (const int32_t rc = CopyTypes(args[count - 1], wide, stmt->conn->flags, &copies[count - 1]); rc != 0)
      return DiagFail(stmt, rc);
  }
  CatalogArgs block{};
  copies.Fill(&block, count);
  for (int i = 0; i < 3; ++i) block.options[i] = options[i];
  // Traced after copying, so the line shows what the agent receives, with "%" or "" already in
  // place of NULL names.
  if (TRC_On()) trace(block);

  const AgentOps *ops = stmt->holder != nullptr ? stmt->holder->table : nullptr;
  // An agent table may lack a slot. The check precedes the call through the member pointer, which
  // would otherwise jump to null.
  if (ops == nullptr || ops->*spec.slot == nullptr) return DiagFail(stmt, ERR_NOT_SUPPORTED);
  // The names are freed when this function returns, so they are valid for the agent only during
  // this call.
  const int rc = (ops->*spec.slot)(stmt->agentStmt, &block);
  return Finish(stmt, rc);
}

// For the calls that write no trace line of their own: foreign keys, procedures and procedure
// columns.
void NoTrace(const CatalogArgs &) {}

void TraceTable3(const CatalogArgs &a) {
  TRC_Printf("Qualifier='%s' Owner='%s' Name='%s'\n", Shown(a.names[0]), Shown(a.names[1]),
             Shown(a.names[2]));
}

void TraceTable4(const CatalogArgs &a) {
  TRC_Printf("Qualifier='%s' Owner='%s' Name='%s' Column='%s'\n", Shown(a.names[0]), Shown(a.names[1]),
             Shown(a.names[2]), Shown(a.names[3]));
}

// For slots that take no options; the block then carries three zeros.
constexpr uint16_t kNoOptions[3] = {0, 0, 0};

}  // namespace

// --- Type lists ----------------------------------------------------------------

int32_t TablesNormalizeTypes(const char *list, char **out) {
  *out = nullptr;
  if (list == nullptr) return 0;
  // Only the first character decides: "%TABLE" becomes "%", but " %" with a leading blank goes on
  // as an ordinary item and ends up as '%' in apostrophes.
  if (list[0] == '\0' || list[0] == '%') {
    *out = heap_Strdup(list[0] == '%' ? "%" : "");
    return *out != nullptr ? 0 : ERR_NO_MEMORY;
  }
  size_t commas = 0;
  const size_t length = strlen(list);
  for (size_t i = 0; i < length; ++i) commas += list[i] == ',' ? 1 : 0;
  // Two outer apostrophes, up to three characters for each comma's "','", the text itself, seven
  // for a later ,'VIEW' and one terminator. "TABLE, VIEW" has length 11 and one comma, giving 24
  // bytes; its result takes 14, or 22 with the reserve and the terminator.
  auto *result = static_cast<char *>(heap_Malloc(2 + 3 * commas + length + 7 + 1));
  if (result == nullptr) return ERR_NO_MEMORY;
  size_t n = 0;
  // Index just past the current item's opening apostrophe. Trimming trailing blanks stops here, so
  // it cannot eat the apostrophe or the item before it.
  size_t itemStart = 1;
  result[n++] = '\'';
  bool leading = true;  // still skipping an item's leading white space
  for (size_t i = 0; i < length; ++i) {
    const char c = list[i];
    // Dropped wherever they stand, and before the blank test, so a blank just inside a quote still
    // counts as leading. Quotes do not protect a comma: it always separates items.
    if (c == '\'') continue;
    if (c == ',') {
      while (n > itemStart && IsBlank(result[n - 1])) --n;
      // Closes this item and opens the next, without a terminator, which is written once at the
      // end. An empty item is kept: "A,,B" gives 'A','','B'.
      memcpy(result + n, "','", 3);
      n += 3;
      itemStart = n;
      leading = true;
      continue;
    }
    // Only blanks before the item's first character go here. Inner ones stay, so SYSTEM TABLE
    // remains one item.
    if (leading && IsBlank(c)) continue;
    leading = false;
    result[n++] = c;
  }
  while (n > itemStart && IsBlank(result[n - 1])) --n;
  result[n++] = '\'';
  result[n] = '\0';
  *out = result;
  return 0;
}

// Finding 'VIEW' in 'TABLE','VIEW' compares the seven-character first item, moves past the comma
// and returns 2. The apostrophes are part of the item to pass in.
int32_t TablesFindTypeItem(const char *list, const char *item) {
  if (list == nullptr || item == nullptr) return 0;
  const size_t itemLength = strlen(item);
  int32_t position = 1;
  const char *p = list;
  for (;;) {
    while (*p != '\0' && IsBlank(*p)) ++p;
    const char *comma = strchr(p, ',');
    const size_t segment = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
    // Equal lengths are required first, so a prefix does not match and memcmp stays inside the
    // segment. A blank before the comma counts towards the segment and prevents a match.
    if (segment == itemLength && memcmp(p, item, itemLength) == 0) return position;
    if (comma == nullptr) return 0;
    p = comma + 1;
    ++position;
  }
}

// --- Handlers ------------------------------------------------------------------

SQLRETURN DoColumns(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength, SQLCHAR *schema,
                    SQLSMALLINT schemaLength, SQLCHAR *table, SQLSMALLINT tableLength, SQLCHAR *column,
                    SQLSMALLINT columnLength, char mode) {
  // 0xE sets bits 1 to 3: a NULL schema, table or column matches everything as "%", while a NULL
  // catalog is sent as "".
  static constexpr CatalogSpec kSpec{&AgentOps::DRV_DDColumns, 0xE, 0, false};
  const NameArg names[] = {{catalog, catalogLength}, {schema, schemaLength}, {table, tableLength},
                           {column, columnLength}};
  return RunCatalog(stmt, kSpec, names, 4, kNoOptions, mode, TraceTable4);
}

SQLRETURN DoColumnPrivileges(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength,
                             SQLCHAR *schema, SQLSMALLINT schemaLength, SQLCHAR *table,
                             SQLSMALLINT tableLength, SQLCHAR *column, SQLSMALLINT columnLength,
                             char mode) {
  // Only a NULL column (bit 3) becomes "%"; the table (bit 2) is required, and a NULL catalog or
  // schema is sent as "".
  static constexpr CatalogSpec kSpec{&AgentOps::DRV_DDColumnPrivileges, 0x8, 0x4, false};
  const NameArg names[] = {{catalog, catalogLength}, {schema, schemaLength}, {table, tableLength},
                           {column, columnLength}};
  return RunCatalog(stmt, kSpec, names, 4, kNoOptions, mode, TraceTable4);
}

SQLRETURN DoForeignKeys(OdbcStmt *stmt, SQLCHAR *pkCatalog, SQLSMALLINT pkCatalogLength,
                        SQLCHAR *pkSchema, SQLSMALLINT pkSchemaLength, SQLCHAR *pkTable,
                        SQLSMALLINT pkTableLength, SQLCHAR *fkCatalog, SQLSMALLINT fkCatalogLength,
                        SQLCHAR *fkSchema, SQLSMALLINT fkSchemaLength, SQLCHAR *fkTable,
                        SQLSMALLINT fkTableLength, char mode) {
  // Both masks are zero: no name is required here and each NULL one reaches the agent as "", so it
  // can tell which side was left out.
  static constexpr CatalogSpec kSpec{&AgentOps::DRV_DDForeignKeys, 0, 0, false};
  const NameArg names[] = {{pkCatalog, pkCatalogLength}, {pkSchema, pkSchemaLength},
                           {pkTable, pkTableLength},     {fkCatalog, fkCatalogLength},
                           {fkSchema, fkSchemaLength},   {fkTable, fkTableLength}};
  return RunCatalog(stmt, kSpec, names, 6, kNoOptions, mode, NoTrace);
}

SQLRETURN DoPrimaryKeys(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength, SQLCHAR *schema,
                        SQLSMALLINT schemaLength, SQLCHAR *table, SQLSMALLINT tableLength, char mode) {
  static constexpr CatalogSpec kSpec{&AgentOps::DRV_DDPrimaryKeys, 0, 0x4, false};
  const NameArg names[] = {{catalog, catalogLength}, {schema, schemaLength}, {table, tableLength}};
  return RunCatalog(stmt, kSpec, names, 3, kNoOptions, mode, TraceTable3);
}

SQLRETURN DoProcedureColumns(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength,
                             SQLCHAR *schema, SQLSMALLINT schemaLength, SQLCHAR *procedure,
                             SQLSMALLINT procedureLength, SQLCHAR *column, SQLSMALLINT columnLength,
                             char mode) {
  // Same masks as DoColumns, with the procedure in the table's place.
  static constexpr CatalogSpec kSpec{&AgentOps::DRV_DDProcedureColumns, 0xE, 0, false};
  const NameArg names[] = {{catalog, catalogLength}, {schema, schemaLength}, {procedure, procedureLength},
                           {column, columnLength}};
  return RunCatalog(stmt, kSpec, names, 4, kNoOptions, mode, NoTrace);
}

SQLRETURN DoProcedures(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength, SQLCHAR *schema,
                       SQLSMALLINT schemaLength, SQLCHAR *procedure, SQLSMALLINT procedureLength,
                       char mode) {
  // 0x6 covers bits 1 and 2, so a NULL schema or procedure becomes "%" and a NULL catalog "".
  static constexpr CatalogSpec kSpec{&AgentOps::DRV_DDProcedures, 0x6, 0, false};
  const NameArg names[] = {{catalog, catalogLength}, {schema, schemaLength}, {procedure, procedureLength}};
  return RunCatalog(stmt, kSpec, names, 3, kNoOptions, mode, NoTrace);
}

SQLRETURN DoSpecialColumns(OdbcStmt *stmt, SQLUSMALLINT identifierType, SQLCHAR *catalog,
                           SQLSMALLINT catalogLength, SQLCHAR *schema, SQLSMALLINT schemaLength,
                           SQLCHAR *table, SQLSMALLINT tableLength, SQLUSMALLINT scope,
                           SQLUSMALLINT nullable, char mode) {
  static constexpr CatalogSpec kSpec{&AgentOps::DRV_DDSpecialColumns, 0, 0x4, false};
  const NameArg names[] = {{catalog, catalogLength}, {schema, schemaLength}, {table, tableLength}};
  // The order is fixed by position in the block: identifier type, scope, nullable.
  const uint16_t options[3] = {identifierType, scope, nullable};
  return RunCatalog(stmt, kSpec, names, 3, options, mode, TraceTable3);
}

SQLRETURN DoStatistics(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength, SQLCHAR *schema,
                       SQLSMALLINT schemaLength, SQLCHAR *table, SQLSMALLINT tableLength,
                       SQLUSMALLINT unique, SQLUSMALLINT accuracy, char mode) {
  static constexpr CatalogSpec kSpec{&AgentOps::DRV_DDStatistics, 0, 0x4, false};
  const NameArg names[] = {{catalog, catalogLength}, {schema, schemaLength}, {table, tableLength}};
  // This slot has two options; the third entry is just filled with zero.
  const uint16_t options[3] = {unique, accuracy, 0};
  return RunCatalog(stmt, kSpec, names, 3, options, mode, [](const CatalogArgs &a) {
    TRC_Printf("Qualifier='%s' Owner='%s' Name='%s' Unique=%u Accuracy=%u\n", Shown(a.names[0]),
               Shown(a.names[1]), Shown(a.names[2]), static_cast<unsigned>(a.options[0]),
               static_cast<unsigned>(a.options[1]));
  });
}

SQLRETURN DoTablePrivileges(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength,
                            SQLCHAR *schema, SQLSMALLINT schemaLength, SQLCHAR *table,
                            SQLSMALLINT tableLength, char mode) {
  static constexpr CatalogSpec kSpec{&AgentOps::DRV_DDTablePrivileges, 0x6, 0, false};
  const NameArg names[] = {{catalog, catalogLength}, {schema, schemaLength}, {table, tableLength}};
  return RunCatalog(stmt, kSpec, names, 3, kNoOptions, mode, TraceTable3);
}

SQLRETURN DoTables(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength, SQLCHAR *schema,
                   SQLSMALLINT schemaLength, SQLCHAR *table, SQLSMALLINT tableLength, SQLCHAR *types,
                   SQLSMALLINT typesLength, char mode) {
  // Bit 3 needs no setting: with tables true the fourth name bypasses the masks' "%" rule and goes
  // through CopyTypes.
  static constexpr CatalogSpec kSpec{&AgentOps::DRV_DDTables, 0x6, 0, true};
  const NameArg names[] = {{catalog, catalogLength}, {schema, schemaLength}, {table, tableLength},
                           {types, typesLength}};
  return RunCatalog(stmt, kSpec, names, 4, kNoOptions, mode, [](const CatalogArgs &a) {
    TRC_Printf("Qualifier='%s' Owner='%s' Name='%s' Type='%s'\n", Shown(a.names[0]), Shown(a.names[1]),
               Shown(a.names[2]), Shown(a.names[3]));
  });
}

// There are no text arguments to convert, so mode is unused and RunCatalog is bypassed, though the
// same preparation and finish apply.
SQLRETURN DoGetTypeInfo(OdbcStmt *stmt, SQLSMALLINT sqlType, char /*mode*/) {
  if (const int32_t rc = PrepareStatement(stmt); rc != 0) return DiagFail(stmt, rc);
  const AgentOps *ops = stmt->holder != nullptr ? stmt->holder->table : nullptr;
  // As in RunCatalog, the cursor is already closed when the missing slot is reported.
  if (ops == nullptr || ops->DRV_DDTypeInfo == nullptr) return DiagFail(stmt, ERR_NOT_SUPPORTED);
  return Finish(stmt, ops->DRV_DDTypeInfo(stmt->agentStmt, sqlType));
}
