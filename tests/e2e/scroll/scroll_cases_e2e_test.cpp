// Scrolling and other users' changes through the Driver Manager: the edge
// cases of rowset starts on a 100-row keyset-driven cursor with rowsets of
// 10 (through SQLFetchScroll, and through SQLExtendedFetch from an ODBC 2
// application), bookmarks read by SQLGetData, and what static, keyset,
// mixed and dynamic cursors show of a second connection's committed
// changes.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/scroll/scroll_fixture.h"

namespace e2e {
namespace {

constexpr SQLULEN kRowset = 10;

// One fetch of a scrolling case and what it must give.
struct Step {
  SQLSMALLINT orientation;
  SQLLEN offset;
  int first;            // key of the rowset's first row; 0: SQL_NO_DATA
  SQLULEN rows;         // rows fetched
  SQLULEN rowset = 0;   // when not 0, the rowset size set before the fetch
  int bookmarkRow = 0;  // when not 0, the bookmark of this row (1-based) by SQLGetData of column 0
};

struct ScrollCase {
  const char *name;
  std::vector<Step> steps;  // from a freshly executed cursor
};

const ScrollCase kScrollCases[] = {
    {"NextFrom85IsShort", {{SQL_FETCH_ABSOLUTE, 85, 85, 10}, {SQL_FETCH_NEXT, 0, 95, 6}}},
    {"NextFrom91IsPastTheEnd",
     {{SQL_FETCH_ABSOLUTE, 91, 91, 10}, {SQL_FETCH_NEXT, 0, 0, 0}, {SQL_FETCH_PRIOR, 0, 91, 10}}},
    {"AbsoluteMinus3", {{SQL_FETCH_ABSOLUTE, -3, 98, 3}}},
    {"AbsoluteMinus15", {{SQL_FETCH_ABSOLUTE, -15, 86, 10}}},
    {"AbsoluteMinus100", {{SQL_FETCH_ABSOLUTE, -100, 1, 10}}},
    // Before the start: the next NEXT gives the first rowset.
    {"AbsoluteMinus105IsBeforeTheStart", {{SQL_FETCH_ABSOLUTE, -105, 0, 0}, {SQL_FETCH_NEXT, 0, 1, 10}}},
    {"PriorFrom1IsBeforeTheStart",
     {{SQL_FETCH_ABSOLUTE, 1, 1, 10}, {SQL_FETCH_PRIOR, 0, 0, 0}, {SQL_FETCH_NEXT, 0, 1, 10}}},
    {"PriorFrom5GivesTheFirstRowset", {{SQL_FETCH_ABSOLUTE, 5, 5, 10}, {SQL_FETCH_PRIOR, 0, 1, 10}}},
    {"Relative5FromBeforeTheStart", {{SQL_FETCH_RELATIVE, 5, 5, 10}}},
    // NEXT after a change of size moves by the old size once.
    {"RowsetSizeChangedFrom10To5",
     {{SQL_FETCH_ABSOLUTE, 1, 1, 10}, {SQL_FETCH_NEXT, 0, 11, 5, 5}, {SQL_FETCH_NEXT, 0, 16, 5}}},
    {"BookmarkOfTheThirdRowOfRowset41", {{SQL_FETCH_ABSOLUTE, 41, 41, 10, 0, 3}}},
    // Moves from the end of a fresh cursor, whose row count is not known
    // yet, place the rowset for the moves after them.
    {"LastThenPriorAndItsBookmark", {{SQL_FETCH_LAST, 0, 91, 10, 0, 10}, {SQL_FETCH_PRIOR, 0, 81, 10, 0, 2}}},
    {"AbsoluteMinus3ThenPrior", {{SQL_FETCH_ABSOLUTE, -3, 98, 3, 0, 3}, {SQL_FETCH_PRIOR, 0, 88, 10}}},
    {"AbsoluteMinus15ThenNext", {{SQL_FETCH_ABSOLUTE, -15, 86, 10}, {SQL_FETCH_NEXT, 0, 96, 5}}},
};

class ScrollCases : public ScrollTest {
 protected:
  // Table sc_rows: k 1..n, v "v<k>".
  void Rows(const char *table, int n, int step = 1) {
    ASSERT_TRUE(CreateTable(table, "k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20)"));
    ASSERT_TRUE(FillTable(table, {SQL_INTEGER, SQL_VARCHAR}, static_cast<size_t>(n),
                          [step](size_t r, size_t c) -> std::optional<std::string> {
                            const std::string k = std::to_string((r + 1) * step);
                            return c == 0 ? k : "v" + k;
                          }));
  }

