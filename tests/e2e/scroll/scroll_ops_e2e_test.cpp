// Positioned operations of scrollable cursors through the unixODBC Driver
// Manager on H2, HSQLDB and PostgreSQL, each result checked by another
// connection: SQLSetPos on keyset-driven, static and dynamic cursors under
// values concurrency; optimistic concurrency against another user's change;
// row locks held until commit (PostgreSQL); row versions in VADEZA for a
// dynamic cursor with DYN_CURS_SENSITIVITY=HIGH.
//
// What posops_e2e_test.cpp already shows is not repeated here: a single-row
// update of a keyset cursor after an absolute fetch, and the row-version
// connection's sessions over repeated re-prepares.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/scroll/scroll_fixture.h"

namespace e2e {
namespace {

constexpr SQLULEN kRowset = 5;
constexpr int kRows = 10;
constexpr char kSelect[] = "SELECT k, v, n FROM so_rows ORDER BY k";   // the cursor of most cases
constexpr char kSelectText[] = "SELECT k, t FROM so_rows ORDER BY k";  // row 3 holds the long text
constexpr SQLLEN kTextChunk = 50;                                      // SQLGetData buffer for a long text, in bytes

// The long text of row 3, read back in pieces.
std::string LongText() {
  std::string t = "row3:";
  for (int i = 0; t.size() < 300; ++i) t += static_cast<char>('a' + i % 26);
  return t;
}

// The cursor types that change rows by SQLSetPos here.
const SQLULEN kUpdatable[] = {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC, SQL_CURSOR_DYNAMIC};

// Every diagnostic record's SQLSTATE, in order.
std::vector<std::string> States(SQLSMALLINT type, SQLHANDLE handle, Build build) {
  std::vector<std::string> states;
  std::istringstream lines(Diagnostics(type, handle, build));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() >= 7 && line[2] != '(') states.push_back(line.substr(2, 5));
  }
  return states;
}

class ScrollOps : public ScrollTest {
 protected:
  // The rowset of the statement's cursor: columns k, v and n bound
  // column-wise, with the row status and rows-fetched arrays.
  struct BoundRowset {
    SQLINTEGER k[kRowset] = {};            // column 1, the key
    SQLLEN kInd[kRowset] = {};
    char v[kRowset][21] = {};              // column 2, VARCHAR(20)
    SQLLEN vInd[kRowset] = {};
    SQLINTEGER n[kRowset] = {};            // column 3, nullable
    SQLLEN nInd[kRowset] = {};
    SQLUSMALLINT status[kRowset] = {};     // SQL_ATTR_ROW_STATUS_PTR
    SQLUSMALLINT operation[kRowset] = {};  // SQL_ATTR_ROW_OPERATION_PTR, when a case sets it
    SQLULEN fetched = 0;                   // SQL_ATTR_ROWS_FETCHED_PTR

    void SetV(size_t row, const std::string &text) {
      std::snprintf(v[row], sizeof v[row], "%s", text.c_str());
      vInd[row] = SQL_NTS;
    }
  };

  void SetUp() override {
    ScrollTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // so_rows: k 1..10, v "v<k>", n 10*k except a NULL in row 4, t long in row 3.
    ASSERT_TRUE(CreateTable("so_rows", "k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20), n INTEGER, t VARCHAR(400)"));
    for (int k = 1; k <= kRows; ++k) {
      const std::string s = std::to_string(k);
      const std::string n = k == 4 ? "NULL" : std::to_string(10 * k);
      const std::string t = k == 3 ? LongText() : "t" + s;
      ASSERT_TRUE(Exec("INSERT INTO so_rows VALUES (" + s + ", 'v" + s + "', " + n + ", '" + t + "')"));
    }
  }

  void TearDown() override {
    if (stmt_ != SQL_NULL_HSTMT) CloseStmt();
    ScrollTest::TearDown();
  }

