// Statements and values exactly as the application sent them and as the back
// end stored them, through the unixODBC Driver Manager: transactions in
// autocommit mode, row counts of searched UPDATE and DELETE, numerics read as
// text, binary into character parameters, parameter markers beside back-end
// literals, and the error a failing statement really raised. Runs on H2 and
// PostgreSQL, both builds; cases that only one back end can show say so.
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

class Exactness : public E2eTest {
 protected:
  bool pg() const { return backend() == Backend::kPostgres; }

  bool SetAutocommit(bool on) {
    return CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                      reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
                    on ? "autocommit on" : "autocommit off");
  }
};

// With autocommit on, commit and rollback succeed and change nothing, on the
// connection and through the environment.
TEST_P(Exactness, EndTranInAutocommitSucceeds) {
  ExecQuiet("DROP TABLE ex_tx");
  ASSERT_TRUE(Exec("CREATE TABLE ex_tx (k INT)"));
  ASSERT_TRUE(Exec("INSERT INTO ex_tx VALUES (1)"));
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS)
      << Diagnostics(SQL_HANDLE_DBC, dbc_, target().build);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS)
      << Diagnostics(SQL_HANDLE_DBC, dbc_, target().build);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, SQL_ROLLBACK), SQL_SUCCESS)
      << Diagnostics(SQL_HANDLE_ENV, env_, target().build);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ex_tx"), "1");  // the rollback undid nothing
  // Off again, a rollback still undoes.
  ASSERT_TRUE(SetAutocommit(false));
  ASSERT_TRUE(Exec("INSERT INTO ex_tx VALUES (2)"));
  ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), "rollback"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ex_tx"), "1");
  ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit"));
  ASSERT_TRUE(SetAutocommit(true));
  Exec("DROP TABLE ex_tx");
}

// ODBC 3: a searched UPDATE or DELETE that touches no row answers
// SQL_NO_DATA, with a row count of 0; one that touches rows, SQL_SUCCESS. An
// ODBC 2 application gets SQL_SUCCESS either way.
TEST_P(Exactness, SearchedChangeTouchingNoRowIsNoData) {
  ExecQuiet("DROP TABLE ex_nd");
  ASSERT_TRUE(Exec("CREATE TABLE ex_nd (k INT, v VARCHAR(10))"));
  ASSERT_TRUE(Exec("INSERT INTO ex_nd VALUES (1, 'a')"));
  struct Case {
    const char *sql;
    SQLRETURN rc;
    SQLLEN rows;
  };
  const Case cases[] = {
      {"UPDATE ex_nd SET v = 'b' WHERE k = 99", SQL_NO_DATA, 0},
      {"  delete from ex_nd where k = 99", SQL_NO_DATA, 0},
      {"UPDATE ex_nd SET v = 'b' WHERE k = 1", SQL_SUCCESS, 1},
      {"INSERT INTO ex_nd SELECT k, v FROM ex_nd WHERE k = 99", SQL_SUCCESS, 0},
      {"DELETE FROM ex_nd WHERE k = 1", SQL_SUCCESS, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ExecDirect(stmt_, c.sql), c.rc) << c.sql << "\n" << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    SQLLEN rows = -7;
    EXPECT_TRUE(CheckStmt(SQLRowCount(stmt_, &rows), "SQLRowCount"));
    EXPECT_EQ(rows, c.rows) << c.sql;
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  // Prepared with a parameter: each execution answers for itself.
  ASSERT_TRUE(Exec("INSERT INTO ex_nd VALUES (2, 'c')"));
  ASSERT_TRUE(Prepare("DELETE FROM ex_nd WHERE k = ?"));
  SQLINTEGER key = 3;
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                        "SQLBindParameter"));
  EXPECT_EQ(SQLExecute(stmt_), SQL_NO_DATA) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
  key = 2;
  EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);

  // An ODBC 2 application keeps SQL_SUCCESS.
  {
    VersionedConnection odbc2;
    ASSERT_TRUE(ConnectAs(SQL_OV_ODBC2, &odbc2));
    EXPECT_EQ(ExecDirect(odbc2.stmt, "UPDATE ex_nd SET v = 'b' WHERE k = 99"), SQL_SUCCESS)
        << Diagnostics(SQL_HANDLE_STMT, odbc2.stmt, target().build);
    SQLLEN rows = -7;
    EXPECT_EQ(SQLRowCount(odbc2.stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 0);
  }
  Exec("DROP TABLE ex_nd");
}

