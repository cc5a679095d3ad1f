// A prepared SELECT executed again keeps the column descriptions of its
// previous execution while the result's metadata answers the same, and
// describes anew when it does not. These cases, through the unixODBC Driver
// Manager on H2 and PostgreSQL, both builds (more than five executions each,
// past the point where the PostgreSQL JDBC driver switches to a
// server-prepared statement), check that what an application sees is what a
// statement prepared afresh sees:
//   - every execution of one prepared handle returns the right rows and the
//     same SQLDescribeCol and SQLColAttribute answers as a new handle;
//   - after another connection alters the table between two executions
//     (a column added under SELECT *, a column widened, a numeric's
//     precision and scale changed, a text column made a long text, a column
//     renamed, a column made NOT NULL), the next execution on the same
//     handle describes the table as it is now, and so do those after it;
//   - a keyset-driven cursor, which executes its rows-by-keys statement
//     again for every rowset, reads NULLs and long texts right at random
//     ABSOLUTE positions.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr int kRows = 40;

// A cell of the model: NULL, or its text.
struct Cell {
  bool null;
  std::string text;
};

// Everything the driver says of one result column.
struct ColumnView {
  std::string name;       // SQLDescribeCol
  SQLSMALLINT type = 0;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = 0;
  std::string label;      // SQL_DESC_LABEL
  std::string baseColumn;  // SQL_DESC_BASE_COLUMN_NAME
  std::string baseTable;   // SQL_DESC_BASE_TABLE_NAME
  SQLLEN displaySize = 0;  // SQL_DESC_DISPLAY_SIZE
  SQLLEN octetLength = 0;  // SQL_DESC_OCTET_LENGTH
  SQLLEN precision = 0;    // SQL_DESC_PRECISION
  SQLLEN scale = 0;        // SQL_DESC_SCALE
  SQLLEN updatable = 0;    // SQL_DESC_UPDATABLE
};

std::string Show(const std::vector<ColumnView> &cols) {
  std::string out = std::to_string(cols.size()) + " columns";
  for (const ColumnView &c : cols) {
    out += "\n  " + c.name + " type " + std::to_string(c.type) + " size " + std::to_string(c.size) + " digits " +
           std::to_string(c.digits) + " nullable " + std::to_string(c.nullable) + " label " + c.label + " base " +
           c.baseTable + "." + c.baseColumn + " display " + std::to_string(c.displaySize) + " octets " +
           std::to_string(c.octetLength) + " precision " + std::to_string(c.precision) + " scale " +
           std::to_string(c.scale) + " updatable " + std::to_string(c.updatable);
  }
  return out;
}

