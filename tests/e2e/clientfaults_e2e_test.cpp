// Faults that well-known ODBC clients hit on the main road, each shown the
// way such a client shows it: through the unixODBC Driver Manager on H2 and
// PostgreSQL, in both driver builds (see e2e_harness.h).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_harness.h"

extern char **environ;

namespace e2e {
namespace {

std::string g_self;  // this program, run again as a child client

// An unbounded text column per back end.
const char *UnboundedText(Backend b) { return b == Backend::kPostgres ? "text" : "varchar"; }

// Fetches every row of the statement's open result, reading column 1 as an
// integer, and closes nothing. The values in order.
std::vector<int> FetchInts(SQLHSTMT stmt) {
  std::vector<int> got;
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    if (!SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &v, 0, &ind))) break;
    got.push_back(ind == SQL_NULL_DATA ? -1 : static_cast<int>(v));
  }
  return got;
}

using ClientFaults = E2eTest;

// Client libraries close the cursor before every execute of a prepared
// statement; each execute must still run the query.
TEST_P(ClientFaults, PreparedSelectExecutesAgainAfterItsCursorIsClosed) {
  ExecQuiet("drop table cf_reexec");
  ASSERT_TRUE(Exec("create table cf_reexec (k int)"));
  ASSERT_TRUE(Exec("insert into cf_reexec values (1)"));
  ASSERT_TRUE(Exec("insert into cf_reexec values (2)"));
  ASSERT_TRUE(Exec("insert into cf_reexec values (3)"));

  enum class Close { kFreeStmt, kCloseCursor };
  for (const bool withParam : {false, true}) {
    for (const Close how : {Close::kFreeStmt, Close::kCloseCursor}) {
      SCOPED_TRACE(std::string(withParam ? "with a parameter" : "without parameters") +
                   (how == Close::kFreeStmt ? ", SQLFreeStmt(SQL_CLOSE)" : ", SQLCloseCursor"));
      ASSERT_TRUE(Prepare(withParam ? "select k from cf_reexec where k > ? order by k"
                                    : "select k from cf_reexec order by k"));
      SQLINTEGER floor = 0;
      if (withParam) {
        ASSERT_TRUE(CheckStmt(
            SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &floor, 0, nullptr),
            "SQLBindParameter"));
      }
      for (int round = 0; round < 3; ++round) {
        // The close comes first, as those clients do it, also before the
        // first execute.
        if (how == Close::kFreeStmt) {
          ASSERT_TRUE(CheckStmt(SQLFreeStmt(stmt_, SQL_CLOSE), "SQLFreeStmt(SQL_CLOSE)"));
        } else {
          const SQLRETURN rc = SQLCloseCursor(stmt_);
          // 24000 when no cursor is open (before the first execute).
          if (round > 0) {
            ASSERT_TRUE(CheckStmt(rc, "SQLCloseCursor"));
          }
        }
        // The table changes between executes: a result kept from before
        // would miss the new row.
        ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "SQLExecute round " + std::to_string(round)));
        std::vector<int> want;
        for (int k = 1; k <= 3 + round; ++k) want.push_back(k);
        EXPECT_EQ(FetchInts(stmt_), want) << TargetName(target()) << " round " << round;
        SQLHSTMT other = SQL_NULL_HSTMT;
        ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other), "SQLAllocHandle"));
        const std::string insert = "insert into cf_reexec values (" + std::to_string(4 + round) + ")";
        EXPECT_TRUE(Check(ExecDirect(other, insert), SQL_HANDLE_STMT, other, insert));
        SQLFreeHandle(SQL_HANDLE_STMT, other);
      }
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
      ASSERT_TRUE(Exec("delete from cf_reexec where k > 3"));
    }
  }
  ExecQuiet("drop table cf_reexec");
}

