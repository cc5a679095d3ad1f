// The main road through the unixODBC Driver Manager, the in-process Java VM
// and real JDBC drivers: connect, create, insert with bound parameters,
// select with bound columns, block fetch, SQLGetData in pieces,
// transactions, errors, several connections at once and process exit.
// Each behaviour runs on every back end and both driver builds (see
// e2e_harness.h). The whole program is one process and so one Java VM
// configuration; CTest runs it once plainly and once under -Xcheck:jni.
//
// Called as "road_e2e_test --exit-while-connected <DSN> <fd>" it connects,
// writes one byte on fd and exits without disconnecting (the child of
// ExitWhileConnectedEndsPromptly).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/e2e/e2e_harness.h"

// POSIX leaves it to the program to declare environ. The exit test hands it to posix_spawn, so the
// child runs with the same environment as its parent.
extern char **environ;

namespace e2e {
namespace {

// main sets this before any test runs. It is not const because the exit test puts its data() into
// an argv array of writable pointers.
std::string g_self;  // this program, for the exit child

// ---------------------------------------------------------------------------
// Values: one text form per C type, so an expectation is a short string.

struct TypeRow {
  const char *name;       // test row name
  const char *column;     // column type in CREATE TABLE (all four back ends)
  SQLSMALLINT c_type;     // C type bound both ways; SQL_C_CHAR text becomes SQL_C_WCHAR in the Unicode build
  SQLSMALLINT sql_type;   // parameter SQL type
  SQLULEN column_size;    // parameter column size
  SQLSMALLINT digits;     // parameter decimal digits
  // The round-trip test compares this with Render's output by plain string equality, so it must be
  // spelled exactly as Render prints it: 17 significant digits for a double, six fraction digits
  // for a timestamp. The bigint 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour
  // through one would come back ending in 992.
  const char *value;      // the value in its text form
};

// A character outside the BMP (U+1F600) and Latin-1 text in the varchar rows.
const TypeRow kTypeRows[] = {
    {"int", "int", SQL_C_SLONG, SQL_INTEGER, 10, 0, "-2147483647"},
    {"bigint", "bigint", SQL_C_SBIGINT, SQL_BIGINT, 19, 0, "9007199254740993"},
    {"double", "double precision", SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, "3.1415926535897931"},
    {"decimal", "decimal(12,2)", SQL_C_CHAR, SQL_DECIMAL, 12, 2, "-1234567890.12"},
    {"varchar_latin", "varchar(40)", SQL_C_CHAR, SQL_VARCHAR, 40, 0, "\xC3\xA9t\xC3\xA9 na\xC3\xAFve"},
    {"varchar_astral", "varchar(40)", SQL_C_CHAR, SQL_VARCHAR, 40, 0, "smile \xF0\x9F\x98\x80 end"},
    {"date", "date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, "2024-02-29"},
    {"timestamp", "timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, "2024-02-29 13:45:07.123456"},
};

// A bound value: the buffer for one C type, filled from or rendered to text.
struct Value {
  SQLINTEGER i32 = 0;
  SQLBIGINT i64 = 0;
  double dbl = 0;
  SQL_DATE_STRUCT date{};
  SQL_TIMESTAMP_STRUCT ts{};
  char text[256] = {};
  SQLWCHAR wtext[256] = {};
  // On input this is the byte length of a text value or SQL_NULL_DATA; on output it is what the
  // driver reports for the fetched column. Render relies on it for both NULL and text length.
  SQLLEN ind = 0;

  // The buffer and its length for a C type.
  SQLPOINTER Buffer(SQLSMALLINT c) {
    // The pointer returned lies inside this object, and ODBC reads or writes it later, at
    // SQLExecute or SQLFetch. A Value must therefore stay alive and in place for as long as it is
    // bound.
    switch (c) {
      case SQL_C_SLONG: return &i32;
      case SQL_C_SBIGINT: return &i64;
      case SQL_C_DOUBLE: return &dbl;
      case SQL_C_TYPE_DATE: return &date;
      case SQL_C_TYPE_TIMESTAMP: return &ts;
      case SQL_C_WCHAR: return wtext;
      default: return text;
    }
  }
  static SQLLEN Length(SQLSMALLINT c) {
    // The result is in bytes, not characters, so the wide buffer counts each of its 256 units at
    // full SQLWCHAR size. Fixed-size C types give 0 because ODBC ignores the buffer length for
    // them.
    return c == SQL_C_WCHAR ? sizeof(SQLWCHAR) * 256 : c == SQL_C_CHAR ? 256 : 0;
  }

  void Fill(SQLSMALLINT c, const std::string &v) {
    // Clears a SQL_NULL_DATA left by an earlier use; the two text cases then replace the 0 with
    // their byte length.
    ind = 0;
    switch (c) {
      case SQL_C_SLONG: i32 = std::stoi(v); break;
      case SQL_C_SBIGINT: i64 = std::stoll(v); break;
      case SQL_C_DOUBLE: dbl = std::stod(v); break;
      case SQL_C_TYPE_DATE:
        // The ODBC date struct has a signed 16-bit year but unsigned month and day, hence %hd next
        // to %hu.
        sscanf(v.c_str(), "%hd-%hu-%hu", &date.year, &date.month, &date.day);
        break;
      case SQL_C_TYPE_TIMESTAMP: {
        unsigned micros = 0;
        sscanf(v.c_str(), "%hd-%hu-%hu %hu:%hu:%hu.%u", &ts.year, &ts.month, &ts.day, &ts.hour, &ts.minute,
               &ts.second, &micros);
        // The ODBC fraction field counts nanoseconds, so ".123456" is read as 123456 and stored as
        // 123456000. The text must carry all six digits: ".5" would be read as 5 microseconds, not
        // half a second.
        ts.fraction = micros * 1000;
        break;
      }
      case SQL_C_WCHAR: {
        // The text must widen to at most 255 units, which leaves room for the terminator. The
        // indicator is set in bytes, without the terminator: eight two-byte units give 16.
        auto w = Widen(v);
        std::copy(w.begin(), w.end(), wtext);
        wtext[w.size()] = 0;
        ind = static_cast<SQLLEN>(w.size() * sizeof(SQLWCHAR));
        break;
      }
      default:
        snprintf(text, sizeof text, "%s", v.c_str());
        // The length excludes the terminator, so "-1234567890.12" gives 14. The text must be
        // shorter than the 256-byte buffer for this count to match what was copied.
        ind = static_cast<SQLLEN>(v.size());
    }
  }

  std::string Render(SQLSMALLINT c) const {
    // This has to come first: SQL_NULL_DATA is negative, and the text cases below would turn it
    // into a huge length.
    if (ind == SQL_NULL_DATA) return "NULL";
    char buf[64];
    switch (c) {
      case SQL_C_SLONG: return std::to_string(i32);
      case SQL_C_SBIGINT: return std::to_string(i64);
      // Seventeen significant digits are enough to tell any two doubles apart, so equal text here
      // means the value came back bit for bit.
      case SQL_C_DOUBLE: snprintf(buf, sizeof buf, "%.17g", dbl); return buf;
      case SQL_C_TYPE_DATE:
        snprintf(buf, sizeof buf, "%04d-%02u-%02u", date.year, date.month, date.day);
        return buf;
      case SQL_C_TYPE_TIMESTAMP:
        snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%06u", ts.year, ts.month, ts.day, ts.hour,
                 ts.minute, ts.second, static_cast<unsigned>(ts.fraction / 1000));
        return buf;
      // The indicator is in bytes and Narrow is given a count of units, hence the division. Both
      // text cases go by the reported length rather than the terminator, so a wrong length from
      // the driver shows up as a mismatch.
      case SQL_C_WCHAR: return Narrow(wtext, ind / sizeof(SQLWCHAR));
      default: return std::string(text, static_cast<size_t>(ind));
    }
  }
};

// The JDBC URL a DSN-less connect uses, per back end.
std::string JdbcUrl(Backend b) {
  switch (b) {
    // H2 drops an in-memory database when its last connection closes; DB_CLOSE_DELAY=-1 keeps it
    // until the Java VM ends.
    case Backend::kH2: return "jdbc:h2:mem:dsnless;DB_CLOSE_DELAY=-1";
    case Backend::kHsqldb: return "jdbc:hsqldb:mem:dsnless";
    // Without create=true Derby refuses to connect to a database that does not exist yet.
    case Backend::kDerby: return "jdbc:derby:memory:dsnless;create=true";
    case Backend::kPostgres: {
      // The PostgreSQL port comes from the environment. If the variable is unset the URL holds
      // port 0, so the connect fails. With stringtype=unspecified the JDBC driver sends string
      // parameters untyped and the server infers their type.
      const char *port = getenv("ZORA_PG_PORT");
      return std::string("jdbc:postgresql://127.0.0.1:") + (port ? port : "0") + "/postgres?stringtype=unspecified";
    }
  }
  return "";
}

std::string JdbcClass(Backend b) {
  switch (b) {
    case Backend::kH2: return "org.h2.Driver";
    case Backend::kHsqldb: return "org.hsqldb.jdbc.JDBCDriver";
    case Backend::kDerby: return "org.apache.derby.jdbc.EmbeddedDriver";
    case Backend::kPostgres: return "org.postgresql.Driver";
  }
  return "";
}

std::string Credentials(Backend b) {
  switch (b) {
    case Backend::kH2: return "UID=sa;PWD=";
    case Backend::kHsqldb: return "UID=SA;PWD=";
    case Backend::kDerby: return "UID=app;PWD=app";
    case Backend::kPostgres: return "UID=zora;PWD=zora";
  }
  return "";
}

// A query of one row and one column holding the expression.
std::string SelectValue(Backend b, const std::string &expr) {
  // Derby has no select without a from clause but accepts a bare values, so "41 + 1" becomes
  // "values 41 + 1". HSQLDB needs a from clause, and values(0) supplies exactly one row for it.
  switch (b) {
    case Backend::kDerby: return "values " + expr;
    case Backend::kHsqldb: return "select " + expr + " from (values(0))";
    default: return "select " + expr;
  }
}

// The SQLSTATEs each back end reports for a syntax error and a missing table.
struct ErrorStates {
  const char *syntax;
  const char *missing_table;
};
// These are the back ends' own codes, expected unchanged. A missing table in Derby must arrive as
// 42X05, not translated to ODBC's 42S02.
ErrorStates ExpectedErrors(Backend b) {
  switch (b) {
    case Backend::kH2: return {"42001", "42S02"};
    case Backend::kHsqldb: return {"42581", "42501"};
    case Backend::kDerby: return {"42X01", "42X05"};
    case Backend::kPostgres: return {"42601", "42P01"};
  }
  return {};
}

// ---------------------------------------------------------------------------

TEST_P(E2eTest, ConnectByDataSourceAndQuery) {
  // The sum makes the back end compute something, so the answer cannot be the query text echoed
  // back.
  EXPECT_EQ(Scalar(SelectValue(backend(), "41 + 1")), "42");
}

TEST_P(E2eTest, DriverConnectWithoutDataSource) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
  const std::string lib = wide() ? ZORA_LIB_U : ZORA_LIB_A;
  // The URL needs braces because the H2 and Derby URLs contain semicolons, which would otherwise
  // end the attribute early. Credentials adds two attributes, UID and PWD, with their own
  // separator.
  const std::string in = "DRIVER={" + lib + "};URL={" + JdbcUrl(backend()) + "};JDBC=" + JdbcClass(backend()) +
                         ";" + Credentials(backend());
  std::string out;
  if (Check(DriverConnect(dbc, in, &out), SQL_HANDLE_DBC, dbc, "SQLDriverConnect " + in)) {
    // Braced only when the value holds a semicolon.
    const std::string url = JdbcUrl(backend());
    // For H2 the completed string must hold "URL={jdbc:h2:mem:dsnless;DB_CLOSE_DELAY=-1};", for
    // HSQLDB "URL=jdbc:hsqldb:mem:dsnless;". The closing semicolon is part of the search, so a URL
    // with something added at its end does not match.
    EXPECT_NE(out.find(url.find(';') != std::string::npos ? "URL={" + url + "};" : "URL=" + url + ";"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("JDBC=" + JdbcClass(backend())), std::string::npos) << out;
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

TEST_P(E2eTest, WrongPasswordGivesTheBackEndError) {
  if (backend() == Backend::kDerby) GTEST_SKIP() << "embedded Derby checks no passwords";
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
  // The test rests on a PWD in the connection string taking precedence over the one stored with
  // the data source.
  const SQLRETURN rc = DriverConnect(dbc, "DSN=" + DataSource(target()) + ";PWD=wrong-password", nullptr);
  EXPECT_EQ(rc, SQL_ERROR);
  const Diag d = FirstDiag(SQL_HANDLE_DBC, dbc, target().build);
  // Class 28 is the SQL standard's class for failed authorization. Only the class is compared
  // because the last three characters differ between back ends.
  EXPECT_EQ(d.state.substr(0, 2), "28") << Diagnostics(SQL_HANDLE_DBC, dbc, target().build);
  // rfind with position 0 can match only at the start, so this is a prefix test. The prefix is 16
  // characters long; the check for more than 40 then demands at least 25 characters of real
  // message after it.
  EXPECT_EQ(d.message.rfind("[Tarnwick][ODBC]", 0), 0u) << d.message;
  EXPECT_GT(d.message.size(), 40u) << d.message;
  // Reached with a live connection only if the wrong password was accepted. ODBC does not free a
  // connection handle that is still connected.
  if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

TEST_P(E2eTest, UnknownJdbcClassIsAClearError) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
  const SQLRETURN rc = DriverConnect(dbc, "DSN=" + DataSource(target()) + ";JDBC=org.nowhere.NoDriver", nullptr);
  EXPECT_EQ(rc, SQL_ERROR);
  const Diag d = FirstDiag(SQL_HANDLE_DBC, dbc, target().build);
  EXPECT_FALSE(d.state.empty());
  // The message has to name the class that could not be loaded, so that a mistyped JDBC attribute
  // can be recognised from the error alone.
  EXPECT_NE(d.message.find("org.nowhere.NoDriver"), std::string::npos)
      << Diagnostics(SQL_HANDLE_DBC, dbc, target().build);
  if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

// One table per type: a value and a NULL in by bound parameters, back by
// bound columns, compared in text form (UTF-8 bytes for the text rows).
TEST_P(E2eTest, TypesRoundTripThroughBoundParametersAndColumns) {
  int n = 0;
  for (const TypeRow &row : kTypeRows) {
    SCOPED_TRACE(std::string("type row ") + row.name);
    // Only the varchar rows switch to wide characters. The decimal row also uses SQL_C_CHAR, but
    // its SQL type is not SQL_VARCHAR, so it stays narrow in both builds.
    const SQLSMALLINT c = (row.c_type == SQL_C_CHAR && row.sql_type == SQL_VARCHAR && wide()) ? SQL_C_WCHAR
                                                                                                : row.c_type;
    const std::string table = "e2e_rt" + std::to_string(n++);
    // A table left over from an interrupted run would make the create fail. On a fresh database
    // there is nothing to drop, so the result is not asserted.
    ExecQuiet("drop table " + table);
    ASSERT_TRUE(Exec("create table " + table + " (k int primary key, v " + row.column + ")"));
    ASSERT_TRUE(Prepare("insert into " + table + " (k, v) values (?, ?)"));
    SQLINTEGER k = 0;
    Value in;
    // Binding stores addresses, not values. The driver reads k and in at each SQLExecute, which is
    // why they are filled after the bind and changed between the two executions.
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
                          "SQLBindParameter 1"));
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c, row.sql_type, row.column_size, row.digits,
                                           in.Buffer(c), Value::Length(c), &in.ind),
                          "SQLBindParameter 2"));
    k = 1;
    in.Fill(c, row.value);
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "SQLExecute (value)"));
    SQLLEN count = -1;
    EXPECT_TRUE(CheckStmt(SQLRowCount(stmt_, &count), "SQLRowCount"));
    EXPECT_EQ(count, 1);
    k = 2;
    // Only the indicator changes; the buffer still holds the first value. The driver must go by
    // the indicator alone to store NULL.
    in.ind = SQL_NULL_DATA;
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "SQLExecute (NULL)"));
    // The same statement serves the next type row, where k and in are new objects, so the old
    // addresses must be released first.
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt_, SQL_CLOSE);

    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select v from " + table + " order by k"), "select"));
    // A separate, empty Value receives the result, so a match cannot come from data left in the
    // input buffer.
    Value out;
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, c, out.Buffer(c), Value::Length(c), &out.ind), "SQLBindCol"));
    ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch 1"));
    EXPECT_EQ(out.Render(c), row.value) << TargetName(target()) << " column " << row.column;
    ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch 2"));
    EXPECT_EQ(out.Render(c), "NULL");
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    // Drops the column binding before out goes out of scope at the end of this pass.
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ExecQuiet("drop table " + table);
  }
}

