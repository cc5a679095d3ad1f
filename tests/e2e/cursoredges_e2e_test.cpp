// Scrollable cursors at the edges of what ODBC fixes, through the unixODBC
// Driver Manager on H2, HSQLDB and PostgreSQL, both builds:
//   - a dynamic cursor's PRIOR or negative RELATIVE move from a rowset with
//     fewer rows before it than a rowset answers the first rowset with
//     01S06 (SQL_SUCCESS_WITH_INFO); a move from the first rowset, or a
//     RELATIVE move longer than a rowset, is before the start (SQL_NO_DATA);
//   - SQLBulkOperations by bookmark on a mixed or dynamic cursor is an
//     optional feature not implemented (HYC00), and changes nothing;
//   - a one-row SQLSetPos(n, SQL_REFRESH) of a dynamic cursor that keeps
//     row versions reads and records row n only: the other rows keep their
//     values and statuses, and the next fetch still shows them updated;
//   - a dynamic cursor moves to rows beyond the first 65,535 of its result
//     (H2 and PostgreSQL).
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr SQLULEN kRowset = 3;

constexpr CursorKind kMixed = MixedCursor(6);
constexpr CursorKind kDynamic = kDynamicCursor;

class CursorEdgesE2e : public E2eTest {
 protected:
  void TearDown() override {
    CloseAndDrop("ce_rows");
    E2eTest::TearDown();
  }

  // Table ce_rows: k 1..n, v "v<k>".
  void Rows(int n) {
    ExecQuiet("DROP TABLE ce_rows");
    ASSERT_TRUE(Exec("CREATE TABLE ce_rows (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20))"));
    std::string insert = "INSERT INTO ce_rows VALUES ";
    for (int k = 1; k <= n; ++k) {
      const std::string t = std::to_string(k);
      insert += (k > 1 ? ", (" : "(") + t + ", 'v" + t + "')";
    }
    ASSERT_TRUE(Exec(insert));
  }
  bool Attr(SQLHSTMT s, SQLINTEGER attribute, SQLULEN value, const char *what) {
    return Check(SQLSetStmtAttr(s, attribute, reinterpret_cast<SQLPOINTER>(value), 0), SQL_HANDLE_STMT, s, what);
  }
  // Statement s as a cursor of that kind under values concurrency, rowset
  // kRowset, executing sql with k and v bound column-wise.
  void Open(SQLHSTMT s, const CursorKind &kind, const std::string &sql) {
    ASSERT_TRUE(Attr(s, SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, "values concurrency"));
    ASSERT_TRUE(Attr(s, SQL_ATTR_CURSOR_TYPE, kind.type, "cursor type"));
    if (kind.keysetSize != 0) {
      ASSERT_TRUE(Attr(s, SQL_ATTR_KEYSET_SIZE, kind.keysetSize, "keyset size"));
    }
    ASSERT_TRUE(Attr(s, SQL_ATTR_ROW_ARRAY_SIZE, kRowset, "rowset"));
    ASSERT_TRUE(Check(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_HANDLE_STMT, s, "status array"));
    ASSERT_TRUE(Check(ExecDirect(s, sql), SQL_HANDLE_STMT, s, "select"));
    SQLULEN type = 0;
    SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
    ASSERT_EQ(type, kind.type) << kind.name << " not granted";
    ASSERT_TRUE(Check(SQLBindCol(s, 1, SQL_C_SLONG, k_, 0, kInd_), SQL_HANDLE_STMT, s, "bind k"));
    ASSERT_TRUE(Check(SQLBindCol(s, 2, SQL_C_CHAR, v_, sizeof v_[0], vInd_), SQL_HANDLE_STMT, s, "bind v"));
  }
  void Open(const CursorKind &kind, const std::string &sql) { Open(stmt_, kind, sql); }
  std::string State(SQLHSTMT s) { return FirstDiag(SQL_HANDLE_STMT, s, target().build).state; }
  std::string State() { return State(stmt_); }
  std::vector<SQLINTEGER> Keys() const { return {k_[0], k_[1], k_[2]}; }
  std::vector<int> Statuses() const { return {status_[0], status_[1], status_[2]}; }

  SQLUSMALLINT status_[kRowset] = {};
  SQLINTEGER k_[kRowset] = {};
  SQLLEN kInd_[kRowset] = {};
  char v_[kRowset][21] = {};
  SQLLEN vInd_[kRowset] = {};
};

// --- Dynamic moves before row 1 --------------------------------------------------

struct Move {
  SQLSMALLINT orientation;
  SQLLEN offset;
};

struct BeforeFirstCase {
  const char *name;
  std::vector<Move> before;  // the moves to the rowset moved from
  Move move;
  SQLRETURN rc;
  const char *state;       // "" for none
  SQLINTEGER firstKey;     // of the rowset answered (0 for no data)
};

