// Scrollable cursors that never lose, misplace or show stale a change,
// through the unixODBC Driver Manager on H2, HSQLDB and PostgreSQL, both
// builds:
//   - the cursor's own positioned UPDATE is the new baseline of its compared
//     values: a second UPDATE or a DELETE of the row succeeds; another user's
//     change in between is a conflict (01001, SQL_SUCCESS_WITH_INFO, row in
//     error, nothing written; 01S03 as an error for an ODBC 2 application);
//   - SQLSetPos(SQL_REFRESH) reads keyset-driven, mixed and dynamic rows
//     again from the database (changed rows SQL_ROW_UPDATED, rows gone
//     SQL_ROW_DELETED, a failing read an error); a static cursor keeps its
//     copy;
//   - rows are matched to their keys by value: a row that moved within the
//     order shows at its key's place, and a positioned UPDATE changes only
//     the row whose key it holds;
//   - a dynamic cursor's RELATIVE move counts the current rowset as it was
//     fetched (rows others deleted from it or added to it since do not move
//     the start of the new rowset) and the table as it is now outside it;
//   - a table dropped and made again with another key on the same
//     connection is read and updated by its new key;
//   - a static cursor whose compared values went to temporary files
//     compares what it wrote last, also after its window moved away and
//     back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr SQLULEN kRowset = 3;

constexpr CursorKind kKeyset = kKeysetCursor;
constexpr CursorKind kMixed = MixedCursor(10);
constexpr CursorKind kDynamic = kDynamicCursor;
constexpr CursorKind kStatic = kStaticCursor;

class CursorIntegrityE2e : public E2eTest {
 protected:
  void TearDown() override {
    CloseAndDrop("ci_rows");
    E2eTest::TearDown();
  }

  // Table ci_rows: k 1..n, v "v<k>", s 10 * k; the statement closed and
  // unbound.
  void Rows(int n) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    ExecQuiet("DROP TABLE ci_rows");
    ASSERT_TRUE(Exec("CREATE TABLE ci_rows (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20), s INTEGER)"));
    for (int k = 1; k <= n; ++k) {
      const std::string t = std::to_string(k);
      ASSERT_TRUE(Exec("INSERT INTO ci_rows VALUES (" + t + ", 'v" + t + "', " + std::to_string(10 * k) + ")"));
    }
  }
  bool Attr(SQLINTEGER attribute, SQLULEN value, const char *what) {
    return CheckStmt(SQLSetStmtAttr(stmt_, attribute, reinterpret_cast<SQLPOINTER>(value), 0), what);
  }
  // The statement as a cursor of that kind under values concurrency, rowset
  // kRowset, executing sql with k, v and s bound column-wise.
  void Open(const CursorKind &kind, const std::string &sql, bool bookmarks = false) {
    if (bookmarks) {
      ASSERT_TRUE(Attr(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, "bookmarks on"));
    }
    ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, "values concurrency"));
    ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, kind.type, "cursor type"));
    if (kind.keysetSize != 0) {
      ASSERT_TRUE(Attr(SQL_ATTR_KEYSET_SIZE, kind.keysetSize, "keyset size"));
    }
    ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, kRowset, "rowset"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "status array"));
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, sql), "select"));
    if (bookmarks) {
      ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, marks_, sizeof marks_[0], markInd_), "bind 0"));
    }
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, k_, 0, kInd_), "bind k"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, v_, sizeof v_[0], vInd_), "bind v"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 3, SQL_C_SLONG, s_, 0, sInd_), "bind s"));
  }
  // Element i of the bound arrays holds the new s for a positioned UPDATE;
  // k and v stay out of it.
  void NewS(int i, SQLINTEGER s) {
    kInd_[i] = SQL_COLUMN_IGNORE;
    vInd_[i] = SQL_COLUMN_IGNORE;
    sInd_[i] = 0;
    s_[i] = s;
  }
  // Column c of row k as another user reads it ("<none>" without the row).
  std::string OtherReads(const char *c, int k) {
    return OtherScalar(std::string("SELECT ") + c + " FROM ci_rows WHERE k = " + std::to_string(k));
  }
  std::string State() { return FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state; }
  std::string Diags() { return Diagnostics(SQL_HANDLE_STMT, stmt_, target().build); }
  std::vector<SQLINTEGER> Keys() const { return {k_[0], k_[1], k_[2]}; }
  std::vector<int> Statuses() const { return {status_[0], status_[1], status_[2]}; }

  SQLUSMALLINT status_[kRowset] = {};
  uint64_t marks_[kRowset] = {};
  SQLLEN markInd_[kRowset] = {};
  SQLINTEGER k_[kRowset] = {};
  SQLLEN kInd_[kRowset] = {};
  char v_[kRowset][21] = {};
  SQLLEN vInd_[kRowset] = {};
  SQLINTEGER s_[kRowset] = {};
  SQLLEN sInd_[kRowset] = {};
};

// --- The cursor's own update is the new baseline ----------------------------------

