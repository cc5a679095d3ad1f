// Output parameters of routines through the unixODBC Driver Manager: a call
// escape of a PostgreSQL function with OUT parameters and a CALL of a
// procedure with an INOUT parameter fill the application's buffers and
// indicators, and leave no result set behind; a call the JDBC driver cannot
// make fails, leaving the buffers as they were. HSQLDB's procedures with OUT
// and INOUT parameters, through the escape and through CALL; H2 and Derby
// keep their CALL of a function or system procedure with input parameters.
// Both builds. On PostgreSQL each call also goes through the PostgreSQL ODBC
// driver on the same server, and buffers, indicators and results must agree.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

// One bound parameter: the direction, the C type (SQL_C_SLONG or
// SQL_C_CHAR), the SQL type, the value sent (text; "" for an output) and
// the buffer and indicator expected after the call.
struct Param {
  SQLSMALLINT direction;
  SQLSMALLINT cType;
  SQLSMALLINT sqlType;
  const char *input;
  const char *output;  // the buffer afterwards, as text
  SQLLEN indicator;    // the indicator afterwards
};

struct CallCase {
  const char *name;
  Backend backend;
  const char *sql;
  std::vector<Param> params;
  SQLRETURN rc;         // of SQLExecDirect
  const char *state;    // first SQLSTATE when rc is SQL_ERROR
  SQLSMALLINT columns;  // result columns afterwards
  const char *first;    // first column of the first row when columns > 0
};

// The routines the cases call, per back end.
const std::vector<std::string> &Routines(Backend b) {
  static const std::vector<std::string> pg = {
      "CREATE OR REPLACE FUNCTION op_f(a int, OUT b int, OUT c text) AS $$ BEGIN b := a * 2; c := 'x' || a; END $$ "
      "LANGUAGE plpgsql",
      "CREATE OR REPLACE PROCEDURE op_p(INOUT x int) AS $$ BEGIN x := x + 10; END $$ LANGUAGE plpgsql",
      "CREATE OR REPLACE PROCEDURE op_p2(a int, INOUT x text) AS $$ BEGIN x := x || a; END $$ LANGUAGE plpgsql",
      "CREATE OR REPLACE PROCEDURE op_po(a int, OUT b int) AS $$ BEGIN b := a * 3; END $$ LANGUAGE plpgsql",
  };
  static const std::vector<std::string> hsqldb = {
      "CREATE PROCEDURE op_h(IN a INT, OUT b INT) BEGIN ATOMIC SET b = a * 2; END",
      "CREATE PROCEDURE op_hio(INOUT x INT) BEGIN ATOMIC SET x = x + 10; END",
  };
  static const std::vector<std::string> none;
  if (b == Backend::kPostgres) return pg;
  if (b == Backend::kHsqldb) return hsqldb;
  return none;
}

const std::vector<std::string> &Drops(Backend b) {
  static const std::vector<std::string> pg = {"DROP FUNCTION op_f(int)", "DROP PROCEDURE op_p(int)",
                                              "DROP PROCEDURE op_p2(int, text)", "DROP PROCEDURE op_po(int, int)"};
  static const std::vector<std::string> hsqldb = {"DROP PROCEDURE op_h", "DROP PROCEDURE op_hio"};
  static const std::vector<std::string> none;
  if (b == Backend::kPostgres) return pg;
  if (b == Backend::kHsqldb) return hsqldb;
  return none;
}

constexpr SQLSMALLINT kIn = SQL_PARAM_INPUT;
constexpr SQLSMALLINT kOut = SQL_PARAM_OUTPUT;
constexpr SQLSMALLINT kInOut = SQL_PARAM_INPUT_OUTPUT;

