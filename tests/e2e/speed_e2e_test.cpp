// The fast paths through the unixODBC Driver Manager on every back end and
// both builds: results read a block of rows per Java call, row arrays whose
// size changes between fetches of one result, NULLs in every column of a
// block, long columns in a row set of 100, and parameter arrays run as JDBC
// batches (row counts, the parameter status array and the diagnostics of a
// row that fails in the middle). What an application sees must be what the
// per-cell and row-by-row paths gave.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {

namespace {

class SpeedTest : public E2eTest {
 protected:
  // Back to one row per fetch and no bindings, for the next statement.
  void ResetStmt() {
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
  }

  // The long-text column type of the back end.
  const char *LongText() const { return backend() == Backend::kPostgres ? "text" : "clob"; }

  // Inserts rows (k, text) one at a time.
  bool InsertTexts(const std::string &table, const std::vector<std::string> &texts) {
    if (!Prepare("insert into " + table + " values (?, ?)")) return false;
    SQLINTEGER k = 0;
    std::string buffer;
    SQLLEN len = 0;
    bool ok = CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
                        "bind k");
    for (size_t i = 0; ok && i < texts.size(); ++i) {
      k = static_cast<SQLINTEGER>(i + 1);
      buffer = texts[i];
      len = static_cast<SQLLEN>(buffer.size());
      ok = CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR,
                                      buffer.size() + 1, 0, buffer.data(), len, &len),
                     "bind text") &&
           CheckStmt(SQLExecute(stmt_), "insert row " + std::to_string(k));
    }
    ResetStmt();
    return ok;
  }
};

// ---------------------------------------------------------------------------
// Block fetch.

// Rows alternate between values in every column and NULL in every column;
// fetched 4 at a time, so blocks hold both kinds and NULL-only rows meet a
// block's first and last slots.
TEST_P(SpeedTest, NullInEveryColumnOfABlock) {
  ExecQuiet("drop table sp_nulls");
  ASSERT_TRUE(Exec("create table sp_nulls (k int, i int, s smallint, d double precision, n decimal(10,2), "
                   "v varchar(20), c char(5), dt date, ts timestamp)"));
  for (int k = 1; k <= 9; ++k) {
    const std::string key = std::to_string(k);
    if (k % 2 == 0) {
      ASSERT_TRUE(Exec("insert into sp_nulls values (" + key + ", null, null, null, null, null, null, null, null)"));
    } else {
      ASSERT_TRUE(Exec("insert into sp_nulls values (" + key + ", " + key + "00, " + key + ", " + key +
                       ".5, " + key + ".25, 'text " + key + "', 'ch" + key + "', {d '2024-02-0" + key +
                       "'}, {ts '2024-02-0" + key + " 10:11:12'})"));
    }
  }
  constexpr int kRows = 4;
  SQLINTEGER key[kRows], ival[kRows];
  SQLSMALLINT sval[kRows];
  double dval[kRows];
  char nval[kRows][16], vval[kRows][21], cval[kRows][6];
  SQL_DATE_STRUCT dtval[kRows];
  SQL_TIMESTAMP_STRUCT tsval[kRows];
  SQLLEN ind[9][kRows];
  SQLULEN fetched = 0;
  SQLUSMALLINT status[kRows];
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0),
                        "row array"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status, 0), "row status"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select * from sp_nulls order by k"), "select"));
  SQLBindCol(stmt_, 1, SQL_C_SLONG, key, 0, ind[0]);
  SQLBindCol(stmt_, 2, SQL_C_SLONG, ival, 0, ind[1]);
  SQLBindCol(stmt_, 3, SQL_C_SSHORT, sval, 0, ind[2]);
  SQLBindCol(stmt_, 4, SQL_C_DOUBLE, dval, 0, ind[3]);
  SQLBindCol(stmt_, 5, SQL_C_CHAR, nval, sizeof nval[0], ind[4]);
  SQLBindCol(stmt_, 6, SQL_C_CHAR, vval, sizeof vval[0], ind[5]);
  SQLBindCol(stmt_, 7, SQL_C_CHAR, cval, sizeof cval[0], ind[6]);
  SQLBindCol(stmt_, 8, SQL_C_TYPE_DATE, dtval, 0, ind[7]);
  SQLBindCol(stmt_, 9, SQL_C_TYPE_TIMESTAMP, tsval, 0, ind[8]);
  int next = 1;
  for (SQLULEN expect : {4u, 4u, 1u}) {
    ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "fetch at row " + std::to_string(next)));
    ASSERT_EQ(fetched, expect);
    for (SQLULEN r = 0; r < fetched; ++r, ++next) {
      SCOPED_TRACE("row " + std::to_string(next));
      EXPECT_EQ(status[r], SQL_ROW_SUCCESS);
      ASSERT_EQ(key[r], next);
      if (next % 2 == 0) {
        for (int c = 1; c < 9; ++c) EXPECT_EQ(ind[c][r], SQL_NULL_DATA) << "column " << c + 1;
        continue;
      }
      for (int c = 1; c < 9; ++c) EXPECT_NE(ind[c][r], SQL_NULL_DATA) << "column " << c + 1;
      EXPECT_EQ(ival[r], next * 100);
      EXPECT_EQ(sval[r], next);
      EXPECT_DOUBLE_EQ(dval[r], next + 0.5);
      EXPECT_EQ(std::string(nval[r]), std::to_string(next) + ".25");
      EXPECT_EQ(std::string(vval[r]), "text " + std::to_string(next));
      EXPECT_EQ(std::string(cval[r]).substr(0, 3), "ch" + std::to_string(next));
      EXPECT_EQ(dtval[r].year, 2024);
      EXPECT_EQ(dtval[r].month, 2);
      EXPECT_EQ(dtval[r].day, next);
      EXPECT_EQ(tsval[r].day, next);
      EXPECT_EQ(tsval[r].hour, 10);
      EXPECT_EQ(tsval[r].minute, 11);
      EXPECT_EQ(tsval[r].second, 12);
      EXPECT_EQ(tsval[r].fraction, 0u);
    }
  }
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
  ResetStmt();
  ExecQuiet("drop table sp_nulls");
}