// 250 rows read back 100 at a time into column-wise arrays.
TEST_P(E2eTest, BlockFetchWithARowArrayOf100) {
  ExecQuiet("drop table e2e_block");
  ASSERT_TRUE(Exec("create table e2e_block (k int primary key, v varchar(20))"));
  ASSERT_TRUE(Prepare("insert into e2e_block values (?, ?)"));
  SQLINTEGER k = 0;
  char v[21] = {};
  // SQL_NTS tells the driver to measure v up to its terminator at each execution, so the indicator
  // need not be updated as the text grows from "row 1" to "row 250".
  SQLLEN v_ind = SQL_NTS;
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
                        "bind k"));
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, v, sizeof v, &v_ind),
                        "bind v"));
  // The loop counter is itself the bound first parameter, so each increment already supplies the
  // next key.
  for (k = 1; k <= 250; ++k) {
    snprintf(v, sizeof v, "row %d", static_cast<int>(k));
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "insert row " + std::to_string(k)));
  }
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLFreeStmt(stmt_, SQL_CLOSE);

  constexpr int kRows = 100;
  SQLINTEGER keys[kRows];
  SQLLEN key_ind[kRows];
  char vals[kRows][21];
  SQLLEN val_ind[kRows];
  SQLUSMALLINT status[kRows];
  SQLULEN fetched = 0;
  // Integer attributes travel in the pointer argument itself; the driver does not dereference it.
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0),
                        "SQL_ATTR_ROW_ARRAY_SIZE"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status, 0), "SQL_ATTR_ROW_STATUS_PTR"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "SQL_ATTR_ROWS_FETCHED_PTR"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select k, v from e2e_block order by k"), "select"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys, 0, key_ind), "bind col 1"));
  // With column-wise binding the buffer length is also the step between rows: row i is written at
  // byte 21 * i, which matches the inner dimension of vals. It must change together with that
  // array.
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, vals, 21, val_ind), "bind col 2"));
  int next = 1;
  // 250 rows in blocks of 100 give 100, 100 and 50. The last, short block still returns success
  // and only the fetched count tells its size, so the loop reads no further than that.
  for (SQLULEN expect : {100u, 100u, 50u}) {
    ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch block at " + std::to_string(next)));
    ASSERT_EQ(fetched, expect);
    // next runs on across the blocks, so a row skipped or repeated at a block boundary breaks the
    // key comparison.
    for (SQLULEN i = 0; i < fetched; ++i, ++next) {
      EXPECT_EQ(status[i], SQL_ROW_SUCCESS);
      EXPECT_EQ(keys[i], next);
      EXPECT_EQ(std::string(vals[i]), "row " + std::to_string(next));
    }
  }
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
  SQLFreeStmt(stmt_, SQL_UNBIND);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  // Closing the cursor does not reset statement attributes, so the array size is put back to one
  // row explicitly.
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
  ExecQuiet("drop table e2e_block");
}