// Clients bind a text column at its described size; for an unbounded column
// that is gigabytes. A NULL writes only the indicator: the buffer's pages
// stay untouched (a pattern survives and nothing more becomes resident) and
// the fetch takes no longer than any other.
TEST_P(ClientFaults, NullWritesOnlyTheIndicatorOfAHugeBuffer) {
  ExecQuiet("drop table cf_null");
  ASSERT_TRUE(Exec(std::string("create table cf_null (k int, v ") + UnboundedText(backend()) + ")"));
  ASSERT_TRUE(Exec("insert into cf_null values (1, null)"));

  constexpr size_t kSize = size_t{2} << 30;  // 2 GiB, reserved but never touched
  void *map = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto *buffer = static_cast<unsigned char *>(map);
  const long page = sysconf(_SC_PAGESIZE);
  const auto fill = [&](size_t at) {
    for (size_t i = 0; i < static_cast<size_t>(page); ++i) buffer[at + i] = static_cast<unsigned char>(0xA5 ^ i);
  };
  const auto intact = [&](size_t at) {
    for (size_t i = 0; i < static_cast<size_t>(page); ++i) {
      if (buffer[at + i] != static_cast<unsigned char>(0xA5 ^ i)) return false;
    }
    return true;
  };
  const auto resident = [&]() {
    std::vector<unsigned char> pages(kSize / static_cast<size_t>(page));
    if (mincore(map, kSize, pages.data()) != 0) return size_t{0};
    size_t n = 0;
    for (unsigned char p : pages) n += p & 1;
    return n;
  };
  fill(0);
  fill(kSize - static_cast<size_t>(page));
  const size_t before = resident();
  ASSERT_EQ(before, 2u);

  const SQLSMALLINT c = wide() ? SQL_C_WCHAR : SQL_C_CHAR;
  for (const bool bound : {true, false}) {
    SCOPED_TRACE(bound ? "SQLBindCol + SQLFetch" : "SQLGetData");
    SQLLEN ind = 0;
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select v from cf_null"), "select"));
    const auto t0 = std::chrono::steady_clock::now();
    if (bound) {
      ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, c, buffer, static_cast<SQLLEN>(kSize), &ind), "SQLBindCol"));
      ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch"));
    } else {
      ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch"));
      ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, c, buffer, static_cast<SQLLEN>(kSize), &ind), "SQLGetData"));
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(ind, SQL_NULL_DATA);
    EXPECT_TRUE(intact(0)) << "the first page of the buffer was written";
    EXPECT_TRUE(intact(kSize - static_cast<size_t>(page))) << "the last page of the buffer was written";
    EXPECT_EQ(resident(), before) << "the NULL made pages of the buffer resident";
    EXPECT_LT(secs, 1.0);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  munmap(map, kSize);
  ExecQuiet("drop table cf_null");
}

// SQLConnect through the build's entry point; a null text is passed as a
// null pointer.
SQLRETURN ConnectByName(SQLHDBC dbc, bool wide, const std::string &dsn, const char *uid, const char *pwd) {
  if (wide) {
    std::basic_string<SQLWCHAR> d = Widen(dsn), u = Widen(uid ? uid : ""), p = Widen(pwd ? pwd : "");
    return SQLConnectW(dbc, d.data(), SQL_NTS, uid ? u.data() : nullptr, uid ? SQL_NTS : 0,
                       pwd ? p.data() : nullptr, pwd ? SQL_NTS : 0);
  }
  return SQLConnect(dbc, (SQLCHAR *)dsn.c_str(), SQL_NTS, (SQLCHAR *)uid, uid ? SQL_NTS : 0, (SQLCHAR *)pwd,
                    pwd ? SQL_NTS : 0);
}