  // The steps of a case on statement s (rowset bound in r); odbc2 fetches
  // by SQLExtendedFetch.
  void RunSteps(const ScrollCase &c, SQLHSTMT s, Rowset *r, bool odbc2) {
    const std::string where = TargetName(target()) + " | keyset | " + c.name + (odbc2 ? " | ODBC 2" : "");
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step &step = c.steps[i];
      SCOPED_TRACE(testing::Message() << where << " step " << i + 1);
      if (step.rowset != 0) {
        ASSERT_TRUE(CheckOn(s, r->Resize(step.rowset), "rowset size"));
      }
      const SQLRETURN rc = odbc2 ? r->ExtendedFetch(static_cast<SQLUSMALLINT>(step.orientation), step.offset)
                                 : r->Fetch(step.orientation, step.offset);
      if (step.first == 0) {
        EXPECT_EQ(rc, SQL_NO_DATA) << StateOf(s);
        continue;
      }
      ASSERT_TRUE(CheckOn(s, rc, "fetch"));
      ASSERT_EQ(r->fetched(), step.rows);
      EXPECT_EQ(r->rows()[0][0], std::to_string(step.first));
      if (step.bookmarkRow != 0) {
        ASSERT_TRUE(
            CheckOn(s, SQLSetPos(s, static_cast<SQLSETPOSIROW>(step.bookmarkRow), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                    "SQLSetPos(SQL_POSITION)"));
        unsigned long long bookmark = 0;
        SQLLEN ind = 0;
        ASSERT_TRUE(CheckOn(s, SQLGetData(s, 0, SQL_C_BOOKMARK, &bookmark, sizeof bookmark, &ind), "SQLGetData(0)"));
        EXPECT_EQ(bookmark, static_cast<unsigned long long>(step.first + step.bookmarkRow - 1));
      }
    }
  }
};

// Part of the orientations' edge cases, each on a fresh 100-row keyset cursor.
TEST_P(ScrollCases, KeysetRowsetStarts) {
  ASSERT_NO_FATAL_FAILURE(Rows("sc_rows", 100));
  const std::string sql = "SELECT k, v FROM sc_rows ORDER BY k";
  for (const ScrollCase &c : kScrollCases) {
    const CursorSpec spec{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, kRowset, 0, true};
    SQLHSTMT s = OpenStmt(spec);
    ASSERT_TRUE(s != SQL_NULL_HSTMT);
    ASSERT_TRUE(CheckOn(s, Run(s, sql), Where(spec, sql)));
    Rowset r;
    ASSERT_TRUE(r.Bind(s, target().build, kRowset)) << Where(spec, sql);
    RunSteps(c, s, &r, false);
    FreeStmt(s);
  }
}

// The same cases from an ODBC 2 application: SQL_ROWSET_SIZE, bookmarks
// on, SQLExtendedFetch with its own status array.
TEST_P(ScrollCases, KeysetRowsetStartsThroughExtendedFetch) {
  ASSERT_NO_FATAL_FAILURE(Rows("sc_rows", 100));
  const std::string sql = "SELECT k, v FROM sc_rows ORDER BY k";
  VersionedConnection odbc2;
  ASSERT_TRUE(ConnectAs(SQL_OV_ODBC2, &odbc2));
  for (const ScrollCase &c : kScrollCases) {
    SQLHSTMT s = SQL_NULL_HSTMT;
    ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_STMT, odbc2.dbc, &s), SQL_HANDLE_DBC, odbc2.dbc, "stmt"));
    for (auto [option, value] : {std::pair<SQLUSMALLINT, SQLULEN>{SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN},
                                 {SQL_ROWSET_SIZE, kRowset},
                                 {SQL_USE_BOOKMARKS, SQL_UB_ON}}) {
      ASSERT_TRUE(CheckOn(s, SQLSetStmtOption(s, option, value), "SQLSetStmtOption"));
    }
    ASSERT_TRUE(CheckOn(s, Run(s, sql), sql));
    Rowset r;
    ASSERT_TRUE(r.Bind(s, target().build, kRowset, 300, true));
    RunSteps(c, s, &r, true);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }
}

