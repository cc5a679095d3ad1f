// SQLSetPos(SQL_UPDATE) of one row at a time on a keyset-driven cursor,
// through the unixODBC Driver Manager on H2 and PostgreSQL, both builds.
// The cursor runs each UPDATE on a statement it keeps prepared while the
// text stays the same; these cases change what would make a kept statement
// wrong and check what the database holds afterwards:
//   - successive rows with other values, other lengths, NULLs and columns
//     marked SQL_COLUMN_IGNORE (another SET list) under each concurrency;
//   - a bound column unbound and bound again with another C type between
//     two updates;
//   - the cursor closed and executed again, and a new statement whose
//     select list puts other columns at the same numbers;
//   - another user's change between two updates of one row: still a
//     conflict (01001, the row in error, nothing written), and the next row
//     updates;
//   - columns whose stored value differs from the one sent (NUMERIC(10,2)
//     rounds, CHAR(5) pads), over statements with and without a condition:
//     the next update of a row compares what was stored, whether the UPDATE
//     returned it (PostgreSQL) or the cursor read it afterwards.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr SQLULEN kRowset = 6;

// A keyset-driven cursor with a rowset of kRowset and its row status array.
class KeysetRowsetE2e : public E2eTest {
 protected:
  // Opens the cursor of the concurrency on stmt_, executing sql.
  bool Open(SQLULEN concurrency, const std::string &sql) {
    return CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0),
                     "concurrency") &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE,
                                    reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
                     "keyset-driven") &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0),
                     "rowset size") &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "status array") &&
           CheckStmt(ExecDirect(stmt_, sql), "select");
  }

  SQLUSMALLINT status_[kRowset] = {};
};

class SetPosReuseE2e : public KeysetRowsetE2e {
 protected:
  // Table sp_rows: k 1..n, c = 100 + k, v "v<k>".
  void Rows(int n) {
    ExecQuiet("DROP TABLE sp_rows");
    ASSERT_TRUE(Exec("CREATE TABLE sp_rows (k INTEGER NOT NULL PRIMARY KEY, c INTEGER, v VARCHAR(40))"));
    for (int k = 1; k <= n; ++k) {
      const std::string s = std::to_string(k);
      ASSERT_TRUE(Exec("INSERT INTO sp_rows VALUES (" + s + ", " + std::to_string(100 + k) + ", 'v" + s + "')"));
    }
  }
  void TearDown() override {
    CloseAndDrop("sp_rows");
    E2eTest::TearDown();
  }

  // Binds k, c and v (in the order of "SELECT k, c, v") as column-wise arrays.
  bool BindAll() {
    return CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, k_, 0, kInd_), "bind k") &&
           CheckStmt(SQLBindCol(stmt_, 2, SQL_C_SLONG, c_, 0, cInd_), "bind c") &&
           CheckStmt(SQLBindCol(stmt_, 3, SQL_C_CHAR, v_, sizeof v_[0], vInd_), "bind v");
  }
  // The key column is never written.
  void IgnoreKeys() {
    for (SQLLEN &ind : kInd_) ind = SQL_COLUMN_IGNORE;
  }
  // Rowset row i (0-based) gets c (nullptr: NULL; "-": ignored) and v
  // (likewise).
  void Set(int i, const char *c, const char *v) {
    if (c == nullptr) {
      cInd_[i] = SQL_NULL_DATA;
    } else if (std::string(c) == "-") {
      cInd_[i] = SQL_COLUMN_IGNORE;
    } else {
      c_[i] = std::stoi(c);
      cInd_[i] = 0;
    }
    if (v == nullptr) {
      vInd_[i] = SQL_NULL_DATA;
    } else if (std::string(v) == "-") {
      vInd_[i] = SQL_COLUMN_IGNORE;
    } else {
      std::snprintf(v_[i], sizeof v_[i], "%s", v);
      vInd_[i] = SQL_NTS;
    }
  }
  // SQLSetPos(row, SQL_UPDATE) succeeds with one row counted and the row
  // marked updated.
  void UpdateOk(SQLSETPOSIROW row) {
    SCOPED_TRACE("update of rowset row " + std::to_string(row));
    status_[row - 1] = 99;
    ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, row, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "setpos update"));
    SQLLEN count = -1;
    ASSERT_TRUE(CheckStmt(SQLRowCount(stmt_, &count), "row count"));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(status_[row - 1], SQL_ROW_UPDATED);
  }
  // Row k as another connection reads it: "c|v", NULL as "NULL".
  std::string Other(int k) {
    const std::string where = " FROM sp_rows WHERE k = " + std::to_string(k);
    return OtherScalar("SELECT c" + where) + "|" + OtherScalar("SELECT v" + where);
  }
  // Rowset row i as the cursor shows it: "c|v".
  std::string Shown(int i) const {
    const std::string c = cInd_[i] == SQL_NULL_DATA ? "NULL" : std::to_string(c_[i]);
    const std::string v = vInd_[i] == SQL_NULL_DATA ? "NULL" : std::string(v_[i]);
    return c + "|" + v;
  }
  std::string State() { return FirstDiag(SQL_HANDLE_STMT, stmt_, GetParam().build).state; }

  SQLINTEGER k_[kRowset] = {};
  SQLLEN kInd_[kRowset] = {};
  SQLINTEGER c_[kRowset] = {};
  SQLLEN cInd_[kRowset] = {};
  char v_[kRowset][41] = {};
  SQLLEN vInd_[kRowset] = {};
};

