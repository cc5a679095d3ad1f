// The DTC resource dispenser over a scripted agent table and the fake
// transaction manager, no JVM: the phase state machine as one table, the
// COM basics, RMConnect and RMEnlist failing at each step and what the
// destructor undoes, the driver file name, GetXaSwitch and shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "odbc/entry/dllmain.h"
#include "odbc/entry/xa_exports.h"
#include "tests/faketm/faketm.h"
#include "tests/unit/connect_testing.h"
#include "tests/unit/dtc_testing.h"
#include "xa/dtc.h"
#include "xa/dtc_dispenser.h"
#include "xa/xa_common.h"

namespace {

constexpr uint32_t kConn = 0x0DBC0042;

class DtcEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ini_ = std::make_unique<IniFiles>(kDtcIni); }
  void TearDown() override { ini_.reset(); }
  std::unique_ptr<IniFiles> ini_;
};
[[maybe_unused]] auto *const g_environment = ::testing::AddGlobalTestEnvironment(new DtcEnvironment);

class Dispenser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DrvInit(), 0);
    DrvInstallXaHooks();
    g_xa = &xa_;
    FillXaSlots(ops_);
    holder_ = AgentHolder{AGH_THREAD_SAFE, &ops_};
    plat_LockInit(&connLock_);
    plat_LockInit(&callLock_);
    faketm_Reset();
    setenv("KVB_DTC_PROVIDER", ZORA_FAKETM_PATH, 1);
    ASSERT_EQ(DTC_Init(), 0);
  }
  void TearDown() override {
    DTC_Shutdown();
    DrvTerm();
    g_xa = nullptr;
    plat_LockDestroy(&connLock_);
    plat_LockDestroy(&callLock_);
  }

  COdbcResourceDispenser *Create(void *transaction, const char *dsn = "srcX") {
    const std::string connect = std::string("DSN=") + dsn + ";UID=u;PWD=secret;";
    return DTC_CreateDispenser(transaction, 0, kConn, &holder_, &connLock_, &callLock_, connect.c_str());
  }
  // A dispenser connected and enlisted in transaction.
  COdbcResourceDispenser *Enlisted(void *transaction) {
    COdbcResourceDispenser *d = Create(transaction);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(DTC_RMConnect(d), 0);
    EXPECT_EQ(DTC_RMEnlist(d), 0);
    return d;
  }
  // Nothing of the fake's is left: objects, held resources, cookies.
  void ExpectBalanced() {
    EXPECT_EQ(faketm_LiveObjects(), 0);
    EXPECT_EQ(faketm_HeldResources(), 0);
    EXPECT_EQ(faketm_LiveCookies(), 0);
    EXPECT_EQ(DTC_LiveDispensers(), 0);
  }

  XaScript xa_;
  AgentOps ops_{};
  AgentHolder holder_{};
  PlatLock connLock_{};
  PlatLock callLock_{};
};

// --- The phase state machine ----------------------------------------------------

enum Step { kPrepare, kCommit, kAbort, kTmDown };

struct PhaseRow {
  const char *name;
  std::vector<Step> steps;
  std::deque<int> end, prepare, commit, rollback;  // XA answers
  HRESULT lastResult;     // what the last step returned (and gave its Done)
  int32_t state;          // the state after the steps
  bool lockHeld;          // the dispenser holds the call lock after the steps
};