// Dynamic and mixed cursors number no rows, yet fetch by ABSOLUTE (and by
// RELATIVE from before the start, which is ABSOLUTE): the row number of a
// positioned row is 0; SQLGetData of the bookmark column of a dynamic
// cursor is refused (HYC00). A mixed cursor runs without bookmarks here:
// with them it would run keyset-driven.
TEST_P(ScrollCases, DynamicAndMixedServeAbsoluteAndNumberNoRows) {
  ASSERT_NO_FATAL_FAILURE(Rows("sc_rows", 30));
  const std::string sql = "SELECT k, v FROM sc_rows ORDER BY k";
  for (SQLULEN keyset : {SQLULEN{0}, SQLULEN{7}}) {
    const CursorSpec spec{keyset == 0 ? SQLULEN{SQL_CURSOR_DYNAMIC} : SQLULEN{SQL_CURSOR_KEYSET_DRIVEN},
                          SQL_CONCUR_READ_ONLY, 5, keyset, keyset == 0};
    SCOPED_TRACE(Where(spec, sql));
    SQLHSTMT s = OpenStmt(spec);
    ASSERT_TRUE(s != SQL_NULL_HSTMT);
    ASSERT_TRUE(CheckOn(s, Run(s, sql), Where(spec, sql)));
    Rowset r;
    ASSERT_TRUE(r.Bind(s, target().build, 5));
    ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_RELATIVE, 5), "RELATIVE 5 from before the start"));
    EXPECT_EQ(r.FirstColumn(), (std::vector<std::string>{"5", "6", "7", "8", "9"}));
    ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_ABSOLUTE, 3), "ABSOLUTE 3"));
    EXPECT_EQ(r.FirstColumn(), (std::vector<std::string>{"3", "4", "5", "6", "7"}));
    ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_FIRST), "FIRST"));
    ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_NEXT), "NEXT"));
    EXPECT_EQ(r.FirstColumn(), (std::vector<std::string>{"6", "7", "8", "9", "10"}));
    ASSERT_TRUE(CheckOn(s, SQLSetPos(s, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), "SQLSetPos(SQL_POSITION)"));
    SQLULEN rowNumber = 99;
    ASSERT_TRUE(CheckOn(s, SQLGetStmtAttr(s, SQL_ATTR_ROW_NUMBER, &rowNumber, 0, nullptr), "SQL_ATTR_ROW_NUMBER"));
    EXPECT_EQ(rowNumber, 0u);
    if (keyset == 0) {
      unsigned long long bookmark = 99;
      SQLLEN ind = 0;
      EXPECT_EQ(SQLGetData(s, 0, SQL_C_BOOKMARK, &bookmark, sizeof bookmark, &ind), SQL_ERROR);
      EXPECT_EQ(StateOf(s), "HYC00");
    }
    FreeStmt(s);
  }
}

