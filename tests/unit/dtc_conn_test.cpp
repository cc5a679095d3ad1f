// Enlistment through SQLSetConnectAttr(SQL_ATTR_ENLIST_IN_DTC) on a
// connection of the fake agent, with the fake transaction manager: no
// provider gives IM932 on an untouched connection; ending the enlistment
// while the transaction manager holds references keeps the dispenser until
// its last release; and a connection disconnected and freed while the
// transaction manager still holds the dispenser leaves nothing behind that
// a later abort could reach (run under ASan too), not even when a newer
// connection has taken its agent handle over.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "odbc/entry/dllmain.h"
#include "odbc/entry/xa_exports.h"
#include "tests/faketm/faketm.h"
#include "tests/support/fake_agent.h"
#include "tests/unit/connect_testing.h"
#include "tests/unit/dtc_testing.h"
#include "xa/dtc.h"

namespace {

constexpr char kIni[] =
    "[ODBC Data Sources]\nsrcX=FakeDrv\n"
    "[srcX]\nDriver=FakeDrv\nJdbcDriver=org.fake.Driver\nURLString=jdbc:fake:xa\nXaInfo=rm-open-string\n";
constexpr int32_t kSOk = 0;
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);

class DtcConn : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = std::make_unique<IniFiles>(kIni);
    ASSERT_EQ(DrvInit(), 0);
    JDBC_LibReady = 1;
    g_xa = &xa_;
    xa_.checkHandle = true;
    g_handleKnown = [](uint32_t conn) {
      std::lock_guard<std::recursive_mutex> lock(FakeAgent::current()->mutex_);
      return FakeAgent::current()->Known(conn);
    };
    FillXaSlots(fake_.ops());
    fake_.Install();
    DrvInstallXaHooks();
    faketm_Reset();
    setenv("KVB_DTC_PROVIDER", ZORA_FAKETM_PATH, 1);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    SQLCHAR in[] = "DSN=srcX;UID=u;PWD=secret";
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, in, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
  }
  void TearDown() override {
    if (dbc_ != SQL_NULL_HDBC) {
      (void)SQLDisconnect(dbc_);
      (void)SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    (void)SQLFreeHandle(SQL_HANDLE_ENV, env_);
    DTC_Shutdown();
    DrvTerm();
    JDBC_LibReady = 0;
    g_xa = nullptr;
    g_handleKnown = nullptr;
  }
  SQLRETURN Enlist(void *transaction) {
    return SQLSetConnectAttr(dbc_, SQL_ATTR_ENLIST_IN_DTC, transaction, SQL_IS_POINTER);
  }
  std::string State() {
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR text[512];
    SQLSMALLINT length = 0;
    (void)SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, state, &native, text, sizeof text, &length);
    return reinterpret_cast<char *>(state);
  }

  std::unique_ptr<IniFiles> ini_;
  XaScript xa_;
  FakeAgent fake_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// Without a provider the enlistment fails before the agent is touched, and
// the connection goes on; once there is one, the same connection enlists.
TEST_F(DtcConn, NoProviderGivesIM932AndTheConnectionWorks) {
  unsetenv("KVB_DTC_PROVIDER");
  void *tx = faketm_NewTransaction();
  EXPECT_EQ(Enlist(tx), SQL_ERROR);
  EXPECT_EQ(State(), "IM932");
  EXPECT_EQ(xa_.opens, 0);
  EXPECT_EQ(DTC_LiveDispensers(), 0);
  SQLUINTEGER autocommit = 0;
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);

  setenv("KVB_DTC_PROVIDER", ZORA_FAKETM_PATH, 1);
  ASSERT_EQ(Enlist(tx), SQL_SUCCESS);
  EXPECT_EQ(Enlist(tx), SQL_SUCCESS);  // enlisted already: nothing changes
  EXPECT_EQ(faketm_Enlisted(tx), 1);
  EXPECT_TRUE(faketm_LastDsnIs("DSN=srcX;UID=u;PWD=secret;"));
  EXPECT_EQ(faketm_Commit(tx, 0), kSOk);
  EXPECT_EQ(faketm_LastDone(tx, FAKETM_DONE_COMMIT), kSOk);
  EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS);  // the last reference: gone
  EXPECT_EQ(DTC_LiveDispensers(), 0);
  EXPECT_EQ(xa_.closes, 1);
  faketm_ReleaseTransaction(tx);
  EXPECT_EQ(faketm_LiveObjects(), 0);
}

