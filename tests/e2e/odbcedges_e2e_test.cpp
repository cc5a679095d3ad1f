// ODBC's rules at the edges, through the unixODBC Driver Manager on H2 and
// PostgreSQL, both builds: SQLGetData in pieces smaller than a character,
// NULL parameters of every SQL type, NUL bytes inside character values,
// wide parameters in the ANSI build, text read as dates, errors in the
// middle of a result, connects that wait on the network, dead connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

class OdbcEdges : public E2eTest {};

// The value read in pieces, and the bytes each piece must carry (without its
// terminator). A buffer too small for the next whole character still takes
// its first bytes (or UTF-16 unit), so every call makes progress and the
// pieces concatenated give the value back exactly.
struct PieceCase {
  const char *name;
  SQLSMALLINT cType;
  SQLLEN bufferLength;  // bytes, terminator included
  std::vector<std::string> pieces;
};

std::string Units(std::initializer_list<uint16_t> units) {
  std::string out;
  for (uint16_t u : units) out.append(reinterpret_cast<const char *>(&u), 2);
  return out;
}

TEST_P(OdbcEdges, GetDataInPiecesAlwaysMakesProgress) {
  const std::string value = "h\xC3\xA9\xF0\x9F\x98\x80llo";  // "hé😀llo"
  const std::string wide = Units({'h', 0xE9, 0xD83D, 0xDE00, 'l', 'l', 'o'});
  const PieceCase cases[] = {
      {"char 2 bytes", SQL_C_CHAR, 2,
       {"h", "\xC3", "\xA9", "\xF0", "\x9F", "\x98", "\x80", "l", "l", "o"}},
      {"char 3 bytes", SQL_C_CHAR, 3, {"h", "\xC3\xA9", "\xF0\x9F", "\x98\x80", "ll", "o"}},
      {"char 4 bytes", SQL_C_CHAR, 4, {"h\xC3\xA9", "\xF0\x9F\x98", "\x80ll", "o"}},
      {"char 5 bytes", SQL_C_CHAR, 5, {"h\xC3\xA9", "\xF0\x9F\x98\x80", "llo"}},
      {"wchar 1 unit", SQL_C_WCHAR, 4,
       {Units({'h'}), Units({0xE9}), Units({0xD83D}), Units({0xDE00}), Units({'l'}),
        Units({'l'}), Units({'o'})}},
      {"wchar 2 units", SQL_C_WCHAR, 6,
       {Units({'h', 0xE9}), Units({0xD83D, 0xDE00}), Units({'l', 'l'}), Units({'o'})}},
  };
  ExecQuiet("DROP TABLE oe_pieces");
  ASSERT_TRUE(Exec("CREATE TABLE oe_pieces (v VARCHAR(20))"));
  ASSERT_TRUE(Exec("INSERT INTO oe_pieces VALUES ('" + value + "')"));
  for (const PieceCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = c.cType == SQL_C_CHAR ? value : wide;
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT v FROM oe_pieces"), "select"));
    ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "fetch"));
    std::string joined;
    for (size_t i = 0; i < c.pieces.size(); i++) {
      char buffer[16];
      memset(buffer, 0x7E, sizeof buffer);
      SQLLEN ind = -7;
      const SQLRETURN rc = SQLGetData(stmt_, 1, c.cType, buffer, c.bufferLength, &ind);
      const bool last = i + 1 == c.pieces.size();
      ASSERT_EQ(rc, last ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO)
          << "piece " << i << "\n" << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      if (!last) {
        EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "01004");
      }
      // The indicator gives what is left of the value, this piece included.
      EXPECT_EQ(ind, static_cast<SQLLEN>(whole.size() - joined.size())) << "piece " << i;
      const std::string &want = c.pieces[i];
      EXPECT_EQ(std::string(buffer, want.size()), want) << "piece " << i;
      const size_t term = c.cType == SQL_C_CHAR ? 1 : 2;
      EXPECT_EQ(std::string(buffer + want.size(), term), std::string(term, '\0')) << "piece " << i;
      EXPECT_EQ(buffer[c.bufferLength], 0x7E) << "written past the buffer, piece " << i;
      joined += want;
    }
    EXPECT_EQ(joined, whole);
    char rest[16];
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt_, 1, c.cType, rest, c.bufferLength, &ind), SQL_NO_DATA);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  Exec("DROP TABLE oe_pieces");
}

