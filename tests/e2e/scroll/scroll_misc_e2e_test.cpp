// Small behaviours of scrollable cursors through the unixODBC Driver Manager
// on H2, HSQLDB and PostgreSQL: what a statement gets under a cursor type
// (a table of cases), parameter descriptions by probe queries, a keyset
// cursor that starts from the end, two scrollable cursors of one connection
// with MASE=1, and two threads each scrolling keyset-driven cursors on a
// connection of its own.
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/scroll/scroll_fixture.h"

namespace e2e {
namespace {

constexpr int kRows = 30;

class ScrollMisc : public ScrollTest {
 protected:
  void SetUp() override {
    ScrollTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // sm_rows: k 1..30, a k % 5, b 2024-01-01 + k days, v "v<k>".
    ASSERT_TRUE(CreateTable("sm_rows", "k INTEGER NOT NULL PRIMARY KEY, a SMALLINT, b DATE, v VARCHAR(20)"));
    for (int k = 1; k <= kRows; ++k) {
      const std::string s = std::to_string(k);
      const std::string day = (k < 10 ? "0" : "") + s;
      ASSERT_TRUE(Exec("INSERT INTO sm_rows VALUES (" + s + ", " + std::to_string(k % 5) + ", {d '2024-01-" + day +
                       "'}, 'v" + s + "')"));
    }
  }
  void TearDown() override {
    if (stmt_ != SQL_NULL_HSTMT) {
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    }
    ScrollTest::TearDown();
  }

  // Sets a statement's cursor type, concurrency and rowset size.
  bool Cursor(SQLHSTMT s, SQLULEN type, SQLULEN concurrency, SQLULEN rowset) {
    return Check(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0), SQL_HANDLE_STMT,
                 s, "concurrency") &&
           Check(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0), SQL_HANDLE_STMT, s,
                 "cursor type") &&
           Check(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0), SQL_HANDLE_STMT,
                 s, "rowset size");
  }
};

// What a statement gets under a cursor type: refused at execution with an
// SQLSTATE, or served, and then what SQLMoreResults answers.
struct StatementCase {
  const char *name;
  SQLULEN type;
  const char *sql;
  SQLRETURN execute;  // SQL_ERROR: refused with state
  const char *state;
};

const StatementCase kStatements[] = {
    {"dynamic cursor, SQLMoreResults after the rows", SQL_CURSOR_DYNAMIC, "SELECT k, v FROM sm_rows ORDER BY k",
     SQL_SUCCESS, ""},
    {"GROUP BY on a keyset cursor", SQL_CURSOR_KEYSET_DRIVEN, "SELECT a, COUNT(*) FROM sm_rows GROUP BY a", SQL_ERROR,
     "IM913"},
    {"outer join on a keyset cursor", SQL_CURSOR_KEYSET_DRIVEN,
     "SELECT x.k, y.k FROM sm_rows x LEFT OUTER JOIN sm_rows y ON y.k = x.k + 1 ORDER BY x.k", SQL_ERROR, "IM928"},
    {"outer join escape on a keyset cursor", SQL_CURSOR_KEYSET_DRIVEN,
     "SELECT x.k, y.k FROM {oj sm_rows x LEFT OUTER JOIN sm_rows y ON y.k = x.k + 1} ORDER BY x.k", SQL_ERROR, "IM928"},
    {"outer join on a static cursor", SQL_CURSOR_STATIC,
     "SELECT x.k, y.k FROM sm_rows x LEFT OUTER JOIN sm_rows y ON y.k = x.k + 1 ORDER BY x.k", SQL_SUCCESS, ""},
};

