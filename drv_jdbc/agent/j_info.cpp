// Agent information: DRV_GetInfo, DRV_GetOpTable, the capability mask and
// the scalar-function and conversion answers (see j_info.h).
#include "drv_jdbc/agent/j_info.h"

#include <sqlext.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_functable.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "drv_jdbc/wrap/j_wrap_meta.h"
#include "resources/strings.h"
#include "util/errnums.h"
#include "util/hash.h"
#include "util/heap.h"
#include "util/sqltype_map.h"
#include "util/str.h"

namespace {

constexpr jint kFrameSize = 64;
constexpr int32_t kTextMax = 4096;  // text answers of Java calls are read into this
constexpr int32_t kValidWaitSeconds = 2;  // how long AGENT_CONN_VALID waits for the database

std::atomic<bool> g_cursorLayerInstalled{false};

// The operator table of kind 1: SQL type, a length, SQL_CVT_* mask.
constexpr OpTableRow kOpRows[] = {
    {SQL_CHAR, 32767, 0x2A31FE}, {SQL_SMALLINT, 0, 0x2821FE}, {SQL_INTEGER, 0, 0x2821FE},
    {SQL_REAL, 0, 0x2821FE},     {SQL_DOUBLE, 0, 0x2821FE},   {SQL_TIME, 0, 0x282400},
    {SQL_DATE, 0, 0x282200},     {SQL_TIMESTAMP, 0, 0x282800}, {SQL_BINARY, 65533, 0x2A3000},
};

// The conversion table: target SQL type and its SQL_CVT bit. Asked of the
// back end as the java.sql.Types code the type mapping gives each (the
// date-time types once, by their ODBC 3 codes); the wide types, which
// travel as their narrow twins, only in the Unicode build.
struct ConvertRow {
  int16_t sqlType;
  uint32_t bit;
};
constexpr ConvertRow kConvertRows[] = {
    {SQL_BIT, SQL_CVT_BIT},
    {SQL_TINYINT, SQL_CVT_TINYINT},
    {SQL_SMALLINT, SQL_CVT_SMALLINT},
    {SQL_INTEGER, SQL_CVT_INTEGER},
    {SQL_BIGINT, SQL_CVT_BIGINT},
    {SQL_FLOAT, SQL_CVT_FLOAT},
    {SQL_REAL, SQL_CVT_REAL},
    {SQL_DOUBLE, SQL_CVT_DOUBLE},
    {SQL_NUMERIC, SQL_CVT_NUMERIC},
    {SQL_DECIMAL, SQL_CVT_DECIMAL},
    {SQL_CHAR, SQL_CVT_CHAR},
    {SQL_VARCHAR, SQL_CVT_VARCHAR},
    {SQL_LONGVARCHAR, SQL_CVT_LONGVARCHAR},
    {SQL_TYPE_DATE, SQL_CVT_DATE},
    {SQL_TYPE_TIME, SQL_CVT_TIME},
    {SQL_TYPE_TIMESTAMP, SQL_CVT_TIMESTAMP},
    {SQL_BINARY, SQL_CVT_BINARY},
    {SQL_VARBINARY, SQL_CVT_VARBINARY},
    {SQL_LONGVARBINARY, SQL_CVT_LONGVARBINARY},
    {SQL_WCHAR, SQL_CVT_WCHAR},
    {SQL_WVARCHAR, SQL_CVT_WVARCHAR},
    {SQL_WLONGVARCHAR, SQL_CVT_WLONGVARCHAR},
};

// Source type of each item from SQL_CONVERT_BIGINT to SQL_CONVERT_LONGVARBINARY.
constexpr int16_t kConvertSources[] = {
    SQL_BIGINT,  SQL_BINARY,   SQL_BIT,           SQL_CHAR,          SQL_TYPE_DATE, SQL_DECIMAL,   SQL_DOUBLE,
    SQL_FLOAT,   SQL_INTEGER,  SQL_LONGVARCHAR,   SQL_NUMERIC,       SQL_REAL,      SQL_SMALLINT,  SQL_TYPE_TIME,
    SQL_TYPE_TIMESTAMP, SQL_TINYINT, SQL_VARBINARY, SQL_VARCHAR, SQL_LONGVARBINARY};
static_assert(std::size(kConvertSources) == SQL_CONVERT_LONGVARBINARY - SQL_CONVERT_BIGINT + 1);

// The source type of a SQL_CONVERT_* item; 0 for another item.
int16_t ConvertSource(uint32_t item) {
  if (item >= SQL_CONVERT_BIGINT && item <= SQL_CONVERT_LONGVARBINARY) return kConvertSources[item - SQL_CONVERT_BIGINT];
  switch (item) {
    case SQL_CONVERT_WCHAR: return SQL_WCHAR;
    case SQL_CONVERT_WVARCHAR: return SQL_WVARCHAR;
    case SQL_CONVERT_WLONGVARCHAR: return SQL_WLONGVARCHAR;
    default: return 0;
  }
}

// What one DRV_GetInfo call answers; the value kind of the code picks one.
struct Answer {
  int32_t number = 0;
  const char *text = "";
  int error = 0;  // the error of the last Java call behind the item
  char buffer[kTextMax];
};

// Copies the answer out by the code's value kind.
int Deliver(uint32_t code, const Answer &answer, void *buffer, int32_t bufferLength, uint16_t *outLength) {
  switch (agent_CodeKind(code)) {
    case AGK_TEXT:
      (void)str_CopyOut(answer.text, static_cast<char *>(buffer), static_cast<uint16_t>(bufferLength), outLength);
      return 0;
    case AGK_INT:
      if (outLength != nullptr) *outLength = 4;
      if (buffer != nullptr) std::memcpy(buffer, &answer.number, sizeof answer.number);
      return 0;
    default: return ERR_NOT_SUPPORTED;
  }
}

// --- DatabaseMetaData chains ----------------------------------------------------------

// Getter calls of one item on the connection's DatabaseMetaData. Every call
// leaves its error in the answer, so the item ends with the error of the
// last getter it called; a failing getter counts as false.
class Metadata {
 public:
  Metadata(AgentConnRec *conn, Answer *answer) : conn_(conn), answer_(answer) {}

