// The end-to-end harness: back end table, UTF-16 helpers, diagnostics and
// the fixture's connect, execute and clean-up (see e2e_harness.h).
#include "tests/e2e/e2e_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace e2e {

namespace {

// Turns a back end and driver build into a data source name, opens it through ODBC and gives tests
// a connection and statement to work on. A target picks a row of the table below and, through
// wide(), the W or the ANSI entry points; text is kept as UTF-8 and converted on the way in and
// out. SetUp allocates environment, connection and statement in that order and TearDown releases
// them in reverse, so derived fixtures do their own work after the one and before the other.
// Failed calls go through Check, which adds the handle's diagnostic records to the test failure.
// Separate helpers start a child program and hold connections of its own.
struct BackendInfo {
  Backend backend;
  const char *name;    // for test names and messages
  const char *prefix;  // data source prefix in odbc.ini
  const char *jar;     // JDBC driver jar under /usr/share/java
};

// Info indexes this table by the enumerator's value, so each row must stand at the position its
// Backend value gives, counted from 0. A new back end needs its row at the matching place.
constexpr BackendInfo kBackends[] = {
    {Backend::kH2, "H2", "h2", "h2.jar"},
    {Backend::kHsqldb, "HSQLDB", "hsqldb", "hsqldb.jar"},
    {Backend::kDerby, "Derby", "derby", "derby.jar"},
    {Backend::kPostgres, "PostgreSQL", "pg", "postgresql.jar"},
};

const BackendInfo &Info(Backend b) { return kBackends[static_cast<int>(b)]; }

}  // namespace

const char *BackendName(Backend b) { return Info(b).name; }

// Used as the suffix of parameterized test names, where GoogleTest accepts only letters, digits
// and underscores, and no duplicates. H2 with the Unicode build gives H2_Unicode.
std::string TargetName(const Target &t) {
  return std::string(Info(t.backend).name) + (t.build == Build::kUnicode ? "_Unicode" : "_Ansi");
}

// The result must name a section of odbc.ini: PostgreSQL with the ANSI build gives pg_ansi.
std::string DataSource(const Target &t) {
  return std::string(Info(t.backend).prefix) + (t.build == Build::kUnicode ? "_unicode" : "_ansi");
}

// Two targets for each row of the table, Unicode before ANSI, so four back ends give eight.
std::vector<Target> AllTargets() {
  std::vector<Target> all;
  for (const auto &b : kBackends) {
    all.push_back({b.backend, Build::kUnicode});
    all.push_back({b.backend, Build::kAnsi});
  }
  return all;
}

// The outer loop runs over AllTargets, so the result keeps the table's order whatever order the
// caller lists. A back end listed twice would yield its targets twice, and with them duplicate
// test names.
std::vector<Target> TargetsOn(std::initializer_list<Backend> backends) {
  std::vector<Target> out;
  for (const Target &t : AllTargets()) {
    for (Backend b : backends) {
      if (t.backend == b) out.push_back(t);
    }
  }
  return out;
}

// Derby is the one back end of the table left out, which leaves six targets.
std::vector<Target> ScrollableTargets() { return TargetsOn({Backend::kH2, Backend::kHsqldb, Backend::kPostgres}); }

// An empty string means the back end can be tried; otherwise the text says what is missing. No
// connection is made here, so a server that is down shows up later as a connect failure in SetUp.
std::string Unavailable(Backend b) {
  const std::string jar = std::string("/usr/share/java/") + Info(b).jar;
  if (access(jar.c_str(), R_OK) != 0) return "no JDBC driver jar " + jar + " (install its Debian package)";
  if (b == Backend::kPostgres) {
    const char *port = getenv("ZORA_PG_PORT");
    if (port == nullptr || *port == '\0') {
      return "no PostgreSQL server: ZORA_PG_PORT is not set (scripts/test.sh starts one with scripts/lib/pg.sh)";
    }
  }
  return "";
}

