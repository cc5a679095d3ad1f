// Key lookups of scrollable cursors through the unixODBC Driver Manager, on
// PostgreSQL (a single key column looked up by one array parameter) and H2
// (a list of OR-ed equalities), both builds: rows another connection deleted
// show as deleted at their places while the rows around them keep their
// values, keys of several types find their rows, and a rowset size changed
// between fetches reads the right rows.
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr int kRows = 40;          // kl_t: ids 1..kRows, v = id * 10
constexpr SQLULEN kMostRows = 64;  // the bound arrays

class KeyLookups : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (!connected_) return;
    ExecQuiet("DROP TABLE kl_t");
    ASSERT_TRUE(Exec("CREATE TABLE kl_t (id INT PRIMARY KEY, v INT)"));
    ASSERT_NO_FATAL_FAILURE(Fill());
  }
  // kl_t's rows, all of them and only them.
  void Fill() {
    ExecQuiet("DELETE FROM kl_t");  // SQL_NO_DATA when it is empty
    std::string insert = "INSERT INTO kl_t VALUES ";
    for (int id = 1; id <= kRows; ++id) {
      insert += (id == 1 ? "(" : ", (") + std::to_string(id) + ", " + std::to_string(id * 10) + ")";
    }
    ASSERT_TRUE(Exec(insert));
  }
  void TearDown() override {
    if (connected_) {
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeStmt(stmt_, SQL_UNBIND);
      ExecQuiet("DROP TABLE kl_t");
      for (const std::string &table : dropAtEnd_) ExecQuiet("DROP TABLE " + table);
    }
    E2eTest::TearDown();
  }

  bool Attr(SQLINTEGER attr, SQLULEN value, const char *what) {
    return CheckStmt(SQLSetStmtAttr(stmt_, attr, reinterpret_cast<SQLPOINTER>(value), 0), what);
  }

  // Opens sql (its first two columns integers) on a cursor of the type and
  // concurrency with a rowset of rows, columns bound to first_ and second_.
  void Open(SQLULEN type, SQLULEN concurrency, SQLULEN rows, const std::string &sql) {
    ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, type, "cursor type"));
    ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, concurrency, "concurrency"));
    ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, rows, "rowset size"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "status array"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), "fetched count"));
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, sql), "execute"));
    SQLULEN got = 0;
    ASSERT_TRUE(CheckStmt(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &got, 0, nullptr), "cursor type"));
    ASSERT_EQ(got, type);
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, first_, 0, firstInd_), "bind 1"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_SLONG, second_, 0, secondInd_), "bind 2"));
  }

  // The rowset as "first:second" per row, "deleted" for a row shown
  // deleted, in rowset order.
  std::vector<std::string> Rowset() {
    std::vector<std::string> out;
    for (SQLULEN i = 0; i < fetched_ && i < kMostRows; ++i) {
      if (status_[i] == SQL_ROW_DELETED) {
        out.push_back("deleted");
      } else if (status_[i] == SQL_ROW_SUCCESS || status_[i] == SQL_ROW_UPDATED) {
        out.push_back(std::to_string(first_[i]) + ":" + std::to_string(second_[i]));
      } else {
        out.push_back("status " + std::to_string(status_[i]));
      }
    }
    return out;
  }

  bool Fetch(SQLSMALLINT orientation, SQLLEN offset, const std::string &what) {
    return CheckStmt(SQLFetchScroll(stmt_, orientation, offset), what);
  }

  // kl_t rows from..to as Rowset() shows them, with the ids in gone shown
  // deleted (shown) or left out (not shown).
  static std::vector<std::string> Rows(int from, int to, const std::vector<int> &gone = {}, bool shown = true) {
    std::vector<std::string> out;
    for (int id = from; id <= to; ++id) {
      bool isGone = false;
      for (int g : gone) isGone = isGone || g == id;
      if (!isGone) out.push_back(std::to_string(id) + ":" + std::to_string(id * 10));
      else if (shown) out.push_back("deleted");
    }
    return out;
  }

  SQLINTEGER first_[kMostRows] = {};
  SQLINTEGER second_[kMostRows] = {};
  SQLLEN firstInd_[kMostRows] = {};
  SQLLEN secondInd_[kMostRows] = {};
  SQLUSMALLINT status_[kMostRows] = {};
  SQLULEN fetched_ = 0;
  std::vector<std::string> dropAtEnd_;
};