// isql -v <dsn> passes no user name and no password: the data source's UID
// and PWD stay. A value the application does give still wins.
TEST_P(ClientFaults, ConnectKeepsTheDataSourceCredentialsWhenNoneAreGiven) {
  struct Case {
    const char *name;
    const char *uid;
    const char *pwd;
    bool connects;
  };
  const std::string user = backend() == Backend::kPostgres ? "zora" : "sa";
  const Case cases[] = {
      {"null user and password", nullptr, nullptr, true},
      {"empty user and password", "", "", true},
      {"user given, password not", user.c_str(), nullptr, true},
      {"wrong password given", nullptr, "wrong-password", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
    const SQLRETURN rc = ConnectByName(dbc, wide(), DataSource(target()), c.uid, c.pwd);
    if (c.connects) {
      EXPECT_TRUE(Check(rc, SQL_HANDLE_DBC, dbc, std::string("SQLConnect, ") + c.name));
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(FirstDiag(SQL_HANDLE_DBC, dbc, target().build).state.substr(0, 2), "28")
          << Diagnostics(SQL_HANDLE_DBC, dbc, target().build);
    }
    if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
}

// Reads column 1 of every row of a query as UTF-8 text ("NULL" for NULL).
std::vector<std::string> TextColumn(SQLHSTMT stmt) {
  std::vector<std::string> got;
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    char buf[256] = {};
    SQLLEN ind = 0;
    if (!SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind))) break;
    got.push_back(ind == SQL_NULL_DATA ? "NULL" : buf);
  }
  return got;
}

// ODBC lists date, time and timestamp C types as convertible to character
// SQL types: the parameter carries the literal text.
TEST_P(ClientFaults, DateTimeCTypesConvertToCharacterParameters) {
  ExecQuiet("drop table cf_dt");
  ASSERT_TRUE(Exec("create table cf_dt (k int, v varchar(40))"));
  SQL_DATE_STRUCT date{2024, 2, 29};
  SQL_TIME_STRUCT time{7, 5, 3};
  SQL_TIMESTAMP_STRUCT ts{2024, 2, 29, 13, 45, 7, 123456000};
  SQL_TIMESTAMP_STRUCT whole{1999, 12, 31, 23, 59, 58, 0};
  struct Case {
    const char *name;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLPOINTER value;
    const char *text;
  };
  const Case cases[] = {
      {"date as varchar", SQL_C_TYPE_DATE, SQL_VARCHAR, &date, "2024-02-29"},
      {"ODBC 2 date as char", SQL_C_DATE, SQL_CHAR, &date, "2024-02-29"},
      {"time as wvarchar", SQL_C_TYPE_TIME, SQL_WVARCHAR, &time, "07:05:03"},
      {"ODBC 2 time as wchar", SQL_C_TIME, SQL_WCHAR, &time, "07:05:03"},
      {"timestamp as varchar", SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, &ts, "2024-02-29 13:45:07.123456"},
      {"ODBC 2 timestamp as wvarchar", SQL_C_TIMESTAMP, SQL_WVARCHAR, &whole, "1999-12-31 23:59:58"},
  };
  ASSERT_TRUE(Prepare("insert into cf_dt values (?, ?)"));
  SQLINTEGER k = 0;
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
                        "bind k"));
  std::vector<std::string> want;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ++k;
    SQLLEN ind = 0;
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 40, 0, c.value, 0, &ind),
                          std::string("bind ") + c.name));
    EXPECT_TRUE(CheckStmt(SQLExecute(stmt_), std::string("SQLExecute ") + c.name));
    want.push_back(c.text);
  }
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select v from cf_dt order by k"), "select"));
  EXPECT_EQ(TextColumn(stmt_), want);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ExecQuiet("drop table cf_dt");
}