const BeforeFirstCase kBeforeFirst[] = {
    {"PriorFromRow2", {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_RELATIVE, 1}}, {SQL_FETCH_PRIOR, 0}, SQL_SUCCESS_WITH_INFO,
     "01S06", 1},
    {"PriorFromRow3", {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_RELATIVE, 2}}, {SQL_FETCH_PRIOR, 0}, SQL_SUCCESS_WITH_INFO,
     "01S06", 1},
    {"PriorFromRow4", {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_NEXT, 0}}, {SQL_FETCH_PRIOR, 0}, SQL_SUCCESS, "", 1},
    {"PriorFromTheFirstRowset", {{SQL_FETCH_FIRST, 0}}, {SQL_FETCH_PRIOR, 0}, SQL_NO_DATA, "", 0},
    {"RelativeMinus2FromRow2", {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_RELATIVE, 1}}, {SQL_FETCH_RELATIVE, -2},
     SQL_SUCCESS_WITH_INFO, "01S06", 1},
    {"RelativeMinusRowsetFromRow3", {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_RELATIVE, 2}}, {SQL_FETCH_RELATIVE, -3},
     SQL_SUCCESS_WITH_INFO, "01S06", 1},
    {"RelativeLongerThanARowset", {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_RELATIVE, 2}}, {SQL_FETCH_RELATIVE, -4},
     SQL_NO_DATA, "", 0},
    {"RelativeMinus1FromTheFirstRowset", {{SQL_FETCH_FIRST, 0}}, {SQL_FETCH_RELATIVE, -1}, SQL_NO_DATA, "", 0},
    {"RelativeMinus2FromRow4", {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_NEXT, 0}}, {SQL_FETCH_RELATIVE, -2}, SQL_SUCCESS,
     "", 2},
    {"RelativeMinus1FromTheLastShortRowset",
     {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_NEXT, 0}, {SQL_FETCH_NEXT, 0}, {SQL_FETCH_NEXT, 0}},
     {SQL_FETCH_RELATIVE, -1},
     SQL_SUCCESS,
     "",
     9},
};

// Dynamic cursor over rows 1..10, rowset 3: each case from a fresh cursor.
TEST_P(CursorEdgesE2e, DynamicMovesBeforeRow1AnswerAsOdbcSays) {
  ASSERT_NO_FATAL_FAILURE(Rows(10));
  for (const BeforeFirstCase &c : kBeforeFirst) {
    SCOPED_TRACE(c.name);
    SQLHSTMT s = SQL_NULL_HSTMT;
    ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s), "stmt"));
    ASSERT_NO_FATAL_FAILURE(Open(s, kDynamic, "SELECT k, v FROM ce_rows ORDER BY k"));
    for (const Move &m : c.before)
      ASSERT_TRUE(Check(SQLFetchScroll(s, m.orientation, m.offset), SQL_HANDLE_STMT, s, "move"));
    const SQLRETURN rc = SQLFetchScroll(s, c.move.orientation, c.move.offset);
    EXPECT_EQ(rc, c.rc) << Diagnostics(SQL_HANDLE_STMT, s, target().build);
    if (rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(State(s), c.state);
    }
    if (rc != SQL_NO_DATA) {
      EXPECT_EQ(k_[0], c.firstKey);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }
}

// --- Operations by bookmark where the cursor has no row numbers ---------------------

// A mixed cursor (keyset 6, rowset 3) and a dynamic one: every operation by
// bookmark answers HYC00, and another user reads the rows unchanged.
TEST_P(CursorEdgesE2e, BookmarkOperationsOnMixedAndDynamicAreNotImplemented) {
  ASSERT_NO_FATAL_FAILURE(Rows(10));
  for (const CursorKind &kind : {kMixed, kDynamic}) {
    for (SQLUSMALLINT op : {SQL_UPDATE_BY_BOOKMARK, SQL_DELETE_BY_BOOKMARK, SQL_FETCH_BY_BOOKMARK}) {
      SCOPED_TRACE(std::string(kind.name) + " operation " + std::to_string(op));
      SQLHSTMT s = SQL_NULL_HSTMT;
      ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s), "stmt"));
      ASSERT_NO_FATAL_FAILURE(Open(s, kind, "SELECT k, v FROM ce_rows ORDER BY k"));
      ASSERT_TRUE(Check(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_HANDLE_STMT, s, "first"));
      vInd_[0] = SQL_NTS;
      snprintf(v_[0], sizeof v_[0], "changed");
      EXPECT_EQ(SQLBulkOperations(s, op), SQL_ERROR);
      EXPECT_EQ(State(s), "HYC00");
      SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
  }
  EXPECT_EQ(OtherScalar("SELECT COUNT(*) FROM ce_rows"), "10");
  EXPECT_EQ(OtherScalar("SELECT v FROM ce_rows WHERE k = 1"), "v1");
}