TEST_P(ScrollMisc, StatementsUnderCursorTypes) {
  for (const StatementCase &c : kStatements) {
    SCOPED_TRACE(testing::Message() << BackendName(backend()) << ", " << c.name << ", cursor type " << c.type << ": "
                                    << c.sql);
    ASSERT_TRUE(Cursor(stmt_, c.type, SQL_CONCUR_READ_ONLY, 1));
    const SQLRETURN rc = ExecDirect(stmt_, c.sql);
    if (c.execute == SQL_ERROR) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, c.state)
          << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    } else {
      ASSERT_TRUE(CheckStmt(rc, "execute"));
      SQLULEN settled = 0;
      ASSERT_TRUE(CheckStmt(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &settled, 0, nullptr), "cursor type"));
      EXPECT_EQ(settled, c.type);
      int rows = 0;
      SQLINTEGER k = 0;
      SQLLEN ind = 0;
      while (SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0) == SQL_SUCCESS) {
        ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_SLONG, &k, 0, &ind), "get"));
        EXPECT_EQ(k, ++rows);
      }
      EXPECT_EQ(rows, kRows);
      EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

// With SQL_ATTR_ENABLE_AUTO_IPD asked for, SQLDescribeParam on a prepared
// statement gives the types of the columns its markers are compared with.
TEST_P(ScrollMisc, DescribeParamGivesTheComparedColumnsTypes) {
  const SQLRETURN on = SQLSetStmtAttr(stmt_, SQL_ATTR_ENABLE_AUTO_IPD, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0);
  ASSERT_TRUE(CheckStmt(on, "SQL_ATTR_ENABLE_AUTO_IPD"));
  ASSERT_TRUE(Prepare("SELECT k FROM sm_rows WHERE a = ? AND b > ?"));
  SQLSMALLINT count = 0;
  ASSERT_TRUE(CheckStmt(SQLNumParams(stmt_, &count), "SQLNumParams"));
  EXPECT_EQ(count, 2);
  const SQLSMALLINT want[] = {SQL_SMALLINT, SQL_TYPE_DATE};
  for (SQLUSMALLINT i = 1; i <= 2; ++i) {
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_TRUE(CheckStmt(SQLDescribeParam(stmt_, i, &type, &size, &digits, &nullable), "SQLDescribeParam"));
    EXPECT_EQ(type, want[i - 1]) << BackendName(backend()) << " parameter " << i;
  }
}