// A NULL parameter binds whatever SQL type the application names: the JDBC
// driver is given the JDBC type the ODBC type stands for, never the ODBC
// number (-8, SQL_WCHAR, is ROWID to JDBC).
TEST_P(OdbcEdges, NullParameterOfAnySqlTypeBinds) {
  struct Case {
    const char *name;
    SQLSMALLINT sqlType;
    const char *column;
  };
  const Case cases[] = {
      {"WCHAR", SQL_WCHAR, "t"},
      {"WVARCHAR", SQL_WVARCHAR, "t"},
      {"WLONGVARCHAR", SQL_WLONGVARCHAR, "t"},
      {"GUID", SQL_GUID, "t"},
      {"CHAR", SQL_CHAR, "t"},
      {"VARCHAR", SQL_VARCHAR, "t"},
      {"LONGVARCHAR", SQL_LONGVARCHAR, "t"},
      {"INTEGER", SQL_INTEGER, "i"},
      {"BIGINT", SQL_BIGINT, "i"},
      {"DECIMAL", SQL_DECIMAL, "d"},
      {"DOUBLE", SQL_DOUBLE, "d"},
      {"TYPE_DATE", SQL_TYPE_DATE, "dt"},
      {"TYPE_TIMESTAMP", SQL_TYPE_TIMESTAMP, "ts"},
      {"VARBINARY", SQL_VARBINARY, "b"},
  };
  const bool pg = backend() == Backend::kPostgres;
  ExecQuiet("DROP TABLE oe_nulls");
  ASSERT_TRUE(Exec(std::string("CREATE TABLE oe_nulls (k INT, t VARCHAR(40), i BIGINT, d DECIMAL(10,2), "
                               "dt DATE, ts TIMESTAMP, b ") +
                   (pg ? "BYTEA)" : "VARBINARY(10))")));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sql = std::string("INSERT INTO oe_nulls (k, ") + c.column + ") VALUES (?, ?)";
    ASSERT_TRUE(Prepare(sql));
    SQLINTEGER key = static_cast<SQLINTEGER>(&c - cases);
    SQLLEN nullInd = SQL_NULL_DATA;
    char unused[4] = {0};
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0,
                                           nullptr),
                          "bind key"));
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, c.sqlType, 10, 0, unused,
                                           sizeof unused, &nullInd),
                          "bind NULL"));
    EXPECT_TRUE(CheckStmt(SQLExecute(stmt_), std::string("execute with a NULL of ") + c.name));
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM oe_nulls WHERE k = ") + std::to_string(key) + " AND " +
                     c.column + " IS NULL"),
              "1");
  }
  Exec("DROP TABLE oe_nulls");
}

// A NUL inside a character parameter sent with its length is part of the
// value: H2 stores all three characters; PostgreSQL, whose text cannot hold
// U+0000, refuses the value with its own error instead of storing "a".
TEST_P(OdbcEdges, NulInsideCharacterValueIsNoTerminator) {
  const bool pg = backend() == Backend::kPostgres;
  ExecQuiet("DROP TABLE oe_nul");
  ASSERT_TRUE(Exec("CREATE TABLE oe_nul (k INT, t VARCHAR(10))"));
  const char narrow[] = {'a', '\0', 'b'};
  const SQLWCHAR units[] = {'a', 0, 'b'};
  struct Case {
    const char *name;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    const void *data;
    SQLLEN length;
  };
  const Case cases[] = {
      {"SQL_C_CHAR", SQL_C_CHAR, SQL_VARCHAR, narrow, 3},
      {"SQL_C_WCHAR", SQL_C_WCHAR, SQL_WVARCHAR, units, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const SQLINTEGER key = static_cast<SQLINTEGER>(&c - cases);
    ASSERT_TRUE(Prepare("INSERT INTO oe_nul (k, t) VALUES (?, ?)"));
    SQLLEN length = c.length;
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                           const_cast<SQLINTEGER *>(&key), 0, nullptr),
                          "bind key"));
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 10, 0,
                                           const_cast<void *>(c.data), c.length, &length),
                          "bind text"));
    const SQLRETURN rc = SQLExecute(stmt_);
    const std::string diag = Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    const std::string where = " FROM oe_nul WHERE k = " + std::to_string(key);
    if (pg) {
      EXPECT_EQ(rc, SQL_ERROR) << diag;
      EXPECT_NE(diag.find("22021"), std::string::npos) << "the server's own refusal: " << diag;
      EXPECT_EQ(Scalar("SELECT COUNT(*)" + where), "0");
    } else {
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag;
      EXPECT_EQ(Scalar("SELECT LENGTH(t)" + where), "3");
      EXPECT_EQ(Scalar("SELECT SUBSTRING(t, 3, 1)" + where), "b");
    }
  }
  Exec("DROP TABLE oe_nul");
}

// --- Connects that wait on the network ---------------------------------------------

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A loopback listener that accepts every connection and never answers: a
// server that hangs in the middle of the login. Accepted sockets stay open
// until the listener goes.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~SilentListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : accepted_) close(fd);
    if (fd_ >= 0) close(fd_);
  }
  SilentListener(const SilentListener &) = delete;
  SilentListener &operator=(const SilentListener &) = delete;

  int port() const { return port_; }
  int accepted() const { return acceptedCount_.load(); }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept(fd_, nullptr, nullptr);
      if (fd < 0) continue;
      accepted_.push_back(fd);
      ++acceptedCount_;
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> acceptedCount_{0};
  std::vector<int> accepted_;  // touched by the thread until it is joined
  std::thread thread_;
};

std::string BuildSuffix(const Target &t) { return t.build == Build::kUnicode ? "unicode" : "ansi"; }