// A parameter of SQL type SQL_GUID goes as its canonical text, whether the
// application holds it as SQL_C_GUID, narrow or wide text; a NULL too.
TEST_P(ClientFaults, GuidParametersWork) {
  ExecQuiet("drop table cf_guid");
  ASSERT_TRUE(Exec("create table cf_guid (k int, v uuid)"));
  const SQLGUID guid{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
  const std::string guidText = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
  const std::string upper = "0E984725-C51C-4BF4-9960-E1C80E27ABA0";
  std::basic_string<SQLWCHAR> wideText = Widen("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11");

  ASSERT_TRUE(Prepare("insert into cf_guid values (?, ?)"));
  SQLINTEGER k = 0;
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
                        "bind k"));
  struct Case {
    const char *name;
    SQLSMALLINT cType;
    const void *value;
    SQLLEN length;
  };
  std::vector<Case> cases = {
      {"SQL_C_GUID", SQL_C_GUID, &guid, sizeof guid},
      {"SQL_C_CHAR", SQL_C_CHAR, upper.c_str(), SQL_NTS},
      {"NULL", SQL_C_CHAR, upper.c_str(), SQL_NULL_DATA},
  };
  std::vector<std::string> want = {guidText, "0e984725-c51c-4bf4-9960-e1c80e27aba0", "NULL"};
  if (wide()) {
    cases.push_back({"SQL_C_WCHAR", SQL_C_WCHAR, wideText.c_str(), SQL_NTS});
    want.push_back("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11");
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ++k;
    SQLLEN ind = c.length;
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, SQL_GUID, 36, 0,
                                           const_cast<void *>(c.value), 0, &ind),
                          std::string("bind ") + c.name));
    EXPECT_TRUE(CheckStmt(SQLExecute(stmt_), std::string("SQLExecute ") + c.name));
  }
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  // Read back as text by the database (H2 describes a UUID column as binary).
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select cast(v as varchar(36)) from cf_guid order by k"), "select"));
  EXPECT_EQ(TextColumn(stmt_), want);
  SQLFreeStmt(stmt_, SQL_CLOSE);

  // A GUID in a condition finds its row.
  ASSERT_TRUE(Prepare("select k from cf_guid where v = ?"));
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_GUID, SQL_GUID, 36, 0,
                                         const_cast<SQLGUID *>(&guid), 0, nullptr),
                        "bind guid"));
  ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "SQLExecute where"));
  EXPECT_EQ(FetchInts(stmt_), std::vector<int>{1});
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ExecQuiet("drop table cf_guid");
}

// Under ODBC 3 a back end's SQLSTATE reaches the application as it is, and
// the driver's own range errors say 22003 (HY019 means non-character data
// sent in pieces).
TEST_P(ClientFaults, SqlStatesKeepTheirOdbc3Meaning) {
  // The back end's overflows, with the states each back end gives them.
  const bool pg = backend() == Backend::kPostgres;
  struct ServerCase {
    const char *sql;
    const char *state;
  };
  const ServerCase server[] = {
      {"select cast(40000 as smallint)", pg ? "22003" : "22004"},
      {pg ? "select date '2024-02-30'" : "select cast('2024-02-30' as date)", pg ? "22008" : "22007"},
  };
  for (const ServerCase &c : server) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(ExecDirect(stmt_, c.sql), SQL_ERROR);
    EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, c.state)
        << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }

  // The driver's own conversions out of range.
  ExecQuiet("drop table cf_range");
  ASSERT_TRUE(Exec("create table cf_range (s smallint, t varchar(20))"));
  ASSERT_TRUE(Exec("insert into cf_range values (12345, '99999999999')"));
  struct ReadCase {
    const char *name;
    SQLUSMALLINT column;
    SQLSMALLINT cType;
  };
  const ReadCase reads[] = {
      {"smallint 12345 as SQL_C_UTINYINT", 1, SQL_C_UTINYINT},
      {"'99999999999' as SQL_C_SLONG", 2, SQL_C_SLONG},
  };
  for (const ReadCase &c : reads) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select s, t from cf_range"), "select"));
    ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch"));
    SQLBIGINT value = 0;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt_, c.column, c.cType, &value, sizeof value, &ind), SQL_ERROR);
    EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "22003")
        << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  // Closing a cursor that is not open is an invalid cursor state.
  EXPECT_EQ(SQLCloseCursor(stmt_), SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "24000");
  ExecQuiet("drop table cf_range");
}