// Only the exact value "true" counts; CI=1 still lets SetUp skip a missing back end instead of
// failing.
bool StrictBackends() {
  const char *ci = getenv("CI");
  return ci != nullptr && strcmp(ci, "true") == 0;
}

std::string SelfPath() {
  char path[4096];
  // readlink writes no terminating null, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("/proc/self/exe");
}

std::string Hex(const unsigned char *p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// A file that cannot be opened reads as an empty string, with no error reported.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

SQLHENV ChildEnv() {
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // The version must be set before a connection is allocated: ODBC refuses the connection handle
  // on an environment without one.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  return env;
}

// Reports failure only by a null handle, without a test failure or diagnostics. A connection
// returned belongs to the caller, who ends it with ChildDisconnect.
SQLHDBC ChildConnect(SQLHENV env, const std::string &in) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                      SQL_DRIVER_NOPROMPT))) {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return SQL_NULL_HDBC;
  }
  return dbc;
}

void ChildDisconnect(SQLHDBC dbc) {
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

ChildRun RunProgram(const std::string &program, const std::vector<std::string> &args,
                    const std::vector<std::string> &extraEnv, int limitSeconds) {
  ChildRun result;
  const char *tmp = getenv("TMPDIR");
  std::string errPath = std::string(tmp != nullptr ? tmp : "/tmp") + "/e2e-child-XXXXXX";
  // mkstemp replaces the X's in errPath in place and creates the file. The descriptor is closed at
  // once because the child opens the file by its path.
  const int fd = mkstemp(errPath.data());
  if (fd < 0) return result;
  close(fd);
  std::string self = program;
  std::vector<std::string> argCopies = args;
  // argv points into self and argCopies, and envp into envCopies, so none of these may be changed
  // or go away before posix_spawn returns.
  std::vector<char *> argv = {self.data()};
  for (std::string &a : argCopies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopies = extraEnv;
  std::vector<char *> envp;
  // The extra entries come before the inherited ones, so a lookup that takes the first match, as
  // glibc's getenv does, finds the extra value when a name occurs twice.
  for (std::string &e : envCopies) envp.push_back(e.data());
  for (char **e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard error goes to the file; the child shares standard input and output with this
  // process.
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0600);
  pid_t child = 0;
  // posix_spawn does not search PATH, so program has to be a path. When the spawn fails, the wait
  // is skipped and the result keeps its initial exit fields.
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    int status = 0;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t done = 0;
    // With WNOHANG waitpid returns 0 while the child still runs, so the loop looks every 20 ms
    // until it ends or the limit passes.
    while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(limitSeconds)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
      kill(child, SIGKILL);
      // The second wait blocks until the killed child is reaped, so that no zombie stays behind.
      // Its status is not copied to the result, so a timeout does not look like a death by signal.
      waitpid(child, &status, 0);
    } else if (WIFEXITED(status)) {
      result.exited = true;
      result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      // Here status is the signal number, not an exit code; exited tells the two apart.
      result.status = WTERMSIG(status);
    }
  }
  result.err = ReadFile(errPath);
  unlink(errPath.c_str());
  return result;
}

// Expects valid UTF-8. The lead byte gives the length and the top bits, and each further byte adds
// six: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
std::basic_string<SQLWCHAR> Widen(const std::string &utf8) {
  std::basic_string<SQLWCHAR> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    // The size check keeps a sequence cut off at the end of the string from being read past it.
    for (int k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += n;
    // Code points above 0xFFFF need two units. U+1F600 less 0x10000 is 0xF600; its upper ten bits
    // are 0x3D and its lower ten 0x200, which gives D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<SQLWCHAR>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<SQLWCHAR>(cp));
    }
  }
  return out;
}

