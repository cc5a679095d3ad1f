// A dynamic cursor prepares the statements that read its rowsets once per
// execution and runs them again with new keys. These cases, through the
// unixODBC Driver Manager on H2 and PostgreSQL (more than five fetches each,
// past the point where the PostgreSQL JDBC driver switches to a
// server-prepared statement), check that what is run again is still right:
//   - a NEXT walk while another connection inserts, deletes and updates rows
//     ahead of the cursor sees every committed change, each rowset checked
//     against a model of the table;
//   - the same statement handle closed and executed again with other
//     parameter values, another text, another ORDER BY direction or column,
//     or by SQLExecDirect reads the rows of what it runs now, rowset by
//     rowset;
//   - a positioned update (another statement on the cursor's auxiliary
//     statement), a new rowset size and a PRIOR between NEXTs leave the
//     following NEXTs reading the right rows.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr SQLULEN kMaxRowset = 8;
constexpr SQLULEN kRowset = 4;
constexpr int kFirstId = 10;
constexpr int kLastId = 400;  // ids 10, 20, .. 400 at the start of each case

std::string ValueOf(int id) { return "v" + std::to_string(id); }

// A rowset as read: ids and values in order.
using Rows = std::vector<std::pair<int, std::string>>;

std::string Show(const Rows &rows) {
  std::string out;
  for (const auto &[id, v] : rows) out += (out.empty() ? "" : " ") + std::to_string(id) + ":" + v;
  return out.empty() ? "<none>" : out;
}

class DynReuseE2e : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (!connected_) return;
    ExecQuiet("drop table dr_t");
    ASSERT_TRUE(Exec("create table dr_t (id int primary key, v varchar(20))"));
    for (int id = kFirstId; id <= kLastId; id += 10) {
      ASSERT_TRUE(Exec("insert into dr_t values (" + std::to_string(id) + ", '" + ValueOf(id) + "')"));
      model_[id] = ValueOf(id);
    }
  }
  void TearDown() override {
    CloseAndDrop("dr_t");
    E2eTest::TearDown();
  }

  // Sets the cursor up on the fixture's statement: dynamic, the
  // concurrency given, rowset kRowset, ids and values bound.
  bool Open(SQLULEN concurrency) {
    return CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0),
                     "cursor type") &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0),
                     "concurrency") &&
           SetRowset(kRowset) &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), "rows fetched pointer") &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "row status pointer") &&
           CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, ids_, 0, idInd_), "bind id") &&
           CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, values_, sizeof values_[0], valueInd_), "bind v");
  }
  bool SetRowset(SQLULEN size) {
    return CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(size), 0),
                     "rowset size");
  }

  // One fetch: its rows in *out, SQL_NO_DATA as an empty rowset. False with
  // a test failure on an error.
  bool Fetch(SQLSMALLINT orientation, Rows *out) {
    out->clear();
    const SQLRETURN rc = SQLFetchScroll(stmt_, orientation, 0);
    if (rc == SQL_NO_DATA) return true;
    if (!CheckStmt(rc, "fetch " + std::to_string(orientation))) return false;
    for (SQLULEN i = 0; i < fetched_; ++i) {
      EXPECT_EQ(status_[i], SQL_ROW_SUCCESS) << "row " << i + 1;
      out->emplace_back(ids_[i], valueInd_[i] == SQL_NULL_DATA ? "NULL" : reinterpret_cast<char *>(values_[i]));
    }
    return true;
  }

  // NEXT `fetches` times (0: until SQL_NO_DATA), each rowset checked
  // against its place in `expected` as it comes, so that a walk that turns
  // back shows where it did.
  void Walk(const Rows &expected, size_t fetches, const std::string &what) {
    size_t at = 0;
    for (size_t n = 1; fetches == 0 || n <= fetches; ++n) {
      ASSERT_LT(n, 200u) << what << ": no end";
      Rows got;
      ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, &got));
      const size_t end = std::min(at + kRowset, expected.size());
      const Rows want(expected.begin() + static_cast<ptrdiff_t>(at), expected.begin() + static_cast<ptrdiff_t>(end));
      ASSERT_EQ(Show(got), Show(want)) << what << ", fetch " << n;
      if (got.empty()) break;
      at = end;
    }
  }

  // The next `size` rows of the model after id `after` (all of them for
  // size 0), ascending.
  Rows ModelAfter(int after, size_t size) const {
    Rows rows;
    for (auto it = model_.upper_bound(after); it != model_.end() && (size == 0 || rows.size() < size); ++it)
      rows.emplace_back(it->first, it->second);
    return rows;
  }

  std::map<int, std::string> model_;  // the table as committed now
  SQLINTEGER ids_[kMaxRowset] = {};
  SQLLEN idInd_[kMaxRowset] = {};
  SQLCHAR values_[kMaxRowset][21] = {};
  SQLLEN valueInd_[kMaxRowset] = {};
  SQLUSMALLINT status_[kMaxRowset] = {};
  SQLULEN fetched_ = 0;
};

