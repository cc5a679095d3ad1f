// Faults an application must be able to tell apart, through the unixODBC
// Driver Manager on H2 and PostgreSQL, both builds:
//   - a statement that fails with a connection-class SQLSTATE (PostgreSQL's
//     08P01, a raised 08006, H2 relaying a Java 08001) leaves the connection
//     alive; a backend that is really gone makes it dead;
//   - passwords given in the JDBC URL or in the connect string reach neither
//     the trace file nor a diagnostic message, and the trace file is private;
//   - a temporary folder that cannot take the dataset cache's files gives an
//     error that names the folder and the system's reason, and the partial
//     files are gone at once.
// The process runs with KVB_DEBUGFILE set (the ctest registration), so the
// driver writes its trace while these cases run.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

class Hardening : public E2eTest {};

SQLUINTEGER DeadAttribute(SQLHDBC dbc) {
  SQLUINTEGER dead = 77;
  EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
  return dead;
}

// --- Dead means dead ------------------------------------------------------------------

// Statements that fail with an SQLSTATE of class 08 while the session goes
// on: each row's statement must fail with its state, the connection must
// stay alive, and the next statement must succeed.
struct Class08Case {
  const char *name;
  Backend backend;
  const char *setup;     // run first, errors ignored (nullptr: none)
  const char *sql;       // prepared, then executed when the prepare succeeds
  const char *state;     // the SQLSTATE it fails with
};

const Class08Case kClass08[] = {
    {"PostgresProtocolViolation", Backend::kPostgres, "CREATE TABLE hd_t1 (a INTEGER)", "SELECT $1 FROM hd_t1",
     "08P01"},
    {"PostgresRaisedLinkFailure", Backend::kPostgres, nullptr,
     "DO $$BEGIN RAISE EXCEPTION 'raised' USING ERRCODE = '08006'; END$$", "08006"},
    {"H2RelayedConnectFailure", Backend::kH2,
     "CREATE ALIAS IF NOT EXISTS HD_CONNECT FOR 'java.sql.DriverManager.getConnection(java.lang.String)'",
     "CALL HD_CONNECT('jdbc:hd-no-such-driver:x')", "08001"},
};

TEST_P(Hardening, ConnectionErrorOfAStatementLeavesTheConnectionAlive) {
  for (const Class08Case &c : kClass08) {
    if (c.backend != backend()) continue;
    SCOPED_TRACE(c.name);
    if (c.setup != nullptr) ExecQuiet(c.setup);
    SQLRETURN rc = PrepareStmt(stmt_, c.sql);
    if (SQL_SUCCEEDED(rc)) rc = SQLExecute(stmt_);
    ASSERT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, c.state)
        << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(DeadAttribute(dbc_), static_cast<SQLUINTEGER>(SQL_CD_FALSE));
    EXPECT_EQ(Scalar("SELECT 7"), "7");
    EXPECT_EQ(DeadAttribute(dbc_), static_cast<SQLUINTEGER>(SQL_CD_FALSE)) << "after a statement that succeeded";
  }
  ExecQuiet("DROP TABLE hd_t1");
}