// One result read with row arrays of changing sizes, then single rows with
// SQLGetData and a truncated text: every row once, in order, block
// boundaries anywhere inside a row array.
TEST_P(SpeedTest, RowArraySizeChangesBetweenFetchesOfOneResult) {
  ExecQuiet("drop table sp_sizes");
  ASSERT_TRUE(Exec("create table sp_sizes (k int, v varchar(30))"));
  std::vector<std::string> texts;
  for (int k = 1; k <= 40; ++k) texts.push_back("value number " + std::to_string(k));
  ASSERT_TRUE(InsertTexts("sp_sizes", texts));

  constexpr int kMax = 11;
  SQLINTEGER key[kMax];
  char val[kMax][31];
  SQLLEN key_ind[kMax], val_ind[kMax];
  SQLULEN fetched = 0;
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select k, v from sp_sizes order by k"), "select"));
  SQLBindCol(stmt_, 1, SQL_C_SLONG, key, 0, key_ind);
  SQLBindCol(stmt_, 2, SQL_C_CHAR, val, sizeof val[0], val_ind);
  int next = 1;
  for (SQLULEN size : {3u, 11u, 2u, 7u, 11u}) {
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(size), 0),
                          "row array " + std::to_string(size)));
    ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "fetch at row " + std::to_string(next)));
    ASSERT_EQ(fetched, size);
    for (SQLULEN r = 0; r < fetched; ++r, ++next) {
      EXPECT_EQ(key[r], next);
      EXPECT_EQ(std::string(val[r]), texts[next - 1]);
      EXPECT_EQ(val_ind[r], static_cast<SQLLEN>(texts[next - 1].size()));
    }
  }
  // The rest one row at a time, the text by SQLGetData into a short buffer.
  SQLFreeStmt(stmt_, SQL_UNBIND);
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0),
                        "row array 1"));
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
    ASSERT_TRUE(CheckStmt(rc, "fetch row " + std::to_string(next)));
    SQLINTEGER k = 0;
    char part[8];
    SQLLEN len = 0;
    ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_SLONG, &k, 0, nullptr), "get k"));
    EXPECT_EQ(k, next);
    EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, part, sizeof part, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "01004");
    EXPECT_EQ(std::string(part), texts[next - 1].substr(0, 7));
    EXPECT_EQ(len, static_cast<SQLLEN>(texts[next - 1].size()));
    ++next;
  }
  EXPECT_EQ(next, 41);
  ResetStmt();
  ExecQuiet("drop table sp_sizes");
}