// A 6,000-character text read back with SQLGetData in small pieces.
TEST_P(E2eTest, GetDataInPiecesOnALongText) {
  std::string text;
  // The loop counts UTF-8 bytes and stops at 6002, after 382 numbered lines. The running numbers
  // make a lost, repeated or swapped piece visible in the final comparison.
  for (int i = 0; text.size() < 6000; ++i) text += "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9; ";
  ExecQuiet("drop table e2e_long");
  ASSERT_TRUE(Exec("create table e2e_long (k int, v varchar(12000))"));
  ASSERT_TRUE(Prepare("insert into e2e_long values (1, ?)"));
  // The Unicode build gets the text as UTF-16, the ANSI build as UTF-8.
  std::basic_string<SQLWCHAR> w = Widen(text);
  // The length is in bytes for both builds. The text buffer and ind must both stay valid until
  // SQLExecute, which is when they are read.
  SQLLEN ind = wide() ? static_cast<SQLLEN>(w.size() * sizeof(SQLWCHAR)) : static_cast<SQLLEN>(text.size());
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, wide() ? SQL_C_WCHAR : SQL_C_CHAR,
                                         wide() ? SQL_WVARCHAR : SQL_VARCHAR, 12000, 0,
                                         wide() ? static_cast<SQLPOINTER>(w.data()) : text.data(), ind, &ind),
                        "SQLBindParameter"));
  ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "insert"));
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLFreeStmt(stmt_, SQL_CLOSE);

  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select v from e2e_long"), "select"));
  ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch"));
  std::string got;
  int pieces = 0;
  for (;;) {
    SQLLEN len = 0;
    SQLRETURN rc;
    if (wide()) {
      SQLWCHAR buf[128];
      rc = SQLGetData(stmt_, 1, SQL_C_WCHAR, buf, sizeof buf, &len);
      if (rc == SQL_NO_DATA) break;
      ASSERT_TRUE(CheckStmt(rc, "SQLGetData piece " + std::to_string(pieces)));
      // A full piece ends in a terminator, maybe short of the buffer's end.
      size_t units = 0;
      // SQLGetData reports the length still to be read before this call, not the amount returned.
      // While more remains, the length is at least the buffer size or SQL_NO_TOTAL, and the piece
      // has to be measured by its terminator. Only the last piece gives its exact size in len.
      if (len == SQL_NO_TOTAL || len >= static_cast<SQLLEN>(sizeof buf)) {
        while (units < 128 && buf[units] != 0) ++units;
      } else {
        units = static_cast<size_t>(len) / sizeof(SQLWCHAR);
      }
      got += Narrow(buf, units);  // a surrogate pair never appears in this text
    } else {
      char buf[128];
      rc = SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &len);
      if (rc == SQL_NO_DATA) break;
      ASSERT_TRUE(CheckStmt(rc, "SQLGetData piece " + std::to_string(pieces)));
      // A piece may end between the two bytes of an accented letter. Appending raw bytes joins
      // them again, so nothing may be decoded before the whole text is together.
      got.append(buf, (len == SQL_NO_TOTAL || len >= static_cast<SQLLEN>(sizeof buf)) ? strlen(buf) : len);
    }
    ++pieces;
    // Stops the loop if the driver keeps returning data and never reports SQL_NO_DATA.
    ASSERT_LT(pieces, 1000);
  }
  // Each full piece carries at most 127 characters plus a terminator. The narrow text of 6002
  // bytes needs at least 48 pieces, and the wide one, 5238 units since each accented letter is a
  // single unit, at least 42.
  EXPECT_GT(pieces, 40);
  EXPECT_EQ(got.size(), text.size());
  // Comparing through EXPECT_TRUE keeps a failure from printing both long texts.
  EXPECT_TRUE(got == text) << "the text read in pieces differs";
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ExecQuiet("drop table e2e_long");
}

