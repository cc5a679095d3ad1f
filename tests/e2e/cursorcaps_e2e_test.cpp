// Every capability the driver advertises for a cursor type holds, through
// the unixODBC Driver Manager on H2, HSQLDB and PostgreSQL, both builds.
//
// For each cursor type (forward-only, static, keyset-driven, mixed, which
// ODBC reports under the keyset-driven attributes, and dynamic) the bits of
// SQL_<type>_CURSOR_ATTRIBUTES1/2 are read, and for every bit set the
// operation it promises is run and checked; a bit without a probe here is a
// failure, so the masks cannot grow past what is tested. Bits not set claim
// nothing and are not run. SQL_SCROLL_OPTIONS, SQL_POS_OPERATIONS and
// SQL_BOOKMARK_PERSISTENCE are checked the same way.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr SQLULEN kRowset = 2;
constexpr int kRows = 10;  // table rows k 1..10
// Built as a 64-bit application sees the headers: bookmarks are 8 bytes.
static_assert(SQL_C_BOOKMARK == SQL_C_UBIGINT);

// A cursor type to open and the information items that describe it.
struct CursorCaps : CursorKind {
  SQLUSMALLINT attributes1;
  SQLUSMALLINT attributes2;
  SQLUINTEGER scrollOption;  // its SQL_SCROLL_OPTIONS bit
};

constexpr CursorCaps kForwardOnly{kForwardOnlyCursor, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1,
                                  SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_SO_FORWARD_ONLY};
constexpr CursorCaps kStatic{kStaticCursor, SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_STATIC_CURSOR_ATTRIBUTES2,
                             SQL_SO_STATIC};
constexpr CursorCaps kKeyset{kKeysetCursor, SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_KEYSET_CURSOR_ATTRIBUTES2,
                             SQL_SO_KEYSET_DRIVEN};
// Its keyset size above the rowset size.
constexpr CursorCaps kMixed{MixedCursor(4), SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_KEYSET_CURSOR_ATTRIBUTES2,
                            SQL_SO_MIXED};
constexpr CursorCaps kDynamic{kDynamicCursor, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, SQL_DYNAMIC_CURSOR_ATTRIBUTES2,
                              SQL_SO_DYNAMIC};
constexpr CursorCaps kKinds[] = {kForwardOnly, kStatic, kKeyset, kMixed, kDynamic};

class CursorCapsE2e : public E2eTest {
 protected:
  void TearDown() override {
    CloseAndDrop("cc_rows");
    if (connected_) SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    E2eTest::TearDown();
  }

 public:
  using E2eTest::CheckDbc;
  using E2eTest::CheckStmt;
  using E2eTest::OtherExec;
  using E2eTest::dbc_;
  using E2eTest::stmt_;