// Adding 50 twice to s of row 1 by SQLSetPos(1, SQL_UPDATE), then deleting
// it: every step succeeds, and another user reads 110, then no row.
TEST_P(CursorIntegrityE2e, SecondUpdateAndDeleteAfterOwnUpdateSucceed) {
  for (const CursorKind &kind : {kKeyset, kMixed, kDynamic, kStatic}) {
    SCOPED_TRACE(kind.name);
    ASSERT_NO_FATAL_FAILURE(Rows(5));
    ASSERT_NO_FATAL_FAILURE(Open(kind, "SELECT k, v, s FROM ci_rows ORDER BY k"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
    ASSERT_EQ(k_[0], 1);
    NewS(0, s_[0] + 50);
    EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
    NewS(0, s_[0] + 50);
    EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
    EXPECT_EQ(OtherReads("s", 1), "110");
    EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
    EXPECT_EQ(OtherReads("s", 1), "<none>");
    EXPECT_EQ(OtherReads("s", 2), "20");
  }
}

// The same through SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK) on a
// keyset-driven cursor: bookmark 2 updated, then the same row by
// SQLSetPos(2, SQL_UPDATE), which compares what the bulk update wrote.
TEST_P(CursorIntegrityE2e, UpdateAfterUpdateByBookmarkSucceeds) {
  ASSERT_NO_FATAL_FAILURE(Rows(5));
  ASSERT_NO_FATAL_FAILURE(Open(kKeyset, "SELECT k, v, s FROM ci_rows ORDER BY k", true));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  ASSERT_EQ(marks_[1], 2u);
  marks_[0] = 2;
  ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, 1, "array size 1"));
  NewS(0, 70);
  EXPECT_EQ(SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << Diags();
  EXPECT_EQ(OtherReads("s", 2), "70");
  ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, kRowset, "array size back"));
  NewS(1, 90);
  EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
  EXPECT_EQ(OtherReads("s", 2), "90");
}

// Another user's change between the fetch and the UPDATE (ODBC 3): 01001
// with SQL_SUCCESS_WITH_INFO, the row in error, the other user's value
// kept. A refresh shows that value, after which the UPDATE goes through.
TEST_P(CursorIntegrityE2e, ConflictIsInfoAndWritesNothing) {
  for (const CursorKind &kind : {kKeyset, kMixed, kDynamic}) {
    SCOPED_TRACE(kind.name);
    ASSERT_NO_FATAL_FAILURE(Rows(5));
    ASSERT_NO_FATAL_FAILURE(Open(kind, "SELECT k, v, s FROM ci_rows ORDER BY k"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
    ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE ci_rows SET s = 15 WHERE k = 1"));
    NewS(0, 60);
    EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01001");
    EXPECT_EQ(status_[0], SQL_ROW_ERROR);
    EXPECT_EQ(OtherReads("s", 1), "15");
    ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), "refresh"));
    EXPECT_EQ(s_[0], 15);
    NewS(0, 60);
    EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
    EXPECT_EQ(OtherReads("s", 1), "60");
  }
}

// A rowset whose first row is shown deleted (deleted by another user or no
// longer meeting the condition, and fetched again; or deleted by the cursor
// itself): every other row is still compared with its own values. Another
// user then changes row 3: its UPDATE (or DELETE) is a conflict that writes
// nothing, and row 2, unchanged, is updated.
TEST_P(CursorIntegrityE2e, DeletedRowKeepsOtherRowsComparedWithTheirOwnValues) {
  struct Case {
    const char *name;
    CursorKind kind;
    const char *sql;
    const char *gone;  // another user's statement that takes row 1 away; without one the cursor deletes it
  };
  const char *const all = "SELECT k, v, s FROM ci_rows ORDER BY k";
  const char *const listed = "SELECT k, v, s FROM ci_rows WHERE k IN (1, 2, 3, 4) ORDER BY k";
  const char *const unordered = "SELECT k, v, s FROM ci_rows WHERE k IN (1, 2, 3, 4)";
  const char *const parameters = "SELECT k, v, s FROM ci_rows WHERE k IN (?, ?, ?, ?) ORDER BY k";
  const char *const below = "SELECT k, v, s FROM ci_rows WHERE s < 100 ORDER BY k";
  const char *const deleteRow = "DELETE FROM ci_rows WHERE k = 1";
  const Case cases[] = {
      {"keyset-driven, other user's delete", kKeyset, all, deleteRow},
      {"keyset-driven, IN list, other user's delete", kKeyset, listed, deleteRow},
      {"keyset-driven, unordered IN list, other user's delete", kKeyset, unordered, deleteRow},
      {"keyset-driven, IN list of parameters, other user's delete", kKeyset, parameters, deleteRow},
      {"keyset-driven, row no longer matching", kKeyset, below, "UPDATE ci_rows SET s = 200 WHERE k = 1"},
      {"mixed, other user's delete", kMixed, all, deleteRow},
      {"keyset-driven, own delete", kKeyset, all, nullptr},
      {"keyset-driven, IN list, own delete", kKeyset, listed, nullptr},
      {"keyset-driven, IN list of parameters, own delete", kKeyset, parameters, nullptr},
      {"mixed, own delete", kMixed, all, nullptr},
      {"static, own delete", kStatic, all, nullptr},
      {"static, IN list, own delete", kStatic, listed, nullptr},
      {"static, unordered IN list, own delete", kStatic, unordered, nullptr},
      {"static, IN list of parameters, own delete", kStatic, parameters, nullptr},
  };
  for (const Case &c : cases) {
    for (const bool deleting : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (deleting ? ", DELETE" : ", UPDATE"));
      ASSERT_NO_FATAL_FAILURE(Rows(10));
      static SQLINTEGER wanted[4] = {1, 2, 3, 4};  // outlives the test for the handle's teardown
      if (c.sql == parameters) {
        for (SQLUSMALLINT p = 0; p < 4; ++p) {
          ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, p + 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                 &wanted[p], 0, nullptr),
                                "bind parameter"));
        }
      }
      ASSERT_NO_FATAL_FAILURE(Open(c.kind, c.sql));
      ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
      if (c.gone != nullptr) {
        ASSERT_NO_FATAL_FAILURE(OtherExec(c.gone));
        // Read again by a fetch, or (on the second pass) by a refresh.
        if (deleting) {
          ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), "refresh"));
        } else {
          ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), "next"));
          ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_PRIOR, 0), "prior"));
        }
      } else {
        ASSERT_EQ(SQLSetPos(stmt_, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
      }
      ASSERT_EQ(status_[0], SQL_ROW_DELETED);
      ASSERT_EQ(k_[1], 2);
      ASSERT_EQ(k_[2], 3);
      ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE ci_rows SET s = 35 WHERE k = 3"));
      NewS(2, 60);
      EXPECT_EQ(SQLSetPos(stmt_, 3, deleting ? SQL_DELETE : SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO)
          << Diags();
      EXPECT_EQ(State(), "01001");
      EXPECT_EQ(status_[2], SQL_ROW_ERROR);
      EXPECT_EQ(OtherReads("s", 3), "35");
      NewS(1, 22);
      EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
      EXPECT_EQ(OtherReads("s", 2), "22");
      SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    }
  }
}

