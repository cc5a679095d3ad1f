// Long statements on a keyset-driven cursor through the unixODBC Driver
// Manager, on H2 and PostgreSQL, both builds: an IN list of 19,000 values,
// a select list of 1,500 items and an ORDER BY of 1,500 items are analysed,
// rewritten into the cursor's key and row queries and answer the right rows
// in every direction, with the cursor still keyset-driven, and every value
// the same statement gives on a forward-only cursor, also when a prepared
// statement runs again after another connection deleted rows.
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
    ASSERT_NO_FATAL_FAILURE(Fill());
  }
  // ls_t afresh: ids 1..kRows.
  void Fill() {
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

  // Runs sql on a connection of its own (another user's change, committed).
  void OtherExec(const std::string &sql) {
    SQLHDBC other = Connect();
    ASSERT_TRUE(other != SQL_NULL_HDBC);
    SQLHSTMT st = SQL_NULL_HSTMT;
    ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_STMT, other, &st), SQL_HANDLE_DBC, other, "other statement"));
    EXPECT_TRUE(Check(ExecDirect(st, sql), SQL_HANDLE_STMT, st, "other: " + sql));
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(other);
    SQLFreeHandle(SQL_HANDLE_DBC, other);
  }

  // The bound rowset as "id:v" per row, "deleted" for a row shown deleted,
  // "updated id:v" for a row the cursor changed.
  std::vector<std::string> Rowset() const {
    std::vector<std::string> out;
    for (SQLULEN i = 0; i < fetched_ && i < kRowset; ++i) {
      const std::string row = std::to_string(id_[i]) + ":" + std::to_string(v_[i]);
      if (status_[i] == SQL_ROW_DELETED) out.push_back("deleted");
      else if (status_[i] == SQL_ROW_SUCCESS) out.push_back(row);
      else if (status_[i] == SQL_ROW_UPDATED) out.push_back("updated " + row);
      else out.push_back("status " + std::to_string(status_[i]));
    }
    return out;
  }

  // "id:v" of ids from, from + step, ... (at most kRowset of them), with the
  // values in changed instead of V(id) and the ids in gone shown deleted.
  static std::vector<std::string> Expected(int from, int step, const std::vector<std::pair<int, int>> &changed,
                                           const std::vector<int> &gone) {
    std::vector<std::string> out;
    for (int id = from; id <= kRows && out.size() < kRowset; id += step) {
      int v = V(id);
      for (const auto &c : changed) v = c.first == id ? c.second : v;
      const bool isGone = std::find(gone.begin(), gone.end(), id) != gone.end();
      out.push_back(isGone ? "deleted" : std::to_string(id) + ":" + std::to_string(v));
    }
    return out;
  }

  // Every row left on the open cursor of st, read with SQLFetch: its columns
  // as text ("NULL" for a null) joined by "|". A failed call is a test
  // failure and ends the reading.
  std::vector<std::string> AllRows(SQLHSTMT st) {
    std::vector<std::string> rows;
    SQLSMALLINT columns = 0;
    if (!Check(SQLNumResultCols(st, &columns), SQL_HANDLE_STMT, st, "columns")) return rows;
    SQLRETURN rc;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      std::string row;
      for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        char value[64] = {};
        SQLLEN ind = 0;
        if (!Check(SQLGetData(st, c, SQL_C_CHAR, value, sizeof value, &ind), SQL_HANDLE_STMT, st, "get data"))
          return rows;
        row += (c == 1 ? "" : "|") + (ind == SQL_NULL_DATA ? std::string("NULL") : std::string(value));
      }
      rows.push_back(row);
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << Diagnostics(SQL_HANDLE_STMT, st, target().build);
    return rows;
  }

  // A new statement of the fixture's connection on a cursor of kind
  // (read-only), sql prepared on it; null with a test failure when a step
  // fails. The caller frees it.
  SQLHSTMT PreparedOn(const CursorKind &kind, const std::string &sql) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st), "statement")) return SQL_NULL_HSTMT;
    const bool ok =
        Check(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(kind.type), 0), SQL_HANDLE_STMT,
              st, kind.name) &&
        Check(PrepareStmt(st, sql), SQL_HANDLE_STMT, st, std::string("prepare on ") + kind.name);
    if (!ok) {
      SQLFreeHandle(SQL_HANDLE_STMT, st);
      return SQL_NULL_HSTMT;
    }
    return st;
  }

  // Executes the prepared st, checks it kept the cursor type of kind and
  // reads every row (AllRows); the cursor is closed again.
  std::vector<std::string> RunPrepared(SQLHSTMT st, const CursorKind &kind) {
    std::vector<std::string> rows;
    if (!Check(SQLExecute(st), SQL_HANDLE_STMT, st, std::string("execute on ") + kind.name)) return rows;
    SQLULEN type = 0;
    EXPECT_TRUE(Check(SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_HANDLE_STMT, st, "type"));
    EXPECT_EQ(type, kind.type) << kind.name;
    rows = AllRows(st);
    EXPECT_TRUE(Check(SQLCloseCursor(st), SQL_HANDLE_STMT, st, "close"));
    return rows;
  }

  // sql prepared and run once on a statement of its own with a cursor of
  // kind: every row (RunPrepared).
  std::vector<std::string> RunOnce(const CursorKind &kind, const std::string &sql) {
    SQLHSTMT st = PreparedOn(kind, sql);
    if (st == SQL_NULL_HSTMT) return {};
    std::vector<std::string> rows = RunPrepared(st, kind);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rows;
  }

  static constexpr SQLULEN kRowset = 10;
  SQLINTEGER id_[kRowset] = {};
  SQLINTEGER v_[kRowset] = {};
  SQLLEN idInd_[kRowset] = {};
  SQLLEN vInd_[kRowset] = {};
  SQLUSMALLINT status_[kRowset] = {};
  SQLULEN fetched_ = 0;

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