  // Sets s's cursor type, concurrency, rowset size and arrays, executes sql
  // and checks that the cursor type was kept. False, with a failure naming
  // back end, cursor type and statement, else.
  bool Open(SQLHSTMT s, SQLULEN type, SQLULEN concurrency, BoundRowset *r, const std::string &sql) {
    const std::string what = BackendName(backend()) + std::string(" cursor type ") + std::to_string(type) +
                             " concurrency " + std::to_string(concurrency) + ": " + sql;
    const auto attr = [&](SQLINTEGER a, SQLPOINTER v) {
      return Check(SQLSetStmtAttr(s, a, v, 0), SQL_HANDLE_STMT, s, what + " (attribute " + std::to_string(a) + ")");
    };
    if (!attr(SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency)) ||
        !attr(SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type)) ||
        !attr(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset)) ||
        !attr(SQL_ATTR_ROW_STATUS_PTR, r->status) || !attr(SQL_ATTR_ROWS_FETCHED_PTR, &r->fetched)) {
      return false;
    }
    if (!Check(ExecDirect(s, sql), SQL_HANDLE_STMT, s, what)) return false;
    SQLULEN settled = 0;
    if (!Check(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &settled, 0, nullptr), SQL_HANDLE_STMT, s, what)) {
      return false;
    }
    EXPECT_EQ(settled, type) << what << ": the cursor type was changed";
    return true;
  }
  // Open over the select of k, v, n by key, with r bound.
  bool OpenBound(SQLHSTMT s, SQLULEN type, SQLULEN concurrency, BoundRowset *r) {
    return Open(s, type, concurrency, r, kSelect) &&
           Check(SQLBindCol(s, 1, SQL_C_SLONG, r->k, 0, r->kInd), SQL_HANDLE_STMT, s, "bind k") &&
           Check(SQLBindCol(s, 2, SQL_C_CHAR, r->v, sizeof r->v[0], r->vInd), SQL_HANDLE_STMT, s, "bind v") &&
           Check(SQLBindCol(s, 3, SQL_C_SLONG, r->n, 0, r->nInd), SQL_HANDLE_STMT, s, "bind n");
  }
  bool OpenBound(SQLULEN type, SQLULEN concurrency, BoundRowset *r) { return OpenBound(stmt_, type, concurrency, r); }
  // Back end, cursor and statement, for failure messages.
  std::string Trace(SQLULEN type, SQLULEN concurrency, const char *sql = kSelect) const {
    return Where(CursorSpec{type, concurrency, kRowset}, sql);
  }
  // Closes the fixture's statement and drops its bindings, arrays and
  // cursor settings.
  void CloseStmt() {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
  }
  // SQLRowCount of the fixture's statement.
  SQLLEN RowCount() {
    SQLLEN count = -1;
    CheckStmt(SQLRowCount(stmt_, &count), "SQLRowCount");
    return count;
  }

  // Runs sql on the other connection; its return code (errors are the
  // caller's).
  SQLRETURN OtherRun(const std::string &sql, std::string *state = nullptr, SQLLEN *count = nullptr) {
    SQLHSTMT s = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, Other(), &s))) return SQL_ERROR;
    const SQLRETURN rc = ExecDirect(s, sql);
    if (state != nullptr) *state = SQL_SUCCEEDED(rc) ? "" : FirstDiag(SQL_HANDLE_STMT, s, target().build).state;
    if (count != nullptr && SQL_SUCCEEDED(rc)) SQLRowCount(s, count);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return rc;
  }
  bool OtherExec(const std::string &sql) {
    SQLHSTMT s = SQL_NULL_HSTMT;
    if (!Check(SQLAllocHandle(SQL_HANDLE_STMT, Other(), &s), SQL_HANDLE_DBC, Other(), "other statement")) return false;
    const bool ok = Check(ExecDirect(s, sql), SQL_HANDLE_STMT, s, "other connection: " + sql);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return ok;
  }
  // The rows of sql as the other connection reads them, columns joined by
  // '|', NULL as "NULL".
  std::vector<std::string> OtherRows(const std::string &sql) {
    std::vector<std::string> rows;
    SQLHSTMT s = SQL_NULL_HSTMT;
    if (!Check(SQLAllocHandle(SQL_HANDLE_STMT, Other(), &s), SQL_HANDLE_DBC, Other(), "other statement")) return rows;
    if (Check(ExecDirect(s, sql), SQL_HANDLE_STMT, s, "other connection: " + sql)) {
      SQLSMALLINT columns = 0;
      SQLNumResultCols(s, &columns);
      while (SQL_SUCCEEDED(SQLFetch(s))) {
        std::string row;
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
          char buf[512] = {};
          SQLLEN ind = 0;
          SQLGetData(s, c, SQL_C_CHAR, buf, sizeof buf, &ind);
          row += (c > 1 ? "|" : "") + (ind == SQL_NULL_DATA ? std::string("NULL") : std::string(buf));
        }
        rows.push_back(row);
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return rows;
  }
  // Row k as "k|v|n" for the other connection; "" when it is gone.
  std::string OtherRow(int k) {
    const auto rows = OtherRows("SELECT k, v, n FROM so_rows WHERE k = " + std::to_string(k));
    return rows.empty() ? "" : rows[0];
  }
  std::string OtherCount(const std::string &table) {
    const auto rows = OtherRows("SELECT COUNT(*) FROM " + table);
    return rows.empty() ? "" : rows[0];
  }
};