// An ODBC 2 application keeps its semantics: the conflict is 01S03, an
// error.
TEST_P(CursorIntegrityE2e, ConflictIsAnErrorForOdbc2) {
  ASSERT_NO_FATAL_FAILURE(Rows(5));
  VersionedConnection app;
  ASSERT_TRUE(ConnectAs(SQL_OV_ODBC2, &app));
  SQLHSTMT st = app.stmt;
  ASSERT_TRUE(
      SQL_SUCCEEDED(SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0)));
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0)));
  ASSERT_TRUE(SQL_SUCCEEDED(ExecDirect(st, "SELECT k, v, s FROM ci_rows ORDER BY k")))
      << Diagnostics(SQL_HANDLE_STMT, st, target().build);
  SQLINTEGER s = 0;
  SQLLEN sInd = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindCol(st, 3, SQL_C_SLONG, &s, 0, &sInd)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExtendedFetch(st, SQL_FETCH_FIRST, 0, nullptr, nullptr)))
      << Diagnostics(SQL_HANDLE_STMT, st, target().build);
  ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE ci_rows SET s = 15 WHERE k = 1"));
  s = 60;
  EXPECT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, st, target().build).state, "01S03");
  EXPECT_EQ(OtherReads("s", 1), "15");
}

// --- The application's cursor attributes hold for the next statement ----------------

// A keyset-driven read-only statement handle runs a statement directly (one
// the cursor may have been lowered for), is closed and set to values
// concurrency: the next prepared SELECT keeps what the application asked,
// without 01S02, and its rows are updatable.
TEST_P(CursorIntegrityE2e, ConcurrencySetAfterAStatementHoldsForTheNext) {
  struct Case {
    const char *name;
    const char *previous;
    bool closeCursor;  // SQLCloseCursor, else SQLFreeStmt(SQL_CLOSE)
  };
  const Case cases[] = {
      {"read-only keyed SELECT", "SELECT k, v, s FROM ci_rows ORDER BY k", true},
      {"SELECT of a table without a key", "SELECT a FROM ci_nokey", false},
      {"INSERT", "INSERT INTO ci_nokey VALUES (2)", false},
  };
  const auto attribute = [this](SQLINTEGER which) {
    SQLULEN value = 0;
    EXPECT_TRUE(CheckStmt(SQLGetStmtAttr(stmt_, which, &value, 0, nullptr), "get attribute"));
    return value;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Rows(5));
    ExecQuiet("DROP TABLE ci_nokey");
    ASSERT_TRUE(Exec("CREATE TABLE ci_nokey (a INTEGER)"));
    ASSERT_TRUE(Exec("INSERT INTO ci_nokey VALUES (1)"));
    ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, "read-only"));
    ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, "keyset-driven"));
    ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, kRowset, "rowset"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "status array"));
    ASSERT_TRUE(SQL_SUCCEEDED(ExecDirect(stmt_, c.previous))) << Diags();
    if (c.closeCursor) {
      ASSERT_TRUE(CheckStmt(SQLCloseCursor(stmt_), "close cursor"));
    } else {
      ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_CLOSE), "close"));
    }
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
              SQL_SUCCESS)
        << Diags();
    EXPECT_EQ(attribute(SQL_ATTR_CONCURRENCY), SQLULEN{SQL_CONCUR_VALUES});
    EXPECT_EQ(PrepareStmt(stmt_, "SELECT k, v, s FROM ci_rows ORDER BY k"), SQL_SUCCESS) << Diags();
    EXPECT_EQ(attribute(SQL_ATTR_CONCURRENCY), SQLULEN{SQL_CONCUR_VALUES});
    EXPECT_EQ(attribute(SQL_ATTR_CURSOR_TYPE), SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute"));
    EXPECT_EQ(attribute(SQL_ATTR_CONCURRENCY), SQLULEN{SQL_CONCUR_VALUES});
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, k_, 0, kInd_), "bind k"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, v_, sizeof v_[0], vInd_), "bind v"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 3, SQL_C_SLONG, s_, 0, sInd_), "bind s"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
    NewS(1, 77);
    EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
    EXPECT_EQ(OtherReads("s", 2), "77");
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    ExecQuiet("DROP TABLE ci_nokey");
  }
}

// --- SQL_REFRESH reads the rows again ----------------------------------------------