// 150 long texts of 0 to 5,000 characters (some NULL) read 100 at a time
// into bound arrays: every value and length as stored, a block with a cut
// one answers SQL_SUCCESS_WITH_INFO.
TEST_P(SpeedTest, LongColumnsInARowSetOf100) {
  ExecQuiet("drop table sp_long");
  ASSERT_TRUE(Exec(std::string("create table sp_long (k int, t ") + LongText() + ")"));
  std::vector<std::string> texts;
  for (int k = 1; k <= 150; ++k) {
    std::string t;
    for (int i = 0; static_cast<int>(t.size()) < (k * 37) % 5000; ++i) t += "k" + std::to_string(k) + ":" + std::to_string(i) + " ";
    texts.push_back(t);
  }
  ASSERT_TRUE(InsertTexts("sp_long", texts));
  ASSERT_TRUE(Exec("update sp_long set t = null where k = 7 or k = 100 or k = 101"));

  constexpr int kRows = 100;
  constexpr int kWidth = 4001;  // longer texts are cut
  std::vector<SQLINTEGER> key(kRows);
  std::vector<char> text(static_cast<size_t>(kRows) * kWidth);
  std::vector<SQLLEN> key_ind(kRows), text_ind(kRows);
  std::vector<SQLUSMALLINT> status(kRows);
  SQLULEN fetched = 0;
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0),
                        "row array"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), "row status"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select k, t from sp_long order by k"), "select"));
  SQLBindCol(stmt_, 1, SQL_C_SLONG, key.data(), 0, key_ind.data());
  SQLBindCol(stmt_, 2, SQL_C_CHAR, text.data(), kWidth, text_ind.data());
  int next = 1;
  for (SQLULEN expect : {100u, 50u}) {
    const SQLRETURN rc = SQLFetch(stmt_);
    ASSERT_TRUE(CheckStmt(rc, "fetch at row " + std::to_string(next)));
    ASSERT_EQ(fetched, expect);
    bool cut = false;
    for (SQLULEN r = 0; r < fetched; ++r, ++next) {
      SCOPED_TRACE("row " + std::to_string(next));
      ASSERT_EQ(key[r], next);
      const char *got = &text[r * kWidth];
      if (next == 7 || next == 100 || next == 101) {
        EXPECT_EQ(text_ind[r], SQL_NULL_DATA);
        continue;
      }
      const std::string &want = texts[next - 1];
      EXPECT_EQ(text_ind[r], static_cast<SQLLEN>(want.size()));
      EXPECT_EQ(std::string(got), want.substr(0, kWidth - 1));
      // (A cut row's status entry is SQL_ROW_SUCCESS on every path so far;
      // the fetch's return code carries the 01004.)
      if (want.size() >= kWidth) {
        cut = true;
      } else {
        EXPECT_EQ(status[r], SQL_ROW_SUCCESS);
      }
    }
    EXPECT_EQ(rc, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
  }
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
  ResetStmt();
  ExecQuiet("drop table sp_long");
}

// One result read into a buffer that the fetches keep while its shape stays:
// 130 rows whose texts grow and shrink and whose columns turn NULL and back
// from one row to the next, so every slot of a block, and of the one-row
// buffer of a result with a long column (read cell by cell), meets a longer
// or a NULL value of an earlier fetch. Each cell must show its own row.
TEST_P(SpeedTest, NoValueOfAnEarlierFetchShowsInALaterRow) {
  constexpr int kCount = 130;  // more than two blocks of the default 60 rows
  ExecQuiet("drop table sp_reuse");
  ASSERT_TRUE(Exec(std::string("create table sp_reuse (k int, i int, v varchar(30), d double precision, "
                               "dt date, t ") + LongText() + ")"));
  const auto text = [](int k, int length) {
    std::string out;
    for (int n = 0; n < length; ++n) out += static_cast<char>('a' + (k + n) % 26);
    return out;
  };
  const auto quoted = [](bool null, const std::string &value) { return null ? std::string("null") : "'" + value + "'"; };
  for (int k = 1; k <= kCount; ++k) {
    const std::string i = k % 5 == 0 ? "null" : std::to_string(k * 3);
    const std::string d = k % 6 == 0 ? "null" : std::to_string(k) + ".125";
    const std::string dt = k % 7 == 0 ? "null" : "{d '2024-01-" + std::string(k % 28 + 1 < 10 ? "0" : "") +
                                                   std::to_string(k % 28 + 1) + "'}";
    ASSERT_TRUE(Exec("insert into sp_reuse values (" + std::to_string(k) + ", " + i + ", " +
                     quoted(k % 4 == 0, text(k, k * k % 31)) + ", " + d + ", " + dt + ", " +
                     quoted(k % 3 == 0, text(k, k * 13 % 200)) + ")"));
  }
  for (const bool withLong : {false, true}) {
    SCOPED_TRACE(withLong ? "with the long column, cell by cell" : "block by block");
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, std::string("select k, i, v, d, dt") + (withLong ? ", t" : "") +
                                                " from sp_reuse order by k"),
                          "select"));
    int k = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
      ASSERT_TRUE(CheckStmt(rc, "fetch after row " + std::to_string(k)));
      ++k;
      SCOPED_TRACE("row " + std::to_string(k));
      SQLINTEGER key = 0, i = 0;
      double d = 0;
      SQL_DATE_STRUCT dt{};
      char v[64], t[256];
      SQLLEN ind[6] = {};
      ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_SLONG, &key, 0, &ind[0]), "get k"));
      ASSERT_EQ(key, k);
      ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 2, SQL_C_SLONG, &i, 0, &ind[1]), "get i"));
      ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 3, SQL_C_CHAR, v, sizeof v, &ind[2]), "get v"));
      ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 4, SQL_C_DOUBLE, &d, 0, &ind[3]), "get d"));
      ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 5, SQL_C_TYPE_DATE, &dt, 0, &ind[4]), "get dt"));
      if (k % 5 == 0) {
        EXPECT_EQ(ind[1], SQL_NULL_DATA);
      } else {
        EXPECT_EQ(i, k * 3);
      }
      if (k % 4 == 0) {
        EXPECT_EQ(ind[2], SQL_NULL_DATA);
      } else {
        EXPECT_EQ(std::string(v), text(k, k * k % 31));
        EXPECT_EQ(ind[2], static_cast<SQLLEN>(k * k % 31));
      }
      if (k % 6 == 0) {
        EXPECT_EQ(ind[3], SQL_NULL_DATA);
      } else {
        EXPECT_DOUBLE_EQ(d, k + 0.125);
      }
      if (k % 7 == 0) {
        EXPECT_EQ(ind[4], SQL_NULL_DATA);
      } else {
        EXPECT_EQ(dt.year, 2024);
        EXPECT_EQ(dt.day, k % 28 + 1);
      }
      if (!withLong) continue;
      ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 6, SQL_C_CHAR, t, sizeof t, &ind[5]), "get t"));
      if (k % 3 == 0) {
        EXPECT_EQ(ind[5], SQL_NULL_DATA);
      } else {
        EXPECT_EQ(std::string(t), text(k, k * 13 % 200));
      }
    }
    EXPECT_EQ(k, kCount);
    ResetStmt();
  }
  ExecQuiet("drop table sp_reuse");
}

