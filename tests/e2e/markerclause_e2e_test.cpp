// Parameter markers outside the WHERE clause of a scrollable cursor's
// statement, through the unixODBC Driver Manager on H2, HSQLDB and
// PostgreSQL, both builds. The statements the cursor generates (key query,
// rows by keys, window seek, compared values, refresh) replace the select
// list or keep it, and add markers of their own to the WHERE clause: each
// must send exactly the values of the markers its text holds, in the
// text's order. A marker in the select list (a CAST, a subquery), in the
// ORDER BY or in a HAVING clause, beside bound markers in the WHERE clause,
// gives the rows and values the statement selects under every cursor type,
// over a key window smaller than the result, moving forward, backward and
// to an absolute row; a positioned UPDATE and a refresh on such a cursor
// change and show the right row.
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr SQLULEN kRowset = 4;
constexpr int kTableRows = 30;

// One row as the application reads it: key, the selected marker value (or
// the expression holding it) and the stored value.
struct Row {
  SQLINTEGER k;
  SQLINTEGER p;
  SQLINTEGER v;
  bool operator==(const Row &o) const { return k == o.k && p == o.p && v == o.v; }
};

void PrintTo(const Row &r, std::ostream *os) { *os << "(" << r.k << ", " << r.p << ", " << r.v << ")"; }

// A statement shape: its text over table mc_rows (k 1..30, v 100 + k), the
// values of its markers in text order, and the rows it selects, in order.
struct Shape {
  const char *name;
  std::string sql;
  std::vector<SQLINTEGER> params;
  std::vector<Row> rows;
  bool grouped = false;  // only a static cursor takes it: grouped rows have no keys to read them by
};

// Rows k of from..to step 1, p as given, v 100 + k.
std::vector<Row> Span(int from, int to, SQLINTEGER p, int step = 1) {
  std::vector<Row> out;
  for (int k = from; k <= to; k += step) out.push_back({k, p, 100 + k});
  return out;
}

std::vector<Shape> Shapes() {
  std::vector<Shape> out;
  out.push_back({"SelectListCastBeforeBetween",
                 "SELECT k, CAST(? AS INTEGER) AS p, v FROM mc_rows WHERE k BETWEEN ? AND ? ORDER BY k",
                 {7, 3, 26},
                 Span(3, 26, 7)});
  {
    Shape s{"SelectListCastBeforeInList", "", {7}, Span(2, 28, 7, 2)};
    std::string list;
    for (const Row &r : s.rows) {
      list += list.empty() ? "?" : ", ?";
      s.params.push_back(r.k);
    }
    s.sql = "SELECT k, CAST(? AS INTEGER) AS p, v FROM mc_rows WHERE k IN (" + list + ") ORDER BY k";
    out.push_back(s);
  }
  out.push_back({"SelectListSubquery",
                 "SELECT k, (SELECT r.v - 100 FROM mc_rows r WHERE r.k = ?) AS p, v FROM mc_rows "
                 "WHERE k BETWEEN ? AND ? ORDER BY k",
                 {5, 2, 25},
                 Span(2, 25, 5)});
  out.push_back({"SelectListTwoMarkersNoWhere",
                 "SELECT k, CAST(? AS INTEGER) + CAST(? AS INTEGER) AS p, v FROM mc_rows ORDER BY k",
                 {40, 2},
                 Span(1, kTableRows, 42)});
  out.push_back({"SelectListAndWhereAndOrderByDescending",
                 "SELECT k, CAST(? AS INTEGER) AS p, v FROM mc_rows WHERE k > ? ORDER BY v DESC",
                 {9, 6},
                 [] {
                   std::vector<Row> rows;
                   for (int k = kTableRows; k > 6; --k) rows.push_back({k, 9, 100 + k});
                   return rows;
                 }()});
  out.push_back({"OrderByExpression",
                 "SELECT k, v - 100 AS p, v FROM mc_rows WHERE k BETWEEN ? AND ? ORDER BY k * CAST(? AS INTEGER)",
                 {4, 27, 2},
                 [] {
                   std::vector<Row> rows;
                   for (int k = 4; k <= 27; ++k) rows.push_back({k, k, 100 + k});
                   return rows;
                 }()});
  out.push_back({"Having",
                 "SELECT k, CAST(? AS INTEGER) AS p, v FROM mc_rows WHERE k >= ? GROUP BY k, v HAVING k <= ? "
                 "ORDER BY k",
                 {3, 5, 24},
                 Span(5, 24, 3),
                 true});
  return out;
}