// How each cursor shows rows another connection deleted inside the rowset
// it reads again.
struct DeletedRowsCase {
  const char *name;
  SQLULEN type;
  SQLULEN concurrency;
  bool deletedShown;  // keyset-driven: a row at its place, status deleted; dynamic: the row is gone
  bool parameter;     // the statement's own condition takes a parameter, bound after the keys
};
constexpr DeletedRowsCase kDeletedRowsCases[] = {
    {"keyset read-only", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, true, false},
    {"keyset values", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, true, false},
    {"keyset with a parameter", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, true, true},
    {"dynamic read-only", SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, false, false},
    {"dynamic with a parameter", SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, false, true},
};

TEST_P(KeyLookups, RowsDeletedInTheMiddleOfARowset) {
  for (const DeletedRowsCase &c : kDeletedRowsCases) {
    SCOPED_TRACE(c.name);
    SQLINTEGER above = 20;
    if (c.parameter) {
      ASSERT_TRUE(CheckStmt(
          SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0, nullptr), "bind"));
    }
    ASSERT_NO_FATAL_FAILURE(Open(c.type, c.concurrency, 12,
                                 c.parameter ? "SELECT id, v FROM kl_t WHERE id > ? ORDER BY id"
                                             : "SELECT id, v FROM kl_t WHERE id > 20 ORDER BY id"));
    ASSERT_TRUE(Fetch(SQL_FETCH_FIRST, 0, "first"));
    EXPECT_EQ(Rowset(), Rows(21, 32));
    ASSERT_NO_FATAL_FAILURE(OtherExec("DELETE FROM kl_t WHERE id IN (24, 25, 29)"));
    ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE kl_t SET v = 281 WHERE id = 28"));
    // The same rowset read again by its keys: the rows around the deleted
    // ones with their current values.
    std::vector<std::string> expected = Rows(21, c.deletedShown ? 32 : 35, {24, 25, 29}, c.deletedShown);
    for (std::string &row : expected) {
      if (row == "28:280") row = "28:281";
    }
    const SQLSMALLINT again = c.type == SQL_CURSOR_DYNAMIC ? SQL_FETCH_FIRST : SQL_FETCH_ABSOLUTE;
    ASSERT_TRUE(Fetch(again, 1, "the first rowset again"));
    EXPECT_EQ(Rowset(), expected);
    ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, 0, "next"));
    if (c.deletedShown) EXPECT_EQ(Rowset(), Rows(33, 40));
    else EXPECT_EQ(Rowset(), Rows(36, 40));
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    ASSERT_NO_FATAL_FAILURE(Fill());  // the rows again for the next case
  }
}

TEST_P(KeyLookups, RowsetSizeChangedBetweenFetches) {
  ASSERT_NO_FATAL_FAILURE(Open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 5, "SELECT id, v FROM kl_t ORDER BY id"));
  ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, 0, "next of 5"));
  EXPECT_EQ(Rowset(), Rows(1, 5));
  ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, 12, "rowset 12"));
  ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, 0, "next of 12"));
  EXPECT_EQ(Rowset(), Rows(6, 17));
  ASSERT_NO_FATAL_FAILURE(OtherExec("DELETE FROM kl_t WHERE id = 9"));
  ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, 3, "rowset 3"));
  ASSERT_TRUE(Fetch(SQL_FETCH_ABSOLUTE, 8, "absolute 8 of 3"));
  EXPECT_EQ(Rowset(), Rows(8, 10, {9}));
  ASSERT_TRUE(Fetch(SQL_FETCH_PRIOR, 0, "prior of 3"));
  EXPECT_EQ(Rowset(), Rows(5, 7));
  ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, 40, "rowset 40"));
  ASSERT_TRUE(Fetch(SQL_FETCH_FIRST, 0, "first of 40"));
  EXPECT_EQ(Rowset(), Rows(1, 40, {9}));
}