// The length is in UTF-16 units, not characters, and no terminator is looked for: a null among the
// units is converted like any other.
std::string Narrow(const SQLWCHAR *text, size_t units) {
  std::string out;
  for (size_t i = 0; i < units; ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units) {
      // Reverses the split made in Widen: D83D DE00 gives 0xF400 + 0x200 + 0x10000 = 0x1F600. The
      // extra step of i skips the second unit.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

namespace {

// Record i of a handle; false when there is none.
bool DiagRec(SQLSMALLINT type, SQLHANDLE handle, Build build, SQLSMALLINT i, Diag *d, SQLINTEGER *native) {
  SQLSMALLINT length = 0;
  if (build == Build::kUnicode) {
    SQLWCHAR state[6] = {}, message[2048] = {};
    const SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, native, message, 2048, &length);
    if (!SQL_SUCCEEDED(rc)) return false;
    d->state = Narrow(state, 5);
    // On truncation length is that of the full message, which may exceed the buffer, so it is
    // capped at the 2047 units that fit before the terminator.
    d->message = Narrow(message, std::min<size_t>(length, 2047));
  } else {
    SQLCHAR state[6] = {}, message[4096] = {};
    const SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(rc)) return false;
    d->state = reinterpret_cast<char *>(state);
    d->message = reinterpret_cast<char *>(message);
  }
  return true;
}

}  // namespace

// Records are numbered from 1 and read until one is missing. The result is never empty, so a
// failure message shows when a handle had nothing to say.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, Build build) {
  std::string text;
  Diag d;
  SQLINTEGER native = 0;
  for (SQLSMALLINT i = 1; DiagRec(type, handle, build, i, &d, &native); ++i) {
    text += "  " + d.state + " (" + std::to_string(native) + ") " + d.message + "\n";
  }
  return text.empty() ? "  (no diagnostic records)\n" : text;
}

Diag FirstDiag(SQLSMALLINT type, SQLHANDLE handle, Build build) {
  Diag d;
  SQLINTEGER native = 0;
  // Without a record the caller gets a default Diag.
  if (!DiagRec(type, handle, build, 1, &d, &native)) return {};
  return d;
}

// The fatal assertions and the skip return from this function only, so a derived SetUp must test
// connected_ before it uses the statement.
void E2eTest::SetUp() {
  target_ = GetParam();
  const std::string why = Unavailable(target_.backend);
  if (!why.empty()) {
    if (StrictBackends()) FAIL() << BackendName(target_.backend) << " is missing under CI: " << why;
    GTEST_SKIP() << BackendName(target_.backend) << " skipped: " << why;
  }
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
  ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
            SQL_SUCCESS);
  dbc_ = Connect();
  ASSERT_TRUE(dbc_ != SQL_NULL_HDBC);
  // Set before the statement is allocated, so that TearDown still disconnects when that allocation
  // fails.
  connected_ = true;
  ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), "SQLAllocHandle(STMT)"));
}

// GoogleTest calls this after a failed or skipped SetUp too, hence the test of each handle.
void E2eTest::TearDown() {
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  if (connected_) {
    // SQLDisconnect fails while a transaction is open, so whatever a test left uncommitted is
    // rolled back first.
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    EXPECT_TRUE(CheckDbc(SQLDisconnect(dbc_), "SQLDisconnect"));
  }
  if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

// The failure is non-fatal and the caller decides on the false returned. SQL_SUCCESS_WITH_INFO
// passes, but SQL_NO_DATA counts as a failure, so a fetch that may reach the end must test for it
// beforehand. The handle must be the one that holds the diagnostics: for a failed allocation, the
// parent.
bool E2eTest::Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string &what) {
  if (SQL_SUCCEEDED(rc)) return true;
  ADD_FAILURE() << TargetName(target_) << " (" << DataSource(target_) << "): " << what << " returned " << rc
                << "\n"
                << Diagnostics(type, handle, target_.build);
  return false;
}

SQLRETURN E2eTest::ExecDirect(SQLHSTMT stmt, const std::string &sql) {
  if (wide()) {
    auto w = Widen(sql);
    // The W functions take this length in characters, not bytes.
    return SQLExecDirectW(stmt, w.data(), static_cast<SQLINTEGER>(w.size()));
  }
  return SQLExecDirect(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS);
}