// With bookmarks on and column 0 bound, dynamic and mixed cursors fetch
// FIRST, NEXT, RELATIVE and PRIOR like any other cursor: a dynamic
// cursor's bound bookmarks are 0, as its row numbers are; the mixed cursor
// runs keyset-driven over the whole result and binds the row numbers.
TEST_P(ScrollCases, DynamicAndMixedFetchWithTheBookmarkColumnBound) {
  ASSERT_NO_FATAL_FAILURE(Rows("sc_rows", 30));
  const std::string sql = "SELECT k, v FROM sc_rows ORDER BY k";
  for (SQLULEN keyset : {SQLULEN{0}, SQLULEN{7}}) {
    const CursorSpec spec{keyset == 0 ? SQLULEN{SQL_CURSOR_DYNAMIC} : SQLULEN{SQL_CURSOR_KEYSET_DRIVEN},
                          SQL_CONCUR_VALUES, 5, keyset, true};
    SCOPED_TRACE(Where(spec, sql));
    SQLHSTMT s = OpenStmt(spec);
    ASSERT_TRUE(s != SQL_NULL_HSTMT);
    ASSERT_TRUE(CheckOn(s, Run(s, sql), Where(spec, sql)));
    Rowset r;
    ASSERT_TRUE(r.Bind(s, target().build, 5));
    unsigned long long bookmarks[5];
    SQLLEN bookmarkInd[5];
    ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 0, SQL_C_BOOKMARK, bookmarks, sizeof bookmarks[0], bookmarkInd), "bind 0"));
    const struct {
      SQLSMALLINT orientation;
      SQLLEN offset;
      const char *first;
    } steps[] = {{SQL_FETCH_FIRST, 0, "1"},
                 {SQL_FETCH_NEXT, 0, "6"},
                 {SQL_FETCH_RELATIVE, 3, "9"},
                 {SQL_FETCH_PRIOR, 0, "4"},
                 {SQL_FETCH_FIRST, 0, "1"}};
    for (const auto &step : steps) {
      std::fill(std::begin(bookmarks), std::end(bookmarks), 99);
      ASSERT_TRUE(
          CheckOn(s, r.Fetch(step.orientation, step.offset), "orientation " + std::to_string(step.orientation)));
      ASSERT_EQ(r.FirstColumn().size(), 5u);
      EXPECT_EQ(r.FirstColumn()[0], step.first) << "orientation " << step.orientation;
      for (unsigned long long i = 0; i < 5; ++i) {
        const unsigned long long expected = keyset == 0 ? 0 : std::stoull(step.first) + i;
        EXPECT_EQ(bookmarks[i], expected) << "orientation " << step.orientation;
      }
    }
    FreeStmt(s);
  }
}

// Bookmarks are 8 bytes (SQL_C_BOOKMARK is SQL_C_UBIGINT under unixODBC):
// bound column-wise and row-wise they give the row numbers of the rowset;
// a 4-byte SQL_C_ULONG binding of column 0 is refused.
TEST_P(ScrollCases, BoundBookmarksColumnWiseAndRowWise) {
  ASSERT_NO_FATAL_FAILURE(Rows("sc_rows", 100));
  const std::string sql = "SELECT k, v FROM sc_rows ORDER BY k";
  const CursorSpec spec{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, kRowset, 0, true};
  SCOPED_TRACE(Where(spec, sql));

  SQLHSTMT s = OpenStmt(spec);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  SQLUINTEGER narrow[kRowset];
  SQLLEN narrowInd[kRowset];
  EXPECT_EQ(SQLBindCol(s, 0, SQL_C_ULONG, narrow, sizeof narrow[0], narrowInd), SQL_ERROR);
  EXPECT_EQ(StateOf(s), "HY003");
  unsigned long long bookmarks[kRowset];
  SQLLEN bookmarkInd[kRowset];
  ASSERT_TRUE(CheckOn(s, Run(s, sql), "execute"));
  Rowset r;
  ASSERT_TRUE(r.Bind(s, target().build, kRowset));
  ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 0, SQL_C_BOOKMARK, bookmarks, sizeof bookmarks[0], bookmarkInd), "bind 0"));
  ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_ABSOLUTE, 41), "ABSOLUTE 41"));
  for (SQLULEN i = 0; i < kRowset; ++i) EXPECT_EQ(bookmarks[i], 41 + i) << "column-wise row " << i + 1;
  FreeStmt(s);

  struct RowWise {
    unsigned long long bookmark;
    SQLLEN bookmarkInd;
    SQLINTEGER k;
    SQLLEN kInd;
  } rows[kRowset] = {};
  s = OpenStmt(spec);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  ASSERT_TRUE(CheckOn(s, SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(RowWise)), 0),
                      "row-wise"));
  ASSERT_TRUE(CheckOn(s, Run(s, sql), "execute"));
  ASSERT_TRUE(CheckOn(
      s, SQLBindCol(s, 0, SQL_C_BOOKMARK, &rows[0].bookmark, sizeof rows[0].bookmark, &rows[0].bookmarkInd), "bind 0"));
  ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 1, SQL_C_SLONG, &rows[0].k, 0, &rows[0].kInd), "bind 1"));
  ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 73), "ABSOLUTE 73"));
  for (SQLULEN i = 0; i < kRowset; ++i) {
    EXPECT_EQ(rows[i].bookmark, 73 + i) << "row-wise row " << i + 1;
    EXPECT_EQ(rows[i].k, static_cast<SQLINTEGER>(73 + i)) << "row-wise row " << i + 1;
  }
  FreeStmt(s);
}

