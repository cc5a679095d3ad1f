// The scroll suite's fixture: scrollable cursors, positioned and bulk
// operations through the unixODBC Driver Manager on H2, HSQLDB and
// PostgreSQL, on top of the end-to-end harness (e2e_harness.h).
//
// One program run is one back end configuration: ZORA_SCROLL_TARGETS names
// the targets it runs (a comma list of TargetName values such as
// "HSQLDB_Unicode,PostgreSQL_Ansi"); unset, it runs H2, HSQLDB and
// PostgreSQL on the Unicode build.
//
// On PostgreSQL every program run works in a database of its own
// ("zora_scroll_<pid>"), created before the first test and dropped (with
// its sessions) after the last, so parallel test processes never share
// tables or VADEZA rows, which are keyed by handle values that repeat in
// every process. H2 and HSQLDB run in memory, private to the process.
//
// Settings per case go into the connect string on top of the data source
// (ConnectWith("DYN_CURS_SENSITIVITY=HIGH;NRSSL=1")), never into odbc.ini.
// Tables made by CreateTable and VADEZA are dropped at TearDown; statements
// opened by OpenStmt and connections by ConnectWith or Other are freed there.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {

// The targets of this program run (see the file comment).
std::vector<Target> ScrollTargets();

// The database of this process on the PostgreSQL server.
std::string ScrollPgDatabase();

// The cursor attributes of a statement, set before it is prepared (unixODBC
// answers HY011 for a cursor type set after SQLPrepare).
struct CursorSpec {
  SQLULEN type = SQL_CURSOR_FORWARD_ONLY;
  SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
  SQLULEN rowset = 1;      // SQL_ATTR_ROW_ARRAY_SIZE
  SQLULEN keyset = 0;      // SQL_ATTR_KEYSET_SIZE; > 0 on a keyset-driven cursor: mixed
  bool bookmarks = false;  // SQL_ATTR_USE_BOOKMARKS = SQL_UB_VARIABLE
};

// "forward-only", "static", "keyset", "mixed(7)", "dynamic", with the
// concurrency and rowset size: "keyset VALUES rowset 10".
std::string CursorName(const CursorSpec &spec);

// One row of a result as text: each column's value as the application reads
// it into a character buffer, kNullText for NULL.
using Row = std::vector<std::string>;
inline constexpr char kNullText[] = "<NULL>";

// "(1, abc, <NULL>)", for messages and multiset comparison.
std::string RowText(const Row &row);

// Every column of an open result bound as text, column-wise, with the row
// status array and the rows-fetched count: one object per open cursor.
// SQL_C_WCHAR on the Unicode build, SQL_C_CHAR on the ANSI one.
class Rowset {
 public:
  // Binds the columns of stmt's open result for up to capacity rows of width
  // characters each (longer values come back truncated); false, with the
  // return code in rc(), when a binding fails. For SQLExtendedFetch
  // (extendedFetch) the status array and count are that call's arguments
  // instead of statement attributes, and Resize sets SQL_ROWSET_SIZE.
  bool Bind(SQLHSTMT stmt, Build build, SQLULEN capacity, SQLLEN width = 300, bool extendedFetch = false);
  // SQLFetchScroll; on success rows() and statuses() describe the rowset.
  SQLRETURN Fetch(SQLSMALLINT orientation, SQLLEN offset = 0);
  // SQLExtendedFetch of an ODBC 2 application, through its own status array.
  SQLRETURN ExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset = 0);
  // Changes SQL_ATTR_ROW_ARRAY_SIZE (at most the bound capacity).
  SQLRETURN Resize(SQLULEN rows);
  // SQLBulkOperations(operation); after SQL_FETCH_BY_BOOKMARK, rows() and
  // statuses() describe the rows of the current array size.
  SQLRETURN Bulk(SQLUSMALLINT operation);

  const std::vector<Row> &rows() const { return rows_; }                   // rows fetched by the last call
  const std::vector<SQLUSMALLINT> &statuses() const { return statuses_; }  // their row statuses
  SQLULEN fetched() const { return fetched_; }
  SQLRETURN rc() const { return rc_; }
  // Row status row (0-based) of the bound array as it is now: SQLSetPos and
  // SQLBulkOperations write it after the fetch.
  SQLUSMALLINT StatusNow(SQLULEN row) const { return row < statusArray_.size() ? statusArray_[row] : 0xFFFF; }
  // The first column of each row fetched, as text.
  std::vector<std::string> FirstColumn() const;

  // The values SQLSetPos and SQLBulkOperations read: text into row (0-based)
  // of column (1-based) of the bound buffers, cut to the bound width, or
  // SQL_COLUMN_IGNORE for that cell.
  void SetCell(SQLULEN row, size_t column, const std::string &text);
  void IgnoreCell(SQLULEN row, size_t column);

 private:
  void Collect();

  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  Build build_ = Build::kUnicode;
  SQLULEN capacity_ = 0;
  SQLLEN width_ = 0;                                 // characters per cell, terminator included
  bool extended_ = false;                            // fetched by SQLExtendedFetch
  std::vector<std::vector<unsigned char>> buffers_;  // one per column, capacity cells
  std::vector<std::vector<SQLLEN>> indicators_;      // one per column
  std::vector<SQLUSMALLINT> statusArray_;            // the bound status array (capacity)
  SQLULEN fetchedCount_ = 0;                         // the bound rows-fetched count
  std::vector<Row> rows_;
  std::vector<SQLUSMALLINT> statuses_;
  SQLULEN fetched_ = 0;
  SQLRETURN rc_ = SQL_SUCCESS;
};

