// The XA switch over the core library and the fake agent, no JVM: the
// xa_info parse, opens refused, repeated and replaced, verbs without an
// association, close with another string, the handles of SQLGetXaEnv and
// SQLGetXaConnect, complete, the 32-bit flags, eight threads opening at
// once, and the exact lines of the XA trace.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "odbc/entry/dllmain.h"
#include "odbc/entry/xa_exports.h"
#include "tests/support/fake_agent.h"
#include "tests/unit/connect_testing.h"
#include "xa/dtc.h"
#include "xa/xa_switch.h"

namespace {

constexpr char kIni[] =
    "[ODBC Data Sources]\nsrcX=FakeDrv\n"
    "[srcX]\nDriver=FakeDrv\nJdbcDriver=org.fake.Driver\nURLString=jdbc:fake:xa\nXaInfo=rm-open-string\n"
    "[srcN]\nDriver=FakeDrv\nJdbcDriver=org.fake.Driver\nURLString=jdbc:fake:none\n";
constexpr char kXaInfo[] = "UID=u;PWD=secret;DSN=srcX";

// The INI files and the trace name must be in place before the process
// reads either (the installer caches, the XA trace opens once).
class XaEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ini_ = std::make_unique<IniFiles>(kIni);
    traceDir_ = ini_->dir().path();
    setenv("KVB_DEBUGFILE", (traceDir_ + "/trace.log").c_str(), 1);
  }
  void TearDown() override { ini_.reset(); }
  static std::string traceDir_;
  std::unique_ptr<IniFiles> ini_;  // kept until every test has run
};
std::string XaEnvironment::traceDir_;
[[maybe_unused]] auto *const g_environment = ::testing::AddGlobalTestEnvironment(new XaEnvironment);

// What the fake's XA slots were given.
struct XaSpy {
  std::mutex mutex;  // guards openString
  std::atomic<int> opens{0};
  std::string openString;
  std::atomic<int32_t> lastFlags{0};
  std::atomic<int> starts{0}, recovers{0}, completes{0}, closes{0}, ends{0};
  std::atomic<int> closeAnswer{XA_OK};  // what the agent's close answers
  std::atomic<int32_t> closeFlags{0};   // the flags the close was given
  std::atomic<uint32_t> openConn{0};    // the agent connection the last open was given
};
XaSpy *g_spy = nullptr;

int SpyOpen(uint32_t conn, int32_t enable, const char *xaInfo, int32_t, int32_t flags) {
  g_spy->opens++;
  g_spy->openConn = conn;
  std::lock_guard<std::mutex> lock(g_spy->mutex);
  g_spy->openString = xaInfo != nullptr ? xaInfo : "<null>";
  g_spy->lastFlags = flags;
  return enable == 1 ? XA_OK : XAER_INVAL;
}
int SpyClose(uint32_t, const char *, int32_t, int32_t flags) {
  g_spy->closes++;
  g_spy->closeFlags = flags;
  return g_spy->closeAnswer.load();
}
int SpyEnd(uint32_t, const XID *, int32_t, int32_t) {
  g_spy->ends++;
  return XA_OK;
}
int SpyStart(uint32_t, const XID *, int32_t, int32_t flags) {
  g_spy->starts++;
  g_spy->lastFlags = flags;
  return (flags & TMASYNC) != 0 ? XAER_INVAL : XA_OK;  // the agent refuses asynchronous calls
}
int SpyRecover(uint32_t, XID *, int32_t, int32_t, int32_t) {
  g_spy->recovers++;
  return 0;
}
int SpyComplete(uint32_t, int32_t *, int32_t *, int32_t, int32_t) {
  g_spy->completes++;
  return XAER_INVAL;  // as the JDBC agent: no asynchronous calls to complete
}

class XaSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DrvInit(), 0);
    JDBC_LibReady = 1;
    g_spy = &spy_;
    fake_.ops().DRV_XaOpen = SpyOpen;
    fake_.ops().DRV_XaClose = SpyClose;
    fake_.ops().DRV_XaStart = SpyStart;
    fake_.ops().DRV_XaEnd = SpyEnd;
    fake_.ops().DRV_XaRecover = SpyRecover;
    fake_.ops().DRV_XaComplete = SpyComplete;
    fake_.Install();
    DrvInstallXaHooks();
    sw_ = XA_Switch();
  }
  void TearDown() override {
    DrvTerm();
    JDBC_LibReady = 0;
    g_spy = nullptr;
  }
  int Open(const char *xaInfo, int rmid, long flags = TMNOFLAGS) {
    return sw_->xa_open_entry(const_cast<char *>(xaInfo), rmid, flags);
  }
  int Close(const char *xaInfo, int rmid, long flags = TMNOFLAGS) {
    return sw_->xa_close_entry(const_cast<char *>(xaInfo), rmid, flags);
  }

  XaSpy spy_;
  FakeAgent fake_;
  xa_switch_t *sw_ = nullptr;
  XID xid_{1, 1, 1, {'g', 'b'}};
};

struct DsnCase {
  const char *xaInfo;
  int32_t result;
  const char *name;
};

// xa_info is read as SQLDriverConnect reads a connect string.
TEST(XaParseDsn, Table) {
  DrvInstallXaHooks();
  const std::string longName = "DSN=" + std::string(300, 'n');
  const DsnCase cases[] = {
      {"DSN=srcX", 1, "srcX"},
      {"UID=u;DSN=srcX  ;PWD=p", 1, "srcX"},  // trailing blanks go
      {"DSN= srcX;", 1, " srcX"},              // leading blanks stay
      {"DSN=", 1, ""},
      {"dsn=srcX", 1, "srcX"},                 // keys without regard to case
      {"Dsn=srcX;UID=u", 1, "srcX"},
      {"XDSN=foo;DSN=x", 1, "x"},              // a whole key, not a substring
      {"FILEDSN=/x", 0, ""},
      {"DSN={x}", 1, "x"},                     // braces quote the value
      {"DSN={a;b};UID=u", 1, "a;b"},
      {"DSN=a;DSN=b", 1, "b"},                 // the last pair wins, as in a connect
      {"UID=u", 0, ""},
      {"", 0, ""},
      {nullptr, 0, ""},
      {longName.c_str(), 0, ""},               // does not fit the 256 bytes
  };
  for (const DsnCase &c : cases) {
    SCOPED_TRACE(c.xaInfo != nullptr ? std::string(c.xaInfo).substr(0, 40) : "<null>");
    char out[256];
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(xa_ParseDsn(c.xaInfo, out), c.result);
    EXPECT_STREQ(out, c.name);
  }
}

TEST(XaCodeName, Table) {
  const std::pair<int32_t, const char *> cases[] = {
      {0, "XA_OK"},        {3, "XA_RDONLY"},      {4, "XA_RETRY"},       {9, "XA_NOMIGRATE"},
      {100, "XA_RBROLLBACK"}, {104, "Unknown"},   {107, "XA_RBTRANSIENT"}, {-2, "XAER_ASYNC"},
      {-3, "XAER_RMERR"},  {-9, "XAER_OUTSIDE"},  {-1, "Unknown"},       {1, "Unknown"},
  };
  for (const auto &[code, name] : cases) EXPECT_STREQ(xa_CodeName(code), name) << code;
}

TEST_F(XaSwitchTest, SwitchFields) {
  EXPECT_EQ(XA_Switch(), sw_);
  char name[RMNAMESZ] = "TARNWICK";
  EXPECT_EQ(std::memcmp(sw_->name, name, sizeof name), 0);  // NUL-padded to 32
  EXPECT_EQ(sw_->flags, 0);
  EXPECT_EQ(sw_->version, 0);
  const void *entries[] = {reinterpret_cast<void *>(sw_->xa_open_entry),
                           reinterpret_cast<void *>(sw_->xa_close_entry),
                           reinterpret_cast<void *>(sw_->xa_start_entry),
                           reinterpret_cast<void *>(sw_->xa_end_entry),
                           reinterpret_cast<void *>(sw_->xa_rollback_entry),
                           reinterpret_cast<void *>(sw_->xa_prepare_entry),
                           reinterpret_cast<void *>(sw_->xa_commit_entry),
                           reinterpret_cast<void *>(sw_->xa_recover_entry),
                           reinterpret_cast<void *>(sw_->xa_forget_entry),
                           reinterpret_cast<void *>(sw_->xa_complete_entry)};
  for (const void *entry : entries) EXPECT_NE(entry, nullptr);
}