const PhaseRow kPhaseRows[] = {
    {"Commit", {kPrepare, kCommit}, {0}, {0}, {0}, {0}, S_OK, DTC_STATE_IDLE, false},
    {"ReadOnly", {kPrepare}, {0}, {XA_RDONLY}, {0}, {0}, XACT_S_READONLY, DTC_STATE_IDLE, false},
    {"ReadOnlyThenCommit", {kPrepare, kCommit}, {0}, {XA_RDONLY}, {0}, {0}, S_OK, DTC_STATE_IDLE, false},
    {"PreparedHoldsLock", {kPrepare}, {0}, {0}, {0}, {0}, S_OK, DTC_STATE_PREPARED, true},
    {"PrepareRmErr", {kPrepare}, {0}, {XAER_RMERR}, {0}, {0}, E_FAIL, DTC_STATE_ENDED, false},
    {"PrepareRolledBack", {kPrepare}, {0}, {XA_RBROLLBACK}, {0}, {0}, E_FAIL, DTC_STATE_IDLE, false},
    {"EndFails", {kPrepare}, {XAER_RMFAIL}, {0}, {0}, {0}, E_FAIL, DTC_STATE_STARTED, false},
    {"RetryThenCommit", {kPrepare, kCommit, kCommit}, {0}, {0}, {XA_RETRY, XA_OK}, {0}, S_OK, DTC_STATE_IDLE, false},
    {"Retry", {kPrepare, kCommit}, {0}, {0}, {XA_RETRY}, {0}, E_FAIL, DTC_STATE_PREPARED, false},
    {"HeurMix", {kPrepare, kCommit}, {0}, {0}, {XA_HEURMIX}, {0}, E_FAIL, DTC_STATE_HEURISTIC, false},
    {"HeurRb", {kPrepare, kCommit}, {0}, {0}, {XA_HEURRB}, {0}, E_FAIL, DTC_STATE_HEURISTIC, false},
    {"HeurCom", {kPrepare, kCommit}, {0}, {0}, {XA_HEURCOM}, {0}, E_FAIL, DTC_STATE_HEURISTIC, false},
    {"HeurHaz", {kPrepare, kCommit}, {0}, {0}, {XA_HEURHAZ}, {0}, E_FAIL, DTC_STATE_HEURISTIC, false},
    {"CommitFails", {kPrepare, kCommit}, {0}, {0}, {XAER_RMFAIL}, {0}, E_FAIL, DTC_STATE_IDLE, false},
    {"AbortStarted", {kAbort}, {0}, {0}, {0}, {0}, S_OK, DTC_STATE_IDLE, false},
    {"AbortPrepared", {kPrepare, kAbort}, {0}, {0}, {0}, {0}, S_OK, DTC_STATE_IDLE, false},
    {"AbortHeuristic", {kPrepare, kAbort}, {0}, {0}, {0}, {XA_HEURCOM}, E_FAIL, DTC_STATE_HEURISTIC, false},
    {"AbortEndFails", {kAbort}, {XAER_RMFAIL}, {0}, {0}, {0}, E_FAIL, DTC_STATE_IDLE, false},
    {"TmDown", {kTmDown}, {0}, {0}, {0}, {0}, S_OK, DTC_STATE_STARTED, false},
    // A manager that went down sends no second phase: the call lock a
    // prepared branch held is given back, whatever the rollback answered.
    {"TmDownPrepared", {kPrepare, kTmDown}, {0}, {0}, {0}, {0}, S_OK, DTC_STATE_PREPARED, false},
    {"TmDownFails", {kPrepare, kTmDown}, {0}, {0}, {0}, {XAER_RMFAIL}, E_FAIL, DTC_STATE_PREPARED, false},
};

class PhaseTable : public Dispenser, public ::testing::WithParamInterface<PhaseRow> {};

TEST_P(PhaseTable, Row) {
  const PhaseRow &row = GetParam();
  xa_.end = row.end;
  xa_.prepare = row.prepare;
  xa_.commit = row.commit;
  xa_.rollback = row.rollback;
  void *tx = faketm_NewTransaction();
  COdbcResourceDispenser *d = Enlisted(tx);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->State(), DTC_STATE_STARTED);
  ITransactionResourceAsync *res = d->ResourceAsync();
  HRESULT last = S_OK;
  int done[3] = {};
  for (Step step : row.steps) {
    switch (step) {
      case kPrepare: last = res->PrepareRequest(0, 0, 0, 0); ++done[FAKETM_DONE_PREPARE]; break;
      case kCommit: last = res->CommitRequest(0, nullptr); ++done[FAKETM_DONE_COMMIT]; break;
      case kAbort: last = res->AbortRequest(nullptr, 0, nullptr); ++done[FAKETM_DONE_ABORT]; break;
      case kTmDown: last = res->TMDown(); break;
    }
  }
  EXPECT_EQ(last, row.lastResult);
  EXPECT_EQ(d->State(), row.state);
  EXPECT_EQ(d->HoldsCallLock(), row.lockHeld);
  EXPECT_EQ(LockFree(&callLock_), !row.lockHeld);
  // Every phase but TMDown answered through its Done call, with its result.
  for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(faketm_DoneCount(tx, kind), done[kind]) << kind;
  const Step lastStep = row.steps.back();
  if (lastStep != kTmDown) {
    const int kind = lastStep == kPrepare ? FAKETM_DONE_PREPARE
                     : lastStep == kCommit ? FAKETM_DONE_COMMIT
                                           : FAKETM_DONE_ABORT;
    EXPECT_EQ(faketm_LastDone(tx, kind), row.lastResult);
  }
  // Ends as the transaction manager ends it: the resource released, then the
  // ODBC layer's reference. A branch still started ends with TMFAIL.
  const int endsBefore = xa_.ends;
  faketm_ReleaseResources(tx);
  EXPECT_EQ(DTC_ReleaseDispenser(d), 0);
  if (row.state == DTC_STATE_STARTED) {
    EXPECT_EQ(xa_.ends, endsBefore + 1);
    EXPECT_EQ(xa_.lastEndFlags, TMFAIL);
  } else {
    EXPECT_EQ(xa_.ends, endsBefore);
  }
  EXPECT_EQ(xa_.closes, 1);
  // Detached by DTC_ReleaseDispenser, the dispenser no longer touches the
  // call lock (the connection may be gone): a lock it still held stays so.
  // (On a live connection that cannot happen: the ODBC call that releases
  // the dispenser waits for the call lock first.)
  EXPECT_EQ(LockFree(&callLock_), !row.lockHeld);
  if (row.lockHeld) plat_LockLeave(&callLock_);
  EXPECT_TRUE(LockFree(&callLock_));
  faketm_ReleaseTransaction(tx);
  ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(Dispenser, PhaseTable, ::testing::ValuesIn(kPhaseRows),
                         [](const ::testing::TestParamInfo<PhaseRow> &info) { return info.param.name; });