// What another connection commits ahead of the cursor between two NEXTs.
enum class Ahead {
  kInsertFirst,   // a new row right after the last row shown: the next rowset starts with it
  kDeleteFirst,   // the row the next rowset would start with goes
  kUpdateSecond,  // the second row ahead gets another value
  kInsertDelete,  // a row further ahead goes and another comes beyond it
};
constexpr Ahead kCycle[] = {Ahead::kInsertFirst, Ahead::kDeleteFirst, Ahead::kUpdateSecond, Ahead::kInsertDelete};

TEST_P(DynReuseE2e, NextSeesEveryChangeOtherConnectionsCommitAhead) {
  ASSERT_TRUE(Open(SQL_CONCUR_READ_ONLY));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select id, v from dr_t order by id"), "execute"));
  int last = 0;  // the last id shown
  int fetches = 0;
  for (;;) {
    const Rows expected = ModelAfter(last, kRowset);
    Rows got;
    ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, &got));
    ++fetches;
    ASSERT_EQ(Show(got), Show(expected)) << "fetch " << fetches;
    if (got.empty()) break;
    last = got.back().first;
    Rows ahead = ModelAfter(last, 3);
    if (ahead.size() < 3) continue;  // near the end: the last rowsets read what is left
    const std::string idText = std::to_string(last + 1);
    switch (kCycle[fetches % 4]) {
      case Ahead::kInsertFirst:
        if (model_.count(last + 1) != 0) break;
        OtherExec("insert into dr_t values (" + idText + ", 'new" + idText + "')");
        model_[last + 1] = "new" + idText;
        break;
      case Ahead::kDeleteFirst:
        OtherExec("delete from dr_t where id = " + std::to_string(ahead[0].first));
        model_.erase(ahead[0].first);
        break;
      case Ahead::kUpdateSecond: {
        const std::string v = "upd" + std::to_string(ahead[1].first);
        OtherExec("update dr_t set v = '" + v + "' where id = " + std::to_string(ahead[1].first));
        model_[ahead[1].first] = v;
        break;
      }
      case Ahead::kInsertDelete: {
        const int beyond = ahead[2].first + 5;
        OtherExec("delete from dr_t where id = " + std::to_string(ahead[1].first));
        model_.erase(ahead[1].first);
        if (model_.count(beyond) == 0) {
          OtherExec("insert into dr_t values (" + std::to_string(beyond) + ", 'far')");
          model_[beyond] = "far";
        }
        break;
      }
    }
  }
  EXPECT_GT(fetches, 8);
}

// Two executions on one statement handle, closed in between: the first
// reads a few rowsets or to its end, the second is read to its end; every
// rowset of both is checked against the table in the statement's order.
bool Above(int id, int value) { return id > value; }
bool Below(int id, int value) { return id < value; }
bool FromEvenTwenties(int id, int value) { return id >= value && id % 20 == 0; }

// The order a statement reads its rows in.
enum class Order { kIdUp, kIdDown, kValueUp, kValueDown };

// One execution: its text (one marker), the marker's value, the condition
// it keeps rows by and the order of its ORDER BY.
struct Execution {
  const char *sql;  // null: the previous text executed again
  int value;
  bool (*keeps)(int id, int value);
  Order order;
};

struct Rerun {
  const char *name;
  Execution first;   // prepared
  Execution second;
  bool direct;          // the second runs by SQLExecDirect (its marker value bound before)
  size_t firstFetches;  // NEXTs on the first execution; 0: read to its end
};

const Rerun kReruns[] = {
    {"same_text_other_value",
     {"select id, v from dr_t where id > ? order by id", 100, Above, Order::kIdUp},
     {nullptr, 300, Above, Order::kIdUp},
     false, 3},
    {"other_text_other_range",
     {"select id, v from dr_t where id > ? order by id", 100, Above, Order::kIdUp},
     {"select id, v from dr_t where id < ? order by id", 200, Below, Order::kIdUp},
     false, 3},
    {"other_condition",
     {"select id, v from dr_t where id > ? order by id", 50, Above, Order::kIdUp},
     {"select id, v from dr_t where id >= ? and mod(id, 20) = 0 order by id", 200, FromEvenTwenties, Order::kIdUp},
     false, 3},
    {"exec_direct_after_prepared",
     {"select id, v from dr_t where id > ? order by id", 100, Above, Order::kIdUp},
     {"select id, v from dr_t where id > ? order by id", 250, Above, Order::kIdUp},
     true, 3},
    // The seek conditions and the ORDER BY of the generated statements
    // follow the direction and the column of what runs now.
    {"ascending_then_descending",
     {"select id, v from dr_t where id > ? order by id", 100, Above, Order::kIdUp},
     {"select id, v from dr_t where id < ? order by id desc", 200, Below, Order::kIdDown},
     false, 3},
    {"ascending_to_its_end_then_descending",
     {"select id, v from dr_t where id > ? order by id", 100, Above, Order::kIdUp},
     {"select id, v from dr_t where id < ? order by id desc", 400, Below, Order::kIdDown},
     false, 0},
    {"descending_then_ascending",
     {"select id, v from dr_t where id < ? order by id desc", 300, Below, Order::kIdDown},
     {"select id, v from dr_t where id > ? order by id", 10, Above, Order::kIdUp},
     false, 0},
    {"descending_by_id_then_ascending_by_value",
     {"select id, v from dr_t where id < ? order by id desc", 300, Below, Order::kIdDown},
     {"select id, v from dr_t where id > ? order by v", 50, Above, Order::kValueUp},
     false, 3},
    {"ascending_by_value_then_descending_by_value",
     {"select id, v from dr_t where id > ? order by v", 50, Above, Order::kValueUp},
     {"select id, v from dr_t where id < ? order by v desc", 350, Below, Order::kValueDown},
     false, 0},
    {"descending_by_value_then_descending_by_id",
     {"select id, v from dr_t where id < ? order by v desc", 350, Below, Order::kValueDown},
     {"select id, v from dr_t where id > ? order by id desc", 100, Above, Order::kIdDown},
     false, 3},
};