// One row after another, each with values of its own: lengths from empty to
// 40 characters, NULL in either column (and a value again after a NULL),
// either column ignored, then both written again. Every row holds what it
// was given (an ignored column what it had); a refresh of the rowset shows
// the same; a second update of an updated row compares what the cursor
// wrote.
TEST_P(SetPosReuseE2e, SuccessiveRowsWithTheirOwnValues) {
  struct Concurrency {
    const char *name;
    SQLULEN value;
  };
  for (const Concurrency &cc : {Concurrency{"values", SQL_CONCUR_VALUES}, Concurrency{"lock", SQL_CONCUR_LOCK},
                                Concurrency{"rowver", SQL_CONCUR_ROWVER}}) {
    SCOPED_TRACE(cc.name);
    ASSERT_NO_FATAL_FAILURE(Rows(8));
    ASSERT_TRUE(Open(cc.value, "SELECT k, c, v FROM sp_rows ORDER BY k"));
    ASSERT_TRUE(BindAll());
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
    IgnoreKeys();
    struct Row {
      const char *c;  // nullptr: NULL; "-": ignored
      const char *v;
      const char *expect;
    } rows[kRowset] = {
        {"11", "a", "11|a"},
        {nullptr, "a value of forty characters, exactly 40", "NULL|a value of forty characters, exactly 40"},
        {"33", nullptr, "33|NULL"},
        {"-", "d", "104|d"},
        {"55", "-", "55|v5"},
        {"66", "", "66|"},
    };
    for (SQLSETPOSIROW r = 1; r <= kRowset; ++r) {
      Set(static_cast<int>(r - 1), rows[r - 1].c, rows[r - 1].v);
      ASSERT_NO_FATAL_FAILURE(UpdateOk(r));
    }
    // Row 2 again: its compared values are those written (c NULL now).
    Set(1, "22", "b");
    ASSERT_NO_FATAL_FAILURE(UpdateOk(2));
    rows[1].expect = "22|b";
    // H2 and PostgreSQL keep '' apart from NULL.
    for (int k = 1; k <= static_cast<int>(kRowset); ++k) EXPECT_EQ(Other(k), rows[k - 1].expect) << "row " << k;
    EXPECT_EQ(Other(7), "107|v7");
    for (int i = 0; i < static_cast<int>(kRowset); ++i) kInd_[i] = cInd_[i] = vInd_[i] = 0;
    ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), "refresh"));
    for (int i = 0; i < static_cast<int>(kRowset); ++i) EXPECT_EQ(Shown(i), rows[i].expect) << "row " << i + 1;
    ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_CLOSE), "close"));
    ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_UNBIND), "unbind"));
  }
}

