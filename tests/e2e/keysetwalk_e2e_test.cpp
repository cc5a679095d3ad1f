// A keyset-driven cursor walked with NEXT through the unixODBC Driver
// Manager, on H2 and PostgreSQL, both builds: every rowset is read again by
// its keys, so rows another connection deleted between rowsets show as
// deleted at their places, rows it updated show their new values (NULLs and
// long texts among them), rows it inserted do not show, at rowset sizes
// around the key blocks' sizes. A prepared statement shows its whole result
// however often it is executed, and so does a cursor the driver lowers to
// another type.
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr int kRows = 700;          // kw_t: ids 1..kRows
constexpr SQLULEN kMostRows = 320;  // the bound arrays
constexpr SQLLEN kTextBytes = 4600;  // a bound text cell, terminator included

// Row id's text as first written: NULL (every 11th), a long text of
// 3,000 and more characters (every 5th), else a short one.
std::string TextOf(int id, bool *isNull) {
  *isNull = id % 11 == 0;
  if (*isNull) return "";
  if (id % 5 != 0) return "r" + std::to_string(id);
  std::string text;
  for (int i = 0; static_cast<int>(text.size()) < 3000 + id; ++i) text += static_cast<char>('a' + (id + i) % 26);
  return text;
}

// What one row shows: "id:n:text", NULL as "-", or "deleted".
std::string Shown(int id, bool nNull, int n, bool tNull, const std::string &t) {
  return std::to_string(id) + ":" + (nNull ? "-" : std::to_string(n)) + ":" + (tNull ? "-" : t);
}

class KeysetWalk : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (!connected_) return;
    ExecQuiet("DROP TABLE kw_t");
    ASSERT_TRUE(Exec("CREATE TABLE kw_t (id INT PRIMARY KEY, n INT, t " + TextType() + ")"));
    ASSERT_NO_FATAL_FAILURE(Fill());
    for (int i = 1; i <= kRows; ++i) {
      bool tNull = false;
      const std::string text = TextOf(i, &tNull);
      expected_.push_back(Shown(i, i % 7 == 0, i * 3, tNull, text));
    }
  }
  void TearDown() override {
    if (connected_) CloseAndDrop("kw_t");
    E2eTest::TearDown();
  }

  // kw_t's rows as first written, all of them and only them.
  void Fill() {
    ExecQuiet("DELETE FROM kw_t");  // SQL_NO_DATA when it is empty
    // A statement of its own: the fixture's stays unprepared, so that its
    // cursor attributes can be set.
    SQLHSTMT insert = SQL_NULL_HSTMT;
    ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &insert), "statement"));
    const bool ok = Insert(insert);
    SQLFreeHandle(SQL_HANDLE_STMT, insert);
    ASSERT_TRUE(ok);
  }
  bool Insert(SQLHSTMT stmt) {
    const auto check = [&](SQLRETURN rc, const std::string &what) { return Check(rc, SQL_HANDLE_STMT, stmt, what); };
    if (!check(PrepareStmt(stmt, "INSERT INTO kw_t VALUES (?, ?, ?)"), "prepare insert")) return false;
    SQLINTEGER id = 0, n = 0;
    SQLLEN nInd = 0, tInd = 0;
    std::vector<char> t(kTextBytes);
    if (!check(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
               "bind id") ||
        !check(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, &nInd), "bind n") ||
        !check(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, kTextBytes, 0, t.data(),
                                kTextBytes, &tInd),
               "bind t"))
      return false;
    for (id = 1; id <= kRows; ++id) {
      n = id * 3;
      nInd = id % 7 == 0 ? SQL_NULL_DATA : 0;
      bool tNull = false;
      const std::string text = TextOf(id, &tNull);
      std::copy(text.begin(), text.end(), t.begin());
      tInd = tNull ? SQL_NULL_DATA : static_cast<SQLLEN>(text.size());
      if (!check(SQLExecute(stmt), "insert " + std::to_string(id))) return false;
    }
    return true;
  }

  // The back end's long text type.
  std::string TextType() const { return backend() == Backend::kPostgres ? "TEXT" : "CLOB"; }

  bool Attr(SQLINTEGER attr, SQLULEN value, const char *what) {
    return CheckStmt(SQLSetStmtAttr(stmt_, attr, reinterpret_cast<SQLPOINTER>(value), 0), what);
  }

  // Sets the cursor attributes of a rowset of rows, status and fetched
  // count bound.
  void Ask(SQLULEN type, SQLULEN rows) {
    ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, type, "cursor type"));
    ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, "concurrency"));
    ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, rows, "rowset size"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "status array"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), "fetched count"));
  }

  void Bind() {
    text_.assign(kMostRows * kTextBytes, '\0');
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, id_, 0, idInd_), "bind id"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_SLONG, n_, 0, nInd_), "bind n"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 3, SQL_C_CHAR, text_.data(), kTextBytes, tInd_), "bind t"));
  }

  // Every row NEXT shows until SQL_NO_DATA, as Shown() writes it; an
  // unexpected status as "status <n>". after(rows so far) runs after each
  // rowset.
  template <typename After>
  std::vector<std::string> Walk(After after) {
    std::vector<std::string> out;
    for (;;) {
      const SQLRETURN rc = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0);
      if (rc == SQL_NO_DATA) break;
      if (!CheckStmt(rc, "next after " + std::to_string(out.size()) + " rows")) break;
      for (SQLULEN i = 0; i < fetched_ && i < kMostRows; ++i) {
        if (status_[i] == SQL_ROW_DELETED) {
          out.push_back("deleted");
        } else if (status_[i] == SQL_ROW_SUCCESS || status_[i] == SQL_ROW_UPDATED) {
          const bool tNull = tInd_[i] == SQL_NULL_DATA;
          out.push_back(Shown(id_[i], nInd_[i] == SQL_NULL_DATA, n_[i], tNull,
                              tNull ? "" : std::string(&text_[i * kTextBytes])));
        } else {
          out.push_back("status " + std::to_string(status_[i]));
        }
      }
      if (fetched_ == 0 || out.size() > 2 * kRows) break;
      after(out.size());
    }
    return out;
  }
  std::vector<std::string> Walk() {
    return Walk([](size_t) {});
  }

  SQLINTEGER id_[kMostRows] = {};
  SQLINTEGER n_[kMostRows] = {};
  SQLLEN idInd_[kMostRows] = {};
  SQLLEN nInd_[kMostRows] = {};
  SQLLEN tInd_[kMostRows] = {};
  std::vector<char> text_;
  SQLUSMALLINT status_[kMostRows] = {};
  SQLULEN fetched_ = 0;
  std::vector<std::string> expected_;  // each row as first written
};

