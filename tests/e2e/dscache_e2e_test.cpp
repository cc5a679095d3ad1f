// Rowsets of a forward-only cursor through the cursor services, by the
// unixODBC Driver Manager on H2 in both builds: SQLFetchScroll(NEXT) with a
// rowset of 10 over 25 rows gives 10, 10 and 5 rows, then SQL_NO_DATA, every
// row in order; a long column (read one row per agent call) does the same.
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

// Fills one table and reads it back twice over the same statement handle, once with a VARCHAR and
// once with a CLOB as second column. Each pass sets the rowset attributes, executes, binds
// column-wise arrays and checks each fetched slot against a running key. It then detaches its
// local buffers so the next pass starts afresh.
class DscacheE2e : public E2eTest {};

TEST_P(DscacheE2e, ForwardRowsetsOfTenTenFiveThenNoData) {
  ExecQuiet("DROP TABLE dsc_rows");
  ASSERT_TRUE(Exec("CREATE TABLE dsc_rows (k INTEGER PRIMARY KEY, v VARCHAR(20), t CLOB)"));
  for (int k = 1; k <= 25; ++k) {
    const std::string n = std::to_string(k);
    ASSERT_TRUE(Exec("INSERT INTO dsc_rows VALUES (" + n + ", 'row " + n + "', 'long " + n + "')"));
  }
  for (const char *columns : {"k, v", "k, t"}) {
    SCOPED_TRACE(columns);
    constexpr SQLULEN kRowset = 10;
    SQLINTEGER keys[kRowset];
    SQLLEN keyInd[kRowset];
    // 24 bytes per row hold the longest value, "long 25", with its terminator.
    char vals[kRowset][24];
    SQLLEN valInd[kRowset];
    SQLUSMALLINT status[kRowset];
    SQLULEN fetched = 0;
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0),
                          "rowset size"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status, 0), "status array"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched"));
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, std::string("SELECT ") + columns + " FROM dsc_rows ORDER BY k"),
                          "select"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys, 0, keyInd), "bind 1"));
    // The element size is also the stride between rows: row i is written at vals + i * 24.
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, vals, sizeof vals[0], valInd), "bind 2"));
    // Index 3 is the second column's letter: "k, v"[3] is 'v', "k, t"[3] is 't'.
    const std::string prefix = columns[3] == 'v' ? "row " : "long ";
    // Carries on across rowsets, so a repeated, lost or reordered row breaks the comparison: the
    // rowsets start at 1, 11 and 21.
    int next = 1;
    for (const SQLULEN expect : {10u, 10u, 5u}) {
      ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), "rowset at " + std::to_string(next)));
      ASSERT_EQ(fetched, expect);
      // Goes through all ten slots: in the last rowset 5 to 9 must be marked empty, and their
      // stale buffers are not compared.
      for (SQLULEN i = 0; i < kRowset; ++i) {
        if (i >= fetched) {
          EXPECT_EQ(status[i], SQL_ROW_NOROW);
          continue;
        }
        EXPECT_EQ(status[i], SQL_ROW_SUCCESS);
        EXPECT_EQ(keys[i], next);
        EXPECT_EQ(std::string(vals[i]), prefix + std::to_string(next));
        ++next;
      }
    }
    EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_ERROR);  // forward-only
    // The bound arrays, status and fetched die with this pass, so the statement must not keep
    // pointers to them.
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
  }
  ExecQuiet("DROP TABLE dsc_rows");
}

INSTANTIATE_TEST_SUITE_P(H2, DscacheE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