  bool Bool(const char *method) {
    uint8_t value = 0;
    answer_->error = JC_DbmdGetBoolInfo(conn_, conn_->metaData, method, &value);
    return answer_->error == 0 && value != 0;
  }
  void Int(const char *method) {
    int32_t value = 0;
    answer_->error = JC_DbmdGetIntInfo(conn_, conn_->metaData, method, &value);
    answer_->number = answer_->error == 0 ? value : 0;
  }
  void Text(const char *method) {
    answer_->buffer[0] = '\0';
    answer_->error = JC_DbmdGetStringInfo(conn_, conn_->metaData, method, answer_->buffer, kTextMax);
    answer_->text = answer_->buffer;
  }
  void YesNo(const char *method) { answer_->text = Bool(method) ? "Y" : "N"; }
  // The value of the first getter that answers true, else the last value.
  struct Step {
    const char *method;
    int32_t value;
  };
  void First(std::initializer_list<Step> steps, int32_t otherwise) {
    answer_->number = otherwise;
    for (const Step &step : steps) {
      if (Bool(step.method)) {
        answer_->number = step.value;
        return;
      }
    }
  }
  // The OR of the bits of every getter that answers true.
  void Or(std::initializer_list<Step> steps) {
    answer_->number = 0;
    for (const Step &step : steps) {
      if (Bool(step.method)) answer_->number |= step.value;
    }
  }
  // One of the five supports...In... families of SQL_SCHEMA_USAGE and
  // SQL_CATALOG_USAGE.
  void Usage(const char *prefix) {
    static const Step kSuffixes[] = {{"DataManipulation", 1},
                                     {"ProcedureCalls", 2},
                                     {"TableDefinitions", 4},
                                     {"IndexDefinitions", 8},
                                     {"PrivilegeDefinitions", 16}};
    answer_->number = 0;
    for (const Step &suffix : kSuffixes) {
      char method[64];
      std::strcpy(method, prefix);
      std::strcat(method, suffix.method);
      if (Bool(method)) answer_->number |= suffix.value;
    }
  }
  void Functions(const char *method, int32_t category) {
    Text(method);
    answer_->number = answer_->error == 0
                          ? static_cast<int32_t>(JDBC_ScalarFunctionBits(answer_->buffer, conn_->functionNames, category))
                          : 0;
    answer_->text = "";
  }

