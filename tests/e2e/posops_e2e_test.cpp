// Scrollable cursors of the cursor layer through the unixODBC Driver
// Manager on H2, HSQLDB and PostgreSQL: the promised scroll options, the
// orientations of a keyset-driven cursor, positioned updates seen by another
// connection, multiple active statements by emulation, and a select list
// the layer cannot key.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr SQLULEN kRowset = 10;

class PosopsE2e : public E2eTest {
 protected:
  // Table pos_rows: k 1..n, v "v<k>".
  void Rows(int n) {
    ExecQuiet("DROP TABLE pos_rows");
    ASSERT_TRUE(Exec("CREATE TABLE pos_rows (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20))"));
    ASSERT_TRUE(CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                           0), "autocommit off"));
    for (int k = 1; k <= n; ++k) {
      const std::string s = std::to_string(k);
      ASSERT_TRUE(Exec("INSERT INTO pos_rows VALUES (" + s + ", 'v" + s + "')"));
    }
    ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit"));
    ASSERT_TRUE(CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                                           0), "autocommit on"));
  }
  void TearDown() override {
    if (stmt_ != SQL_NULL_HSTMT) {
      SQLFreeStmt(stmt_, SQL_CLOSE);
      ExecQuiet("DROP TABLE pos_rows");
    }
    E2eTest::TearDown();
  }
  // The statement as a keyset-driven cursor of the given concurrency.
  bool Keyset(SQLULEN concurrency) {
    return CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0),
                     "concurrency") &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN),
                                    0),
                     "keyset-driven");
  }
  // The v of row k as another connection reads it.
  std::string OtherReads(int k) {
    return OtherScalar("SELECT v FROM pos_rows WHERE k = " + std::to_string(k));
  }
};

TEST_P(PosopsE2e, ScrollOptionsPromiseKeysetDynamicAndStatic) {
  SQLUINTEGER options = 0;
  ASSERT_TRUE(CheckDbc(SQLGetInfo(dbc_, SQL_SCROLL_OPTIONS, &options, sizeof options, nullptr), "scroll options"));
  EXPECT_NE(options & SQL_SO_FORWARD_ONLY, 0u);
  EXPECT_NE(options & SQL_SO_KEYSET_DRIVEN, 0u);
  EXPECT_NE(options & SQL_SO_DYNAMIC, 0u);
  EXPECT_NE(options & SQL_SO_STATIC, 0u);
}

// The orientation table on a keyset-driven cursor over 100 rows, rowset 10:
// the first key of each rowset (0: no data).
TEST_P(PosopsE2e, OrientationsOfAKeysetCursor) {
  Rows(100);
  ASSERT_TRUE(Keyset(SQL_CONCUR_READ_ONLY));
  SQLINTEGER keys[kRowset];
  SQLLEN ind[kRowset];
  SQLULEN fetched = 0;
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0),
                        "rowset size"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT k, v FROM pos_rows ORDER BY k"), "select"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys, 0, ind), "bind"));
  struct Step {
    SQLSMALLINT orientation;
    SQLLEN offset;
    int first;    // first key of the rowset; 0 for SQL_NO_DATA
    SQLULEN rows;
  };
  const Step steps[] = {
      {SQL_FETCH_NEXT, 0, 1, 10},      {SQL_FETCH_NEXT, 0, 11, 10},      {SQL_FETCH_PRIOR, 0, 1, 10},
      {SQL_FETCH_PRIOR, 0, 0, 0},      {SQL_FETCH_NEXT, 0, 1, 10},       {SQL_FETCH_LAST, 0, 91, 10},
      {SQL_FETCH_NEXT, 0, 0, 0},       {SQL_FETCH_PRIOR, 0, 91, 10},     {SQL_FETCH_ABSOLUTE, 25, 25, 10},
      {SQL_FETCH_RELATIVE, -5, 20, 10}, {SQL_FETCH_ABSOLUTE, -15, 86, 10}, {SQL_FETCH_ABSOLUTE, 95, 95, 6},
      {SQL_FETCH_RELATIVE, 10, 0, 0},  {SQL_FETCH_FIRST, 0, 1, 10},      {SQL_FETCH_ABSOLUTE, 101, 0, 0},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(testing::Message() << "orientation " << s.orientation << " offset " << s.offset);
    const SQLRETURN rc = SQLFetchScroll(stmt_, s.orientation, s.offset);
    if (s.first == 0) {
      EXPECT_EQ(rc, SQL_NO_DATA);
      continue;
    }
    ASSERT_TRUE(CheckStmt(rc, "fetch"));
    EXPECT_EQ(fetched, s.rows);
    EXPECT_EQ(keys[0], s.first);
  }
}