// Another user changes row 3 and deletes row 2 of the rowset; the cursor
// updates row 1 itself and its buffer is spoiled afterwards. SQLSetPos(0,
// SQL_REFRESH) shows every row as the database holds it: row 1 what the
// cursor wrote, row 2 deleted, row 3 the other user's value (updated). The
// compared values start again from what was read: row 3, behind the gap,
// is then updated without a conflict.
TEST_P(CursorIntegrityE2e, RefreshReadsRowsAgain) {
  for (const CursorKind &kind : {kKeyset, kMixed, kDynamic}) {
    SCOPED_TRACE(kind.name);
    ASSERT_NO_FATAL_FAILURE(Rows(5));
    ASSERT_NO_FATAL_FAILURE(Open(kind, "SELECT k, v, s FROM ci_rows ORDER BY k"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
    NewS(0, 11);
    ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "update"));
    ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE ci_rows SET v = 'other' WHERE k = 3"));
    ASSERT_NO_FATAL_FAILURE(OtherExec("DELETE FROM ci_rows WHERE k = 2"));
    s_[0] = -1;
    ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), "refresh"));
    EXPECT_EQ(s_[0], 11);
    EXPECT_EQ(std::string(v_[2]), "other");
    EXPECT_EQ(Statuses(), (std::vector<int>{SQL_ROW_UPDATED, SQL_ROW_DELETED, SQL_ROW_UPDATED}));
    // Refreshed once more, nothing changed since: row 3 reads as it is.
    ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 3, SQL_REFRESH, SQL_LOCK_NO_CHANGE), "refresh row 3"));
    EXPECT_EQ(status_[2], SQL_ROW_SUCCESS);
    NewS(2, 33);
    EXPECT_EQ(SQLSetPos(stmt_, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
    EXPECT_EQ(OtherReads("s", 3), "33");
    EXPECT_EQ(OtherReads("v", 3), "other");
  }
}

// A read that fails (the table dropped by another user; on PostgreSQL also
// the session ended) is an error, not the cached row.
TEST_P(CursorIntegrityE2e, RefreshReportsAFailedRead) {
  ASSERT_NO_FATAL_FAILURE(Rows(5));
  ASSERT_NO_FATAL_FAILURE(Open(kKeyset, "SELECT k, v, s FROM ci_rows ORDER BY k"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  ASSERT_NO_FATAL_FAILURE(OtherExec("DROP TABLE ci_rows"));
  EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  if (backend() != Backend::kPostgres) return;
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_UNBIND);
  ASSERT_NO_FATAL_FAILURE(Rows(5));
  ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, "forward-only"));
  ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, "read-only"));
  const std::string pid = Scalar("SELECT pg_backend_pid()");
  ASSERT_FALSE(pid.empty());
  ASSERT_NO_FATAL_FAILURE(Open(kKeyset, "SELECT k, v, s FROM ci_rows ORDER BY k"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  ASSERT_NO_FATAL_FAILURE(OtherExec("SELECT pg_terminate_backend(" + pid + ")"));
  EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);
}

// A static cursor keeps its copy: a refresh shows the row as fetched.
TEST_P(CursorIntegrityE2e, StaticRefreshKeepsItsCopy) {
  ASSERT_NO_FATAL_FAILURE(Rows(5));
  ASSERT_NO_FATAL_FAILURE(Open(kStatic, "SELECT k, v, s FROM ci_rows ORDER BY k"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE ci_rows SET v = 'other' WHERE k = 2"));
  ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), "refresh"));
  EXPECT_EQ(std::string(v_[1]), "v2");
  EXPECT_EQ(status_[1], SQL_ROW_SUCCESS);
}

// --- Rows are matched to their keys by value ------------------------------------------

// Ordered by s, the keys read as 1, 2, 3; another user then moves row 1
// behind row 3 (s 35). Ten rows: the mixed cursor's window (keyset size 10)
// holds them all, so its moves below are served within the window. The next read of that rowset shows each row at its
// key's place, and an UPDATE of rowset row 1 changes row 1 only.
TEST_P(CursorIntegrityE2e, MovedRowShowsAtItsKeysPlace) {
  for (const CursorKind &kind : {kKeyset, kMixed}) {
    SCOPED_TRACE(kind.name);
    ASSERT_NO_FATAL_FAILURE(Rows(10));
    ASSERT_NO_FATAL_FAILURE(Open(kind, "SELECT k, v, s FROM ci_rows ORDER BY s"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
    ASSERT_EQ(Keys(), (std::vector<SQLINTEGER>{1, 2, 3}));
    ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE ci_rows SET s = 35 WHERE k = 1"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), "next"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_PRIOR, 0), "prior"));
    EXPECT_EQ(Keys(), (std::vector<SQLINTEGER>{1, 2, 3}));
    EXPECT_EQ(s_[0], 35);
    EXPECT_EQ(std::string(v_[0]), "v1");
    NewS(0, 36);
    EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
    EXPECT_EQ(OtherReads("s", 1), "36");
    EXPECT_EQ(OtherReads("s", 2), "20");
    EXPECT_EQ(OtherReads("s", 3), "30");
  }
}

// A row that no longer meets the statement's condition shows as deleted at
// its key's place; the rows around it keep theirs.
TEST_P(CursorIntegrityE2e, RowNoLongerMatchingShowsDeleted) {
  for (const CursorKind &kind : {kKeyset, kMixed}) {
    SCOPED_TRACE(kind.name);
    ASSERT_NO_FATAL_FAILURE(Rows(10));
    ASSERT_NO_FATAL_FAILURE(Open(kind, "SELECT k, v, s FROM ci_rows WHERE s < 100 ORDER BY s"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
    ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE ci_rows SET s = 200 WHERE k = 2"));
    ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE ci_rows SET s = 5 WHERE k = 3"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), "next"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_PRIOR, 0), "prior"));
    EXPECT_EQ(Statuses(), (std::vector<int>{SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_SUCCESS}));
    EXPECT_EQ(k_[0], 1);
    EXPECT_EQ(k_[2], 3);
    EXPECT_EQ(s_[2], 5);
  }
}

// --- Compared values kept beyond the memory of a static cursor ---------------------

// A static cursor over 6,000 rows keeps its compared values in temporary
// files. Row 1 is updated, the cursor moves to the far end of the result
// and back, and row 1 is updated again and then deleted: each compares what
// the cursor wrote last, so each succeeds, and another user's change in
// between is still a conflict.
TEST_P(CursorIntegrityE2e, StaticSpilledValuesKeepOwnUpdates) {
  if (backend() == Backend::kHsqldb) GTEST_SKIP() << "one in-memory back end (H2) is enough";
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_UNBIND);
  ExecQuiet("DROP TABLE ci_rows");
  ASSERT_TRUE(Exec("CREATE TABLE ci_rows (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20), s INTEGER)"));
  ASSERT_TRUE(Exec(backend() == Backend::kPostgres
                       ? "INSERT INTO ci_rows SELECT g, 'v' || g, 10 * g FROM generate_series(1, 6000) g"
                       : "INSERT INTO ci_rows SELECT X, 'v' || X, 10 * X FROM SYSTEM_RANGE(1, 6000)"));
  ASSERT_NO_FATAL_FAILURE(Open(kStatic, "SELECT k, v, s FROM ci_rows ORDER BY k"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 1), "row 1"));
  NewS(0, 11);
  EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
  NewS(1, 21);
  EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
  // The indicators of the columns left out are cleared; the fetches below
  // write every bound column anyway.
  for (int i = 0; i < static_cast<int>(kRowset); ++i) kInd_[i] = vInd_[i] = 0;
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 5990), "row 5990"));
  ASSERT_EQ(k_[0], 5990);
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 1), "row 1 again"));
  ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE ci_rows SET s = 22 WHERE k = 2"));
  NewS(0, 12);
  EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
  EXPECT_EQ(OtherReads("s", 1), "12");
  NewS(1, 23);
  EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01001");
  EXPECT_EQ(OtherReads("s", 2), "22");
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_LAST, 0), "last"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
  EXPECT_EQ(OtherReads("s", 1), "<none>");
}