  // A fresh statement over a fresh table cc_rows: k 1..10, v "v<k>", s 10 * k.
  void Rows() {
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = SQL_NULL_HSTMT;
    ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), "SQLAllocHandle(STMT)"));
    ExecQuiet("DROP TABLE cc_rows");
    ASSERT_TRUE(Exec("CREATE TABLE cc_rows (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20), s INTEGER)"));
    for (int k = 1; k <= kRows; ++k) {
      const std::string t = std::to_string(k);
      ASSERT_TRUE(Exec("INSERT INTO cc_rows VALUES (" + t + ", 'v" + t + "', " + std::to_string(10 * k) + ")"));
    }
  }
  bool Attr(SQLINTEGER attribute, SQLULEN value, const char *what) {
    return CheckStmt(SQLSetStmtAttr(stmt_, attribute, reinterpret_cast<SQLPOINTER>(value), 0), what);
  }
  SQLULEN ReadAttr(SQLINTEGER attribute) {
    SQLULEN value = 0;
    EXPECT_TRUE(CheckStmt(SQLGetStmtAttr(stmt_, attribute, &value, sizeof value, nullptr), "read attribute"));
    return value;
  }
  // The statement as a cursor of kind under concurrency, rowset kRowset,
  // k, v and s bound column-wise (and the bookmark column when asked);
  // returns what the execution returned.
  SQLRETURN Open(const CursorKind &kind, SQLULEN concurrency, bool bookmarks = false,
                 const char *sql = "SELECT k, v, s FROM cc_rows ORDER BY k") {
    if (bookmarks && !Attr(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, "bookmarks on")) return SQL_ERROR;
    if (!Attr(SQL_ATTR_CONCURRENCY, concurrency, "concurrency")) return SQL_ERROR;
    if (!Attr(SQL_ATTR_CURSOR_TYPE, kind.type, "cursor type")) return SQL_ERROR;
    if (kind.keysetSize != 0 && !Attr(SQL_ATTR_KEYSET_SIZE, kind.keysetSize, "keyset size")) return SQL_ERROR;
    if (!Attr(SQL_ATTR_ROW_ARRAY_SIZE, kRowset, "rowset")) return SQL_ERROR;
    if (!CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "status array")) return SQL_ERROR;
    if (!CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), "rows fetched")) return SQL_ERROR;
    const SQLRETURN rc = ExecDirect(stmt_, sql);
    executeState_ = rc == SQL_SUCCESS_WITH_INFO ? State() : "";
    if (!CheckStmt(rc, "select")) return rc;
    if (bookmarks && !CheckStmt(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, marks_, sizeof marks_[0], markInd_), "bind 0"))
      return SQL_ERROR;
    if (!CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, k_, 0, kInd_), "bind k")) return SQL_ERROR;
    if (!CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, v_, sizeof v_[0], vInd_), "bind v")) return SQL_ERROR;
    if (!CheckStmt(SQLBindCol(stmt_, 3, SQL_C_SLONG, s_, 0, sInd_), "bind s")) return SQL_ERROR;
    return rc;
  }
  // Fetches and returns the keys of the rowset ({} on SQL_NO_DATA, {-1} on
  // an error, with the diagnostics as a test failure).
  std::vector<SQLINTEGER> Fetch(SQLSMALLINT orientation, SQLLEN offset) {
    // A column whose indicator still holds SQL_COLUMN_IGNORE from an update
    // is not written by a fetch.
    for (SQLULEN i = 0; i < kRowset; ++i) {
      k_[i] = 0;
      kInd_[i] = vInd_[i] = sInd_[i] = 0;
    }
    const SQLRETURN rc = SQLFetchScroll(stmt_, orientation, offset);
    if (rc == SQL_NO_DATA) return {};
    if (!CheckStmt(rc, "fetch " + std::to_string(orientation) + " " + std::to_string(offset))) return {-1};
    std::vector<SQLINTEGER> keys;
    for (SQLULEN i = 0; i < fetched_; ++i) keys.push_back(k_[i]);
    return keys;
  }
  // Element i of the bound arrays holds the new s for an update; k and v
  // stay out of it.
  void NewS(int i, SQLINTEGER s) {
    kInd_[i] = SQL_COLUMN_IGNORE;
    vInd_[i] = SQL_COLUMN_IGNORE;
    sInd_[i] = 0;
    s_[i] = s;
  }
  // s of row k as another user reads it ("<none>" without the row).
  std::string OtherReadsS(int k) { return OtherScalar("SELECT s FROM cc_rows WHERE k = " + std::to_string(k)); }
  std::string State() { return FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state; }
  std::string Diags() { return Diagnostics(SQL_HANDLE_STMT, stmt_, target().build); }
  SQLUINTEGER Info32(SQLUSMALLINT item) {
    SQLUINTEGER value = 0;
    EXPECT_TRUE(CheckDbc(SQLGetInfo(dbc_, item, &value, sizeof value, nullptr), "SQLGetInfo"));
    return value;
  }

  std::string executeState_;  // the first SQLSTATE of the last Open's SQL_SUCCESS_WITH_INFO
  SQLUSMALLINT status_[kRowset] = {};
  SQLULEN fetched_ = 0;
  uint64_t marks_[kRowset] = {};
  SQLLEN markInd_[kRowset] = {};
  SQLINTEGER k_[kRowset] = {};
  SQLLEN kInd_[kRowset] = {};
  char v_[kRowset][21] = {};
  SQLLEN vInd_[kRowset] = {};
  SQLINTEGER s_[kRowset] = {};
  SQLLEN sInd_[kRowset] = {};
};