// Column c unbound between two updates, then bound again as text: the
// update in between leaves c alone, the one after writes the text's value.
TEST_P(SetPosReuseE2e, BoundColumnsChangeBetweenUpdates) {
  ASSERT_NO_FATAL_FAILURE(Rows(6));
  ASSERT_TRUE(Open(SQL_CONCUR_VALUES, "SELECT k, c, v FROM sp_rows ORDER BY k"));
  ASSERT_TRUE(BindAll());
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  IgnoreKeys();
  Set(0, "11", "a");
  ASSERT_NO_FATAL_FAILURE(UpdateOk(1));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_SLONG, nullptr, 0, nullptr), "unbind c"));
  Set(1, "22", "b");
  ASSERT_NO_FATAL_FAILURE(UpdateOk(2));
  char text[kRowset][12] = {};
  SQLLEN textInd[kRowset] = {};
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, text, sizeof text[0], textInd), "bind c as text"));
  std::snprintf(text[2], sizeof text[2], "%s", "333");
  textInd[2] = SQL_NTS;
  Set(2, "0", "c");
  ASSERT_NO_FATAL_FAILURE(UpdateOk(3));
  // Row 1 once more with the first column set: c as text now.
  std::snprintf(text[0], sizeof text[0], "%s", "111");
  textInd[0] = SQL_NTS;
  Set(0, "0", "aa");
  ASSERT_NO_FATAL_FAILURE(UpdateOk(1));
  EXPECT_EQ(Other(1), "111|aa");
  EXPECT_EQ(Other(2), "102|b");
  EXPECT_EQ(Other(3), "333|c");
  EXPECT_EQ(Other(4), "104|v4");
}

// The cursor closed and its statement executed again: the update goes to
// the row of the new execution. A new statement with v and c swapped in
// the select list: column 2 is v now, and the update writes v, not c.
TEST_P(SetPosReuseE2e, UpdateAfterCloseAndReexecute) {
  ASSERT_NO_FATAL_FAILURE(Rows(6));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES),
                                       0),
                        "concurrency"));
  ASSERT_TRUE(CheckStmt(
      SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
      "keyset-driven"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0),
                        "rowset size"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "status array"));
  ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, "SELECT k, c, v FROM sp_rows WHERE k > 2 ORDER BY k"), "prepare"));
  ASSERT_TRUE(BindAll());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("execution " + std::to_string(round + 1));
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "execute"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
    ASSERT_EQ(k_[0], 3);
    IgnoreKeys();
    Set(round, std::to_string(900 + round).c_str(), ("x" + std::to_string(round)).c_str());
    ASSERT_NO_FATAL_FAILURE(UpdateOk(static_cast<SQLSETPOSIROW>(round + 1)));
    ASSERT_TRUE(CheckStmt(SQLCloseCursor(stmt_), "close"));
  }
  EXPECT_EQ(Other(3), "900|x0");
  EXPECT_EQ(Other(4), "901|x1");

  ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_UNBIND), "unbind"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT k, v, c FROM sp_rows ORDER BY k"), "swapped select list"));
  char v[kRowset][41] = {};
  SQLLEN vInd[kRowset] = {};
  SQLINTEGER c[kRowset] = {};
  SQLLEN cInd[kRowset] = {};
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, k_, 0, kInd_), "bind k"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vInd), "bind v"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 3, SQL_C_SLONG, c, 0, cInd), "bind c"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  IgnoreKeys();
  std::snprintf(v[4], sizeof v[4], "%s", "swapped");
  vInd[4] = SQL_NTS;
  cInd[4] = SQL_COLUMN_IGNORE;
  ASSERT_NO_FATAL_FAILURE(UpdateOk(5));
  EXPECT_EQ(Other(5), "105|swapped");
}