const CursorKind kKinds[] = {kStaticCursor, kKeysetCursor, MixedCursor(10), kDynamicCursor};

class MarkerClauseE2e : public E2eTest {
 protected:
  void TearDown() override {
    CloseAndDrop("mc_rows");
    E2eTest::TearDown();
  }

  void Table() {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    ExecQuiet("DROP TABLE mc_rows");
    ASSERT_TRUE(Exec("CREATE TABLE mc_rows (k INTEGER NOT NULL PRIMARY KEY, v INTEGER)"));
    for (int k = 1; k <= kTableRows; ++k) {
      ASSERT_TRUE(Exec("INSERT INTO mc_rows VALUES (" + std::to_string(k) + ", " + std::to_string(100 + k) + ")"));
    }
  }
  bool Attr(SQLINTEGER attribute, SQLULEN value, const char *what) {
    return CheckStmt(SQLSetStmtAttr(stmt_, attribute, reinterpret_cast<SQLPOINTER>(value), 0), what);
  }
  // The statement of shape as a cursor of kind under values concurrency
  // (lowered where the statement cannot be updated), rowset kRowset, its
  // markers bound to shape's values, k, p and v bound column-wise.
  void Open(const CursorKind &kind, const Shape &shape) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    params_ = shape.params;
    for (size_t i = 0; i < params_.size(); ++i) {
      ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                             0, &params_[i], 0, nullptr),
                            "bind parameter"));
    }
    ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, "values concurrency"));
    ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, kind.type, "cursor type"));
    ASSERT_TRUE(Attr(SQL_ATTR_KEYSET_SIZE, kind.keysetSize, "keyset size"));
    ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, kRowset, "rowset"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "status array"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), "fetched"));
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, shape.sql), "select"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, k_, 0, kInd_), "bind k"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_SLONG, p_, 0, pInd_), "bind p"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 3, SQL_C_SLONG, v_, 0, vInd_), "bind v"));
  }
  // The rows of the rowset fetched (deleted and failed rows left out).
  std::vector<Row> Rowset() const {
    std::vector<Row> out;
    for (SQLULEN i = 0; i < fetched_ && i < kRowset; ++i) {
      if (status_[i] == SQL_ROW_DELETED || status_[i] == SQL_ROW_ERROR || status_[i] == SQL_ROW_NOROW) continue;
      out.push_back({k_[i], p_[i], v_[i]});
    }
    return out;
  }
  // Fetches in orientation; false (with a failure naming what) unless it
  // succeeded.
  bool Move(SQLSMALLINT orientation, SQLLEN offset, const std::string &what) {
    return CheckStmt(SQLFetchScroll(stmt_, orientation, offset), what);
  }
  std::string Diags() { return Diagnostics(SQL_HANDLE_STMT, stmt_, target().build); }
  void Unset() {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
  }

  std::vector<SQLINTEGER> params_;
  SQLUSMALLINT status_[kRowset] = {};
  SQLULEN fetched_ = 0;
  SQLINTEGER k_[kRowset] = {};
  SQLLEN kInd_[kRowset] = {};
  SQLINTEGER p_[kRowset] = {};
  SQLLEN pInd_[kRowset] = {};
  SQLINTEGER v_[kRowset] = {};
  SQLLEN vInd_[kRowset] = {};
};

// The rows of rows from index first (0-based), at most a rowset of them.
std::vector<Row> Slice(const std::vector<Row> &rows, size_t first) {
  std::vector<Row> out;
  for (size_t i = first; i < rows.size() && i < first + kRowset; ++i) out.push_back(rows[i]);
  return out;
}