// -- Others' changes, committed by a second connection while the cursor is
// open (autocommit on for both: on HSQLDB a reader waits for a writer's
// open transaction).

// A keyset-driven cursor sees a changed value and a deletion (in place, as
// SQL_ROW_DELETED) when it fetches the rowset again, but no insert.
TEST_P(ScrollCases, KeysetSeesUpdatesAndDeletesButNoInserts) {
  ASSERT_NO_FATAL_FAILURE(Rows("sc_rows", 20));
  const std::string sql = "SELECT k, v FROM sc_rows ORDER BY k";
  const CursorSpec spec{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, kRowset, 0, false};
  SCOPED_TRACE(Where(spec, sql));
  SQLHSTMT s = OpenStmt(spec);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  ASSERT_TRUE(CheckOn(s, Run(s, sql), "execute"));
  Rowset r;
  ASSERT_TRUE(r.Bind(s, target().build, kRowset));
  ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_FIRST), "FIRST"));
  ASSERT_EQ(r.rows()[2], (Row{"3", "v3"}));

  SQLHDBC other = Other();
  ASSERT_TRUE(other != SQL_NULL_HDBC);
  ASSERT_TRUE(ExecOn(other, "UPDATE sc_rows SET v = 'changed' WHERE k = 3"));
  ASSERT_TRUE(ExecOn(other, "DELETE FROM sc_rows WHERE k = 5"));
  ASSERT_TRUE(ExecOn(other, "INSERT INTO sc_rows VALUES (21, 'v21')"));
  ASSERT_TRUE(ExecOn(other, "INSERT INTO sc_rows VALUES (0, 'v0')"));

  ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_FIRST), "FIRST again"));
  ASSERT_EQ(r.fetched(), kRowset);
  EXPECT_EQ(r.rows()[0][0], "1");
  EXPECT_EQ(r.rows()[2], (Row{"3", "changed"}));
  EXPECT_EQ(r.statuses()[2], SQL_ROW_SUCCESS);
  EXPECT_EQ(r.statuses()[4], SQL_ROW_DELETED);
  EXPECT_EQ(r.rows()[5][0], "6");
  ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_LAST), "LAST"));
  ASSERT_EQ(r.fetched(), kRowset);
  EXPECT_EQ(r.rows()[0][0], "11");
  EXPECT_EQ(r.rows()[9][0], "20");
  EXPECT_EQ(r.Fetch(SQL_FETCH_NEXT), SQL_NO_DATA);
}

// A dynamic cursor shows a row inserted ahead of it in its next window, and
// no longer the rows deleted there.
TEST_P(ScrollCases, DynamicSeesAnInsertInItsNextWindow) {
  ASSERT_NO_FATAL_FAILURE(Rows("sc_rows", 20, 10));
  const std::string sql = "SELECT k, v FROM sc_rows ORDER BY k";
  const CursorSpec spec{SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, 5, 0, false};
  SCOPED_TRACE(Where(spec, sql));
  SQLHSTMT s = OpenStmt(spec);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  ASSERT_TRUE(CheckOn(s, Run(s, sql), "execute"));
  Rowset r;
  ASSERT_TRUE(r.Bind(s, target().build, 5));
  ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_NEXT), "NEXT"));
  EXPECT_EQ(r.FirstColumn(), (std::vector<std::string>{"10", "20", "30", "40", "50"}));

  SQLHDBC other = Other();
  ASSERT_TRUE(other != SQL_NULL_HDBC);
  ASSERT_TRUE(ExecOn(other, "INSERT INTO sc_rows VALUES (65, 'new')"));
  ASSERT_TRUE(ExecOn(other, "DELETE FROM sc_rows WHERE k = 80"));
  ASSERT_TRUE(ExecOn(other, "UPDATE sc_rows SET v = 'changed' WHERE k = 90"));

  ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_NEXT), "NEXT"));
  EXPECT_EQ(r.FirstColumn(), (std::vector<std::string>{"60", "65", "70", "90", "100"}));
  EXPECT_EQ(r.rows()[1][1], "new");
  EXPECT_EQ(r.rows()[3][1], "changed");
}

