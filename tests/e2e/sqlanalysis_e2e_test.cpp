// SQLDescribeParam after SQLPrepare through the unixODBC Driver Manager, on
// H2 and PostgreSQL, both builds: the markers take the types of the columns
// they are compared with, assigned to or inserted into, found by probe
// queries; a statement the probe parser cannot read keeps the default
// description.
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

class DescribeParam : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (!connected_) return;
    ExecQuiet("DROP TABLE sa_t");
    ASSERT_TRUE(Exec("CREATE TABLE sa_t (a INT, b DECIMAL(10,2), c VARCHAR(20))"));
  }
  void TearDown() override {
    if (connected_) ExecQuiet("DROP TABLE sa_t");
    E2eTest::TearDown();
  }

  // "type(size,digits)" of each marker, in order.
  std::string Described(const std::string &sql) {
    if (!Prepare(sql)) return "prepare failed";
    SQLSMALLINT count = 0;
    if (!CheckStmt(SQLNumParams(stmt_, &count), "SQLNumParams")) return "";
    std::string out;
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
      SQLSMALLINT type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      const SQLRETURN rc = SQLDescribeParam(stmt_, i, &type, &size, &digits, &nullable);
      EXPECT_EQ(rc, SQL_SUCCESS) << sql << "\n" << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      if (!out.empty()) out += " ";
      out += TypeName(type) + "(" + std::to_string(size) + "," + std::to_string(digits) + ")";
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }

  static std::string TypeName(SQLSMALLINT type) {
    switch (type) {
      case SQL_INTEGER: return "INTEGER";
      case SQL_DECIMAL: return "DECIMAL";
      case SQL_NUMERIC: return "NUMERIC";
      case SQL_VARCHAR: return "VARCHAR";
      case SQL_WVARCHAR: return "WVARCHAR";
      default: return std::to_string(type);
    }
  }

  // Character columns are wide in the Unicode build.
  std::string Varchar() const { return wide() ? "WVARCHAR" : "VARCHAR"; }
  // DECIMAL columns are NUMERIC to PostgreSQL's JDBC driver.
  std::string Decimal() const { return backend() == Backend::kPostgres ? "NUMERIC" : "DECIMAL"; }
};

TEST_P(DescribeParam, ComparedColumnTypes) {
  EXPECT_EQ(Described("SELECT * FROM sa_t WHERE a = ? AND b BETWEEN ? AND ?"),
            "INTEGER(10,0) " + Decimal() + "(10,2) " + Decimal() + "(10,2)");
}

TEST_P(DescribeParam, AssignedAndComparedColumns) {
  EXPECT_EQ(Described("UPDATE sa_t SET c = ? WHERE a = ?"), Varchar() + "(20,0) INTEGER(10,0)");
}

TEST_P(DescribeParam, InsertedColumnsWithoutColumnList) {
  EXPECT_EQ(Described("INSERT INTO sa_t VALUES (?, 5, ?)"), "INTEGER(10,0) " + Varchar() + "(20,0)");
}

TEST_P(DescribeParam, InsertSelectPairsItemsWithColumns) {
  // a + ? goes into a (its expression also holds the column a, which must
  // not shift the markers after it); ? into c; the WHERE marker is b's.
  EXPECT_EQ(Described("INSERT INTO sa_t (a, c, b) SELECT a + ?, ?, b FROM sa_t WHERE b > ?"),
            "INTEGER(10,0) " + Varchar() + "(20,0) " + Decimal() + "(10,2)");
}

// The comment is outside the probe grammar: the description prepare made
// stays. A CAST around the marker is read, and the marker takes the type of
// the column it is compared with.
TEST_P(DescribeParam, UnreadableStatementKeepsDefault) {
  EXPECT_EQ(Described("SELECT a FROM sa_t WHERE a = ? /* any */"), "VARCHAR(255,0)");
  EXPECT_EQ(Described("SELECT a FROM sa_t WHERE a = CAST(? AS INT)"), "INTEGER(10,0)");
}

INSTANTIATE_TEST_SUITE_P(Probes, DescribeParam, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