// A connect to a server that accepts and never answers gives up after the
// login timeout with HYT00, and a connect to another back end started
// meanwhile is not held up by it.
TEST_P(OdbcEdges, LoginTimeoutEndsAConnectToASilentServer) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "a network connect: PostgreSQL only";
  SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
  ASSERT_TRUE(CheckDbc(SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0),
                       "login timeout"));
  const std::string in = "DSN=" + DataSource(target()) + ";URL=jdbc:postgresql://127.0.0.1:" +
                         std::to_string(silent.port()) + "/postgres?sslmode=disable";

  // An H2 connect that starts while the silent one waits.
  std::atomic<double> otherDone{-1};
  std::atomic<bool> otherOk{false};
  const Clock::time_point start = Clock::now();
  std::thread other([&] {
    while (silent.accepted() == 0 && SecondsSince(start) < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SQLHDBC h2 = SQL_NULL_HDBC;
    if (SQLAllocHandle(SQL_HANDLE_DBC, env_, &h2) != SQL_SUCCESS) return;
    const SQLRETURN rc = DriverConnect(h2, "DSN=h2_" + BuildSuffix(target()), nullptr);
    otherDone = SecondsSince(start);
    otherOk = SQL_SUCCEEDED(rc);
    if (SQL_SUCCEEDED(rc)) SQLDisconnect(h2);
    SQLFreeHandle(SQL_HANDLE_DBC, h2);
  });
  const SQLRETURN rc = DriverConnect(dbc, in, nullptr);
  const double waited = SecondsSince(start);
  const std::string diag = Diagnostics(SQL_HANDLE_DBC, dbc, target().build);
  other.join();
  std::printf("[ measure  ] silent connect gave up after %.2f s; H2 connect done at %.2f s\n", waited,
              otherDone.load());
  EXPECT_EQ(rc, SQL_ERROR) << diag;
  EXPECT_EQ(FirstDiag(SQL_HANDLE_DBC, dbc, target().build).state, "HYT00") << diag;
  EXPECT_GE(waited, 1.8) << diag;
  EXPECT_LT(waited, 20.0) << diag;
  EXPECT_GE(silent.accepted(), 1);
  EXPECT_TRUE(otherOk.load());
  EXPECT_LT(otherDone.load(), waited) << "the H2 connect waited for the silent one";
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

// Eight threads connecting to PostgreSQL at once all succeed; the times of
// one after another and all at once are printed (the machine is shared, so
// only a generous bound is checked).
TEST_P(OdbcEdges, EightConnectsAtOnce) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "a network connect: PostgreSQL only";
  constexpr int kThreads = 8;
  auto connectOne = [this](SQLHDBC *dbc) {
    if (SQLAllocHandle(SQL_HANDLE_DBC, env_, dbc) != SQL_SUCCESS) return false;
    return SQL_SUCCEEDED(DriverConnect(*dbc, "DSN=" + DataSource(target()), nullptr));
  };
  auto closeAll = [](std::vector<SQLHDBC> *dbcs) {
    for (SQLHDBC dbc : *dbcs) {
      SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
  };
  std::vector<SQLHDBC> serial(kThreads, SQL_NULL_HDBC);
  Clock::time_point start = Clock::now();
  for (SQLHDBC &dbc : serial) EXPECT_TRUE(connectOne(&dbc));
  const double oneByOne = SecondsSince(start);
  closeAll(&serial);

  std::vector<SQLHDBC> parallel(kThreads, SQL_NULL_HDBC);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  start = Clock::now();
  for (SQLHDBC &dbc : parallel) threads.emplace_back([&, p = &dbc] { ok += connectOne(p) ? 1 : 0; });
  for (std::thread &t : threads) t.join();
  const double atOnce = SecondsSince(start);
  closeAll(&parallel);
  std::printf("[ measure  ] %d PostgreSQL connects: one after another %.3f s, at once %.3f s\n", kThreads,
              oneByOne, atOnce);
  EXPECT_EQ(ok.load(), kThreads);
  EXPECT_LT(atOnce, oneByOne * 2 + 1.0);
}

// --- Dead connections ----------------------------------------------------------------

SQLUINTEGER DeadAttribute(SQLHDBC dbc) {
  SQLUINTEGER dead = 77;
  EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
  return dead;
}

// SQL_ATTR_CONNECTION_DEAD answers SQL_CD_TRUE once the database connection
// is gone: the server ended the session (PostgreSQL: the backend is
// terminated from another connection; H2: the database is shut down), and a
// call on the connection failed. Before that, and connected again, it answers
// SQL_CD_FALSE. (Before the connect the Driver Manager answers itself.)
TEST_P(OdbcEdges, ConnectionDeadOnceTheSessionIsGone) {
  const bool pg = backend() == Backend::kPostgres;
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
  const std::string in = pg ? "DSN=" + DataSource(target())
                            : "DSN=" + DataSource(target()) + ";URL=jdbc:h2:mem:oe_dead";
  ASSERT_TRUE(CheckDbc(DriverConnect(dbc, in, nullptr), "connect"));
  EXPECT_EQ(DeadAttribute(dbc), static_cast<SQLUINTEGER>(SQL_CD_FALSE));

  SQLHSTMT stmt = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  if (pg) {
    ASSERT_TRUE(Check(ExecDirect(stmt, "SELECT pg_backend_pid()"), SQL_HANDLE_STMT, stmt, "pid"));
    SQLINTEGER pid = 0;
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &pid, 0, nullptr), SQL_SUCCESS);
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(Scalar("SELECT pg_terminate_backend(" + std::to_string(pid) + ")"), "1");
  } else {
    // H2 may report the closing of the session as the statement's own error.
    (void)ExecDirect(stmt, "SHUTDOWN");
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  // The next call finds the session gone.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(ExecDirect(stmt, "SELECT 1"), SQL_ERROR) << "attempt " << attempt;
    std::printf("[ measure  ] %s after the session ended: %s", TargetName(target()).c_str(),
                Diagnostics(SQL_HANDLE_STMT, stmt, target().build).c_str());
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  EXPECT_EQ(DeadAttribute(dbc), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  // Connected again, the connection is alive.
  ASSERT_TRUE(CheckDbc(DriverConnect(dbc, in, nullptr), "connect again"));
  EXPECT_EQ(DeadAttribute(dbc), static_cast<SQLUINTEGER>(SQL_CD_FALSE));
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

// --- Argument checks -------------------------------------------------------------------

// Bad arguments get ODBC's SQLSTATE for them. Each row makes one call on a
// fresh statement of the fixture's connection (a SELECT is open where the
// call needs a result) and names the state the first record must carry.
TEST_P(OdbcEdges, ArgumentChecksAnswerOdbcStates) {
  ExecQuiet("DROP TABLE oe_args");
  ASSERT_TRUE(Exec("CREATE TABLE oe_args (k INT, t VARCHAR(20))"));
  ASSERT_TRUE(Exec("INSERT INTO oe_args VALUES (1, 'one')"));
  const bool w = wide();
  struct Call {
    const char *name;
    bool needsResult;                                   // a SELECT is open on the statement first
    std::function<SQLRETURN(SQLHSTMT, SQLSMALLINT *, SQLHANDLE *)> run;  // sets the handle to read
    const char *state;
  };
  char text[64];
  SQLWCHAR wtext[64];
  SQLSMALLINT shortLength = 0;
  SQLINTEGER intLength = 0;
  SQLLEN indicator = 0;
  SQLCHAR catalog[] = "x";
  SQLWCHAR wcatalog[] = {'x', 0};
  auto onDbc = [this](SQLSMALLINT *type, SQLHANDLE *handle) {
    *type = SQL_HANDLE_DBC;
    *handle = dbc_;
  };
  const std::vector<Call> calls = {
      {"SetConnectAttr negative string length", false,
       [&](SQLHSTMT, SQLSMALLINT *type, SQLHANDLE *handle) {
         onDbc(type, handle);
         return w ? SQLSetConnectAttrW(dbc_, SQL_ATTR_CURRENT_CATALOG, wcatalog, -7)
                  : SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, catalog, -7);
       },
       "HY090"},
      {"GetConnectAttr negative buffer length", false,
       [&](SQLHSTMT, SQLSMALLINT *type, SQLHANDLE *handle) {
         onDbc(type, handle);
         return w ? SQLGetConnectAttrW(dbc_, SQL_ATTR_CURRENT_CATALOG, wtext, -2, &intLength)
                  : SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, text, -2, &intLength);
       },
       "HY090"},
      {"GetInfo negative buffer length", false,
       [&](SQLHSTMT, SQLSMALLINT *type, SQLHANDLE *handle) {
         onDbc(type, handle);
         return w ? SQLGetInfoW(dbc_, SQL_DBMS_NAME, wtext, -2, &shortLength)
                  : SQLGetInfo(dbc_, SQL_DBMS_NAME, text, -2, &shortLength);
       },
       "HY090"},
      {"GetCursorName negative buffer length", false,
       [&](SQLHSTMT stmt, SQLSMALLINT *, SQLHANDLE *) {
         return w ? SQLGetCursorNameW(stmt, wtext, -2, &shortLength)
                  : SQLGetCursorName(stmt, reinterpret_cast<SQLCHAR *>(text), -2, &shortLength);
       },
       "HY090"},
      {"ColAttribute negative buffer length", true,
       [&](SQLHSTMT stmt, SQLSMALLINT *, SQLHANDLE *) {
         return w ? SQLColAttributeW(stmt, 1, SQL_DESC_NAME, wtext, -2, &shortLength, nullptr)
                  : SQLColAttribute(stmt, 1, SQL_DESC_NAME, text, -2, &shortLength, nullptr);
       },
       "HY090"},
      {"DescribeCol negative buffer length", true,
       [&](SQLHSTMT stmt, SQLSMALLINT *, SQLHANDLE *) {
         SQLSMALLINT type = 0, digits = 0, nullable = 0;
         SQLULEN size = 0;
         return w ? SQLDescribeColW(stmt, 1, wtext, -2, &shortLength, &type, &size, &digits, &nullable)
                  : SQLDescribeCol(stmt, 1, reinterpret_cast<SQLCHAR *>(text), -2, &shortLength, &type, &size,
                                   &digits, &nullable);
       },
       "HY090"},
      {"GetData negative buffer length", true,
       [&](SQLHSTMT stmt, SQLSMALLINT *, SQLHANDLE *) {
         if (!SQL_SUCCEEDED(SQLFetch(stmt))) return SQLRETURN(-99);
         return SQLGetData(stmt, 2, SQL_C_CHAR, text, -2, &indicator);
       },
       "HY090"},
      {"BindParameter unknown SQL type", false,
       [&](SQLHSTMT stmt, SQLSMALLINT *, SQLHANDLE *) {
         return SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, 4321, 10, 0, text, sizeof text, &indicator);
       },
       "HY004"},
      {"ROW_ARRAY_SIZE 0", false,
       [&](SQLHSTMT stmt, SQLSMALLINT *, SQLHANDLE *) {
         return SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(0), 0);
       },
       "HY024"},
      // An empty text is a bad length, as the Driver Manager answers a length of 0.
      {"empty statement", false,
       [&](SQLHSTMT stmt, SQLSMALLINT *, SQLHANDLE *) { return ExecDirect(stmt, ""); }, "HY090"},
      {"blank statement", false,
       [&](SQLHSTMT stmt, SQLSMALLINT *, SQLHANDLE *) { return ExecDirect(stmt, "  \n "); }, "42000"},
      {"comment-only statement", false,
       [&](SQLHSTMT stmt, SQLSMALLINT *, SQLHANDLE *) { return ExecDirect(stmt, "-- nothing\n/* at all */"); },
       "42000"},
      {"SQL_DEFAULT_PARAM outside a procedure call", false,
       [&](SQLHSTMT stmt, SQLSMALLINT *, SQLHANDLE *) {
         static SQLINTEGER key = 5;
         static SQLLEN defaultParam = SQL_DEFAULT_PARAM;
         if (!SQL_SUCCEEDED(PrepareStmt(stmt, "INSERT INTO oe_args (k, t) VALUES (?, ?)"))) return SQLRETURN(-99);
         SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr);
         SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text, sizeof text,
                          &defaultParam);
         return SQLExecute(stmt);
       },
       "07S01"},
      {"SQL_COLUMN_IGNORE as a parameter indicator", false,
       [&](SQLHSTMT stmt, SQLSMALLINT *, SQLHANDLE *) {
         static SQLINTEGER key = 6;
         static SQLLEN ignore = SQL_COLUMN_IGNORE;
         if (!SQL_SUCCEEDED(PrepareStmt(stmt, "INSERT INTO oe_args (k, t) VALUES (?, ?)"))) return SQLRETURN(-99);
         SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr);
         SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text, sizeof text, &ignore);
         return SQLExecute(stmt);
       },
       "HY090"},
  };
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_SUCCESS);
    if (c.needsResult) {
      ASSERT_TRUE(Check(ExecDirect(stmt, "SELECT k, t FROM oe_args"), SQL_HANDLE_STMT, stmt, "select"));
    }
    SQLSMALLINT type = SQL_HANDLE_STMT;
    SQLHANDLE handle = stmt;
    strcpy(text, "abc");
    const SQLRETURN rc = c.run(stmt, &type, &handle);
    const std::string diag = Diagnostics(type, handle, target().build);
    EXPECT_EQ(rc, SQL_ERROR) << diag;
    EXPECT_EQ(FirstDiag(type, handle, target().build).state, c.state) << diag;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  // Nothing was stored by the refused executions.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM oe_args"), "1");
  Exec("DROP TABLE oe_args");
}

