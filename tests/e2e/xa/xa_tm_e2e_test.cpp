// A transaction manager in miniature: it loads each driver library with
// dlopen, takes the XA switch and the ODBC entry points it calls with dlsym,
// and drives two-phase commit and recovery on Derby (in memory, through its
// XA data source). SQLGetXaConnect hands out the driver's own connection
// handle, so the statements inside a branch go to the driver's entry points
// directly; the plain check afterwards goes through the Driver Manager
// (libodbc), as any application's would.
//
// Environment (set by CTest): ODBCSYSINI/ODBCINI name the build tree's INI
// files with the derbyxa_* data sources; KVB_DEBUGFILE names the trace, whose
// XA half ("-xa" appended) the trace test reads.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xa/xa.h"

namespace {

// The ABI the README states: C long fields, as on LP64 Linux x86_64.
static_assert(sizeof(XID) == 152 && offsetof(XID, data) == 24, "XID: three longs and 128 bytes");
static_assert(sizeof(xa_switch_t) == 128 && offsetof(xa_switch_t, xa_open_entry) == 48,
              "xa_switch_t: 32-byte name, two longs, ten entry points");

constexpr int kRmid = 7;
constexpr long kXidFormat = 0x5a4f;  // the format id of this program's XIDs (and xa_prepare_child's)

// The entry points a transaction manager takes from the library it loaded.
struct DriverLib {
  void *handle = nullptr;
  xa_switch_t *(*xaSwitch)() = nullptr;
  SQLRETURN (*getXaEnv)(SQLHENV *) = nullptr;
  SQLRETURN (*getXaConnect)(SQLHDBC *) = nullptr;
  SQLRETURN (*allocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *) = nullptr;
  SQLRETURN (*freeHandle)(SQLSMALLINT, SQLHANDLE) = nullptr;
  SQLRETURN (*execDirect)(SQLHSTMT, SQLCHAR *, SQLINTEGER) = nullptr;
  SQLRETURN (*execDirectW)(SQLHSTMT, SQLWCHAR *, SQLINTEGER) = nullptr;
  SQLRETURN (*getConnectAttr)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *) = nullptr;
  SQLRETURN (*endTran)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT) = nullptr;
  SQLRETURN (*getDiagRec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR *, SQLINTEGER *, SQLCHAR *, SQLSMALLINT,
                          SQLSMALLINT *) = nullptr;
  SQLRETURN (*getDiagRecW)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR *, SQLINTEGER *, SQLWCHAR *,
                           SQLSMALLINT, SQLSMALLINT *) = nullptr;
};

struct Build {
  const char *name;      // "Unicode", "ANSI"
  const char *library;   // the path of the shared library
  const char *dsn;       // its XA data source on Derby
  const char *pgDsn;     // its XA data source on PostgreSQL
  bool wide;
};

const Build kBuilds[] = {
    {"Unicode", ZORA_DRIVER_U_PATH, "derbyxa_unicode", "pgxa_unicode", true},
    {"ANSI", ZORA_DRIVER_A_PATH, "derbyxa_ansi", "pgxa_ansi", false},
};

template <typename F>
void Take(void *handle, const char *name, F *out) {
  *out = reinterpret_cast<F>(dlsym(handle, name));
}

std::basic_string<SQLWCHAR> Widen(const std::string &ascii) {
  return std::basic_string<SQLWCHAR>(ascii.begin(), ascii.end());
}

// An XID of this program's format with the gtrid and the bqual given.
XID MakeXid(const std::string &gtrid, const std::string &bqual) {
  XID xid{};
  xid.formatID = kXidFormat;
  xid.gtrid_length = static_cast<long>(gtrid.size());
  xid.bqual_length = static_cast<long>(bqual.size());
  std::memcpy(xid.data, gtrid.data(), gtrid.size());
  std::memcpy(xid.data + gtrid.size(), bqual.data(), bqual.size());
  return xid;
}

bool SameXid(const XID &a, const XID &b) {
  return a.formatID == b.formatID && a.gtrid_length == b.gtrid_length && a.bqual_length == b.bqual_length &&
         std::memcmp(a.data, b.data, static_cast<size_t>(a.gtrid_length + a.bqual_length)) == 0;
}

// The trace files of this process ($P in KVB_DEBUGFILE is the process id);
// empty without KVB_DEBUGFILE.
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
[[maybe_unused]] ::testing::Environment *const kTraceCleanup =
    ::testing::AddGlobalTestEnvironment(new TraceCleanup);