// ---------------------------------------------------------------------------
// Parameter arrays.

// Rows of a five-column insert bound column-wise; row i holds key base + i.
struct InsertArray {
  explicit InsertArray(size_t n) : key(n), num(n), big(n), dbl(n), text(n * 41), text_ind(n), status(n) {}
  std::vector<SQLINTEGER> key, num;
  std::vector<SQLBIGINT> big;
  std::vector<double> dbl;
  std::vector<char> text;
  std::vector<SQLLEN> text_ind;
  std::vector<SQLUSMALLINT> status;
  SQLULEN processed = 0;

  void Fill(int base) {
    for (size_t i = 0; i < key.size(); ++i) {
      const int v = base + static_cast<int>(i);
      key[i] = v;
      num[i] = v % 7;
      big[i] = static_cast<SQLBIGINT>(v) * 1000000007LL;
      dbl[i] = v / 4.0;
      snprintf(&text[i * 41], 41, "text %d", v);
      text_ind[i] = v % 5 == 0 ? SQL_NULL_DATA : SQL_NTS;  // every fifth text NULL
    }
  }
};

class BatchTest : public SpeedTest {
 protected:
  void SetUp() override {
    SpeedTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ExecQuiet("drop table sp_batch");
    ASSERT_TRUE(Exec("create table sp_batch (k int primary key, n int, b bigint, d double precision, "
                     "t varchar(40))"));
  }
  void TearDown() override {
    if (connected_) {
      ResetStmt();
      SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
      ExecQuiet("drop table sp_batch");
    }
    SpeedTest::TearDown();
  }

  bool Autocommit(bool on) {
    return CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                      reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
                    "autocommit");
  }

  // Prepares the insert with rows bound as a parameter array of a's size.
  bool BindInsert(InsertArray *a) {
    const auto n = static_cast<SQLULEN>(a->key.size());
    return Prepare("insert into sp_batch values (?, ?, ?, ?, ?)") &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(n), 0), "paramset") &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, a->status.data(), 0), "status") &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &a->processed, 0), "processed") &&
           CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, a->key.data(), 0,
                                      nullptr), "bind 1") &&
           CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, a->num.data(), 0,
                                      nullptr), "bind 2") &&
           CheckStmt(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, a->big.data(), 0,
                                      nullptr), "bind 3") &&
           CheckStmt(SQLBindParameter(stmt_, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, a->dbl.data(), 0,
                                      nullptr), "bind 4") &&
           CheckStmt(SQLBindParameter(stmt_, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, a->text.data(), 41,
                                      a->text_ind.data()), "bind 5");
  }

  // "k|n|b|d|t" of every row in key order, NULL as "-".
  std::vector<std::string> Rows() { return RowsOf("select k, n, b, d, t from sp_batch order by k", 5); }

  // Every row of a query of `columns` columns as text joined by "|", NULL as "-".
  std::vector<std::string> RowsOf(const std::string &query, SQLUSMALLINT columns) {
    std::vector<std::string> out;
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    if (!Check(ExecDirect(st, query), SQL_HANDLE_STMT, st, "select")) {
      SQLFreeHandle(SQL_HANDLE_STMT, st);
      return out;
    }
    while (SQL_SUCCEEDED(SQLFetch(st))) {
      std::string row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char cell[256] = {};
        SQLLEN ind = 0;
        SQLGetData(st, c, SQL_C_CHAR, cell, sizeof cell, &ind);
        row += (c > 1 ? "|" : "") + (ind == SQL_NULL_DATA ? std::string("-") : std::string(cell));
      }
      out.push_back(row);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
  }

  static std::string Expected(int v) {
    char d[32];
    snprintf(d, sizeof d, "%g", v / 4.0);
    return std::to_string(v) + "|" + std::to_string(v % 7) + "|" + std::to_string(static_cast<long long>(v) * 1000000007LL) +
           "|" + d + "|" + (v % 5 == 0 ? "-" : "text " + std::to_string(v));
  }
};