TEST_P(E2eTest, CommitKeepsAndRollbackUndoes) {
  ExecQuiet("drop table e2e_tx");
  ASSERT_TRUE(Exec("create table e2e_tx (k int)"));
  // Switched off only after the table exists, so the rollback below can undo the insert but not
  // the create.
  ASSERT_TRUE(CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                       "autocommit off"));
  ASSERT_TRUE(Exec("insert into e2e_tx values (1)"));
  ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), "rollback"));
  // The count runs on the same connection, which would still see its own uncommitted row; 0
  // therefore shows that the row is really gone.
  EXPECT_EQ(Scalar("select count(*) from e2e_tx"), "0");
  ASSERT_TRUE(Exec("insert into e2e_tx values (2)"));
  ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit"));
  ASSERT_TRUE(CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                       "autocommit on"));
  // Another connection sees the committed row.
  SQLHDBC other = Connect();
  ASSERT_TRUE(other != SQL_NULL_HDBC);
  SQLHSTMT st = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, other, &st);
  SQLINTEGER value = 0;
  SQLLEN ind = 0;
  EXPECT_TRUE(Check(ExecDirect(st, "select k from e2e_tx"), SQL_HANDLE_STMT, st, "select on a second connection"));
  EXPECT_TRUE(Check(SQLFetch(st), SQL_HANDLE_STMT, st, "SQLFetch"));
  EXPECT_TRUE(Check(SQLGetData(st, 1, SQL_C_SLONG, &value, 0, &ind), SQL_HANDLE_STMT, st, "SQLGetData"));
  // The value 2, followed by no further row, shows both halves at once: the committed insert is
  // visible and the rolled-back 1 is not.
  EXPECT_EQ(value, 2);
  EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
  // The second connection is closed before the drop, since a lock it still held on the table could
  // block that statement.
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  SQLDisconnect(other);
  SQLFreeHandle(SQL_HANDLE_DBC, other);
  ExecQuiet("drop table e2e_tx");
}