// Rowset sizes around the key blocks: one key, rowsets split into several
// blocks where a statement takes few parameters (H2) and one array of keys
// (PostgreSQL), and sizes that do not divide the keyset.
struct WalkCase {
  const char *name;
  SQLULEN rowset;
};
constexpr WalkCase kWalkCases[] = {
    {"one row", 1}, {"99 rows", 99}, {"100 rows", 100}, {"254 rows", 254},
    {"255 rows", 255}, {"256 rows", 256}, {"300 rows", 300},
};

// After the first rowset another connection deletes the rows that start
// and end the next rowset and rows further on (the last two of the result
// among them), changes values (to NULL, from NULL, to a longer text) and
// inserts a row: NEXT goes on through the keyset in key order, deleted rows
// at their places, changed ones with their values now, the new one unseen.
TEST_P(KeysetWalk, NextSeesOtherConnectionsChangesBetweenRowsets) {
  for (const WalkCase &c : kWalkCases) {
    SCOPED_TRACE(c.name);
    const int s = static_cast<int>(c.rowset);
    ASSERT_NO_FATAL_FAILURE(Ask(SQL_CURSOR_KEYSET_DRIVEN, c.rowset));
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT id, n, t FROM kw_t ORDER BY id"), "execute"));
    ASSERT_NO_FATAL_FAILURE(Bind());
    std::string longer(4000, 'L');
    const std::vector<int> gone = {s + 1, 2 * s, 350, kRows - 1, kRows};
    std::vector<std::string> want = expected_;
    for (int id : gone) want[id - 1] = "deleted";
    want[s + 2 - 1] = Shown(s + 2, true, 0, true, "");
    want[351 - 1] = Shown(351, false, -351, false, longer);
    want[385 - 1] = Shown(385, false, 1, false, "x");  // n and t were NULL
    bool changed = false;
    const std::vector<std::string> got = Walk([&](size_t) {
      if (changed) return;
      changed = true;
      std::string list;
      for (int id : gone) list += (list.empty() ? "" : ", ") + std::to_string(id);
      OtherExec("DELETE FROM kw_t WHERE id IN (" + list + ")");
      OtherExec("UPDATE kw_t SET n = NULL, t = NULL WHERE id = " + std::to_string(s + 2));
      OtherExec("UPDATE kw_t SET n = -351, t = '" + longer + "' WHERE id = 351");
      OtherExec("UPDATE kw_t SET n = 1, t = 'x' WHERE id = 385");
      OtherExec("INSERT INTO kw_t VALUES (" + std::to_string(kRows + 1) + ", 1, 'new')");
    });
    // The first rowset was read before the changes.
    for (int id = 1; id <= s && id <= kRows; ++id) want[id - 1] = expected_[id - 1];
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] != want[i]) {
        ADD_FAILURE() << "row " << i + 1 << ": " << got[i].substr(0, 80) << " instead of " << want[i].substr(0, 80);
        break;
      }
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    ASSERT_NO_FATAL_FAILURE(Fill());  // the rows again for the next case
  }
}

// A prepared keyset-driven statement shows its whole result at each
// execution; a keyset-driven cursor over a table without a key shows every
// row as the cursor type the driver settles on.
TEST_P(KeysetWalk, EveryRowAtEachExecution) {
  ASSERT_NO_FATAL_FAILURE(Ask(SQL_CURSOR_KEYSET_DRIVEN, 64));
  ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, "SELECT id, n, t FROM kw_t ORDER BY id"), "prepare"));
  ASSERT_NO_FATAL_FAILURE(Bind());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("execution " + std::to_string(run));
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute"));
    EXPECT_EQ(Walk(), expected_);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  SQLFreeStmt(stmt_, SQL_UNBIND);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  stmt_ = SQL_NULL_HSTMT;
  ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), "statement"));
  ExecQuiet("DROP TABLE kw_nokey");
  ASSERT_TRUE(Exec("CREATE TABLE kw_nokey (id INT, n INT, t " + TextType() + ")"));
  ASSERT_TRUE(Exec("INSERT INTO kw_nokey SELECT id, n, t FROM kw_t"));
  ASSERT_NO_FATAL_FAILURE(Ask(SQL_CURSOR_KEYSET_DRIVEN, 64));
  const SQLRETURN rc = ExecDirect(stmt_, "SELECT id, n, t FROM kw_nokey ORDER BY id");
  if (rc != SQL_SUCCESS_WITH_INFO) {
    ASSERT_TRUE(CheckStmt(rc, "execute"));
  }
  ASSERT_NO_FATAL_FAILURE(Bind());
  EXPECT_EQ(Walk(), expected_);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ExecQuiet("DROP TABLE kw_nokey");
}

INSTANTIATE_TEST_SUITE_P(Cursors, KeysetWalk, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