// A table whose key is of one type (or two columns): its keys in key
// order as SQL literals, each row's v its place (1-based).
struct KeyTypeCase {
  const char *name;
  const char *keyColumns;  // column definitions of the key
  const char *primaryKey;  // the PRIMARY KEY list
  std::vector<std::string> keys;  // values of the key columns of each row, in key order
};

std::vector<KeyTypeCase> KeyTypeCases() {
  return {
      {"int", "k INT", "k", {"-5", "0", "7", "12", "300", "4000", "50000", "600000"}},
      {"bigint", "k BIGINT", "k",
       {"-9000000000", "-1", "3", "2147483648", "9000000000", "9000000001", "9100000000", "9200000000"}},
      {"varchar", "k VARCHAR(20)", "k", {"'A b'", "'a''q'", "'abc'", "'b'", "'ba'", "'x y'", "'zz'", "'zzz'"}},
      {"numeric", "k NUMERIC(12,3)", "k", {"-1.5", "0", "0.001", "2.25", "2.5", "10", "99999.999", "123456.7"}},
      {"timestamp", "k TIMESTAMP", "k",
       {"'1999-12-31 23:59:59'", "'2000-01-01 00:00:00'", "'2000-01-01 00:00:00.5'", "'2020-02-29 12:00:00'",
        "'2024-06-01 08:30:00'", "'2024-06-01 08:30:01'", "'2030-01-01 00:00:00'", "'2100-12-31 00:00:00'"}},
      {"char", "k CHAR(4)", "k", {"'a'", "'ab'", "'abc'", "'abcd'", "'b'", "'c c'", "'d'", "'e'"}},
      {"two columns", "k INT, j VARCHAR(5)", "k, j",
       {"1, 'a'", "1, 'b'", "2, 'a'", "2, 'b'", "3, 'a'", "3, 'c'", "4, 'a'", "5, 'z'"}},
  };
}

// Keys of several types on PostgreSQL, where one key column is looked up by
// an array of its own type and a two-column key by the OR list: every row
// found by its key, a deleted one shown deleted at its place.
TEST_P(KeyLookups, KeysOfSeveralTypes) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "the key types of PostgreSQL";
  int n = 0;
  for (const KeyTypeCase &c : KeyTypeCases()) {
    SCOPED_TRACE(c.name);
    // A table of its own for each key: a connection remembers the key
    // columns of the tables it has seen.
    const std::string table = "kt_" + std::to_string(++n);
    ExecQuiet("DROP TABLE " + table);
    dropAtEnd_.push_back(table);
    ASSERT_TRUE(Exec("CREATE TABLE " + table + " (" + c.keyColumns + ", v INT, PRIMARY KEY (" + c.primaryKey +
                     "))"));
    for (size_t i = 0; i < c.keys.size(); ++i) {
      ASSERT_TRUE(Exec("INSERT INTO " + table + " VALUES (" + c.keys[i] + ", " + std::to_string(i + 1) + ")"));
    }
    const std::string order = std::string(c.primaryKey);
    ASSERT_NO_FATAL_FAILURE(
        Open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 5, "SELECT v, v FROM " + table + " ORDER BY " + order));
    ASSERT_TRUE(Fetch(SQL_FETCH_FIRST, 0, "first"));
    EXPECT_EQ(Rowset(), (std::vector<std::string>{"1:1", "2:2", "3:3", "4:4", "5:5"}));
    ASSERT_NO_FATAL_FAILURE(OtherExec("DELETE FROM " + table + " WHERE v IN (3, 7)"));
    ASSERT_TRUE(Fetch(SQL_FETCH_ABSOLUTE, 1, "the first rowset again"));
    EXPECT_EQ(Rowset(), (std::vector<std::string>{"1:1", "2:2", "deleted", "4:4", "5:5"}));
    ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, 0, "next"));
    EXPECT_EQ(Rowset(), (std::vector<std::string>{"6:6", "deleted", "8:8"}));
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

INSTANTIATE_TEST_SUITE_P(Cursors, KeyLookups, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