// Under ODBC 3 a statement without a cursor name of the application's gets
// a generated one; the name stays the same for the statement.
TEST_P(OdbcEdges, GetCursorNameGeneratesAName) {
  char first[64] = {}, second[64] = {};
  SQLSMALLINT length = 0;
  SQLWCHAR units[64] = {};
  auto name = [&](char *out) {
    SQLRETURN rc;
    if (wide()) {
      rc = SQLGetCursorNameW(stmt_, units, 64, &length);
      strcpy(out, Narrow(units, length).c_str());
    } else {
      rc = SQLGetCursorName(stmt_, reinterpret_cast<SQLCHAR *>(out), 64, &length);
    }
    return rc;
  };
  ASSERT_TRUE(CheckStmt(name(first), "first"));
  EXPECT_GT(strlen(first), 0u);
  EXPECT_EQ(static_cast<size_t>(length), strlen(first));
  ASSERT_TRUE(CheckStmt(name(second), "second"));
  EXPECT_STREQ(first, second);
  // Another statement gets another name.
  SQLHSTMT other = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other), SQL_SUCCESS);
  char third[64] = {};
  if (wide()) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetCursorNameW(other, units, 64, &length)));
    strcpy(third, Narrow(units, length).c_str());
  } else {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetCursorName(other, reinterpret_cast<SQLCHAR *>(third), 64, &length)));
  }
  EXPECT_STRNE(first, third);
  SQLFreeHandle(SQL_HANDLE_STMT, other);
}