class DescReuseE2e : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (!connected_) return;
    ASSERT_NO_FATAL_FAILURE(MakeTable());
  }

  // dx_t anew, with its rows: NULL names and amounts among them.
  void MakeTable() {
    ExecQuiet("drop table dx_t");
    ASSERT_TRUE(Exec("create table dx_t (id int primary key, name varchar(20), amount numeric(10,2), "
                     "note varchar(200))"));
    for (int id = 1; id <= kRows; ++id) {
      const std::string name = id % 7 == 0 ? "null" : "'n" + std::to_string(id) + "'";
      const std::string amount = id % 5 == 0 ? "null" : std::to_string(id) + ".25";
      ASSERT_TRUE(Exec("insert into dx_t values (" + std::to_string(id) + ", " + name + ", " + amount + ", 'note " +
                       std::to_string(id) + "')"));
    }
  }
  void TearDown() override {
    if (connected_ && other_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, other_);
    CloseAndDrop("dx_t");
    E2eTest::TearDown();
  }

  // A text answer of SQLColAttribute in the build's width.
  std::string TextAttribute(SQLHSTMT st, SQLUSMALLINT column, SQLUSMALLINT field) {
    if (wide()) {
      SQLWCHAR buf[256] = {};
      SQLSMALLINT len = 0;
      if (!CheckStmtOf(st, SQLColAttributeW(st, column, field, buf, sizeof buf, &len, nullptr), "attribute"))
        return "<error>";
      return Narrow(buf, static_cast<size_t>(len) / sizeof(SQLWCHAR));
    }
    SQLCHAR buf[512] = {};
    SQLSMALLINT len = 0;
    if (!CheckStmtOf(st, SQLColAttribute(st, column, field, buf, sizeof buf, &len, nullptr), "attribute"))
      return "<error>";
    return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
  }
  SQLLEN NumberAttribute(SQLHSTMT st, SQLUSMALLINT column, SQLUSMALLINT field) {
    SQLLEN value = 0;
    const SQLRETURN rc = wide() ? SQLColAttributeW(st, column, field, nullptr, 0, nullptr, &value)
                                : SQLColAttribute(st, column, field, nullptr, 0, nullptr, &value);
    CheckStmtOf(st, rc, "attribute " + std::to_string(field));
    return value;
  }
  bool CheckStmtOf(SQLHSTMT st, SQLRETURN rc, const std::string &what) {
    return Check(rc, SQL_HANDLE_STMT, st, what);
  }

  // What the driver says of every column of the result on st.
  std::vector<ColumnView> Describe(SQLHSTMT st) {
    SQLSMALLINT count = 0;
    std::vector<ColumnView> cols;
    if (!CheckStmtOf(st, SQLNumResultCols(st, &count), "column count")) return cols;
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
      ColumnView v;
      SQLSMALLINT nameLen = 0;
      if (wide()) {
        SQLWCHAR name[128] = {};
        CheckStmtOf(st, SQLDescribeColW(st, c, name, 128, &nameLen, &v.type, &v.size, &v.digits, &v.nullable),
                    "describe");
        v.name = Narrow(name, static_cast<size_t>(nameLen));
      } else {
        SQLCHAR name[256] = {};
        CheckStmtOf(st, SQLDescribeCol(st, c, name, 256, &nameLen, &v.type, &v.size, &v.digits, &v.nullable),
                    "describe");
        v.name = reinterpret_cast<char *>(name);
      }
      v.label = TextAttribute(st, c, SQL_DESC_LABEL);
      v.baseColumn = TextAttribute(st, c, SQL_DESC_BASE_COLUMN_NAME);
      v.baseTable = TextAttribute(st, c, SQL_DESC_BASE_TABLE_NAME);
      v.displaySize = NumberAttribute(st, c, SQL_DESC_DISPLAY_SIZE);
      v.octetLength = NumberAttribute(st, c, SQL_DESC_OCTET_LENGTH);
      v.precision = NumberAttribute(st, c, SQL_DESC_PRECISION);
      v.scale = NumberAttribute(st, c, SQL_DESC_SCALE);
      v.updatable = NumberAttribute(st, c, SQL_DESC_UPDATABLE);
      cols.push_back(v);
    }
    return cols;
  }

  // What a statement prepared afresh on the same connection says of sql
  // with marker value `from`, executed.
  std::vector<ColumnView> FreshDescription(const std::string &sql, SQLINTEGER from) {
    if (other_ == SQL_NULL_HSTMT && !CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other_), "second statement"))
      return {};
    SQLLEN ind = 0;
    CheckStmtOf(other_,
                SQLBindParameter(other_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, &ind),
                "bind fresh");
    std::vector<ColumnView> cols;
    if (CheckStmtOf(other_, PrepareStmt(other_, sql), "prepare fresh") &&
        CheckStmtOf(other_, SQLExecute(other_), "execute fresh")) {
      cols = Describe(other_);
    }
    SQLFreeStmt(other_, SQL_CLOSE);
    SQLFreeStmt(other_, SQL_RESET_PARAMS);
    return cols;
  }

  // The rows of the open result on stmt_, every column as text ("NULL" for
  // NULL), one line a row.
  std::string ReadAll(SQLSMALLINT columns) {
    std::string out;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
      if (!CheckStmt(rc, "fetch")) break;
      for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        char buf[512] = {};
        SQLLEN ind = 0;
        if (!CheckStmt(SQLGetData(stmt_, c, SQL_C_CHAR, buf, sizeof buf, &ind), "get data")) return out;
        out += (c > 1 ? "|" : "") + (ind == SQL_NULL_DATA ? std::string("NULL") : std::string(buf));
      }
      out += "\n";
    }
    return out;
  }

  // What the table holds from id `from` on, read by a statement of its own
  // in the same form as ReadAll.
  std::string Expected(const std::string &sql, SQLINTEGER from) {
    if (other_ == SQL_NULL_HSTMT && !CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other_), "second statement"))
      return "";
    SQLLEN ind = 0;
    SQLBindParameter(other_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, &ind);
    std::swap(stmt_, other_);
    std::string out;
    if (CheckStmt(PrepareStmt(stmt_, sql), "prepare expected") && CheckStmt(SQLExecute(stmt_), "execute expected")) {
      SQLSMALLINT columns = 0;
      SQLNumResultCols(stmt_, &columns);
      out = ReadAll(columns);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    std::swap(stmt_, other_);
    return out;
  }

  // One execution of the prepared handle stmt_ with marker value from:
  // its description against a fresh statement's, its rows against the table.
  void RunAndCompare(const std::string &sql, SQLINTEGER *from, SQLINTEGER value, const std::string &what) {
    *from = value;
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute " + what));
    const std::vector<ColumnView> got = Describe(stmt_);
    const std::vector<ColumnView> fresh = FreshDescription(sql, value);
    EXPECT_EQ(Show(got), Show(fresh)) << what;
    const std::string rows = ReadAll(static_cast<SQLSMALLINT>(got.size()));
    ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_CLOSE), "close " + what));
    EXPECT_EQ(rows, Expected(sql, value)) << what;
    EXPECT_FALSE(rows.empty()) << what;
  }

  SQLHSTMT other_ = SQL_NULL_HSTMT;  // the fresh statements' handle
};

