// A dynamic cursor prepares the statements that read its rowsets once per
// execution and runs them again with new keys. These cases, through the
// unixODBC Driver Manager on H2 and PostgreSQL (more than five fetches each,
// past the point where the PostgreSQL JDBC driver switches to a
// server-prepared statement), check that what is run again is still right:
//   - a NEXT walk while another connection inserts, deletes and updates rows
//     ahead of the cursor sees every committed change, each rowset checked
//     against a model of the table;
//   - the same statement handle closed and executed again with other
//     parameter values, another text, or by SQLExecDirect reads the rows of
//     what it runs now;
//   - a positioned update (another statement on the cursor's auxiliary
//     statement), a new rowset size and a PRIOR between NEXTs leave the
//     following NEXTs reading the right rows.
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
// reads three rowsets, the second is read to its end.
struct Rerun {
  const char *name;
  const char *firstSql;   // prepared; one marker
  int firstValue;
  const char *secondSql;  // null: the first statement executed again
  bool direct;            // the second runs by SQLExecDirect (its marker value bound before)
  int secondValue;
  bool (*keeps)(int id, int value);  // the second's condition
};

bool Above(int id, int value) { return id > value; }
bool Below(int id, int value) { return id < value; }
bool FromEvenTwenties(int id, int value) { return id >= value && id % 20 == 0; }

const Rerun kReruns[] = {
    {"same_text_other_value", "select id, v from dr_t where id > ? order by id", 100, nullptr, false, 300, Above},
    {"other_text_other_range", "select id, v from dr_t where id > ? order by id", 100,
     "select id, v from dr_t where id < ? order by id", false, 200, Below},
    {"other_condition", "select id, v from dr_t where id > ? order by id", 50,
     "select id, v from dr_t where id >= ? and mod(id, 20) = 0 order by id", false, 200, FromEvenTwenties},
    {"exec_direct_after_prepared", "select id, v from dr_t where id > ? order by id", 100,
     "select id, v from dr_t where id > ? order by id", true, 250, Above},
};

TEST_P(DynReuseE2e, ReexecutionReadsWhatItRunsNow) {
  // The cursor is set up once: its attributes cannot change while a
  // statement is prepared on the handle.
  ASSERT_TRUE(Open(SQL_CONCUR_READ_ONLY));
  for (const Rerun &r : kReruns) {
    SCOPED_TRACE(r.name);
    SQLINTEGER value = r.firstValue;
    SQLLEN valueInd = 0;
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0,
                                           &valueInd),
                          "bind marker"));
    ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, r.firstSql), "prepare first"));
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute first"));
    int last = r.firstValue;
    for (int i = 0; i < 3; ++i) {
      Rows got;
      ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, &got));
      ASSERT_EQ(Show(got), Show(ModelAfter(last, kRowset))) << "first execution, fetch " << i + 1;
      last = got.back().first;
    }
    ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_CLOSE), "close"));

    value = r.secondValue;
    if (r.direct) {
      ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, r.secondSql), "execute second directly"));
    } else {
      if (r.secondSql != nullptr) {
        ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, r.secondSql), "prepare second"));
      }
      ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute second"));
    }
    Rows expected, got, all;
    for (const auto &[id, v] : model_) {
      if (r.keeps(id, r.secondValue)) expected.emplace_back(id, v);
    }
    for (int fetches = 0;; ++fetches) {
      ASSERT_LT(fetches, 200) << "no end";
      ASSERT_TRUE(Fetch(SQL_FETCH_NEXT, &got));
      if (got.empty()) break;
      all.insert(all.end(), got.begin(), got.end());
    }
    EXPECT_EQ(Show(all), Show(expected));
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
