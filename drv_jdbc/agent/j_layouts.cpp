// The ODBC 3 column layouts of catalog results (see j_catalog.h). The
// layouts are the driver's own fixed tables, not copies of the JDBC result's
// metadata; the names are ODBC's, which applications bind columns by.
#include <sql.h>
#include <sqlucode.h>

#include <cstring>

#include "drv_jdbc/agent/j_catalog.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap_meta.h"
#include "util/jdbc_types.h"
#include "util/rowbuf.h"
#include "util/utalloc.h"

namespace {

// Column profiles.
enum Profile : uint8_t {
  P_TEXT128,  // catalog names
  P_TEXT254,  // remarks and defaults
  P_SMALL,    // SMALLINT
  P_INT,      // INTEGER
  P_CHAR1,    // VARCHAR(1), narrow on every connection
};

// One column of a fixed layout. A column's place in its array is its ODBC ordinal, so entries may
// not be reordered or dropped from the middle without moving the later columns.
struct LayoutColumn {
  const char *name;
  Profile profile;
  // These are the numbers ODBC itself uses for SQL_NO_NULLS, SQL_NULLABLE and
  // SQL_NULLABLE_UNKNOWN, and they go into the descriptor's flags unconverted.
  uint8_t nullable;  // 0 no nulls, 1 nullable, 2 unknown
  // Set only on P_SMALL columns. It makes the build ask the JDBC result for the real type, so a
  // true here costs one metadata call for the column.
  bool maybeBoolean; // the JDBC driver may deliver it as boolean or bit
};

// Columns 8, 10, 11 and 12 are booleans in JDBC's getTypeInfo but SMALLINT in ODBC, hence their
// true marks. INTERVAL_PRECISION, the 19th, has no counterpart among JDBC's 18 columns.
constexpr LayoutColumn kTypeInfo[] = {
    {"TYPE_NAME", P_TEXT128, 0, false},         {"DATA_TYPE", P_SMALL, 0, false},
    {"COLUMN_SIZE", P_INT, 1, false},           {"LITERAL_PREFIX", P_TEXT128, 1, false},
    {"LITERAL_SUFFIX", P_TEXT128, 1, false},    {"CREATE_PARAMS", P_TEXT128, 1, false},
    {"NULLABLE", P_SMALL, 0, false},            {"CASE_SENSITIVE", P_SMALL, 0, true},
    {"SEARCHABLE", P_SMALL, 0, false},          {"UNSIGNED_ATTRIBUTE", P_SMALL, 1, true},
    {"FIXED_PREC_SCALE", P_SMALL, 0, true},     {"AUTO_UNIQUE_VALUE", P_SMALL, 1, true},
    {"LOCAL_TYPE_NAME", P_TEXT128, 1, false},   {"MINIMUM_SCALE", P_SMALL, 1, false},
    {"MAXIMUM_SCALE", P_SMALL, 1, false},       {"SQL_DATA_TYPE", P_SMALL, 0, false},
    {"SQL_DATETIME_SUB", P_SMALL, 1, false},    {"NUM_PREC_RADIX", P_SMALL, 1, false},
    {"INTERVAL_PRECISION", P_SMALL, 1, false},
};

constexpr LayoutColumn kProcedureColumns[] = {
    {"PROCEDURE_CAT", P_TEXT128, 1, false},   {"PROCEDURE_SCHEM", P_TEXT128, 1, false},
    {"PROCEDURE_NAME", P_TEXT128, 0, false},  {"COLUMN_NAME", P_TEXT128, 0, false},
    {"COLUMN_TYPE", P_SMALL, 0, false},       {"DATA_TYPE", P_SMALL, 0, false},
    {"TYPE_NAME", P_TEXT128, 0, false},       {"COLUMN_SIZE", P_INT, 1, false},
    {"BUFFER_LENGTH", P_INT, 1, false},       {"DECIMAL_DIGITS", P_SMALL, 1, false},
    {"NUM_PREC_RADIX", P_SMALL, 1, false},    {"NULLABLE", P_SMALL, 0, false},
    {"REMARKS", P_TEXT254, 1, false},         {"COLUMN_DEF", P_TEXT254, 1, false},
    {"SQL_DATA_TYPE", P_SMALL, 0, false},     {"SQL_DATETIME_SUB", P_SMALL, 1, false},
    {"CHAR_OCTET_LENGTH", P_INT, 1, false},   {"ORDINAL_POSITION", P_INT, 0, false},
    {"IS_NULLABLE", P_TEXT128, 0, false},
};

// Unlike the other layouts, this one reports every column's nullability as unknown (2).
constexpr LayoutColumn kTables[] = {
    {"TABLE_CAT", P_TEXT128, 2, false},  {"TABLE_SCHEM", P_TEXT128, 2, false},
    {"TABLE_NAME", P_TEXT128, 2, false}, {"TABLE_TYPE", P_TEXT128, 2, false},
    {"REMARKS", P_TEXT254, 2, false},
};

// NON_UNIQUE, column 4, is a boolean in JDBC's getIndexInfo, so its type is sensed.
// ORDINAL_POSITION is a SMALLINT here, while the column and procedure column layouts make it an
// INTEGER.
constexpr LayoutColumn kStatistics[] = {
    {"TABLE_CAT", P_TEXT128, 1, false},        {"TABLE_SCHEM", P_TEXT128, 1, false},
    {"TABLE_NAME", P_TEXT128, 0, false},       {"NON_UNIQUE", P_SMALL, 1, true},
    {"INDEX_QUALIFIER", P_TEXT128, 1, false},  {"INDEX_NAME", P_TEXT128, 1, false},
    {"TYPE", P_SMALL, 0, false},               {"ORDINAL_POSITION", P_SMALL, 1, false},
    {"COLUMN_NAME", P_TEXT128, 1, false},      {"ASC_OR_DESC", P_CHAR1, 1, false},
    {"CARDINALITY", P_INT, 1, false},          {"PAGES", P_INT, 1, false},
    {"FILTER_CONDITION", P_TEXT128, 1, false},
};

// JDBC reserves columns 4 to 6 of getProcedures; ODBC names them as the three counts, so they have
// to stay in place for REMARKS to remain column 7.
constexpr LayoutColumn kProcedures[] = {
    {"PROCEDURE_CAT", P_TEXT128, 1, false},   {"PROCEDURE_SCHEM", P_TEXT128, 1, false},
    {"PROCEDURE_NAME", P_TEXT128, 0, false},  {"NUM_INPUT_PARAMS", P_SMALL, 1, false},
    {"NUM_OUTPUT_PARAMS", P_SMALL, 1, false}, {"NUM_RESULT_SETS", P_SMALL, 1, false},
    {"REMARKS", P_TEXT254, 1, false},         {"PROCEDURE_TYPE", P_SMALL, 1, false},
};

// JDBC's getColumns continues after IS_NULLABLE with columns ODBC does not define; the layout ends
// at 18, so those are not described.
constexpr LayoutColumn kColumns[] = {
    {"TABLE_CAT", P_TEXT128, 1, false},       {"TABLE_SCHEM", P_TEXT128, 1, false},
    {"TABLE_NAME", P_TEXT128, 0, false},      {"COLUMN_NAME", P_TEXT128, 0, false},
    {"DATA_TYPE", P_SMALL, 0, false},         {"TYPE_NAME", P_TEXT128, 0, false},
    {"COLUMN_SIZE", P_INT, 1, false},         {"BUFFER_LENGTH", P_INT, 1, false},
    {"DECIMAL_DIGITS", P_SMALL, 1, false},    {"NUM_PREC_RADIX", P_SMALL, 1, false},
    {"NULLABLE", P_SMALL, 0, false},          {"REMARKS", P_TEXT254, 1, false},
    {"COLUMN_DEF", P_TEXT254, 1, false},      {"SQL_DATA_TYPE", P_SMALL, 0, false},
    {"SQL_DATETIME_SUB", P_SMALL, 1, false},  {"CHAR_OCTET_LENGTH", P_INT, 1, false},
    {"ORDINAL_POSITION", P_INT, 0, false},    {"IS_NULLABLE", P_TEXT128, 0, false},
};

constexpr LayoutColumn kSpecialColumns[] = {
    {"SCOPE", P_SMALL, 1, false},          {"COLUMN_NAME", P_TEXT128, 0, false},
    {"DATA_TYPE", P_SMALL, 0, false},      {"TYPE_NAME", P_TEXT128, 0, false},
    {"COLUMN_SIZE", P_INT, 1, false},      {"BUFFER_LENGTH", P_INT, 1, false},
    {"DECIMAL_DIGITS", P_SMALL, 1, false}, {"PSEUDO_COLUMN", P_SMALL, 1, false},
};

constexpr LayoutColumn kPrimaryKeys[] = {
    {"TABLE_CAT", P_TEXT128, 1, false},  {"TABLE_SCHEM", P_TEXT128, 1, false},
    {"TABLE_NAME", P_TEXT128, 0, false}, {"COLUMN_NAME", P_TEXT128, 0, false},
    {"KEY_SEQ", P_SMALL, 0, false},      {"PK_NAME", P_TEXT128, 1, false},
};

constexpr LayoutColumn kForeignKeys[] = {
    {"PKTABLE_CAT", P_TEXT128, 1, false},   {"PKTABLE_SCHEM", P_TEXT128, 1, false},
    {"PKTABLE_NAME", P_TEXT128, 0, false},  {"PKCOLUMN_NAME", P_TEXT128, 0, false},
    {"FKTABLE_CAT", P_TEXT128, 1, false},   {"FKTABLE_SCHEM", P_TEXT128, 1, false},
    {"FKTABLE_NAME", P_TEXT128, 0, false},  {"FKCOLUMN_NAME", P_TEXT128, 0, false},
    {"KEY_SEQ", P_SMALL, 0, false},         {"UPDATE_RULE", P_SMALL, 1, false},
    {"DELETE_RULE", P_SMALL, 1, false},     {"FK_NAME", P_TEXT128, 1, false},
    {"PK_NAME", P_TEXT128, 1, false},       {"DEFERRABILITY", P_SMALL, 1, false},
};

constexpr LayoutColumn kTablePrivileges[] = {
    {"TABLE_CAT", P_TEXT128, 1, false},  {"TABLE_SCHEM", P_TEXT128, 1, false},
    {"TABLE_NAME", P_TEXT128, 0, false}, {"GRANTOR", P_TEXT128, 1, false},
    {"GRANTEE", P_TEXT128, 0, false},    {"PRIVILEGE", P_TEXT128, 0, false},
    {"IS_GRANTABLE", P_TEXT128, 1, false},
};

// COLUMN_NAME in fourth place moves the grantor and the columns after it one place on from the
// table privileges layout, so the two arrays cannot be shared.
constexpr LayoutColumn kColumnPrivileges[] = {
    {"TABLE_CAT", P_TEXT128, 1, false},   {"TABLE_SCHEM", P_TEXT128, 1, false},
    {"TABLE_NAME", P_TEXT128, 0, false},  {"COLUMN_NAME", P_TEXT128, 0, false},
    {"GRANTOR", P_TEXT128, 1, false},     {"GRANTEE", P_TEXT128, 0, false},
    {"PRIVILEGE", P_TEXT128, 0, false},   {"IS_GRANTABLE", P_TEXT128, 1, false},
};

// A view of one layout array. It owns nothing; the arrays are constants that live as long as the
// program.
struct Layout {
  const LayoutColumn *columns;
  uint16_t count;
};

// Takes the array by reference so that its length is deduced. Adding a column to a layout
// therefore changes the count without a second edit.
template <size_t N>
constexpr Layout Of(const LayoutColumn (&columns)[N]) {
  return {columns, static_cast<uint16_t>(N)};
}

// Indexed by catalog kind.
constexpr Layout kLayouts[] = {
    {nullptr, 0},              Of(kTypeInfo),        Of(kProcedureColumns),
    Of(kTables),               Of(kStatistics),      Of(kProcedures),
    Of(kColumns),              Of(kSpecialColumns),  Of(kPrimaryKeys),
    Of(kForeignKeys),          Of(kTablePrivileges), Of(kColumnPrivileges),
};
// Catches a kind added without a layout, or the reverse. It compares only the number of rows, so
// the order of kLayouts still has to follow the ACK_ constants by hand.
static_assert(sizeof kLayouts / sizeof kLayouts[0] == ACK_COLUMN_PRIVILEGES + 1);

// The descriptor holds the updatable attribute plus one, so unknown (2) goes in as 3.
constexpr uint32_t kUpdatableUnknown = 2 + 1;  // SQL_ATTR_READWRITE_UNKNOWN, stored + 1

// Text columns: column and display size stay the ODBC ones, but the buffer
// holds the longest encoding of that many characters (four UTF-8 bytes, or
// a surrogate pair, per character) so that no name is cut by the fetch.
void SetText(ColDesc *d, int32_t size, bool wide) {
  // The connection's width picks the SQL type here and the buffer type below together; a wide SQL
  // type with a narrow buffer would describe one encoding and fetch another.
  d->sqlType = wide ? SQL_WVARCHAR : SQL_VARCHAR;
  d->columnSize = size;
  d->displaySize = size;
  d->bufferType = wide ? BT_WSTR : BT_CSTR;
  // The added 1 leaves room for the terminator. A 128-character column gets 257 when wide and 513
  // when narrow; a 254-character one gets 509 and 1017.
  d->bufferLength = wide ? 2 * size + 1 : 4 * size + 1;
}

// Fills the type, size and buffer fields of one descriptor from its profile. Name, decimal digits
// and flags are left to the caller. Only the two text profiles look at the wide argument.
void SetProfile(ColDesc *d, Profile profile, bool wide) {
  switch (profile) {
    case P_TEXT128:
      SetText(d, 128, wide);
      break;
    case P_TEXT254:
      SetText(d, 254, wide);
      break;
    case P_SMALL:
      d->sqlType = SQL_SMALLINT;
      d->columnSize = 5;
      // One more than the five digits, for the sign: "-32768" is six characters.
      d->displaySize = 6;
      d->bufferType = BT_I16;
      d->bufferLength = 2;
      break;
    case P_INT:
      d->sqlType = SQL_INTEGER;
      // Ten digits, and eleven characters shown, as in "-2147483648".
      d->columnSize = 10;
      d->displaySize = 11;
      d->bufferType = BT_I32;
      d->bufferLength = 4;
      break;
    case P_CHAR1:
      d->sqlType = SQL_VARCHAR;
      d->columnSize = 1;
      d->displaySize = 1;
      d->bufferType = BT_CSTR;
      // One narrow character and its terminator. The text rule of four bytes per character is not
      // applied to this column.
      d->bufferLength = 2;
      break;
  }
  // Runs after the switch so that the 16-bit copy agrees with whichever SQL type was chosen above.
  d->sqlType16 = static_cast<int16_t>(d->sqlType);
}

// A SMALLINT column that the JDBC result delivers as another type (boolean
// or bit) is read through a one-byte buffer; its SQL type stays SMALLINT.
void SenseBoolean(AgentStmtRec *stmt, ColDesc *d, int32_t column, int32_t resultColumns) {
  // Without result metadata, or when the JDBC result has fewer columns than the layout, there is
  // no type to ask for, and the SMALLINT buffer set by the profile stays.
  if (stmt->jRsmd == nullptr || column > resultColumns) return;
  int32_t javaType = 0;
  // A failed type query is not fatal to the layout: the column keeps its two-byte buffer.
  if (JC_RsmdGetColumnType(stmt, stmt->jRsmd, column, &javaType) != 0) return;
  if (javaType == JTYPE_SMALLINT) return;
  d->bufferType = BT_BIT;
  d->bufferLength = 1;
}

}  // namespace