// 250 rows in one array, autocommit off, then 3 more arrays: row count,
// statuses, rows processed and every stored value as row-by-row gave them.
TEST_P(BatchTest, ParameterArraysInsertEveryRow) {
  ASSERT_TRUE(Autocommit(false));
  InsertArray a(250);
  ASSERT_TRUE(BindInsert(&a));
  for (int base : {1, 251, 501, 751}) {
    a.Fill(base);
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "insert from " + std::to_string(base)));
    EXPECT_EQ(a.processed, 250u);
    SQLLEN count = 0;
    ASSERT_TRUE(CheckStmt(SQLRowCount(stmt_, &count), "row count"));
    EXPECT_EQ(count, 250);
    for (SQLUSMALLINT s : a.status) ASSERT_EQ(s, SQL_PARAM_SUCCESS);
  }
  ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit"));
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 1000u);
  for (int v = 1; v <= 1000; ++v) ASSERT_EQ(rows[v - 1], Expected(v)) << "row " << v;
}

// Row 3 of 6 repeats a key that exists. The execution fails with the back
// end's integrity SQLSTATE; the rows before it succeeded, row 3 is the error,
// the rows after it are either done (the back end went on: they are stored)
// or unused (not stored), and the rows processed count the last one that ran.
// With autocommit on the rows run one at a time and stop at the failure.
// (PostgreSQL in a transaction: see below.)
TEST_P(BatchTest, FailingRowInTheMiddle) {
  for (const bool autocommit : {false, true}) {
    SCOPED_TRACE(autocommit ? "autocommit on" : "autocommit off");
    ASSERT_TRUE(Autocommit(autocommit));
    ExecQuiet("delete from sp_batch");  // SQL_NO_DATA when the table is empty
    ASSERT_TRUE(Exec("insert into sp_batch values (103, 0, 0, 0, 'there first')"));
    if (!autocommit) {
      ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit"));
    }
    InsertArray a(6);
    a.Fill(101);
    ASSERT_TRUE(BindInsert(&a));
    const SQLRETURN rc = SQLExecute(stmt_);
    ASSERT_EQ(rc, SQL_ERROR);
    const Diag diag = FirstDiag(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_EQ(diag.state.substr(0, 2), "23") << diag.state << " " << diag.message;
    if (!autocommit && backend() == Backend::kPostgres) {
      // PostgreSQL's failure undoes its whole transaction, and its driver
      // reports every row of the batch as failed.
      for (size_t r = 0; r < 6; ++r) EXPECT_EQ(a.status[r], SQL_PARAM_ERROR) << "row " << r;
      EXPECT_EQ(a.processed, 6u);
      ResetStmt();
      ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), "rollback"));
      continue;
    }
    EXPECT_EQ(a.status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(a.status[1], SQL_PARAM_SUCCESS);
    EXPECT_EQ(a.status[2], SQL_PARAM_ERROR);
    SQLULEN ran = 3;
    for (size_t r = 3; r < 6; ++r) {
      EXPECT_TRUE(a.status[r] == SQL_PARAM_SUCCESS || a.status[r] == SQL_PARAM_UNUSED) << "row " << r;
      if (autocommit) {
        EXPECT_EQ(a.status[r], SQL_PARAM_UNUSED) << "row " << r;
      }
      if (a.status[r] == SQL_PARAM_SUCCESS) ran = r + 1;
    }
    EXPECT_EQ(a.processed, ran);
    ResetStmt();
    std::vector<std::string> want = {Expected(101), Expected(102), "103|0|0|0|there first"};
    for (size_t r = 3; r < 6; ++r) {
      if (a.status[r] == SQL_PARAM_SUCCESS) want.push_back(Expected(101 + static_cast<int>(r)));
    }
    EXPECT_EQ(Rows(), want);
    if (!autocommit) {
      ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), "rollback"));
    }
  }
}

