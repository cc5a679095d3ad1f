// Long statements on a keyset-driven cursor through the unixODBC Driver
// Manager, on H2 and PostgreSQL, both builds: an IN list of 19,000 values,
// a select list of 1,500 items and an ORDER BY of 1,500 items are analysed,
// rewritten into the cursor's key and row queries and answer the right rows
// in every direction, with the cursor still keyset-driven.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr int kRows = 60;  // ids 1..kRows, v = (id * 7) % 13, w = 'w' || id

class LongStatements : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (!connected_) return;
    ExecQuiet("DROP TABLE ls_t");
    ASSERT_TRUE(Exec("CREATE TABLE ls_t (id INT PRIMARY KEY, v INT, w VARCHAR(10))"));
    std::string insert = "INSERT INTO ls_t VALUES ";
    for (int id = 1; id <= kRows; ++id) {
      insert += (id == 1 ? "(" : ", (") + std::to_string(id) + ", " + std::to_string(V(id)) + ", 'w" +
                std::to_string(id) + "')";
    }
    ASSERT_TRUE(Exec(insert));
  }
  void TearDown() override {
    if (connected_) {
      SQLFreeStmt(stmt_, SQL_CLOSE);
      ExecQuiet("DROP TABLE ls_t");
    }
    E2eTest::TearDown();
  }

  static int V(int id) { return (id * 7) % 13; }

  bool Attr(SQLINTEGER attr, SQLULEN value, const char *what) {
    return CheckStmt(SQLSetStmtAttr(stmt_, attr, reinterpret_cast<SQLPOINTER>(value), 0), what);
  }

  // Opens sql on a keyset-driven cursor and checks the cursor stayed one.
  void OpenKeyset(const std::string &sql) {
    ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, "keyset-driven"));
    ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, sql), "prepare"));
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute"));
    SQLULEN type = 0;
    ASSERT_TRUE(CheckStmt(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), "cursor type"));
    EXPECT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN));
  }

  // Column col of the current row as an integer (-1 for NULL or an error).
  int Int(SQLUSMALLINT col) {
    SQLINTEGER value = 0;
    SQLLEN ind = 0;
    if (!CheckStmt(SQLGetData(stmt_, col, SQL_C_SLONG, &value, 0, &ind), "get data")) return -1;
    return ind == SQL_NULL_DATA ? -1 : value;
  }

  // The ids of every row (column 1), fetched forward, then backward from
  // the end, which must be the same rows in the opposite order.
  std::vector<int> IdsBothWays() {
    std::vector<int> forward, backward;
    SQLRETURN rc;
    while ((rc = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      forward.push_back(Int(1));
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    while ((rc = SQLFetchScroll(stmt_, SQL_FETCH_PRIOR, 0)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      backward.push_back(Int(1));
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    return forward;
  }
};

// 19,000 values, of which only the multiples of three up to kRows exist.
TEST_P(LongStatements, InListOf19000Values) {
  std::string sql = "SELECT id, v FROM ls_t WHERE id IN (";
  for (int i = 0; i < 19000; ++i) {
    const int value = i < kRows && (i + 1) % 3 == 0 ? i + 1 : 100000 + i;  // 100000 and up: no row
    sql += (i == 0 ? "" : ", ") + std::to_string(value);
  }
  sql += ") ORDER BY id DESC";
  ASSERT_NO_FATAL_FAILURE(OpenKeyset(sql));
  std::vector<int> expected;
  for (int id = kRows; id >= 1; --id) {
    if (id % 3 == 0) expected.push_back(id);
  }
  EXPECT_EQ(IdsBothWays(), expected);
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 5), "absolute 5"));
  EXPECT_EQ(Int(1), expected[4]);
  EXPECT_EQ(Int(2), V(expected[4]));
}

// 1,500 select items: the row queries keep every one of them.
TEST_P(LongStatements, SelectListOf1500Items) {
  constexpr int kItems = 1500;
  std::string sql = "SELECT id";
  for (int i = 1; i < kItems; ++i) sql += i % 2 == 0 ? ", v + " + std::to_string(i) : ", v";
  sql += " FROM ls_t WHERE id <= 20 ORDER BY id";
  ASSERT_NO_FATAL_FAILURE(OpenKeyset(sql));
  SQLSMALLINT columns = 0;
  ASSERT_TRUE(CheckStmt(SQLNumResultCols(stmt_, &columns), "columns"));
  EXPECT_EQ(columns, kItems);
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_LAST, 0), "last"));
  EXPECT_EQ(Int(1), 20);
  EXPECT_EQ(Int(kItems - 1), V(20) + kItems - 2);  // item kItems - 2 (0-based): v + 1498
  EXPECT_EQ(Int(kItems), V(20));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 7), "absolute 7"));
  EXPECT_EQ(Int(1), 7);
  EXPECT_EQ(Int(3), V(7) + 2);
}

// 1,500 ORDER BY items: the cursor's ORDER BY (the items and the key) is
// rewritten and the rows keep their order both ways.
TEST_P(LongStatements, OrderByOf1500Items) {
  constexpr int kItems = 1500;
  std::string sql = "SELECT id, v, w FROM ls_t ORDER BY v DESC";
  for (int i = 1; i < kItems - 1; ++i) sql += i % 2 == 0 ? ", ls_t.v DESC" : ", w";
  sql += ", id";
  ASSERT_NO_FATAL_FAILURE(OpenKeyset(sql));
  std::vector<int> expected;
  for (int id = 1; id <= kRows; ++id) expected.push_back(id);
  // v descending, then w as text ("w10" < "w2"), then id.
  std::sort(expected.begin(), expected.end(), [](int a, int b) {
    if (V(a) != V(b)) return V(a) > V(b);
    return "w" + std::to_string(a) < "w" + std::to_string(b);
  });
  EXPECT_EQ(IdsBothWays(), expected);
}

INSTANTIATE_TEST_SUITE_P(Keyset, LongStatements, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