TEST_P(E2eTest, ErrorsCarryTheBackEndStateAndMessage) {
  const ErrorStates want = ExpectedErrors(backend());
  // H2 names a missing table differently in an empty database.
  ExecQuiet("drop table e2e_present");
  ASSERT_TRUE(Exec("create table e2e_present (k int)"));
  struct Case {
    const char *sql;
    const char *state;
  } cases[] = {{"selec 1 fro nothing", want.syntax}, {"select * from e2e_no_such_table", want.missing_table}};
  for (const Case &c : cases) {
    const SQLRETURN rc = ExecDirect(stmt_, c.sql);
    EXPECT_EQ(rc, SQL_ERROR) << c.sql;
    const Diag d = FirstDiag(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_EQ(d.state, c.state) << TargetName(target()) << ": " << c.sql << "\n"
                                << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_GT(d.message.size(), 20u) << d.message;
    // The failed statement handle is used again for the next case, so it is closed first.
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  ExecQuiet("drop table e2e_present");
}

TEST_P(E2eTest, MoreResultsOverSeveralResults) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << BackendName(backend()) << " returns one result per statement";
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select 1; select 2"), "two selects"));
  SQLINTEGER v = 0;
  SQLLEN ind = 0;
  ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "fetch 1"));
  ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_SLONG, &v, 0, &ind), "get 1"));
  EXPECT_EQ(v, 1);
  // The first result was not read to its end. SQLMoreResults discards what is left of it and moves
  // to the second select.
  ASSERT_TRUE(CheckStmt(SQLMoreResults(stmt_), "SQLMoreResults"));
  ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "fetch 2"));
  ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_SLONG, &v, 0, &ind), "get 2"));
  EXPECT_EQ(v, 2);
  // SQL_NO_DATA here means there is no third result, not that the second has run out of rows.
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

