// Base names of result columns through the unixODBC Driver Manager: for each
// column of one query, SQL_DESC_BASE_COLUMN_NAME and SQL_DESC_BASE_TABLE_NAME
// (through SQLColAttribute and through SQLGetDescField on the IRD) name the
// column and table the value comes from, never the select-list alias; an
// expression has no base column and no table. Every back end, both builds,
// described after execution and, with a marker, before it. On PostgreSQL the
// same calls also go through the PostgreSQL ODBC driver on the same server
// and must agree.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

// The query every case reads a column of; its table is created per test.
constexpr char kQuery[] = "SELECT id AS k, v, id + 1 AS e, x.v AS w FROM bn_t x";

struct NameCase {
  const char *name;
  SQLUSMALLINT column;
  const char *base;   // upper-cased; "" for none
  const char *table;  // upper-cased; "" for none
  const char *label;  // upper-cased
};

const NameCase kNameCases[] = {
    {"AliasedColumn", 1, "ID", "BN_T", "K"},
    {"PlainColumn", 2, "V", "BN_T", "V"},
    {"Expression", 3, "", "", "E"},
    {"ThroughTableAlias", 4, "V", "BN_T", "W"},
};

// A text field of SQLColAttribute in the build's form.
std::string ColAttrText(SQLHSTMT st, SQLUSMALLINT column, SQLUSMALLINT field, Build build) {
  SQLSMALLINT len = 0;
  if (build == Build::kUnicode) {
    SQLWCHAR buf[256] = {};
    if (!SQL_SUCCEEDED(SQLColAttributeW(st, column, field, buf, sizeof buf, &len, nullptr))) return "<error>";
    return Narrow(buf, static_cast<size_t>(len) / sizeof(SQLWCHAR));
  }
  SQLCHAR buf[256] = {};
  if (!SQL_SUCCEEDED(SQLColAttribute(st, column, field, buf, sizeof buf, &len, nullptr))) return "<error>";
  return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
}

// A text field of the IRD record through SQLGetDescField in the build's form.
std::string IrdText(SQLHSTMT st, SQLSMALLINT record, SQLSMALLINT field, Build build) {
  SQLHDESC ird = SQL_NULL_HDESC;
  if (!SQL_SUCCEEDED(SQLGetStmtAttr(st, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr))) return "<no IRD>";
  SQLINTEGER len = 0;
  if (build == Build::kUnicode) {
    SQLWCHAR buf[256] = {};
    if (!SQL_SUCCEEDED(SQLGetDescFieldW(ird, record, field, buf, sizeof buf, &len))) return "<error>";
    return Narrow(buf, static_cast<size_t>(len) / sizeof(SQLWCHAR));
  }
  SQLCHAR buf[256] = {};
  if (!SQL_SUCCEEDED(SQLGetDescField(ird, record, field, buf, sizeof buf, &len))) return "<error>";
  return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
}

// What one column says of its names.
struct Names {
  std::string base;
  std::string table;
  std::string label;
};

Names ReadNames(SQLHSTMT st, SQLUSMALLINT column, Build build) {
  return {ColAttrText(st, column, SQL_DESC_BASE_COLUMN_NAME, build),
          ColAttrText(st, column, SQL_DESC_BASE_TABLE_NAME, build), ColAttrText(st, column, SQL_DESC_LABEL, build)};
}

// How the statement is described: from the executed result, or before
// execution (a marker keeps the SELECT from running at prepare).
enum class Way { kExecuted, kPreparedWithMarker };

class BaseNames : public E2eTest {
 protected:
  // Runs kQuery the given way on st; false with a failure when it fails.
  bool Run(SQLHSTMT st, Way way, SQLINTEGER *floor) {
    if (way == Way::kExecuted) return Check(ExecDirect(st, kQuery), SQL_HANDLE_STMT, st, kQuery);
    const std::string sql = std::string(kQuery) + " WHERE id > ?";
    if (!Check(PrepareStmt(st, sql), SQL_HANDLE_STMT, st, sql)) return false;
    return Check(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, floor, 0, nullptr),
                 SQL_HANDLE_STMT, st, "SQLBindParameter");
  }
};