 private:
  AgentConnRec *conn_;
  Answer *answer_;
};

bool ScrollingPromised() { return g_cursorLayerInstalled.load(std::memory_order_acquire); }

// What the back end's SQL grammar is known to hold, from its metadata:
// the SQL-92 level it reports; and, for a JDBC 4 or later driver at SQL-92
// Entry level, the Core of SQL:2003 that JDBC 4 is written against (its
// metadata speaks SQL:2003 keywords and SQLSTATEs): CAST (F201), CASE with
// NULLIF and COALESCE (F261), and inner, left and right joins (F041).
struct SqlLevel {
  bool entry = false;
  bool core2003 = false;
  bool intermediate = false;
  bool full = false;
};

SqlLevel LevelOf(Metadata &md, AgentConnRec *conn, Answer *a) {
  SqlLevel level;
  level.full = md.Bool("supportsANSI92FullSQL");
  level.intermediate = level.full || md.Bool("supportsANSI92IntermediateSQL");
  level.entry = level.intermediate || md.Bool("supportsANSI92EntryLevelSQL");
  int32_t major = 0;
  a->error = JC_DbmdGetIntInfo(conn, conn->metaData, "getJDBCMajorVersion", &major);
  level.core2003 = level.entry && a->error == 0 && major >= 4;
  return level;
}

// The statement and grammar masks: what the DatabaseMetaData says the back
// end does, and what the SQL level it reports guarantees. Only what every
// back end of that level runs is claimed: the plain DROP TABLE and DROP
// VIEW (Derby takes no RESTRICT or CASCADE there), DROP SCHEMA with
// RESTRICT (Derby takes no other form). ERR_NOT_SUPPORTED for another item.
int SqlCapability(AgentConnRec *conn, uint32_t item, Answer *a) {
  Metadata md(conn, a);
  uint32_t bits = 0;
  switch (item) {
    case SQL_CREATE_TABLE: {
      const SqlLevel level = LevelOf(md, conn, a);
      if (level.entry) bits |= SQL_CT_CREATE_TABLE | SQL_CT_COLUMN_CONSTRAINT | SQL_CT_COLUMN_DEFAULT | SQL_CT_TABLE_CONSTRAINT;
      if (level.intermediate) bits |= SQL_CT_CONSTRAINT_NAME_DEFINITION;
      break;
    }
    case SQL_CREATE_VIEW: {
      const SqlLevel level = LevelOf(md, conn, a);
      if (level.entry) bits |= SQL_CV_CREATE_VIEW;
      if (level.intermediate) bits |= SQL_CV_CHECK_OPTION;
      break;
    }
    case SQL_DROP_TABLE:
    case SQL_DROP_VIEW: {
      const SqlLevel level = LevelOf(md, conn, a);
      // SQL_DT_* and SQL_DV_* have the same bits.
      if (level.entry) bits |= SQL_DT_DROP_TABLE;
      if (level.intermediate) bits |= SQL_DT_RESTRICT | SQL_DT_CASCADE;
      break;
    }
    case SQL_CREATE_SCHEMA:
      if (md.Bool("supportsSchemasInTableDefinitions")) bits |= SQL_CS_CREATE_SCHEMA;
      break;
    case SQL_DROP_SCHEMA:
      if (md.Bool("supportsSchemasInTableDefinitions")) bits |= SQL_DS_DROP_SCHEMA | SQL_DS_RESTRICT;
      break;
    case SQL_DDL_INDEX:
      // JDBC has no getter for it; every back end whose indexes
      // getIndexInfo lists creates and drops them by name.
      bits = SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX;
      break;
    case SQL_ALTER_TABLE:
      if (md.Bool("supportsAlterTableWithAddColumn"))
        bits |= SQL_AT_ADD_COLUMN | SQL_AT_ADD_COLUMN_SINGLE | SQL_AT_ADD_COLUMN_DEFAULT;
      if (md.Bool("supportsAlterTableWithDropColumn")) bits |= SQL_AT_DROP_COLUMN;
      break;
    case SQL_SQL92_PREDICATES: {
      const SqlLevel level = LevelOf(md, conn, a);
      if (level.entry)
        bits |= SQL_SP_EXISTS | SQL_SP_ISNOTNULL | SQL_SP_ISNULL | SQL_SP_LIKE | SQL_SP_IN | SQL_SP_BETWEEN |
                SQL_SP_COMPARISON | SQL_SP_QUANTIFIED_COMPARISON;
      if (level.full)
        bits |= SQL_SP_MATCH_FULL | SQL_SP_MATCH_PARTIAL | SQL_SP_MATCH_UNIQUE_FULL | SQL_SP_MATCH_UNIQUE_PARTIAL |
                SQL_SP_OVERLAPS | SQL_SP_UNIQUE;
      break;
    }
    case SQL_SQL92_RELATIONAL_JOIN_OPERATORS: {
      const SqlLevel level = LevelOf(md, conn, a);
      const bool full = md.Bool("supportsFullOuterJoins");
      const bool limited = full || md.Bool("supportsLimitedOuterJoins");
      if (level.core2003 || limited) bits |= SQL_SRJO_INNER_JOIN | SQL_SRJO_LEFT_OUTER_JOIN | SQL_SRJO_RIGHT_OUTER_JOIN;
      if (full || level.intermediate) bits |= SQL_SRJO_FULL_OUTER_JOIN;
      if (level.intermediate)
        bits |= SQL_SRJO_CROSS_JOIN | SQL_SRJO_NATURAL_JOIN | SQL_SRJO_EXCEPT_JOIN | SQL_SRJO_INTERSECT_JOIN;
      // UNION JOIN left SQL with SQL:2003; no back end is held to it.
      if (level.full) bits |= SQL_SRJO_CORRESPONDING_CLAUSE;
      break;
    }
    case SQL_SQL92_VALUE_EXPRESSIONS: {
      const SqlLevel level = LevelOf(md, conn, a);
      if (level.core2003 || level.intermediate) bits |= SQL_SVE_CASE | SQL_SVE_CAST | SQL_SVE_COALESCE | SQL_SVE_NULLIF;
      break;
    }
    default: return ERR_NOT_SUPPORTED;
  }
  a->number = static_cast<int32_t>(bits);
  return 0;
}

// Group 4: the SQLGetInfo items. 1 for an item this agent does not answer.
int GetInfoItem(AgentConnRec *conn, uint32_t item, Answer *a) {
  Metadata md(conn, a);
  auto number = [a](int32_t value) {
    a->number = value;
    return 0;
  };
  auto text = [a](const char *value) {
    a->text = value;
    return 0;
  };
  const bool scrolling = ScrollingPromised();
  if (const int16_t source = ConvertSource(item); source != 0) {
    a->number = static_cast<int32_t>(JDBC_ConvertBits(conn, &a->error, source));
    return 0;
  }
  if (const int rc = SqlCapability(conn, item, a); rc != ERR_NOT_SUPPORTED) return rc;
  switch (item) {
    case SQL_MAX_DRIVER_CONNECTIONS: md.Int("getMaxConnections"); return 0;
    case SQL_MAX_CONCURRENT_ACTIVITIES:
      if (conn->multipleActiveStmts != 0) return number(0);
      md.Int("getMaxStatements");
      return 0;
    case SQL_DATA_SOURCE_NAME: return text(" ");
    case SQL_DRIVER_HDBC:
    case SQL_DRIVER_HENV:
    case SQL_DRIVER_HSTMT: return number(0);
    case SQL_DRIVER_NAME: return text(zora_IsUnicodeBuild() ? "libzoradrvu.so" : "libzoradrv.so");
    case SQL_DRIVER_VER: return text(RES_DRIVER_VER_TEXT);
    case SQL_FETCH_DIRECTION: return number(scrolling ? 191 : SQL_FD_FETCH_NEXT);
    case SQL_ODBC_API_CONFORMANCE: return number(1);
    case SQL_ODBC_VER: return text("03.50.0000");
    case SQL_ROW_UPDATES: return text("N");
    case SQL_ODBC_SAG_CLI_CONFORMANCE: return number(1);
    case SQL_SERVER_NAME: md.Text("getDatabaseProductName"); return 0;
    case SQL_SEARCH_PATTERN_ESCAPE: return text("");
    case SQL_ODBC_SQL_CONFORMANCE: md.First({{"supportsExtendedSQLGrammar", 2}, {"supportsCoreSQLGrammar", 1}}, 0); return 0;
    case SQL_DATABASE_NAME: return text("");
    case SQL_DBMS_NAME:
      if (conn->options.SqlDbmsName != nullptr && conn->options.SqlDbmsName[0] != '\0') {
        return text(conn->options.SqlDbmsName);
      }
      md.Text("getDatabaseProductName");
      return 0;
    case SQL_DBMS_VER: md.Text("getDatabaseProductVersion"); return 0;
    case SQL_ACCESSIBLE_TABLES: md.YesNo("allTablesAreSelectable"); return 0;
    case SQL_ACCESSIBLE_PROCEDURES: md.YesNo("allProceduresAreCallable"); return 0;
    case SQL_PROCEDURES: md.YesNo("supportsStoredProcedures"); return 0;
    case SQL_CONCAT_NULL_BEHAVIOR: return number(md.Bool("nullPlusNonNullIsNull") ? 0 : 1);
    case SQL_CURSOR_COMMIT_BEHAVIOR:
      md.First({{"supportsOpenCursorsAcrossCommit", 2}, {"supportsOpenStatementsAcrossCommit", 1}}, 0);
      return 0;
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
      md.First({{"supportsOpenCursorsAcrossRollback", 2}, {"supportsOpenStatementsAcrossRollback", 1}}, 0);
      return 0;
    case SQL_DATA_SOURCE_READ_ONLY: md.YesNo("isReadOnly"); return 0;
    case SQL_DEFAULT_TXN_ISOLATION: md.Int("getDefaultTransactionIsolation"); return 0;
    case SQL_EXPRESSIONS_IN_ORDERBY: md.YesNo("supportsExpressionsInOrderBy"); return 0;
    case SQL_IDENTIFIER_CASE:
      md.First({{"storesUpperCaseIdentifiers", 1},
                {"storesLowerCaseIdentifiers", 2},
                {"storesMixedCaseIdentifiers", 4},
                {"supportsMixedCaseIdentifiers", 3}},
               0);
      return 0;
    case SQL_IDENTIFIER_QUOTE_CHAR:
      if (conn->options.JetNoSupportOfQuotedIdentifier != 0) return text(" ");
      md.Text("getIdentifierQuoteString");
      return 0;
    case SQL_MAX_COLUMN_NAME_LEN: md.Int("getMaxColumnNameLength"); return 0;
    case SQL_MAX_CURSOR_NAME_LEN: md.Int("getMaxCursorNameLength"); return 0;
    case SQL_MAX_SCHEMA_NAME_LEN: md.Int("getMaxSchemaNameLength"); return 0;
    case SQL_MAX_PROCEDURE_NAME_LEN: md.Int("getMaxProcedureNameLength"); return 0;
    case SQL_MAX_CATALOG_NAME_LEN: md.Int("getMaxCatalogNameLength"); return 0;
    case SQL_MAX_TABLE_NAME_LEN: md.Int("getMaxTableNameLength"); return 0;
    case SQL_MULT_RESULT_SETS: md.YesNo("supportsMultipleResultSets"); return 0;
    case SQL_MULTIPLE_ACTIVE_TXN: md.YesNo("supportsMultipleTransactions"); return 0;
    case SQL_OUTER_JOINS: md.YesNo("supportsOuterJoins"); return 0;
    case SQL_SCHEMA_TERM: md.Text("getSchemaTerm"); return 0;
    case SQL_PROCEDURE_TERM: md.Text("getProcedureTerm"); return 0;
    case SQL_CATALOG_NAME_SEPARATOR: md.Text("getCatalogSeparator"); return 0;
    case SQL_CATALOG_TERM: md.Text("getCatalogTerm"); return 0;
    case SQL_SCROLL_CONCURRENCY: return number(scrolling ? 11 : SQL_SCCO_READ_ONLY);
    case SQL_SCROLL_OPTIONS: return number(scrolling ? JDBC_ScrollOptions(conn) : SQL_SO_FORWARD_ONLY);
    case SQL_TABLE_TERM: return text("Table");
    case SQL_TXN_CAPABLE:
      md.First({{"dataDefinitionIgnoredInTransactions", 4},
                {"dataDefinitionCausesTransactionCommit", 3},
                {"supportsDataDefinitionAndDataManipulationTransactions", 2},
                {"supportsDataManipulationTransactionsOnly", 1}},
               0);
      return 0;
    case SQL_USER_NAME: md.Text("getUserName"); return 0;
    case SQL_CONVERT_FUNCTIONS: return number(md.Bool("supportsConvert") ? 1 : 0);
    case SQL_NUMERIC_FUNCTIONS: md.Functions("getNumericFunctions", 1); return 0;
    case SQL_STRING_FUNCTIONS: md.Functions("getStringFunctions", 2); return 0;
    case SQL_SYSTEM_FUNCTIONS: md.Functions("getSystemFunctions", 3); return 0;
    case SQL_TIMEDATE_FUNCTIONS: md.Functions("getTimeDateFunctions", 4); return 0;
    case SQL_TXN_ISOLATION_OPTION: {
      a->number = 0;
      for (int32_t level : {8, 4, 2, 1}) {
        uint8_t supported = 0;
        a->error = JC_DbmdSupportsTransactionIsolationLevel(conn, conn->metaData, level, &supported);
        if (a->error == 0 && supported != 0) a->number |= level;
      }
      return 0;
    }
    case SQL_INTEGRITY: md.YesNo("supportsIntegrityEnhancementFacility"); return 0;
    case SQL_CORRELATION_NAME: return number(md.Bool("supportsTableCorrelationNames") ? 2 : 0);
    case SQL_NON_NULLABLE_COLUMNS: return number(md.Bool("supportsNonNullableColumns") ? 1 : 0);
    case SQL_DRIVER_HLIB: return number(0);
    case SQL_DRIVER_ODBC_VER: return text("03.50");
    case SQL_LOCK_TYPES: return number(scrolling ? 1 : 0);
    case SQL_POS_OPERATIONS: return number(scrolling ? 31 : 0);
    case SQL_POSITIONED_STATEMENTS:
      md.Or({{"supportsPositionedDelete", 1}, {"supportsPositionedUpdate", 2}, {"supportsSelectForUpdate", 4}});
      return 0;
    case SQL_GETDATA_EXTENSIONS:
      // A bound column is read again from the value's start (SQL_GD_BOUND).
      return number(scrolling ? SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BLOCK | SQL_GD_BOUND
                              : SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND);
    case SQL_BOOKMARK_PERSISTENCE: return number(scrolling ? 74 : 0);
    case SQL_STATIC_SENSITIVITY: return number(0);
    case SQL_FILE_USAGE: md.First({{"usesLocalFiles", 2}, {"usesLocalFilePerTable", 1}}, 0); return 0;
    case SQL_NULL_COLLATION:
      md.First({{"nullsAreSortedAtEnd", 4}, {"nullsAreSortedAtStart", 2}, {"nullsAreSortedLow", 1}}, 0);
      return 0;
    case SQL_COLUMN_ALIAS: md.YesNo("supportsColumnAliasing"); return 0;
    case SQL_GROUP_BY:
      md.First({{"supportsGroupByUnrelated", 3}, {"supportsGroupByBeyondSelect", 2}, {"supportsGroupBy", 1}}, 0);
      return 0;
    case SQL_KEYWORDS: md.Text("getSQLKeywords"); return 0;
    case SQL_ORDER_BY_COLUMNS_IN_SELECT: return text(md.Bool("supportsOrderByUnrelated") ? "N" : "Y");
    case SQL_SCHEMA_USAGE: md.Usage("supportsSchemasIn"); return 0;
    case SQL_CATALOG_USAGE: md.Usage("supportsCatalogsIn"); return 0;
    case SQL_QUOTED_IDENTIFIER_CASE:
      md.First({{"storesMixedCaseQuotedIdentifiers", 4},
                {"storesLowerCaseQuotedIdentifiers", 2},
                {"storesUpperCaseQuotedIdentifiers", 1}},
               3);
      return 0;
    case SQL_SPECIAL_CHARACTERS: md.Text("getExtraNameCharacters"); return 0;
    case SQL_SUBQUERIES:
      md.Or({{"supportsCorrelatedSubqueries", 16},
             {"supportsSubqueriesInQuantifieds", 8},
             {"supportsSubqueriesInIns", 4},
             {"supportsSubqueriesInExists", 2},
             {"supportsSubqueriesInComparisons", 1}});
      return 0;
    case SQL_UNION: md.Or({{"supportsUnionAll", 2}, {"supportsUnion", 1}}); return 0;
    case SQL_MAX_COLUMNS_IN_GROUP_BY: md.Int("getMaxColumnsInGroupBy"); return 0;
    case SQL_MAX_COLUMNS_IN_INDEX: md.Int("getMaxColumnsInIndex"); return 0;
    case SQL_MAX_COLUMNS_IN_ORDER_BY: md.Int("getMaxColumnsInOrderBy"); return 0;
    case SQL_MAX_COLUMNS_IN_SELECT: md.Int("getMaxColumnsInSelect"); return 0;
    case SQL_MAX_COLUMNS_IN_TABLE: md.Int("getMaxColumnsInTable"); return 0;
    case SQL_MAX_INDEX_SIZE: md.Int("getMaxIndexLength"); return 0;
    case SQL_MAX_ROW_SIZE_INCLUDES_LONG: md.YesNo("doesMaxRowSizeIncludeBlobs"); return 0;
    case SQL_MAX_ROW_SIZE: md.Int("getMaxRowSize"); return 0;
    case SQL_MAX_STATEMENT_LEN: md.Int("getMaxStatementLength"); return 0;
    case SQL_MAX_TABLES_IN_SELECT: md.Int("getMaxTablesInSelect"); return 0;
    case SQL_MAX_USER_NAME_LEN: md.Int("getMaxUserNameLength"); return 0;
    case SQL_MAX_CHAR_LITERAL_LEN: md.Int("getMaxCharLiteralLength"); return 0;
    case SQL_TIMEDATE_ADD_INTERVALS:
    case SQL_TIMEDATE_DIFF_INTERVALS: return number(0);
    case SQL_NEED_LONG_DATA_LEN: return text("Y");
    case SQL_MAX_BINARY_LITERAL_LEN: md.Int("getMaxBinaryLiteralLength"); return 0;
    case SQL_LIKE_ESCAPE_CLAUSE: md.YesNo("supportsLikeEscapeClause"); return 0;
    case SQL_CATALOG_LOCATION: return number(md.Bool("isCatalogAtStart") ? 1 : 2);
    case SQL_OJ_CAPABILITIES:
    case INFO_OJ_CAPABILITIES_V2: md.First({{"supportsFullOuterJoins", 63}, {"supportsLimitedOuterJoins", 51}}, 0); return 0;
    case SQL_ACTIVE_ENVIRONMENTS: return number(1);
    case SQL_ALTER_DOMAIN: return number(0);
    case SQL_SQL_CONFORMANCE:
      md.First({{"supportsANSI92FullSQL", 8}, {"supportsANSI92IntermediateSQL", 4}, {"supportsANSI92EntryLevelSQL", 1}},
               0);
      return 0;
    // Each mask names only what its cursor type serves: a dynamic cursor
    // fetches FIRST, LAST and ABSOLUTE (SQL_CA1_ABSOLUTE) but keeps no
    // bookmarks; SQLBulkOperations(SQL_ADD) needs none. A mixed cursor is
    // reported under the keyset-driven masks: asked for bookmarks it runs
    // keyset-driven over the whole result.
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1: return number(scrolling ? 0x11E47 : 0);
    // SQL_ATTR_MAX_ROWS limits the forward-only and static cursors only
    // (SQL_CA2_MAX_ROWS_SELECT); only they count their rows at the
    // execution (SQL_CA2_CRC_EXACT): a keyset-driven cursor does, but the
    // mixed one reported with it does not.
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2: return number(scrolling ? 0x407B : 0);
    // A forward-only cursor takes no SQLSetPos.
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1: return number(SQL_CA1_NEXT);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2: return number(scrolling ? 0x4083 : SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT);
    case SQL_INDEX_KEYWORDS:
    case SQL_INFO_SCHEMA_VIEWS: return number(0);
    case SQL_KEYSET_CURSOR_ATTRIBUTES1: return number(scrolling ? 0xF1E4F : 0);
    // A keyset-driven cursor keeps a deleted row's place (a hole): no
    // SQL_CA2_SENSITIVITY_DELETIONS.
    case SQL_KEYSET_CURSOR_ATTRIBUTES2: return number(scrolling ? 0x404B : 0);
    case SQL_ODBC_INTERFACE_CONFORMANCE: return number(1);
    case SQL_PARAM_ARRAY_ROW_COUNTS: return number(2);
    case SQL_PARAM_ARRAY_SELECTS: return number(1);
    case SQL_SQL92_ROW_VALUE_CONSTRUCTOR: return number(9);
    case SQL_STATIC_CURSOR_ATTRIBUTES1: return number(scrolling ? 0xF064F : 0);
    case SQL_STATIC_CURSOR_ATTRIBUTES2: return number(scrolling ? 0x508B : 0);
    case SQL_AGGREGATE_FUNCTIONS: return number(0x40);
    case SQL_INSERT_STATEMENT: return number(7);
    case SQL_XOPEN_CLI_YEAR: return text("");
    case SQL_CURSOR_SENSITIVITY: return number(0);
    case SQL_DESCRIBE_PARAMETER: return text("Y");
    case SQL_CATALOG_NAME: return text("Y");
    case SQL_COLLATION_SEQ: return text("");
    case SQL_MAX_IDENTIFIER_LEN: return number(30);
    case SQL_ASYNC_MODE: return number(2);
    case SQL_MAX_ASYNC_CONCURRENT_STATEMENTS: return number(0);
    default: break;
  }
  // SQL_DATETIME_LITERALS .. SQL_DROP_VIEW, SQL_SQL92_DATETIME_FUNCTIONS ..
  // SQL_SQL92_REVOKE and the three after SQL_SQL92_ROW_VALUE_CONSTRUCTOR.
  if ((item >= 119 && item <= 143) || (item >= 155 && item <= 162) || (item >= 164 && item <= 166)) {
    return number(0);
  }
  return ERR_NOT_SUPPORTED;
}

// True when the connection's database is PostgreSQL, whose "k = ANY(?)"
// takes an array built by Connection.createArrayOf.
bool TakesKeyArrays(AgentConnRec *conn) {
  JNIEnv *env = conn->env;
  jobject name = nullptr;
  if (env == nullptr || conn->metaData == nullptr ||
      !JW_Try(env, conn->metaData, JM_DBMD_GET_DATABASE_PRODUCT_NAME, &name))
    return false;
  JcLocal<jstring> text(env, static_cast<jstring>(name));
  char *product = text ? JC_StringToC(env, text.get(), 1) : nullptr;
  env->ExceptionClear();
  const bool postgres = product != nullptr && strcmp(product, "PostgreSQL") == 0;
  heap_Free(product);
  return postgres;
}

// Group 1: the agent attributes.
int AgentAttribute(AgentConnRec *conn, uint32_t code, Answer *a) {
  auto number = [a](int32_t value) {
    a->number = value;
    return 0;
  };
  switch (agent_CodeAnyKind(code)) {  // the caller asks group 1 only
    case agent_CodeAnyKind(AGENT_RESERVED_1): return number(0x2AFFFF);
    case agent_CodeAnyKind(AGENT_NEED_BIND):
    case agent_CodeAnyKind(AGENT_HAS_MORE_RESULTS):
    case agent_CodeAnyKind(AGENT_HAS_PARAM_ARRAYS):
    case agent_CodeAnyKind(AGENT_HAS_SCROLL_CURSORS):
    case agent_CodeAnyKind(AGENT_LOCK_BY_UPDATE): return number(1);
    case agent_CodeAnyKind(AGENT_SP_OUT_DEFER_FETCH): return number(0);
    case agent_CodeAnyKind(AGENT_HAS_DYN_MIX_CURSORS):
      conn->dynCursorsAllowed = 1;
      return number(1);
    case agent_CodeAnyKind(AGENT_MAX_PARAMS): return number(255);
    case agent_CodeAnyKind(AGENT_KEY_ARRAYS): return number(TakesKeyArrays(conn) ? 1 : 0);
    case agent_CodeAnyKind(AGENT_HAS_V2_DAE): return number(0);
    case agent_CodeAnyKind(AGENT_ROW_VERSIONS): return number(conn->options.DynCursSensitivity == 1 ? 1 : 0);
    case agent_CodeAnyKind(AGENT_CURRENT_CATALOG):
      a->buffer[0] = '\0';
      a->error = JC_ConnGetCatalog(conn, conn->connection, a->buffer, kTextMax);
      a->text = a->buffer;
      return 0;
    case agent_CodeAnyKind(AGENT_HAS_EXECUTE2): return number(1);
    case agent_CodeAnyKind(AGENT_CAP_MASK): return number(static_cast<int32_t>(JDBC_CapabilityMask(conn)));
    case agent_CodeAnyKind(AGENT_WIDE_TEXT):
      if (!zora_IsUnicodeBuild()) return ERR_NOT_SUPPORTED;
      return number(conn->wide != 0 ? 1 : 0);
    case agent_CodeAnyKind(AGENT_KEEP_WORKER): return number(0);
    case agent_CodeAnyKind(AGENT_WORKER_SEMAPHORE_ONLY): return number(1);
    case agent_CodeAnyKind(AGENT_CONN_VALID): {  // Connection.isValid: one round trip, bounded
      if (conn->connection == nullptr) return number(0);
      uint8_t valid = 0;
      a->error = JC_ConnIsValid(conn, conn->connection, kValidWaitSeconds, &valid);
      a->number = valid != 0 ? 1 : 0;
      return 0;
    }
    default: return ERR_NOT_SUPPORTED;
  }
}

// Group 3 of a connection: the options it answers.
int ConnOption(AgentConnRec *conn, uint32_t item, Answer *a) {
  switch (item) {
    case agent_CodeItem(AGENT_AUTOCOMMIT): {
      uint8_t on = 0;
      a->error = JC_ConnGetAutoCommit(conn, conn->connection, &on);
      a->number = on != 0 ? 1 : 0;
      return 0;
    }
    case agent_CodeItem(AGENT_ACCESS_MODE): a->number = conn->readOnly != 0 ? 1 : 0; return 0;
    case agent_CodeItem(AGENT_TXN_ISOLATION): a->error = JC_ConnGetTransactionIsolation(conn, conn->connection, &a->number); return 0;
    case SQL_ATTR_CONNECTION_DEAD: {  // Connection.isClosed: no round trip to the server
      uint8_t closed = 0;
      a->error = JC_ConnIsClosed(conn, conn->connection, &closed);
      a->number = closed != 0 ? SQL_CD_TRUE : SQL_CD_FALSE;
      return 0;
    }
    default: return ERR_NOT_SUPPORTED;
  }
}

int ConnInfo(uint32_t handle, uint32_t code, void *buffer, int32_t bufferLength, uint16_t *outLength) {
  auto *conn = static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, handle));
  if (conn == nullptr) return ERR_BAD_ARGUMENT;
  Answer answer;
  if (code == AGENT_CONN_GENERATION) {
    // Asked by XA and DTC objects on whatever thread they run: no Java, and
    // no attachment of that thread.
    answer.number = static_cast<int32_t>(HDL_Generation(&JDBC_Agent.connTable, handle));
    return answer.number != 0 ? Deliver(code, answer, buffer, bufferLength, outLength) : ERR_BAD_ARGUMENT;
  }
  JNIEnv *env = JVM_AttachThread(nullptr);
  if (env == nullptr) return ERR_GENERAL;
  conn->env = env;
  JcLocalFrame frame(env, kFrameSize);
  int rc = ERR_NOT_SUPPORTED;
  switch (agent_CodeGroup(code)) {
    case AGG_ATTR: rc = AgentAttribute(conn, code, &answer); break;
    case AGG_OPTION: rc = ConnOption(conn, agent_CodeItem(code), &answer); break;
    case AGG_GETINFO: rc = GetInfoItem(conn, agent_CodeItem(code), &answer); break;
    default: break;
  }
  if (rc != 0) return rc;
  if (answer.error != 0) return answer.error;
  return Deliver(code, answer, buffer, bufferLength, outLength);
}