// After XA_RETRY the call lock has been left although the state is 3 again:
// the second commit must not leave a lock that someone else holds now.
TEST_F(Dispenser, RetryLeavesTheCallLockOnce) {
  xa_.commit = {XA_RETRY, XA_OK};
  void *tx = faketm_NewTransaction();
  COdbcResourceDispenser *d = Enlisted(tx);
  ITransactionResourceAsync *res = d->ResourceAsync();
  ASSERT_EQ(res->PrepareRequest(0, 0, 0, 0), S_OK);
  EXPECT_FALSE(LockFree(&callLock_));
  ASSERT_EQ(res->CommitRequest(0, nullptr), E_FAIL);
  EXPECT_TRUE(LockFree(&callLock_));
  plat_LockEnter(&callLock_);  // an ODBC call on the connection meanwhile
  std::thread second([&] { EXPECT_EQ(res->CommitRequest(0, nullptr), S_OK); });
  second.join();
  EXPECT_FALSE(LockFree(&callLock_));  // still the test's
  plat_LockLeave(&callLock_);
  EXPECT_TRUE(LockFree(&callLock_));
  faketm_ReleaseResources(tx);
  EXPECT_EQ(DTC_ReleaseDispenser(d), 0);
  faketm_ReleaseTransaction(tx);
  ExpectBalanced();
}

// The call lock is entered on the preparing thread and left on another.
TEST_F(Dispenser, FakeDrivesCommitAcrossThreads) {
  void *tx = faketm_NewTransaction();
  COdbcResourceDispenser *d = Enlisted(tx);
  ASSERT_EQ(faketm_Prepare(tx), S_OK);
  EXPECT_FALSE(LockFree(&callLock_));
  EXPECT_EQ(faketm_Finish(tx, 1), S_OK);
  EXPECT_TRUE(LockFree(&callLock_));
  EXPECT_NE(faketm_DoneThread(tx, FAKETM_DONE_PREPARE), faketm_DoneThread(tx, FAKETM_DONE_COMMIT));
  EXPECT_EQ(xa_.commits, 1);
  EXPECT_EQ(DTC_ReleaseDispenser(d), 0);  // the fake released its reference at the end
  faketm_ReleaseTransaction(tx);
  ExpectBalanced();
}

// --- COM basics ---------------------------------------------------------------------