SQLRETURN E2eTest::PrepareStmt(SQLHSTMT stmt, const std::string &sql) {
  if (wide()) {
    auto w = Widen(sql);
    return SQLPrepareW(stmt, w.data(), static_cast<SQLINTEGER>(w.size()));
  }
  return SQLPrepare(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS);
}

// out may be null, and is written only when the connection succeeds.
SQLRETURN E2eTest::DriverConnect(SQLHDBC dbc, const std::string &in, std::string *out) {
  SQLSMALLINT length = 0;
  SQLRETURN rc;
  if (wide()) {
    auto w = Widen(in);
    SQLWCHAR buf[2048] = {};
    rc = SQLDriverConnectW(dbc, nullptr, w.data(), static_cast<SQLSMALLINT>(w.size()), buf, 2048, &length,
                           SQL_DRIVER_NOPROMPT);
    if (out != nullptr && SQL_SUCCEEDED(rc)) *out = Narrow(buf, std::min<size_t>(length, 2047));
  } else {
    SQLCHAR buf[4096] = {};
    rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)in.c_str(), SQL_NTS, buf, sizeof buf, &length,
                          SQL_DRIVER_NOPROMPT);
    if (out != nullptr && SQL_SUCCEEDED(rc)) *out = reinterpret_cast<char *>(buf);
  }
  return rc;
}

std::string E2eTest::ConnectString() const { return "DSN=" + DataSource(target_); }

// Names a PostgreSQL data source whatever the target's back end is; only the build follows the
// target. Extra settings are appended after a semicolon.
std::string E2eTest::PostgresOdbcConnectString(const std::string &extra) const {
  std::string in = wide() ? "DSN=pgpeer_unicode" : "DSN=pgpeer_ansi";
  if (!extra.empty()) in += ";" + extra;
  return in;
}

// Each call opens a further connection on env_, which the caller must disconnect and free. SetUp
// uses it for the main connection, OtherExec and OtherScalar for short-lived ones.
SQLHDBC E2eTest::Connect() {
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_HANDLE_ENV, env_, "SQLAllocHandle(DBC)")) {
    return SQL_NULL_HDBC;
  }
  const std::string in = ConnectString();
  if (!Check(DriverConnect(dbc, in, nullptr), SQL_HANDLE_DBC, dbc, "SQLDriverConnect " + in)) {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return SQL_NULL_HDBC;
  }
  return dbc;
}

bool E2eTest::Exec(const std::string &sql) {
  const bool ok = CheckStmt(ExecDirect(stmt_, sql), "SQLExecDirect: " + sql);
  // Closes the cursor the statement may have opened, so stmt_ can run the next one. This comes
  // after CheckStmt because a new call on the handle discards its diagnostics.
  SQLFreeStmt(stmt_, SQL_CLOSE);
  return ok;
}

// For statements that are allowed to fail, such as dropping a table that may not exist.
void E2eTest::ExecQuiet(const std::string &sql) {
  (void)ExecDirect(stmt_, sql);
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

// Connects on the fixture's env_ and leaves c->env alone, so the destructor does not free the
// shared environment. The object has to go before TearDown frees env_.
bool E2eTest::ConnectPostgresOdbc(const std::string &extra, VersionedConnection *c) {
  if (!Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &c->dbc), SQL_HANDLE_ENV, env_, "SQLAllocHandle(DBC)")) {
    return false;
  }
  const std::string in = PostgresOdbcConnectString(extra);
  if (!Check(DriverConnect(c->dbc, in, nullptr), SQL_HANDLE_DBC, c->dbc, "SQLDriverConnect " + in)) {
    SQLFreeHandle(SQL_HANDLE_DBC, c->dbc);
    // Cleared so that the destructor does not free the handle a second time.
    c->dbc = SQL_NULL_HDBC;
    return false;
  }
  return Check(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &c->stmt), SQL_HANDLE_DBC, c->dbc, "SQLAllocHandle(STMT)");
}