TEST_P(DynReuseE2e, ReexecutionReadsWhatItRunsNow) {
  // The cursor is set up once: its attributes cannot change while a
  // statement is prepared on the handle.
  ASSERT_TRUE(Open(SQL_CONCUR_READ_ONLY));
  // The rows of the table a run reads, in its order.
  const auto expect = [this](const Execution &run) {
    Rows rows;
    for (const auto &[id, v] : model_) {
      if (run.keeps(id, run.value)) rows.emplace_back(id, v);
    }
    const bool byValue = run.order == Order::kValueUp || run.order == Order::kValueDown;
    const bool down = run.order == Order::kIdDown || run.order == Order::kValueDown;
    std::sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
      const bool less = byValue ? a.second < b.second : a.first < b.first;
      const bool greater = byValue ? b.second < a.second : b.first < a.first;
      return down ? greater : less;
    });
    return rows;
  };
  for (const Rerun &r : kReruns) {
    SCOPED_TRACE(r.name);
    SQLINTEGER value = r.first.value;
    SQLLEN valueInd = 0;
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0,
                                           &valueInd),
                          "bind marker"));
    ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, r.first.sql), "prepare first"));
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute first"));
    ASSERT_NO_FATAL_FAILURE(Walk(expect(r.first), r.firstFetches, "first execution"));
    ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_CLOSE), "close"));

    value = r.second.value;
    const char *secondSql = r.second.sql != nullptr ? r.second.sql : r.first.sql;
    if (r.direct) {
      ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, secondSql), "execute second directly"));
    } else {
      if (r.second.sql != nullptr) {
        ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, r.second.sql), "prepare second"));
      }
      ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute second"));
    }
    ASSERT_NO_FATAL_FAILURE(Walk(expect(r.second), 0, "second execution"));
    ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_CLOSE), "close second"));
    ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), "reset parameters"));
  }
}

TEST_P(DynReuseE2e, UpdateRowsetSizeAndPriorBetweenNextsKeepTheWalk) {
  ASSERT_TRUE(Open(SQL_CONCUR_VALUES));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select id, v from dr_t order by id"), "execute"));
  Rows got;
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, &got));
  ASSERT_EQ(Show(got), Show(ModelAfter(200, kRowset)));  // 210 .. 240

  // A positioned update prepares its UPDATE on the statement the key seek
  // uses: the next NEXT must seek with its own statement again.
  std::strcpy(reinterpret_cast<char *>(values_[1]), "changed");
  valueInd_[1] = SQL_NTS;
  idInd_[1] = SQL_COLUMN_IGNORE;
  ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "update row 2"));
  model_[220] = "changed";
  EXPECT_EQ(OtherScalar("select v from dr_t where id = 220"), "changed");
  ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, &got));
  ASSERT_EQ(Show(got), Show(ModelAfter(240, kRowset)));  // 250 .. 280

  // Three rows a rowset from now on: the rowset statements are built for
  // blocks of three.
  ASSERT_TRUE(SetRowset(3));
  ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, &got));
  ASSERT_EQ(Show(got), Show(ModelAfter(280, 3)));  // 290 .. 310
  ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, &got));
  ASSERT_EQ(Show(got), Show(ModelAfter(310, 3)));  // 320 .. 340

  // PRIOR seeks backward with another statement; NEXT after it forward again.
  ASSERT_TRUE(Fetch(SQL_FETCH_PRIOR, &got));
  ASSERT_EQ(Show(got), Show(ModelAfter(280, 3)));  // 290 .. 310
  for (int after = 310; after < kLastId; after += 30) {
    ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, &got));
    ASSERT_EQ(Show(got), Show(ModelAfter(after, 3))) << "after " << after;
  }
  ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, &got));
  EXPECT_TRUE(got.empty()) << Show(got);

  // Back at the start, the updated row shows its new value.
  ASSERT_TRUE(SetRowset(kRowset));
  ASSERT_TRUE(Fetch(SQL_FETCH_FIRST, &got));
  ASSERT_EQ(Show(got), Show(ModelAfter(0, kRowset)));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, &got));
  EXPECT_EQ(Show(got), Show(ModelAfter(200, kRowset)));  // 210 220:changed 230 240
}

INSTANTIATE_TEST_SUITE_P(DynReuse, DynReuseE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