const std::vector<CallCase> &Cases() {
  static const std::vector<CallCase> cases = {
      {"FunctionOutParamsThroughTheEscape", Backend::kPostgres, "{call op_f(?, ?, ?)}",
       {{kIn, SQL_C_SLONG, SQL_INTEGER, "5", "5", 0},
        {kOut, SQL_C_SLONG, SQL_INTEGER, "", "10", 4},
        {kOut, SQL_C_CHAR, SQL_VARCHAR, "", "x5", 2}},
       SQL_SUCCESS, "", 0, nullptr},
      {"FunctionOutParamsAsText", Backend::kPostgres, "{call op_f(?, ?, ?)}",
       {{kIn, SQL_C_CHAR, SQL_INTEGER, "7", "7", SQL_NTS},
        {kOut, SQL_C_CHAR, SQL_INTEGER, "", "14", 2},
        {kOut, SQL_C_CHAR, SQL_VARCHAR, "", "x7", 2}},
       SQL_SUCCESS, "", 0, nullptr},
      {"ProcedureInOutThroughCall", Backend::kPostgres, "CALL op_p(?)",
       {{kInOut, SQL_C_SLONG, SQL_INTEGER, "1", "11", 4}}, SQL_SUCCESS, "", 0, nullptr},
      {"ProcedureInAndInOutThroughCall", Backend::kPostgres, "call op_p2(?, ?)",
       {{kIn, SQL_C_SLONG, SQL_INTEGER, "3", "3", 0}, {kInOut, SQL_C_CHAR, SQL_VARCHAR, "ab", "ab3", 3}},
       SQL_SUCCESS, "", 0, nullptr},
      {"ProcedureOutThroughCall", Backend::kPostgres, "CALL op_po(?, ?)",
       {{kIn, SQL_C_SLONG, SQL_INTEGER, "4", "4", 0}, {kOut, SQL_C_SLONG, SQL_INTEGER, "", "12", 4}},
       SQL_SUCCESS, "", 0, nullptr},
      // PostgreSQL's JDBC driver makes a call escape a function call, which
      // the server refuses for a procedure before running anything.
      {"ProcedureThroughTheEscapeIsRefused", Backend::kPostgres, "{call op_p(?)}",
       {{kInOut, SQL_C_SLONG, SQL_INTEGER, "1", "1", 0}}, SQL_ERROR, "42809", 0, nullptr},
      {"HsqldbOutThroughTheEscape", Backend::kHsqldb, "{call op_h(?, ?)}",
       {{kIn, SQL_C_SLONG, SQL_INTEGER, "21", "21", 0}, {kOut, SQL_C_SLONG, SQL_INTEGER, "", "42", 4}},
       SQL_SUCCESS, "", 0, nullptr},
      {"HsqldbOutThroughCall", Backend::kHsqldb, "CALL op_h(?, ?)",
       {{kIn, SQL_C_SLONG, SQL_INTEGER, "4", "4", 0}, {kOut, SQL_C_CHAR, SQL_INTEGER, "", "8", 1}},
       SQL_SUCCESS, "", 0, nullptr},
      {"HsqldbInOutThroughTheEscape", Backend::kHsqldb, "{call op_hio(?)}",
       {{kInOut, SQL_C_SLONG, SQL_INTEGER, "1", "11", 4}}, SQL_SUCCESS, "", 0, nullptr},
      {"HsqldbInOutThroughCall", Backend::kHsqldb, "CALL op_hio(?)",
       {{kInOut, SQL_C_SLONG, SQL_INTEGER, "5", "15", 4}}, SQL_SUCCESS, "", 0, nullptr},
      // Input parameters only: the back end's answer is what it was.
      {"H2CallOfAFunctionGivesItsResult", Backend::kH2, "CALL ABS(CAST(? AS INTEGER))",
       {{kIn, SQL_C_SLONG, SQL_INTEGER, "-6", "-6", 0}}, SQL_SUCCESS, "", 1, "6"},
      {"DerbySystemProcedureWithInputs", Backend::kDerby,
       "CALL SYSCS_UTIL.SYSCS_SET_DATABASE_PROPERTY('derby.op.probe', ?)",
       {{kIn, SQL_C_CHAR, SQL_VARCHAR, "on", "on", SQL_NTS}}, SQL_SUCCESS, "", 0, nullptr},
  };
  return cases;
}

// The buffers of one call: a 4-byte integer or 64 bytes of text per
// parameter, with its indicator.
struct Buffers {
  std::vector<SQLINTEGER> numbers;
  std::vector<std::vector<char>> texts;
  std::vector<SQLLEN> indicators;

  explicit Buffers(const std::vector<Param> &params)
      : numbers(params.size(), 0), texts(params.size(), std::vector<char>(64, '\0')), indicators(params.size(), 0) {
    for (size_t i = 0; i < params.size(); ++i) {
      const Param &p = params[i];
      if (p.direction == kOut) {
        numbers[i] = -1;
        strcpy(texts[i].data(), "untouched");
        indicators[i] = -7;
      } else if (p.cType == SQL_C_SLONG) {
        numbers[i] = atoi(p.input);
      } else {
        strcpy(texts[i].data(), p.input);
        indicators[i] = SQL_NTS;
      }
    }
  }
  std::string Value(const std::vector<Param> &params, size_t i) const {
    return params[i].cType == SQL_C_SLONG ? std::to_string(numbers[i]) : std::string(texts[i].data());
  }
};

class OutParams : public E2eTest {
 protected:

