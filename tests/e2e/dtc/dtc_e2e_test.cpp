// Enlistment in a transaction manager's transaction, end to end: the
// application goes through the unixODBC Driver Manager (which passes
// SQL_ATTR_ENLIST_IN_DTC to the driver unchanged), the driver loads the fake
// transaction manager named by KVB_DTC_PROVIDER, and this program drives the
// fake through the same library (dlopen of that path finds the driver's
// instance). Derby in memory through its XA data source; the recovery case
// on PostgreSQL (ZORA_PG_PORT), whose prepared branches outlive a process.
//
// Environment (set by CTest): ODBCSYSINI/ODBCINI, KVB_DTC_PROVIDER, and
// KVB_DEBUGFILE for the trace case.
//
// Run as "dtc_e2e_test --prepare-child <dsn> <id> <log>" it is the other
// process of the recovery case: it enlists, inserts, lets the fake run the
// first phase only and leaves with _exit.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

constexpr char kDerby[] = "derbyxa_ansi";
constexpr char kPg[] = "pgxa_ansi";
constexpr int32_t kSOk = 0;
constexpr int32_t kReadOnly = 0x0004D002;
constexpr int32_t kNoDone = 0x7FFFFFFF;

// The fake's control functions, taken from the provider library.
struct Fake {
  void *(*newTransaction)();
  void (*releaseTransaction)(void *);
  int32_t (*prepare)(void *);
  int32_t (*finish)(void *, int);
  int32_t (*abort)(void *);
  void (*releaseResources)(void *);
  int32_t (*lastDone)(void *, int);
  int32_t (*phaseCalls)(void *, int);
  int32_t (*liveObjects)();
  int32_t (*liveCookies)();
  void (*setLog)(const char *);
  int32_t (*recover)(const char *, const char *, int32_t *, int32_t *);
  int32_t (*rollbackBranches)(void *, const char *, const char *);
};

template <typename F>
void Take(void *lib, const char *name, F *out) {
  *out = reinterpret_cast<F>(dlsym(lib, name));
}

bool LoadFake(Fake *fake) {
  const char *path = std::getenv("KVB_DTC_PROVIDER");
  void *lib = path != nullptr ? dlopen(path, RTLD_NOW) : nullptr;
  if (lib == nullptr) return false;
  Take(lib, "faketm_NewTransaction", &fake->newTransaction);
  Take(lib, "faketm_ReleaseTransaction", &fake->releaseTransaction);
  Take(lib, "faketm_Prepare", &fake->prepare);
  Take(lib, "faketm_Finish", &fake->finish);
  Take(lib, "faketm_Abort", &fake->abort);
  Take(lib, "faketm_ReleaseResources", &fake->releaseResources);
  Take(lib, "faketm_LastDone", &fake->lastDone);
  Take(lib, "faketm_PhaseCalls", &fake->phaseCalls);
  Take(lib, "faketm_LiveObjects", &fake->liveObjects);
  Take(lib, "faketm_LiveCookies", &fake->liveCookies);
  Take(lib, "faketm_SetLog", &fake->setLog);
  Take(lib, "faketm_Recover", &fake->recover);
  Take(lib, "faketm_RollbackBranches", &fake->rollbackBranches);
  return fake->recover != nullptr && fake->newTransaction != nullptr;
}

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = "", text[1024] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length))) break;
    out += std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(text) + "\n";
  }
  return out;
}