// --- A dynamic cursor's RELATIVE move counts the rowset as fetched --------------------

struct RelativeCase {
  const char *name;
  std::vector<std::pair<SQLSMALLINT, SQLLEN>> before;  // the moves to the rowset moved from
  std::vector<std::string> others;                     // another user's changes, then
  SQLLEN offset;                                       // RELATIVE by offset
  SQLRETURN rc;
  const char *state;               // of SQL_SUCCESS_WITH_INFO
  std::vector<SQLINTEGER> keys;    // the rowset answered
};

// Rows k 1..10 with s = 10 * k, ordered by s; rowset 3.
const RelativeCase kRelative[] = {
    {"InsertedInsideTheRowsetIsNotCounted", {{SQL_FETCH_FIRST, 0}}, {"INSERT INTO ci_rows VALUES (11, 'v11', 15)"},
     1, SQL_SUCCESS, "", {2, 3, 4}},
    {"DeletedInsideTheRowsetStillCounts", {{SQL_FETCH_FIRST, 0}}, {"DELETE FROM ci_rows WHERE k = 2"}, 2,
     SQL_SUCCESS, "", {3, 4, 5}},
    {"DeletedRowMovedToStartsWhereItWas", {{SQL_FETCH_FIRST, 0}}, {"DELETE FROM ci_rows WHERE k = 3"}, 2,
     SQL_SUCCESS, "", {4, 5, 6}},
    {"ChangedRowsInsideAndBeyond", {{SQL_FETCH_FIRST, 0}},
     {"DELETE FROM ci_rows WHERE k = 2", "INSERT INTO ci_rows VALUES (11, 'v11', 25)",
      "DELETE FROM ci_rows WHERE k = 5"},
     1, SQL_SUCCESS, "", {11, 3, 4}},
    {"BeyondTheRowsetCountsTheTableNow", {{SQL_FETCH_FIRST, 0}},
     {"DELETE FROM ci_rows WHERE k = 2", "DELETE FROM ci_rows WHERE k = 4"}, 4, SQL_SUCCESS, "", {6, 7, 8}},
    {"BackwardOverADeletionInside", {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_NEXT, 0}},
     {"DELETE FROM ci_rows WHERE k = 5"}, -1, SQL_SUCCESS, "", {3, 4, 6}},
    {"BackwardOverAnInsertionInside", {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_NEXT, 0}},
     {"INSERT INTO ci_rows VALUES (12, 'v12', 45)"}, -2, SQL_SUCCESS, "", {2, 3, 4}},
    {"BackwardCountsChangesBeforeTheRowset", {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_NEXT, 0}},
     {"DELETE FROM ci_rows WHERE k = 3"}, -2, SQL_SUCCESS, "", {1, 2, 4}},
    {"BackwardBeforeRow1IsTheFirstRowset", {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_RELATIVE, 1}},
     {"INSERT INTO ci_rows VALUES (13, 'v13', 25)"}, -2, SQL_SUCCESS_WITH_INFO, "01S06", {1, 2, 13}},
    {"BackwardFromTheLastShortRowset",
     {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_NEXT, 0}, {SQL_FETCH_NEXT, 0}, {SQL_FETCH_NEXT, 0}},
     {"DELETE FROM ci_rows WHERE k = 9", "INSERT INTO ci_rows VALUES (14, 'v14', 110)"}, -2, SQL_SUCCESS, "",
     {7, 8, 10}},
};

TEST_P(CursorIntegrityE2e, DynamicRelativeMoveCountsTheRowsetAsFetched) {
  for (const RelativeCase &c : kRelative) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Rows(10));
    ASSERT_NO_FATAL_FAILURE(Open(kDynamic, "SELECT k, v, s FROM ci_rows ORDER BY s"));
    for (const auto &[orientation, offset] : c.before)
      ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, orientation, offset), "move"));
    for (const std::string &sql : c.others) ASSERT_NO_FATAL_FAILURE(OtherExec(sql));
    std::fill(std::begin(k_), std::end(k_), 0);
    const SQLRETURN rc = SQLFetchScroll(stmt_, SQL_FETCH_RELATIVE, c.offset);
    EXPECT_EQ(rc, c.rc) << Diags();
    if (rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(State(), c.state);
    }
    std::vector<SQLINTEGER> keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(k_[i]);
    EXPECT_EQ(keys, c.keys);
  }
}