// Doubles and reals read as text come back whole, in a buffer of their
// display size (24 for DOUBLE, 14 for REAL) plus the terminator, and the
// text reads back to the same value.
TEST_P(ClientFaults, DoublesAndRealsReadAsTextAreNeverCut) {
  ExecQuiet("drop table cf_float");
  ASSERT_TRUE(Exec("create table cf_float (k int, d double precision, r real)"));
  struct Case {
    double d;
    float r;
  };
  const Case cases[] = {
      {-1e-5, -1e-5f},
      {-0.0001234, -0.0001234f},
      {1.7976931348623157e308, 3.40282347e38f},
      {5e-324, 1.4e-45f},
      {-2.2250738585072014e-308, -1.17549435e-38f},
  };
  ASSERT_TRUE(Prepare("insert into cf_float values (?, ?, ?)"));
  SQLINTEGER k = 0;
  double d = 0;
  float r = 0;
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
                        "bind k"));
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &d, 0, nullptr),
                        "bind d"));
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 7, 0, &r, 0, nullptr),
                        "bind r"));
  for (const Case &c : cases) {
    ++k;
    d = c.d;
    r = c.r;
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "insert " + std::to_string(k)));
  }
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLFreeStmt(stmt_, SQL_CLOSE);

  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select d, r from cf_float order by k"), "select"));
  for (const Case &c : cases) {
    SCOPED_TRACE("double " + std::to_string(c.d));
    ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch"));
    char dt[24 + 1] = {};
    char rt[14 + 1] = {};
    SQLLEN dind = 0, rind = 0;
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, dt, sizeof dt, &dind), SQL_SUCCESS)
        << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, rt, sizeof rt, &rind), SQL_SUCCESS)
        << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_EQ(dind, static_cast<SQLLEN>(strlen(dt)));
    EXPECT_EQ(strtod(dt, nullptr), c.d) << dt;
    EXPECT_EQ(strtof(rt, nullptr), c.r) << rt;
  }
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ExecQuiet("drop table cf_float");
}

// Text that is not well-formed (invalid UTF-8 in narrow text, an unpaired
// surrogate in wide text) is refused with 22018 before it reaches the back
// end, which would store it changed.
TEST_P(ClientFaults, TextThatIsNotWellFormedIsRefused) {
  ExecQuiet("drop table cf_text");
  ASSERT_TRUE(Exec("create table cf_text (k int, v varchar(20))"));
  const auto expect22018 = [&](SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string &what) {
    EXPECT_EQ(rc, SQL_ERROR) << what;
    const Diag d = FirstDiag(type, handle, target().build);
    EXPECT_EQ(d.state, "22018") << what << "\n" << Diagnostics(type, handle, target().build);
    EXPECT_NE(d.message.find("UTF-8"), std::string::npos) << d.message;
  };

  // SQL text: narrow in the ANSI build, wide with a lone surrogate in the
  // Unicode build.
  if (wide()) {
    std::basic_string<SQLWCHAR> sql = Widen("insert into cf_text values (1, 'caf?')");
    sql[sql.find(u'?')] = 0xD800;
    expect22018(SQLExecDirectW(stmt_, sql.data(), static_cast<SQLINTEGER>(sql.size())), SQL_HANDLE_STMT, stmt_,
                "SQLExecDirectW with an unpaired surrogate");
  } else {
    const std::string sql = "insert into cf_text values (1, 'caf\xE9')";
    expect22018(SQLExecDirect(stmt_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, stmt_,
                "SQLExecDirect with Latin-1 text");
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);

  // Parameter values: narrow text in both builds, wide text with a lone
  // low surrogate.
  ASSERT_TRUE(Prepare("insert into cf_text values (2, ?)"));
  char narrow[] = "caf\xE9";
  SQLLEN ind = SQL_NTS;
  ASSERT_TRUE(CheckStmt(
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, narrow, sizeof narrow, &ind),
      "bind narrow"));
  expect22018(SQLExecute(stmt_), SQL_HANDLE_STMT, stmt_, "a narrow parameter value in Latin-1");
  SQLWCHAR wideValue[] = {'c', 'a', 'f', 0xDC00, 0};
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, wideValue,
                                         sizeof wideValue, &ind),
                        "bind wide"));
  expect22018(SQLExecute(stmt_), SQL_HANDLE_STMT, stmt_, "a wide parameter value with a lone surrogate");
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLFreeStmt(stmt_, SQL_CLOSE);

  // Nothing reached the table.
  EXPECT_EQ(Scalar("select count(*) from cf_text"), "0");

  // Connection settings.
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
  SQLRETURN rc;
  if (wide()) {
    std::basic_string<SQLWCHAR> in = Widen("DSN=" + DataSource(target()) + ";UID=?");
    in[in.size() - 1] = 0xD800;
    rc = SQLDriverConnectW(dbc, nullptr, in.data(), static_cast<SQLSMALLINT>(in.size()), nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT);
  } else {
    const std::string in = "DSN=" + DataSource(target()) + ";UID=caf\xE9";
    rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)in.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  }
  expect22018(rc, SQL_HANDLE_DBC, dbc, "a connect string that is not well-formed");
  if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  ExecQuiet("drop table cf_text");
}