TEST_F(XaSwitchTest, OpenUseCloseRelease) {
  SQLHDBC dbc = reinterpret_cast<SQLHDBC>(1);
  SQLHENV env = reinterpret_cast<SQLHENV>(1);
  EXPECT_EQ(XA_GetConnect(&dbc), SQL_ERROR);  // no association yet
  EXPECT_EQ(dbc, nullptr);
  EXPECT_EQ(XA_GetEnv(&env), SQL_ERROR);
  EXPECT_EQ(env, nullptr);
  EXPECT_EQ(XA_GetEnv(nullptr), SQL_ERROR);
  EXPECT_EQ(XA_GetConnect(nullptr), SQL_ERROR);

  ASSERT_EQ(Open(kXaInfo, 7), XA_OK);
  EXPECT_EQ(spy_.opens.load(), 1);
  EXPECT_EQ(spy_.openString, "rm-open-string");  // the data source's XaInfo, not xa_info
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Connect), 1);
  ASSERT_EQ(XA_GetConnect(&dbc), SQL_SUCCESS);
  ASSERT_EQ(XA_GetEnv(&env), SQL_SUCCESS);
  EXPECT_NE(dbc, nullptr);
  EXPECT_NE(env, nullptr);
  // The driver-level handle is a live connection of this driver.
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);

  // The same open again opens nothing; any other open keeps the association.
  EXPECT_EQ(Open(kXaInfo, 7), XA_OK);
  EXPECT_EQ(Open(kXaInfo, 8), XAER_RMERR);
  EXPECT_EQ(Open("DSN=srcX", 7), XAER_RMERR);
  EXPECT_EQ(spy_.opens.load(), 1);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Connect), 1);
  SQLHDBC again = SQL_NULL_HDBC;
  ASSERT_EQ(XA_GetConnect(&again), SQL_SUCCESS);
  EXPECT_EQ(again, dbc);

  // Verbs reach the agent for the associated rmid only.
  EXPECT_EQ(sw_->xa_start_entry(&xid_, 7, TMNOFLAGS), XA_OK);
  EXPECT_EQ(sw_->xa_start_entry(&xid_, 8, TMNOFLAGS), XAER_RMERR);
  EXPECT_EQ(spy_.starts.load(), 1);
  // Flags become 32 bits once: TMASYNC as a negative int32 and as a
  // positive long arrive alike, and the agent refuses them.
  for (const long flags : {static_cast<long>(TMASYNC), 0x80000000L, 0x180000000L}) {
    EXPECT_EQ(sw_->xa_start_entry(&xid_, 7, flags), XAER_INVAL);
    EXPECT_EQ(spy_.lastFlags.load(), TMASYNC);
  }
  // A recover count outside 32 bits never reaches the agent.
  EXPECT_EQ(sw_->xa_recover_entry(&xid_, 1L + INT_MAX, 7, TMSTARTRSCAN), XAER_INVAL);
  EXPECT_EQ(sw_->xa_recover_entry(&xid_, 1, 7, TMSTARTRSCAN), 0);
  EXPECT_EQ(spy_.recovers.load(), 1);
  // Complete always writes *retval.
  int handle = 3, retval = 99;
  EXPECT_EQ(sw_->xa_complete_entry(&handle, &retval, 7, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(retval, 0);
  retval = 99;
  EXPECT_EQ(sw_->xa_complete_entry(nullptr, &retval, 7, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(retval, 0);
  EXPECT_EQ(sw_->xa_complete_entry(&handle, nullptr, 7, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(spy_.completes.load(), 1);

  // The started branch is associated: the close is a protocol error.
  EXPECT_EQ(Close(kXaInfo, 7), XAER_PROTO);
  EXPECT_EQ(spy_.closes.load(), 0);
  EXPECT_EQ(sw_->xa_end_entry(&xid_, 7, TMSUCCESS), XA_OK);
  // Close with another string: refused, the connection stays.
  EXPECT_EQ(Close("DSN=srcX", 7), XAER_RMERR);
  EXPECT_EQ(Close(kXaInfo, 8), XAER_RMERR);
  EXPECT_EQ(spy_.closes.load(), 0);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), 0);
  // The agent's refusal is the result, and the connection stays.
  spy_.closeAnswer = XAER_RMERR;
  EXPECT_EQ(Close(kXaInfo, 7), XAER_RMERR);
  EXPECT_EQ(spy_.closes.load(), 1);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), 0);
  ASSERT_EQ(XA_GetConnect(&again), SQL_SUCCESS);
  EXPECT_EQ(again, dbc);
  // Once the agent closes, the connection goes, without a plain reconnect.
  spy_.closeAnswer = XA_OK;
  EXPECT_EQ(Close(kXaInfo, 7), XA_OK);
  EXPECT_EQ(spy_.closes.load(), 2);
  EXPECT_NE(spy_.closeFlags.load() & AGENT_XA_CLOSE_LAST, 0);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), 1);
  EXPECT_EQ(XA_GetConnect(&dbc), SQL_ERROR);
  EXPECT_EQ(dbc, nullptr);
  EXPECT_EQ(XA_GetEnv(&env), SQL_ERROR);
  EXPECT_EQ(sw_->xa_commit_entry(&xid_, 7, TMNOFLAGS), XAER_RMERR);

  // A later open gets a new connection (and a new environment).
  ASSERT_EQ(Open(kXaInfo, 7), XA_OK);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Connect), 2);
  EXPECT_EQ(Close(kXaInfo, 7), XA_OK);
}