// One connection through the Driver Manager.
class Conn {
 public:
  explicit Conn(const char *dsn, SQLHENV env) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc_))) return;
    std::string in = std::string("DSN=") + dsn;
    ok_ = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR *>(in.data()), SQL_NTS, nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT));
    if (!ok_) error_ = Diagnostics(SQL_HANDLE_DBC, dbc_);
  }
  ~Conn() { Close(); }
  void Close() {
    if (dbc_ == SQL_NULL_HDBC) return;
    (void)SQLDisconnect(dbc_);
    (void)SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
  }
  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }
  SQLHDBC dbc() const { return dbc_; }
  void Forget() { dbc_ = SQL_NULL_HDBC; }

  SQLRETURN Enlist(void *transaction) {
    return SQLSetConnectAttr(dbc_, SQL_ATTR_ENLIST_IN_DTC, transaction, SQL_IS_POINTER);
  }
  // Runs sql on a new statement (allocated now: statements are made after
  // enlisting); the result, with the diagnostics kept on failure.
  SQLRETURN Exec(const std::string &sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    if (!SQL_SUCCEEDED(rc)) {
      error_ = Diagnostics(SQL_HANDLE_DBC, dbc_);
      return rc;
    }
    std::string text = sql;
    rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) error_ = sql + ": " + Diagnostics(SQL_HANDLE_STMT, stmt);
    (void)SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rc;
  }
  // The first column of the first row as an integer, -1 on failure.
  long Count(const std::string &sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) return -1;
    std::string text = sql;
    long value = -1;
    SQLINTEGER n = 0;
    SQLLEN ind = 0;
    if (SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS)) &&
        SQL_SUCCEEDED(SQLFetch(stmt)) && SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, &ind))) {
      value = n;
    } else {
      error_ = sql + ": " + Diagnostics(SQL_HANDLE_STMT, stmt);
    }
    (void)SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return value;
  }
  std::string State() {
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR text[512];
    SQLSMALLINT length = 0;
    (void)SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, state, &native, text, sizeof text, &length);
    return reinterpret_cast<char *>(state);
  }

 private:
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool ok_ = false;
  std::string error_;
};

SQLHENV NewEnv() {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return SQL_NULL_HENV;
  (void)SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  return env;
}

// The trace files of this process ($P in KVB_DEBUGFILE is the process id).
std::string TracePath() {
  const char *debugFile = std::getenv("KVB_DEBUGFILE");
  if (debugFile == nullptr) return "";
  std::string path = debugFile;
  if (const size_t p = path.find("$P"); p != std::string::npos) path.replace(p, 2, std::to_string(getpid()));
  return path;
}

// A run that passed removes its traces; a failed one keeps them to read.
class TraceCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    const std::string path = TracePath();
    if (path.empty() || !::testing::UnitTest::GetInstance()->Passed()) return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::filesystem::remove(path + "-xa", ignored);
  }
};

class Dtc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loaded_ = LoadFake(&fake_);
    env_ = NewEnv();
  }
  // Every test closes its connections: between two tests the process has
  // none open, and the agent sets up again for the next one.
  static void TearDownTestSuite() {
    if (env_ != SQL_NULL_HENV) (void)SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = SQL_NULL_HENV;
  }
  void SetUp() override {
    ASSERT_TRUE(loaded_) << "KVB_DTC_PROVIDER must name the fake transaction manager";
    ASSERT_NE(env_, nullptr);
  }
  // A Derby connection with the table t (id) emptied.
  std::unique_ptr<Conn> Derby() {
    auto conn = std::make_unique<Conn>(kDerby, env_);
    EXPECT_TRUE(conn->ok()) << conn->error();
    if (!conn->ok()) return conn;
    (void)conn->Exec("CREATE TABLE dtc_t (id INT)");
    const SQLRETURN deleted = conn->Exec("DELETE FROM dtc_t");
    EXPECT_TRUE(SQL_SUCCEEDED(deleted) || deleted == SQL_NO_DATA) << conn->error();
    return conn;
  }
  long Rows(Conn &conn, int id) { return conn.Count("SELECT COUNT(*) FROM dtc_t WHERE id = " + std::to_string(id)); }

  // Enlisting again: while the first transaction is in progress a second
  // one is refused with 25000 and gets nothing; once the first has
  // committed, the connection enlists in the second, whose abort undoes its
  // row. The first row is committed, the second is not, as another
  // connection (other) sees. table (id) is empty of ids first and first + 1.
  void CheckEnlistAgain(Conn &conn, Conn &other, const std::string &table, int first) {
    const auto insert = [&](int id) { return conn.Exec("INSERT INTO " + table + " VALUES (" + std::to_string(id) + ")"); };
    const auto rows = [&](int id) {
      return other.Count("SELECT COUNT(*) FROM " + table + " WHERE id = " + std::to_string(id));
    };
    void *t1 = fake_.newTransaction();
    void *t2 = fake_.newTransaction();
    ASSERT_EQ(conn.Enlist(t1), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_DBC, conn.dbc());
    ASSERT_TRUE(SQL_SUCCEEDED(insert(first))) << conn.error();
    EXPECT_EQ(conn.Enlist(t2), SQL_ERROR);
    EXPECT_EQ(conn.State(), "25000");
    ASSERT_EQ(fake_.prepare(t1), kSOk);
    ASSERT_EQ(fake_.finish(t1, 1), kSOk);
    ASSERT_EQ(conn.Enlist(t2), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_DBC, conn.dbc());
    ASSERT_TRUE(SQL_SUCCEEDED(insert(first + 1))) << conn.error();
    EXPECT_EQ(fake_.abort(t2), kSOk);
    EXPECT_EQ(fake_.lastDone(t2, 2), kSOk);
    EXPECT_EQ(conn.Enlist(nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows(first), 1) << other.error();
    EXPECT_EQ(rows(first + 1), 0) << other.error();
    fake_.releaseTransaction(t1);
    fake_.releaseTransaction(t2);
  }

  static Fake fake_;
  static bool loaded_;
  static SQLHENV env_;
};
Fake Dtc::fake_{};
bool Dtc::loaded_ = false;
SQLHENV Dtc::env_ = SQL_NULL_HENV;

