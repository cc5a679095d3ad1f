// SQLBulkOperations through the unixODBC Driver Manager on HSQLDB and
// PostgreSQL: fetch, update and delete by the bookmarks bound to column 0
// of a keyset-driven cursor, seen (and prepared) by a second connection;
// the bookmark and cursor-type refusals; SQL_ADD without bookmarks on a
// static cursor. The fetch by bookmark runs on the ANSI build as well.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr SQLULEN kRowset = 10;
// Built as a 64-bit application sees the headers: bookmarks are 8 bytes.
static_assert(SQL_C_BOOKMARK == SQL_C_UBIGINT);

class BulkopsE2e : public E2eTest {
 protected:
  void TearDown() override {
    CloseAndDrop("bulk_rows");
    E2eTest::TearDown();
  }

  // Table bulk_rows: k 1..n, v "v<k>".
  void Rows(int n) {
    ExecQuiet("DROP TABLE bulk_rows");
    ASSERT_TRUE(Exec("CREATE TABLE bulk_rows (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20))"));
    ASSERT_TRUE(CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                           0), "autocommit off"));
    for (int k = 1; k <= n; ++k) {
      const std::string s = std::to_string(k);
      ASSERT_TRUE(Exec("INSERT INTO bulk_rows VALUES (" + s + ", 'v" + s + "')"));
    }
    ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit"));
    ASSERT_TRUE(CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                                           0), "autocommit on"));
  }
  bool Attr(SQLINTEGER attribute, SQLULEN value, const char *what) {
    return CheckStmt(SQLSetStmtAttr(stmt_, attribute, reinterpret_cast<SQLPOINTER>(value), 0), what);
  }
  // A keyset-driven cursor with bookmarks (unless told) over bulk_rows
  // (mixed for a keyset size), rowset 10 unless given, its row statuses in
  // statuses_; executed.
  void KeysetCursor(SQLULEN keysetSize = 0, SQLULEN rowset = kRowset, bool bookmarks = true) {
    if (bookmarks) {
      ASSERT_TRUE(Attr(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, "bookmarks on"));
    }
    ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, "values concurrency"));
    ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, "keyset-driven"));
    if (keysetSize != 0) {
      ASSERT_TRUE(Attr(SQL_ATTR_KEYSET_SIZE, keysetSize, "keyset size"));
    }
    ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, rowset, "rowset"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, statuses_, 0), "status array"));
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT k, v FROM bulk_rows ORDER BY k"), "select"));
  }
  // Column-wise bindings of bookmark, k and v for a rowset of 10.
  void BindColumns() {
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, marks_, sizeof marks_[0], markInd_), "bind 0"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys_, 0, keyInd_), "bind 1"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, values_, sizeof values_[0], valueInd_), "bind 2"));
  }
  // The first rowset, then n bookmarks written into rows 0.. of the bound
  // bookmark array, the row array size becoming n.
  void NameBookmarks(const std::vector<uint64_t> &bookmarks) {
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
    ASSERT_EQ(marks_[6], 7u);
    for (size_t i = 0; i < bookmarks.size(); ++i) marks_[i] = bookmarks[i];
    ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, bookmarks.size(), "array size"));
  }
  // The v of row k as another connection reads it.
  std::string OtherReads(int k) {
    return OtherScalar("SELECT v FROM bulk_rows WHERE k = " + std::to_string(k));
  }
  // Deletes row k on another connection (autocommit).
  void OtherDeletes(int k) { OtherExec("DELETE FROM bulk_rows WHERE k = " + std::to_string(k)); }
  std::string State() { return FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state; }

  SQLUSMALLINT statuses_[kRowset] = {};
  uint64_t marks_[kRowset] = {};
  SQLLEN markInd_[kRowset] = {};
  SQLINTEGER keys_[kRowset] = {};
  SQLLEN keyInd_[kRowset] = {};
  char values_[kRowset][21] = {};
  SQLLEN valueInd_[kRowset] = {};
};

// The fetch by bookmark runs on the ANSI build too.
class BulkopsFetchE2e : public BulkopsE2e {};