TEST_F(Dispenser, QueryInterfaceAndCounts) {
  void *tx = faketm_NewTransaction();
  COdbcResourceDispenser *d = Create(tx);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Count(), 1);
  EXPECT_EQ(DTC_LiveDispensers(), 1);
  IUnknown *unknown = d;
  struct QiCase {
    const IID *iid;
    HRESULT hr;
    void *expected;
  };
  const QiCase cases[] = {
      {&IID_IUnknown, S_OK, static_cast<IUnknown *>(d)},
      {&IID_ITransactionResourceAsync, S_OK, static_cast<ITransactionResourceAsync *>(d->ResourceAsync())},
      {&IID_IDtcToXaHelperSinglePipe, E_NOINTERFACE, nullptr},
  };
  for (const QiCase &c : cases) {
    void *out = reinterpret_cast<void *>(1);
    const int32_t before = d->Count();
    EXPECT_EQ(unknown->QueryInterface(*c.iid, &out), c.hr);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(d->Count(), before + (c.hr == S_OK ? 1 : 0));
    if (c.hr == S_OK) static_cast<IUnknown *>(out)->Release();
  }
  EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  // Asked through the companion, too.
  void *out = nullptr;
  EXPECT_EQ(d->ResourceAsync()->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown *>(d));
  static_cast<IUnknown *>(out)->Release();
  COdbcResourceDispenser *self = nullptr;
  EXPECT_EQ(d->GetSelf(&self), S_OK);
  EXPECT_EQ(self, d);
  EXPECT_EQ(d->GetSelf(nullptr), E_INVALIDARG);

  // The companion's counts are the dispenser's.
  EXPECT_EQ(d->ResourceAsync()->AddRef(), 2u);
  EXPECT_EQ(d->Count(), 2);
  EXPECT_EQ(DTC_ReleaseDispenser(d), 1);  // lives on for the other reference
  EXPECT_EQ(DTC_LiveDispensers(), 1);
  EXPECT_EQ(d->ResourceAsync()->Release(), 0u);  // the last: gone, out of the list
  EXPECT_EQ(DTC_LiveDispensers(), 0);
  EXPECT_EQ(xa_.closes, 0);  // never opened

  EXPECT_EQ(DTC_ReleaseDispenser(nullptr), -1);
  EXPECT_EQ(DTC_RMConnect(nullptr), -1);
  EXPECT_EQ(DTC_RMEnlist(nullptr), -1);
  faketm_ReleaseTransaction(tx);
  ExpectBalanced();
}

// --- RMConnect failing at each step ---------------------------------------------------

struct ConnectRow {
  const char *name;
  const char *dsn;
  int knob;            // faketm knob to set, -1 none
  HRESULT knobHr;
  int open;            // the XA open's answer
  HRESULT result;
  int opens;           // XA opens made
};

const ConnectRow kConnectRows[] = {
    {"GetterFails", "srcX", FAKETM_GET_TM, E_OUTOFMEMORY, XA_OK, E_OUTOFMEMORY, 0},
    {"NoPipe", "srcX", FAKETM_QI_PIPE, E_NOINTERFACE, XA_OK, E_NOINTERFACE, 0},
    {"XaInfoTooLong", "srcLong", -1, 0, XA_OK, E_KVB_XAINFO_TOO_LONG, 0},
    {"XaOpenRefused", "srcX", -1, 0, XAER_RMERR, E_KVB_XA_FAILED, 1},
    {"NoDriverValue", "srcNoDrv", -1, 0, XA_OK, E_FAIL, 1},
    {"XarmCreateFails", "srcX", FAKETM_XARMCREATE, XACT_E_CONNECTION_DENIED, XA_OK, XACT_E_CONNECTION_DENIED, 1},
};

class ConnectTable : public Dispenser, public ::testing::WithParamInterface<ConnectRow> {};

TEST_P(ConnectTable, Row) {
  const ConnectRow &row = GetParam();
  if (row.knob >= 0) faketm_SetFailure(row.knob, row.knobHr);
  xa_.open = {row.open};
  void *tx = faketm_NewTransaction();
  COdbcResourceDispenser *d = Create(tx, row.dsn);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->RMConnect(), row.result);
  EXPECT_EQ(DTC_RMConnect(d), -1);  // the same again, as the ODBC layer sees it
  EXPECT_EQ(xa_.opens, 2 * row.opens);
  EXPECT_EQ(DTC_ReleaseDispenser(d), 0);
  // The destructor closes only what was opened.
  EXPECT_EQ(xa_.closes, row.open == XA_OK ? row.opens : 0);
  EXPECT_EQ(xa_.ends, 0);
  faketm_ReleaseTransaction(tx);
  ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(Dispenser, ConnectTable, ::testing::ValuesIn(kConnectRows),
                         [](const ::testing::TestParamInfo<ConnectRow> &info) { return info.param.name; });