TEST_P(E2eTest, ProcedureWithAnOutputParameter) {
  if (backend() != Backend::kHsqldb) GTEST_SKIP() << "the output-parameter case runs on HSQLDB";
  ExecQuiet("drop procedure e2e_double");
  ASSERT_TRUE(Exec("create procedure e2e_double(in a int, out b int) begin atomic set b = a * 2; end"));
  SQLINTEGER a = 21, b = 0;
  SQLLEN b_ind = 0;
  ASSERT_TRUE(Prepare("{call e2e_double(?, ?)}"));
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, nullptr),
                        "bind in"));
  // The driver writes b during SQLExecute. It starts at 0, so the expected 42 can only be the
  // procedure's answer to 21.
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b, 0, &b_ind),
                        "bind out"));
  ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "SQLExecute call"));
  EXPECT_EQ(b, 42);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

// Two threads, each on its own connection, querying at the same time.
TEST_P(E2eTest, TwoThreadsOnTheirOwnConnections) {
  // Runs on both threads at once, so it touches only its own handles and counter apart from the
  // fixture's helpers. A failed connect returns with the counter at 0, which the checks after the
  // joins report.
  auto work = [this](int id, int *ok) {
    SQLHDBC dbc = Connect();
    if (dbc == SQL_NULL_HDBC) return;
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    for (int i = 0; i < 50; ++i) {
      SQLINTEGER v = 0;
      SQLLEN ind = 0;
      // Thread 1 asks for 1000 to 1049 and thread 2 for 2000 to 2049. The ranges do not overlap,
      // so a result delivered to the wrong thread is not counted.
      if (!Check(ExecDirect(st, SelectValue(backend(), std::to_string(id * 1000 + i))), SQL_HANDLE_STMT, st, "thread query") ||
          !Check(SQLFetch(st), SQL_HANDLE_STMT, st, "thread fetch") ||
          !Check(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind), SQL_HANDLE_STMT, st, "thread get")) {
        // Leaves the loop rather than the function, so the handles below are still freed.
        break;
      }
      SQLFreeStmt(st, SQL_CLOSE);
      if (v == id * 1000 + i) ++*ok;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  };
  // Each thread writes its own counter and the main thread reads them only after both joins, so no
  // lock is needed.
  int ok1 = 0, ok2 = 0;
  std::thread t1(work, 1, &ok1), t2(work, 2, &ok2);
  t1.join();
  t2.join();
  EXPECT_EQ(ok1, 50);
  EXPECT_EQ(ok2, 50);
}