// MASE=1: two keyset-driven cursors of one connection, their rowsets
// fetched in turns, one forward and one backward.
TEST_P(ScrollMisc, EmulatedActiveStatementsScrollInTurns) {
  SQLHDBC mase = ConnectWith("MASE=1");
  ASSERT_TRUE(mase != SQL_NULL_HDBC);
  constexpr SQLULEN kRowset = 4;
  SQLHSTMT s[2] = {SQL_NULL_HSTMT, SQL_NULL_HSTMT};
  SQLINTEGER keys[2][kRowset] = {};
  SQLLEN ind[2][kRowset] = {};
  SQLULEN fetched[2] = {};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_STMT, mase, &s[i]), SQL_HANDLE_DBC, mase, "statement"));
    ASSERT_TRUE(Cursor(s[i], SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, kRowset));
    ASSERT_TRUE(
        Check(SQLSetStmtAttr(s[i], SQL_ATTR_ROWS_FETCHED_PTR, &fetched[i], 0), SQL_HANDLE_STMT, s[i], "rows fetched"));
    ASSERT_TRUE(Check(ExecDirect(s[i], "SELECT k FROM sm_rows ORDER BY k"), SQL_HANDLE_STMT, s[i], "select"));
    ASSERT_TRUE(Check(SQLBindCol(s[i], 1, SQL_C_SLONG, keys[i], 0, ind[i]), SQL_HANDLE_STMT, s[i], "bind"));
  }
  // Statement 0 walks forward from the start, statement 1 backward from the
  // end.
  int forward = 1, backward = kRows - static_cast<int>(kRowset) + 1;
  ASSERT_TRUE(Check(SQLFetchScroll(s[1], SQL_FETCH_LAST, 0), SQL_HANDLE_STMT, s[1], "last"));
  EXPECT_EQ(keys[1][0], backward);
  for (int turn = 0; turn < 5; ++turn) {
    SCOPED_TRACE(turn);
    ASSERT_TRUE(Check(SQLFetchScroll(s[0], SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, s[0], "next"));
    EXPECT_EQ(keys[0][0], forward);
    EXPECT_EQ(keys[0][kRowset - 1], forward + static_cast<int>(kRowset) - 1);
    forward += kRowset;
    backward -= kRowset;
    ASSERT_TRUE(Check(SQLFetchScroll(s[1], SQL_FETCH_PRIOR, 0), SQL_HANDLE_STMT, s[1], "prior"));
    EXPECT_EQ(keys[1][0], backward);
    EXPECT_EQ(fetched[1], kRowset);
  }
  for (SQLHSTMT h : s) SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// A keyset-driven cursor whose first move is LAST or a negative ABSOLUTE
// learns the result's size only from that fetch; PRIOR and the bookmark of
// the rowset's first row then count from the rowset's real place.
TEST_P(ScrollMisc, StartFromTheEndThenPriorAndBookmark) {
  constexpr SQLULEN kRowset = 4;
  struct Case {
    SQLSMALLINT orientation;
    SQLLEN offset;
    SQLINTEGER first;  // first key, and bookmark, of the rowset
  };
  const Case cases[] = {{SQL_FETCH_LAST, 0, kRows - 3}, {SQL_FETCH_ABSOLUTE, -6, kRows - 5}};
  for (const Case &c : cases) {
    CursorSpec spec{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, kRowset};
    spec.bookmarks = true;
    const std::string sql = "SELECT k FROM sm_rows ORDER BY k";
    SCOPED_TRACE(testing::Message() << Where(spec, sql) << " | orientation " << c.orientation << " offset "
                                    << c.offset);
    SQLHSTMT s = OpenStmt(spec);
    ASSERT_TRUE(s != SQL_NULL_HSTMT);
    SQLINTEGER keys[kRowset] = {};
    SQLLEN ind[kRowset] = {};
    ASSERT_TRUE(CheckOn(s, ExecDirect(s, sql), "execute"));
    ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 1, SQL_C_SLONG, keys, 0, ind), "bind"));
    ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, c.orientation, c.offset), "fetch from the end"));
    EXPECT_EQ(keys[0], c.first);
    SQLUBIGINT bookmark = 0;
    SQLLEN length = 0;
    ASSERT_TRUE(CheckOn(s, SQLSetPos(s, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), "position"));
    ASSERT_TRUE(CheckOn(s, SQLGetData(s, 0, SQL_C_BOOKMARK, &bookmark, sizeof bookmark, &length), "bookmark"));
    EXPECT_EQ(bookmark, static_cast<SQLUBIGINT>(c.first));
    ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_PRIOR, 0), "prior"));
    EXPECT_EQ(keys[0], c.first - static_cast<SQLINTEGER>(kRowset));
    FreeStmt(s);
  }
}