constexpr char kSelectAll[] = "select * from dx_t where id >= ? order by id";
constexpr char kSelectNamed[] = "select id, name as label_of_name, amount, note from dx_t where id >= ? order by id";

TEST_P(DescReuseE2e, EveryExecutionDescribesAsAFreshStatement) {
  for (const char *sql : {kSelectAll, kSelectNamed}) {
    SCOPED_TRACE(sql);
    SQLINTEGER from = 1;
    SQLLEN ind = 0;
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, &ind),
                          "bind"));
    ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, sql), "prepare"));
    for (int run = 0; run < 8; ++run) {
      ASSERT_NO_FATAL_FAILURE(RunAndCompare(sql, &from, 1 + run * 4, "execution " + std::to_string(run + 1)));
    }
    ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), "reset parameters"));
  }
}

// A change another connection commits between two executions of one
// prepared handle, in each back end's dialect.
struct Change {
  const char *name;
  const char *h2;
  const char *postgres;
  const char *sql;  // the statement prepared before the change
  bool shownOnPostgres;  // false: the PostgreSQL JDBC driver keeps what it learnt of the column
                         // (its nullability) for the connection, a fresh statement's answer too
};

const Change kChanges[] = {
    {"column_added_under_select_star", "alter table dx_t add column extra varchar(30) default 'x'",
     "alter table dx_t add column extra varchar(30) default 'x'", kSelectAll, true},
    {"varchar_widened", "alter table dx_t alter column name varchar(50)",
     "alter table dx_t alter column name type varchar(50)", kSelectAll, true},
    {"numeric_precision_and_scale", "alter table dx_t alter column amount numeric(14,4)",
     "alter table dx_t alter column amount type numeric(14,4)", kSelectNamed, true},
    {"varchar_made_long_text", "alter table dx_t alter column note clob",
     "alter table dx_t alter column note type text", kSelectAll, true},
    {"integer_made_bigint", "alter table dx_t alter column id bigint",
     "alter table dx_t alter column id type bigint", kSelectNamed, true},
    {"column_renamed", "alter table dx_t alter column name rename to title",
     "alter table dx_t rename column name to title", kSelectAll, true},
    {"column_made_not_null", "alter table dx_t alter column note set not null",
     "alter table dx_t alter column note set not null", kSelectAll, false},
};

TEST_P(DescReuseE2e, TableAlteredBetweenExecutionsIsDescribedAsItIsNow) {
  for (const Change &change : kChanges) {
    SCOPED_TRACE(change.name);
    if (&change != &kChanges[0]) {
      ASSERT_NO_FATAL_FAILURE(MakeTable());  // each change starts from the same table
    }
    SQLINTEGER from = 1;
    SQLLEN ind = 0;
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, &ind),
                          "bind"));
    ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, change.sql), "prepare"));
    for (int run = 0; run < 6; ++run) {
      ASSERT_NO_FATAL_FAILURE(RunAndCompare(change.sql, &from, 3 + run, "before, execution " + std::to_string(run + 1)));
    }
    const std::vector<ColumnView> before = FreshDescription(change.sql, 1);
    OtherExec(backend() == Backend::kPostgres ? change.postgres : change.h2);
    for (int run = 0; run < 3; ++run) {
      ASSERT_NO_FATAL_FAILURE(RunAndCompare(change.sql, &from, 2 + run, "after, execution " + std::to_string(run + 1)));
    }
    // The change is one the description shows (else the case checks nothing).
    if (backend() != Backend::kPostgres || change.shownOnPostgres) {
      EXPECT_NE(Show(FreshDescription(change.sql, 1)), Show(before)) << "the change altered no description";
    }
    ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), "reset parameters"));
    if (other_ != SQL_NULL_HSTMT) {
      SQLFreeHandle(SQL_HANDLE_STMT, other_);
      other_ = SQL_NULL_HSTMT;
    }
  }
}