// Every shape under every cursor type: FIRST then NEXT to the end reads the
// statement's rows in order; LAST, PRIOR and ABSOLUTE 11 show the rowsets
// at those places.
TEST_P(MarkerClauseE2e, EveryMoveReadsTheSelectedRowsAndValues) {
  ASSERT_NO_FATAL_FAILURE(Table());
  for (const Shape &shape : Shapes()) {
    for (const CursorKind &kind : kKinds) {
      if (shape.grouped && kind.type != SQL_CURSOR_STATIC) continue;
      SCOPED_TRACE(std::string(shape.name) + " " + kind.name);
      ASSERT_NO_FATAL_FAILURE(Open(kind, shape));
      std::vector<Row> read;
      ASSERT_TRUE(Move(SQL_FETCH_FIRST, 0, "first"));
      for (const Row &r : Rowset()) read.push_back(r);
      SQLRETURN rc = SQL_SUCCESS;
      for (int step = 0; step < 20; ++step) {
        rc = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0);
        if (!SQL_SUCCEEDED(rc)) break;
        for (const Row &r : Rowset()) read.push_back(r);
      }
      EXPECT_EQ(rc, SQL_NO_DATA) << Diags();
      EXPECT_EQ(read, shape.rows);

      const size_t n = shape.rows.size();
      const size_t lastStart = n > kRowset ? n - kRowset : 0;
      ASSERT_TRUE(Move(SQL_FETCH_LAST, 0, "last"));
      EXPECT_EQ(Rowset(), Slice(shape.rows, lastStart));
      ASSERT_TRUE(Move(SQL_FETCH_PRIOR, 0, "prior"));
      EXPECT_EQ(Rowset(), Slice(shape.rows, lastStart - kRowset));
      ASSERT_TRUE(Move(SQL_FETCH_ABSOLUTE, 11, "absolute 11"));
      EXPECT_EQ(Rowset(), Slice(shape.rows, 10));
      Unset();
    }
  }
}

// On a cursor whose select list holds a marker, past the first key window:
// SQLSetPos(SQL_UPDATE) of rowset row 2 writes that row alone, and
// SQLSetPos(SQL_REFRESH) after another user's change of row 3 shows both
// rows as the database holds them (a static cursor keeps its copy), with
// the marker's value unchanged.
TEST_P(MarkerClauseE2e, PositionedUpdateAndRefreshUnderASelectListMarker) {
  const Shape shape = Shapes()[0];
  for (const CursorKind &kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ASSERT_NO_FATAL_FAILURE(Table());
    ASSERT_NO_FATAL_FAILURE(Open(kind, shape));
    ASSERT_TRUE(Move(SQL_FETCH_ABSOLUTE, 12, "absolute 12"));
    const std::vector<Row> before = Slice(shape.rows, 11);
    ASSERT_EQ(Rowset(), before);

    const SQLINTEGER updated = before[1].k;
    kInd_[1] = SQL_COLUMN_IGNORE;
    pInd_[1] = SQL_COLUMN_IGNORE;
    v_[1] = 999;
    vInd_[1] = 0;
    EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags();
    EXPECT_EQ(OtherScalar("SELECT v FROM mc_rows WHERE k = " + std::to_string(updated)), "999");
    EXPECT_EQ(OtherScalar("SELECT v FROM mc_rows WHERE k = " + std::to_string(before[0].k)),
              std::to_string(before[0].v));
    EXPECT_EQ(OtherScalar("SELECT COUNT(*) FROM mc_rows WHERE v = 999"), "1");

    const SQLINTEGER changed = before[2].k;
    ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE mc_rows SET v = 555 WHERE k = " + std::to_string(changed)));
    for (SQLULEN i = 0; i < kRowset; ++i) kInd_[i] = pInd_[i] = vInd_[i] = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLSetPos(stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE))) << Diags();
    std::vector<Row> after = before;
    if (kind.type != SQL_CURSOR_STATIC) {
      after[1].v = 999;
      after[2].v = 555;
    }
    EXPECT_EQ(Rowset(), after);

    ASSERT_TRUE(Move(SQL_FETCH_NEXT, 0, "next"));
    EXPECT_EQ(Rowset(), Slice(shape.rows, 15));
    Unset();
  }
}

INSTANTIATE_TEST_SUITE_P(Scrollable, MarkerClauseE2e, ::testing::ValuesIn(ScrollableTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