// The application disconnects and frees the XA connection SQLGetXaConnect
// gave it, then connects a connection of its own, which takes over the agent
// handle (and the ODBC handle value) the XA connection had. Nothing of the
// switch reaches either again: the verbs answer XAER_RMFAIL without calling
// the agent, SQLGetXaConnect refuses, and the close answers XAER_RMERR and
// drops the association without closing or disconnecting the application's
// connection. The thread can open again.
TEST_F(XaSwitchTest, ConnectionFreedBehindTheSwitchIsNotReachedAgain) {
  ASSERT_EQ(Open(kXaInfo, 7), XA_OK);
  const uint32_t agentConn = spy_.openConn.load();
  SQLHDBC xaDbc = SQL_NULL_HDBC;
  ASSERT_EQ(XA_GetConnect(&xaDbc), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(xaDbc), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, xaDbc), SQL_SUCCESS);
  ASSERT_EQ(fake_.Conn(agentConn), nullptr);

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  SQLCHAR in[] = "DSN=srcX;UID=u;PWD=secret";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, in, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
  ASSERT_NE(fake_.Conn(agentConn), nullptr) << "the new connection did not get the freed agent handle";
  const int disconnects = fake_.CallCount(AGENT_SLOT_DRV_Disconnect);

  EXPECT_EQ(sw_->xa_start_entry(&xid_, 7, TMNOFLAGS), XAER_RMFAIL);
  EXPECT_EQ(sw_->xa_end_entry(&xid_, 7, TMSUCCESS), XAER_RMFAIL);
  EXPECT_EQ(sw_->xa_recover_entry(&xid_, 1, 7, TMSTARTRSCAN), XAER_RMFAIL);
  int handle = 3, retval = 99;
  EXPECT_EQ(sw_->xa_complete_entry(&handle, &retval, 7, TMNOFLAGS), XAER_RMFAIL);
  EXPECT_EQ(spy_.starts.load() + spy_.ends.load() + spy_.recovers.load() + spy_.completes.load(), 0);
  SQLHDBC got = reinterpret_cast<SQLHDBC>(1);
  EXPECT_EQ(XA_GetConnect(&got), SQL_ERROR);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(Close(kXaInfo, 7), XAER_RMERR);
  EXPECT_EQ(spy_.closes.load(), 0);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), disconnects);
  EXPECT_NE(fake_.Conn(agentConn), nullptr);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS) << "the application's connection stays";
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);

  ASSERT_EQ(Open(kXaInfo, 7), XA_OK);
  EXPECT_EQ(sw_->xa_start_entry(&xid_, 7, TMNOFLAGS), XA_OK);
  EXPECT_EQ(sw_->xa_end_entry(&xid_, 7, TMSUCCESS), XA_OK);
  EXPECT_EQ(Close(kXaInfo, 7), XA_OK);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// xa_close answers XAER_PROTO while a branch is associated or suspended,