using Keys = std::vector<SQLINTEGER>;
using ProbeFn = void (*)(CursorCapsE2e &t, const CursorKind &kind);

// One advertised bit and the operation that must then work.
struct Probe {
  const char *name;
  SQLUINTEGER bit;
  ProbeFn run;
};

// --- SQL_CA1_*: fetch orientations, SQLSetPos and SQLBulkOperations ---------------------

const Probe kAttributes1[] = {
    {"NEXT", SQL_CA1_NEXT,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY)));
       EXPECT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{3, 4}));
     }},
    // FIRST, LAST and ABSOLUTE, from both ends and past them.
    {"ABSOLUTE", SQL_CA1_ABSOLUTE,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY)));
       EXPECT_EQ(t.Fetch(SQL_FETCH_LAST, 0), (Keys{9, 10}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_FIRST, 0), (Keys{1, 2}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_ABSOLUTE, 4), (Keys{4, 5}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_ABSOLUTE, -3), (Keys{8, 9}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_ABSOLUTE, 10), (Keys{10}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_ABSOLUTE, -1), (Keys{10}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_ABSOLUTE, 11), Keys{});
       EXPECT_EQ(t.Fetch(SQL_FETCH_PRIOR, 0), (Keys{9, 10}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_ABSOLUTE, -11), Keys{});
       EXPECT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_ABSOLUTE, 0), Keys{});
       EXPECT_EQ(t.Fetch(SQL_FETCH_ABSOLUTE, 6), (Keys{6, 7}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{8, 9}));
     }},
    // Forward and back, past the end, and in again from beyond each end.
    {"RELATIVE", SQL_CA1_RELATIVE,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY)));
       EXPECT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_RELATIVE, 3), (Keys{4, 5}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_RELATIVE, -2), (Keys{2, 3}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_RELATIVE, 0), (Keys{2, 3}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_RELATIVE, 20), Keys{});
       EXPECT_EQ(t.Fetch(SQL_FETCH_RELATIVE, -2), (Keys{9, 10}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_RELATIVE, -20), Keys{});
       EXPECT_EQ(t.Fetch(SQL_FETCH_RELATIVE, 3), (Keys{3, 4}));
     }},
    // SQL_FETCH_BOOKMARK at a bookmark read earlier, and one row before it.
    {"BOOKMARK", SQL_CA1_BOOKMARK,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY, true)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{3, 4}));
       uint64_t mark = t.marks_[1];
       ASSERT_TRUE(t.CheckStmt(SQLSetStmtAttr(t.stmt_, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0), "bookmark ptr"));
       EXPECT_EQ(t.Fetch(SQL_FETCH_FIRST, 0), (Keys{1, 2}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_BOOKMARK, 0), (Keys{4, 5}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_BOOKMARK, -1), (Keys{3, 4}));
     }},
    {"LOCK_NO_CHANGE", SQL_CA1_LOCK_NO_CHANGE,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       EXPECT_EQ(SQLSetPos(t.stmt_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << t.Diags();
     }},
    // Row 2 of the rowset made current: SQLGetData reads it.
    {"POS_POSITION", SQL_CA1_POS_POSITION,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       ASSERT_EQ(SQLSetPos(t.stmt_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << t.Diags();
       SQLINTEGER s = 0;
       SQLLEN ind = 0;
       ASSERT_TRUE(t.CheckStmt(SQLGetData(t.stmt_, 3, SQL_C_SLONG, &s, 0, &ind), "get data"));
       EXPECT_EQ(s, 20);
     }},
    {"POS_UPDATE", SQL_CA1_POS_UPDATE,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       t.NewS(1, 99);
       EXPECT_EQ(SQLSetPos(t.stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << t.Diags();
       EXPECT_EQ(t.status_[1], SQL_ROW_UPDATED);
       EXPECT_EQ(t.OtherReadsS(2), "99");
       EXPECT_EQ(t.OtherReadsS(1), "10");
     }},
    {"POS_DELETE", SQL_CA1_POS_DELETE,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       EXPECT_EQ(SQLSetPos(t.stmt_, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << t.Diags();
       EXPECT_EQ(t.status_[0], SQL_ROW_DELETED);
       EXPECT_EQ(t.OtherReadsS(1), "<none>");
       EXPECT_EQ(t.OtherReadsS(2), "20");
     }},
    // Another user's change shows after SQL_REFRESH.
    {"POS_REFRESH", SQL_CA1_POS_REFRESH,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       ASSERT_NO_FATAL_FAILURE(t.OtherExec("UPDATE cc_rows SET s = 77 WHERE k = 2"));
       ASSERT_TRUE(t.CheckStmt(SQLSetPos(t.stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), "refresh"));
       EXPECT_EQ(t.s_[1], 77);
     }},
    // Two rows added from the rowset buffers.
    {"BULK_ADD", SQL_CA1_BULK_ADD,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       for (int i = 0; i < 2; ++i) {
         t.k_[i] = 101 + i;
         t.kInd_[i] = 0;
         std::snprintf(t.v_[i], sizeof t.v_[i], "a%d", 101 + i);
         t.vInd_[i] = SQL_NTS;
         t.s_[i] = 1010 + 10 * i;
         t.sInd_[i] = 0;
       }
       EXPECT_EQ(SQLBulkOperations(t.stmt_, SQL_ADD), SQL_SUCCESS) << t.Diags();
       EXPECT_EQ(t.OtherReadsS(101), "1010");
       EXPECT_EQ(t.OtherReadsS(102), "1020");
     }},
    {"BULK_UPDATE_BY_BOOKMARK", SQL_CA1_BULK_UPDATE_BY_BOOKMARK,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES, true)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       t.marks_[0] = t.marks_[1];
       ASSERT_TRUE(t.Attr(SQL_ATTR_ROW_ARRAY_SIZE, 1, "array size 1"));
       t.NewS(0, 70);
       EXPECT_EQ(SQLBulkOperations(t.stmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << t.Diags();
       EXPECT_EQ(t.OtherReadsS(2), "70");
       EXPECT_EQ(t.OtherReadsS(1), "10");
     }},
    {"BULK_DELETE_BY_BOOKMARK", SQL_CA1_BULK_DELETE_BY_BOOKMARK,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES, true)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       t.marks_[0] = t.marks_[1];
       ASSERT_TRUE(t.Attr(SQL_ATTR_ROW_ARRAY_SIZE, 1, "array size 1"));
       EXPECT_EQ(SQLBulkOperations(t.stmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << t.Diags();
       EXPECT_EQ(t.OtherReadsS(2), "<none>");
       EXPECT_EQ(t.OtherReadsS(1), "10");
     }},
    // A read: a read-only cursor serves it too. The rows come in the order
    // of the bookmarks.
    {"BULK_FETCH_BY_BOOKMARK", SQL_CA1_BULK_FETCH_BY_BOOKMARK,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY, true)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       std::swap(t.marks_[0], t.marks_[1]);
       EXPECT_EQ(SQLBulkOperations(t.stmt_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << t.Diags();
       EXPECT_EQ((Keys{t.k_[0], t.k_[1]}), (Keys{2, 1}));
       EXPECT_EQ((std::vector<int>{t.status_[0], t.status_[1]}), (std::vector<int>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}));
     }},
};

