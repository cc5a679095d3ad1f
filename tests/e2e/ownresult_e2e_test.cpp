// Dynamic, keyset-driven and mixed cursors read their rows through
// statements the driver generates; the run of the application's own SELECT
// at prepare and execute may then serve only the result's description, and
// the driver runs it under a row limit of one. These cases, through the
// unixODBC Driver Manager on H2 and PostgreSQL, both builds, read a result
// of several rowsets to its end by every road a cursor offers (SQLFetchScroll
// NEXT, SQLFetch of an ODBC 3 and of an ODBC 2 application, SQLExtendedFetch),
// directly executed, prepared and executed twice, with and without a marker,
// with and without the application's own SQL_MAX_ROWS, and a set-function
// statement: each fails when a road reads a result cut to one row, or when
// the one-row limit is left on the statement instead of the application's.
// After SQLPrepare the column count and descriptions, after each execution
// SQLRowCount are those of the whole result.
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr int kRows = 30;         // own_t: ids 1..kRows
constexpr SQLULEN kRowset = 4;    // rows per rowset: the last one is short
constexpr SQLULEN kMaxRows = 11;  // the application's SQL_MAX_ROWS where a case sets one

std::string ValueOf(int id) { return "v" + std::to_string(100 + id); }

// How the application reads the result to its end.
enum class Reader {
  kFetchScroll,    // SQLFetchScroll NEXT, rowsets of kRowset
  kFetch,          // SQLFetch: a rowset of kRowset in ODBC 3, one row in ODBC 2
  kExtendedFetch,  // SQLExtendedFetch NEXT with SQL_ROWSET_SIZE kRowset
};

// How the statement runs.
enum class Run {
  kDirect,          // SQLExecDirect
  kPreparedTwice,   // SQLPrepare, then SQLExecute twice (closed in between)
  kMarkerTwice,     // the same with a marker: first all rows, then those above kSecondAbove
};
constexpr int kSecondAbove = 9;

constexpr const char *kPlain = "select id, v from own_t order by id";
constexpr const char *kMarked = "select id, v from own_t where id > ? order by id";
// The same rows through a statement with a set function: the cursor reads
// its own result forward.
constexpr const char *kSetFunction = "select id, v from own_t where id > (select min(id) from own_t) - 1 order by id";

struct Road {
  const char *name;
  CursorKind cursor;
  SQLINTEGER odbcVersion;
  Reader reader;
  Run run;
  SQLULEN maxRows;  // 0: none
  const char *sql;  // kPlain or kSetFunction unless the run has a marker
  // The road reads the statement's own result, which SQL_MAX_ROWS limits;
  // otherwise the cursor's own statements, which it does not.
  bool ownResult;
};

constexpr CursorKind kMixed = MixedCursor(8);
constexpr SQLINTEGER kOdbc2 = SQL_OV_ODBC2;
constexpr SQLINTEGER kOdbc3 = SQL_OV_ODBC3;