// SQL_POSITION on row 3 of the rowset, then its long text in pieces through
// SQLGetData: 01004 for every piece but the last, then SQL_NO_DATA.
TEST_P(ScrollOps, PositionThenGetDataInPieces) {
  for (SQLULEN type : kUpdatable) {
    SCOPED_TRACE(Trace(type, SQL_CONCUR_VALUES, kSelectText));
    BoundRowset r;
    ASSERT_TRUE(Open(stmt_, type, SQL_CONCUR_VALUES, &r, kSelectText));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, r.k, 0, r.kInd), "bind k"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "fetch first"));
    ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), "position on row 3"));
    std::string text;
    int pieces = 0;
    SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
    while (rc == SQL_SUCCESS_WITH_INFO) {
      char buf[kTextChunk] = {};
      SQLLEN ind = 0;
      rc = SQLGetData(stmt_, 2, SQL_C_CHAR, buf, sizeof buf, &ind);
      ASSERT_TRUE(CheckStmt(rc, "SQLGetData piece " + std::to_string(pieces + 1)));
      if (rc == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "01004");
      }
      text += buf;
      ASSERT_LT(++pieces, 20) << "the text does not end";
    }
    EXPECT_EQ(text, LongText());
    EXPECT_EQ(pieces, static_cast<int>((LongText().size() + kTextChunk - 2) / (kTextChunk - 1)));
    char rest[kTextChunk] = {};
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, rest, sizeof rest, &ind), SQL_NO_DATA);
    CloseStmt();
  }
}