// Bounds every wait of a test: a call that has not come back when the time
// is up ends the process with a message, so a hang fails the run instead of
// holding it (the XA calls must stay on the thread that opened, so they
// cannot be moved to a thread of their own and abandoned).
class Watchdog {
 public:
  Watchdog(const char *what, int seconds) {
    thread_ = std::thread([this, what, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) {
        std::fprintf(stderr, "%s: no answer within %d s: the XA call hangs\n", what, seconds);
        std::fflush(stderr);
        std::_Exit(3);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

constexpr int kBoundSeconds = 60;  // the longest any integrity case may take

class XaTm : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    const Build &b = GetParam();
    lib_.handle = dlopen(b.library, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_.handle, nullptr) << dlerror();
    Take(lib_.handle, "kvb_xa_switch", &lib_.xaSwitch);
    Take(lib_.handle, "SQLGetXaEnv", &lib_.getXaEnv);
    Take(lib_.handle, "SQLGetXaConnect", &lib_.getXaConnect);
    Take(lib_.handle, "SQLAllocHandle", &lib_.allocHandle);
    Take(lib_.handle, "SQLFreeHandle", &lib_.freeHandle);
    Take(lib_.handle, "SQLEndTran", &lib_.endTran);
    ASSERT_NE(lib_.endTran, nullptr);
    if (b.wide) {
      Take(lib_.handle, "SQLExecDirectW", &lib_.execDirectW);
      Take(lib_.handle, "SQLGetConnectAttrW", &lib_.getConnectAttr);
      Take(lib_.handle, "SQLGetDiagRecW", &lib_.getDiagRecW);
      ASSERT_NE(lib_.execDirectW, nullptr);
      ASSERT_NE(lib_.getDiagRecW, nullptr);
    } else {
      Take(lib_.handle, "SQLExecDirect", &lib_.execDirect);
      Take(lib_.handle, "SQLGetConnectAttr", &lib_.getConnectAttr);
      Take(lib_.handle, "SQLGetDiagRec", &lib_.getDiagRec);
      ASSERT_NE(lib_.execDirect, nullptr);
      ASSERT_NE(lib_.getDiagRec, nullptr);
    }
    ASSERT_NE(lib_.getConnectAttr, nullptr);
    ASSERT_NE(lib_.xaSwitch, nullptr);
    ASSERT_NE(lib_.getXaEnv, nullptr);
    ASSERT_NE(lib_.getXaConnect, nullptr);
    ASSERT_NE(lib_.allocHandle, nullptr);
    ASSERT_NE(lib_.freeHandle, nullptr);
    sw_ = lib_.xaSwitch();
    ASSERT_NE(sw_, nullptr);
    ASSERT_STREQ(sw_->name, "TARNWICK");
    info_ = std::string("DSN=") + b.dsn;
  }
  void TearDown() override {
    // The library stays loaded: the Java VM it started lives for the process.
  }

  int Open(const std::string &info) { return sw_->xa_open_entry(const_cast<char *>(info.c_str()), kRmid, TMNOFLAGS); }
  int Close(const std::string &info) {
    return sw_->xa_close_entry(const_cast<char *>(info.c_str()), kRmid, TMNOFLAGS);
  }

  // Runs sql on the thread's XA connection through the driver's own entry
  // points; the SQLRETURN of the execution (or of the allocation that failed).
  SQLRETURN XaExec(const std::string &sql) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLRETURN rc = lib_.getXaConnect(&dbc);
    if (!SQL_SUCCEEDED(rc)) return rc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    rc = lib_.allocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (!SQL_SUCCEEDED(rc)) return rc;
    if (GetParam().wide) {
      std::basic_string<SQLWCHAR> text = Widen(sql);
      rc = lib_.execDirectW(stmt, text.data(), SQL_NTS);
    } else {
      rc = lib_.execDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
    }
    lib_.freeHandle(SQL_HANDLE_STMT, stmt);
    return rc;
  }

  // The first column of the first row of a query on a plain connection
  // through the Driver Manager; "" and a test failure on any error.
  std::string PlainScalar(const std::string &sql) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::string result;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string in = info_;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(in.data()), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << "plain connect to " << info_;
    if (SQL_SUCCEEDED(rc)) {
      SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
      rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql;
      char buf[256] = {};
      SQLLEN ind = 0;
      if (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(stmt)) &&
          SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind)) && ind != SQL_NULL_DATA) {
        result = buf;
      }
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return result;
  }

  // Creates the table of this build's database (Derby has no IF NOT EXISTS).
  void CreateTable() {
    ASSERT_EQ(Open(info_), XA_OK);
    (void)XaExec("CREATE TABLE xa_t (id INT, who VARCHAR(20))");
    ASSERT_EQ(Close(info_), XA_OK);
  }

  // Malformed XIDs answer XAER_INVAL from every verb and start nothing; an
  // XID at the edges (formatID INT32_MAX, 64-byte gtrid and bqual) is
  // prepared, recovered exactly and committed; the back end's own code
  // (XAER_NOTA for an unknown branch) reaches the manager unchanged. The
  // thread's XA connection is open; table has columns (id, who).
  void CheckXids(const std::string &table, int id) {
    struct Row {
      const char *name;
      long formatID, gtrid, bqual;
    };
    const Row bad[] = {
        {"formatID 2^32+1", 0x100000001L, 4, 1}, {"formatID -1", -1, 4, 1}, {"gtrid 0", kXidFormat, 0, 1},
        {"gtrid 65", kXidFormat, 65, 1},          {"gtrid -1", kXidFormat, -1, 1},
        {"bqual 65", kXidFormat, 4, 65},          {"bqual -1", kXidFormat, 4, -1},
    };
    using Entry = int (*)(XID *, int, long);
    const std::pair<const char *, Entry> verbs[] = {
        {"start", sw_->xa_start_entry},       {"end", sw_->xa_end_entry},
        {"prepare", sw_->xa_prepare_entry},   {"commit", sw_->xa_commit_entry},
        {"rollback", sw_->xa_rollback_entry}, {"forget", sw_->xa_forget_entry},
    };
    for (const auto &[verb, entry] : verbs) {
      SCOPED_TRACE(verb);
      EXPECT_EQ(entry(nullptr, kRmid, TMNOFLAGS), XAER_INVAL);
      for (const Row &r : bad) {
        SCOPED_TRACE(r.name);
        XID x = MakeXid("tm-bad", "b");
        x.formatID = r.formatID;
        x.gtrid_length = r.gtrid;
        x.bqual_length = r.bqual;
        EXPECT_EQ(entry(&x, kRmid, TMNOFLAGS), XAER_INVAL);
      }
    }
    // Nothing was started: a branch starts and ends normally now.
    XID edge = MakeXid(std::string(63, 'g') + std::to_string(id % 10), std::string(64, 'q'));
    edge.formatID = INT32_MAX;
    const XID kept = edge;
    ASSERT_EQ(sw_->xa_start_entry(&edge, kRmid, TMNOFLAGS), XA_OK);
    ASSERT_TRUE(SQL_SUCCEEDED(XaExec("INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", 'edge')")));
    ASSERT_EQ(sw_->xa_end_entry(&edge, kRmid, TMSUCCESS), XA_OK);
    ASSERT_EQ(sw_->xa_prepare_entry(&edge, kRmid, TMNOFLAGS), XA_OK);
    std::vector<XID> found(64);
    const int n = sw_->xa_recover_entry(found.data(), 64, kRmid, TMSTARTRSCAN | TMENDRSCAN);
    bool ours = false;
    for (int i = 0; i < n; ++i) ours = ours || SameXid(found[static_cast<size_t>(i)], kept);
    EXPECT_TRUE(ours) << "the edge XID comes back exactly among the " << n << " recovered";
    EXPECT_EQ(sw_->xa_commit_entry(&edge, kRmid, TMNOFLAGS), XA_OK);
    XID unknown = MakeXid("tm-never-started", "b");
    EXPECT_EQ(sw_->xa_commit_entry(&unknown, kRmid, TMNOFLAGS), XAER_NOTA);
  }

  // xa_close with a branch associated (and, where the back end suspends,
  // with one suspended) answers XAER_PROTO and keeps the connection and the
  // branch: the branch goes on, ends and commits, then the close succeeds.
  // The thread's XA connection is open; table has columns (id, who).
  void CheckCloseWithBranch(const std::string &table, int id, bool suspends) {
    XID x = MakeXid("tm-close-" + std::to_string(id), "b");
    const std::string insert = "INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", 'close')";
    ASSERT_EQ(sw_->xa_start_entry(&x, kRmid, TMNOFLAGS), XA_OK);
    ASSERT_TRUE(SQL_SUCCEEDED(XaExec(insert)));
    EXPECT_EQ(Close(info_), XAER_PROTO);
    SQLHDBC dbc = SQL_NULL_HDBC;
    EXPECT_EQ(lib_.getXaConnect(&dbc), SQL_SUCCESS) << "the connection stays";
    ASSERT_TRUE(SQL_SUCCEEDED(XaExec(insert))) << "the branch goes on";
    if (suspends) {
      ASSERT_EQ(sw_->xa_end_entry(&x, kRmid, TMSUSPEND), XA_OK);
      EXPECT_EQ(Close(info_), XAER_PROTO);
      ASSERT_EQ(sw_->xa_start_entry(&x, kRmid, TMRESUME), XA_OK);
    }
    ASSERT_EQ(sw_->xa_end_entry(&x, kRmid, TMSUCCESS), XA_OK);
    ASSERT_EQ(sw_->xa_commit_entry(&x, kRmid, TMONEPHASE), XA_OK);
  }

  // The SQLSTATE of the first diagnostic record of the thread's XA
  // connection, through the driver's own entry points ("" when none).
  std::string XaState(SQLHDBC dbc) {
    if (GetParam().wide) {
      SQLWCHAR state[6] = {};
      SQLWCHAR text[256];
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      if (!SQL_SUCCEEDED(lib_.getDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, &native, text, 256, &length))) return "";
      return std::string(state, state + 5);
    }
    SQLCHAR state[6] = {};
    SQLCHAR text[256];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(lib_.getDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, text, 256, &length))) return "";
    return reinterpret_cast<char *>(state);
  }

  // Inside a branch the connection reads autocommit off and refuses
  // SQLEndTran with 25000 (the work stays in the branch, which the rollback
  // then undoes); after the branch it reads what it read before. The
  // thread's XA connection is open; table has columns (id, who).
  void CheckInsideBranch(const std::string &table, int id) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(lib_.getXaConnect(&dbc), SQL_SUCCESS);
    SQLUINTEGER before = 99, inside = 99, after = 99;
    ASSERT_EQ(lib_.getConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &before, 0, nullptr), SQL_SUCCESS);
    XID x = MakeXid("tm-inside-" + std::to_string(id), "b");
    ASSERT_EQ(sw_->xa_start_entry(&x, kRmid, TMNOFLAGS), XA_OK);
    ASSERT_TRUE(SQL_SUCCEEDED(XaExec("INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", 'inside')")));
    EXPECT_EQ(lib_.getConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &inside, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(inside, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
    for (const SQLSMALLINT type : {SQL_COMMIT, SQL_ROLLBACK}) {
      EXPECT_EQ(lib_.endTran(SQL_HANDLE_DBC, dbc, type), SQL_ERROR) << "completion type " << type;
      EXPECT_EQ(XaState(dbc), "25000");
    }
    ASSERT_EQ(sw_->xa_end_entry(&x, kRmid, TMSUCCESS), XA_OK);
    EXPECT_EQ(lib_.getConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &after, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(after, before);
    ASSERT_EQ(sw_->xa_rollback_entry(&x, kRmid, TMNOFLAGS), XA_OK);
  }

  // xa_info is a connect string: each form opens the data source dsn, and
  // the close with the same string closes it; table is one of its tables.
  void CheckXaInfoForms(const std::string &dsn, const std::string &table) {
    const std::string forms[] = {
        "dsn=" + dsn,
        "Other=1;DSN={" + dsn + "}",
        "XDSN=no_such_source;DSN=" + dsn,
    };
    for (const std::string &form : forms) {
      SCOPED_TRACE(form);
      ASSERT_EQ(Open(form), XA_OK);
      SQLHDBC dbc = SQL_NULL_HDBC;
      EXPECT_EQ(lib_.getXaConnect(&dbc), SQL_SUCCESS);
      EXPECT_TRUE(SQL_SUCCEEDED(XaExec("SELECT COUNT(*) FROM " + table)));
      EXPECT_EQ(Close(form), XA_OK);
    }
    EXPECT_EQ(Open("XDSN=" + dsn), XAER_RMERR) << "no DSN key";
  }

  DriverLib lib_;
  xa_switch_t *sw_ = nullptr;
  std::string info_;
};

// Work done inside a branch, prepared, and left when the connection closes
// is found by recover on a new open and committed; only then does a plain
// connection see it. The second recover finds nothing left.
TEST_P(XaTm, PreparedBranchRecoveredAfterCloseCommits) {
  ASSERT_NO_FATAL_FAILURE(CreateTable());
  const XID xid = MakeXid("tm-recover", "b1");
  XID x = xid;
  ASSERT_EQ(Open(info_), XA_OK);
  ASSERT_EQ(sw_->xa_start_entry(&x, kRmid, TMNOFLAGS), XA_OK);
  ASSERT_TRUE(SQL_SUCCEEDED(XaExec("INSERT INTO xa_t VALUES (1, 'recovered')")));
  ASSERT_EQ(sw_->xa_end_entry(&x, kRmid, TMSUCCESS), XA_OK);
  ASSERT_EQ(sw_->xa_prepare_entry(&x, kRmid, TMNOFLAGS), XA_OK);
  ASSERT_EQ(Close(info_), XA_OK);

  // (A plain reader would wait here: the prepared branch keeps its row locks.)
  ASSERT_EQ(Open(info_), XA_OK);
  std::vector<XID> found(10);
  const int n = sw_->xa_recover_entry(found.data(), 10, kRmid, TMSTARTRSCAN | TMENDRSCAN);
  ASSERT_GE(n, 1);
  bool ours = false;
  for (int i = 0; i < n; ++i) ours = ours || SameXid(found[static_cast<size_t>(i)], xid);
  ASSERT_TRUE(ours) << "the prepared branch is among the " << n << " recovered";
  ASSERT_EQ(sw_->xa_commit_entry(&x, kRmid, TMNOFLAGS), XA_OK);
  EXPECT_EQ(sw_->xa_recover_entry(found.data(), 10, kRmid, TMSTARTRSCAN | TMENDRSCAN), 0);
  ASSERT_EQ(Close(info_), XA_OK);

  EXPECT_EQ(PlainScalar("SELECT COUNT(*) FROM xa_t WHERE id = 1 AND who = 'recovered'"), "1");
}

TEST_P(XaTm, IntegrityMalformedXidsAreRefused) {
  ASSERT_NO_FATAL_FAILURE(CreateTable());
  ASSERT_EQ(Open(info_), XA_OK);
  ASSERT_NO_FATAL_FAILURE(CheckXids("xa_t", 400));
  ASSERT_EQ(Close(info_), XA_OK);
  EXPECT_EQ(PlainScalar("SELECT COUNT(*) FROM xa_t WHERE id = 400"), "1");
}

TEST_P(XaTm, IntegrityCloseWithABranchIsAProtocolError) {
  Watchdog bound("IntegrityCloseWithABranchIsAProtocolError", kBoundSeconds);
  ASSERT_NO_FATAL_FAILURE(CreateTable());
  ASSERT_EQ(Open(info_), XA_OK);
  ASSERT_NO_FATAL_FAILURE(CheckCloseWithBranch("xa_t", 410, true));
  ASSERT_EQ(Close(info_), XA_OK);
  EXPECT_EQ(PlainScalar("SELECT COUNT(*) FROM xa_t WHERE id = 410"), "2");
}

TEST_P(XaTm, IntegrityInsideABranchNoLocalTransaction) {
  ASSERT_NO_FATAL_FAILURE(CreateTable());
  ASSERT_EQ(Open(info_), XA_OK);
  ASSERT_NO_FATAL_FAILURE(CheckInsideBranch("xa_t", 420));
  ASSERT_EQ(Close(info_), XA_OK);
  EXPECT_EQ(PlainScalar("SELECT COUNT(*) FROM xa_t WHERE id = 420"), "0");
}

TEST_P(XaTm, IntegrityXaInfoIsAConnectString) {
  ASSERT_NO_FATAL_FAILURE(CreateTable());
  ASSERT_NO_FATAL_FAILURE(CheckXaInfoForms(GetParam().dsn, "xa_t"));
}

// A plain connection, then every connection of the process closed between
// two opens: each open sets the agent up again, over the class loader of
// the first set-up, and Derby's XA data source works on, its in-memory
// database with it.
TEST_P(XaTm, IntegrityDerbyXaAfterEveryConnectionClosed) {
  EXPECT_EQ(PlainScalar("VALUES 1"), "1");
  ASSERT_NO_FATAL_FAILURE(CreateTable());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    XID x = MakeXid("tm-again-" + std::to_string(round), "b");
    ASSERT_EQ(Open(info_), XA_OK);
    ASSERT_EQ(sw_->xa_start_entry(&x, kRmid, TMNOFLAGS), XA_OK);
    ASSERT_TRUE(SQL_SUCCEEDED(XaExec("INSERT INTO xa_t VALUES (" + std::to_string(430 + round) + ", 'again')")));
    ASSERT_EQ(sw_->xa_end_entry(&x, kRmid, TMSUCCESS), XA_OK);
    ASSERT_EQ(sw_->xa_prepare_entry(&x, kRmid, TMNOFLAGS), XA_OK);
    ASSERT_EQ(sw_->xa_commit_entry(&x, kRmid, TMNOFLAGS), XA_OK);
    ASSERT_EQ(Close(info_), XA_OK);  // the process's last connection
  }
  EXPECT_EQ(PlainScalar("SELECT COUNT(*) FROM xa_t WHERE who = 'again'"), "3");
}

// What the README says of Derby's verbs: a branch that only read votes
// XA_RDONLY, a start of an XID Derby knows answers XAER_DUPID.
TEST_P(XaTm, IntegrityVerbsAsTheReadmeSays) {
  ASSERT_NO_FATAL_FAILURE(CreateTable());
  ASSERT_EQ(Open(info_), XA_OK);
  XID x = MakeXid("tm-readme", "b");
  ASSERT_EQ(sw_->xa_start_entry(&x, kRmid, TMNOFLAGS), XA_OK);
  ASSERT_TRUE(SQL_SUCCEEDED(XaExec("SELECT COUNT(*) FROM xa_t")));
  ASSERT_EQ(sw_->xa_end_entry(&x, kRmid, TMSUCCESS), XA_OK);
  EXPECT_EQ(sw_->xa_start_entry(&x, kRmid, TMNOFLAGS), XAER_DUPID);
  EXPECT_EQ(sw_->xa_prepare_entry(&x, kRmid, TMNOFLAGS), XA_RDONLY);
  ASSERT_EQ(Close(info_), XA_OK);
}

// Each thread opens its own association: its own connection, its own
// branch. After its close the thread has no XA handles (-1 and a null).
TEST_P(XaTm, ThreadsHaveTheirOwnAssociations) {
  ASSERT_NO_FATAL_FAILURE(CreateTable());
  std::atomic<int> failures{0};
  SQLHDBC seen[2] = {SQL_NULL_HDBC, SQL_NULL_HDBC};
  SQLRETURN afterClose[2] = {0, 0};
  SQLHDBC afterCloseHandle[2] = {reinterpret_cast<SQLHDBC>(1), reinterpret_cast<SQLHDBC>(1)};
  auto branch = [&](int id) {
    const std::string gtrid = "tm-thread-" + std::to_string(id);
    XID x = MakeXid(gtrid, "b");
    auto expect = [&](bool ok) {
      if (!ok) failures.fetch_add(1);
    };
    expect(Open(info_) == XA_OK);
    expect(lib_.getXaConnect(&seen[id]) == SQL_SUCCESS);
    expect(sw_->xa_start_entry(&x, kRmid, TMNOFLAGS) == XA_OK);
    expect(SQL_SUCCEEDED(XaExec("INSERT INTO xa_t VALUES (" + std::to_string(100 + id) + ", 'thread')")));
    expect(sw_->xa_end_entry(&x, kRmid, TMSUCCESS) == XA_OK);
    expect(sw_->xa_prepare_entry(&x, kRmid, TMNOFLAGS) == XA_OK);
    expect(sw_->xa_commit_entry(&x, kRmid, TMNOFLAGS) == XA_OK);
    expect(Close(info_) == XA_OK);
    afterClose[id] = lib_.getXaConnect(&afterCloseHandle[id]);
  };
  std::thread t0(branch, 0);
  std::thread t1(branch, 1);
  t0.join();
  t1.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_NE(seen[0], nullptr);
  EXPECT_NE(seen[1], nullptr);
  EXPECT_NE(seen[0], seen[1]) << "two threads, two XA connections";
  for (int id = 0; id < 2; ++id) {
    EXPECT_EQ(afterClose[id], SQL_ERROR);
    EXPECT_EQ(afterCloseHandle[id], nullptr);
  }
  EXPECT_EQ(PlainScalar("SELECT COUNT(*) FROM xa_t WHERE id IN (100, 101)"), "2");
  // The main thread never opened: it has no XA environment either.
  SQLHENV env = reinterpret_cast<SQLHENV>(1);
  EXPECT_EQ(lib_.getXaEnv(&env), SQL_ERROR);
  EXPECT_EQ(env, nullptr);
}

// The OS threads of this process, from /proc/self/task: their names, sorted.
std::vector<std::string> Tasks() {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Joined(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &n : names) text += "[" + n + "]";
  return text;
}

// Each open starts a worker thread attached to the Java VM; its close stops,
// joins and detaches it. After many cycles the VM's live threads and the
// process's OS threads are back where they were. (The VM's compiler and GC
// threads are fixed in number for this test by its options.)
TEST_P(XaTm, OpenCloseCyclesLeaveNoThreads) {
  ASSERT_NO_FATAL_FAILURE(CreateTable());
  // Derby calls a public static Java method as a function: the live threads
  // of the calling thread's group, where attached native threads belong.
  ASSERT_EQ(Open(info_), XA_OK);
  (void)XaExec("CREATE FUNCTION live_threads() RETURNS INT PARAMETER STYLE JAVA NO SQL LANGUAGE JAVA "
               "EXTERNAL NAME 'java.lang.Thread.activeCount'");
  ASSERT_EQ(Close(info_), XA_OK);
  auto cycles = [&](int first, int count) {
    for (int cycle = first; cycle < first + count; ++cycle) {
      XID x = MakeXid("tm-cycle-" + std::to_string(cycle), "b");
      ASSERT_EQ(Open(info_), XA_OK);
      ASSERT_EQ(sw_->xa_start_entry(&x, kRmid, TMNOFLAGS), XA_OK);
      ASSERT_TRUE(SQL_SUCCEEDED(XaExec("INSERT INTO xa_t VALUES (" + std::to_string(200 + cycle) + ", 'cycle')")));
      ASSERT_EQ(sw_->xa_end_entry(&x, kRmid, TMSUCCESS), XA_OK);
      ASSERT_EQ(sw_->xa_commit_entry(&x, kRmid, TMONEPHASE), XA_OK);
      ASSERT_EQ(Close(info_), XA_OK);
    }
  };
  // A few cycles first, so that threads the VM and Derby start lazily
  // once are there before the count.
  ASSERT_NO_FATAL_FAILURE(cycles(0, 3));
  // Derby's logins run on short-lived Java threads of their own ("Thread-N")
  // that end a moment after the connection is made: the start is the least
  // of a second's samples, and the end may take a while to come back to it.
  auto javaThreads = [&] { return std::atoi(PlainScalar("VALUES live_threads()").c_str()); };
  auto osThreads = [] { return static_cast<int>(Tasks().size()); };
  auto least = [](const auto &count) {
    int low = count();
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      low = std::min(low, count());
    }
    return low;
  };
  auto settlesTo = [](const auto &count, int target) {
    int now = count();
    for (int i = 0; i < 100 && now > target; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      now = count();
    }
    return now;
  };
  const int javaBefore = least(javaThreads);
  const int osBefore = least(osThreads);
  const std::vector<std::string> tasksBefore = Tasks();
  ASSERT_GT(javaBefore, 0);
  ASSERT_NO_FATAL_FAILURE(cycles(3, 8));
  // Fewer is fine (a thread of the VM or Derby may end meanwhile); more
  // would be workers that outlived their close.
  EXPECT_LE(settlesTo(osThreads, osBefore), osBefore)
      << "OS threads left behind by the XA workers:\n before " << Joined(tasksBefore) << "\n after  "
      << Joined(Tasks());
  EXPECT_LE(settlesTo(javaThreads, javaBefore), javaBefore) << "Java threads left behind by the XA workers";
  EXPECT_EQ(PlainScalar("SELECT COUNT(*) FROM xa_t WHERE who = 'cycle'"), "11");
}

// The XA trace names the data source of an open, never the rest of the
// xa_info string, which may carry a password.
TEST_P(XaTm, TraceNamesTheDataSourceNotThePassword) {
  const std::string tracePath = TracePath();
  if (tracePath.empty()) GTEST_SKIP() << "KVB_DEBUGFILE is not set";
  const std::string secret = "Sekr3tPassw0rd";
  const std::string info = info_ + ";PWD=" + secret;
  ASSERT_EQ(Open(info), XA_OK);
  ASSERT_EQ(Close(info), XA_OK);
  // The name holds this process's id, so a run never reads an old trace.
  const std::string path = tracePath + "-xa";
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << "no XA trace at " << path;
  std::stringstream text;
  text << in.rdbuf();
  const std::string trace = text.str();
  EXPECT_NE(trace.find("xa_switch_open(" + std::string(GetParam().dsn) + ", 7, 0)"), std::string::npos) << trace;
  EXPECT_NE(trace.find("xa_switch_close(" + std::string(GetParam().dsn) + ", 7, 0)"), std::string::npos);
  EXPECT_EQ(trace.find(secret), std::string::npos) << "the password reached the XA trace";
}

// PostgreSQL: the server of scripts/lib/pg.sh, announced by ZORA_PG_PORT.
// Each test first rolls back the branches an earlier run of this program
// left prepared (this program's format id, and INT32_MAX of the XID edge
// case), then works on table xa_pg_t.
class XaTmPostgres : public XaTm {
 protected:
  void SetUp() override {
    if (std::getenv("ZORA_PG_PORT") == nullptr) {
      const char *ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true") FAIL() << "ZORA_PG_PORT is not set";
      GTEST_SKIP() << "no PostgreSQL server (ZORA_PG_PORT is not set)";
    }
    ASSERT_NO_FATAL_FAILURE(XaTm::SetUp());
    info_ = std::string("DSN=") + GetParam().pgDsn;
    ASSERT_EQ(Open(info_), XA_OK);
    ASSERT_TRUE(SQL_SUCCEEDED(XaExec("CREATE TABLE IF NOT EXISTS xa_pg_t (id INT, who VARCHAR(20))")));
    std::vector<XID> left(64);
    const int n = sw_->xa_recover_entry(left.data(), 64, kRmid, TMSTARTRSCAN | TMENDRSCAN);
    ASSERT_GE(n, 0);
    for (int i = 0; i < n; ++i) {
      XID &x = left[static_cast<size_t>(i)];
      if (x.formatID == kXidFormat || x.formatID == INT32_MAX) {
        EXPECT_EQ(sw_->xa_rollback_entry(&x, kRmid, TMNOFLAGS), XA_OK);
      }
    }
    ASSERT_EQ(Close(info_), XA_OK);
  }

  // The rows of xa_pg_t with id, seen by a plain connection.
  std::string Rows(int id) { return PlainScalar("SELECT COUNT(*) FROM xa_pg_t WHERE id = " + std::to_string(id)); }
};

// The verbs, each way a branch can end: the row is there after a commit
// (two-phase or one-phase) and gone after a rollback (before or after the
// prepare). A commit of an unknown branch answers XAER_NOTA.
TEST_P(XaTmPostgres, VerbsEndBranchesEveryWay) {
  struct Case {
    const char *name;
    bool prepare;
    bool commit;
    int32_t commitFlags;
    const char *rows;
  };
  const Case cases[] = {
      {"two-phase commit", true, true, TMNOFLAGS, "1"},
      {"one-phase commit", false, true, TMONEPHASE, "1"},
      {"rollback before prepare", false, false, TMNOFLAGS, "0"},
      {"rollback after prepare", true, false, TMNOFLAGS, "0"},
  };
  const int base = GetParam().wide ? 1000 : 2000;
  ASSERT_EQ(Open(info_), XA_OK);
  (void)XaExec("DELETE FROM xa_pg_t WHERE id >= " + std::to_string(base) + " AND id < " + std::to_string(base + 10));
  int id = base;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    XID x = MakeXid("tm-verb-" + std::to_string(id), "b");
    ASSERT_EQ(sw_->xa_start_entry(&x, kRmid, TMNOFLAGS), XA_OK);
    ASSERT_TRUE(SQL_SUCCEEDED(XaExec("INSERT INTO xa_pg_t VALUES (" + std::to_string(id) + ", 'verb')")));
    ASSERT_EQ(sw_->xa_end_entry(&x, kRmid, TMSUCCESS), XA_OK);
    if (c.prepare) {
      ASSERT_EQ(sw_->xa_prepare_entry(&x, kRmid, TMNOFLAGS), XA_OK);
    }
    if (c.commit) {
      EXPECT_EQ(sw_->xa_commit_entry(&x, kRmid, c.commitFlags), XA_OK);
    } else {
      EXPECT_EQ(sw_->xa_rollback_entry(&x, kRmid, TMNOFLAGS), XA_OK);
    }
    EXPECT_EQ(Rows(id), c.rows);
    ++id;
  }
  XID unknown = MakeXid("tm-never-started", "b");
  EXPECT_EQ(sw_->xa_commit_entry(&unknown, kRmid, TMNOFLAGS), XAER_NOTA);
  ASSERT_EQ(Close(info_), XA_OK);
}