// Describes a catalog result from the layout of its kind and marks the statement as described.
// resultColumns is the number of columns the JDBC result really has; it only limits which columns
// may be sensed and does not change how many are described.
int JDBC_LayoutBuild(AgentStmtRec *stmt, int32_t kind, int32_t resultColumns) {
  // A kind outside the table leaves the statement untouched and still answers 0. The check also
  // keeps the index below within kLayouts and away from its empty first row.
  if (kind <= ACK_NONE || kind > ACK_COLUMN_PRIVILEGES) return 0;
  const Layout &layout = kLayouts[kind];
  auto *cols = static_cast<ColDesc *>(s_alloc(layout.count, sizeof(ColDesc)));
  // Read once for the whole layout, so that all its text columns share one encoding.
  const bool wide = stmt->wide != 0;
  for (uint16_t i = 0; i < layout.count; ++i) {
    const LayoutColumn &c = layout.columns[i];
    ColDesc *d = &cols[i];
    strncpy(d->name, c.name, sizeof d->name - 1);
    SetProfile(d, c.profile, wide);
    d->decimalDigits = 0;
    // The shift binds tighter than the or: nullability sits in the low bits and the value 3 above
    // it at kColDescUpdatableShift.
    d->flags = c.nullable | kUpdatableUnknown << kColDescUpdatableShift;
    // Has to follow SetProfile, which would overwrite the one-byte buffer again. The loop index
    // starts at 0 and JDBC columns at 1, hence i + 1.
    if (c.maybeBoolean) SenseBoolean(stmt, d, i + 1, resultColumns);
  }
  // Count, array and described flag are set together after the array is filled, so the statement
  // does not point at half-built descriptors.
  stmt->colCount = layout.count;
  stmt->cols = cols;
  stmt->flags |= ASF_DESCRIBED;
  return 0;
}