// Keyset-driven ABSOLUTE at random rows of a table with NULLs and texts of
// up to 3,000 characters, every rowset checked against the model.
TEST_P(DescReuseE2e, KeysetAbsoluteReadsNullsAndLongTextsRight) {
  constexpr int kKeyRows = 300;
  constexpr SQLULEN kRowset = 10;
  constexpr size_t kText = 3001;
  ExecQuiet("drop table dk_t");
  ASSERT_TRUE(Exec("create table dk_t (id int primary key, v varchar(20), t varchar(3000), n numeric(12,3))"));
  std::map<int, std::pair<Cell, Cell>> model;  // id -> (v, t)
  std::map<int, Cell> numbers;
  for (int id = 1; id <= kKeyRows; ++id) {
    const Cell v = id % 4 == 0 ? Cell{true, ""} : Cell{false, "v" + std::to_string(id)};
    const size_t length = (id * 37) % 3000 + (id % 3 == 0 ? 0 : 1);
    std::string text(length, static_cast<char>('a' + id % 26));
    if (!text.empty()) text.back() = '#';
    const Cell t = id % 9 == 0 ? Cell{true, ""} : Cell{false, text};
    const Cell n = id % 6 == 0 ? Cell{true, ""} : Cell{false, std::to_string(id) + ".125"};
    model[id] = {v, t};
    numbers[id] = n;
    const auto lit = [](const Cell &c) { return c.null ? std::string("null") : "'" + c.text + "'"; };
    ASSERT_TRUE(Exec("insert into dk_t values (" + std::to_string(id) + ", " + lit(v) + ", " + lit(t) + ", " +
                     (n.null ? "null" : n.text) + ")"));
  }
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE,
                                       reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
                        "keyset"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0),
                        "rowset"));
  SQLULEN fetched = 0;
  SQLUSMALLINT status[kRowset] = {};
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "fetched"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status, 0), "status"));
  std::vector<SQLINTEGER> ids(kRowset);
  std::vector<char> vs(kRowset * 21), ts(kRowset * kText), ns(kRowset * 32);
  std::vector<SQLLEN> idInd(kRowset), vInd(kRowset), tInd(kRowset), nInd(kRowset);
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, ids.data(), 0, idInd.data()), "bind id"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, vs.data(), 21, vInd.data()), "bind v"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 3, SQL_C_CHAR, ts.data(), kText, tInd.data()), "bind t"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 4, SQL_C_CHAR, ns.data(), 32, nInd.data()), "bind n"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select id, v, t, n from dk_t order by id"), "execute"));
  const auto same = [](const Cell &want, SQLLEN ind, const char *got) {
    return want.null ? ind == SQL_NULL_DATA : ind == static_cast<SQLLEN>(want.text.size()) && want.text == got;
  };
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<int> pick(1, kKeyRows + 5);  // a few past the end: a short last rowset
  for (int op = 0; op < 60; ++op) {
    const int at = op == 0 ? kKeyRows - 3 : pick(rng);
    const SQLRETURN rc = SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, at);
    if (at > kKeyRows) {
      EXPECT_EQ(rc, SQL_NO_DATA) << "absolute " << at;
      continue;
    }
    ASSERT_TRUE(CheckStmt(rc, "absolute " + std::to_string(at)));
    const SQLULEN want = std::min<SQLULEN>(kRowset, static_cast<SQLULEN>(kKeyRows - at + 1));
    ASSERT_EQ(fetched, want) << "absolute " << at;
    for (SQLULEN r = 0; r < fetched; ++r) {
      const int id = at + static_cast<int>(r);
      SCOPED_TRACE("absolute " + std::to_string(at) + ", id " + std::to_string(id));
      EXPECT_EQ(status[r], SQL_ROW_SUCCESS);
      EXPECT_EQ(ids[r], id);
      EXPECT_TRUE(same(model[id].first, vInd[r], &vs[r * 21])) << vInd[r];
      EXPECT_TRUE(same(model[id].second, tInd[r], &ts[r * kText])) << tInd[r];
      const Cell &n = numbers[id];
      EXPECT_TRUE(n.null ? nInd[r] == SQL_NULL_DATA : std::strtod(&ns[r * 32], nullptr) == std::strtod(n.text.c_str(), nullptr))
          << &ns[r * 32];
    }
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_UNBIND);
  ExecQuiet("drop table dk_t");
}

INSTANTIATE_TEST_SUITE_P(DescReuse, DescReuseE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