TEST_P(E2eTest, DisconnectAndReconnectOnTheSameHandle) {
  const std::string sql = SelectValue(backend(), "7");
  for (int i = 0; i < 3; ++i) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    // Cleared at once, so that an assertion leaving the test before the new allocation does not
    // leave a freed handle in the fixture.
    stmt_ = SQL_NULL_HSTMT;
    ASSERT_TRUE(CheckDbc(SQLDisconnect(dbc_), "SQLDisconnect"));
    // Kept in step with the real state on both sides of the reconnect, because either assertion
    // can end the test between the two assignments.
    connected_ = false;
    ASSERT_TRUE(CheckDbc(DriverConnect(dbc_, "DSN=" + DataSource(target()), nullptr), "reconnect"));
    connected_ = true;
    ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), "SQLAllocHandle(STMT)"));
    EXPECT_EQ(Scalar(sql), "7");
  }
}

// A process that exits with its connection open ends promptly. The time is
// taken from the child's exit() call (it writes one byte on a pipe just
// before), so the Java VM's start and the connect, which a loaded machine
// stretches, are not counted.
TEST_P(E2eTest, ExitWhileConnectedEndsPromptly) {
  const std::string dsn = DataSource(target());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The descriptor number is passed as text. pipe() does not set close-on-exec and the spawn has
  // no file actions, so the child inherits the write end under the same number.
  std::string fd = std::to_string(fds[1]);
  char *argv[] = {g_self.data(), const_cast<char *>("--exit-while-connected"), const_cast<char *>(dsn.c_str()),
                  fd.data(), nullptr};
  pid_t child = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&child, g_self.c_str(), nullptr, nullptr, argv, environ);
  // The parent must give up its copy of the write end. While it stays open, the read below would
  // never see end of file if the child died without writing.
  close(fds[1]);
  if (spawned != 0) close(fds[0]);
  ASSERT_EQ(spawned, 0);
  // The byte comes when the child calls exit(); end of file when it ends
  // without writing it.
  char byte = 0;
  const bool exiting = read(fds[0], &byte, 1) == 1;
  close(fds[0]);
  const auto tExit = std::chrono::steady_clock::now();
  int status = 0;
  pid_t done = 0;
  // Polls every 20 ms, since waitpid has no timeout of its own. It returns 0 while the child runs
  // and its process id once it has ended.
  while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - tExit < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (done == 0) {
    kill(child, SIGKILL);
    // The second, blocking wait collects the killed child so that no zombie stays behind.
    waitpid(child, &status, 0);
    FAIL() << "the process still runs 30 s after exit() with a connection open";
  }
  // Fails if a signal ended the child, for example a crash while the process was shutting down.
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  // The child exits with 3 when the connect fails and 4 when the byte cannot be written.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child could not connect to " << dsn;
  ASSERT_TRUE(exiting) << "the child ended without reaching exit()";
  const auto tEnd = std::chrono::steady_clock::now();
  const double secs = std::chrono::duration<double>(tEnd - tExit).count();
  // An exit that takes between 10 and 30 seconds fails here with its time; a longer one has
  // already been killed above.
  EXPECT_LT(secs, 10.0) << "start and connect took " << std::chrono::duration<double>(tExit - t0).count() << " s";
}

}  // namespace