// SQLSetPos(SQL_UPDATE) of a keyset-driven cursor under values concurrency,
// after an absolute fetch: one row changed, and another connection reads it.
TEST_P(PosopsE2e, PositionedUpdateIsSeenByAnotherConnection) {
  Rows(20);
  ASSERT_TRUE(Keyset(SQL_CONCUR_VALUES));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT k, v FROM pos_rows ORDER BY k"), "select"));
  SQLINTEGER key = 0;
  SQLLEN keyInd = 0;
  char v[21] = {};
  SQLLEN vInd = 0;
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, &key, 0, &keyInd), "bind 1"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v, &vInd), "bind 2"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 5), "absolute 5"));
  ASSERT_EQ(key, 5);
  std::snprintf(v, sizeof v, "%s", "changed");
  vInd = SQL_NTS;
  keyInd = SQL_COLUMN_IGNORE;
  ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "update"));
  SQLLEN count = -1;
  ASSERT_TRUE(CheckStmt(SQLRowCount(stmt_, &count), "row count"));
  EXPECT_EQ(count, 1);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(OtherReads(5), "changed");
  EXPECT_EQ(OtherReads(6), "v6");
}

// MultipleActiveStmtsEmul: two statements of one connection with open
// results, read alternately.
TEST_P(PosopsE2e, EmulatedMultipleActiveStatements) {
  Rows(6);
  SQLHDBC mase = SQL_NULL_HDBC;
  ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &mase), SQL_HANDLE_ENV, env_, "dbc"));
  ASSERT_TRUE(Check(DriverConnect(mase, "DSN=" + DataSource(target()) + ";MASE=1", nullptr), SQL_HANDLE_DBC, mase,
                    "connect MASE=1"));
  SQLHSTMT a = SQL_NULL_HSTMT, b = SQL_NULL_HSTMT;
  ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_STMT, mase, &a), SQL_HANDLE_DBC, mase, "stmt a"));
  ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_STMT, mase, &b), SQL_HANDLE_DBC, mase, "stmt b"));
  ASSERT_TRUE(Check(ExecDirect(a, "SELECT k FROM pos_rows ORDER BY k"), SQL_HANDLE_STMT, a, "select a"));
  ASSERT_TRUE(Check(ExecDirect(b, "SELECT k FROM pos_rows ORDER BY k DESC"), SQL_HANDLE_STMT, b, "select b"));
  for (int i = 1; i <= 6; ++i) {
    SQLINTEGER ka = 0, kb = 0;
    SQLLEN ind = 0;
    ASSERT_TRUE(Check(SQLFetch(a), SQL_HANDLE_STMT, a, "fetch a"));
    ASSERT_TRUE(Check(SQLGetData(a, 1, SQL_C_SLONG, &ka, 0, &ind), SQL_HANDLE_STMT, a, "get a"));
    ASSERT_TRUE(Check(SQLFetch(b), SQL_HANDLE_STMT, b, "fetch b"));
    ASSERT_TRUE(Check(SQLGetData(b, 1, SQL_C_SLONG, &kb, 0, &ind), SQL_HANDLE_STMT, b, "get b"));
    EXPECT_EQ(ka, i);
    EXPECT_EQ(kb, 7 - i);
  }
  EXPECT_EQ(SQLFetch(a), SQL_NO_DATA);
  EXPECT_EQ(SQLFetch(b), SQL_NO_DATA);
  SQLFreeHandle(SQL_HANDLE_STMT, a);
  SQLFreeHandle(SQL_HANDLE_STMT, b);
  SQLDisconnect(mase);
  SQLFreeHandle(SQL_HANDLE_DBC, mase);
}