// No provider, one that does not load, one without the getter: the
// transaction manager is not available, and nothing reached the agent. Once
// the provider is there, the next enlistment uses it.
TEST_F(Dispenser, ProviderMissingThenFound) {
  void *tx = faketm_NewTransaction();
  const char *providers[] = {nullptr, "/nonexistent/libnothing.so", "libm.so.6"};
  for (const char *provider : providers) {
    SCOPED_TRACE(provider != nullptr ? provider : "<unset>");
    if (provider == nullptr) {
      unsetenv("KVB_DTC_PROVIDER");
    } else {
      setenv("KVB_DTC_PROVIDER", provider, 1);
    }
    COdbcResourceDispenser *d = Create(tx);
    EXPECT_EQ(d->RMConnect(), XACT_E_TMNOTAVAILABLE);
    EXPECT_EQ(DTC_ReleaseDispenser(d), 0);
  }
  EXPECT_EQ(faketm_GetterCalls(), 0);
  EXPECT_EQ(xa_.opens, 0);
  EXPECT_EQ(xa_.closes, 0);
  setenv("KVB_DTC_PROVIDER", ZORA_FAKETM_PATH, 1);
  COdbcResourceDispenser *d = Enlisted(tx);
  EXPECT_EQ(faketm_GetterCalls(), 1);
  faketm_ReleaseResources(tx);
  EXPECT_EQ(DTC_ReleaseDispenser(d), 0);
  faketm_ReleaseTransaction(tx);
  ExpectBalanced();
}

// What XARMCreate is given, and the XID: the transaction's id and the cookie.
TEST_F(Dispenser, RegistrationAndBranch) {
  void *tx = faketm_NewTransaction();
  COdbcResourceDispenser *first = Enlisted(tx);
  EXPECT_TRUE(faketm_LastDsnIs("DSN=srcX;UID=u;PWD=secret;"));
  char dll[64];
  faketm_LastClientDll(dll, sizeof dll);
  EXPECT_STREQ(dll, "LIBZORADRVU.SO");  // upper case, behind the last '/'
  EXPECT_EQ(xa_.openString, "rm-open-string");  // the XaInfo value, not the connect string
  EXPECT_EQ(faketm_Enlisted(tx), 1);
  // The first dispenser of the process decided the name for all.
  COdbcResourceDispenser *second = Create(tx, "srcWin");
  EXPECT_EQ(DTC_RMConnect(second), 0);
  faketm_LastClientDll(dll, sizeof dll);
  EXPECT_STREQ(dll, "LIBZORADRVU.SO");
  faketm_ReleaseResources(tx);
  EXPECT_EQ(DTC_ReleaseDispenser(first), 0);
  EXPECT_EQ(DTC_ReleaseDispenser(second), 0);
  faketm_ReleaseTransaction(tx);
  ExpectBalanced();
}

TEST_F(Dispenser, WindowsPathGivesItsFileName) {
  void *tx = faketm_NewTransaction();
  COdbcResourceDispenser *d = Create(tx, "srcWin");
  EXPECT_EQ(DTC_RMConnect(d), 0);
  char dll[64];
  faketm_LastClientDll(dll, sizeof dll);
  EXPECT_STREQ(dll, "ZORADRV.DLL");
  EXPECT_EQ(DTC_ReleaseDispenser(d), 0);
  faketm_ReleaseTransaction(tx);
  ExpectBalanced();
}

// RMEnlist failing: conversion (nothing started), XA start (0x80044001), and
// EnlistWithRM (the branch started: the release ends it with TMFAIL).
TEST_F(Dispenser, EnlistFailures) {
  struct Row {
    int knob;
    int start;
    HRESULT result;
    int ends;
  };
  const Row rows[] = {
      {FAKETM_CONVERT, XA_OK, XACT_E_NOTRANSACTION, 0},
      {-1, XAER_PROTO, E_KVB_XA_FAILED, 0},
      {FAKETM_ENLIST, XA_OK, XACT_E_XTIONEXISTS, 1},
  };
  for (const Row &row : rows) {
    faketm_Reset();
    if (row.knob >= 0) faketm_SetFailure(row.knob, row.result);
    xa_.start = {row.start};
    const int endsBefore = xa_.ends;
    void *tx = faketm_NewTransaction();
    COdbcResourceDispenser *d = Create(tx);
    ASSERT_EQ(DTC_RMConnect(d), 0);
    EXPECT_EQ(d->RMEnlist(), row.result);
    EXPECT_EQ(DTC_ReleaseDispenser(d), 0);
    EXPECT_EQ(xa_.ends - endsBefore, row.ends);
    if (row.ends != 0) {
      EXPECT_EQ(xa_.lastEndFlags, TMFAIL);
    }
    faketm_ReleaseTransaction(tx);
    ExpectBalanced();
  }
}

