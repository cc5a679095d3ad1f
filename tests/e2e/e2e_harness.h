// The end-to-end harness: back ends, driver builds and a fixture that owns
// one environment, connection and statement opened through the unixODBC
// Driver Manager (libodbc), exactly as an application would.
//
// A behaviour is written once as a TEST_P on E2eTest and runs for every
// Target (back end x driver build). The Unicode build is driven through the
// W functions with UTF-16 text, the ANSI build through the narrow functions
// with UTF-8 text; Exec, Prepare and the diagnostic reader hide the
// difference. Every failed ODBC call prints the target, the statement and
// every diagnostic record of the handle.
//
// Back ends: H2, HSQLDB and Derby run embedded from the JDBC jars in
// /usr/share/java; PostgreSQL is the server that scripts/lib/pg.sh starts,
// announced by ZORA_PG_PORT. A missing back end fails its tests when CI=true
// and skips them, saying why, otherwise.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

enum class Backend { kH2, kHsqldb, kDerby, kPostgres };
enum class Build { kUnicode, kAnsi };

struct Target {
  Backend backend;
  Build build;
};

const char *BackendName(Backend b);  // "H2", "HSQLDB", "Derby", "PostgreSQL"
std::string TargetName(const Target &t);  // "H2_Unicode" ...
// GoogleTest prints a parameter by its target name.
inline void PrintTo(const Target &t, std::ostream *os) { *os << TargetName(t); }
std::string DataSource(const Target &t);  // "h2_unicode" ...
std::vector<Target> AllTargets();
// Both builds of each back end named, in the order of AllTargets.
std::vector<Target> TargetsOn(std::initializer_list<Backend> backends);
// The targets of the emulated scrollable cursors: H2, HSQLDB and PostgreSQL.
std::vector<Target> ScrollableTargets();

// Empty when the back end can run here, else why not (jar or server missing).
std::string Unavailable(Backend b);
// Under CI=true a missing back end is a failure, otherwise a skip.
bool StrictBackends();

// The path of the running program, to run it again as a child client.
std::string SelfPath();

// What a child run of a program gave.
struct ChildRun {
  bool exited = false;  // ended by exit(), not by a signal or the time limit
  int status = -1;      // exit status or signal number
  std::string err;      // what it wrote to stderr
};

// Runs program with args (argv[0] is program) and extraEnv ahead of this
// process's environment, its stderr in a file of its own, and kills it when
// it still runs after limitSeconds.
ChildRun RunProgram(const std::string &program, const std::vector<std::string> &args,
                    const std::vector<std::string> &extraEnv, int limitSeconds);

// Bytes as lower-case hex digits, two a byte.
std::string Hex(const unsigned char *p, size_t n);
// ASCII letters made capitals (catalog names as a back end folds them).
std::string Upper(std::string s);

// The whole content of a file, "" when it cannot be read.
std::string ReadFile(const std::string &path);

// Handles of a child client, which reports through its exit status only and
// so checks nothing itself: an ODBC 3 environment (SQL_NULL_HENV when the
// allocation failed), a connection by the narrow SQLDriverConnect with the
// connect string in (SQL_NULL_HDBC when it failed; nothing is left
// allocated then), and the end of such a connection.
SQLHENV ChildEnv();
SQLHDBC ChildConnect(SQLHENV env, const std::string &in);
void ChildDisconnect(SQLHDBC dbc);

// UTF-8 <-> UTF-16 for the W functions.
std::basic_string<SQLWCHAR> Widen(const std::string &utf8);
std::string Narrow(const SQLWCHAR *text, size_t units);

// Every diagnostic record of a handle, one "SQLSTATE native message" a line.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, Build build);
// The SQLSTATE and message of the first record.
struct Diag {
  std::string state;
  std::string message;
};
Diag FirstDiag(SQLSMALLINT type, SQLHANDLE handle, Build build);