// Another user changes row 1 between two updates of it by the cursor: the
// second is a conflict (SQL_SUCCESS_WITH_INFO, 01001, the row in error) and
// writes nothing; row 2 then updates as before, and row 1 after a refresh.
TEST_P(SetPosReuseE2e, ConflictStillReported) {
  ASSERT_NO_FATAL_FAILURE(Rows(6));
  ASSERT_TRUE(Open(SQL_CONCUR_VALUES, "SELECT k, c, v FROM sp_rows ORDER BY k"));
  ASSERT_TRUE(BindAll());
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  IgnoreKeys();
  Set(0, "11", "a");
  ASSERT_NO_FATAL_FAILURE(UpdateOk(1));
  ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE sp_rows SET c = 15 WHERE k = 1"));
  Set(0, "12", "a");
  EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01001");
  EXPECT_EQ(status_[0], SQL_ROW_ERROR);
  SQLLEN count = -1;
  ASSERT_TRUE(CheckStmt(SQLRowCount(stmt_, &count), "row count"));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Other(1), "15|a");
  Set(1, "22", "b");
  ASSERT_NO_FATAL_FAILURE(UpdateOk(2));
  EXPECT_EQ(Other(2), "22|b");
  ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), "refresh"));
  EXPECT_EQ(c_[0], 15);
  IgnoreKeys();
  Set(0, "13", "a");
  ASSERT_NO_FATAL_FAILURE(UpdateOk(1));
  EXPECT_EQ(Other(1), "13|a");
}

// A table whose stored values differ from what the application sends:
// NUMERIC(10,2) rounds, CHAR(5) pads. The cursor's next UPDATE of a row
// compares what the database stored, whether it read that back by the
// UPDATE itself or by a query of its own afterwards.
class SetPosStoredE2e : public KeysetRowsetE2e {
 protected:
  // Table sp_typed: k 1..n, n = k.25, ch "c<k>", v "v<k>".
  void Rows(int n) {
    ExecQuiet("DROP TABLE sp_typed");
    ASSERT_TRUE(Exec("CREATE TABLE sp_typed (k INTEGER NOT NULL PRIMARY KEY, n NUMERIC(10,2), ch CHAR(5), "
                     "v VARCHAR(20))"));
    for (int k = 1; k <= n; ++k) {
      const std::string s = std::to_string(k);
      ASSERT_TRUE(Exec("INSERT INTO sp_typed VALUES (" + s + ", " + s + ".25, 'c" + s + "', 'v" + s + "')"));
    }
  }
  void TearDown() override {
    if (otherStmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, otherStmt_);
    if (other_ != SQL_NULL_HDBC) {
      SQLDisconnect(other_);
      SQLFreeHandle(SQL_HANDLE_DBC, other_);
    }
    CloseAndDrop("sp_typed");
    E2eTest::TearDown();
  }
  // The keyset cursor with the four columns bound.
  bool Open(SQLULEN concurrency, const std::string &sql) {
    return KeysetRowsetE2e::Open(concurrency, sql) &&
           CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, k_, 0, kInd_), "bind k") &&
           CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, n_, sizeof n_[0], nInd_), "bind n") &&
           CheckStmt(SQLBindCol(stmt_, 3, SQL_C_CHAR, ch_, sizeof ch_[0], chInd_), "bind ch") &&
           CheckStmt(SQLBindCol(stmt_, 4, SQL_C_CHAR, v_, sizeof v_[0], vInd_), "bind v");
  }
  // One cell of rowset row i from text: nullptr NULL, "-" ignored.
  static void Put(char *buffer, size_t size, SQLLEN *ind, const char *text) {
    if (text == nullptr) {
      *ind = SQL_NULL_DATA;
    } else if (std::string(text) == "-") {
      *ind = SQL_COLUMN_IGNORE;
    } else {
      std::snprintf(buffer, size, "%s", text);
      *ind = SQL_NTS;
    }
  }
  void Set(int i, const char *n, const char *ch, const char *v) {
    kInd_[i] = SQL_COLUMN_IGNORE;
    Put(n_[i], sizeof n_[i], &nInd_[i], n);
    Put(ch_[i], sizeof ch_[i], &chInd_[i], ch);
    Put(v_[i], sizeof v_[i], &vInd_[i], v);
  }
  // Row k as another connection reads it: "n|[ch]|v", NULL as "NULL", ch
  // with its padding. The connection is opened at the first call and kept.
  std::string Stored(int k) {
    if (other_ == SQL_NULL_HDBC) {
      other_ = Connect();
      if (other_ == SQL_NULL_HDBC || !Check(SQLAllocHandle(SQL_HANDLE_STMT, other_, &otherStmt_), SQL_HANDLE_DBC,
                                            other_, "other statement"))
        return "<no connection>";
    }
    const std::string sql = "SELECT n, ch, v FROM sp_typed WHERE k = " + std::to_string(k);
    if (!Check(ExecDirect(otherStmt_, sql), SQL_HANDLE_STMT, otherStmt_, "other select")) return "<error>";
    std::string out;
    if (SQLFetch(otherStmt_) == SQL_SUCCESS) {
      for (SQLUSMALLINT c = 1; c <= 3; ++c) {
        char text[32] = {};
        SQLLEN ind = 0;
        (void)SQLGetData(otherStmt_, c, SQL_C_CHAR, text, sizeof text, &ind);
        const std::string cell = ind == SQL_NULL_DATA ? "NULL" : text;
        out += c == 1 ? cell : c == 2 ? "|[" + cell + "]|" : cell;
      }
    } else {
      out = "<none>";
    }
    (void)SQLFreeStmt(otherStmt_, SQL_CLOSE);
    return out;
  }
  // Rowset row i as the cursor shows it, in the same form.
  std::string Shown(int i) const {
    auto cell = [](const char *text, SQLLEN ind) { return ind == SQL_NULL_DATA ? std::string("NULL") : text; };
    return cell(n_[i], nInd_[i]) + "|[" + cell(ch_[i], chInd_[i]) + "]|" + cell(v_[i], vInd_[i]);
  }
  std::string State() { return FirstDiag(SQL_HANDLE_STMT, stmt_, GetParam().build).state; }

  SQLINTEGER k_[kRowset] = {};
  SQLLEN kInd_[kRowset] = {};
  char n_[kRowset][24] = {};
  SQLLEN nInd_[kRowset] = {};
  char ch_[kRowset][8] = {};
  SQLLEN chInd_[kRowset] = {};
  char v_[kRowset][24] = {};
  SQLLEN vInd_[kRowset] = {};
  SQLHDBC other_ = SQL_NULL_HDBC;      // another user's connection (Stored)
  SQLHSTMT otherStmt_ = SQL_NULL_HSTMT;
};