// First in this file: the provider is loaded on first use and then kept.
TEST_F(Dtc, NoProviderGivesIM932AndTheConnectionWorks) {
  const std::string provider = std::getenv("KVB_DTC_PROVIDER");
  unsetenv("KVB_DTC_PROVIDER");
  auto conn = Derby();
  ASSERT_TRUE(conn->ok());
  void *tx = fake_.newTransaction();
  EXPECT_EQ(conn->Enlist(tx), SQL_ERROR);
  EXPECT_EQ(conn->State(), "IM932");
  EXPECT_TRUE(SQL_SUCCEEDED(conn->Exec("INSERT INTO dtc_t VALUES (5)"))) << conn->error();
  EXPECT_EQ(Rows(*conn, 5), 1) << conn->error();
  setenv("KVB_DTC_PROVIDER", provider.c_str(), 1);
  fake_.releaseTransaction(tx);
}

// Commit with a pause between the phases: a call on the connection waits
// for the call lock the prepared branch holds, and runs once the commit has.
TEST_F(Dtc, CommitWithPauseBlocksOtherCallsUntilTheSecondPhase) {
  auto conn = Derby();
  ASSERT_TRUE(conn->ok());
  void *tx = fake_.newTransaction();
  ASSERT_EQ(conn->Enlist(tx), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_DBC, conn->dbc());
  ASSERT_TRUE(SQL_SUCCEEDED(conn->Exec("INSERT INTO dtc_t VALUES (1)"))) << conn->error();
  ASSERT_EQ(fake_.prepare(tx), kSOk);
  std::atomic<int> finished{0};
  SQLRETURN blockedRc = SQL_ERROR;
  std::thread caller([&] {
    blockedRc = conn->Exec("SELECT COUNT(*) FROM dtc_t");
    finished = 1;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(finished.load(), 0) << "the call did not wait for the second phase";
  EXPECT_EQ(fake_.finish(tx, 1), kSOk);
  for (int i = 0; i < 300 && finished.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(finished.load(), 1);
  caller.join();
  EXPECT_TRUE(SQL_SUCCEEDED(blockedRc)) << conn->error();
  EXPECT_EQ(fake_.lastDone(tx, 0), kSOk);
  EXPECT_EQ(fake_.lastDone(tx, 1), kSOk);
  Conn other(kDerby, env_);
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_EQ(Rows(other, 1), 1) << other.error();
  EXPECT_EQ(conn->Enlist(nullptr), SQL_SUCCESS);
  fake_.releaseTransaction(tx);
  EXPECT_EQ(fake_.liveObjects(), 0);
  EXPECT_EQ(fake_.liveCookies(), 0);
}

// A branch that only read: XACT_S_READONLY, no call lock, no second phase.
TEST_F(Dtc, ReadOnlyBranch) {
  auto conn = Derby();
  ASSERT_TRUE(conn->ok());
  void *tx = fake_.newTransaction();
  ASSERT_EQ(conn->Enlist(tx), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_DBC, conn->dbc());
  EXPECT_EQ(Rows(*conn, 2), 0) << conn->error();
  EXPECT_EQ(fake_.prepare(tx), kSOk);
  EXPECT_EQ(fake_.lastDone(tx, 0), kReadOnly);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_GE(Rows(*conn, 2), 0) << conn->error();  // proceeds at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(fake_.finish(tx, 1), kSOk);
  EXPECT_EQ(fake_.phaseCalls(tx, 1), 0);  // no CommitRequest
  EXPECT_EQ(fake_.lastDone(tx, 1), kNoDone);
  EXPECT_EQ(conn->Enlist(nullptr), SQL_SUCCESS);
  fake_.releaseTransaction(tx);
}

// Abort before prepare: the row is gone.
TEST_F(Dtc, AbortBeforePrepare) {
  auto conn = Derby();
  ASSERT_TRUE(conn->ok());
  void *tx = fake_.newTransaction();
  ASSERT_EQ(conn->Enlist(tx), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_DBC, conn->dbc());
  ASSERT_TRUE(SQL_SUCCEEDED(conn->Exec("INSERT INTO dtc_t VALUES (3)"))) << conn->error();
  EXPECT_EQ(fake_.abort(tx), kSOk);
  EXPECT_EQ(fake_.lastDone(tx, 2), kSOk);
  EXPECT_EQ(conn->Enlist(nullptr), SQL_SUCCESS);
  Conn other(kDerby, env_);
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_EQ(Rows(other, 3), 0) << other.error();
  fake_.releaseTransaction(tx);
}

// Ending the enlistment while the fake holds references: the dispenser lives
// until the fake's last release, which ends the branch with TMFAIL and closes
// the XA mode; the connection is back in the autocommit the application
// chose. The ended branch waits in the database for the transaction manager,
// which rolls it back: the row never appears.
TEST_F(Dtc, EndedEnlistmentLivesUntilTheLastRelease) {
  auto conn = Derby();
  ASSERT_TRUE(conn->ok());
  (void)conn->Exec("CREATE TABLE dtc_t2 (id INT)");
  void *tx = fake_.newTransaction();
  ASSERT_EQ(conn->Enlist(tx), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_DBC, conn->dbc());
  ASSERT_TRUE(SQL_SUCCEEDED(conn->Exec("INSERT INTO dtc_t VALUES (4)"))) << conn->error();
  EXPECT_EQ(conn->Enlist(nullptr), SQL_SUCCESS);
  fake_.releaseResources(tx);
  EXPECT_EQ(fake_.liveObjects(), 0);
  EXPECT_EQ(fake_.liveCookies(), 0);
  // The application's autocommit again: a plain insert is seen elsewhere.
  Conn other(kDerby, env_);
  ASSERT_TRUE(other.ok()) << other.error();
  ASSERT_TRUE(SQL_SUCCEEDED(conn->Exec("INSERT INTO dtc_t2 VALUES (14)"))) << conn->error();
  EXPECT_EQ(other.Count("SELECT COUNT(*) FROM dtc_t2 WHERE id = 14"), 1) << other.error();
  EXPECT_EQ(fake_.rollbackBranches(tx, ZORA_DRIVER_A_PATH, "DSN=derbyxa_ansi;UID=app;PWD=app;"), 0);
  EXPECT_EQ(Rows(other, 4), 0) << other.error();
  (void)conn->Exec("DROP TABLE dtc_t2");
  fake_.releaseTransaction(tx);
}

TEST_F(Dtc, IntegrityEnlistingAgainMovesTheConnection) {
  auto conn = Derby();
  ASSERT_TRUE(conn->ok());
  Conn other(kDerby, env_);
  ASSERT_TRUE(other.ok()) << other.error();
  CheckEnlistAgain(*conn, other, "dtc_t", 21);
}

TEST_F(Dtc, IntegrityEnlistingAgainMovesTheConnectionOnPostgres) {
  if (std::getenv("ZORA_PG_PORT") == nullptr) {
    if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true") FAIL() << "no PostgreSQL";
    GTEST_SKIP() << "no PostgreSQL (ZORA_PG_PORT)";
  }
  Conn pg(kPg, env_);
  ASSERT_TRUE(pg.ok()) << pg.error();
  (void)pg.Exec("CREATE TABLE IF NOT EXISTS dtc_pg_t (id INT)");
  const SQLRETURN deleted = pg.Exec("DELETE FROM dtc_pg_t WHERE id IN (31, 32)");
  ASSERT_TRUE(SQL_SUCCEEDED(deleted) || deleted == SQL_NO_DATA) << pg.error();
  Conn other(kPg, env_);
  ASSERT_TRUE(other.ok()) << other.error();
  CheckEnlistAgain(pg, other, "dtc_pg_t", 31);
}

// A plain Derby connection, every connection of the process closed, then
// new ones that enlist: each sets the agent up again (with the class loader
// of the first set-up) and Derby's XA data source enlists, commits and keeps
// the in-memory database of the rounds before. With a loader of its own,
// the XA data source met the plain one's classes of the first loader and
// failed with IllegalAccessError.
TEST_F(Dtc, IntegrityDerbyXaAfterEveryConnectionClosed) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int id = 50 + round;
    {
      auto conn = Derby();
      ASSERT_TRUE(conn->ok());
      if (round == 0) {
        (void)conn->Exec("CREATE TABLE dtc_t3 (id INT)");
        const SQLRETURN deleted = conn->Exec("DELETE FROM dtc_t3");
        ASSERT_TRUE(SQL_SUCCEEDED(deleted) || deleted == SQL_NO_DATA) << conn->error();
      }
      if (round == 0) {  // plain: no XA data source yet
        ASSERT_TRUE(SQL_SUCCEEDED(conn->Exec("INSERT INTO dtc_t3 VALUES (" + std::to_string(id) + ")")))
            << conn->error();
        continue;
      }
      void *tx = fake_.newTransaction();
      ASSERT_EQ(conn->Enlist(tx), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_DBC, conn->dbc());
      ASSERT_TRUE(SQL_SUCCEEDED(conn->Exec("INSERT INTO dtc_t3 VALUES (" + std::to_string(id) + ")")))
          << conn->error();
      ASSERT_EQ(fake_.prepare(tx), kSOk);
      ASSERT_EQ(fake_.finish(tx, 1), kSOk);
      EXPECT_EQ(conn->Enlist(nullptr), SQL_SUCCESS);
      EXPECT_EQ(conn->Count("SELECT COUNT(*) FROM dtc_t3"), round + 1) << conn->error();
      fake_.releaseTransaction(tx);
    }  // the process's last connection closes here
  }
}

// Disconnect while enlisted: 25000 once; then disconnect and free succeed,
// and the fake's later abort finds nothing to crash on.
TEST_F(Dtc, DisconnectWhileEnlisted) {
  auto conn = Derby();
  ASSERT_TRUE(conn->ok());
  void *tx = fake_.newTransaction();
  ASSERT_EQ(conn->Enlist(tx), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_DBC, conn->dbc());
  ASSERT_TRUE(SQL_SUCCEEDED(conn->Exec("INSERT INTO dtc_t VALUES (6)"))) << conn->error();
  EXPECT_EQ(SQLDisconnect(conn->dbc()), SQL_ERROR);
  EXPECT_EQ(conn->State(), "25000");
  EXPECT_EQ(SQLDisconnect(conn->dbc()), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_DBC, conn->dbc());
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, conn->dbc()), SQL_SUCCESS);
  conn->Forget();
  EXPECT_NE(fake_.abort(tx), kSOk);  // the agent connection is gone
  EXPECT_EQ(fake_.liveObjects(), 0);
  EXPECT_EQ(fake_.liveCookies(), 0);
  fake_.releaseTransaction(tx);
}