// A query that runs past its query timeout fails with HYT00.
TEST_P(OdbcEdges, ExpiredQueryTimeoutGivesHYT00) {
  const bool pg = backend() == Backend::kPostgres;
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0),
                        "query timeout"));
  const std::string slow = pg ? "SELECT pg_sleep(5)"
                              : "SELECT COUNT(*) FROM SYSTEM_RANGE(1, 5000) a, SYSTEM_RANGE(1, 5000) b, "
                                "SYSTEM_RANGE(1, 5000) c";
  const Clock::time_point start = Clock::now();
  const SQLRETURN rc = ExecDirect(stmt_, slow);
  const double waited = SecondsSince(start);
  const std::string diag = Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
  std::printf("[ measure  ] %s query timeout 1 s: ended after %.2f s\n", TargetName(target()).c_str(), waited);
  EXPECT_EQ(rc, SQL_ERROR) << diag;
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "HYT00") << diag;
  EXPECT_LT(waited, 30.0);
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

// --- Wide parameters, text read as dates, errors in the middle of a result -------

// Both builds take SQL_C_WCHAR parameters (pyodbc binds every str so): the
// UTF-16 value becomes the text, or the number, the parameter needs, bound
// in place or sent at execution time in pieces.
TEST_P(OdbcEdges, WideCharacterParametersInBothBuilds) {
  ExecQuiet("DROP TABLE oe_wide");
  ASSERT_TRUE(Exec("CREATE TABLE oe_wide (k INT, t VARCHAR(20), i INT)"));
  const std::basic_string<SQLWCHAR> text = Widen("h\xC3\xA9\xF0\x9F\x98\x80!");  // "hé😀!"
  const std::basic_string<SQLWCHAR> number = Widen(" 42 ");
  struct Case {
    const char *name;
    SQLSMALLINT sqlType;  // of the text parameter
    bool atExecution;
  };
  const Case cases[] = {
      {"WVARCHAR", SQL_WVARCHAR, false},
      {"VARCHAR", SQL_VARCHAR, false},
      {"WLONGVARCHAR at execution", SQL_WLONGVARCHAR, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const SQLINTEGER key = static_cast<SQLINTEGER>(&c - cases);
    ASSERT_TRUE(Prepare("INSERT INTO oe_wide (k, t, i) VALUES (?, ?, ?)"));
    SQLLEN textLength = c.atExecution ? SQL_LEN_DATA_AT_EXEC(0) : SQL_NTS;
    SQLLEN numberLength = static_cast<SQLLEN>(number.size() * sizeof(SQLWCHAR));
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                           const_cast<SQLINTEGER *>(&key), 0, nullptr),
                          "bind key"));
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, c.sqlType, 20, 0,
                                           c.atExecution ? reinterpret_cast<SQLPOINTER>(2)
                                                         : const_cast<SQLWCHAR *>(text.c_str()),
                                           0, &textLength),
                          "bind wide text"));
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_INTEGER, 0, 0,
                                           const_cast<SQLWCHAR *>(number.c_str()), 0, &numberLength),
                          "bind wide number"));
    SQLRETURN rc = SQLExecute(stmt_);
    if (c.atExecution) {
      ASSERT_EQ(rc, SQL_NEED_DATA) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      SQLPOINTER which = nullptr;
      ASSERT_EQ(SQLParamData(stmt_, &which), SQL_NEED_DATA);
      // Two pieces, cut between the halves of the surrogate pair.
      ASSERT_TRUE(CheckStmt(SQLPutData(stmt_, const_cast<SQLWCHAR *>(text.c_str()), 3 * sizeof(SQLWCHAR)),
                            "first piece"));
      ASSERT_TRUE(CheckStmt(SQLPutData(stmt_, const_cast<SQLWCHAR *>(text.c_str()) + 3,
                                       static_cast<SQLLEN>((text.size() - 3) * sizeof(SQLWCHAR))),
                            "second piece"));
      rc = SQLParamData(stmt_, &which);
    }
    EXPECT_TRUE(CheckStmt(rc, "execute"));
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    const std::string where = " FROM oe_wide WHERE k = " + std::to_string(key);
    // Read back as the build's narrow text: UTF-8 in both.
    EXPECT_EQ(Scalar("SELECT t" + where), "h\xC3\xA9\xF0\x9F\x98\x80!");
    EXPECT_EQ(Scalar("SELECT i + 1" + where), "43");
  }
  Exec("DROP TABLE oe_wide");
}