// --- Key columns follow a table made again ---------------------------------------------

// Table ci_keys keyed by a is read by a keyset-driven cursor; the same
// connection then drops it and makes it again keyed by b, with a repeated.
// A keyset-driven cursor under lock concurrency reads the three rows by b,
// and a positioned UPDATE of rowset row 2 changes that row alone.
TEST_P(CursorIntegrityE2e, KeyColumnsFollowATableMadeAgain) {
  ExecQuiet("DROP TABLE ci_keys");
  ASSERT_TRUE(Exec("CREATE TABLE ci_keys (a INTEGER NOT NULL PRIMARY KEY, b INTEGER NOT NULL, v VARCHAR(20))"));
  ASSERT_TRUE(Exec("INSERT INTO ci_keys VALUES (1, 1, 'x')"));
  ASSERT_TRUE(Exec("INSERT INTO ci_keys VALUES (2, 2, 'y')"));
  ASSERT_NO_FATAL_FAILURE(Open(kKeyset, "SELECT a, v, b FROM ci_keys ORDER BY b"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_UNBIND);

  ASSERT_TRUE(Exec("DROP TABLE ci_keys"));
  ASSERT_TRUE(Exec("CREATE TABLE ci_keys (a INTEGER NOT NULL, b INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20))"));
  ASSERT_TRUE(Exec("INSERT INTO ci_keys VALUES (1, 1, 'x')"));
  ASSERT_TRUE(Exec("INSERT INTO ci_keys VALUES (1, 2, 'x')"));
  ASSERT_TRUE(Exec("INSERT INTO ci_keys VALUES (2, 3, 'z')"));
  ASSERT_TRUE(CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                       "autocommit off"));
  ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, "lock concurrency"));
  ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, "keyset-driven"));
  ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, kRowset, "rowset"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "status array"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT a, v, b FROM ci_keys ORDER BY b"), "select"));
  SQLULEN concurrency = 0;
  SQLGetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
  ASSERT_EQ(concurrency, SQL_CONCUR_LOCK);
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, k_, 0, kInd_), "bind a"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, v_, sizeof v_[0], vInd_), "bind v"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 3, SQL_C_SLONG, s_, 0, sInd_), "bind b"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  EXPECT_EQ((std::vector<SQLINTEGER>{s_[0], s_[1], s_[2]}), (std::vector<SQLINTEGER>{1, 2, 3}));
  EXPECT_EQ(Statuses(), (std::vector<int>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}));
  for (int i = 0; i < static_cast<int>(kRowset); ++i) {
    kInd_[i] = SQL_COLUMN_IGNORE;
    sInd_[i] = SQL_COLUMN_IGNORE;
  }
  std::snprintf(v_[1], sizeof v_[1], "new");
  vInd_[1] = SQL_NTS;
  EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_UNBIND);
  EXPECT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit"));
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  EXPECT_EQ(OtherScalar("SELECT v FROM ci_keys WHERE b = 2"), "new");
  EXPECT_EQ(OtherScalar("SELECT v FROM ci_keys WHERE b = 1"), "x");
  EXPECT_EQ(OtherScalar("SELECT COUNT(*) FROM ci_keys WHERE v = 'new'"), "1");
  ExecQuiet("DROP TABLE ci_keys");
}

// --- A positioned UPDATE changes its row alone ------------------------------------------

struct SharedValueCase {
  const char *name;
  const char *create;  // ci_pair: a NOT NULL and repeated, b unique
  CursorKind kind;
  SQLULEN concurrency;
};

const SharedValueCase kSharedValue[] = {
    {"PrimaryKeyKeysetLock",
     "CREATE TABLE ci_pair (a INTEGER NOT NULL, b INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20))", kKeyset,
     SQL_CONCUR_LOCK},
    {"PrimaryKeyMixedValues",
     "CREATE TABLE ci_pair (a INTEGER NOT NULL, b INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20))", kMixed,
     SQL_CONCUR_VALUES},
    {"PrimaryKeyDynamicLock",
     "CREATE TABLE ci_pair (a INTEGER NOT NULL, b INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20))", kDynamic,
     SQL_CONCUR_LOCK},
    {"UniqueColumnKeysetLock", "CREATE TABLE ci_pair (a INTEGER NOT NULL, b INTEGER NOT NULL UNIQUE, v VARCHAR(20))",
     kKeyset, SQL_CONCUR_LOCK},
    {"UniqueColumnKeysetValues",
     "CREATE TABLE ci_pair (a INTEGER NOT NULL, b INTEGER NOT NULL UNIQUE, v VARCHAR(20))", kKeyset,
     SQL_CONCUR_VALUES},
};