TEST_P(XaTmPostgres, IntegrityMalformedXidsAreRefused) {
  const int id = GetParam().wide ? 4001 : 4002;
  ASSERT_EQ(Open(info_), XA_OK);
  (void)XaExec("DELETE FROM xa_pg_t WHERE id = " + std::to_string(id));
  ASSERT_NO_FATAL_FAILURE(CheckXids("xa_pg_t", id));
  ASSERT_EQ(Close(info_), XA_OK);
  EXPECT_EQ(Rows(id), "1");
}

// PostgreSQL's driver has no TMSUSPEND: an associated branch only.
TEST_P(XaTmPostgres, IntegrityCloseWithABranchIsAProtocolError) {
  Watchdog bound("IntegrityCloseWithABranchIsAProtocolError", kBoundSeconds);
  const int id = GetParam().wide ? 4011 : 4012;
  ASSERT_EQ(Open(info_), XA_OK);
  (void)XaExec("DELETE FROM xa_pg_t WHERE id = " + std::to_string(id));
  ASSERT_NO_FATAL_FAILURE(CheckCloseWithBranch("xa_pg_t", id, false));
  ASSERT_EQ(Close(info_), XA_OK);
  EXPECT_EQ(Rows(id), "2");
}

TEST_P(XaTmPostgres, IntegrityInsideABranchNoLocalTransaction) {
  const int id = GetParam().wide ? 4021 : 4022;
  ASSERT_EQ(Open(info_), XA_OK);
  (void)XaExec("DELETE FROM xa_pg_t WHERE id = " + std::to_string(id));
  ASSERT_NO_FATAL_FAILURE(CheckInsideBranch("xa_pg_t", id));
  ASSERT_EQ(Close(info_), XA_OK);
  EXPECT_EQ(Rows(id), "0");
}