// A new enlistment while enlisted: in the same transaction it changes
// nothing; in another one still in progress it is refused with 25000 and
// nothing is enlisted; once the first transaction has completed, the
// connection leaves it (its XA mode closed) and enlists in the new one, and
// an abort of the new one reaches its branch. Never SQL_SUCCESS without
// an enlistment.
TEST_F(DtcConn, EnlistingAgainMovesTheConnection) {
  void *t1 = faketm_NewTransaction();
  void *t2 = faketm_NewTransaction();
  ASSERT_EQ(Enlist(t1), SQL_SUCCESS);
  EXPECT_EQ(Enlist(t1), SQL_SUCCESS);
  EXPECT_EQ(faketm_Enlisted(t1), 1);
  EXPECT_EQ(Enlist(t2), SQL_ERROR);
  EXPECT_EQ(State(), "25000");
  EXPECT_EQ(faketm_Enlisted(t2), 0);
  EXPECT_EQ(xa_.starts, 1);

  EXPECT_EQ(faketm_Commit(t1, 0), kSOk);
  ASSERT_EQ(Enlist(t2), SQL_SUCCESS);
  EXPECT_EQ(faketm_Enlisted(t2), 1);
  EXPECT_EQ(xa_.closes, 1);  // t1's XA mode, closed before t2's open
  EXPECT_EQ(xa_.opens, 2);
  EXPECT_EQ(xa_.starts, 2);
  EXPECT_EQ(faketm_Abort(t2), kSOk);
  EXPECT_EQ(faketm_LastDone(t2, FAKETM_DONE_ABORT), kSOk);
  EXPECT_EQ(xa_.rollbacks, 1);

  EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS);
  EXPECT_EQ(DTC_LiveDispensers(), 0);
  EXPECT_EQ(xa_.closes, 2);
  faketm_ReleaseTransaction(t1);
  faketm_ReleaseTransaction(t2);
  EXPECT_EQ(faketm_LiveObjects(), 0);
  EXPECT_EQ(faketm_LiveCookies(), 0);
}

// While the enlisted branch is in progress the connection reads autocommit
// off and refuses SQLEndTran with 25000; once the transaction has completed
// it reads autocommit as before and commits locally again.
TEST_F(DtcConn, InsideABranchNoLocalTransaction) {
  SQLUINTEGER before = 99, inside = 99, after = 99;
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &before, 0, nullptr), SQL_SUCCESS);
  void *tx = faketm_NewTransaction();
  ASSERT_EQ(Enlist(tx), SQL_SUCCESS);
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &inside, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(inside, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
  for (const SQLSMALLINT type : {SQL_COMMIT, SQL_ROLLBACK}) {
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, type), SQL_ERROR);
    EXPECT_EQ(State(), "25000");
  }
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Commit) + fake_.CallCount(AGENT_SLOT_DRV_Rollback), 0);
  EXPECT_EQ(faketm_Commit(tx, 0), kSOk);
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &after, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(after, before);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS);
  faketm_ReleaseTransaction(tx);
  EXPECT_EQ(faketm_LiveObjects(), 0);
}

// Ending the enlistment while the transaction manager holds the resource:
// the dispenser lives on; the transaction manager's last release ends the
// branch with TMFAIL and closes the XA mode.
TEST_F(DtcConn, EndedEnlistmentLivesUntilTheLastRelease) {
  void *tx = faketm_NewTransaction();
  ASSERT_EQ(Enlist(tx), SQL_SUCCESS);
  EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS);
  EXPECT_EQ(DTC_LiveDispensers(), 1);
  EXPECT_EQ(xa_.ends, 0);
  EXPECT_EQ(xa_.closes, 0);
  faketm_ReleaseResources(tx);
  EXPECT_EQ(DTC_LiveDispensers(), 0);
  EXPECT_EQ(xa_.ends, 1);
  EXPECT_EQ(xa_.lastEndFlags, TMFAIL);
  EXPECT_EQ(xa_.closes, 1);
  faketm_ReleaseTransaction(tx);
  EXPECT_EQ(faketm_LiveObjects(), 0);
  EXPECT_EQ(faketm_LiveCookies(), 0);
}