// Eight threads, each with its own statement on one shared connection: the
// Driver Manager (Threading=2) makes them wait for each other, so every call
// succeeds; a failure names its diagnostic record.
TEST_P(ClientFaults, ThreadsSharingAConnectionWaitForEachOther) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::atomic<int> ok{0};
  std::mutex failuresLock;
  std::vector<std::string> failures;
  const auto work = [&](int id) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st))) {
      const std::lock_guard<std::mutex> hold(failuresLock);
      failures.push_back("SQLAllocHandle: " + Diagnostics(SQL_HANDLE_DBC, dbc_, target().build));
      return;
    }
    for (int i = 0; i < kRounds; ++i) {
      const int want = id * 1000 + i;
      SQLINTEGER v = 0;
      SQLLEN ind = 0;
      SQLRETURN rc = ExecDirect(st, "select " + std::to_string(want));
      if (SQL_SUCCEEDED(rc)) rc = SQLFetch(st);
      if (SQL_SUCCEEDED(rc)) rc = SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind);
      if (SQL_SUCCEEDED(rc) && v == want) {
        ++ok;
      } else {
        const std::lock_guard<std::mutex> hold(failuresLock);
        failures.push_back("rc " + std::to_string(rc) + ": " + Diagnostics(SQL_HANDLE_STMT, st, target().build));
      }
      SQLFreeStmt(st, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  };
  std::vector<std::thread> threads;
  for (int t = 1; t <= kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(ok.load(), kThreads * kRounds);
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed calls; the first:\n" << failures.front();
}

