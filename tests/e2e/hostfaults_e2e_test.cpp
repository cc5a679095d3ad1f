// The driver in hosts that change the Java VM's surroundings, each host a
// child client of this program (run again with a mode) through the unixODBC
// Driver Manager:
//   - a host that installs its own SIGSEGV and SIGBUS handlers after the VM
//     started, around each round of work as test frameworks do, keeps the
//     VM's routine signals away from its handlers (no crash, no libjsig) and
//     still gets the faults of its own code;
//   - the JDBC driver's java.util.logging output never reaches the host's
//     stderr; with a trace file it lands there.
#include <fcntl.h>
#include <setjmp.h>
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
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_harness.h"

extern char **environ;

namespace e2e {
namespace {

std::string g_self;  // this program, run again as a child client

// Child exit statuses, one per failed step.
enum ChildStatus : int {
  kOk = 0,
  kNoConnect = 3,
  kWorkFailed = 4,
  kFaultMissed = 5,
  kFaultCount = 6,
  kFaultAddress = 7,
  kVmSignalAtHost = 8,  // a signal of the VM's reached the host's handler
  kBadConnectSucceeded = 9,
};

// ---------------------------------------------------------------------------
// Child clients. They print nothing themselves.

// Reads rows of a generated series, each value by SQLGetData: a driver call
// into Java per fetch and per column, and garbage for the collector. Whether
// every row came back right.
bool ChildFetchSeries(SQLHDBC dbc, bool postgres, int rows) {
  SQLHSTMT st = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) return false;
  const std::string n = std::to_string(rows);
  const std::string sql = postgres ? "select x, x::text || 'abcdefgh' from generate_series(1, " + n + ") x"
                                   : "select x, cast(x as varchar) || 'abcdefgh' from system_range(1, " + n + ")";
  bool ok = SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR *)sql.c_str(), SQL_NTS));
  int seen = 0;
  while (ok) {
    const SQLRETURN rc = SQLFetch(st);
    if (rc == SQL_NO_DATA) break;
    SQLINTEGER v = 0;
    char text[64];
    SQLLEN ind = 0;
    ok = SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind)) &&
         SQL_SUCCEEDED(SQLGetData(st, 2, SQL_C_CHAR, text, sizeof text, &ind)) && v == seen + 1 &&
         std::to_string(v) + "abcdefgh" == text;
    ++seen;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return ok && seen == rows;
}

// One long call in compiled Java that allocates all the way: the in-memory
// engine's scan, or the PostgreSQL driver reading a large result at execute.
// Whether it gave the expected value.
bool ChildLongCall(SQLHDBC dbc, bool postgres) {
  SQLHSTMT st = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) return false;
  const char *sql = postgres ? "select x::text || 'abcdefgh' from generate_series(1, 200000) x order by x desc"
                             : "select sum(length(cast(x as varchar) || 'abcdefgh')) from system_range(1, 1000000)";
  char text[64] = "";
  SQLLEN ind = 0;
  const bool ok = SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR *)sql, SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(st)) &&
                  SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_CHAR, text, sizeof text, &ind));
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return ok && strcmp(text, postgres ? "200000abcdefgh" : "13888896") == 0;
}

// The host's handlers and what they saw. A fault is expected only while the
// host touches its own protected page; anything else arriving here is a
// signal of the VM's that the host would have turned into a crash.
std::atomic<bool> g_expectFault{false};
std::atomic<int> g_hostFaults{0};
std::atomic<void *> g_faultAddress{nullptr};
sigjmp_buf g_jump;

void HostPlain(int sig) {
  if (!g_expectFault.load()) _exit(kVmSignalAtHost);
  ++g_hostFaults;
  siglongjmp(g_jump, sig);
}

void HostInfo(int sig, siginfo_t *info, void *) {
  if (!g_expectFault.load()) _exit(kVmSignalAtHost);
  ++g_hostFaults;
  g_faultAddress = info->si_addr;
  siglongjmp(g_jump, sig);
}

constexpr int kHostSignals[] = {SIGSEGV, SIGBUS};

// Installs the host's handlers; the ones they replaced come back in saved.
void InstallHostHandlers(bool siginfo, struct sigaction saved[2]) {
  struct sigaction host {};
  if (siginfo) {
    host.sa_sigaction = HostInfo;
    host.sa_flags = SA_SIGINFO;
  } else {
    host.sa_handler = HostPlain;
  }
  sigemptyset(&host.sa_mask);
  for (int i = 0; i < 2; ++i) sigaction(kHostSignals[i], &host, &saved[i]);
}