const Road kRoads[] = {
    {"dynamic_scroll_direct", kDynamicCursor, kOdbc3, Reader::kFetchScroll, Run::kDirect, 0, kPlain, false},
    {"dynamic_scroll_prepared", kDynamicCursor, kOdbc3, Reader::kFetchScroll, Run::kPreparedTwice, 0, kPlain, false},
    {"dynamic_scroll_marker", kDynamicCursor, kOdbc3, Reader::kFetchScroll, Run::kMarkerTwice, 0, kMarked, false},
    {"dynamic_scroll_max_rows", kDynamicCursor, kOdbc3, Reader::kFetchScroll, Run::kPreparedTwice, kMaxRows, kPlain,
     false},
    {"dynamic_fetch3_direct", kDynamicCursor, kOdbc3, Reader::kFetch, Run::kDirect, 0, kPlain, false},
    {"dynamic_fetch3_max_rows", kDynamicCursor, kOdbc3, Reader::kFetch, Run::kMarkerTwice, kMaxRows, kMarked, false},
    {"dynamic_fetch2_direct", kDynamicCursor, kOdbc2, Reader::kFetch, Run::kDirect, 0, kPlain, true},
    {"dynamic_fetch2_prepared", kDynamicCursor, kOdbc2, Reader::kFetch, Run::kPreparedTwice, 0, kPlain, true},
    {"dynamic_fetch2_marker", kDynamicCursor, kOdbc2, Reader::kFetch, Run::kMarkerTwice, 0, kMarked, true},
    {"dynamic_fetch2_max_rows", kDynamicCursor, kOdbc2, Reader::kFetch, Run::kPreparedTwice, kMaxRows, kPlain, true},
    {"dynamic_extended2_prepared", kDynamicCursor, kOdbc2, Reader::kExtendedFetch, Run::kPreparedTwice, kMaxRows,
     kPlain, false},
    {"dynamic_set_function_scroll", kDynamicCursor, kOdbc3, Reader::kFetchScroll, Run::kPreparedTwice, 0,
     kSetFunction, true},
    {"dynamic_set_function_max_rows", kDynamicCursor, kOdbc3, Reader::kFetchScroll, Run::kDirect, kMaxRows,
     kSetFunction, true},
    {"keyset_scroll_max_rows", kKeysetCursor, kOdbc3, Reader::kFetchScroll, Run::kPreparedTwice, kMaxRows, kPlain,
     false},
    {"keyset_fetch2_prepared", kKeysetCursor, kOdbc2, Reader::kFetch, Run::kPreparedTwice, 0, kPlain, true},
    {"keyset_fetch2_marker_max_rows", kKeysetCursor, kOdbc2, Reader::kFetch, Run::kMarkerTwice, kMaxRows, kMarked,
     true},
    {"keyset_set_function_scroll", kKeysetCursor, kOdbc3, Reader::kFetchScroll, Run::kPreparedTwice, 0, kSetFunction,
     true},
    {"mixed_scroll_direct", kMixed, kOdbc3, Reader::kFetchScroll, Run::kDirect, 0, kPlain, false},
    {"mixed_scroll_max_rows", kMixed, kOdbc3, Reader::kFetchScroll, Run::kDirect, kMaxRows, kPlain, false},
    {"mixed_fetch2_prepared", kMixed, kOdbc2, Reader::kFetch, Run::kPreparedTwice, kMaxRows, kPlain, true},
    {"mixed_set_function_scroll", kMixed, kOdbc3, Reader::kFetchScroll, Run::kDirect, 0, kSetFunction, true},
};

// What a read shows: "id:value" a row.
using Shown = std::vector<std::string>;

std::string Show(const Shown &rows) {
  std::string out;
  for (const std::string &r : rows) out += (out.empty() ? "" : " ") + r;
  return out.empty() ? "<none>" : out;
}

// The rows with an id above `above` the road reads: at most SQL_MAX_ROWS
// of them when it reads the statement's own result (limited), all of them
// otherwise.
Shown Expected(int above, const Road &road, bool limited = true) {
  const SQLULEN maxRows = road.ownResult && limited ? road.maxRows : 0;
  Shown rows;
  for (int id = above + 1; id <= kRows && (maxRows == 0 || rows.size() < maxRows); ++id)
    rows.push_back(std::to_string(id) + ":" + ValueOf(id));
  return rows;
}