// SQL_ATTR_MAX_ROWS reaches the Java statement as well: a limit set before
// SQLPrepare holds at execution, and one lifted after it lets every row
// through the same prepared statement. A dynamic cursor, whose window
// refills run under a row limit of their own, still reads every row in
// order, forward and back.
TEST_P(PosopsE2e, RowLimitFollowsTheAttributeAndSpareDynamicWindows) {
  Rows(25);
  const auto count = [&](const char *what) {
    int n = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) ++n;
    EXPECT_EQ(rc, SQL_NO_DATA) << what;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return n;
  };
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(5), 0), "max rows 5"));
  ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, "SELECT k FROM pos_rows ORDER BY k"), "prepare"));
  ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute limited"));
  EXPECT_EQ(count("limited"), 5);
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(0), 0), "max rows 0"));
  ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute unlimited"));
  EXPECT_EQ(count("unlimited"), 25);
  SQLFreeStmt(stmt_, SQL_UNBIND);

  ASSERT_TRUE(CheckStmt(SQLFreeHandle(SQL_HANDLE_STMT, stmt_), "free"));
  ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), "stmt"));
  ASSERT_TRUE(CheckStmt(
      SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0), "dynamic"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0),
                        "rowset size"));
  SQLINTEGER keys[kRowset];
  SQLLEN ind[kRowset];
  SQLULEN fetched = 0;
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT k FROM pos_rows ORDER BY k"), "select dynamic"));
  SQLULEN type = 0;
  ASSERT_TRUE(CheckStmt(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), "cursor type"));
  ASSERT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_DYNAMIC));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys, 0, ind), "bind"));
  std::vector<int> seen;
  SQLRETURN rc;
  while ((rc = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0)) != SQL_NO_DATA) {
    ASSERT_TRUE(CheckStmt(rc, "fetch next"));
    for (SQLULEN i = 0; i < fetched; ++i) seen.push_back(keys[i]);
  }
  std::vector<int> all(25);
  for (int k = 1; k <= 25; ++k) all[size_t(k - 1)] = k;
  EXPECT_EQ(seen, all);
  // Back from the end: the last rowset, then the one before, then the
  // first (PRIOR from row 6 of a rowset of 10).
  std::vector<int> firsts;
  while ((rc = SQLFetchScroll(stmt_, SQL_FETCH_PRIOR, 0)) != SQL_NO_DATA) {
    ASSERT_TRUE(CheckStmt(rc, "fetch prior"));
    firsts.push_back(keys[0]);
  }
  EXPECT_EQ(firsts, (std::vector<int>{16, 6, 1}));
}

// A select list of an expression on a keyset-driven cursor delivers every
// row: a CAST the cursor layer analyses keeps the cursor; a statement it
// cannot analyse (here for its comment) changes the cursor (01S02).
TEST_P(PosopsE2e, ExpressionSelectListOnAKeysetCursorDelivers) {
  Rows(5);
  struct Case {
    const char *sql;
    SQLRETURN rc;
    const char *state;  // of the first record after SQL_SUCCESS_WITH_INFO
  };
  const Case cases[] = {
      {"SELECT CAST(k AS VARCHAR(10)) FROM pos_rows ORDER BY k", SQL_SUCCESS, ""},
      {"SELECT CAST(k AS VARCHAR(10)) /* the key */ FROM pos_rows ORDER BY k", SQL_SUCCESS_WITH_INFO, "01S02"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_TRUE(Keyset(SQL_CONCUR_READ_ONLY));
    const SQLRETURN rc = ExecDirect(stmt_, c.sql);
    ASSERT_TRUE(CheckStmt(rc, "select"));
    EXPECT_EQ(rc, c.rc);
    if (rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, c.state);
    }
    for (int k = 1; k <= 5; ++k) {
      ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "fetch"));
      char v[16] = {};
      SQLLEN ind = 0;
      ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_CHAR, v, sizeof v, &ind), "get"));
      EXPECT_EQ(std::string(v), std::to_string(k));
    }
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