// DECIMAL and NUMERIC read as character data are plain decimal text with
// the value's scale, however often the statement ran (PostgreSQL's JDBC
// driver moves to a server-side statement after five executions, and its
// text then came with an exponent).
TEST_P(Exactness, NumericAsTextIsPlainOnEveryExecution) {
  struct Case {
    const char *sql;
    const char *text;
  };
  const std::vector<Case> cases =
      pg() ? std::vector<Case>{{"SELECT CAST('0.0000000770' AS numeric), CAST(? AS int)", "0.0000000770"},
                               {"SELECT CAST('-12345678901234567890.5' AS numeric), CAST(? AS int)",
                                "-12345678901234567890.5"},
                               {"SELECT CAST('1E+5' AS numeric(10,0)), CAST(? AS int)", "100000"}}
           : std::vector<Case>{{"SELECT CAST('0.0000000770' AS DECIMAL(20,10)), CAST(? AS INT)", "0.0000000770"},
                               {"SELECT CAST(1E+5 AS DECIMAL(10,0)), CAST(? AS INT)", "100000"}};
  for (const Case &c : cases) {
    ASSERT_TRUE(Prepare(c.sql));
    SQLINTEGER one = 1;
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &one, 0, nullptr),
                          "SQLBindParameter"));
    for (int run = 1; run <= 8; ++run) {
      ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "SQLExecute"));
      ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch"));
      SQLCHAR buf[64] = {};
      SQLLEN ind = 0;
      ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind), "SQLGetData"));
      EXPECT_STREQ(reinterpret_cast<char *>(buf), c.text) << c.sql << ", execution " << run;
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
}

// C binary data bound to a character parameter is stored as its bytes, not
// as their hexadecimal text.
TEST_P(Exactness, BinaryIntoCharacterParameterIsItsBytes) {
  ExecQuiet("DROP TABLE ex_bin");
  ASSERT_TRUE(Exec(std::string("CREATE TABLE ex_bin (k INT, v VARCHAR(20), t ") + (pg() ? "TEXT" : "CLOB") + ")"));
  ASSERT_TRUE(Prepare("INSERT INTO ex_bin VALUES (1, ?, ?)"));
  char bytes[] = {'a', 'b', 'c'};
  char longBytes[] = {'x', 'y', 'z', '!'};
  SQLLEN length = sizeof bytes;
  SQLLEN longLength = sizeof longBytes;
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARCHAR, 20, 0, bytes,
                                         sizeof bytes, &length),
                        "SQLBindParameter(VARCHAR)"));
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARCHAR, 1000, 0,
                                         longBytes, sizeof longBytes, &longLength),
                        "SQLBindParameter(LONGVARCHAR)"));
  ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "SQLExecute"));
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  EXPECT_EQ(Scalar("SELECT v FROM ex_bin WHERE k = 1"), "abc");
  EXPECT_EQ(Scalar("SELECT t FROM ex_bin WHERE k = 1"), "xyz!");
  Exec("DROP TABLE ex_bin");
}

// PostgreSQL's dollar-quoted bodies and E'...' strings are literals to the
// marker scan: a "?" or an apostrophe inside them is text.
TEST_P(Exactness, MarkersBesideBackendLiterals) {
  if (!pg()) GTEST_SKIP() << "dollar quotes and E'' strings are PostgreSQL's";
  ASSERT_TRUE(Exec("CREATE OR REPLACE FUNCTION ex_fn(i int) RETURNS text AS $body$ "
                   "SELECT 'it''s ' || i::text || ' ?' $body$ LANGUAGE sql"));
  ASSERT_TRUE(Prepare("SELECT $$a ? b$$, E'c\\'?', ex_fn(?)"));
  SQLSMALLINT count = -1;
  ASSERT_TRUE(CheckStmt(SQLNumParams(stmt_, &count), "SQLNumParams"));
  EXPECT_EQ(count, 1);
  SQLINTEGER seven = 7;
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &seven, 0, nullptr),
                        "SQLBindParameter"));
  ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "SQLExecute"));
  ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch"));
  const char *expected[] = {"a ? b", "c'?", "it's 7 ?"};
  for (SQLUSMALLINT c = 1; c <= 3; ++c) {
    SQLCHAR buf[64] = {};
    SQLLEN ind = 0;
    ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, c, SQL_C_CHAR, buf, sizeof buf, &ind), "SQLGetData"));
    EXPECT_STREQ(reinterpret_cast<char *>(buf), expected[c - 1]) << "column " << c;
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  Exec("DROP FUNCTION ex_fn(int)");
}