// --- SQL_CA2_*: concurrency, sensitivity, row limits and counts -----------------------

// Opens kind under concurrency: the execution returns SQL_SUCCESS (nothing
// lowered) and the attribute reads back as set.
void OpensUnchanged(CursorCapsE2e &t, const CursorKind &kind, SQLULEN concurrency) {
  EXPECT_EQ(t.Open(kind, concurrency), SQL_SUCCESS) << t.Diags();
  EXPECT_EQ(t.ReadAttr(SQL_ATTR_CONCURRENCY), concurrency);
  EXPECT_EQ(t.ReadAttr(SQL_ATTR_CURSOR_TYPE), kind.type);
}

const Probe kAttributes2[] = {
    {"READ_ONLY_CONCURRENCY", SQL_CA2_READ_ONLY_CONCURRENCY,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_NO_FATAL_FAILURE(OpensUnchanged(t, kind, SQL_CONCUR_READ_ONLY));
       EXPECT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
     }},
    // The rows are locked while fetched; a scrollable cursor updates one in
    // the same transaction.
    {"LOCK_CONCURRENCY", SQL_CA2_LOCK_CONCURRENCY,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(t.CheckDbc(
           SQLSetConnectAttr(t.dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
           "autocommit off"));
       ASSERT_NO_FATAL_FAILURE(OpensUnchanged(t, kind, SQL_CONCUR_LOCK));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       if (kind.type == SQL_CURSOR_FORWARD_ONLY) return;  // no SQLSetPos
       t.NewS(0, 55);
       EXPECT_EQ(SQLSetPos(t.stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << t.Diags();
       SQLFreeStmt(t.stmt_, SQL_CLOSE);
       EXPECT_TRUE(t.CheckDbc(SQLEndTran(SQL_HANDLE_DBC, t.dbc_, SQL_COMMIT), "commit"));
       EXPECT_EQ(t.OtherReadsS(1), "55");
     }},
    // Another user's change between fetch and update is a conflict (01001),
    // nothing written.
    {"OPT_VALUES_CONCURRENCY", SQL_CA2_OPT_VALUES_CONCURRENCY,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_NO_FATAL_FAILURE(OpensUnchanged(t, kind, SQL_CONCUR_VALUES));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       ASSERT_NO_FATAL_FAILURE(t.OtherExec("UPDATE cc_rows SET s = 15 WHERE k = 1"));
       t.NewS(0, 60);
       EXPECT_EQ(SQLSetPos(t.stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
       EXPECT_EQ(t.State(), "01001");
       EXPECT_EQ(t.OtherReadsS(1), "15");
     }},
    {"SENSITIVITY_ADDITIONS", SQL_CA2_SENSITIVITY_ADDITIONS,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       ASSERT_NO_FATAL_FAILURE(t.OtherExec("INSERT INTO cc_rows VALUES (0, 'v0', 0)"));
       EXPECT_EQ(t.Fetch(SQL_FETCH_FIRST, 0), (Keys{0, 1}));
     }},
    {"SENSITIVITY_DELETIONS", SQL_CA2_SENSITIVITY_DELETIONS,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       ASSERT_NO_FATAL_FAILURE(t.OtherExec("DELETE FROM cc_rows WHERE k = 2"));
       EXPECT_EQ(t.Fetch(SQL_FETCH_FIRST, 0), (Keys{1, 3}));
     }},
    {"SENSITIVITY_UPDATES", SQL_CA2_SENSITIVITY_UPDATES,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       ASSERT_NO_FATAL_FAILURE(t.OtherExec("UPDATE cc_rows SET s = 5 WHERE k = 1"));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{3, 4}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_PRIOR, 0), (Keys{1, 2}));
       EXPECT_EQ(t.s_[0], 5);
     }},
    // SQL_ATTR_MAX_ROWS 3 limits the cursor to three rows.
    {"MAX_ROWS_SELECT", SQL_CA2_MAX_ROWS_SELECT,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(t.Attr(SQL_ATTR_MAX_ROWS, 3, "max rows"));
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY)));
       EXPECT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{3}));
       EXPECT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), Keys{});
     }},
    // The cursor's rows counted in SQL_DIAG_CURSOR_ROW_COUNT after the
    // execution.
    {"CRC_EXACT", SQL_CA2_CRC_EXACT,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY)));
       SQLLEN rows = -1;
       ASSERT_TRUE(SQL_SUCCEEDED(
           SQLGetDiagField(SQL_HANDLE_STMT, t.stmt_, 0, SQL_DIAG_CURSOR_ROW_COUNT, &rows, sizeof rows, nullptr)));
       EXPECT_EQ(rows, kRows);
     }},
    {"CRC_APPROXIMATE", SQL_CA2_CRC_APPROXIMATE,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY)));
       SQLLEN rows = -1;
       ASSERT_TRUE(SQL_SUCCEEDED(
           SQLGetDiagField(SQL_HANDLE_STMT, t.stmt_, 0, SQL_DIAG_CURSOR_ROW_COUNT, &rows, sizeof rows, nullptr)));
       EXPECT_GE(rows, 0);
     }},
    {"SIMULATE_NON_UNIQUE", SQL_CA2_SIMULATE_NON_UNIQUE,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(t.Attr(SQL_ATTR_SIMULATE_CURSOR, SQL_SC_NON_UNIQUE, "simulate cursor"));
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES)));
       EXPECT_EQ(t.ReadAttr(SQL_ATTR_SIMULATE_CURSOR), SQLULEN{SQL_SC_NON_UNIQUE});
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       if (kind.type == SQL_CURSOR_FORWARD_ONLY) return;  // no SQLSetPos
       t.NewS(0, 12);
       EXPECT_TRUE(t.CheckStmt(SQLSetPos(t.stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "update"));
       EXPECT_EQ(t.OtherReadsS(1), "12");
     }},
};