// With autocommit on an array of 250 rows runs as one batch committed whole,
// and the connection is in autocommit mode again afterwards, also after an
// array with a failing row (which then ran row by row, committing the rows
// before it): a rollback takes none of those rows back, and a single insert
// after each array is committed on its own.
TEST_P(BatchTest, AutocommitOnCommitsTheArrayAndStaysOn) {
  ASSERT_TRUE(Autocommit(true));
  InsertArray a(250);
  ASSERT_TRUE(BindInsert(&a));
  a.Fill(1);
  ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "insert 1 to 250"));
  EXPECT_EQ(a.processed, 250u);
  SQLLEN count = 0;
  ASSERT_TRUE(CheckStmt(SQLRowCount(stmt_, &count), "row count"));
  EXPECT_EQ(count, 250);
  for (SQLUSMALLINT st : a.status) ASSERT_EQ(st, SQL_PARAM_SUCCESS);
  // Keys 301 to 550, but 303 comes again at the 6th row (key 306 is 303).
  a.Fill(301);
  a.key[5] = 303;
  ASSERT_EQ(SQLExecute(stmt_), SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state.substr(0, 2), "23");
  for (size_t r = 0; r < 5; ++r) EXPECT_EQ(a.status[r], SQL_PARAM_SUCCESS) << "row " << r;
  EXPECT_EQ(a.status[5], SQL_PARAM_ERROR);
  for (size_t r = 6; r < 250; ++r) ASSERT_EQ(a.status[r], SQL_PARAM_UNUSED) << "row " << r;
  EXPECT_EQ(a.processed, 6u);
  ResetStmt();
  ASSERT_TRUE(Exec("insert into sp_batch values (1000, 0, 0, 0, 'alone')"));
  SQLUINTEGER mode = 0;
  ASSERT_TRUE(CheckDbc(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr), "autocommit mode"));
  EXPECT_EQ(mode, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
  SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  std::vector<std::string> want;
  for (int v = 1; v <= 250; ++v) want.push_back(Expected(v));
  for (int v = 301; v <= 305; ++v) want.push_back(Expected(v));
  want.push_back("1000|0|0|0|alone");
  EXPECT_EQ(Rows(), want);
}

// A data change that returns rows (PostgreSQL's RETURNING) is described with
// result columns and never goes as a batch, which would refuse its results:
// the array runs row by row and stores every row.
TEST_P(BatchTest, DataChangeReturningRowsIsNotBatched) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "RETURNING is PostgreSQL's";
  ASSERT_TRUE(Autocommit(false));
  SQLINTEGER keys[3] = {201, 202, 203};
  SQLUSMALLINT status[3] = {};
  ASSERT_TRUE(Prepare("insert into sp_batch (k) values (?) returning k"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), "paramset"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, status, 0), "status"));
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr),
                        "bind"));
  ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "insert returning"));
  for (SQLUSMALLINT s : status) EXPECT_EQ(s, SQL_PARAM_SUCCESS);
  ResetStmt();
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  for (size_t r = 0; r < 3; ++r) EXPECT_EQ(rows[r].substr(0, 4), std::to_string(keys[r]) + "|");
}

// ---------------------------------------------------------------------------
// Parameter arrays set in blocks: every kind of parameter in one array.

// One array of every parameter kind, bound column-wise: integers of every
// width, real and double, bit, decimal text, narrow and wide text (with
// non-ASCII and a character outside the BMP), binary, timestamp, date and
// time, and long text, which a block does not carry (given in row 5 only,
// which goes cell by cell between blocks). Row 1 is NULL in every column;
// in row 3 only the key is set.
struct KindArray {
  static constexpr size_t kRows = 7;
  SQLINTEGER key[kRows];
  SQLSMALLINT small[kRows];
  SQLSCHAR tiny[kRows];
  SQLBIGINT big[kRows];
  double dbl[kRows];
  float real[kRows];
  unsigned char bit[kRows];
  char dec[kRows][16];
  char text[kRows][41];
  SQLWCHAR wide[kRows][41];
  unsigned char bin[kRows][16];
  TIMESTAMP_STRUCT ts[kRows];
  char lng[kRows][64];
  DATE_STRUCT date[kRows];
  TIME_STRUCT time[kRows];
  SQLLEN ind[15][kRows];  // per column
  SQLUSMALLINT status[kRows];
  SQLULEN processed = 0;