// After such an error the connection is only suspect: when the backend is
// then terminated from another connection, the next call fails and the
// connection is dead, and stays dead.
TEST_P(Hardening, SuspectConnectionWhoseBackendIsGoneIsDead) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "needs a server backend to terminate";
  SQLHDBC dbc = Connect();
  ASSERT_TRUE(dbc != SQL_NULL_HDBC);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  EXPECT_EQ(ExecDirect(stmt, "DO $$BEGIN RAISE EXCEPTION 'raised' USING ERRCODE = '08P01'; END$$"), SQL_ERROR);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_TRUE(Check(ExecDirect(stmt, "SELECT pg_backend_pid()"), SQL_HANDLE_STMT, stmt, "pid"));
  SQLINTEGER pid = 0;
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &pid, 0, nullptr), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(Scalar("SELECT pg_terminate_backend(" + std::to_string(pid) + ")"), "1");
  EXPECT_EQ(ExecDirect(stmt, "SELECT 1"), SQL_ERROR);
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(DeadAttribute(dbc), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
  EXPECT_EQ(DeadAttribute(dbc), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

// --- No secret in any file -----------------------------------------------------------

// The trace file of this process: KVB_DEBUGFILE with "$P" replaced by the
// process id ("" when the variable is not set).
std::string TracePath() {
  const char *configured = getenv("KVB_DEBUGFILE");
  if (configured == nullptr) return "";
  std::string path = configured;
  const size_t at = path.find("$P");
  if (at != std::string::npos) path.replace(at, 2, std::to_string(getpid()));
  return path;
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string PostgresUrl() {
  const char *port = getenv("ZORA_PG_PORT");
  return std::string("jdbc:postgresql://127.0.0.1:") + (port != nullptr ? port : "5432") +
         "/postgres?stringtype=unspecified";
}

TEST_P(Hardening, PasswordsReachNeitherTheTraceNorDiagnostics) {
  const std::string trace = TracePath();
  ASSERT_FALSE(trace.empty()) << "KVB_DEBUGFILE is not set";
  const bool pg = backend() == Backend::kPostgres;
  const std::string tag = TargetName(target());
  // Secrets of a connect that succeeds: in the URL's query or settings, in a
  // PWD the back end checks, in a key the back end does not look at.
  const std::string urlSecret = "UrlSecret" + tag;
  const std::string pwdSecret = "PwdSecret" + tag;
  const std::string good =
      pg ? "DSN=" + DataSource(target()) + ";URL=" + PostgresUrl() + "&sslpassword=" + urlSecret
         : "DSN=" + DataSource(target()) + ";URL=jdbc:h2:mem:hd_secret_" + tag + ";PASSWORD=" + pwdSecret +
               ";PWD=" + pwdSecret;
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
  ASSERT_TRUE(CheckDbc(DriverConnect(dbc, good, nullptr), "connect with secrets")) << good;
  SQLDisconnect(dbc);

  SQLFreeHandle(SQL_HANDLE_DBC, dbc);

  // A database message that quotes a password-like pair of the statement.
  const std::string diagSecret = "DiagSecret" + tag;
  EXPECT_EQ(ExecDirect(stmt_, "SELECT CAST('password=" + diagSecret + "' AS INTEGER)"), SQL_ERROR);
  const std::string said = Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(said.find(diagSecret), std::string::npos) << said;
  EXPECT_NE(said.find("password=***"), std::string::npos) << "the message quotes the value, masked\n" << said;

  const std::string text = ReadAll(trace);
  ASSERT_FALSE(text.empty()) << trace;
  for (const std::string &secret : {urlSecret, pwdSecret, diagSecret}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << trace;
  }
  EXPECT_NE(text.find(pg ? "sslpassword=***" : "PASSWORD=***"), std::string::npos) << "the trace shows the URL";
  struct stat st {};
  ASSERT_EQ(stat(trace.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << trace;
}

// --- A full temporary folder ------------------------------------------------------------

// Open descriptors of this process on files of dir (the cache's files are
// unlinked at creation: they show as "<dir>/kvbtmp... (deleted)").
int OpenFilesIn(const std::string &dir) {
  int n = 0;
  DIR *fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (const dirent *entry = readdir(fds)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    if (len <= 0) continue;
    target[len] = '\0';
    if (std::string(target).rfind(dir + "/", 0) == 0) ++n;
  }
  closedir(fds);
  return n;
}

// TMPDIR and the file-size limit for the scope; SIGXFSZ ignored so that a
// write past the limit fails with EFBIG instead of ending the process.
class FullTemporaryFolder {
 public:
  FullTemporaryFolder(const std::string &dir, rlim_t limit) {
    const char *old = getenv("TMPDIR");
    hadTmpdir_ = old != nullptr;
    if (hadTmpdir_) oldTmpdir_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
    oldSignal_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    lower.rlim_cur = limit;
    limited_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
  }
  ~FullTemporaryFolder() {
    Lift();
    signal(SIGXFSZ, oldSignal_);
    if (hadTmpdir_) {
      setenv("TMPDIR", oldTmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  FullTemporaryFolder(const FullTemporaryFolder &) = delete;
  FullTemporaryFolder &operator=(const FullTemporaryFolder &) = delete;
  bool limited() const { return limited_; }
  // Back to the process's own limit; the folder stays TMPDIR.
  void Lift() {
    if (limited_) setrlimit(RLIMIT_FSIZE, &old_);
    limited_ = false;
  }

 private:
  bool hadTmpdir_ = false;
  std::string oldTmpdir_;
  sighandler_t oldSignal_ = SIG_DFL;
  rlimit old_{};
  bool limited_ = false;
};

// A static cursor over 6,000 rows of 400 characters spills to the cache's
// files; with files limited to 256 KB the spill fails. The failing call
// (the execute, or the first fetch) answers HY000 with a message that names
// the folder and the system's reason, and no file of the folder is open
// any more before the statement is closed. With the limit lifted, the same
// statement runs and reads all its rows.
TEST_P(Hardening, FullTemporaryFolderIsAClearErrorAndLeavesNoFile) {
  const std::string dir = std::string(getenv("ZORA_HD_TMP") != nullptr ? getenv("ZORA_HD_TMP") : "/tmp") +
                          "/hd-" + std::to_string(getpid()) + "-" + TargetName(target());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
  const std::string sql = backend() == Backend::kPostgres
                              ? "SELECT g, repeat('a', 400) FROM generate_series(1, 6000) g"
                              : "SELECT X, REPEAT('a', 400) FROM SYSTEM_RANGE(1, 6000)";
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE,
                                       reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
                        "static cursor"));
  {
    FullTemporaryFolder full(dir, 256 * 1024);
    ASSERT_TRUE(full.limited());
    SQLRETURN rc = ExecDirect(stmt_, sql);
    if (SQL_SUCCEEDED(rc)) rc = SQLFetchScroll(stmt_, SQL_FETCH_LAST, 0);
    const int openAfterFailure = OpenFilesIn(dir);
    full.Lift();
    ASSERT_EQ(rc, SQL_ERROR);
    const Diag first = FirstDiag(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_EQ(first.state, "HY000");
    EXPECT_NE(first.message.find("Temporary folder " + dir + " is full: File too large"), std::string::npos)
        << first.message;
    EXPECT_EQ(openAfterFailure, 0) << "partial cache files still open in " << dir;
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // Room again: the same statement spills and reads every row.
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, sql), "select with room"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_LAST, 0), "fetch last"));
    SQLINTEGER last = 0;
    ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_SLONG, &last, 0, nullptr), "get last"));
    EXPECT_EQ(last, 6000);
    EXPECT_GT(OpenFilesIn(dir), 0) << "the result spilled to the folder";
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(OpenFilesIn(dir), 0);
  }
  SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
  EXPECT_EQ(rmdir(dir.c_str()), 0) << dir;
}

INSTANTIATE_TEST_SUITE_P(Faults, Hardening, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