// Two rows share a (NOT NULL, ahead of the key column b) and v; a positioned
// UPDATE of the first of them changes that row and no other.
TEST_P(CursorIntegrityE2e, PositionedUpdateOfARowSharingANonKeyColumnChangesItAlone) {
  for (const SharedValueCase &c : kSharedValue) {
    SCOPED_TRACE(c.name);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    ExecQuiet("DROP TABLE ci_pair");
    ASSERT_TRUE(Exec(c.create));
    ASSERT_TRUE(Exec("INSERT INTO ci_pair VALUES (1, 1, 'x')"));
    ASSERT_TRUE(Exec("INSERT INTO ci_pair VALUES (1, 2, 'x')"));
    ASSERT_TRUE(Exec("INSERT INTO ci_pair VALUES (2, 3, 'z')"));
    ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, c.concurrency, "concurrency"));
    ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, c.kind.type, "cursor type"));
    if (c.kind.keysetSize != 0) {
      ASSERT_TRUE(Attr(SQL_ATTR_KEYSET_SIZE, c.kind.keysetSize, "keyset size"));
    }
    ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, kRowset, "rowset"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "status array"));
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT a, v, b FROM ci_pair ORDER BY b"), "select"));
    SQLULEN concurrency = 0;
    SQLGetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
    ASSERT_EQ(concurrency, c.concurrency);
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, k_, 0, kInd_), "bind a"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, v_, sizeof v_[0], vInd_), "bind v"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 3, SQL_C_SLONG, s_, 0, sInd_), "bind b"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
    ASSERT_EQ((std::vector<SQLINTEGER>{s_[0], s_[1], s_[2]}), (std::vector<SQLINTEGER>{1, 2, 3}));
    for (int i = 0; i < static_cast<int>(kRowset); ++i) {
      kInd_[i] = SQL_COLUMN_IGNORE;
      sInd_[i] = SQL_COLUMN_IGNORE;
    }
    std::snprintf(v_[0], sizeof v_[0], "new");
    vInd_[0] = SQL_NTS;
    EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    EXPECT_EQ(OtherScalar("SELECT v FROM ci_pair WHERE b = 1"), "new");
    EXPECT_EQ(OtherScalar("SELECT v FROM ci_pair WHERE b = 2"), "x");
    EXPECT_EQ(OtherScalar("SELECT COUNT(*) FROM ci_pair WHERE v = 'new'"), "1");
  }
  ExecQuiet("DROP TABLE ci_pair");
}

// --- Parameters of a query whose window moves
// ---------------------------------------------

// Rows k 1..15; the IN list of the query as literals or as bound
// parameters; rowset 5 over a mixed cursor of keyset 10 or a dynamic
// cursor. After the first rowset, another user deletes row 2 or nothing;
// FETCH NEXT until SQL_NO_DATA reads every listed row after the first
// rowset, in order: the statements the cursor makes to move its window
// carry the application's parameters. Rows also vary how the statement
// runs (prepared), its concurrency, its select list and the first move.
struct WindowParamCase {
  const char *name;
  CursorKind kind;
  int listed;      // the IN list holds k 1..listed
  bool parameters; // the list as markers with bound values
  bool deleteRow2;
  bool prepared = false; // SQLPrepare and SQLExecute rather than SQLExecDirect
  SQLULEN concurrency = SQL_CONCUR_VALUES;
  const char *columns = "k, v, s";
  SQLSMALLINT firstMove = SQL_FETCH_FIRST;
};

const WindowParamCase kWindowParam[] = {
    {"MixedLiteralsSixRows", kMixed, 6, false, false},
    {"MixedLiteralsSixRowsRow2Deleted", kMixed, 6, false, true},
    {"MixedParametersSixRows", kMixed, 6, true, false},
    {"MixedParametersSixRowsRow2Deleted", kMixed, 6, true, true},
    {"MixedLiteralsTwelveRows", kMixed, 12, false, false},
    {"MixedLiteralsTwelveRowsRow2Deleted", kMixed, 12, false, true},
    {"MixedParametersTwelveRows", kMixed, 12, true, false},
    {"MixedParametersTwelveRowsRow2Deleted", kMixed, 12, true, true},
    {"MixedParametersSixRowsRow2DeletedPrepared", kMixed, 6, true, true, true},
    {"MixedParametersSixRowsRow2DeletedReadOnly", kMixed, 6, true, true, false,
     SQL_CONCUR_READ_ONLY},
    {"MixedParametersSixRowsRow2DeletedPreparedReadOnly", kMixed, 6, true, true,
     true, SQL_CONCUR_READ_ONLY},
    {"MixedParametersTwelveRowsRow2DeletedPreparedReadOnly", kMixed, 12, true,
     true, true, SQL_CONCUR_READ_ONLY},
    {"MixedParametersSixRowsRow2DeletedFromNext", kMixed, 6, true, true, false,
     SQL_CONCUR_VALUES, "k, v, s", SQL_FETCH_NEXT},
    {"MixedParametersKeyAndOneColumnReadOnlyFromNext", kMixed, 6, true, true,
     false, SQL_CONCUR_READ_ONLY, "k, v", SQL_FETCH_NEXT},
    {"MixedParametersKeyAndOneColumnPreparedReadOnlyFromNext", kMixed, 6, true,
     true, true, SQL_CONCUR_READ_ONLY, "k, v", SQL_FETCH_NEXT},
    {"MixedParametersKeyAndOneColumnPreparedLockFromNext", kMixed, 6, true,
     true, true, SQL_CONCUR_LOCK, "k, v", SQL_FETCH_NEXT},
    {"MixedParametersKeyAndOneColumnPreparedRowVersionsFromNext", kMixed, 6,
     true, true, true, SQL_CONCUR_ROWVER, "k, v", SQL_FETCH_NEXT},
    {"MixedParametersAllColumnsPreparedReadOnlyFromNext", kMixed, 6, true, true,
     true, SQL_CONCUR_READ_ONLY, "*", SQL_FETCH_NEXT},
    {"MixedParametersAllColumns", kMixed, 6, true, true, false,
     SQL_CONCUR_VALUES, "*", SQL_FETCH_FIRST},
    {"DynamicLiteralsSixRowsRow2Deleted", kDynamic, 6, false, true},
    {"DynamicParametersSixRows", kDynamic, 6, true, false},
    {"DynamicParametersSixRowsRow2Deleted", kDynamic, 6, true, true},
    {"DynamicParametersTwelveRowsRow2Deleted", kDynamic, 12, true, true},
    {"DynamicParametersSixRowsRow2DeletedPreparedReadOnly", kDynamic, 6, true,
     true, true, SQL_CONCUR_READ_ONLY},
};