  void Fill() {
    memset(this, 0, sizeof *this);
    static const char16_t kWide[] = u"\u00e9t\u00e9 \u20ac \U0001F600 ";
    for (size_t r = 0; r < kRows; ++r) {
      const int v = static_cast<int>(r) + 1;
      key[r] = v;
      small[r] = static_cast<SQLSMALLINT>(-300 * v);
      tiny[r] = static_cast<SQLSCHAR>(v * 11);
      big[r] = 9000000000000LL * v;
      dbl[r] = v / 3.0;
      real[r] = static_cast<float>(v) / 8.0f;
      bit[r] = static_cast<unsigned char>(v % 2);
      snprintf(dec[r], sizeof dec[r], " %d.25 ", v * 100);
      snprintf(text[r], sizeof text[r], "text %d \xc3\xa4", v);
      size_t w = 0;
      for (; kWide[w] != 0; ++w) wide[r][w] = static_cast<SQLWCHAR>(kWide[w]);
      wide[r][w++] = static_cast<SQLWCHAR>(u'0' + v);
      wide[r][w] = 0;
      for (size_t b = 0; b < 5; ++b) bin[r][b] = static_cast<unsigned char>(v * 40 + b);
      ts[r] = TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(2000 + v), 2, 28, 13, 14, 15, 500000000};
      snprintf(lng[r], sizeof lng[r], "long text %d", v);
      date[r] = DATE_STRUCT{static_cast<SQLSMALLINT>(1600 + 50 * v), 12, static_cast<SQLUSMALLINT>(v)};
      time[r] = TIME_STRUCT{static_cast<SQLUSMALLINT>(v), 59, 30};
      for (size_t c = 0; c < 15; ++c) ind[c][r] = SQL_NTS;
      ind[10][r] = 5;  // binary: its length
      const bool allNull = r == 1;
      const bool keyOnly = r == 3;
      for (size_t c = 1; c < 15; ++c) {
        if (allNull || keyOnly) ind[c][r] = SQL_NULL_DATA;
      }
      if (allNull) ind[0][r] = SQL_NULL_DATA;
      if (r != 5) ind[12][r] = SQL_NULL_DATA;
    }
  }
};

class KindBatchTest : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (backend() != Backend::kH2 && backend() != Backend::kPostgres) GTEST_SKIP() << "H2 and PostgreSQL";
    for (const char *t : {"sp_kinds_a", "sp_kinds_b"}) {
      ExecQuiet(std::string("drop table ") + t);
      const bool pg = backend() == Backend::kPostgres;
      ASSERT_TRUE(Exec(std::string("create table ") + t +
                       " (k int, s smallint, y smallint, b bigint, d double precision, r real, f boolean, "
                       "n decimal(12,3), v varchar(40), w varchar(40), x " +
                       (pg ? "bytea" : "varbinary(16)") + ", t timestamp, l " + LongText() + ", dt date, tm time)"));
    }
  }
  void TearDown() override {
    if (connected_) {
      ResetStmt();
      SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
      ExecQuiet("drop table sp_kinds_a");
      ExecQuiet("drop table sp_kinds_b");
    }
    BatchTest::TearDown();
  }

  // Binds the 15 columns of row `first` onward with the array size `size`.
  bool Bind(KindArray *a, const std::string &table, size_t first, size_t size) {
    struct Col {
      SQLSMALLINT c, sql;
      SQLULEN def;
      SQLSMALLINT digits;
      void *data;
      SQLLEN width;
    };
    const Col cols[15] = {
        {SQL_C_SLONG, SQL_INTEGER, 0, 0, a->key, sizeof a->key[0]},
        {SQL_C_SSHORT, SQL_SMALLINT, 0, 0, a->small, sizeof a->small[0]},
        {SQL_C_STINYINT, SQL_TINYINT, 0, 0, a->tiny, sizeof a->tiny[0]},
        {SQL_C_SBIGINT, SQL_BIGINT, 0, 0, a->big, sizeof a->big[0]},
        {SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, a->dbl, sizeof a->dbl[0]},
        {SQL_C_FLOAT, SQL_REAL, 0, 0, a->real, sizeof a->real[0]},
        {SQL_C_BIT, SQL_BIT, 0, 0, a->bit, sizeof a->bit[0]},
        {SQL_C_CHAR, SQL_DECIMAL, 12, 3, a->dec, sizeof a->dec[0]},
        {SQL_C_CHAR, SQL_VARCHAR, 40, 0, a->text, sizeof a->text[0]},
        {SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, a->wide, sizeof a->wide[0]},
        {SQL_C_BINARY, SQL_VARBINARY, 16, 0, a->bin, sizeof a->bin[0]},
        {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, a->ts, sizeof a->ts[0]},
        {SQL_C_CHAR, SQL_LONGVARCHAR, 64, 0, a->lng, sizeof a->lng[0]},
        {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, a->date, sizeof a->date[0]},
        {SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, a->time, sizeof a->time[0]},
    };
    if (!Prepare("insert into " + table + " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") ||
        !CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(size), 0),
                   "paramset") ||
        !CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, a->status + first, 0), "status") ||
        !CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &a->processed, 0), "processed")) {
      return false;
    }
    for (SQLUSMALLINT i = 0; i < 15; ++i) {
      const Col &c = cols[i];
      auto *data = static_cast<char *>(c.data) + c.width * static_cast<SQLLEN>(first);
      if (!CheckStmt(SQLBindParameter(stmt_, i + 1, SQL_PARAM_INPUT, c.c, c.sql, c.def, c.digits, data, c.width,
                                      &a->ind[i][first]),
                     "bind " + std::to_string(i + 1))) {
        return false;
      }
    }
    return true;
  }

  // Every row of the table as text, NULL as "-", in key order.
  std::vector<std::string> Rows(const std::string &table) {
    return RowsOf("select * from " + table + " order by k nulls first, s", 15);
  }
};