// Rows updated in turn and again, each column written, ignored, set to NULL
// and back, under every concurrency and over statements without a
// condition, with a condition on the key and with one on another column.
// After each update the other connection reads what the row holds, and a
// refresh of the rowset at the end shows the same; the next update of a row
// compares what was stored (1.005 stored as 1.01, "ab" as "ab   "), so it succeeds. Under
// values concurrency another user's change then makes the next update a
// conflict that writes nothing.
TEST_P(SetPosStoredE2e, NextUpdateComparesWhatWasStored) {
  struct Concurrency {
    const char *name;
    SQLULEN value;
  };
  const char *const statements[] = {
      "SELECT k, n, ch, v FROM sp_typed ORDER BY k",
      "SELECT k, n, ch, v FROM sp_typed WHERE k > 0 ORDER BY k",
      "SELECT k, n, ch, v FROM sp_typed WHERE n < 1000 OR n IS NULL ORDER BY k",
  };
  struct Step {
    int row;  // 1-based rowset row
    const char *n, *ch, *v;  // nullptr: NULL; "-": ignored
    const char *stored;      // the row afterwards, as Stored reads it
  };
  const Step steps[] = {
      {1, "1.005", "ab", "-", "1.01|[ab   ]|v1"},
      {2, nullptr, "-", "x", "NULL|[c2   ]|x"},
      {1, "-", "-", "y", "1.01|[ab   ]|y"},
      {2, "2.5", "-", "-", "2.50|[c2   ]|x"},
      {3, "3.333", "z", nullptr, "3.33|[z    ]|NULL"},
      {3, nullptr, "-", "back", "NULL|[z    ]|back"},
      {1, "-", "abcde", "-", "1.01|[abcde]|y"},
      {3, "0.1", nullptr, "-", "0.10|[NULL]|back"},
  };
  std::string last[4] = {"", "", "", "4.25|[c4   ]|v4"};
  for (const Concurrency &cc : {Concurrency{"values", SQL_CONCUR_VALUES}, Concurrency{"lock", SQL_CONCUR_LOCK},
                                Concurrency{"rowver", SQL_CONCUR_ROWVER}}) {
    for (const char *sql : statements) {
      SCOPED_TRACE(std::string(cc.name) + ": " + sql);
      ASSERT_NO_FATAL_FAILURE(Rows(8));
      ASSERT_TRUE(Open(cc.value, sql));
      ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
      for (const Step &step : steps) {
        SCOPED_TRACE("rowset row " + std::to_string(step.row) + " to " + step.stored);
        const int i = step.row - 1;
        Set(i, step.n, step.ch, step.v);
        status_[i] = 99;
        ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, static_cast<SQLSETPOSIROW>(step.row), SQL_UPDATE,
                                        SQL_LOCK_NO_CHANGE),
                              "setpos update"));
        SQLLEN count = -1;
        ASSERT_TRUE(CheckStmt(SQLRowCount(stmt_, &count), "row count"));
        EXPECT_EQ(count, 1);
        EXPECT_EQ(status_[i], SQL_ROW_UPDATED);
        EXPECT_EQ(Stored(step.row), step.stored);
      }
      EXPECT_EQ(Stored(4), "4.25|[c4   ]|v4");
      // A refresh of the rowset shows what each row holds now.
      for (int i = 0; i < static_cast<int>(kRowset); ++i) kInd_[i] = nInd_[i] = chInd_[i] = vInd_[i] = 0;
      ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), "refresh"));
      for (const Step &step : steps) last[step.row - 1] = step.stored;
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(k_[i], i + 1);
        EXPECT_EQ(Shown(i), last[i]) << "row " << i + 1;
      }
      if (cc.value == SQL_CONCUR_VALUES) {
        ASSERT_NO_FATAL_FAILURE(OtherExec("UPDATE sp_typed SET n = 7.77 WHERE k = 2"));
        Set(1, "-", "-", "lost");
        EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(State(), "01001");
        EXPECT_EQ(status_[1], SQL_ROW_ERROR);
        SQLLEN count = -1;
        ASSERT_TRUE(CheckStmt(SQLRowCount(stmt_, &count), "row count"));
        EXPECT_EQ(count, 0);
        EXPECT_EQ(Stored(2), "7.77|[c2   ]|x");
      }
      ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_CLOSE), "close"));
      ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_UNBIND), "unbind"));
    }
  }
}