TEST_P(XaTmPostgres, IntegrityXaInfoIsAConnectString) {
  ASSERT_NO_FATAL_FAILURE(CheckXaInfoForms(GetParam().pgDsn, "xa_pg_t"));
}

// What the README says of PostgreSQL's driver: TMSUSPEND is refused with an
// XA error code (the branch stays associated and ends normally), and a
// branch that only read votes XA_OK, not XA_RDONLY, and needs its commit.
TEST_P(XaTmPostgres, IntegrityVerbsAsTheReadmeSays) {
  Watchdog bound("IntegrityVerbsAsTheReadmeSays", kBoundSeconds);
  ASSERT_EQ(Open(info_), XA_OK);
  XID x = MakeXid("tm-readme-" + std::string(GetParam().name), "b");
  ASSERT_EQ(sw_->xa_start_entry(&x, kRmid, TMNOFLAGS), XA_OK);
  ASSERT_TRUE(SQL_SUCCEEDED(XaExec("SELECT COUNT(*) FROM xa_pg_t")));
  EXPECT_LT(sw_->xa_end_entry(&x, kRmid, TMSUSPEND), 0);
  ASSERT_EQ(sw_->xa_end_entry(&x, kRmid, TMSUCCESS), XA_OK);
  EXPECT_EQ(sw_->xa_prepare_entry(&x, kRmid, TMNOFLAGS), XA_OK);
  EXPECT_EQ(sw_->xa_commit_entry(&x, kRmid, TMNOFLAGS), XA_OK);
  ASSERT_EQ(Close(info_), XA_OK);
}