// SQL_UPDATE of row 3 with columns k and n ignored, then of row 0 with the
// row-operation array ignoring row 3 and k ignored: SQLRowCount and the row
// statuses name the rows changed, and the other connection reads exactly
// those changes.
TEST_P(ScrollOps, UpdateRowAndRowsetWithIgnoredRowAndColumn) {
  for (SQLULEN type : kUpdatable) {
    SCOPED_TRACE(Trace(type, SQL_CONCUR_VALUES));
    BoundRowset r;
    ASSERT_TRUE(OpenBound(type, SQL_CONCUR_VALUES, &r));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "fetch first"));
    ASSERT_EQ(r.fetched, kRowset);

    r.SetV(2, "upd3");
    r.kInd[2] = SQL_COLUMN_IGNORE;
    r.nInd[2] = SQL_COLUMN_IGNORE;
    r.n[2] = 999;
    ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "update row 3"));
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(r.status[2], SQL_ROW_UPDATED);
    EXPECT_EQ(OtherRow(3), "3|upd3|30");

    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_OPERATION_PTR, r.operation, 0), "row operations"));
    for (size_t i = 0; i < kRowset; ++i) {
      r.operation[i] = i == 2 ? SQL_ROW_IGNORE : SQL_ROW_PROCEED;
      r.SetV(i, "all" + std::to_string(i + 1));
      r.n[i] = static_cast<SQLINTEGER>(100 + i + 1);
      r.nInd[i] = 0;
    }
    // k stays out in every row: a column ignored in some rows of a rowset
    // update and not in others is refused (HYC00).
    for (size_t i = 0; i < kRowset; ++i) r.kInd[i] = SQL_COLUMN_IGNORE;
    r.status[2] = SQL_ROW_SUCCESS;
    // Fewer rows changed than the rowset holds (the ignored one) answers
    // SQL_SUCCESS_WITH_INFO with "More than one row updated or deleted."
    // (01S04; 01001 for ODBC 3): success either way.
    ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "update rowset"));
    EXPECT_EQ(RowCount(), 4);
    for (size_t i = 0; i < kRowset; ++i) {
      EXPECT_EQ(r.status[i], i == 2 ? SQL_ROW_SUCCESS : SQL_ROW_UPDATED) << "row " << i + 1;
    }
    CloseStmt();
    EXPECT_EQ(
        OtherRows("SELECT k, v, n FROM so_rows WHERE k <= 6 ORDER BY k"),
        (std::vector<std::string>{"1|all1|101", "2|all2|102", "3|upd3|30", "4|all4|104", "5|all5|105", "6|v6|60"}));
    ASSERT_TRUE(Exec("UPDATE so_rows SET v = 'v' || CAST(k AS VARCHAR(10)), n = 10 * k WHERE k <= 5"));
    ASSERT_TRUE(Exec("UPDATE so_rows SET n = NULL WHERE k = 4"));
  }
}

// SQL_DELETE of row 2 of the first rowset: status SQL_ROW_DELETED, one row
// counted, the row gone for the other connection; a later update of that row
// is refused (HY109).
TEST_P(ScrollOps, DeleteRow) {
  int left = kRows;
  for (SQLULEN type : kUpdatable) {
    SCOPED_TRACE(Trace(type, SQL_CONCUR_VALUES));
    BoundRowset r;
    ASSERT_TRUE(OpenBound(type, SQL_CONCUR_VALUES, &r));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "fetch first"));
    const int gone = r.k[1];
    ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), "delete row 2"));
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(r.status[1], SQL_ROW_DELETED);
    EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "HY109");
    CloseStmt();
    EXPECT_EQ(OtherRow(gone), "");
    EXPECT_EQ(OtherCount("so_rows"), std::to_string(--left));
  }
}

// SQL_ADD of one row, then of the rowset with its second row ignored: the
// other rows are inserted and the call succeeds (an ignored row must not
// turn the add into an error after the others went in).
TEST_P(ScrollOps, AddRowAndRowsetWithIgnoredRow) {
  int next = 100;
  for (SQLULEN type : kUpdatable) {
    SCOPED_TRACE(Trace(type, SQL_CONCUR_VALUES));
    BoundRowset r;
    ASSERT_TRUE(OpenBound(type, SQL_CONCUR_VALUES, &r));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "fetch first"));
    const int single = ++next;
    r.k[0] = single;
    r.SetV(0, "a" + std::to_string(single));
    r.nInd[0] = SQL_NULL_DATA;
    ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), "add row 1"));
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(r.status[0], SQL_ROW_ADDED);

    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_OPERATION_PTR, r.operation, 0), "row operations"));
    std::vector<std::string> want = {std::to_string(single) + "|a" + std::to_string(single) + "|NULL"};
    const int first = next + 1;
    for (size_t i = 0; i < kRowset; ++i) {
      const int k = ++next;
      r.operation[i] = i == 1 ? SQL_ROW_IGNORE : SQL_ROW_PROCEED;
      r.k[i] = k;
      r.kInd[i] = 0;
      r.SetV(i, "a" + std::to_string(k));
      r.n[i] = k;
      r.nInd[i] = 0;
      r.status[i] = SQL_ROW_SUCCESS;
      if (i != 1) want.push_back(std::to_string(k) + "|a" + std::to_string(k) + "|" + std::to_string(k));
    }
    const SQLRETURN rc = SQLSetPos(stmt_, 0, SQL_ADD, SQL_LOCK_NO_CHANGE);
    ASSERT_TRUE(CheckStmt(rc, "add rowset with row 2 ignored"));
    EXPECT_EQ(RowCount(), static_cast<SQLLEN>(kRowset - 1));
    for (size_t i = 0; i < kRowset; ++i) {
      EXPECT_EQ(r.status[i], i == 1 ? SQL_ROW_SUCCESS : SQL_ROW_ADDED) << "row " << i + 1;
    }
    CloseStmt();
    EXPECT_EQ(OtherRows("SELECT k, v, n FROM so_rows WHERE k >= " + std::to_string(single) + " AND k < " +
                        std::to_string(first + static_cast<int>(kRowset)) + " ORDER BY k"),
              want);
  }
}