// A statement the back end refuses reports the back end's own error, even
// when describing it before execution is what fails (PostgreSQL then aborts
// the transaction, and an execution would only report 25P02); describing
// goes on working for the connection's next statements.
TEST_P(Exactness, FailingDescribeReportsTheRealError) {
  ExecQuiet("DROP TABLE ex_te");
  ASSERT_TRUE(Exec("CREATE TABLE ex_te (i INT)"));
  ASSERT_TRUE(SetAutocommit(false));
  // The first error of each statement is its own: a literal the column
  // cannot take, also where describing the statement is what meets it.
  SQLINTEGER one = 1;
  for (const char *sql : {"INSERT INTO ex_te VALUES ('fail1')", "SELECT i FROM ex_te WHERE i = 'fail1' OR i = ?"}) {
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &one, 0, nullptr),
                          "SQLBindParameter"));
    EXPECT_EQ(ExecDirect(stmt_, sql), SQL_ERROR) << sql;
    const Diag d = FirstDiag(SQL_HANDLE_STMT, stmt_, target().build);
    if (pg()) {
      EXPECT_EQ(d.state, "22P02") << sql << ": " << d.message;
    } else {
      EXPECT_EQ(d.state.substr(0, 2), "22") << sql << ": " << d.message;
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), "rollback"));
    // Describing before execution still works: the result's columns are
    // known after the prepare alone.
    ASSERT_TRUE(Prepare("SELECT i, i + 1 AS j FROM ex_te WHERE i = ?"));
    SQLSMALLINT columns = -1;
    ASSERT_TRUE(CheckStmt(SQLNumResultCols(stmt_, &columns), "SQLNumResultCols"));
    EXPECT_EQ(columns, 2) << "after " << sql;
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  ASSERT_TRUE(SetAutocommit(true));
  Exec("DROP TABLE ex_te");
}

// Conversions on reading with ODBC's SQLSTATEs: text that is no GUID read
// as SQL_C_GUID is 22018; an integer has no GUID or time form (07006); date
// text reads as a date or a timestamp.
TEST_P(Exactness, ReadConversionsAnswerOdbcStates) {
  struct Case {
    const char *name;
    const char *sql;
    SQLSMALLINT cType;
    const char *state;  // "" for success
  };
  const Case cases[] = {
      {"TextAsGuid", "SELECT CAST('not a guid' AS VARCHAR(40))", SQL_C_GUID, "22018"},
      {"ShapedTextWithBadDigitsAsGuid", "SELECT CAST('zzzzzzzz-0000-0000-0000-000000000000' AS VARCHAR(40))",
       SQL_C_GUID, "22018"},
      {"GuidTextAsGuid", "SELECT CAST('0a1b2c3d-0000-0000-0000-000000000001' AS VARCHAR(40))", SQL_C_GUID, ""},
      {"IntegerAsGuid", "SELECT CAST(7 AS INTEGER)", SQL_C_GUID, "07006"},
      {"BigintAsGuid", "SELECT CAST(7 AS BIGINT)", SQL_C_GUID, "07006"},
      {"IntegerAsTime", "SELECT CAST(7 AS INTEGER)", SQL_C_TYPE_TIME, "07006"},
      {"BigintAsTime", "SELECT CAST(7 AS BIGINT)", SQL_C_TYPE_TIME, "07006"},
      // Date text converts to a date or a timestamp; a time has no date
      // part to take (ODBC: 22018).
      {"DateTextAsDate", "SELECT CAST('2011-02-13' AS VARCHAR(20))", SQL_C_TYPE_DATE, ""},
      {"DateTextAsTimestamp", "SELECT CAST('2011-02-13' AS VARCHAR(20))", SQL_C_TYPE_TIMESTAMP, ""},
      {"DateTextAsTime", "SELECT CAST('2011-02-13' AS VARCHAR(20))", SQL_C_TYPE_TIME, "22018"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, c.sql), c.sql));
    ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch"));
    unsigned char buf[64] = {};
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(stmt_, 1, c.cType, buf, sizeof buf, &ind);
    if (c.state[0] == '\0') {
      EXPECT_EQ(rc, SQL_SUCCESS) << c.name << "\n" << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    } else {
      EXPECT_EQ(rc, SQL_ERROR) << c.name;
      EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, c.state) << c.name;
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