// and keeps the connection; once every branch has ended it closes. An end
// that the agent refuses leaves the branch associated.
TEST_F(XaSwitchTest, CloseWithABranchIsAProtocolError) {
  struct Step {
    const char *name;
    bool start;  // else end
    const char *gtrid;
    long flags;
    int closeAnswer;  // what a close answers after the step
  };
  const Step steps[] = {
      {"start g1", true, "g1", TMNOFLAGS, XAER_PROTO},
      {"suspend g1", false, "g1", TMSUSPEND, XAER_PROTO},
      {"start g2", true, "g2", TMNOFLAGS, XAER_PROTO},
      {"end g2", false, "g2", TMSUCCESS, XAER_PROTO},  // g1 still suspended
      {"resume g1", true, "g1", TMRESUME, XAER_PROTO},
      {"end g1", false, "g1", TMSUCCESS, XA_OK},
  };
  ASSERT_EQ(Open(kXaInfo, 7), XA_OK);
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    XID x{1, static_cast<long>(std::strlen(step.gtrid)), 0, {}};
    std::memcpy(x.data, step.gtrid, std::strlen(step.gtrid));
    auto *entry = step.start ? sw_->xa_start_entry : sw_->xa_end_entry;
    ASSERT_EQ(entry(&x, 7, step.flags), XA_OK);
    if (step.closeAnswer != XA_OK) {
      EXPECT_EQ(Close(kXaInfo, 7), step.closeAnswer);
      EXPECT_EQ(spy_.closes.load(), 0);
      SQLHDBC dbc = SQL_NULL_HDBC;
      EXPECT_EQ(XA_GetConnect(&dbc), SQL_SUCCESS);
    }
  }
  EXPECT_EQ(Close(kXaInfo, 7), XA_OK);
  EXPECT_EQ(spy_.closes.load(), 1);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), 1);
}

// Malformed XIDs answer XAER_INVAL from every verb and never reach the
// agent: a formatID a Java int cannot carry (it would be cut to its low 32
// bits) or the null formatID -1, a gtrid of 0 or more than 64 bytes, a bqual
// of more than 64 bytes, negative lengths, no XID at all.
TEST_F(XaSwitchTest, MalformedXidsAreRefusedBeforeTheAgent) {
  struct Row {
    const char *name;
    long formatID, gtrid, bqual;
    bool valid;
  };
  const Row rows[] = {
      {"formatID 2^32+1", 0x100000001L, 1, 1, false},
      {"formatID -1 (null XID)", -1, 1, 1, false},
      {"formatID below INT32_MIN", static_cast<long>(INT32_MIN) - 1, 1, 1, false},
      {"gtrid 0", 1, 0, 1, false},
      {"gtrid 65", 1, 65, 0, false},
      {"gtrid -1", 1, -1, 1, false},
      {"bqual 65", 1, 1, 65, false},
      {"bqual -1", 1, 1, -1, false},
      {"formatID INT32_MAX, 64 + 64", INT32_MAX, 64, 64, true},
      {"formatID 0, bqual 0", 0, 1, 0, true},
  };
  ASSERT_EQ(Open(kXaInfo, 7), XA_OK);
  using Entry = int (*)(XID *, int, long);
  const std::pair<const char *, Entry> verbs[] = {
      {"start", sw_->xa_start_entry},       {"end", sw_->xa_end_entry},
      {"rollback", sw_->xa_rollback_entry}, {"prepare", sw_->xa_prepare_entry},
      {"commit", sw_->xa_commit_entry},     {"forget", sw_->xa_forget_entry},
  };
  for (const auto &[verb, entry] : verbs) {
    SCOPED_TRACE(verb);
    EXPECT_EQ(entry(nullptr, 7, TMNOFLAGS), XAER_INVAL);
    for (const Row &r : rows) {
      if (r.valid) continue;
      SCOPED_TRACE(r.name);
      XID x{};
      x.formatID = r.formatID;
      x.gtrid_length = r.gtrid;
      x.bqual_length = r.bqual;
      EXPECT_EQ(entry(&x, 7, TMNOFLAGS), XAER_INVAL);
    }
  }
  EXPECT_EQ(spy_.starts.load(), 0);
  // The agent gets the valid ones, whatever their edges.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    XID x{};
    x.formatID = r.formatID;
    x.gtrid_length = r.gtrid;
    x.bqual_length = r.bqual;
    EXPECT_EQ(xid_IsValid(&x), r.valid);
    if (r.valid) {
      EXPECT_EQ(sw_->xa_start_entry(&x, 7, TMNOFLAGS), XA_OK);
      EXPECT_EQ(sw_->xa_end_entry(&x, 7, TMSUCCESS), XA_OK);
    }
  }
  EXPECT_EQ(spy_.starts.load(), 2);
  EXPECT_EQ(Close(kXaInfo, 7), XA_OK);
}