// A cursor type to open: its name, ODBC cursor type and keyset size (0 but
// for a mixed cursor, whose key window it is).
struct CursorKind {
  const char *name;
  SQLULEN type;
  SQLULEN keysetSize;
};
inline constexpr CursorKind kForwardOnlyCursor{"forward-only", SQL_CURSOR_FORWARD_ONLY, 0};
inline constexpr CursorKind kStaticCursor{"static", SQL_CURSOR_STATIC, 0};
inline constexpr CursorKind kKeysetCursor{"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0};
inline constexpr CursorKind kDynamicCursor{"dynamic", SQL_CURSOR_DYNAMIC, 0};
// A mixed cursor: keyset-driven within a window of keysetSize keys (above
// the rowset size).
constexpr CursorKind MixedCursor(SQLULEN keysetSize) { return {"mixed", SQL_CURSOR_KEYSET_DRIVEN, keysetSize}; }

class E2eTest : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Checks an ODBC result: on failure, a test failure naming the target, the
  // operation and every diagnostic record; returns whether it succeeded.
  bool Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string &what);
  bool CheckStmt(SQLRETURN rc, const std::string &what) { return Check(rc, SQL_HANDLE_STMT, stmt_, what); }
  bool CheckDbc(SQLRETURN rc, const std::string &what) { return Check(rc, SQL_HANDLE_DBC, dbc_, what); }

  // The build-appropriate call (W with UTF-16, or narrow with UTF-8).
  SQLRETURN ExecDirect(SQLHSTMT stmt, const std::string &sql);
  SQLRETURN PrepareStmt(SQLHSTMT stmt, const std::string &sql);
  SQLRETURN DriverConnect(SQLHDBC dbc, const std::string &in, std::string *out);

  // Executes on the fixture's statement and closes its cursor; fails the test on error.
  bool Exec(const std::string &sql);
  // Like Exec, ignoring errors (DROP of a table that may not exist).
  void ExecQuiet(const std::string &sql);
  bool Prepare(const std::string &sql);
  // The first column of the first row of a query, as text ("" on NULL).
  std::string Scalar(const std::string &sql);

  // The connect string of the fixture's connections: the target's data
  // source ("DSN=..."); a fixture that needs other settings overrides it.
  virtual std::string ConnectString() const;
  // The same PostgreSQL server through the PostgreSQL ODBC driver of the
  // build's width (data source pgpeer_unicode or pgpeer_ansi), with extra
  // settings ("Parse=1") appended when given.
  std::string PostgresOdbcConnectString(const std::string &extra = "") const;
  // A new connection by ConnectString() (the caller frees it).
  SQLHDBC Connect();
  // The first column of the first row of sql as a new connection of its own
  // reads it (another user's view): "NULL", "<none>" without a row, or
  // "<no connection>".
  std::string OtherScalar(const std::string &sql);

  // Runs sql on a connection of its own (autocommit): another user's
  // change, committed. A failure is a test failure.
  void OtherExec(const std::string &sql);
  // A fixture's end for a table of its own: the statement's cursor closed,
  // its columns unbound and the table dropped (an error ignored: it may not
  // exist). Nothing without a statement.
  void CloseAndDrop(const std::string &table);

  // An environment, connection and statement of an application of another
  // ODBC version (SQL_OV_ODBC2), beside the fixture's; the destructor frees
  // whatever was allocated.
  struct VersionedConnection {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    VersionedConnection() = default;
    VersionedConnection(const VersionedConnection &) = delete;
    VersionedConnection &operator=(const VersionedConnection &) = delete;
    ~VersionedConnection();
  };
  // Opens c as an application of odbcVersion by ConnectString();
  // false, with a test failure, when a step fails.
  bool ConnectAs(SQLINTEGER odbcVersion, VersionedConnection *c);
  // A connection and statement through the PostgreSQL ODBC driver
  // (PostgresOdbcConnectString(extra)) on the fixture's environment, held in
  // c (its env stays null); false with a test failure when either fails.
  bool ConnectPostgresOdbc(const std::string &extra, VersionedConnection *c);

  const Target &target() const { return target_; }
  bool wide() const { return target_.build == Build::kUnicode; }
  Backend backend() const { return target_.backend; }

  Target target_{};
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
};

}  // namespace e2e