// Output parameters are registered with the type the back end gives them
// and converted to the application's C type as a column's value would be,
// whatever SQL type the application bound them with (PostgreSQL's JDBC
// driver refuses a registration, or a typed getter, of another type).
// PostgreSQL only: H2 answers a call with a result, not with outputs.
TEST_P(Exactness, OutputParametersTakeTheBackEndsType) {
  if (!pg()) GTEST_SKIP() << "H2 delivers a call's value as a result";
  ASSERT_TRUE(Exec("CREATE OR REPLACE FUNCTION ex_twice(INOUT x int) AS $$ BEGIN x := x * 2; END $$ "
                   "LANGUAGE plpgsql"));
  struct Case {
    const char *sql;  // the output (or input/output) is the only marker
    SQLSMALLINT ioType;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    const char *input;     // text of an input/output value
    const char *expected;  // the output as text (null: only its start, "PostgreSQL")
  };
  const Case cases[] = {
      {"{? = call length('foo')}", SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_CHAR, "", "3"},
      {"{? = call length('foo')}", SQL_PARAM_OUTPUT, SQL_C_SSHORT, SQL_VARCHAR, "", "3"},
      {"{? = call length('foo')}", SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, "", "3"},
      {"{call ex_twice(?)}", SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_INTEGER, "21", "42"},
      {"{call ex_twice(?)}", SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, "-4", "-8"},
      {"{? = call abs(-0.0000000770)}", SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, "", "0.0000000770"},
      {" { ?= call abs(-10.5)}", SQL_PARAM_OUTPUT, SQL_C_SSHORT, SQL_SMALLINT, "", "10"},
      {"{? = call version()}", SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_INTEGER, "", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " as C type " + std::to_string(c.cType));
    SQLHSTMT st = SQL_NULL_HSTMT;
    ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st), "SQLAllocHandle"));
    SQLCHAR text[64] = {};
    SQLSMALLINT small = -1;
    SQLDOUBLE real = -1;
    SQLLEN ind = 0;
    void *out = text;
    if (c.cType == SQL_C_SSHORT) out = &small;
    if (c.cType == SQL_C_DOUBLE) out = &real;
    if (c.ioType == SQL_PARAM_INPUT_OUTPUT) {
      strcpy(reinterpret_cast<char *>(text), c.input);
      ind = SQL_NTS;
    }
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(c.sql)), SQL_NTS), SQL_SUCCESS)
        << Diagnostics(SQL_HANDLE_STMT, st, target().build);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(st, 1, c.ioType, c.cType, c.sqlType, 20, 0, out, sizeof text, &ind)));
    // Run twice: the second execution registers from the description again.
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(st))) << Diagnostics(SQL_HANDLE_STMT, st, target().build);
      std::string got;
      if (c.cType == SQL_C_CHAR) got = reinterpret_cast<char *>(text);
      if (c.cType == SQL_C_SSHORT) got = std::to_string(small);
      if (c.cType == SQL_C_DOUBLE) got = std::to_string(static_cast<int>(real));
      if (c.expected == nullptr) {
        EXPECT_EQ(got.substr(0, 10), "PostgreSQL") << "execution " << run;
      } else {
        EXPECT_EQ(got, c.expected) << "execution " << run;
      }
      if (c.cType == SQL_C_CHAR && c.expected != nullptr) {
        EXPECT_EQ(ind, static_cast<SQLLEN>(strlen(c.expected)));
      }
      if (c.ioType == SQL_PARAM_INPUT_OUTPUT) {
        strcpy(reinterpret_cast<char *>(text), c.input);
        ind = SQL_NTS;
      }
      SQLFreeStmt(st, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  // Text that is no number, into a number: 22018, as for a column.
  ASSERT_TRUE(Exec("CREATE OR REPLACE FUNCTION ex_word(INOUT w text) AS $$ BEGIN w := w || '!'; END $$ "
                   "LANGUAGE plpgsql"));
  ASSERT_TRUE(Prepare("{call ex_word(?)}"));
  SQLINTEGER number = 5;
  SQLLEN ind = 0;
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_VARCHAR, 10, 0, &number,
                                         0, &ind),
                        "SQLBindParameter"));
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "22018");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  Exec("DROP FUNCTION ex_word(text)");
  Exec("DROP FUNCTION ex_twice(int)");
}