// The trace: the XA header, the OLE Transactions header, then the
// dispenser's lines with their result lines; never the password.
TEST_F(Dtc, TraceInTheXaFile) {
  const std::string path = TracePath();
  ASSERT_FALSE(path.empty()) << "KVB_DEBUGFILE must be set";
  std::ifstream in(path + "-xa");
  ASSERT_TRUE(in.is_open()) << path << "-xa";
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto find = [&](const std::string &text, size_t from) {
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return i;
    }
    return lines.size();
  };
  const size_t xaHeader = find("** Tarnwick XA Trace File **", 0);
  const size_t oleHeader = find("** Tarnwick OLE Transactions Interface: Trace file **", xaHeader);
  // The first enlistment had no provider, the next ones succeeded.
  const size_t refused = find("] COdbcResourceDispenser::RMConnect()", oleHeader);
  ASSERT_LT(refused + 1, lines.size());
  EXPECT_NE(lines[refused + 1].find("Call failure >>>: Returned HRESULT: 0x8004d01b(XACT_E_TMNOTAVAILABLE)"),
            std::string::npos)
      << lines[refused + 1];
  const size_t connect = find("] COdbcResourceDispenser::RMConnect()", refused + 1);
  ASSERT_LT(connect + 1, lines.size());
  EXPECT_NE(lines[connect + 1].find("Call success    : Returned HRESULT: 00000000(S_OK)"), std::string::npos)
      << lines[connect + 1];
  EXPECT_LT(find("] COdbcResourceDispenser::RMEnlist()", connect), lines.size());
  EXPECT_LT(find("] CImpITransactionResourceAsync::PrepareRequest(fSinglePhase=0)", connect), lines.size());
  EXPECT_LT(find("Returned HRESULT: 0x0004d002(XACT_S_READONLY)", connect), lines.size());
  EXPECT_LT(find("] Call returned: ", connect), lines.size());
  for (const std::string &line : lines) EXPECT_EQ(line.find("PWD="), std::string::npos) << line;
}