// What the driver settled for a statement (read back after 01S02).
struct Settled {
  SQLULEN type = 0;
  SQLULEN concurrency = 0;
  SQLULEN rowset = 0;
  SQLULEN keyset = 0;
  SQLULEN sensitivity = 0;
  SQLULEN scrollable = 0;
};

class ScrollTest : public E2eTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The target's data source; on PostgreSQL with the URL of this process's
  // database.
  std::string ConnectString() const override;

  // A new connection by ConnectString() plus extra keys ("NRSSL=1;MASE=1");
  // SQL_NULL_HDBC, with a test failure, when it fails. Freed at TearDown.
  SQLHDBC ConnectWith(const std::string &extra);
  // The second connection, "another user", opened at the first call.
  SQLHDBC Other();

  // A new statement on dbc (the fixture's connection when null) with spec's
  // attributes set; SQL_NULL_HSTMT, with a test failure, when a step fails.
  // Freed at TearDown, or earlier by FreeStmt.
  SQLHSTMT OpenStmt(const CursorSpec &spec, SQLHDBC dbc = SQL_NULL_HDBC);
  void FreeStmt(SQLHSTMT stmt);

  // Execution on any handle of the fixture's own build; failures name the
  // target and the statement and print the diagnostic records.
  bool ExecOn(SQLHDBC dbc, const std::string &sql);
  std::string ScalarOn(SQLHDBC dbc, const std::string &sql);
  bool CheckOn(SQLHSTMT stmt, SQLRETURN rc, const std::string &what) { return Check(rc, SQL_HANDLE_STMT, stmt, what); }

  // Drops (quietly) and creates table name with the column definitions in
  // columns ("k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20)"); dropped
  // again at TearDown.
  bool CreateTable(const std::string &name, const std::string &columns);
  // Inserts rows by a prepared INSERT with text parameter arrays of up to
  // 1000 rows, each array committed; types holds the SQL type of each
  // column's parameter, and cell(r, c) the text of row r (0-based) and
  // column c, or std::nullopt for NULL.
  template <typename Cell>
  bool FillTable(const std::string &name, const std::vector<SQLSMALLINT> &types, size_t rows, Cell cell);
  // The VADEZA table of row versions (dropped at TearDown).
  bool CreateVadeza();

  // Executes sql on stmt (prepared and executed apart when prepare is
  // true, else SQLExecDirect); the return code of the failing step.
  SQLRETURN Run(SQLHSTMT stmt, const std::string &sql, bool prepare = false);
  // The whole result of an executed statement, fetched NEXT by rowsets of
  // rowset rows; false, with a test failure naming what, on an error.
  bool FetchAll(SQLHSTMT stmt, SQLULEN rowset, std::vector<Row> *rows, const std::string &what);
  // The rows of a query on a forward-only statement of dbc (the fixture's
  // connection when null).
  std::vector<Row> Query(const std::string &sql, SQLHDBC dbc = SQL_NULL_HDBC);

  Settled ReadSettled(SQLHSTMT stmt);
  // The first diagnostic record's SQLSTATE of a statement.
  std::string StateOf(SQLHSTMT stmt) { return FirstDiag(SQL_HANDLE_STMT, stmt, target().build).state; }
  // "<target> | <cursor> | <sql>" for failure messages.
  std::string Where(const CursorSpec &spec, const std::string &sql) const;

 private:
  // One parameter array of FillTable: cells and nulls column by column.
  bool FillChunk(const std::string &name, const std::vector<SQLSMALLINT> &types, size_t count,
                 const std::vector<std::string> &cells, const std::vector<char> &nulls);

  std::vector<SQLHSTMT> stmts_;
  std::vector<SQLHDBC> dbcs_;
  std::vector<std::string> tables_;
  SQLHDBC other_ = SQL_NULL_HDBC;
};

template <typename Cell>
bool ScrollTest::FillTable(const std::string &name, const std::vector<SQLSMALLINT> &types, size_t rows, Cell cell) {
  constexpr size_t kChunk = 1000;
  const size_t columns = types.size();
  for (size_t first = 0; first < rows; first += kChunk) {
    const size_t count = std::min(kChunk, rows - first);
    std::vector<std::string> cells(count * columns);
    std::vector<char> nulls(count * columns, 0);
    for (size_t r = 0; r < count; ++r) {
      for (size_t c = 0; c < columns; ++c) {
        std::optional<std::string> text = cell(first + r, c);
        if (text) {
          cells[c * count + r] = std::move(*text);
        } else {
          nulls[c * count + r] = 1;
        }
      }
    }
    if (!FillChunk(name, types, count, cells, nulls)) return false;
  }
  return true;
}

}  // namespace e2e