// Bookmarks 7, 3 and 5 written into the first three rows of the bound
// bookmark array after a 10-row rowset, the array size made 3: the rows
// come in that order, each with status success.
TEST_P(BulkopsFetchE2e, FetchByBookmarkFillsRowsInBookmarkOrder) {
  Rows(20);
  ASSERT_NO_FATAL_FAILURE(KeysetCursor());
  ASSERT_NO_FATAL_FAILURE(BindColumns());
  ASSERT_NO_FATAL_FAILURE(NameBookmarks({7, 3, 5}));
  for (SQLINTEGER &k : keys_) k = 0;
  ASSERT_TRUE(CheckStmt(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK), "fetch by bookmark"));
  EXPECT_EQ((std::vector<SQLINTEGER>{keys_[0], keys_[1], keys_[2]}), (std::vector<SQLINTEGER>{7, 3, 5}));
  EXPECT_EQ((std::vector<std::string>{values_[0], values_[1], values_[2]}),
            (std::vector<std::string>{"v7", "v3", "v5"}));
  EXPECT_EQ((std::vector<int>{statuses_[0], statuses_[1], statuses_[2]}),
            (std::vector<int>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}));
}

// Row-wise binding: the bookmark travels inside each row's record.
TEST_P(BulkopsE2e, FetchByBookmarkRowWise) {
  struct Row {
    uint64_t mark;
    SQLLEN markInd;
    SQLINTEGER k;
    SQLLEN kInd;
    char v[21];
    SQLLEN vInd;
  } rows[kRowset] = {};
  Rows(20);
  ASSERT_NO_FATAL_FAILURE(KeysetCursor());
  ASSERT_TRUE(Attr(SQL_ATTR_ROW_BIND_TYPE, sizeof(Row), "row-wise"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, &rows[0].mark, sizeof rows[0].mark, &rows[0].markInd),
                        "bind 0"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, &rows[0].k, 0, &rows[0].kInd), "bind 1"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, rows[0].v, sizeof rows[0].v, &rows[0].vInd), "bind 2"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  ASSERT_EQ(rows[9].mark, 10u);
  rows[0].mark = 9;
  rows[1].mark = 2;
  ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, 2, "array size"));
  ASSERT_TRUE(CheckStmt(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK), "fetch by bookmark"));
  EXPECT_EQ(rows[0].k, 9);
  EXPECT_EQ(rows[1].k, 2);
  EXPECT_EQ(std::string(rows[1].v), "v2");
}

// An update by bookmark of rows 7 and 3 changes exactly those rows, as a
// second connection sees; SQLRowCount gives the rows changed.
TEST_P(BulkopsE2e, UpdateByBookmarkIsSeenByAnotherConnection) {
  Rows(20);
  ASSERT_NO_FATAL_FAILURE(KeysetCursor());
  ASSERT_NO_FATAL_FAILURE(BindColumns());
  ASSERT_NO_FATAL_FAILURE(NameBookmarks({7, 3}));
  std::snprintf(values_[0], sizeof values_[0], "%s", "seven");
  std::snprintf(values_[1], sizeof values_[1], "%s", "three");
  valueInd_[0] = valueInd_[1] = SQL_NTS;
  keyInd_[0] = keyInd_[1] = SQL_COLUMN_IGNORE;
  ASSERT_TRUE(CheckStmt(SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK), "update by bookmark"));
  EXPECT_EQ((std::vector<int>{statuses_[0], statuses_[1]}), (std::vector<int>{SQL_ROW_UPDATED, SQL_ROW_UPDATED}));
  SQLLEN count = -1;
  ASSERT_TRUE(CheckStmt(SQLRowCount(stmt_, &count), "row count"));
  EXPECT_EQ(count, 2);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(OtherReads(7), "seven");
  EXPECT_EQ(OtherReads(3), "three");
  EXPECT_EQ(OtherReads(5), "v5");
}