// One SQL_C_DATE/TIME/TIMESTAMP (or ODBC 3 TYPE_) structure rendered as
// text, for comparing conversions in one line.
std::string RenderDateTime(SQLSMALLINT cType, const unsigned char *buffer) {
  char text[64] = "";
  if (cType == SQL_C_TYPE_DATE || cType == SQL_C_DATE) {
    DATE_STRUCT d;
    memcpy(&d, buffer, sizeof d);
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", d.year, d.month, d.day);
  } else if (cType == SQL_C_TYPE_TIME || cType == SQL_C_TIME) {
    TIME_STRUCT t;
    memcpy(&t, buffer, sizeof t);
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.hour, t.minute, t.second);
  } else {
    TIMESTAMP_STRUCT ts;
    memcpy(&ts, buffer, sizeof ts);
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%09u", ts.year, ts.month, ts.day, ts.hour,
                  ts.minute, ts.second, static_cast<unsigned>(ts.fraction));
  }
  return text;
}

// Today's date in the process's time zone, as RenderDateTime writes it.
std::string Today() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

// Character data converts to the date-time C types: the ODBC literal forms
// and their escape forms, blanks around them ignored. A time part that a
// date cannot hold (or a fraction a time cannot) is cut with 01S07; text
// that is no date, time or timestamp is 22018; a field out of range 22008.
// Read with SQLGetData and, the same conversion, through a bound column.
TEST_P(OdbcEdges, CharacterDataConvertsToDateTimeTypes) {
  struct Case {
    const char *text;
    SQLSMALLINT cType;
    const char *expected;  // rendered value, or the SQLSTATE of an error
    const char *warning;   // "" or the SQLSTATE of SQL_SUCCESS_WITH_INFO
  };
  const std::string today = Today();
  const Case cases[] = {
      {"2020-02-03", SQL_C_TYPE_DATE, "2020-02-03", ""},
      {"2020-02-03", SQL_C_TYPE_TIMESTAMP, "2020-02-03 00:00:00.000000000", ""},
      {"2020-02-03", SQL_C_TYPE_TIME, "22018", ""},
      {"2020-02-03 04:05:06", SQL_C_TYPE_TIMESTAMP, "2020-02-03 04:05:06.000000000", ""},
      {"2020-02-03 04:05:06", SQL_C_TYPE_DATE, "2020-02-03", "01S07"},
      {"2020-02-03 00:00:00", SQL_C_TYPE_DATE, "2020-02-03", ""},
      {"2020-02-03 04:05:06", SQL_C_TYPE_TIME, "04:05:06", ""},
      {"2020-02-03 04:05:06.25", SQL_C_TYPE_TIME, "04:05:06", "01S07"},
      {"2020-02-03 04:05:06.123456789", SQL_C_TYPE_TIMESTAMP, "2020-02-03 04:05:06.123456789", ""},
      {"2020-02-03 04:05:06.1234567891", SQL_C_TYPE_TIMESTAMP, "2020-02-03 04:05:06.123456789", "01S07"},
      {"04:05:06", SQL_C_TYPE_TIME, "04:05:06", ""},
      {"04:05:06", SQL_C_TYPE_DATE, "22018", ""},
      {"  2011-02-13 ", SQL_C_TYPE_DATE, "2011-02-13", ""},
      {"2011-02-13", SQL_C_DATE, "2011-02-13", ""},
      {"2011-02-13 10:11:12.5", SQL_C_TIMESTAMP, "2011-02-13 10:11:12.500000000", ""},
      {"23:59:59", SQL_C_TIME, "23:59:59", ""},
      {"{d '2020-02-29'}", SQL_C_TYPE_DATE, "2020-02-29", ""},
      {"{t '04:05:06'}", SQL_C_TYPE_TIME, "04:05:06", ""},
      {" { ts '2020-02-03 04:05:06.5' } ", SQL_C_TYPE_TIMESTAMP, "2020-02-03 04:05:06.500000000", ""},
      {"{ts '2020-02-03 04:05:06'}", SQL_C_TYPE_DATE, "2020-02-03", "01S07"},
      {"{d '2020-02-03'", SQL_C_TYPE_DATE, "22018", ""},
      {"{t '2020-02-03'}", SQL_C_TYPE_TIMESTAMP, "22018", ""},
      {"not a date", SQL_C_TYPE_DATE, "22018", ""},
      {"", SQL_C_TYPE_TIMESTAMP, "22018", ""},
      {"2020-02", SQL_C_TYPE_DATE, "22018", ""},
      {"2020-02-03x", SQL_C_TYPE_DATE, "22018", ""},
      {"2020/02/03", SQL_C_TYPE_DATE, "22018", ""},
      {"2020-13-01", SQL_C_TYPE_DATE, "22008", ""},
      {"2021-02-29", SQL_C_TYPE_DATE, "22008", ""},
      {"2020-04-31 00:00:00", SQL_C_TYPE_TIMESTAMP, "22008", ""},
      {"24:00:00", SQL_C_TYPE_TIME, "22008", ""},
      {"12:60:00", SQL_C_TYPE_TIME, "22008", ""},
      {"2020-02-03 12:00:61", SQL_C_TYPE_TIMESTAMP, "22008", ""},
  };
  for (const bool bound : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(bound ? "bound: " : "get data: ") + "'" + c.text + "' as C type " +
                   std::to_string(c.cType));
      std::string literal;  // the text as an SQL literal: apostrophes doubled
      for (const char *p = c.text; *p != '\0'; ++p) literal += *p == '\'' ? "''" : std::string(1, *p);
      const std::string sql = "SELECT CAST('" + literal + "' AS VARCHAR(40))";
      unsigned char buffer[32];
      memset(buffer, 0x7E, sizeof buffer);
      SQLLEN ind = -7;
      if (bound) {
        ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, c.cType, buffer, sizeof buffer, &ind), "SQLBindCol"));
      }
      ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, sql), sql));
      SQLRETURN rc = SQLFetch(stmt_);
      if (!bound && SQL_SUCCEEDED(rc)) rc = SQLGetData(stmt_, 1, c.cType, buffer, sizeof buffer, &ind);
      const std::string diag = Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      const std::string state = FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state;
      const bool failure = strlen(c.expected) == 5;
      if (failure) {
        EXPECT_EQ(rc, SQL_ERROR) << diag;
        EXPECT_EQ(state, c.expected) << diag;
      } else {
        EXPECT_EQ(rc, c.warning[0] != '\0' ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << diag;
        if (c.warning[0] != '\0') {
          EXPECT_EQ(state, c.warning);
        }
        EXPECT_EQ(RenderDateTime(c.cType, buffer), c.expected);
        const SQLLEN size = c.cType == SQL_C_TYPE_DATE || c.cType == SQL_C_DATE   ? sizeof(DATE_STRUCT)
                            : c.cType == SQL_C_TYPE_TIME || c.cType == SQL_C_TIME ? sizeof(TIME_STRUCT)
                                                                                   : sizeof(TIMESTAMP_STRUCT);
        EXPECT_EQ(ind, size);
        EXPECT_EQ(buffer[size], 0x7E) << "written past the structure";
      }
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeStmt(stmt_, SQL_UNBIND);
    }
  }
  // A time alone read as a timestamp takes today's date.
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT CAST('04:05:06' AS VARCHAR(20))"), "select time text"));
  ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "fetch"));
  unsigned char buffer[32] = {};
  SQLLEN ind = 0;
  ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_TYPE_TIMESTAMP, buffer, sizeof buffer, &ind), "get data"));
  const std::string got = RenderDateTime(SQL_C_TYPE_TIMESTAMP, buffer);
  // Around midnight the day may turn between the read and the check.
  if (got.substr(0, 10) != Today()) {
    EXPECT_EQ(got.substr(0, 10), today);
  }
  EXPECT_EQ(got.substr(10), " 04:05:06.000000000");
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