TEST_F(XaSwitchTest, BadXaInfoIsRefusedBeforeAnyConnect) {
  const std::string tooLong = "DSN=srcX;" + std::string(291, 'x');  // 300 characters
  const char *cases[] = {nullptr, tooLong.c_str(), "XDSN=srcX", "UID=u"};
  for (const char *xaInfo : cases) {
    EXPECT_EQ(Open(xaInfo, 1), XAER_RMERR);
    EXPECT_EQ(Close(xaInfo, 1), XAER_RMERR);
  }
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Connect), 0);
  EXPECT_EQ(spy_.opens.load(), 0);
}

TEST_F(XaSwitchTest, FailedOpensReleaseTheirConnection) {
  // No XaInfo value: the agent gets "".
  ASSERT_EQ(Open("DSN=srcN", 2), XA_OK);
  EXPECT_EQ(spy_.openString, "");
  EXPECT_EQ(Close("DSN=srcN", 2), XA_OK);
  // The agent refuses the open: its answer, and the connection goes.
  fake_.ops().DRV_XaOpen = [](uint32_t, int32_t, const char *, int32_t, int32_t) { return XAER_RMFAIL; };
  EXPECT_EQ(Open(kXaInfo, 3), XAER_RMFAIL);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), fake_.CallCount(AGENT_SLOT_DRV_Connect));
  SQLHDBC dbc = SQL_NULL_HDBC;
  EXPECT_EQ(XA_GetConnect(&dbc), SQL_ERROR);
}

TEST_F(XaSwitchTest, EightThreadsOpenAtOnce) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0}, opensDone{0};
  std::vector<int> opened(kThreads, -100), closed(kThreads, -100);
  std::vector<SQLHDBC> handles(kThreads, SQL_NULL_HDBC);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready++;
      while (ready.load() < kThreads) std::this_thread::yield();
      opened[i] = Open(kXaInfo, 7);
      (void)XA_GetConnect(&handles[i]);
      if (sw_->xa_start_entry(&xid_, 7, TMNOFLAGS) != XA_OK) opened[i] = -200;
      if (sw_->xa_end_entry(&xid_, 7, TMSUCCESS) != XA_OK) opened[i] = -300;
      // Every connection is open before any closes: no handle is reused.
      opensDone++;
      while (opensDone.load() < kThreads) std::this_thread::yield();
      closed[i] = Close(kXaInfo, 7);
    });
  }
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(opened[i], XA_OK) << i;
    EXPECT_EQ(closed[i], XA_OK) << i;
    EXPECT_NE(handles[i], nullptr) << i;
    for (int j = 0; j < i; ++j) EXPECT_NE(handles[i], handles[j]);  // each thread its own connection
  }
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Connect), kThreads);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), kThreads);
  SQLHENV env = SQL_NULL_HENV;
  EXPECT_EQ(XA_GetEnv(&env), SQL_ERROR);
}