// The keyset-driven cursors a long IN list is read through (read-only, and
// under values concurrency with positioned updates).
struct InListCursorCase {
  const char *name;
  SQLULEN concurrency;
  bool writes;            // positioned updates through the cursor
  const char *condition;  // the statement's condition after the IN list
};
constexpr InListCursorCase kInListCursors[] = {
    {"values, a condition of its own", SQL_CONCUR_VALUES, true, " AND v < 13"},
    {"read-only, a condition of its own", SQL_CONCUR_READ_ONLY, false, " AND v < 13"},
    {"values, keys alone", SQL_CONCUR_VALUES, true, ""},
    {"read-only, keys alone", SQL_CONCUR_READ_ONLY, false, " OR id BETWEEN 200000 AND 200010"},
};

// A keyset over a long IN list still sees what a keyset-driven cursor
// sees: another user's deletion as a deleted row at its place, another
// user's update of a value, and a row that no longer meets the statement's
// condition as deleted (a condition on the key alone cannot change its
// answer for a row); under values concurrency a positioned update writes
// and shows, and a row changed by another user since the fetch is a
// conflict (01001) that writes nothing.
TEST_P(LongStatements, InListKeysetSeesChanges) {
  std::string list = "SELECT id, v FROM ls_t WHERE id IN (";
  for (int i = 0; i < 19000; ++i) {
    const int value = i < kRows && (i + 1) % 3 == 0 ? i + 1 : 100000 + i;  // 100000 and up: no row
    list += (i == 0 ? "" : ", ") + std::to_string(value);
  }
  for (const InListCursorCase &c : kInListCursors) {
    SCOPED_TRACE(c.name);
    const std::string sql = list + ")" + c.condition + " ORDER BY id";
    const bool ownCondition = std::string(c.condition).find("v <") != std::string::npos;
    // Each cursor on a statement of its own, over a table afresh.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = SQL_NULL_HSTMT;
    ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), "statement"));
    ASSERT_NO_FATAL_FAILURE(Fill());
    ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, "keyset-driven"));
    ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, c.concurrency, "concurrency"));
    ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, kRowset, "rowset size"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "status array"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), "fetched count"));
    ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, sql), "prepare"));
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute"));
    SQLULEN type = 0, concurrency = 0;
    ASSERT_TRUE(CheckStmt(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), "cursor type"));
    EXPECT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN));
    ASSERT_TRUE(CheckStmt(SQLGetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr), "concurrency"));
    EXPECT_EQ(concurrency, c.concurrency);
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, id_, 0, idInd_), "bind 1"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_SLONG, v_, 0, vInd_), "bind 2"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), "first rowset"));
    EXPECT_EQ(Rowset(), Expected(3, 3, {}, {}));

    ASSERT_NO_FATAL_FAILURE(OtherExec("DELETE FROM ls_t WHERE id = 6"));
    ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE ls_t SET v = 5 WHERE id = 9"));
    ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE ls_t SET v = 50 WHERE id = 12"));  // fails v < 13
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first again"));
    EXPECT_EQ(Rowset(), ownCondition ? Expected(3, 3, {{9, 5}}, {6, 12}) : Expected(3, 3, {{9, 5}, {12, 50}}, {6}));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), "second rowset"));
    EXPECT_EQ(Rowset(), Expected(33, 3, {}, {}));
    EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    if (!c.writes) continue;

    // The second rowset holds ids 33..60, every one shown: row 2 is id 36,
    // row 4 id 42.
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 11), "second rowset for the updates"));
    v_[1] = 7;
    EXPECT_TRUE(CheckStmt(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "positioned update"));
    EXPECT_EQ(OtherScalar("SELECT v FROM ls_t WHERE id = 36"), "7");
    ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE ls_t SET v = 1 WHERE id = 42"));
    v_[3] = 10;
    EXPECT_EQ(SQLSetPos(stmt_, 4, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "01001");
    EXPECT_EQ(OtherScalar("SELECT v FROM ls_t WHERE id = 42"), "1");
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 11), "second rowset after the updates"));
    std::vector<std::string> expected = Expected(33, 3, {{36, 7}, {42, 1}}, {});
    expected[1] = "updated " + expected[1];
    EXPECT_EQ(Rowset(), expected);
  }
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