// A row that fails in the middle of a result comes after the rows read
// before it: each of those is handed out first, and the fetch that reaches
// the failing row reports the error. The division by zero happens while the
// driver reads rows: H2 runs a lazy query a row at a time; PostgreSQL,
// outside autocommit, streams a result a fetch block (60 rows) at a time, so
// the 100th row fails while a later block is read. An ODBC 2 application
// (one row at a time out of the driver's block) and rowsets of four rows see
// the same order.
TEST_P(OdbcEdges, FetchErrorComesAfterTheRowsBeforeIt) {
  const bool pg = backend() == Backend::kPostgres;
  const char *sql = pg ? "SELECT 100 / (100 - g) FROM generate_series(1, 150) g"
                       : "SELECT 6 / (3 - X) FROM SYSTEM_RANGE(1, 5)";
  std::vector<SQLINTEGER> before;  // the values of the rows before the failing one
  for (int n = 1; n < (pg ? 100 : 3); ++n) before.push_back(pg ? 100 / (100 - n) : 6 / (3 - n));
  struct Case {
    const char *name;
    SQLINTEGER odbcVersion;
    SQLULEN rowsetSize;
  };
  const Case cases[] = {{"ODBC 3, rowset of 1", SQL_OV_ODBC3, 1},
                        {"ODBC 3, rowset of 4", SQL_OV_ODBC3, 4},
                        {"ODBC 2", SQL_OV_ODBC2, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VersionedConnection app;
    ASSERT_TRUE(ConnectAs(c.odbcVersion, &app));
    if (pg) {
      ASSERT_TRUE(Check(SQLSetConnectAttr(app.dbc, SQL_ATTR_AUTOCOMMIT,
                                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                        SQL_HANDLE_DBC, app.dbc, "autocommit off"));
    } else {
      ASSERT_TRUE(Check(ExecDirect(app.stmt, "SET LAZY_QUERY_EXECUTION TRUE"), SQL_HANDLE_STMT, app.stmt,
                        "lazy queries"));
    }
    SQLINTEGER values[4] = {};
    SQLLEN inds[4] = {};
    SQLULEN fetched = 0;
    if (c.rowsetSize > 1) {
      ASSERT_TRUE(Check(SQLSetStmtAttr(app.stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                       reinterpret_cast<SQLPOINTER>(c.rowsetSize), 0),
                        SQL_HANDLE_STMT, app.stmt, "rowset size"));
      ASSERT_TRUE(Check(SQLSetStmtAttr(app.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT,
                        app.stmt, "rows fetched"));
    }
    ASSERT_TRUE(Check(SQLBindCol(app.stmt, 1, SQL_C_SLONG, values, sizeof values[0], inds), SQL_HANDLE_STMT,
                      app.stmt, "bind"));
    ASSERT_TRUE(Check(ExecDirect(app.stmt, sql), SQL_HANDLE_STMT, app.stmt, sql));
    std::vector<SQLINTEGER> got;
    SQLRETURN rc = SQL_SUCCESS;
    for (int call = 0; call < 200; ++call) {
      rc = SQLFetch(app.stmt);
      if (rc != SQL_SUCCESS) break;
      const SQLULEN n = c.rowsetSize > 1 ? fetched : 1;
      for (SQLULEN i = 0; i < n; ++i) got.push_back(values[i]);
    }
    // PostgreSQL's JDBC driver drops the rows of the block that fails on
    // the server: what it delivered comes, in order, and no row after.
    std::vector<SQLINTEGER> expected = before;
    if (pg && got.size() >= 60 && got.size() < before.size()) expected.resize(got.size());
    EXPECT_EQ(got, expected) << "the rows before the failing one come first: " << got.size() << " rows";
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, app.stmt, target().build).state, "22012")
        << Diagnostics(SQL_HANDLE_STMT, app.stmt, target().build);
    if (pg) SQLEndTran(SQL_HANDLE_DBC, app.dbc, SQL_ROLLBACK);
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, OdbcEdges, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