// Under values concurrency a row that an update takes out of the cursor's
// condition keeps the values the cursor read: its next update finds no row
// that still holds them, a conflict that writes nothing. A row whose
// condition names only the key stays in, and its next update goes through.
TEST_P(SetPosStoredE2e, RowLeavingTheConditionKeepsItsReadValues) {
  ASSERT_NO_FATAL_FAILURE(Rows(4));
  ASSERT_TRUE(Open(SQL_CONCUR_VALUES, "SELECT k, n, ch, v FROM sp_typed WHERE n < 1000 ORDER BY k"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  Set(0, "5000", "-", "-");
  ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "update out of the condition"));
  EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
  Set(0, "-", "-", "again");
  EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01001");
  EXPECT_EQ(status_[0], SQL_ROW_ERROR);
  EXPECT_EQ(Stored(1), "5000.00|[c1   ]|v1");
  ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_CLOSE), "close"));

  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT k, n, ch, v FROM sp_typed WHERE k < 3 ORDER BY k"), "key condition"));
  ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  Set(1, "6000", "-", "-");
  ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "update"));
  Set(1, "-", "-", "again");
  ASSERT_TRUE(CheckStmt(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "update again"));
  EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
  EXPECT_EQ(Stored(2), "6000.00|[c2   ]|again");
}

INSTANTIATE_TEST_SUITE_P(Stored, SetPosStoredE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

INSTANTIATE_TEST_SUITE_P(Reuse, SetPosReuseE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