// A framework's rounds: its handlers in place, Java busy on two threads at
// once (one thread's collection stops the other in compiled code, through
// the VM's SIGSEGV), then a fault of the host's own, then the handlers it
// replaced put back, or left in place every other round.
int ForeignHandlers(const std::string &dsn, bool siginfo) {
  const bool postgres = dsn.rfind("pg_", 0) == 0;
  SQLHENV env = ChildEnv();
  SQLHDBC dbcs[2] = {ChildConnect(env, "DSN=" + dsn), ChildConnect(env, "DSN=" + dsn)};
  if (dbcs[0] == SQL_NULL_HDBC || dbcs[1] == SQL_NULL_HDBC) return kNoConnect;
  const size_t page = static_cast<size_t>(getpagesize());
  void *guard = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  constexpr int kRounds = 6;
  for (int round = 0; round < kRounds; ++round) {
    struct sigaction saved[2];
    InstallHostHandlers(siginfo, saved);
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    for (SQLHDBC dbc : dbcs) {
      workers.emplace_back([&ok, dbc, postgres] {
        for (int i = 0; i < 2 && ok; ++i) {
          if (!ChildLongCall(dbc, postgres) || !ChildFetchSeries(dbc, postgres, 5000)) ok = false;
        }
      });
    }
    for (std::thread &w : workers) w.join();
    if (!ok) return kWorkFailed;

    g_expectFault = true;
    if (sigsetjmp(g_jump, 1) == 0) {
      *static_cast<volatile char *>(guard) = 1;
      return kFaultMissed;
    }
    g_expectFault = false;
    if (g_hostFaults != round + 1) return kFaultCount;
    if (siginfo && g_faultAddress.load() != guard) return kFaultAddress;
    if (round % 2 == 0) {
      for (int i = 0; i < 2; ++i) sigaction(kHostSignals[i], &saved[i], nullptr);
    }
  }
  munmap(guard, page);
  for (SQLHDBC dbc : dbcs) ChildDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return kOk;
}

// A connect whose URL the PostgreSQL JDBC driver refuses with a WARNING
// through java.util.logging (no '/' after the port); the connect fails.
int JdbcLog(const std::string &dsn) {
  SQLHENV env = ChildEnv();
  if (SQLHDBC dbc = ChildConnect(env, "DSN=" + dsn + ";URL=jdbc:postgresql://127.0.0.1:5432")) {
    ChildDisconnect(dbc);
    return kBadConnectSucceeded;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return kOk;
}

// ---------------------------------------------------------------------------
// The tests: each runs a child with its stderr in a file.

std::string TempPath(const char *stem) {
  const char *tmp = getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  return fd >= 0 ? path : "";
}

// Runs this program with args and the environment plus extraEnv.
ChildRun RunChild(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv = {}) {
  return RunProgram(g_self, args, extraEnv, 200);
}

// Skips (or fails under CI) when the back end of dsn cannot run here.
bool BackendMissing(Backend b) {
  const std::string why = Unavailable(b);
  if (why.empty()) return false;
  if (StrictBackends()) ADD_FAILURE() << BackendName(b) << " is missing under CI: " << why;
  return true;
}

struct HostCase {
  const char *name;
  Backend backend;
  const char *dsn;
  bool siginfo;  // the host installs SA_SIGINFO handlers (else plain ones)
};

const HostCase kHostCases[] = {
    {"H2UnicodeSiginfo", Backend::kH2, "h2_unicode", true},
    {"H2AnsiPlain", Backend::kH2, "h2_ansi", false},
    {"PostgresUnicodePlain", Backend::kPostgres, "pg_unicode", false},
    {"PostgresAnsiSiginfo", Backend::kPostgres, "pg_ansi", true},
};

class ForeignSignalHandlers : public ::testing::TestWithParam<HostCase> {};

TEST_P(ForeignSignalHandlers, VmKeepsItsSignalsAndTheHostGetsItsFaults) {
  const HostCase &c = GetParam();
  if (BackendMissing(c.backend)) GTEST_SKIP() << BackendName(c.backend) << " unavailable";
  const ChildRun r = RunChild({"--foreign-handlers", c.dsn, c.siginfo ? "siginfo" : "plain"});
  EXPECT_TRUE(r.exited) << "ended by signal " << r.status << " (" << strsignal(r.status) << ")\n" << r.err;
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Hosts, ForeignSignalHandlers, ::testing::ValuesIn(kHostCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct LogCase {
  const char *name;
  const char *dsn;
  bool traced;  // KVB_DEBUGFILE names a trace file
};

const LogCase kLogCases[] = {
    {"UnicodeUntraced", "pg_unicode", false},
    {"AnsiTraced", "pg_ansi", true},
};

class JdbcLogging : public ::testing::TestWithParam<LogCase> {};

// The refused URL makes the JDBC driver log a WARNING; the host's stderr
// stays empty, and a trace file gets the line.
TEST_P(JdbcLogging, StaysOffTheHostsStderr) {
  const LogCase &c = GetParam();
  if (BackendMissing(Backend::kPostgres)) GTEST_SKIP() << "PostgreSQL JDBC driver unavailable";
  const std::string trace = c.traced ? TempPath("hardening-trace") : "";
  std::vector<std::string> env;
  if (c.traced) env.push_back("KVB_DEBUGFILE=" + trace);
  const ChildRun r = RunChild({"--jdbc-log", c.dsn}, env);
  EXPECT_TRUE(r.exited) << "ended by signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.err, "");
  if (c.traced) {
    EXPECT_NE(ReadFile(trace).find("JDBC URL must contain a / at the end of the host or port"), std::string::npos)
        << ReadFile(trace);
    unlink(trace.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, JdbcLogging, ::testing::ValuesIn(kLogCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e

int main(int argc, char **argv) {
  e2e::g_self = e2e::SelfPath();
  if (argc == 4 && strcmp(argv[1], "--foreign-handlers") == 0) {
    return e2e::ForeignHandlers(argv[2], strcmp(argv[3], "siginfo") == 0);
  }
  if (argc == 3 && strcmp(argv[1], "--jdbc-log") == 0) return e2e::JdbcLog(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