TEST_P(CursorIntegrityE2e, WindowMoveKeepsTheQueryParameters) {
  constexpr SQLULEN kWide = 5;
  static SQLINTEGER values[12]; // outlive the test for the handle's teardown
  SQLINTEGER k[kWide] = {};
  SQLLEN kInd[kWide] = {};
  SQLUSMALLINT status[kWide] = {};
  SQLULEN fetched = 0;
  for (const WindowParamCase &c : kWindowParam) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Rows(15));
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    std::string list;
    for (int i = 1; i <= c.listed; ++i) {
      list += std::string(i == 1 ? "" : ", ") +
              (c.parameters ? "?" : std::to_string(i));
      values[i - 1] = i;
      if (c.parameters) {
        ASSERT_TRUE(
            CheckStmt(SQLBindParameter(stmt_, SQLUSMALLINT(i), SQL_PARAM_INPUT,
                                       SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                       &values[i - 1], 0, nullptr),
                      "bind parameter"));
      }
    }
    ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, c.concurrency, "concurrency"));
    ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, c.kind.type, "cursor type"));
    if (c.kind.keysetSize != 0) {
      ASSERT_TRUE(Attr(SQL_ATTR_KEYSET_SIZE, c.kind.keysetSize, "keyset size"));
    }
    ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, kWide, "rowset"));
    ASSERT_TRUE(
        CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status, 0),
                  "status array"));
    ASSERT_TRUE(
        CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0),
                  "fetched"));
    const std::string sql = std::string("SELECT ") + c.columns +
                            " FROM ci_rows WHERE k IN (" + list +
                            ") ORDER BY k";
    if (c.prepared) {
      ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, sql), "prepare"));
      ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute"));
    } else {
      ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, sql), "select"));
    }
    ASSERT_TRUE(
        CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, k, 0, kInd), "bind k"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, c.firstMove, 0), "first"));
    EXPECT_EQ(fetched, kWide);
    EXPECT_EQ(k[0], 1);
    if (c.deleteRow2) {
      ASSERT_NO_FATAL_FAILURE(OtherExec("DELETE FROM ci_rows WHERE k = 2"));
    }
    std::vector<SQLINTEGER> read, wanted;
    for (int i = int(kWide) + 1; i <= c.listed; ++i)
      wanted.push_back(i);
    SQLRETURN rc = SQL_SUCCESS;
    for (int step = 0; step < 10; ++step) {
      rc = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0);
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        break;
      for (SQLULEN i = 0; i < fetched; ++i) {
        if (status[i] != SQL_ROW_DELETED && status[i] != SQL_ROW_ERROR)
          read.push_back(k[i]);
      }
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << Diags();
    EXPECT_EQ(read, wanted);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    ASSERT_TRUE(
        CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0),
                  "no status array"));
    ASSERT_TRUE(
        CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0),
                  "no fetched"));
  }
}

// --- SQL_COLUMN_IGNORE is no input of a fetch ----------------------------------------

// SQL_COLUMN_IGNORE left in the length/indicator cells of k and v by a
// positioned UPDATE of row 1: the next rowset shows every bound column of
// every row, and the fetch writes their lengths and indicators. So does
// SQLFetch of one row on a forward-only cursor.
TEST_P(CursorIntegrityE2e, FetchAfterAnUpdateWritesTheColumnsItIgnored) {
  for (const CursorKind &kind : {kKeyset, kMixed, kDynamic, kStatic}) {
    SCOPED_TRACE(kind.name);
    ASSERT_NO_FATAL_FAILURE(Rows(9));
    ASSERT_NO_FATAL_FAILURE(Open(kind, "SELECT k, v, s FROM ci_rows ORDER BY k"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
    for (int i = 0; i < static_cast<int>(kRowset); ++i) NewS(i, s_[i] + 1);
    ASSERT_EQ(SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), "next"));
    EXPECT_EQ(Keys(), (std::vector<SQLINTEGER>{4, 5, 6}));
    for (int i = 0; i < static_cast<int>(kRowset); ++i) {
      EXPECT_EQ(std::string(v_[i]), "v" + std::to_string(4 + i)) << i;
      EXPECT_EQ(vInd_[i], 2) << i;
      EXPECT_NE(kInd_[i], SQL_COLUMN_IGNORE) << i;
      EXPECT_EQ(s_[i], 10 * (4 + i)) << i;
    }
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first again"));
    EXPECT_EQ(Keys(), (std::vector<SQLINTEGER>{1, 2, 3}));
    EXPECT_EQ(std::string(v_[0]), "v1");
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), "no status array"));
  }
  ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, "read-only"));
  ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, "forward-only"));
  ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, 1, "one row"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT k, v FROM ci_rows ORDER BY k"), "select"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, k_, 0, kInd_), "bind k"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, v_, sizeof v_[0], vInd_), "bind v"));
  kInd_[0] = vInd_[0] = SQL_COLUMN_IGNORE;
  k_[0] = -1;
  ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "fetch"));
  EXPECT_EQ(k_[0], 1);
  EXPECT_EQ(std::string(v_[0]), "v1");
  EXPECT_EQ(vInd_[0], 2);
  EXPECT_NE(kInd_[0], SQL_COLUMN_IGNORE);
}

INSTANTIATE_TEST_SUITE_P(Scrollable, CursorIntegrityE2e, ::testing::ValuesIn(ScrollableTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