// The array inserted in one execution (blocks, with the rows a block does not
// carry in their turn) stores what the same rows inserted one execution each
// store, value for value; every row succeeds and the row count is the array's.
TEST_P(KindBatchTest, EveryKindInOneArrayEqualsRowByRow) {
  ASSERT_TRUE(Autocommit(false));
  KindArray a;
  a.Fill();
  ASSERT_TRUE(Bind(&a, "sp_kinds_a", 0, KindArray::kRows));
  ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "insert array"));
  EXPECT_EQ(a.processed, KindArray::kRows);
  SQLLEN count = 0;
  ASSERT_TRUE(CheckStmt(SQLRowCount(stmt_, &count), "row count"));
  EXPECT_EQ(count, static_cast<SQLLEN>(KindArray::kRows));
  for (size_t r = 0; r < KindArray::kRows; ++r) EXPECT_EQ(a.status[r], SQL_PARAM_SUCCESS) << "row " << r;
  ResetStmt();
  for (size_t r = 0; r < KindArray::kRows; ++r) {
    ASSERT_TRUE(Bind(&a, "sp_kinds_b", r, 1));
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "insert row " + std::to_string(r)));
    ResetStmt();
  }
  ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit"));
  const std::vector<std::string> batched = Rows("sp_kinds_a");
  ASSERT_EQ(batched.size(), KindArray::kRows);
  EXPECT_EQ(batched, Rows("sp_kinds_b"));
  // Spot checks that the values went through, not only equally.
  EXPECT_EQ(batched[0], "-|-|-|-|-|-|-|-|-|-|-|-|-|-|-");
  EXPECT_NE(batched.back().find("text 7 \xc3\xa4"), std::string::npos) << batched.back();
  EXPECT_NE(batched.back().find("700.250"), std::string::npos) << batched.back();
  EXPECT_NE(batched.back().find("2007-02-28 13:14:15.5"), std::string::npos) << batched.back();
  EXPECT_NE(batched.back().find("1950-12-07|07:59:30"), std::string::npos) << batched.back();
}

// A value the setter refuses in the middle of the array (decimal text that
// is no number in row 3, refused by BigDecimal inside a block): the rows
// before it succeed, that row fails with the diagnostic the row alone gives,
// the rest are unused, and only the rows before it are stored.
TEST_P(KindBatchTest, RefusedValueInTheMiddle) {
  ASSERT_TRUE(Autocommit(false));
  KindArray a;
  a.Fill();
  snprintf(a.dec[2], sizeof a.dec[2], "12x.5");
  ASSERT_TRUE(Bind(&a, "sp_kinds_b", 2, 1));
  ASSERT_EQ(SQLExecute(stmt_), SQL_ERROR);
  const Diag alone = FirstDiag(SQL_HANDLE_STMT, stmt_, target().build);
  ResetStmt();
  ASSERT_TRUE(Bind(&a, "sp_kinds_a", 0, KindArray::kRows));
  ASSERT_EQ(SQLExecute(stmt_), SQL_ERROR);
  const Diag diag = FirstDiag(SQL_HANDLE_STMT, stmt_, target().build);
  EXPECT_EQ(diag.state, alone.state) << diag.message;
  EXPECT_EQ(diag.message, alone.message);
  EXPECT_EQ(a.status[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(a.status[1], SQL_PARAM_SUCCESS);
  EXPECT_EQ(a.status[2], SQL_PARAM_ERROR);
  for (size_t r = 3; r < KindArray::kRows; ++r) EXPECT_EQ(a.status[r], SQL_PARAM_UNUSED) << "row " << r;
  EXPECT_EQ(a.processed, 3u);
  ResetStmt();
  EXPECT_EQ(Rows("sp_kinds_a").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Speed, KindBatchTest, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

INSTANTIATE_TEST_SUITE_P(Speed, BatchTest, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

INSTANTIATE_TEST_SUITE_P(Speed, SpeedTest, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