// Runs every probe of table whose bit is set in mask on kind; a set bit
// that no probe covers is a failure.
void RunAdvertised(CursorCapsE2e &t, const CursorKind &kind, const char *item, SQLUINTEGER mask,
                   const Probe *table, size_t count) {
  SQLUINTEGER covered = 0;
  for (size_t i = 0; i < count; ++i) {
    covered |= table[i].bit;
    if ((mask & table[i].bit) == 0) continue;
    SCOPED_TRACE(std::string(kind.name) + " " + item + " " + table[i].name);
    ASSERT_NO_FATAL_FAILURE(t.Rows());
    table[i].run(t, kind);
  }
  EXPECT_EQ(mask & ~covered, 0u) << kind.name << " " << item << " advertises bits no probe covers";
}

TEST_P(CursorCapsE2e, EveryAdvertisedCursorAttributeHolds) {
  for (const CursorCaps &kind : kKinds) {
    RunAdvertised(*this, kind, "ATTRIBUTES1", Info32(kind.attributes1), kAttributes1, std::size(kAttributes1));
    RunAdvertised(*this, kind, "ATTRIBUTES2", Info32(kind.attributes2), kAttributes2, std::size(kAttributes2));
  }
}

// Every cursor type SQL_SCROLL_OPTIONS names opens as asked: no 01S02, the
// type (and a mixed cursor's keyset size) reads back unchanged.
TEST_P(CursorCapsE2e, EveryAdvertisedScrollOptionOpensAsAsked) {
  const SQLUINTEGER options = Info32(SQL_SCROLL_OPTIONS);
  SQLUINTEGER covered = 0;
  for (const CursorCaps &kind : kKinds) {
    covered |= kind.scrollOption;
    if ((options & kind.scrollOption) == 0) continue;
    SCOPED_TRACE(kind.name);
    ASSERT_NO_FATAL_FAILURE(Rows());
    EXPECT_EQ(Open(kind, SQL_CONCUR_READ_ONLY), SQL_SUCCESS) << Diags();
    EXPECT_EQ(ReadAttr(SQL_ATTR_CURSOR_TYPE), kind.type);
    EXPECT_EQ(ReadAttr(SQL_ATTR_KEYSET_SIZE), kind.keysetSize);
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
  }
  EXPECT_EQ(options & ~covered, 0u);
}