// The row statuses of the last batch that failed: as many 16-bit entries
// as fit bufferLength bytes; *outLength the bytes written (at most 65,534).
// ERR_NOT_SUPPORTED when the last execution left none.
int ParamStatuses(const AgentStmtRec *stmt, void *buffer, int32_t bufferLength, uint16_t *outLength) {
  if (stmt->paramStatus == nullptr || buffer == nullptr) return ERR_NOT_SUPPORTED;
  int32_t n = bufferLength / static_cast<int32_t>(sizeof(uint16_t));
  if (n > stmt->paramStatusCount) n = stmt->paramStatusCount;
  if (n < 0) n = 0;
  memcpy(buffer, stmt->paramStatus, static_cast<size_t>(n) * sizeof(uint16_t));
  if (outLength != nullptr) *outLength = static_cast<uint16_t>(n < 32767 ? n * 2 : 65534);
  return 0;
}

int StmtInfo(uint32_t handle, uint32_t code, void *buffer, int32_t bufferLength, uint16_t *outLength) {
  auto *stmt = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, handle));
  if (stmt == nullptr) return ERR_BAD_ARGUMENT;
  if (code == AGENT_STMT_PARAM_STATUS) return ParamStatuses(stmt, buffer, bufferLength, outLength);
  JNIEnv *env = JVM_AttachThread(nullptr);
  if (env == nullptr) return ERR_GENERAL;
  stmt->env = env;
  JcLocalFrame frame(env, kFrameSize);
  Answer a;
  switch (agent_CodeAnyKind(code)) {
    case agent_CodeAnyKind(AGENT_STMT_ROW_COUNT):
      // The summed count of a data change; after a failing parameter row the
      // index of that row. -1: unknown, and for a change that returned rows
      // (DELETE ... RETURNING), whose count is not the rows changed. A
      // count SQLMoreResults moved onto is that statement's, whatever the
      // batch began with.
      a.number = (stmt->analysis.kind == 2 || (stmt->flags & ASF_LATER_COUNT) != 0) &&
                         (stmt->flags & ASF_RESULT_SET) == 0
                     ? stmt->rowCount
                     : -1;
      break;
    case agent_CodeAnyKind(agent_StmtOptionCode(SQL_QUERY_TIMEOUT)):
      // A statement without a Java statement yet answers the stored timeout,
      // which prepare applies to the statement it makes.
      if (stmt->jStmt != nullptr) {
        a.error = JC_StmtGetQueryTimeout(stmt, stmt->jStmt, &a.number);
      } else {
        a.number = stmt->queryTimeout;
      }
      break;
    case agent_CodeAnyKind(agent_StmtOptionCode(SQL_MAX_ROWS)): a.number = static_cast<int32_t>(stmt->maxRows); break;
    case agent_CodeAnyKind(agent_StmtOptionCode(SQL_NOSCAN)): a.number = stmt->noScan != 0 ? 1 : 0; break;
    case agent_CodeAnyKind(agent_StmtOptionCode(SQL_MAX_LENGTH)): a.number = static_cast<int32_t>(stmt->maxLength); break;
    case agent_CodeAnyKind(AGENT_STMT_CURSOR_TYPE):
    case agent_CodeAnyKind(AGENT_STMT_CONCURRENCY):
    case agent_CodeAnyKind(agent_StmtOptionCode(SQL_KEYSET_SIZE)):
    case agent_CodeAnyKind(agent_StmtOptionCode(SQL_ROWSET_SIZE)):
    case agent_CodeAnyKind(agent_StmtOptionCode(SQL_SIMULATE_CURSOR)):
    case agent_CodeAnyKind(agent_StmtOptionCode(SQL_RETRIEVE_DATA)):
    case agent_CodeAnyKind(agent_StmtOptionCode(SQL_USE_BOOKMARKS)):
    case agent_CodeAnyKind(AGENT_STMT_COMPARE_MODE): {
      // Kept in the cursor layer's state of the statement.
      const AgentCursorHooks *hooks = JDBC_CursorHooks();
      if (hooks == nullptr || stmt->cursor == nullptr ||
          !hooks->optionGet(stmt->cursor, static_cast<int32_t>(agent_CodeItem(code)), &a.number)) {
        return ERR_NOT_CAPABLE;
      }
      break;
    }
    case agent_CodeAnyKind(agent_StmtOptionCode(SQL_GET_BOOKMARK)):
    case agent_CodeAnyKind(agent_StmtOptionCode(SQL_ROW_NUMBER)): a.number = 0; break;
    case agent_CodeAnyKind(AGENT_STMT_SERIAL): {
      // Statement attribute 1049: the vendor statement's serial; a failure
      // is not reported.
      int32_t serial = 0;
      if (stmt->jStmt != nullptr && JC_StmtGetSerial(stmt, stmt->jStmt, &serial) == 0) a.number = serial;
      break;
    }
    default: return ERR_NOT_SUPPORTED;
  }
  if (a.error != 0) return a.error;
  return Deliver(code, a, buffer, bufferLength, outLength);
}

}  // namespace