// Two threads, each on a connection of its own, scroll keyset-driven
// cursors over the same table at the same time and get the right rows.
TEST_P(ScrollMisc, TwoThreadsScrollKeysetCursors) {
  constexpr SQLULEN kRowset = 7;
  struct Step {
    SQLSMALLINT orientation;
    SQLLEN offset;
    SQLINTEGER first;  // first key of the rowset
    SQLULEN rows;
  };
  const Step steps[] = {
      {SQL_FETCH_NEXT, 0, 1, 7},       {SQL_FETCH_NEXT, 0, 8, 7},  {SQL_FETCH_ABSOLUTE, 20, 20, 7},
      {SQL_FETCH_PRIOR, 0, 13, 7},     {SQL_FETCH_LAST, 0, 24, 7}, {SQL_FETCH_RELATIVE, -20, 4, 7},
      {SQL_FETCH_ABSOLUTE, -2, 29, 2}, {SQL_FETCH_FIRST, 0, 1, 7},
  };
  std::vector<SQLHDBC> dbcs;
  for (int t = 0; t < 2; ++t) {
    dbcs.push_back(ConnectWith(""));
    ASSERT_TRUE(dbcs.back() != SQL_NULL_HDBC);
  }
  std::string failures[2];
  auto run = [&](int t) {
    SQLHSTMT s = SQL_NULL_HSTMT;
    std::string &out = failures[t];
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbcs[t], &s))) {
      out = "no statement";
      return;
    }
    for (int round = 0; round < 4 && out.empty(); ++round) {
      SQLINTEGER keys[kRowset] = {};
      SQLLEN ind[kRowset] = {};
      SQLULEN fetched = 0;
      const bool ready =
          SQL_SUCCEEDED(
              SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0)) &&
          SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0)) &&
          SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)) &&
          SQL_SUCCEEDED(ExecDirect(s, "SELECT k, v FROM sm_rows ORDER BY k")) &&
          SQL_SUCCEEDED(SQLBindCol(s, 1, SQL_C_SLONG, keys, 0, ind));
      if (!ready) {
        out = "open: " + Diagnostics(SQL_HANDLE_STMT, s, target().build);
        break;
      }
      for (const Step &step : steps) {
        const SQLRETURN rc = SQLFetchScroll(s, step.orientation, step.offset);
        if (!SQL_SUCCEEDED(rc) || keys[0] != step.first || fetched != step.rows) {
          out = "round " + std::to_string(round) + " orientation " + std::to_string(step.orientation) + " offset " +
                std::to_string(step.offset) + ": rc " + std::to_string(rc) + " first " + std::to_string(keys[0]) +
                " rows " + std::to_string(fetched) + "\n" + Diagnostics(SQL_HANDLE_STMT, s, target().build);
          break;
        }
      }
      SQLFreeStmt(s, SQL_CLOSE);
      SQLFreeStmt(s, SQL_UNBIND);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(failures[t], "") << BackendName(backend()) << " thread " << t;
  }
}

// A searched UPDATE run on a statement whose cursor type is still
// scrollable is not a cursor's business and must run as written: one the
// cursor layer's grammar takes (CAST) and one it does not (a comment).
TEST_P(ScrollMisc, SearchedUpdateWithCastOnAScrollableStatement) {
  struct Case {
    SQLULEN type;
    int k;
    const char *sql;
  };
  const Case cases[] = {
      {SQL_CURSOR_KEYSET_DRIVEN, 2, "UPDATE sm_rows SET v = CAST(k AS VARCHAR(10)) WHERE k = 2"},
      {SQL_CURSOR_DYNAMIC, 3, "UPDATE sm_rows SET v = CAST(k AS VARCHAR(10)) -- the key's text\nWHERE k = 3"},
      {SQL_CURSOR_STATIC, 4,
       "UPDATE sm_rows SET v = CAST(a AS VARCHAR(10)) || '/' || CAST(k AS VARCHAR(2)) WHERE k = 4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << BackendName(backend()) << ", cursor type " << c.type << ": " << c.sql);
    ASSERT_TRUE(Cursor(stmt_, c.type, SQL_CONCUR_READ_ONLY, 1));
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, c.sql), "UPDATE with CAST on a scrollable statement"));
    SQLLEN changed = 0;
    ASSERT_TRUE(CheckStmt(SQLRowCount(stmt_, &changed), "SQLRowCount"));
    EXPECT_EQ(changed, 1);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_TRUE(Cursor(stmt_, SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, 1));
    const std::string k = std::to_string(c.k);
    EXPECT_EQ(Scalar("SELECT v FROM sm_rows WHERE k = " + k), c.k == 4 ? "4/4" : k);
  }
}

INSTANTIATE_TEST_SUITE_P(Scroll, ScrollMisc, ::testing::ValuesIn(ScrollTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