class OwnResultE2e : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (!connected_) return;
    ExecQuiet("drop table own_t");
    ASSERT_TRUE(Exec("create table own_t (id int primary key, v varchar(20))"));
    for (int id = 1; id <= kRows; ++id)
      ASSERT_TRUE(Exec("insert into own_t values (" + std::to_string(id) + ", '" + ValueOf(id) + "')"));
  }
  void TearDown() override {
    if (connected_) CloseAndDrop("own_t");
    E2eTest::TearDown();
  }

  // The statement of one road: the cursor, SQL_MAX_ROWS and the rowset size
  // its reader needs, the columns bound.
  bool SetUpStatement(SQLHSTMT stmt, const Road &road) {
    const auto attr = [&](SQLINTEGER attribute, SQLULEN value, const char *what) {
      return Check(SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0), SQL_HANDLE_STMT, stmt,
                   what);
    };
    const SQLULEN rowset = road.odbcVersion == SQL_OV_ODBC2 && road.reader == Reader::kFetch ? 1 : kRowset;
    return attr(SQL_ATTR_CURSOR_TYPE, road.cursor.type, "cursor type") &&
           (road.cursor.keysetSize == 0 || attr(SQL_ATTR_KEYSET_SIZE, road.cursor.keysetSize, "keyset size")) &&
           (road.maxRows == 0 || attr(SQL_ATTR_MAX_ROWS, road.maxRows, "max rows")) &&
           (road.reader == Reader::kExtendedFetch ? attr(SQL_ROWSET_SIZE, rowset, "rowset size (ODBC 2)")
                                                  : attr(SQL_ATTR_ROW_ARRAY_SIZE, rowset, "rowset size")) &&
           (road.reader == Reader::kExtendedFetch ||
            attr(SQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<SQLULEN>(&fetched_), "rows fetched pointer")) &&
           Check(SQLBindCol(stmt, 1, SQL_C_SLONG, ids_, 0, idInd_), SQL_HANDLE_STMT, stmt, "bind id") &&
           Check(SQLBindCol(stmt, 2, SQL_C_CHAR, values_, sizeof values_[0], valueInd_), SQL_HANDLE_STMT, stmt,
                 "bind v");
  }

  // The column count and first column's description after SQLPrepare.
  void CheckDescription(SQLHSTMT stmt) {
    SQLSMALLINT count = 0;
    ASSERT_TRUE(Check(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt, "SQLNumResultCols"));
    EXPECT_EQ(count, 2);
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_TRUE(Check(SQLDescribeCol(stmt, 2, nullptr, 0, nullptr, &type, &size, &digits, &nullable),
                      SQL_HANDLE_STMT, stmt, "SQLDescribeCol"));
    EXPECT_TRUE(type == SQL_VARCHAR || type == SQL_WVARCHAR) << type;
    EXPECT_EQ(size, 20u);
  }

  // Reads the executed statement to SQL_NO_DATA by the road's reader.
  void ReadToEnd(SQLHSTMT stmt, const Road &road, Shown *out) {
    out->clear();
    for (int call = 1;; ++call) {
      ASSERT_LT(call, 3 * kRows) << "no end";
      SQLULEN got = 0;
      SQLUSMALLINT statuses[kRowset] = {};
      SQLRETURN rc = SQL_ERROR;
      switch (road.reader) {
        case Reader::kFetchScroll: rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0); break;
        case Reader::kFetch: rc = SQLFetch(stmt); break;
        case Reader::kExtendedFetch: rc = SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &got, statuses); break;
      }
      if (rc == SQL_NO_DATA) return;
      ASSERT_TRUE(Check(rc, SQL_HANDLE_STMT, stmt, "fetch " + std::to_string(call)));
      if (road.reader != Reader::kExtendedFetch) got = fetched_;
      if (road.odbcVersion == SQL_OV_ODBC2 && road.reader == Reader::kFetch) got = 1;  // no rows-fetched pointer
      ASSERT_GE(got, 1u);
      ASSERT_LE(got, kRowset);
      for (SQLULEN i = 0; i < got; ++i) {
        if (road.reader == Reader::kExtendedFetch) {
          EXPECT_EQ(statuses[i], SQL_ROW_SUCCESS) << "row " << i + 1;
        }
        const char *v = reinterpret_cast<const char *>(values_[i]);
        EXPECT_EQ(valueInd_[i], static_cast<SQLLEN>(std::strlen(v))) << "row " << i + 1;
        out->push_back(std::to_string(ids_[i]) + ":" + v);
      }
    }
  }

  // One execution read to its end: the rows shown, and SQLRowCount, which
  // may only be -1 or the count of the result's rows, with or without the
  // application's SQL_MAX_ROWS (a keyset counts its keys, which the limit
  // does not cut).
  void ReadAndCount(SQLHSTMT stmt, const Road &road, int above, const char *what) {
    SCOPED_TRACE(what);
    const Shown expected = Expected(above, road);
    const auto whole = static_cast<SQLLEN>(Expected(above, road, false).size());
    SQLLEN count = 0;
    ASSERT_TRUE(Check(SQLRowCount(stmt, &count), SQL_HANDLE_STMT, stmt, "SQLRowCount"));
    EXPECT_TRUE(count == -1 || count == static_cast<SQLLEN>(expected.size()) || count == whole) << count;
    Shown got;
    ASSERT_NO_FATAL_FAILURE(ReadToEnd(stmt, road, &got));
    EXPECT_EQ(Show(got), Show(expected));
    ASSERT_TRUE(Check(SQLFreeStmt(stmt, SQL_CLOSE), SQL_HANDLE_STMT, stmt, "close"));
  }

  // Runs one road on stmt.
  void RunRoad(SQLHSTMT stmt, const Road &road) {
    ASSERT_TRUE(SetUpStatement(stmt, road));
    SQLINTEGER above = 0;
    SQLLEN aboveInd = 0;
    if (road.run == Run::kMarkerTwice) {
      ASSERT_TRUE(Check(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0,
                                         &aboveInd),
                        SQL_HANDLE_STMT, stmt, "bind marker"));
    }
    if (road.run == Run::kDirect) {
      ASSERT_TRUE(Check(ExecDirect(stmt, road.sql), SQL_HANDLE_STMT, stmt, "SQLExecDirect"));
      ASSERT_NO_FATAL_FAILURE(ReadAndCount(stmt, road, 0, "direct"));
    } else {
      ASSERT_TRUE(Check(PrepareStmt(stmt, road.sql), SQL_HANDLE_STMT, stmt, "SQLPrepare"));
      ASSERT_NO_FATAL_FAILURE(CheckDescription(stmt));
      ASSERT_TRUE(Check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "SQLExecute"));
      ASSERT_NO_FATAL_FAILURE(ReadAndCount(stmt, road, 0, "first execution"));
      if (road.run == Run::kMarkerTwice) above = kSecondAbove;
      ASSERT_TRUE(Check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "SQLExecute again"));
      ASSERT_NO_FATAL_FAILURE(ReadAndCount(stmt, road, above, "second execution"));
    }
    if (road.maxRows == 0) return;
    // The handle keeps the application's limit, not the describing run's
    // nor none: a statement read from its own result next shows that many
    // rows.
    Road next = road;
    next.sql = kSetFunction;
    next.ownResult = true;
    ASSERT_TRUE(Check(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_HANDLE_STMT, stmt, "reset parameters"));
    ASSERT_TRUE(Check(ExecDirect(stmt, next.sql), SQL_HANDLE_STMT, stmt, "SQLExecDirect afterwards"));
    ASSERT_NO_FATAL_FAILURE(ReadAndCount(stmt, next, 0, "a statement read from its own result afterwards"));
  }

  SQLINTEGER ids_[kRowset] = {};
  SQLLEN idInd_[kRowset] = {};
  SQLCHAR values_[kRowset][21] = {};
  SQLLEN valueInd_[kRowset] = {};
  SQLULEN fetched_ = 0;
};

TEST_P(OwnResultE2e, EveryRoadReadsTheWholeResult) {
  for (const Road &road : kRoads) {
    SCOPED_TRACE(road.name);
    if (road.odbcVersion == SQL_OV_ODBC2) {
      VersionedConnection app;
      ASSERT_TRUE(ConnectAs(SQL_OV_ODBC2, &app));
      ASSERT_NO_FATAL_FAILURE(RunRoad(app.stmt, road));
      continue;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), "SQLAllocHandle(STMT)"));
    RunRoad(stmt, road);  // a failed road leaves the next ones to run
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
}

INSTANTIATE_TEST_SUITE_P(OwnResult, OwnResultE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