// --- SQL_POS_OPERATIONS on a keyset-driven cursor ---------------------------------------

const Probe kPosOperations[] = {
    {"POSITION", SQL_POS_POSITION,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       EXPECT_EQ(SQLSetPos(t.stmt_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << t.Diags();
     }},
    {"REFRESH", SQL_POS_REFRESH,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       ASSERT_NO_FATAL_FAILURE(t.OtherExec("UPDATE cc_rows SET s = 8 WHERE k = 1"));
       EXPECT_EQ(SQLSetPos(t.stmt_, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << t.Diags();
       EXPECT_EQ(t.s_[0], 8);
     }},
    {"UPDATE", SQL_POS_UPDATE,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       t.NewS(0, 31);
       EXPECT_EQ(SQLSetPos(t.stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << t.Diags();
       EXPECT_EQ(t.OtherReadsS(1), "31");
     }},
    {"DELETE", SQL_POS_DELETE,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       EXPECT_EQ(SQLSetPos(t.stmt_, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << t.Diags();
       EXPECT_EQ(t.OtherReadsS(2), "<none>");
     }},
    {"ADD", SQL_POS_ADD,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       for (int i = 0; i < 2; ++i) {
         t.k_[i] = 201 + i;
         t.kInd_[i] = 0;
         std::snprintf(t.v_[i], sizeof t.v_[i], "a%d", 201 + i);
         t.vInd_[i] = SQL_NTS;
         t.s_[i] = 2010 + 10 * i;
         t.sInd_[i] = 0;
       }
       EXPECT_EQ(SQLSetPos(t.stmt_, 0, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << t.Diags();
       EXPECT_EQ(t.OtherReadsS(201), "2010");
       EXPECT_EQ(t.OtherReadsS(202), "2020");
     }},
};

TEST_P(CursorCapsE2e, EveryAdvertisedPosOperationWorks) {
  RunAdvertised(*this, kKeyset, "POS_OPERATIONS", Info32(SQL_POS_OPERATIONS), kPosOperations,
                std::size(kPosOperations));
}

// --- SQL_BOOKMARK_PERSISTENCE on the cursors that serve bookmarks -------------------------

// The bookmark of row 4, read at the second rowset; the cursor then on the
// first rowset.
uint64_t MarkOfRow4(CursorCapsE2e &t) {
  EXPECT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
  EXPECT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{3, 4}));
  const uint64_t mark = t.marks_[1];
  EXPECT_EQ(t.Fetch(SQL_FETCH_FIRST, 0), (Keys{1, 2}));
  return mark;
}

const Probe kBookmarkPersistence[] = {
    {"SCROLL", SQL_BP_SCROLL,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY, true)));
       uint64_t mark = MarkOfRow4(t);
       EXPECT_EQ(t.Fetch(SQL_FETCH_LAST, 0), (Keys{9, 10}));
       ASSERT_TRUE(t.CheckStmt(SQLSetStmtAttr(t.stmt_, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0), "bookmark ptr"));
       EXPECT_EQ(t.Fetch(SQL_FETCH_BOOKMARK, 0), (Keys{4, 5}));
     }},
    // The bookmark of a deleted row still places the cursor (the row shows
    // deleted); the bookmarks of the other rows are unchanged.
    {"DELETE", SQL_BP_DELETE,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_VALUES, true)));
       ASSERT_EQ(t.Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
       uint64_t mark = t.marks_[0];
       uint64_t after = t.marks_[1];
       EXPECT_EQ(SQLSetPos(t.stmt_, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << t.Diags();
       EXPECT_EQ(t.Fetch(SQL_FETCH_LAST, 0), (Keys{9, 10}));
       ASSERT_TRUE(t.CheckStmt(SQLSetStmtAttr(t.stmt_, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0), "bookmark ptr"));
       ASSERT_TRUE(t.CheckStmt(SQLFetchScroll(t.stmt_, SQL_FETCH_BOOKMARK, 0), "fetch deleted row's bookmark"));
       EXPECT_EQ(t.status_[0], SQL_ROW_DELETED);
       ASSERT_TRUE(t.CheckStmt(SQLSetStmtAttr(t.stmt_, SQL_ATTR_FETCH_BOOKMARK_PTR, &after, 0), "bookmark ptr"));
       EXPECT_EQ(t.Fetch(SQL_FETCH_BOOKMARK, 0), (Keys{2, 3}));
     }},
    // Valid over a commit while the cursor stays open.
    {"TRANSACTION", SQL_BP_TRANSACTION,
     [](CursorCapsE2e &t, const CursorKind &kind) {
       SQLUSMALLINT behavior = 0;
       ASSERT_TRUE(t.CheckDbc(SQLGetInfo(t.dbc_, SQL_CURSOR_COMMIT_BEHAVIOR, &behavior, sizeof behavior, nullptr),
                              "commit behavior"));
       ASSERT_TRUE(t.CheckDbc(
           SQLSetConnectAttr(t.dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
           "autocommit off"));
       ASSERT_TRUE(SQL_SUCCEEDED(t.Open(kind, SQL_CONCUR_READ_ONLY, true)));
       uint64_t mark = MarkOfRow4(t);
       ASSERT_TRUE(t.CheckDbc(SQLEndTran(SQL_HANDLE_DBC, t.dbc_, SQL_COMMIT), "commit"));
       if (behavior != SQL_CB_PRESERVE) return;  // the commit closed the cursor
       ASSERT_TRUE(t.CheckStmt(SQLSetStmtAttr(t.stmt_, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0), "bookmark ptr"));
       EXPECT_EQ(t.Fetch(SQL_FETCH_BOOKMARK, 0), (Keys{4, 5}));
     }},
};

TEST_P(CursorCapsE2e, EveryAdvertisedBookmarkPersistenceHolds) {
  const SQLUINTEGER persistence = Info32(SQL_BOOKMARK_PERSISTENCE);
  for (const CursorKind &kind : {kStatic, kKeyset}) {
    RunAdvertised(*this, kind, "BOOKMARK_PERSISTENCE", persistence, kBookmarkPersistence,
                  std::size(kBookmarkPersistence));
  }
}

// --- What the masks leave out ---------------------------------------------------------

// A mixed cursor cannot keep bookmarks: asked for them, it is executed as a
// keyset-driven cursor over the whole result (01S02, the keyset size reads
// 0), which serves what the keyset-driven attributes promise.
TEST_P(CursorCapsE2e, MixedCursorWithBookmarksRunsKeysetDriven) {
  ASSERT_NO_FATAL_FAILURE(Rows());
  EXPECT_EQ(Open(kMixed, SQL_CONCUR_VALUES, true), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(executeState_, "01S02");
  EXPECT_EQ(ReadAttr(SQL_ATTR_CURSOR_TYPE), SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});
  EXPECT_EQ(ReadAttr(SQL_ATTR_KEYSET_SIZE), 0u);
  EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 7), (Keys{7, 8}));
  EXPECT_EQ(marks_[0], 7u);
}

// A bookmark is read whole: a value beyond 32 bits is no bookmark of the
// cursor (HY111), not the row its low half names.
TEST_P(CursorCapsE2e, FetchBookmarkReadsTheWholeValue) {
  ASSERT_NO_FATAL_FAILURE(Rows());
  ASSERT_TRUE(SQL_SUCCEEDED(Open(kKeyset, SQL_CONCUR_READ_ONLY, true)));
  ASSERT_EQ(Fetch(SQL_FETCH_NEXT, 0), (Keys{1, 2}));
  uint64_t mark = (uint64_t{1} << 32) | 3u;
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0), "bookmark ptr"));
  EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_BOOKMARK, 0), SQL_ERROR);
  EXPECT_EQ(State(), "HY111");
  mark = 3;
  EXPECT_EQ(Fetch(SQL_FETCH_BOOKMARK, 0), (Keys{3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Scrollable, CursorCapsE2e, ::testing::ValuesIn(ScrollableTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