// With DynCursSensitivity=HIGH a dynamic cursor keeps its row versions in
// VADEZA through one extra connection of its own: ten rounds of setting the
// cursor type, preparing (by SQLExecDirect) and fetching the same statement hold exactly one
// extra server session, and none is left once the statement is freed.
TEST_P(PosopsE2e, RowVersionsHoldOneExtraSessionPerCursor) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "counts the PostgreSQL server's sessions";
  Rows(5);
  ExecQuiet("DROP TABLE VADEZA");
  ASSERT_TRUE(Exec("CREATE TABLE VADEZA (HCONN CHAR(8), HCURS CHAR(8), KEYVER CHAR(32), ROWVER CHAR(32))"));
  // Sessions of this test only: the connection and its row-version
  // connection carry an application name of their own.
  const std::string app = "zora_vadeza_" + std::to_string(getpid());
  const char *port = getenv("ZORA_PG_PORT");
  ASSERT_NE(port, nullptr);
  const std::string url = std::string("jdbc:postgresql://127.0.0.1:") + port +
                          "/postgres?stringtype=unspecified&ApplicationName=" + app;
  auto sessions = [&]() {
    SQLHSTMT s = SQL_NULL_HSTMT;
    SQLINTEGER n = -1;
    SQLLEN ind = 0;
    const std::string count =
        "SELECT CAST(COUNT(*) AS INTEGER) FROM pg_stat_activity WHERE application_name = '" + app + "'";
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s)) && SQL_SUCCEEDED(ExecDirect(s, count)) &&
        SQL_SUCCEEDED(SQLFetch(s)))
      (void)SQLGetData(s, 1, SQL_C_SLONG, &n, 0, &ind);
    if (s != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, s);
    return n;
  };
  // A server session ends shortly after its client closed it.
  auto settlesAt = [&](SQLINTEGER want) {
    SQLINTEGER n = sessions();
    for (int i = 0; i < 50 && n != want; ++i) {
      usleep(100 * 1000);
      n = sessions();
    }
    return n;
  };

  SQLHDBC high = SQL_NULL_HDBC;
  ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &high), SQL_HANDLE_ENV, env_, "dbc"));
  ASSERT_TRUE(Check(DriverConnect(high, "DSN=" + DataSource(target()) + ";DYN_CURS_SENSITIVITY=HIGH;URL={" + url + "}",
                                  nullptr),
                    SQL_HANDLE_DBC, high, "connect DynCursSensitivity=HIGH"));
  const SQLINTEGER before = settlesAt(1);
  SQLHSTMT s = SQL_NULL_HSTMT;
  ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_STMT, high, &s), SQL_HANDLE_DBC, high, "stmt"));
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Check(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0),
                      SQL_HANDLE_STMT, s, "dynamic"));
    // Executed directly: the statement goes back to allocated at its close,
    // where the Driver Manager lets the cursor type be set again.
    ASSERT_TRUE(
        Check(ExecDirect(s, "SELECT k, v FROM pos_rows ORDER BY k"), SQL_HANDLE_STMT, s, "prepare and execute"));
    ASSERT_TRUE(Check(SQLFetch(s), SQL_HANDLE_STMT, s, "fetch"));
    SQLINTEGER k = 0;
    SQLLEN ind = 0;
    ASSERT_TRUE(Check(SQLGetData(s, 1, SQL_C_SLONG, &k, 0, &ind), SQL_HANDLE_STMT, s, "get"));
    EXPECT_EQ(k, 1);
    ASSERT_TRUE(Check(SQLFreeStmt(s, SQL_CLOSE), SQL_HANDLE_STMT, s, "close"));
    EXPECT_EQ(sessions(), before + 1);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  EXPECT_EQ(settlesAt(before), before);
  SQLDisconnect(high);
  SQLFreeHandle(SQL_HANDLE_DBC, high);
  ExecQuiet("DROP TABLE VADEZA");
}

INSTANTIATE_TEST_SUITE_P(Scrollable, PosopsE2e, ::testing::ValuesIn(ScrollableTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