// SQLCancel from another thread is not serialised behind the call it
// targets: it answers at once while the execute runs. (The agent cannot
// interrupt a JDBC call, so the execute then finishes normally.)
TEST_P(ClientFaults, CancelFromAnotherThreadIsNotKeptWaiting) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "the long query is pg_sleep";
  ASSERT_TRUE(Prepare("select pg_sleep(?)"));
  double seconds = 3;
  ASSERT_TRUE(CheckStmt(
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &seconds, 0, nullptr), "bind"));
  std::atomic<bool> done{false};
  SQLRETURN rc = SQL_ERROR;
  std::thread runner([&] {
    rc = SQLExecute(stmt_);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const auto t0 = std::chrono::steady_clock::now();
  const SQLRETURN cancel = SQLCancel(stmt_);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const bool stillRunning = !done.load();
  runner.join();
  EXPECT_TRUE(SQL_SUCCEEDED(cancel)) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
  EXPECT_TRUE(stillRunning) << "the execute ended before the cancel came back";
  EXPECT_LT(secs, 1.0);
  EXPECT_TRUE(CheckStmt(rc, "SQLExecute"));
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(Scalar("select 5"), "5");
}

// ---------------------------------------------------------------------------
// Child clients: this program run again with a mode, its stderr into a file.

ChildRun RunChild(const std::vector<std::string> &args) { return RunProgram(g_self, args, {}, 120); }

// A library writes nothing to its host's stderr: a client that connects,
// queries, binds a parameter the build refuses and fails to connect twice
// leaves its stderr empty. Errors reach it through diagnostics only.
TEST_P(ClientFaults, NothingReachesTheClientsStderr) {
  const ChildRun r = RunChild({"--quiet-client", DataSource(target())});
  EXPECT_TRUE(r.exited) << "ended by signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// A host that resets the Java VM's signal handlers after the VM started (test
// frameworks and crash reporters save and restore handlers) does not die on
// its next connect and queries: the driver puts the VM's handlers back.
TEST_P(ClientFaults, HostThatResetsSignalHandlersDoesNotCrash) {
  const ChildRun r = RunChild({"--reset-signals", DataSource(target())});
  EXPECT_TRUE(r.exited) << "ended by signal " << r.status << " (" << strsignal(r.status) << ")\n" << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Road, ClientFaults, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The child clients. Each exits 0 when every step that must succeed did,
// else a small status naming the step; they print nothing themselves.

// Runs count queries of one value on a new statement; whether all gave it.
bool ChildQueries(SQLHDBC dbc, int count) {
  SQLHSTMT st = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) return false;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    const std::string sql = "select " + std::to_string(i) + " + 1";
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    ok = SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR *)sql.c_str(), SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(st)) &&
         SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind)) && v == i + 1;
    SQLFreeStmt(st, SQL_CLOSE);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return ok;
}

int QuietClient(const std::string &dsn) {
  SQLHENV env = ChildEnv();
  SQLHDBC dbc = ChildConnect(env, "DSN=" + dsn);
  if (dbc == SQL_NULL_HDBC) return 3;
  if (!ChildQueries(dbc, 3)) return 4;
  // A wide parameter value: the ANSI build refuses it.
  SQLHSTMT st = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  SQLWCHAR text[] = {'a', 'b', 0};
  SQLLEN ind = SQL_NTS;
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, text, sizeof text, &ind);
  (void)SQLExecDirect(st, (SQLCHAR *)"select cast(? as varchar(10))", SQL_NTS);
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  // Two failed connects: an unknown JDBC class and a wrong password.
  if (SQLHDBC bad = ChildConnect(env, "DSN=" + dsn + ";JDBC=org.nowhere.NoDriver")) {
    ChildDisconnect(bad);
    return 5;
  }
  if (dsn.rfind("pg_", 0) == 0) {
    if (SQLHDBC bad = ChildConnect(env, "DSN=" + dsn + ";PWD=wrong-password")) {
      ChildDisconnect(bad);
      return 6;
    }
  }
  ChildDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return 0;
}

int ResetSignals(const std::string &dsn) {
  SQLHENV env = ChildEnv();
  SQLHDBC first = ChildConnect(env, "DSN=" + dsn);
  if (first == SQL_NULL_HDBC) return 3;
  // What a host that saves and restores its own handlers around the first
  // connect leaves behind.
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, SIG_DFL);
  SQLHDBC second = ChildConnect(env, "DSN=" + dsn);
  if (second == SQL_NULL_HDBC) return 4;
  // The connect put the VM's handlers back.
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL) return 6;
  }
  if (!ChildQueries(second, 2000) || !ChildQueries(first, 200)) return 5;
  ChildDisconnect(second);
  ChildDisconnect(first);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return 0;
}

}  // namespace
}  // namespace e2e

int main(int argc, char **argv) {
  e2e::g_self = e2e::SelfPath();
  if (argc == 3 && strcmp(argv[1], "--quiet-client") == 0) return e2e::QuietClient(argv[2]);
  if (argc == 3 && strcmp(argv[1], "--reset-signals") == 0) return e2e::ResetSignals(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