// A statement that returns rows for each parameter set hands out every
// set's rows, in order, one result per set through SQLMoreResults (as
// SQL_PARAM_ARRAY_SELECTS says), in autocommit and outside it (where
// statements that return no rows go as one batch). PostgreSQL with DELETE
// ... RETURNING; H2 with its form of it, a SELECT from the deleted rows.
TEST_P(Exactness, EveryParameterSetsRowsComeBack) {
  SQLUINTEGER selects = 0;
  ASSERT_TRUE(CheckDbc(SQLGetInfo(dbc_, SQL_PARAM_ARRAY_SELECTS, &selects, sizeof selects, nullptr), "SQLGetInfo"));
  EXPECT_EQ(selects, static_cast<SQLUINTEGER>(SQL_PAS_BATCH));
  const std::string sql = pg() ? "DELETE FROM ex_ret WHERE k = ? RETURNING v"
                               : "SELECT v FROM OLD TABLE (DELETE FROM ex_ret WHERE k = ?)";
  for (const bool autocommit : {true, false}) {
    SCOPED_TRACE(autocommit ? "autocommit" : "manual commit");
    ExecQuiet("DROP TABLE ex_ret");
    ASSERT_TRUE(Exec("CREATE TABLE ex_ret (k INT, v VARCHAR(10))"));
    ASSERT_TRUE(Exec("INSERT INTO ex_ret VALUES (1, 'a'), (2, 'b'), (2, 'bb'), (3, 'c'), (4, 'd')"));
    ASSERT_TRUE(SetAutocommit(autocommit));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0),
                          "SQL_ATTR_PARAMSET_SIZE"));
    SQLINTEGER keys[3] = {1, 2, 3};
    SQLUSMALLINT status[3] = {99, 99, 99};
    SQLULEN processed = 0;
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, status, 0), "status array"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), "processed"));
    ASSERT_TRUE(Prepare(sql));
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0,
                                           nullptr),
                          "SQLBindParameter"));
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "SQLExecute"));
    std::vector<std::string> results;  // each result's rows, joined by ","
    SQLRETURN more = SQL_SUCCESS;
    for (int result = 0; result < 5 && SQL_SUCCEEDED(more); ++result) {
      std::string rows;
      while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
        SQLCHAR buf[16] = {};
        SQLLEN ind = 0;
        EXPECT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind), "SQLGetData"));
        rows += (rows.empty() ? "" : ",") + std::string(reinterpret_cast<char *>(buf));
      }
      results.push_back(rows);
      more = SQLMoreResults(stmt_);
    }
    EXPECT_EQ(more, SQL_NO_DATA) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    // 'b' and 'bb' come in the order the back end deletes them.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], "a");
    EXPECT_TRUE(results[1] == "b,bb" || results[1] == "bb,b") << results[1];
    EXPECT_EQ(results[2], "c");
    EXPECT_EQ(processed, 3u);
    for (SQLUSMALLINT s : status) EXPECT_EQ(s, SQL_PARAM_SUCCESS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0),
                          "SQL_ATTR_PARAMSET_SIZE 1"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0), "no status array"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0), "no processed"));
    if (!autocommit) {
      ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit"));
    }
    ASSERT_TRUE(SetAutocommit(true));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ex_ret"), "1");
  }
  // Closing the cursor after the first set's rows gives up the other sets'
  // rows, not their changes.
  ExecQuiet("DROP TABLE ex_ret");
  ASSERT_TRUE(Exec("CREATE TABLE ex_ret (k INT, v VARCHAR(10))"));
  ASSERT_TRUE(Exec("INSERT INTO ex_ret VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0),
                        "SQL_ATTR_PARAMSET_SIZE"));
  SQLINTEGER keys[3] = {1, 2, 3};
  ASSERT_TRUE(Prepare(sql));
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr),
                        "SQLBindParameter"));
  ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "SQLExecute"));
  ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_CLOSE), "close"));
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0),
                        "SQL_ATTR_PARAMSET_SIZE 1"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ex_ret"), "1");
  Exec("DROP TABLE ex_ret");
}

INSTANTIATE_TEST_SUITE_P(Exact, Exactness, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