// The connection is disconnected (refused once with 25000, as it is still
// in a transaction) and freed while the transaction manager holds the
// dispenser. The later abort and release reach the agent by handle only:
// the handle is gone (its generation with it), so no XA call is made, the
// abort answers E_FAIL, and nothing reads the freed connection.
TEST_F(DtcConn, ConnectionFreedBeforeTheTransactionManagerLetsGo) {
  void *tx = faketm_NewTransaction();
  ASSERT_EQ(Enlist(tx), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_ERROR);
  EXPECT_EQ(State(), "25000");
  EXPECT_EQ(DTC_LiveDispensers(), 1);
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc_), SQL_SUCCESS);
  dbc_ = SQL_NULL_HDBC;

  EXPECT_EQ(faketm_Abort(tx), kEFail);
  EXPECT_EQ(faketm_LastDone(tx, FAKETM_DONE_ABORT), kEFail);
  EXPECT_EQ(DTC_LiveDispensers(), 0);  // the abort's end released the last reference
  EXPECT_EQ(xa_.closes, 0);            // the handle names nothing: not even tried
  EXPECT_EQ(xa_.handles.size(), 2u);   // the enlistment's open and start only
  faketm_ReleaseTransaction(tx);
  EXPECT_EQ(faketm_LiveObjects(), 0);
  EXPECT_EQ(faketm_LiveCookies(), 0);
}

// As above, but before the transaction manager lets go a new connection
// takes the freed agent handle over and enlists in a transaction of its
// own. The old transaction's abort and its last release must not reach the
// new connection (an XA end, rollback or close there would end or close the
// new branch): they make no XA call at all, and the new transaction commits.
TEST_F(DtcConn, AgentHandleTakenOverByANewConnectionIsNotReached) {
  void *tx = faketm_NewTransaction();
  ASSERT_EQ(Enlist(tx), SQL_SUCCESS);
  ASSERT_FALSE(xa_.handles.empty());
  const uint32_t agentConn = xa_.handles.front();
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_ERROR);
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc_), SQL_SUCCESS);
  dbc_ = SQL_NULL_HDBC;

  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
  SQLCHAR in[] = "DSN=srcX;UID=u;PWD=secret";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, in, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
  void *newTx = faketm_NewTransaction();
  const size_t before = xa_.handles.size();
  ASSERT_EQ(Enlist(newTx), SQL_SUCCESS);
  ASSERT_GT(xa_.handles.size(), before);
  ASSERT_EQ(xa_.handles.back(), agentConn) << "the new connection did not get the freed agent handle";

  const size_t enlisted = xa_.handles.size();
  const int closes = xa_.closes;
  EXPECT_EQ(faketm_Abort(tx), kEFail);
  EXPECT_EQ(faketm_LastDone(tx, FAKETM_DONE_ABORT), kEFail);
  faketm_ReleaseTransaction(tx);
  EXPECT_EQ(xa_.handles.size(), enlisted) << "the old dispenser reached the new connection";
  EXPECT_EQ(xa_.closes, closes);
  EXPECT_EQ(DTC_LiveDispensers(), 1);  // the new connection's

  EXPECT_EQ(faketm_Commit(newTx, 0), kSOk);
  EXPECT_EQ(faketm_LastDone(newTx, FAKETM_DONE_COMMIT), kSOk);
  EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS);
  EXPECT_EQ(DTC_LiveDispensers(), 0);
  faketm_ReleaseTransaction(newTx);
  EXPECT_EQ(faketm_LiveObjects(), 0);
  EXPECT_EQ(faketm_LiveCookies(), 0);
}

// The same with a prepared branch: the call lock it holds blocks the
// disconnect, so the branch is settled first, on another thread.
TEST_F(DtcConn, PreparedBranchBlocksOtherCallsUntilCommit) {
  void *tx = faketm_NewTransaction();
  ASSERT_EQ(Enlist(tx), SQL_SUCCESS);
  ASSERT_EQ(faketm_Prepare(tx), kSOk);
  std::atomic<int> done{0};
  std::thread caller([&] {
    SQLUINTEGER autocommit = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
    done = 1;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(done.load(), 0);  // waits for the call lock
  EXPECT_EQ(faketm_Finish(tx, 1), kSOk);
  caller.join();
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS);
  EXPECT_EQ(DTC_LiveDispensers(), 0);
  faketm_ReleaseTransaction(tx);
  EXPECT_EQ(faketm_LiveObjects(), 0);
}

}  // namespace