// A branch prepared by a process that then died is recovered and committed
// here. The other process is exec'd (posix_spawn: no fork of this process,
// whose Java VM is running).
TEST_P(XaTmPostgres, BranchOfAProcessThatExitedIsRecovered) {
  const int id = GetParam().wide ? 3001 : 3002;
  const std::string gtrid = "tm-orphan-" + std::to_string(id);
  ASSERT_EQ(Open(info_), XA_OK);
  (void)XaExec("DELETE FROM xa_pg_t WHERE id = " + std::to_string(id));
  ASSERT_EQ(Close(info_), XA_OK);

  std::string idText = std::to_string(id);
  std::string library = GetParam().library;
  std::string childPath = ZORA_PREPARE_CHILD;
  char *args[] = {childPath.data(), library.data(), info_.data(), const_cast<char *>(gtrid.c_str()), idText.data(),
                  nullptr};
  pid_t pid = 0;
  // The other process writes no trace of its own, which nothing would remove.
  std::vector<char *> env;
  for (char **e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "KVB_DEBUGFILE=", 14) != 0) env.push_back(*e);
  env.push_back(nullptr);
  ASSERT_EQ(posix_spawn(&pid, childPath.c_str(), nullptr, nullptr, args, env.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the other process failed at its step " << WEXITSTATUS(status);

  const XID xid = MakeXid(gtrid, "b");
  XID x = xid;
  ASSERT_EQ(Open(info_), XA_OK);
  std::vector<XID> found(64);
  const int n = sw_->xa_recover_entry(found.data(), 64, kRmid, TMSTARTRSCAN | TMENDRSCAN);
  bool ours = false;
  for (int i = 0; i < n; ++i) ours = ours || SameXid(found[static_cast<size_t>(i)], xid);
  EXPECT_TRUE(ours) << "the branch of the exited process is among the " << n << " recovered";
  EXPECT_EQ(sw_->xa_commit_entry(&x, kRmid, TMNOFLAGS), XA_OK);
  ASSERT_EQ(Close(info_), XA_OK);
  EXPECT_EQ(Rows(id), "1");
}

INSTANTIATE_TEST_SUITE_P(Builds, XaTmPostgres, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Builds, XaTm, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build> &info) { return std::string(info.param.name); });

}  // namespace