// An IN list of 19,000 values of which every second id up to kRows exists.
std::string InList() {
  std::string list = "(";
  for (int i = 0; i < 19000; ++i) {
    const int value = i < kRows && i % 2 == 0 ? i + 1 : 100000 + i;  // 100000 and up: no row
    list += (i == 0 ? "" : ", ") + std::to_string(value);
  }
  return list + ")";
}

// Statements over the long IN list whose keyset-driven rows are compared
// with the forward-only ones.
struct InListCompareCase {
  const char *name;
  const char *tail;  // after the IN list
  bool ordered;      // the statement orders its rows; else the rows are compared as sets
};
constexpr InListCompareCase kInListCompares[] = {
    {"no ORDER BY", "", false},
    {"ORDER BY a column outside the key", " ORDER BY w DESC", true},
    {"a condition of its own", " AND v < 10 ORDER BY v, id", true},
};

// A keyset-driven cursor over a long IN list gives every value that the
// same statement gives forward-only. The prepared keyset statement runs
// again after another connection deleted rows: the second keyset is built
// from the table as it is then, so the deleted rows are not in it.
TEST_P(LongStatements, InListKeysetMatchesForwardOnlyAcrossExecutions) {
  for (const InListCompareCase &c : kInListCompares) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Fill());
    const std::string sql = "SELECT id, v, w FROM ls_t WHERE id IN " + InList() + c.tail;
    const auto comparable = [&c](std::vector<std::string> rows) {
      if (!c.ordered) std::sort(rows.begin(), rows.end());
      return rows;
    };
    SQLHSTMT keyset = PreparedOn(kKeysetCursor, sql);
    ASSERT_TRUE(keyset != SQL_NULL_HSTMT);
    const std::vector<std::string> first = RunOnce(kForwardOnlyCursor, sql);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(comparable(RunPrepared(keyset, kKeysetCursor)), comparable(first));

    ASSERT_NO_FATAL_FAILURE(OtherExec("DELETE FROM ls_t WHERE id IN (1, 9, 10, 31, 59)"));
    const std::vector<std::string> second = RunOnce(kForwardOnlyCursor, sql);
    EXPECT_LT(second.size(), first.size());
    EXPECT_EQ(comparable(RunPrepared(keyset, kKeysetCursor)), comparable(second));
    SQLFreeHandle(SQL_HANDLE_STMT, keyset);
  }
}

// Long select lists and ORDER BY lists whose keyset-driven rows are compared
// with the forward-only ones.
struct LongListCase {
  const char *name;
  std::string sql;
};

std::string LongSelectList() {
  std::string sql = "SELECT id";
  for (int i = 1; i < 1500; ++i) {
    sql += i % 3 == 0 ? ", w" : i % 3 == 1 ? ", v * " + std::to_string(i) : ", id + " + std::to_string(i);
  }
  return sql + " FROM ls_t WHERE id > 25 ORDER BY v DESC, id";
}

std::string LongOrderBy() {
  std::string sql = "SELECT w, v, id FROM ls_t WHERE id <> 7 ORDER BY v";
  for (int i = 1; i < 1499; ++i) sql += i % 3 == 0 ? ", w DESC" : i % 3 == 1 ? ", ls_t.v" : ", v DESC";
  return sql + ", id DESC";
}

const LongListCase kLongLists[] = {
    {"select list of 1,500 items", LongSelectList()},
    {"ORDER BY of 1,500 items", LongOrderBy()},
};

// A long select list and a long ORDER BY on a keyset-driven cursor: the
// same rows, in the same order, with the same values as forward-only.
TEST_P(LongStatements, LongListsKeysetMatchesForwardOnly) {
  for (const LongListCase &c : kLongLists) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> forward = RunOnce(kForwardOnlyCursor, c.sql);
    EXPECT_FALSE(forward.empty());
    EXPECT_EQ(RunOnce(kKeysetCursor, c.sql), forward);
  }
}

INSTANTIATE_TEST_SUITE_P(Keyset, LongStatements, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