// A read-only cursor of each type refuses every change with HY092 (an
// operation its concurrency does not allow) and changes nothing.
TEST_P(ScrollOps, ReadOnlyCursorRefusesChanges) {
  const SQLUSMALLINT operations[] = {SQL_UPDATE, SQL_DELETE, SQL_ADD};
  for (SQLULEN type : kUpdatable) {
    SCOPED_TRACE(Trace(type, SQL_CONCUR_READ_ONLY));
    BoundRowset r;
    ASSERT_TRUE(OpenBound(type, SQL_CONCUR_READ_ONLY, &r));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "fetch first"));
    r.k[0] = 77;
    r.SetV(0, "ro");
    for (SQLUSMALLINT op : operations) {
      SCOPED_TRACE(testing::Message() << "operation " << op);
      EXPECT_EQ(SQLSetPos(stmt_, 1, op, SQL_LOCK_NO_CHANGE), SQL_ERROR);
      EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "HY092");
    }
    CloseStmt();
  }
  EXPECT_EQ(OtherRows("SELECT k, v FROM so_rows WHERE k = 1 OR k = 77"), std::vector<std::string>{"1|v1"});
}

// Values concurrency: another user changes a fetched row and commits; an
// update of that row then meets a conflict: 01001 with
// SQL_SUCCESS_WITH_INFO for an ODBC 3 application (01S03 as an error for an
// ODBC 2 one, below) and SQL_ROW_ERROR, and the other's value stays. A row whose
// compared value is NULL is matched with IS NULL, so its update succeeds.
TEST_P(ScrollOps, OptimisticConcurrencyValues) {
  for (SQLULEN type : kUpdatable) {
    SCOPED_TRACE(Trace(type, SQL_CONCUR_VALUES));
    BoundRowset r;
    ASSERT_TRUE(OpenBound(type, SQL_CONCUR_VALUES, &r));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "fetch first"));
    ASSERT_EQ(r.k[1], 2);
    ASSERT_TRUE(OtherExec("UPDATE so_rows SET v = 'other' WHERE k = 2"));
    r.SetV(1, "mine");
    r.kInd[1] = SQL_COLUMN_IGNORE;
    EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    // 01S03 of ODBC 2 is 01001 for an ODBC 3 application; the text stays.
    const Diag conflict = FirstDiag(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_EQ(conflict.state, "01001");
    EXPECT_NE(conflict.message.find("No rows updated or deleted."), std::string::npos) << conflict.message;
    EXPECT_EQ(r.status[1], SQL_ROW_ERROR);
    EXPECT_EQ(OtherRow(2), "2|other|20");

    ASSERT_EQ(r.k[3], 4);
    ASSERT_EQ(r.nInd[3], SQL_NULL_DATA);
    r.SetV(3, "nulls");
    r.kInd[3] = SQL_COLUMN_IGNORE;
    ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 4, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "update of the row with a NULL"));
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(r.status[3], SQL_ROW_UPDATED);
    CloseStmt();
    EXPECT_EQ(OtherRow(4), "4|nulls|NULL");
    ASSERT_TRUE(Exec("UPDATE so_rows SET v = 'v' || CAST(k AS VARCHAR(10)) WHERE k = 2 OR k = 4"));
  }
}