void JDBC_SetCursorLayerInstalled(bool installed) { g_cursorLayerInstalled.store(installed, std::memory_order_release); }

bool JDBC_CursorLayerInstalled() { return ScrollingPromised(); }

uint32_t JDBC_CapabilityMask(AgentConnRec *conn) {
  conn->dynCursorsAllowed = 1;
  return conn->options.NoAutoCommit != 0 ? AGENT_CAP_JDBC_NO_AUTOCOMMIT : AGENT_CAP_JDBC;
}

int32_t JDBC_ScrollOptions(const AgentConnRec *conn) {
  return conn->options.DynCursSensitivity == 2 ? SQL_SO_FORWARD_ONLY | SQL_SO_STATIC
                                               : SQL_SO_FORWARD_ONLY | SQL_SO_KEYSET_DRIVEN | SQL_SO_DYNAMIC |
                                                     SQL_SO_MIXED | SQL_SO_STATIC;
}

uint32_t JDBC_ScalarFunctionBits(char *list, const HashTable *functionNames, int32_t category) {
  if (functionNames == nullptr || list == nullptr) return 0;
  uint32_t bits = 0;
  char *p = list;
  for (;;) {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    char *name = p;
    while (*p != '\0' && *p != ',') {
      *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
      ++p;
    }
    const bool more = *p == ',';
    *p = '\0';
    const uint64_t row = *name != '\0' ? hash_Get(functionNames, name) : 0;
    if (row >= 1 && row <= JDBC_SCALAR_FUNCTION_COUNT && jc_ScalarFunctions[row - 1].category == category) {
      bits |= jc_ScalarFunctions[row - 1].bit;
    }
    if (!more) break;
    ++p;
  }
  return bits;
}