TEST_P(BaseNames, BaseColumnAndTableAreTheColumnsOwn) {
  ExecQuiet("DROP TABLE bn_t");
  ASSERT_TRUE(Exec("CREATE TABLE bn_t (id INT, v VARCHAR(10))"));
  // Apache Derby's JDBC driver answers getColumnName with the label, so it
  // cannot tell a column from its alias: no base column is named there.
  const bool namesColumns = backend() != Backend::kDerby;
  SQLINTEGER floor = 0;
  for (const Way way : {Way::kExecuted, Way::kPreparedWithMarker}) {
    SCOPED_TRACE(way == Way::kExecuted ? "described after execution" : "described at prepare");
    ASSERT_TRUE(Run(stmt_, way, &floor));
    for (const NameCase &c : kNameCases) {
      SCOPED_TRACE(c.name);
      const Names got = ReadNames(stmt_, c.column, target().build);
      EXPECT_EQ(Upper(got.base), namesColumns ? c.base : "");
      EXPECT_EQ(Upper(got.table), c.table);
      EXPECT_EQ(Upper(got.label), c.label);
      // The IRD answers the same, and the column keeps its label as its name.
      EXPECT_EQ(IrdText(stmt_, static_cast<SQLSMALLINT>(c.column), SQL_DESC_BASE_COLUMN_NAME, target().build),
                got.base);
      EXPECT_EQ(IrdText(stmt_, static_cast<SQLSMALLINT>(c.column), SQL_DESC_BASE_TABLE_NAME, target().build),
                got.table);
      EXPECT_EQ(Upper(ColAttrText(stmt_, c.column, SQL_DESC_NAME, target().build)), c.label);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
  Exec("DROP TABLE bn_t");
}

// On PostgreSQL the PostgreSQL ODBC driver names the same base columns and
// tables for the same query.
TEST_P(BaseNames, PostgresqlOdbcDriverAgrees) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "the PostgreSQL ODBC driver compares on PostgreSQL only";
  ExecQuiet("DROP TABLE bn_t");
  ASSERT_TRUE(Exec("CREATE TABLE bn_t (id INT, v VARCHAR(10))"));
  // Parse=1 makes the PostgreSQL ODBC driver name no base column for an
  // expression, as ODBC asks; by default it answers the label there.
  VersionedConnection oracle;
  ASSERT_TRUE(ConnectPostgresOdbc("Parse=1", &oracle));
  const SQLHSTMT theirs = oracle.stmt;
  SQLINTEGER floor = 0;
  for (const Way way : {Way::kExecuted, Way::kPreparedWithMarker}) {
    SCOPED_TRACE(way == Way::kExecuted ? "described after execution" : "described at prepare");
    ASSERT_TRUE(Run(stmt_, way, &floor));
    ASSERT_TRUE(Run(theirs, way, &floor));
    if (way == Way::kPreparedWithMarker) {
      // The PostgreSQL ODBC driver describes a prepared statement only once
      // it has run.
      ASSERT_TRUE(Check(SQLExecute(theirs), SQL_HANDLE_STMT, theirs, "SQLExecute"));
    }
    for (const NameCase &c : kNameCases) {
      SCOPED_TRACE(c.name);
      const Names ours = ReadNames(stmt_, c.column, target().build);
      const Names oracleNames = ReadNames(theirs, c.column, target().build);
      EXPECT_EQ(ours.base, oracleNames.base);
      EXPECT_EQ(ours.table, oracleNames.table);
      EXPECT_EQ(ours.label, oracleNames.label);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(theirs, SQL_CLOSE);
    SQLFreeStmt(theirs, SQL_RESET_PARAMS);
  }
  Exec("DROP TABLE bn_t");
}

INSTANTIATE_TEST_SUITE_P(Names, BaseNames, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