// Frees children before parents and skips null handles, so an object whose set-up stopped halfway
// is cleaned up as well.
E2eTest::VersionedConnection::~VersionedConnection() {
  if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  if (dbc != SQL_NULL_HDBC) {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
  if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// The ODBC version belongs to the environment, so another version needs an environment of its own.
// The chain stops at the first failure and leaves what was allocated to the destructor of c.
bool E2eTest::ConnectAs(SQLINTEGER odbcVersion, VersionedConnection *c) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &c->env))) {
    ADD_FAILURE() << TargetName(target_) << ": SQLAllocHandle(ENV) failed";
    return false;
  }
  return Check(SQLSetEnvAttr(c->env, SQL_ATTR_ODBC_VERSION,
                             reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(odbcVersion)), 0),
               SQL_HANDLE_ENV, c->env, "SQL_ATTR_ODBC_VERSION") &&
         Check(SQLAllocHandle(SQL_HANDLE_DBC, c->env, &c->dbc), SQL_HANDLE_ENV, c->env, "SQLAllocHandle(DBC)") &&
         Check(DriverConnect(c->dbc, ConnectString(), nullptr), SQL_HANDLE_DBC, c->dbc, "SQLDriverConnect") &&
         Check(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &c->stmt), SQL_HANDLE_DBC, c->dbc, "SQLAllocHandle(STMT)");
}

bool E2eTest::Prepare(const std::string &sql) { return CheckStmt(PrepareStmt(stmt_, sql), "SQLPrepare: " + sql); }

// The first column of the first row as text. NULL and an error both give an empty string, but an
// error, or a query without rows, also fails the test.
std::string E2eTest::Scalar(const std::string &sql) {
  std::string value;
  if (CheckStmt(ExecDirect(stmt_, sql), "SQLExecDirect: " + sql) &&
      CheckStmt(SQLFetch(stmt_), "SQLFetch: " + sql)) {
    SQLCHAR buf[512] = {};
    SQLLEN ind = 0;
    if (CheckStmt(SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind), "SQLGetData: " + sql) &&
        ind != SQL_NULL_DATA) {
      value = reinterpret_cast<char *>(buf);
    }
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
  return value;
}

// Runs on a fresh connection in ODBC's default autocommit mode, so the change is committed before
// the call returns and a cursor on stmt_ can meet it. A failing statement is only an EXPECT, so
// the handles below are still released.
void E2eTest::OtherExec(const std::string &sql) {
  SQLHDBC other = Connect();
  ASSERT_TRUE(other != SQL_NULL_HDBC);
  SQLHSTMT s = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, other, &s)));
  EXPECT_TRUE(SQL_SUCCEEDED(ExecDirect(s, sql))) << sql << "\n" << Diagnostics(SQL_HANDLE_STMT, s, target().build);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  SQLDisconnect(other);
  SQLFreeHandle(SQL_HANDLE_DBC, other);
}

// Closes the cursor first, since an open one can hold locks that block the drop. Call it before
// E2eTest::TearDown, which frees stmt_ without resetting it to null.
void E2eTest::CloseAndDrop(const std::string &table) {
  if (stmt_ == SQL_NULL_HSTMT) return;
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_UNBIND);
  ExecQuiet("DROP TABLE " + table);
}

std::string E2eTest::OtherScalar(const std::string &sql) {
  SQLHDBC other = Connect();
  if (other == SQL_NULL_HDBC) return "<no connection>";
  SQLHSTMT s = SQL_NULL_HSTMT;
  std::string out = "<none>";
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, other, &s)) && SQL_SUCCEEDED(ExecDirect(s, sql)) &&
      SQL_SUCCEEDED(SQLFetch(s))) {
    char v[512] = {};
    SQLLEN ind = 0;
    if (SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_CHAR, v, sizeof v, &ind))) out = ind == SQL_NULL_DATA ? "NULL" : v;
  }
  if (s != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, s);
  SQLDisconnect(other);
  SQLFreeHandle(SQL_HANDLE_DBC, other);
  return out;
}

}  // namespace e2e