// The same conflict seen by an ODBC 2 application (SQLExtendedFetch on a
// keyset-driven cursor): SQLSTATE 01S03 itself.
TEST_P(ScrollOps, OptimisticConcurrencyConflictForOdbc2) {
  VersionedConnection c;
  ASSERT_TRUE(ConnectAs(SQL_OV_ODBC2, &c));
  const auto option = [&](SQLUSMALLINT o, SQLULEN v) {
    return Check(SQLSetStmtOption(c.stmt, o, v), SQL_HANDLE_STMT, c.stmt, "option " + std::to_string(o));
  };
  ASSERT_TRUE(option(SQL_CONCURRENCY, SQL_CONCUR_VALUES));
  ASSERT_TRUE(option(SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
  ASSERT_TRUE(option(SQL_ROWSET_SIZE, kRowset));
  ASSERT_TRUE(Check(ExecDirect(c.stmt, "SELECT k, v FROM so_rows ORDER BY k"), SQL_HANDLE_STMT, c.stmt, "select"));
  SQLINTEGER k[kRowset] = {};
  SQLLEN kInd[kRowset] = {};
  char v[kRowset][21] = {};
  SQLLEN vInd[kRowset] = {};
  ASSERT_TRUE(Check(SQLBindCol(c.stmt, 1, SQL_C_SLONG, k, 0, kInd), SQL_HANDLE_STMT, c.stmt, "bind k"));
  ASSERT_TRUE(Check(SQLBindCol(c.stmt, 2, SQL_C_CHAR, v, sizeof v[0], vInd), SQL_HANDLE_STMT, c.stmt, "bind v"));
  SQLULEN fetched = 0;
  SQLUSMALLINT status[kRowset] = {};
  ASSERT_TRUE(
      Check(SQLExtendedFetch(c.stmt, SQL_FETCH_FIRST, 0, &fetched, status), SQL_HANDLE_STMT, c.stmt, "extended fetch"));
  ASSERT_EQ(k[1], 2);
  ASSERT_TRUE(OtherExec("UPDATE so_rows SET v = 'other' WHERE k = 2"));
  std::snprintf(v[1], sizeof v[1], "%s", "mine");
  vInd[1] = SQL_NTS;
  kInd[1] = SQL_COLUMN_IGNORE;
  EXPECT_EQ(SQLSetPos(c.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, c.stmt, target().build).state, "01S03");
  EXPECT_EQ(status[1], SQL_ROW_ERROR);
  SQLFreeStmt(c.stmt, SQL_CLOSE);
  EXPECT_EQ(OtherRow(2), "2|other|20");
}

// Row locks (PostgreSQL; HSQLDB's lock mode would block the other's reads
// too): with autocommit off, a keyset-driven lock cursor's rowset stays
// locked until commit. The other connection, with a lock timeout of 500 ms,
// fails with 55P03 on a row of the rowset, changes a row outside it, and
// changes the locked row once the cursor's transaction is committed.
TEST_P(ScrollOps, LocksHeldUntilCommit) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "lock_timeout and 55P03 are PostgreSQL's";
  ASSERT_TRUE(
      CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
               "autocommit off"));
  SCOPED_TRACE(Trace(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK));
  BoundRowset r;
  ASSERT_TRUE(OpenBound(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, &r));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "fetch first"));
  ASSERT_EQ(r.fetched, kRowset);
  ASSERT_TRUE(OtherExec("SET lock_timeout = 500"));
  std::string state;
  EXPECT_EQ(OtherRun("UPDATE so_rows SET v = 'other' WHERE k = 3", &state), SQL_ERROR);
  EXPECT_EQ(state, "55P03");
  SQLLEN count = -1;
  EXPECT_TRUE(SQL_SUCCEEDED(OtherRun("UPDATE so_rows SET v = 'other' WHERE k = 8", &state, &count))) << state;
  EXPECT_EQ(count, 1);
  ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit"));
  count = -1;
  EXPECT_TRUE(SQL_SUCCEEDED(OtherRun("UPDATE so_rows SET v = 'other' WHERE k = 3", &state, &count))) << state;
  EXPECT_EQ(count, 1);
  CloseStmt();
  ASSERT_TRUE(CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                       "autocommit on"));
}