std::vector<std::string> XaTraceLines() {
  std::vector<std::string> lines;
  DIR *dir = opendir(XaEnvironment::traceDir_.c_str());
  if (dir == nullptr) return lines;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.find("-xa") == std::string::npos) continue;
    std::ifstream in(XaEnvironment::traceDir_ + "/" + name);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  closedir(dir);
  return lines;
}

// Runs last in this file: it ends the XA trace.
TEST_F(XaSwitchTest, TraceLinesAreExact) {
  const size_t before = XaTraceLines().size();
  ASSERT_EQ(Open("XDSN=srcX", 1, 0x10L), XAER_RMERR);
  ASSERT_EQ(Open(kXaInfo, 7, TMNOFLAGS), XA_OK);
  ASSERT_EQ(sw_->xa_start_entry(&xid_, 8, TMJOIN), XAER_RMERR);
  int handle = 3, retval = 0;
  ASSERT_EQ(sw_->xa_complete_entry(&handle, &retval, 7, TMNOFLAGS), XAER_INVAL);
  ASSERT_EQ(sw_->xa_recover_entry(nullptr, 5, 7, TMSTARTRSCAN | TMENDRSCAN), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_EQ(XA_GetConnect(&dbc), SQL_SUCCESS);
  ASSERT_EQ(XA_GetEnv(nullptr), SQL_ERROR);
  ASSERT_EQ(Close(kXaInfo, 7), XA_OK);
  ASSERT_EQ(XA_GetConnect(&dbc), SQL_ERROR);
  // An agent that does not declare XA.
  fake_.SetInfo(AGENT_CAP_MASK, static_cast<int32_t>(AGENT_CAP_JDBC & ~CAP_hasXA));
  ASSERT_EQ(Open(kXaInfo, 7), XAER_RMERR);
  xa_Shutdown();

  const std::vector<std::string> all = XaTraceLines();
  ASSERT_GT(all.size(), before);
  std::vector<std::string> lines;
  const std::regex prefix(R"(^\[\d+\] )");
  for (size_t i = before; i < all.size(); ++i) {
    if (all[i].empty() || (all[i].rfind("** ", 0) == 0 && all[i] != "** normal end **")) continue;
    lines.push_back(std::regex_replace(all[i], prefix, "[T] "));
  }
  char xidText[32], recText[32];
  snprintf(xidText, sizeof xidText, "%p", static_cast<void *>(&xid_));
  snprintf(recText, sizeof recText, "%p", static_cast<void *>(nullptr));
  char dbcArg[32], nullArg[32];
  snprintf(dbcArg, sizeof dbcArg, "%p", static_cast<void *>(&dbc));
  snprintf(nullArg, sizeof nullArg, "%p", static_cast<void *>(nullptr));
  const std::vector<std::string> expected = {
      "[T] xa_switch_open(***, 1, 10)",
      "[T] xa_switch_open: invalid xaInfo string format",
      "[T] Call returned: XAER_RMERR(-3)",
      "[T] xa_switch_open(srcX, 7, 0)",
      "[T] Call returned: XA_OK(0)",
      std::string("[T] xa_switch_start(") + xidText + ", 8, 200000)",
      "[T] Call returned: XAER_RMERR(-3)",
      "[T] xa_switch_complete(3,, 7, 0)",
      "[T] Call returned: XAER_INVAL(-5)",
      std::string("[T] xa_switch_recover(") + recText + ", 5, 7, 1800000)",
      "[T] Call returned: XA_OK(0)",
      std::string("[T] SQLGetXaConnect(") + dbcArg + ")",
      "[T] Call returned: XA_OK(0)",
      std::string("[T] SQLGetXaEnv(") + nullArg + ")",
      "[T] xa_switch_close(srcX, 7, 0)",
      "[T] Call returned: XA_OK(0)",
      std::string("[T] SQLGetXaConnect(") + dbcArg + ")",
      "[T] Call returned: Unknown(-1)",
      "[T] xa_switch_open(srcX, 7, 0)",
      "Agent does not support XA",
      "[T] Call returned: XAER_RMERR(-3)",
      "** normal end **",  // the switch's own end line
      "** normal end **",  // the trace file's footer
  };
  EXPECT_EQ(lines, expected);
  for (const std::string &line : all) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

}  // namespace