// A delete of three bookmarks of which another connection deleted one
// already: statuses deleted, error, deleted, and SQL_SUCCESS_WITH_INFO with
// "More than one row updated or deleted.", whose ODBC 2 state 01S04 an
// ODBC 3 application reads as 01001.
TEST_P(BulkopsE2e, DeleteWithARowGoneAlready) {
  Rows(20);
  ASSERT_NO_FATAL_FAILURE(KeysetCursor());
  ASSERT_NO_FATAL_FAILURE(BindColumns());
  ASSERT_NO_FATAL_FAILURE(NameBookmarks({3, 5, 7}));
  ASSERT_NO_FATAL_FAILURE(OtherDeletes(5));
  EXPECT_EQ(SQLBulkOperations(stmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO)
      << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
  const Diag diag = FirstDiag(SQL_HANDLE_STMT, stmt_, target().build);
  EXPECT_EQ(diag.state, "01001");
  EXPECT_NE(diag.message.find("More than one row updated or deleted."), std::string::npos) << diag.message;
  EXPECT_EQ((std::vector<int>{statuses_[0], statuses_[1], statuses_[2]}),
            (std::vector<int>{SQL_ROW_DELETED, SQL_ROW_ERROR, SQL_ROW_DELETED}));
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(OtherReads(3), "<none>");
  EXPECT_EQ(OtherReads(7), "<none>");
  EXPECT_EQ(OtherReads(4), "v4");
}

// A bookmark outside the current rowset is refused with IM925 and nothing
// changes; a mixed cursor (keyset size 7, rowset 5, no bookmarks: with them
// it would run keyset-driven) refuses operations by bookmark with HYC00
// (optional feature not implemented).
TEST_P(BulkopsE2e, RefusedBookmarksAndCursors) {
  Rows(20);
  ASSERT_NO_FATAL_FAILURE(KeysetCursor());
  ASSERT_NO_FATAL_FAILURE(BindColumns());
  ASSERT_NO_FATAL_FAILURE(NameBookmarks({3, 15}));
  EXPECT_EQ(SQLBulkOperations(stmt_, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(State(), "IM925");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_UNBIND);
  EXPECT_EQ(OtherReads(3), "v3");
  EXPECT_EQ(OtherReads(15), "v15");

  SQLHSTMT mixed = SQL_NULL_HSTMT;
  ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &mixed), "stmt"));
  std::swap(mixed, stmt_);
  ASSERT_NO_FATAL_FAILURE(KeysetCursor(7, 5, false));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys_, 0, keyInd_), "bind 1"));
  // Refused by its cursor type before any rowset is looked at.
  EXPECT_EQ(SQLBulkOperations(stmt_, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(State(), "HYC00");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  std::swap(mixed, stmt_);
  SQLFreeHandle(SQL_HANDLE_STMT, mixed);
  EXPECT_EQ(OtherReads(1), "v1");
}

// Column 0 takes only the bookmark types: SQL_C_ULONG is refused.
TEST_P(BulkopsE2e, BookmarkColumnRefusesULong) {
  Rows(3);
  ASSERT_NO_FATAL_FAILURE(KeysetCursor());
  SQLUINTEGER mark = 0;
  SQLLEN ind = 0;
  EXPECT_EQ(SQLBindCol(stmt_, 0, SQL_C_ULONG, &mark, sizeof mark, &ind), SQL_ERROR);
  EXPECT_EQ(State(), "HY003");
}

// SQL_ADD on a static cursor under values concurrency needs no bookmarks.
TEST_P(BulkopsE2e, AddOnAStaticCursorWithoutBookmarks) {
  Rows(3);
  ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, "values concurrency"));
  ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, "static"));
  ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, 2, "rowset 2"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, statuses_, 0), "status array"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT k, v FROM bulk_rows ORDER BY k"), "select"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys_, 0, keyInd_), "bind 1"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, values_, sizeof values_[0], valueInd_), "bind 2"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  for (int i = 0; i < 2; ++i) {
    keys_[i] = 101 + i;
    keyInd_[i] = 0;
    std::snprintf(values_[i], sizeof values_[i], "a%d", 101 + i);
    valueInd_[i] = SQL_NTS;
  }
  ASSERT_TRUE(CheckStmt(SQLBulkOperations(stmt_, SQL_ADD), "add"));
  EXPECT_EQ((std::vector<int>{statuses_[0], statuses_[1]}), (std::vector<int>{SQL_ROW_ADDED, SQL_ROW_ADDED}));
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(OtherReads(101), "a101");
  EXPECT_EQ(OtherReads(102), "a102");
}

std::vector<Target> Targets(bool withAnsi) {
  std::vector<Target> out;
  for (const Target &t : AllTargets()) {
    if (t.backend != Backend::kHsqldb && t.backend != Backend::kPostgres) continue;
    if (t.build == Build::kAnsi && !(withAnsi && t.backend == Backend::kHsqldb)) continue;
    out.push_back(t);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(ByBookmark, BulkopsE2e, ::testing::ValuesIn(Targets(false)),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });
INSTANTIATE_TEST_SUITE_P(ByBookmark, BulkopsFetchE2e, ::testing::ValuesIn(Targets(true)),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