namespace {

// Each TEST_P above runs once per entry of AllTargets. GoogleTest requires the names from
// TargetName to be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Road, E2eTest, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

// The exit child: connect, run one query, exit with everything open.
int ExitWhileConnected(const char *dsn, int exitFd) {
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const std::string in = std::string("DSN=") + dsn;
  // The narrow Driver Manager call is used whichever driver build the data source names, and the
  // diagnostics on failure are read the same way.
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                      SQL_DRIVER_NOPROMPT))) {
    fprintf(stderr, "exit child: connect to %s failed\n%s", dsn, Diagnostics(SQL_HANDLE_DBC, dbc, Build::kAnsi).c_str());
    exit(3);
  }
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  const char byte = 'x';
  // The byte is written only once the connection is open, and directly before exit(). The parent
  // starts its clock on it, so work added between the two would count as exit time.
  if (write(exitFd, &byte, 1) != 1) exit(4);
  // exit() runs the atexit handlers and static destructors, which _exit() would skip. Nothing is
  // freed first, because shutting down with open handles is the behaviour under test.
  exit(0);
}

}  // namespace
}  // namespace e2e

int main(int argc, char **argv) {
  e2e::g_self = e2e::SelfPath();
  // Decided before GoogleTest starts, so the child runs no tests. The count of 4 matches the argv
  // built by the exit test: program, option, data source and descriptor.
  if (argc == 4 && strcmp(argv[1], "--exit-while-connected") == 0) {
    return e2e::ExitWhileConnected(argv[2], atoi(argv[3]));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