  // Binds the case's parameters to b on st and runs the call; its result.
  SQLRETURN Call(SQLHSTMT st, const CallCase &c, Buffers *b) {
    for (size_t i = 0; i < c.params.size(); ++i) {
      const Param &p = c.params[i];
      void *data = p.cType == SQL_C_SLONG ? static_cast<void *>(&b->numbers[i]) : b->texts[i].data();
      const SQLLEN length = p.cType == SQL_C_SLONG ? 0 : static_cast<SQLLEN>(b->texts[i].size());
      if (!Check(SQLBindParameter(st, static_cast<SQLUSMALLINT>(i + 1), p.direction, p.cType, p.sqlType, 20, 0, data,
                                  length, &b->indicators[i]),
                 SQL_HANDLE_STMT, st, "SQLBindParameter")) {
        return SQL_ERROR;
      }
    }
    return ExecDirect(st, c.sql);
  }
};

// In autocommit and outside it, where a refused call is refused before it
// runs, with its own error rather than that of an aborted transaction.
TEST_P(OutParams, OutputBuffersAreFilled) {
  for (const std::string &sql : Drops(backend())) ExecQuiet(sql);
  for (const std::string &sql : Routines(backend())) ASSERT_TRUE(Exec(sql)) << sql;
  for (const bool autocommit : {true, false}) {
    SCOPED_TRACE(autocommit ? "autocommit" : "manual commit");
    const SQLULEN mode = autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    ASSERT_TRUE(CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(mode), 0),
                         "SQL_ATTR_AUTOCOMMIT"));
    for (const CallCase &c : Cases()) {
      if (c.backend != backend()) continue;
      SCOPED_TRACE(c.name);
      Buffers b(c.params);
      const SQLRETURN rc = Call(stmt_, c, &b);
      EXPECT_EQ(rc, c.rc) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      if (rc == SQL_ERROR) {
        EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, c.state);
      }
      for (size_t i = 0; i < c.params.size(); ++i) {
        SCOPED_TRACE("parameter " + std::to_string(i + 1));
        EXPECT_EQ(b.Value(c.params, i), c.params[i].output);
        EXPECT_EQ(b.indicators[i], c.params[i].indicator);
      }
      SQLSMALLINT columns = -1;
      if (rc != SQL_ERROR) {
        EXPECT_TRUE(CheckStmt(SQLNumResultCols(stmt_, &columns), "SQLNumResultCols"));
        EXPECT_EQ(columns, c.columns);
      }
      if (rc != SQL_ERROR && c.first != nullptr) {
        ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch"));
        char first[64] = {};
        SQLLEN ind = 0;
        EXPECT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_CHAR, first, sizeof first, &ind), "SQLGetData"));
        EXPECT_STREQ(first, c.first);
      }
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
      if (!autocommit) {
        EXPECT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), "rollback"));
      }
    }
  }
  ASSERT_TRUE(CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                       "autocommit on"));
  for (const std::string &sql : Drops(backend())) ExecQuiet(sql);
}

// The same calls through the PostgreSQL ODBC driver leave the same buffers,
// indicators and return codes. Allowed difference: that driver also hands
// out the routine's row of output values as a result set; ODBC returns
// output parameters in the bound buffers and asks for no result set of them.
TEST_P(OutParams, PostgresqlOdbcDriverAgrees) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "the PostgreSQL ODBC driver compares on PostgreSQL only";
  for (const std::string &sql : Drops(backend())) ExecQuiet(sql);
  for (const std::string &sql : Routines(backend())) ASSERT_TRUE(Exec(sql)) << sql;
  VersionedConnection oracle;
  ASSERT_TRUE(ConnectPostgresOdbc("", &oracle));
  const SQLHSTMT theirs = oracle.stmt;
  for (const CallCase &c : Cases()) {
    if (c.backend != backend()) continue;
    SCOPED_TRACE(c.name);
    Buffers ours(c.params);
    Buffers expected(c.params);
    const SQLRETURN ourRc = Call(stmt_, c, &ours);
    const SQLRETURN theirRc = Call(theirs, c, &expected);
    EXPECT_EQ(ourRc, theirRc) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build)
                              << Diagnostics(SQL_HANDLE_STMT, theirs, target().build);
    if (ourRc == SQL_ERROR && theirRc == SQL_ERROR) {
      EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state,
                FirstDiag(SQL_HANDLE_STMT, theirs, target().build).state);
    }
    for (size_t i = 0; i < c.params.size(); ++i) {
      SCOPED_TRACE("parameter " + std::to_string(i + 1));
      EXPECT_EQ(ours.Value(c.params, i), expected.Value(c.params, i));
      EXPECT_EQ(ours.indicators[i], expected.indicators[i]);
    }
    for (SQLHSTMT st : {stmt_, theirs}) {
      SQLFreeStmt(st, SQL_CLOSE);
      SQLFreeStmt(st, SQL_RESET_PARAMS);
    }
  }
  for (const std::string &sql : Drops(backend())) ExecQuiet(sql);
}

INSTANTIATE_TEST_SUITE_P(Calls, OutParams, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