// --- A one-row refresh under row versions ----------------------------------------------

// With DynCursSensitivity=HIGH the dynamic cursor records a version of each
// row it showed. Another user changes rows 1 and 2; SQLSetPos(2,
// SQL_REFRESH) shows row 2's new value as updated and leaves row 1 as it
// was shown. Fetching the rowset again shows row 1 updated (its version
// was not touched) and row 2 unchanged since the refresh.
TEST_P(CursorEdgesE2e, OneRowRefreshChecksThatRowsVersionOnly) {
  if (backend() == Backend::kHsqldb) GTEST_SKIP() << "one in-memory back end (H2) is enough";
  ASSERT_NO_FATAL_FAILURE(Rows(5));
  ExecQuiet("DROP TABLE VADEZA");
  ASSERT_TRUE(Exec("CREATE TABLE VADEZA (HCONN CHAR(8), HCURS CHAR(8), KEYVER CHAR(32), ROWVER CHAR(32))"));
  SQLHDBC high = SQL_NULL_HDBC;
  ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &high), SQL_HANDLE_ENV, env_, "dbc"));
  ASSERT_TRUE(Check(DriverConnect(high, ConnectString() + ";DYN_CURS_SENSITIVITY=HIGH", nullptr), SQL_HANDLE_DBC,
                    high, "connect DynCursSensitivity=HIGH"));
  SQLHSTMT s = SQL_NULL_HSTMT;
  ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_STMT, high, &s), SQL_HANDLE_DBC, high, "stmt"));
  ASSERT_NO_FATAL_FAILURE(Open(s, kDynamic, "SELECT k, v FROM ce_rows ORDER BY k"));
  ASSERT_TRUE(Check(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_HANDLE_STMT, s, "first"));
  EXPECT_EQ(Statuses(), (std::vector<int>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}));
  OtherExec("UPDATE ce_rows SET v = 'o1' WHERE k = 1");
  OtherExec("UPDATE ce_rows SET v = 'o2' WHERE k = 2");

  ASSERT_TRUE(Check(SQLSetPos(s, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_HANDLE_STMT, s, "refresh row 2"));
  EXPECT_EQ(std::string(v_[0]), "v1");
  EXPECT_EQ(std::string(v_[1]), "o2");
  EXPECT_EQ(std::string(v_[2]), "v3");
  EXPECT_EQ(Statuses(), (std::vector<int>{SQL_ROW_SUCCESS, SQL_ROW_UPDATED, SQL_ROW_SUCCESS}));

  ASSERT_TRUE(Check(SQLFetchScroll(s, SQL_FETCH_RELATIVE, 0), SQL_HANDLE_STMT, s, "fetch again"));
  EXPECT_EQ(std::string(v_[0]), "o1");
  EXPECT_EQ(std::string(v_[1]), "o2");
  EXPECT_EQ(Statuses(), (std::vector<int>{SQL_ROW_UPDATED, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}));
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  SQLDisconnect(high);
  SQLFreeHandle(SQL_HANDLE_DBC, high);
  ExecQuiet("DROP TABLE VADEZA");
}

// --- Key windows beyond 65,535 rows ---------------------------------------------------------

// A dynamic cursor over 65,540 rows moves to the rowsets at rows 65,537
// (ABSOLUTE) and 65,538 (RELATIVE from the first rowset): the key window
// it reads for them is longer than one agent fetch brings.
TEST_P(CursorEdgesE2e, DynamicMovesBeyond65535Rows) {
  if (backend() == Backend::kHsqldb) GTEST_SKIP() << "one in-memory back end (H2) is enough";
  if (!wide()) GTEST_SKIP() << "the key window does not depend on the build";
  ExecQuiet("DROP TABLE ce_rows");
  ASSERT_TRUE(Exec("CREATE TABLE ce_rows (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20))"));
  ASSERT_TRUE(Exec(backend() == Backend::kPostgres
                       ? "INSERT INTO ce_rows SELECT g, 'v' || g FROM generate_series(1, 65540) g"
                       : "INSERT INTO ce_rows SELECT X, 'v' || X FROM SYSTEM_RANGE(1, 65540)"));
  ASSERT_NO_FATAL_FAILURE(Open(kDynamic, "SELECT k, v FROM ce_rows ORDER BY k"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 65537), "absolute 65537"));
  EXPECT_EQ(Keys(), (std::vector<SQLINTEGER>{65537, 65538, 65539}));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_RELATIVE, 65537), "relative 65537"));
  EXPECT_EQ(Keys(), (std::vector<SQLINTEGER>{65538, 65539, 65540}));
  EXPECT_EQ(std::string(v_[2]), "v65540");
}

INSTANTIATE_TEST_SUITE_P(Scrollable, CursorEdgesE2e, ::testing::ValuesIn(ScrollableTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