// This and the functions below fix the kind and pass on n, the JDBC result's column count. It
// matters only for type info and statistics, whose layouts are the ones with columns to sense.
int JDBC_LayoutTypeInfo(AgentStmtRec *s, int32_t n) { return JDBC_LayoutBuild(s, ACK_TYPE_INFO, n); }
int JDBC_LayoutProcedureColumns(AgentStmtRec *s, int32_t n) {
  return JDBC_LayoutBuild(s, ACK_PROCEDURE_COLUMNS, n);
}
int JDBC_LayoutTables(AgentStmtRec *s, int32_t n) { return JDBC_LayoutBuild(s, ACK_TABLES, n); }
int JDBC_LayoutStatistics(AgentStmtRec *s, int32_t n) { return JDBC_LayoutBuild(s, ACK_STATISTICS, n); }
int JDBC_LayoutProcedures(AgentStmtRec *s, int32_t n) { return JDBC_LayoutBuild(s, ACK_PROCEDURES, n); }
int JDBC_LayoutColumns(AgentStmtRec *s, int32_t n) { return JDBC_LayoutBuild(s, ACK_COLUMNS, n); }
int JDBC_LayoutSpecialColumns(AgentStmtRec *s, int32_t n) {
  return JDBC_LayoutBuild(s, ACK_SPECIAL_COLUMNS, n);
}
int JDBC_LayoutPrimaryKeys(AgentStmtRec *s, int32_t n) { return JDBC_LayoutBuild(s, ACK_PRIMARY_KEYS, n); }
int JDBC_LayoutForeignKeys(AgentStmtRec *s, int32_t n) { return JDBC_LayoutBuild(s, ACK_FOREIGN_KEYS, n); }
int JDBC_LayoutTablePrivileges(AgentStmtRec *s, int32_t n) {
  return JDBC_LayoutBuild(s, ACK_TABLE_PRIVILEGES, n);
}
int JDBC_LayoutColumnPrivileges(AgentStmtRec *s, int32_t n) {
  return JDBC_LayoutBuild(s, ACK_COLUMN_PRIVILEGES, n);
}