uint32_t JDBC_ConvertBits(AgentConnRec *conn, int *outError, int32_t sourceType) {
  uint32_t bits = 0;
  const int32_t from = sqlt_ToJdbc(static_cast<int16_t>(sourceType));
  for (const ConvertRow &row : kConvertRows) {
    const bool wideType = row.sqlType == SQL_WCHAR || row.sqlType == SQL_WVARCHAR || row.sqlType == SQL_WLONGVARCHAR;
    if (wideType && !zora_IsUnicodeBuild()) continue;
    uint8_t supported = 0;
    const int rc = JC_DbmdSupportsConvert(conn, conn->metaData, from, sqlt_ToJdbc(row.sqlType), &supported);
    if (rc != 0) {
      *outError = rc;
      return 0;
    }
    if (supported != 0) bits |= row.bit;
  }
  *outError = 0;
  return bits;
}

int DRV_GetInfo(uint32_t handle, uint32_t code, void *buffer, int32_t bufferLength, uint16_t *outLength) {
  switch (agent_CodeClass(code)) {
    case AGC_ENV: {
      if (HDL_Lookup(&JDBC_Agent.envTable, handle) == nullptr) return ERR_BAD_ARGUMENT;
      if (code != AGENT_ENV_NAME) return ERR_NOT_SUPPORTED;
      Answer answer;
      answer.text = "jdbc";
      return Deliver(code, answer, buffer, bufferLength, outLength);
    }
    case AGC_CONN: return ConnInfo(handle, code, buffer, bufferLength, outLength);
    case AGC_STMT: return StmtInfo(handle, code, buffer, bufferLength, outLength);
    default: return ERR_NOT_SUPPORTED;
  }
}

int DRV_GetOpTable(uint32_t conn, OpTable *io) {
  if (HDL_Lookup(&JDBC_Agent.connTable, conn) == nullptr || io == nullptr) return ERR_BAD_ARGUMENT;
  if (io->kind != 1) return ERR_NOT_CAPABLE;
  io->count = static_cast<int32_t>(std::size(kOpRows));
  io->rows = kOpRows;
  return 0;
}