// Recovery the DTC way, on PostgreSQL: a child process enlists, inserts,
// lets the fake run phase 1 only and exits. This process's fake recovers
// through GetXaSwitch: the in-doubt branch commits and the row appears.
TEST_F(Dtc, RecoveryOfAnExitedProcessOnPostgres) {
  if (std::getenv("ZORA_PG_PORT") == nullptr) {
    if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true") FAIL() << "no PostgreSQL";
    GTEST_SKIP() << "no PostgreSQL (ZORA_PG_PORT)";
  }
  Conn pg(kPg, env_);
  ASSERT_TRUE(pg.ok()) << pg.error();
  (void)pg.Exec("CREATE TABLE dtc_pg_t (id INT)");
  const SQLRETURN deleted = pg.Exec("DELETE FROM dtc_pg_t");
  ASSERT_TRUE(SQL_SUCCEEDED(deleted) || deleted == SQL_NO_DATA) << pg.error();
  const std::string log = std::filesystem::temp_directory_path() / ("dtc-log-" + std::to_string(getpid()));
  std::filesystem::remove(log);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<std::string> args = {self, "--prepare-child", kPg, "77", log};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the child failed at step " << WEXITSTATUS(status);
  EXPECT_EQ(pg.Count("SELECT COUNT(*) FROM dtc_pg_t WHERE id = 77"), 0);  // in doubt

  fake_.setLog(log.c_str());
  int32_t committed = 0, rolledBack = 0;
  EXPECT_EQ(fake_.recover(ZORA_DRIVER_A_PATH, "DSN=pgxa_ansi;UID=zora;PWD=zora;", &committed, &rolledBack), 0);
  EXPECT_GE(committed, 1);
  EXPECT_EQ(pg.Count("SELECT COUNT(*) FROM dtc_pg_t WHERE id = 77"), 1) << pg.error();
  fake_.setLog(nullptr);
  std::filesystem::remove(log);
  // The child's traces, named by its process id.
  if (const char *debugFile = std::getenv("KVB_DEBUGFILE"); debugFile != nullptr && !HasFailure()) {
    std::string childTrace = debugFile;
    if (const size_t p = childTrace.find("$P"); p != std::string::npos) {
      childTrace.replace(p, 2, std::to_string(child));
      std::error_code ignored;
      std::filesystem::remove(childTrace, ignored);
      std::filesystem::remove(childTrace + "-xa", ignored);
    }
  }
}

// The child of the recovery case. Exit status 0 once phase 1 succeeded, else
// the failing step.
int PrepareChild(const char *dsn, const char *id, const char *log) {
  Fake fake{};
  if (!LoadFake(&fake)) _exit(2);
  SQLHENV env = NewEnv();
  Conn conn(dsn, env);
  if (!conn.ok()) _exit(3);
  void *tx = fake.newTransaction();
  if (conn.Enlist(tx) != SQL_SUCCESS) _exit(4);
  if (!SQL_SUCCEEDED(conn.Exec(std::string("INSERT INTO dtc_pg_t VALUES (") + id + ")"))) _exit(5);
  fake.setLog(log);
  if (fake.prepare(tx) != kSOk) _exit(6);
  _exit(0);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "--prepare-child") == 0) return PrepareChild(argv[2], argv[3], argv[4]);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new TraceCleanup);
  return RUN_ALL_TESTS();
}