// --- GetXaSwitch and shutdown ------------------------------------------------------

TEST_F(Dispenser, GetXaSwitch) {
  xa_switch_t *sw = nullptr;
  EXPECT_EQ(DTC_GetXaSwitch(0, &sw), S_OK);
  EXPECT_EQ(sw, XA_Switch());
  EXPECT_STREQ(sw->name, "TARNWICK");
  EXPECT_EQ(DTC_GetXaSwitch(0, nullptr), E_INVALIDARG);
}

// After shutdown nothing starts again: enlistments fail (170 in the ODBC
// layer), GetXaSwitch answers E_FAIL. A dispenser the transaction manager
// still references is not destroyed: the manager's second phase and its
// release still reach it. It no longer touches the connection's call lock
// (the connection is gone), and its last release ends it as any release
// does, closing the XA mode.
TEST_F(Dispenser, ShutdownKeepsAReferencedDispenserUntilItsLastRelease) {
  void *tx = faketm_NewTransaction();
  COdbcResourceDispenser *d = Enlisted(tx);
  ASSERT_EQ(faketm_Prepare(tx), S_OK);  // holds the call lock
  plat_LockDestroy(&callLock_);  // neither shutdown nor what follows may touch it
  std::memset(static_cast<void *>(&callLock_), 0xEE, sizeof callLock_);
  DTC_Shutdown();
  EXPECT_EQ(DTC_LiveDispensers(), 1);
  EXPECT_EQ(d->State(), DTC_STATE_PREPARED);
  EXPECT_EQ(xa_.closes, 0);
  EXPECT_NE(DTC_Init() & 0xFFFF, 0);
  xa_switch_t *sw = nullptr;
  EXPECT_EQ(DTC_GetXaSwitch(0, &sw), E_FAIL);

  EXPECT_EQ(faketm_Finish(tx, 1), S_OK);  // commits, then the manager lets go
  EXPECT_EQ(faketm_LastDone(tx, FAKETM_DONE_COMMIT), S_OK);
  EXPECT_EQ(xa_.commits, 1);
  EXPECT_EQ(DTC_LiveDispensers(), 1);     // the connection's reference is left
  EXPECT_EQ(DTC_ReleaseDispenser(d), 0);
  EXPECT_EQ(xa_.closes, 1);
  plat_LockInit(&callLock_);
  faketm_ReleaseTransaction(tx);
  ExpectBalanced();
}

// Shutdown with dispensers at every count: those the transaction manager
// and the connection still reference stay, each until its own last release.
TEST_F(Dispenser, ShutdownLeavesEachDispenserToItsCount) {
  void *tx = faketm_NewTransaction();
  COdbcResourceDispenser *held = Enlisted(tx);        // the manager's references and the connection's
  COdbcResourceDispenser *plain = Create(tx);         // the connection's only
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(DTC_LiveDispensers(), 2);
  const int32_t heldCount = held->Count();
  ASSERT_GT(heldCount, 1);
  DTC_Shutdown();
  EXPECT_EQ(DTC_LiveDispensers(), 2);
  EXPECT_EQ(held->Count(), heldCount);
  EXPECT_EQ(plain->Count(), 1);
  EXPECT_EQ(DTC_ReleaseDispenser(plain), 0);
  EXPECT_EQ(DTC_LiveDispensers(), 1);
  EXPECT_EQ(DTC_ReleaseDispenser(held), heldCount - 1);
  EXPECT_EQ(DTC_LiveDispensers(), 1);
  EXPECT_EQ(xa_.closes, 0);
  faketm_ReleaseResources(tx);  // the manager's last release: ends the branch, closes
  EXPECT_EQ(DTC_LiveDispensers(), 0);
  EXPECT_EQ(xa_.lastEndFlags, TMFAIL);
  EXPECT_EQ(xa_.closes, 1);
  faketm_ReleaseTransaction(tx);
  ExpectBalanced();
}

}  // namespace