// A static cursor shows none of them.
TEST_P(ScrollCases, StaticSeesNoChanges) {
  ASSERT_NO_FATAL_FAILURE(Rows("sc_rows", 20));
  const std::string sql = "SELECT k, v FROM sc_rows ORDER BY k";
  const CursorSpec spec{SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, kRowset, 0, false};
  SCOPED_TRACE(Where(spec, sql));
  SQLHSTMT s = OpenStmt(spec);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  ASSERT_TRUE(CheckOn(s, Run(s, sql), "execute"));
  Rowset r;
  ASSERT_TRUE(r.Bind(s, target().build, kRowset));
  ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_FIRST), "FIRST"));
  const std::vector<Row> before = r.rows();

  SQLHDBC other = Other();
  ASSERT_TRUE(other != SQL_NULL_HDBC);
  ASSERT_TRUE(ExecOn(other, "UPDATE sc_rows SET v = 'changed' WHERE k = 3"));
  ASSERT_TRUE(ExecOn(other, "DELETE FROM sc_rows WHERE k = 5"));
  ASSERT_TRUE(ExecOn(other, "INSERT INTO sc_rows VALUES (0, 'v0')"));
  ASSERT_TRUE(ExecOn(other, "INSERT INTO sc_rows VALUES (21, 'v21')"));

  ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_FIRST), "FIRST again"));
  EXPECT_EQ(r.rows(), before);
  EXPECT_EQ(r.statuses(), std::vector<SQLUSMALLINT>(kRowset, SQL_ROW_SUCCESS));
  ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_LAST), "LAST"));
  EXPECT_EQ(r.rows()[9][0], "20");
  EXPECT_EQ(r.Fetch(SQL_FETCH_NEXT), SQL_NO_DATA);
}

// A mixed cursor whose keyset (100) holds the whole result of 50 rows knows
// the row count after its first fetch.
TEST_P(ScrollCases, MixedCursorCountsAKeysetThatHoldsTheResult) {
  ASSERT_NO_FATAL_FAILURE(Rows("sc_rows", 50));
  const std::string sql = "SELECT k, v FROM sc_rows ORDER BY k";
  const CursorSpec spec{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, kRowset, 100, false};
  SCOPED_TRACE(Where(spec, sql));
  SQLHSTMT s = OpenStmt(spec);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  ASSERT_TRUE(CheckOn(s, Run(s, sql), "execute"));
  Rowset r;
  ASSERT_TRUE(r.Bind(s, target().build, kRowset));
  ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_NEXT), "NEXT"));
  SQLLEN count = -2;
  ASSERT_TRUE(CheckOn(s, SQLRowCount(s, &count), "SQLRowCount"));
  EXPECT_EQ(count, 50);
}

// PRIOR after a NEXT that ran past the end gives the last rowset, on every
// scrollable cursor type (23 rows, rowsets of 10: rows 14 to 23).
TEST_P(ScrollCases, PriorAfterTheEndGivesTheLastRowset) {
  ASSERT_NO_FATAL_FAILURE(Rows("sc_rows", 23));
  const std::string sql = "SELECT k, v FROM sc_rows ORDER BY k";
  const CursorSpec specs[] = {
      {SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, kRowset, 0, false},
      {SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, kRowset, 0, false},
      {SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, kRowset, 12, false},
      {SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, kRowset, 0, false},
  };
  for (const CursorSpec &spec : specs) {
    SCOPED_TRACE(Where(spec, sql));
    SQLHSTMT s = OpenStmt(spec);
    ASSERT_TRUE(s != SQL_NULL_HSTMT);
    ASSERT_TRUE(CheckOn(s, Run(s, sql), "execute"));
    Rowset r;
    ASSERT_TRUE(r.Bind(s, target().build, kRowset));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_NEXT), "NEXT"));
    EXPECT_EQ(r.FirstColumn(), (std::vector<std::string>{"21", "22", "23"}));
    EXPECT_EQ(r.Fetch(SQL_FETCH_NEXT), SQL_NO_DATA);
    ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_PRIOR), "PRIOR"));
    ASSERT_EQ(r.fetched(), kRowset);
    EXPECT_EQ(r.rows()[0][0], "14");
    EXPECT_EQ(r.rows()[9][0], "23");
    FreeStmt(s);
  }
}

INSTANTIATE_TEST_SUITE_P(Scroll, ScrollCases, ::testing::ValuesIn(ScrollTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