// Row versions of a dynamic cursor with DYN_CURS_SENSITIVITY=HIGH: the first
// fetch records one VADEZA row per row, statuses 0; another user's update
// shows as SQL_ROW_UPDATED at the next fetch of the window and as 0 after;
// the cursor's own update is not reported; the records go with the statement.
TEST_P(ScrollOps, RowVersionsReportOthersUpdatesOnly) {
  ASSERT_TRUE(CreateVadeza());
  SQLHDBC high = ConnectWith("DYN_CURS_SENSITIVITY=HIGH");
  ASSERT_TRUE(high != SQL_NULL_HDBC);
  SQLHSTMT s = SQL_NULL_HSTMT;
  ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_STMT, high, &s), SQL_HANDLE_DBC, high, "statement"));
  SCOPED_TRACE(Trace(SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES) + " | DYN_CURS_SENSITIVITY=HIGH");
  BoundRowset r;
  ASSERT_TRUE(OpenBound(s, SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES, &r));
  const auto fetchFirst = [&](const std::vector<SQLUSMALLINT> &want, const std::string &step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(Check(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_HANDLE_STMT, s, "dynamic fetch first: " + step));
    ASSERT_EQ(r.fetched, kRowset);
    for (size_t i = 0; i < kRowset; ++i) EXPECT_EQ(r.status[i], want[i]) << "row " << i + 1;
  };
  const std::vector<SQLUSMALLINT> unchanged(kRowset, SQL_ROW_SUCCESS);
  fetchFirst(unchanged, "first fetch");
  EXPECT_EQ(OtherCount("VADEZA"), std::to_string(kRowset));

  ASSERT_TRUE(OtherExec("UPDATE so_rows SET v = 'other2' WHERE k = 2"));
  std::vector<SQLUSMALLINT> second = unchanged;
  second[1] = SQL_ROW_UPDATED;
  fetchFirst(second, "after the other's update");
  EXPECT_STREQ(r.v[1], "other2");
  fetchFirst(unchanged, "once more");

  r.SetV(2, "mine3");
  r.kInd[2] = SQL_COLUMN_IGNORE;
  ASSERT_TRUE(Check(SQLSetPos(s, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_HANDLE_STMT, s, "own update"));
  r.kInd[2] = 0;
  fetchFirst(unchanged, "after the own update");
  EXPECT_STREQ(r.v[2], "mine3");

  ASSERT_TRUE(Check(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, s, "next"));
  EXPECT_EQ(r.k[0], 6);
  EXPECT_EQ(OtherCount("VADEZA"), std::to_string(2 * kRowset));
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  EXPECT_EQ(OtherCount("VADEZA"), "0");
}

// Without VADEZA a dynamic cursor with row versions cannot be prepared: the
// database's own message comes first, then IM926.
TEST_P(ScrollOps, RowVersionsWithoutTheTableFailAtPrepare) {
  ExecQuiet("DROP TABLE VADEZA");
  SQLHDBC high = ConnectWith("DYN_CURS_SENSITIVITY=HIGH");
  ASSERT_TRUE(high != SQL_NULL_HDBC);
  SQLHSTMT s = SQL_NULL_HSTMT;
  ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_STMT, high, &s), SQL_HANDLE_DBC, high, "statement"));
  ASSERT_TRUE(Check(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0),
                    SQL_HANDLE_STMT, s, "dynamic"));
  EXPECT_EQ(PrepareStmt(s, "SELECT k, v FROM so_rows ORDER BY k"), SQL_ERROR);
  const std::vector<std::string> states = States(SQL_HANDLE_STMT, s, target().build);
  ASSERT_GE(states.size(), 2u) << Diagnostics(SQL_HANDLE_STMT, s, target().build);
  EXPECT_NE(states.front(), "IM926") << Diagnostics(SQL_HANDLE_STMT, s, target().build);
  EXPECT_EQ(states.back(), "IM926") << Diagnostics(SQL_HANDLE_STMT, s, target().build);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

INSTANTIATE_TEST_SUITE_P(Scroll, ScrollOps, ::testing::ValuesIn(ScrollTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
