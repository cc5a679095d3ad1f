// Environments, connections and transactions driven through the exports and
// ConnOpen against the fake agent: handle allocation and free, environment
// attributes, the connect request and capabilities, the failure paths of the
// open, close and free, the shut-down, and commit/rollback.
#include <gtest/gtest.h>

#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "odbc/entry/call_frame.h"
#include "odbc/handles/conn.h"
#include "odbc/entry/dllmain.h"
#include "odbc/core/driver_globals.h"
#include "odbc/core/trace.h"
#include "tests/support/capture.h"
#include "tests/support/fake_agent.h"
#include "tests/unit/trace_file.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

// --- Recording wrappers around the fake's slots --------------------------------

struct Seen {
  // RecGetInfo adds each code before the fake answers, so codes the agent can't answer are listed
  // too.
  std::vector<uint32_t> infoCodes;  // DRV_GetInfo codes, in order
  std::string serverOptions;        // options DRV_AllocServer saw
  // Tells a connect that was not reached from one whose request carried null texts.
  bool haveRequest = false;
  std::string host, options, dataSource, user, password;
  // Text() stores a null pointer as "<null>", so these flags keep the fact that the pointer itself
  // was null.
  bool userWasNull = false, passwordWasNull = false;
  // The starting values of loginTimeout and readOnly match no expected value in the test cases, so
  // a request that didn't arrive can't pass for one carrying 0.
  uint32_t loginTimeout = 0xFFFFFFFF;
  int32_t readOnly = -1;
  // Makes RecAllocServer arm a heap failure after the fake has allocated the server. The failure
  // then hits the next allocation of the open, not one made inside the fake.
  bool failNextHeapAfterServer = false;
};
// Global because the agent's slots are plain function pointers and can't carry a fixture pointer.
// SetUp resets it, so nothing recorded by one test reaches the next.
Seen g_seen;
AgentOps g_inner;  // the fake's own slots

// Building a std::string from a null pointer is undefined, and mapping null to "" would hide a
// difference the tests need: without settings, the request has a null host ("<null>") but an empty
// user ("").
std::string Text(const char *text) { return text != nullptr ? text : "<null>"; }

int RecGetInfo(uint32_t handle, uint32_t code, void *buffer, int32_t length, uint16_t *outLength) {
  g_seen.infoCodes.push_back(code);
  return g_inner.DRV_GetInfo(handle, code, buffer, length, outLength);
}

// Copies the options as they are at this moment. In wide mode the open puts its marker in front of
// them later, so serverOptions holds "opt=1" while the request's options hold the marked text.
int RecAllocServer(const AgentServerArgs *args, uint32_t *out) {
  g_seen.serverOptions = Text(args->options);
  const int rc = g_inner.DRV_AllocServer(args, out);
  // Counts from here: 1 means the very next allocation. The test that sets the switch disarms it
  // itself with heap_FailAt(0).
  if (g_seen.failNextHeapAfterServer) heap_FailAt(1);
  return rc;
}

// Copies the texts instead of keeping the pointers, because the tests read them after ConnOpen has
// returned and the request need not live that long.
int RecConnect(uint32_t server, const AgentConnectRequest *request, uint32_t *out) {
  g_seen.haveRequest = true;
  g_seen.host = Text(request->host);
  g_seen.options = Text(request->options);
  g_seen.dataSource = Text(request->dataSource);
  g_seen.user = Text(request->user);
  g_seen.password = Text(request->password);
  g_seen.userWasNull = request->user == nullptr;
  g_seen.passwordWasNull = request->password == nullptr;
  g_seen.loginTimeout = request->loginTimeout;
  g_seen.readOnly = request->readOnly;
  return g_inner.DRV_Connect(server, request, out);
}

// A connect that opens the agent connection, leaves messages on it and then
// reports failure: the open must collect the connection's messages first.
int ConnectThenFail(uint32_t server, const AgentConnectRequest *request, uint32_t *out) {
  // The real connect runs first because PostError needs a live connection handle in *out to attach
  // the messages to.
  const int rc = g_inner.DRV_Connect(server, request, out);
  if (rc != 0) return rc;
  // The two connection records and the server record make the order of collection visible: the
  // test expects the connection's text first, then the server's, and no entry for the record
  // without text.
  FakeAgent::current()->PostError(*out, "login refused", "28000", 1017);
  FakeAgent::current()->PostError(*out, "", "28000", 1017, false);  // a record without text
  FakeAgent::current()->PostError(server, "server note", "08001", 7);
  // A failure reported although *out is already filled. After this result the test expects
  // ERR_RIGHT_TRUNCATION on the connection, both agent handles at 0 and no server reference left.
  return 57;
}

// --- A test call that runs code while its connection is busy -------------------

std::function<void()> g_inside;
// Runs the body a test has put in g_inside while CallODBC is still working on the connection, so a
// nested call from the same thread meets a busy connection. g_inside must be set first: calling an
// empty std::function throws.
SQLRETURN RunInside(OdbcConn *) {
  g_inside();
  return SQL_SUCCESS;
}
// Wraps RunInside as a call on a connection handle, so it enters through CallODBC like an exported
// function and the connection is marked busy in the usual way.
constexpr auto ce_TestInside = MakeCallEntry<HK_DBC>("TestInside", 1, 0, "", &RunInside);

// --- Fixture -----------------------------------------------------------------------

uint32_t Value(SQLHANDLE handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }

// Puts the recording wrappers between the driver and a fake agent owned by the fixture, and
// resolves handles through the driver's own tables. A null from EnvOf, ConnOf, StmtOf or DescOf is
// how the tests see that a record was freed, so handles are kept as values and looked up again
// after each free.
class ConnTest : public ::testing::Test {
 protected:
  // The driver's tables must exist before a handle is allocated, and the fake must be installed
  // before its slots are replaced. TearDown undoes DrvInit through DrvTerm while fake_ is still
  // alive, so the remaining disconnects reach it.
  void SetUp() override {
    g_seen = Seen{};
    ASSERT_EQ(DrvInit(), 0);
    JDBC_LibReady = 1;
    fake_.Install();
    // Copies the slots by value before they are replaced below. Taken later, the copy would hold
    // the wrappers, and each wrapper would call itself without end.
    g_inner = fake_.ops();
    fake_.ops().DRV_GetInfo = &RecGetInfo;
    fake_.ops().DRV_AllocServer = &RecAllocServer;
    fake_.ops().DRV_Connect = &RecConnect;
  }
  // Frees every environment left, disconnecting through the fake.
  void TearDown() override { DrvTerm(); }

  // The helpers that return a value use EXPECT, since the fatal ASSERT macros work only in
  // functions returning void. After a failure the caller gets the null handle.
  static SQLHANDLE NewEnv() {
    SQLHANDLE env = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    return env;
  }
  static SQLHANDLE NewDbc(SQLHANDLE env) {
    SQLHANDLE dbc = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    return dbc;
  }
  // A handle is a 32-bit number carried in a pointer, not an address: Value() narrows it and the
  // table turns it into the record, or into null when the number is not in use.
  static OdbcEnv *EnvOf(SQLHANDLE h) { return static_cast<OdbcEnv *>(HDL_Lookup(&DrvEnvTable, Value(h))); }
  static OdbcConn *ConnOf(SQLHANDLE h) {
    return static_cast<OdbcConn *>(HDL_Lookup(&DrvConnTable, Value(h)));
  }
  static OdbcStmt *StmtOf(SQLHANDLE h) {
    return static_cast<OdbcStmt *>(HDL_Lookup(&DrvStmtTable, Value(h)));
  }
  static OdbcDesc *DescOf(SQLHANDLE h) {
    return static_cast<OdbcDesc *>(HDL_Lookup(&DrvDescTable, Value(h)));
  }
  // A connected connection on a new environment.
  SQLHANDLE Connected(char mode = 'A') {
    // Each call makes its own environment, so two results of Connected() share none. Tests that
    // need several connections on one environment open them by hand with NewDbc and ConnOpen.
    SQLHANDLE dbc = NewDbc(NewEnv());
    // The tests read the outcome of ConnOpen from the record: state says whether it is open,
    // errorNumber and the message queue say why not.
    ConnOpen(ConnOf(dbc), mode);
    EXPECT_EQ(ConnOf(dbc)->state, CONN_STATE_CONNECTED);
    return dbc;
  }
  // Autocommit off, as after SQL_ATTR_AUTOCOMMIT 0: commit and rollback reach the agent.
  static void Manual(SQLHANDLE dbc) {
    // Clears this one bit and keeps the other flags. The cast is needed because the & is computed
    // in int. Must follow the open, which sets the flag again from what the agent answers.
    ConnOf(dbc)->flags = static_cast<int16_t>(ConnOf(dbc)->flags & ~CONN_AUTOCOMMIT);
  }
  // Walks the queue without removing anything, oldest message first, and copies the texts, so the
  // result can be compared as a whole and the queue stays as it was.
  static std::vector<std::pair<std::string, int32_t>> Messages(OdbcConn *conn) {
    std::vector<std::pair<std::string, int32_t>> out;
    for (const DiagMessage *m = conn->messages; m != nullptr; m = m->next) out.emplace_back(m->text, m->native);
    return out;
  }

  FakeAgent fake_;
};

// --- Environment ---------------------------------------------------------------------

struct EnvAttrCase {
  // Also becomes the generated test's name, so it must be unique within the suite and made of
  // letters, digits and underscores.
  const char *name;
  bool allocEnv;        // SQLAllocEnv instead of SQLAllocHandle
  SQLINTEGER setAttr;   // 0: nothing set
  // ODBC passes integer attributes in the pointer argument itself, hence a pointer-sized integer
  // that is cast and not pointed to.
  intptr_t setValue;
  SQLINTEGER getAttr;
  int32_t expected;     // kUntouched: nothing written
};
// Differs from the values the attributes can read here, so a buffer still holding it proves that
// the call returned SQL_SUCCESS without writing.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// Without this, GoogleTest would print a failing parameter as raw bytes.
void PrintTo(const EnvAttrCase &c, std::ostream *os) { *os << c.name; }

class EnvAttrTest : public ConnTest, public ::testing::WithParamInterface<EnvAttrCase> {};

// Sets an attribute if the case names one, then reads one back. Both calls must report success
// even when the value is ignored, so only the value read tells taken from ignored: setting version
// 380 succeeds and still reads 3, setting 2 reads 2.
TEST_P(EnvAttrTest, Reads) {
  const EnvAttrCase &c = GetParam();
  SQLHANDLE env = nullptr;
  // The two allocation calls give different defaults: version 2 through the ODBC 2 call, version 3
  // through SQLAllocHandle.
  if (c.allocEnv) {
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  } else {
    env = NewEnv();
  }
  if (c.setAttr != 0) {
    EXPECT_EQ(SQLSetEnvAttr(env, c.setAttr, reinterpret_cast<SQLPOINTER>(c.setValue), 0), SQL_SUCCESS);
  }
  int32_t value = kUntouched;
  EXPECT_EQ(SQLGetEnvAttr(env, c.getAttr, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Env, EnvAttrTest,
    ::testing::Values(
        EnvAttrCase{"AllocHandleGivesVersion3", false, 0, 0, SQL_ATTR_ODBC_VERSION, 3},
        EnvAttrCase{"AllocEnvGivesVersion2", true, 0, 0, SQL_ATTR_ODBC_VERSION, 2},
        EnvAttrCase{"Version380IsIgnored", false, SQL_ATTR_ODBC_VERSION, 380, SQL_ATTR_ODBC_VERSION, 3},
        EnvAttrCase{"Version2IsTaken", false, SQL_ATTR_ODBC_VERSION, 2, SQL_ATTR_ODBC_VERSION, 2},
        EnvAttrCase{"OutputNtsReads1", false, 0, 0, SQL_ATTR_OUTPUT_NTS, 1},
        EnvAttrCase{"OutputNts0IsTaken", false, SQL_ATTR_OUTPUT_NTS, 0, SQL_ATTR_OUTPUT_NTS, 0},
        EnvAttrCase{"PoolingOutOfRangeIsIgnored", false, SQL_ATTR_CONNECTION_POOLING, 3,
                    SQL_ATTR_CONNECTION_POOLING, 0},
        EnvAttrCase{"CpMatch1IsTaken", false, SQL_ATTR_CP_MATCH, 1, SQL_ATTR_CP_MATCH, 1},
        EnvAttrCase{"Attribute1056Reads2", false, 0, 0, 1056, 2},
        EnvAttrCase{"UnknownAttributeWritesNothing", false, 0, 0, 4711, kUntouched}),
    [](const auto &info) { return std::string(info.param.name); });

// The environment handle is a good one, so the refusal comes from the type alone. The last lookup
// shows that neither free with a bad type touched the environment.
TEST_F(ConnTest, HandleTypeOutsideOneToFourIsInvalid) {
  SQLHANDLE env = NewEnv();
  SQLHANDLE out = reinterpret_cast<SQLHANDLE>(1);
  EXPECT_EQ(SQLAllocHandle(5, env, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeHandle(5, env), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeHandle(0, env), SQL_INVALID_HANDLE);
  EXPECT_NE(EnvOf(env), nullptr);
}

// Without a parent there is no record to keep an error on, so the first call can only be judged by
// its return code. The other two leave ERR_BAD_ARGUMENT on the parent: the environment for a
// connection, the connection for a statement.
TEST_F(ConnTest, NullOutputPointers) {
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, nullptr), SQL_ERROR);
  SQLHANDLE env = NewEnv();
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, nullptr), SQL_ERROR);
  EXPECT_EQ(EnvOf(env)->errorNumber, ERR_BAD_ARGUMENT);
  SQLHANDLE dbc = NewDbc(env);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, nullptr), SQL_ERROR);
  EXPECT_EQ(ConnOf(dbc)->errorNumber, ERR_BAD_ARGUMENT);
}

TEST_F(ConnTest, StatementOrDescriptorOnUnconnectedConnection) {
  SQLHANDLE dbc = NewDbc(NewEnv());
  for (SQLSMALLINT type : {SQL_HANDLE_STMT, SQL_HANDLE_DESC}) {
    // Starts as a non-null value, so the null found afterwards must have been written by the
    // failing call. The error itself is kept on the connection, since no new record exists.
    SQLHANDLE out = reinterpret_cast<SQLHANDLE>(1);
    EXPECT_EQ(SQLAllocHandle(type, dbc, &out), SQL_ERROR);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ConnOf(dbc)->errorNumber, ERR_NOT_CONNECTED);
  }
  SQLHSTMT stmt = reinterpret_cast<SQLHSTMT>(1);
  EXPECT_EQ(SQLAllocStmt(dbc, &stmt), SQL_ERROR);
  EXPECT_EQ(stmt, nullptr);
}

// New connections go to the head of the environment's list, so after allocating a and b it reads
// b, a. Freeing b must move the head back to a and leave a as the end of the list.
TEST_F(ConnTest, ConnectionsAreListedNewestFirstAndUnlinkedWhenFreed) {
  SQLHANDLE env = NewEnv();
  SQLHANDLE a = NewDbc(env);
  SQLHDBC b = nullptr;
  ASSERT_EQ(SQLAllocConnect(env, &b), SQL_SUCCESS);
  OdbcEnv *e = EnvOf(env);
  ASSERT_EQ(e->firstConn, ConnOf(b));
  ASSERT_EQ(e->firstConn->next, ConnOf(a));
  EXPECT_EQ(ConnOf(a)->flags, CONN_AUTOCOMMIT);
  EXPECT_EQ(ConnOf(a)->loginTimeout, 120u);
  // Cache entries start with all bits set, the same value a disconnect puts back, so an entry not
  // yet filled can't be mistaken for a cached 0.
  EXPECT_EQ(ConnOf(a)->infoCache32[0], 0xFFFFFFFFu);
  EXPECT_EQ(ConnOf(a)->infoCache16[39], 0xFFFF);
  EXPECT_EQ(SQLFreeConnect(b), SQL_SUCCESS);
  EXPECT_EQ(e->firstConn, ConnOf(a));
  EXPECT_EQ(e->firstConn->next, nullptr);
  // The handle number no longer resolves after the first free, so there is no record left to
  // report an error on.
  EXPECT_EQ(SQLFreeConnect(b), SQL_INVALID_HANDLE);
}

TEST_F(ConnTest, NoMemoryForTheConnectionRecord) {
  SQLHANDLE env = NewEnv();
  SQLHANDLE dbc = reinterpret_cast<SQLHANDLE>(1);
  {
    // The block keeps the injected failure to this one call; the checks and the teardown after it
    // allocate normally.
    HeapFailAt fail(1);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_ERROR);
  }
  EXPECT_EQ(dbc, nullptr);
  EXPECT_EQ(EnvOf(env)->errorNumber, ERR_NO_MEMORY);
  EXPECT_EQ(EnvOf(env)->firstConn, nullptr);
}

// The connection table starts with 5 slots; the 6th connection makes it
// grow, and a failed growth frees the new connection again.
TEST_F(ConnTest, HandleTableFailureFreesTheNewConnection) {
  SQLHANDLE env = NewEnv();
  for (int i = 0; i < 5; ++i) NewDbc(env);
  // Remembers the list head before the failing call. If it is still the head afterwards, the sixth
  // record was not left linked in the environment.
  OdbcConn *newest = EnvOf(env)->firstConn;
  SQLHANDLE dbc = reinterpret_cast<SQLHANDLE>(1);
  {
    HeapFailAt fail(2);  // 1: the record, 2: the table's growth
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_ERROR);
  }
  EXPECT_EQ(dbc, nullptr);
  EXPECT_EQ(EnvOf(env)->errorNumber, ERR_NO_MEMORY);
  EXPECT_EQ(EnvOf(env)->firstConn, newest);
}

// The environment can't be freed from inside a call on one of its connections: the inner free
// fails with a sequence error and disconnects nothing. The second connection lives on an
// environment of its own and shows that the later, successful free stays within its environment.
TEST_F(ConnTest, FreeingAnEnvironmentWhileACallRunsOnItsConnection) {
  SQLHANDLE env = NewEnv();
  SQLHANDLE dbc = Connected();
  SQLHANDLE busyDbc = NewDbc(env);
  ConnOpen(ConnOf(busyDbc), 'A');
  SQLRETURN inside = SQL_SUCCESS;
  // The lambda refers to locals of this test, so it may run only until the test returns. Tests
  // that use ce_TestInside assign their own body first.
  g_inside = [&] {
    inside = SQLFreeHandle(SQL_HANDLE_ENV, env);
    EXPECT_EQ(EnvOf(env)->errorNumber, ERR_FUNCTION_SEQUENCE);
  };
  // The outer call succeeds although the inner one failed: the refusal is recorded on the
  // environment, not on the busy connection.
  ASSERT_EQ(CallODBC(ce_TestInside, busyDbc), SQL_SUCCESS);
  EXPECT_EQ(inside, SQL_ERROR);
  EXPECT_EQ(ConnOf(busyDbc)->state, CONN_STATE_CONNECTED);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), 0);
  // Once idle, freeing the environment disconnects and frees its connections.
  EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
  EXPECT_EQ(EnvOf(env), nullptr);
  EXPECT_EQ(ConnOf(busyDbc), nullptr);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), 1);
  EXPECT_EQ(ConnOf(dbc)->state, CONN_STATE_CONNECTED);  // another environment's
}

// Option 4 lies just past the defined range of 0 to 3. SQL_DROP is left out of the loop and comes
// last because it frees the statement; the other three leave the handle usable.
TEST_F(ConnTest, FreeStmtOptions) {
  SQLHANDLE dbc = Connected();
  SQLHANDLE stmt = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  OdbcStmt *s = StmtOf(stmt);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SQLFreeStmt(stmt, 4), SQL_ERROR);
  EXPECT_EQ(s->errorNumber, ERR_BAD_OPTION);
  for (SQLUSMALLINT option : {SQL_CLOSE, SQL_UNBIND, SQL_RESET_PARAMS}) {
    EXPECT_EQ(SQLFreeStmt(stmt, option), SQL_SUCCESS) << option;
  }
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(StmtOf(stmt), nullptr);
  EXPECT_EQ(ConnOf(dbc)->firstStmt, nullptr);
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_INVALID_HANDLE);
}

// A statement brings its own descriptors, which go when it goes. Freeing one by its handle is
// refused with the error on that descriptor, while one allocated by the application can be freed.
// The statement must still free normally after the refusal.
TEST_F(ConnTest, OnlyExplicitDescriptorsCanBeFreed) {
  SQLHANDLE dbc = Connected();
  SQLHANDLE stmt = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  // handleValue is narrower than a pointer, so it is widened through uintptr_t before the cast,
  // the reverse of Value().
  SQLHANDLE implicit = reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(StmtOf(stmt)->ird->handleValue));
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, implicit), SQL_ERROR);
  EXPECT_EQ(StmtOf(stmt)->ird->errorNumber, ERR_AUTO_DESCRIPTOR);
  SQLHANDLE desc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
  EXPECT_EQ(DescOf(desc), nullptr);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  EXPECT_EQ(StmtOf(stmt), nullptr);
}

// --- ConnOpen ---------------------------------------------------------------------------

struct CapCase {
  const char *field;
  // A pointer to member lets one loop check a whole column of the table, with field naming the row
  // that fails.
  int32_t OdbcConn::*member;
  int32_t withMask;    // mask 0x359F
  int32_t withQuery;   // no mask; the single queries answer as set in the test
};

// Serves both ways of learning the capabilities. Rows whose columns differ show which source was
// used: cn_hasMoreRes is 1 from the mask but 0 from the queries, cn_hasV2DAE the other way round.
constexpr CapCase kCaps[] = {
    {"cn_needbind", &OdbcConn::cn_needbind, 1, 1},
    {"cn_hasMoreRes", &OdbcConn::cn_hasMoreRes, 1, 0},
    {"cn_hasParamOp", &OdbcConn::cn_hasParamOp, 1, 1},
    {"cn_hasScrlCurs", &OdbcConn::cn_hasScrlCurs, 1, 0},
    {"cn_hasDynMixCurs", &OdbcConn::cn_hasDynMixCurs, 1, 0},
    {"cn_hasV2DAE", &OdbcConn::cn_hasV2DAE, 0, 1},
    {"cn_spOutDeferFetch", &OdbcConn::cn_spOutDeferFetch, 0, 1},
    {"cn_hasExecute2", &OdbcConn::cn_hasExecute2, 1, 0},
    {"cn_hasConvertInfo", &OdbcConn::cn_hasConvertInfo, 0, 0},
    {"cn_hasColAttrs", &OdbcConn::cn_hasColAttrs, 1, 0},
    {"cn_hasExecute2Ex", &OdbcConn::cn_hasExecute2Ex, 0, 0},
    {"cn_hasMaxLength", &OdbcConn::cn_hasMaxLength, 1, 0},
    {"cn_hasXA", &OdbcConn::cn_hasXA, 1, 0},
    {"cn_hasFailover", &OdbcConn::cn_hasFailover, 0, 0},
};

TEST_F(ConnTest, CapabilitiesFromTheMask) {
  // Must exist before the open, as the capability lines checked below are written during it.
  TraceFile trace;
  SQLHANDLE dbc = NewDbc(NewEnv());
  OdbcConn *conn = ConnOf(dbc);
  conn->cn_hasFailover = 1;  // cleared by the open
  // With the flags at 0, the autocommit bit seen after the open must come from the mask and not
  // from the default of a new record.
  conn->flags = 0;
  ConnOpen(conn, 'A');
  ASSERT_EQ(conn->state, CONN_STATE_CONNECTED);
  EXPECT_EQ(conn->errorNumber, ERR_NONE);
  for (const CapCase &c : kCaps) EXPECT_EQ(conn->*c.member, c.withMask) << c.field;
  EXPECT_EQ(conn->flags & CONN_AUTOCOMMIT, CONN_AUTOCOMMIT);
  EXPECT_EQ(conn->opTable.kind, 1);
  EXPECT_GT(conn->opTable.count, 0);
  const std::vector<std::string> lines = trace.Finish();
  for (const char *line : {"cn_needbind=1", "cn_hasMoreRes=1", "cn_hasParamOp=1", "cn_hasScrlCurs=1",
                           "cn_hasDynMixCurs=1", "cn_hasV2DAE=0", "cn_spOutDeferFetch=0",
                           "cn_hasExecute2=1", "autocommit=1"}) {
    EXPECT_TRUE(HasLine(lines, line)) << line;
  }
  // An answered mask replaces the single capability queries: only the isolation level is asked for
  // after it.
  EXPECT_EQ(g_seen.infoCodes, (std::vector<uint32_t>{AGENT_CAP_MASK, AGENT_TXN_ISOLATION}));
}

// Replaces the fake's mask by the no-autocommit bit alone. It must be set before Connected(),
// because the open reads the mask once and derives the flag from it.
TEST_F(ConnTest, MaskWithoutAutocommitClearsTheFlag) {
  fake_.SetInfo(AGENT_CAP_MASK, static_cast<int32_t>(AGENT_CAP_JDBC_NO_AUTOCOMMIT));
  SQLHANDLE dbc = Connected();
  EXPECT_EQ(ConnOf(dbc)->flags & CONN_AUTOCOMMIT, 0);
}

TEST_F(ConnTest, UnansweredMaskAsksEachCapabilityInOrder) {
  // With the entry gone the fake can't answer the mask, which sends the open to the single
  // queries. An answer of 0 would be an answer and not have this effect.
  fake_.infoInts_.erase(AGENT_CAP_MASK);
  for (uint32_t code : {AGENT_NEED_BIND, AGENT_HAS_PARAM_ARRAYS, AGENT_HAS_V2_DAE, AGENT_SP_OUT_DEFER_FETCH}) {
    fake_.SetInfo(code, 1);
  }
  fake_.SetInfo(AGENT_HAS_MORE_RESULTS, 0);
  fake_.SetInfo(AGENT_AUTOCOMMIT, 0);
  SQLHANDLE dbc = NewDbc(NewEnv());
  OdbcConn *conn = ConnOf(dbc);
  conn->cn_hasXA = 1;  // cleared by the open
  ConnOpen(conn, 'A');
  ASSERT_EQ(conn->state, CONN_STATE_CONNECTED);
  // Fields without a query in the list below, such as cn_hasXA, end as 0 even if they were set
  // before the open.
  for (const CapCase &c : kCaps) EXPECT_EQ(conn->*c.member, c.withQuery) << c.field;
  EXPECT_EQ(conn->flags & CONN_AUTOCOMMIT, 0);
  const std::vector<uint32_t> expected = {
      AGENT_CAP_MASK,          AGENT_NEED_BIND,           AGENT_HAS_MORE_RESULTS, AGENT_HAS_PARAM_ARRAYS,
      AGENT_HAS_SCROLL_CURSORS, AGENT_HAS_DYN_MIX_CURSORS, AGENT_HAS_V2_DAE,       AGENT_SP_OUT_DEFER_FETCH,
      AGENT_HAS_EXECUTE2,      AGENT_AUTOCOMMIT,          AGENT_TXN_ISOLATION};
  // Eleven codes in a fixed order: the mask, nine single queries and last the isolation level. A
  // new query in the open has to be added here at its place.
  EXPECT_EQ(g_seen.infoCodes, expected);
}

// The server is allocated with the options as given; the marker goes in front of them only before
// the connect. The marked text also replaces agentOptions on the connection.
TEST_F(ConnTest, WideConnectMarksTheOptionsAfterTheServerSawThem) {
  SQLHANDLE dbc = NewDbc(NewEnv());
  OdbcConn *conn = ConnOf(dbc);
  // The text must come from the driver's heap because the record owns it: the open replaces it and
  // the final free releases it.
  conn->agentOptions = heap_Strdup("opt=1");
  fake_.SetInfo(AGENT_WIDE_TEXT, 1);
  ConnOpen(conn, 'W');
  ASSERT_EQ(conn->state, CONN_STATE_CONNECTED);
  EXPECT_EQ(g_seen.serverOptions, "opt=1");
  // A \x escape takes in every hex digit that follows. Here it ends at the 'o' of "opt"; an option
  // starting with a digit or a letter from a to f would need the literal split after the marker.
  EXPECT_EQ(g_seen.options, std::string("W\x7F\x01\x01opt=1"));
  EXPECT_EQ(std::string(conn->agentOptions), std::string("W\x7F\x01\x01opt=1"));
}

TEST_F(ConnTest, NarrowConnectLeavesTheOptionsAlone) {
  SQLHANDLE dbc = NewDbc(NewEnv());
  OdbcConn *conn = ConnOf(dbc);
  conn->agentOptions = heap_Strdup("opt=1");
  ConnOpen(conn, 'A');
  EXPECT_EQ(g_seen.options, "opt=1");
  EXPECT_EQ(std::string(conn->agentOptions), "opt=1");
}

// Missing options are passed to the server as null, not as an empty text, yet the connect still
// gets the marker.
TEST_F(ConnTest, WideConnectWithoutOptionsGetsTheMarkerAlone) {
  SQLHANDLE dbc = NewDbc(NewEnv());
  ConnOpen(ConnOf(dbc), 'W');
  EXPECT_EQ(g_seen.serverOptions, "<null>");
  EXPECT_EQ(g_seen.options, std::string("W\x7F\x01\x01"));
}

// One row holds the settings put on the connection and the request they must produce. Null inputs
// stand for settings not given, and the expected texts show what replaces them: "Default" for the
// data source, "" for user and password.
struct RequestCase {
  const char *name;
  const char *dsn, *uid, *pwd, *host, *port;
  uint32_t loginTimeout;
  int16_t flags;
  const char *expectHost, *expectSource, *expectUser, *expectPassword;
  uint32_t expectTimeout;  // the login timeout the request carries
  int32_t expectReadOnly;
};

void PrintTo(const RequestCase &c, std::ostream *os) { *os << c.name; }

class RequestTest : public ConnTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestTest, Fields) {
  const RequestCase &c = GetParam();
  SQLHANDLE dbc = NewDbc(NewEnv());
  OdbcConn *conn = ConnOf(dbc);
  // Keeps null as null, so the open's own replacement for a missing setting is what gets tested.
  auto dup = [](const char *t) { return t != nullptr ? heap_Strdup(t) : nullptr; };
  conn->dsn = dup(c.dsn);
  conn->uid = dup(c.uid);
  conn->pwd = dup(c.pwd);
  conn->cn_dbhost = dup(c.host);
  conn->port = dup(c.port);
  conn->loginTimeout = c.loginTimeout;
  // Overwrites the default flags as a whole, so the read-only value of the request depends on the
  // case alone.
  conn->flags = c.flags;
  ConnOpen(conn, 'A');
  // Stops here if no request was recorded, since the fields compared below would then hold just
  // their starting values.
  ASSERT_TRUE(g_seen.haveRequest);
  EXPECT_EQ(g_seen.host, c.expectHost);
  EXPECT_EQ(g_seen.dataSource, c.expectSource);
  EXPECT_EQ(g_seen.user, c.expectUser);
  EXPECT_EQ(g_seen.password, c.expectPassword);
  EXPECT_FALSE(g_seen.userWasNull);
  EXPECT_FALSE(g_seen.passwordWasNull);
  EXPECT_EQ(g_seen.loginTimeout, c.expectTimeout);
  EXPECT_EQ(g_seen.readOnly, c.expectReadOnly);
  // The empty user exists in the request only; the connection keeps its null, so it can still be
  // told that none was given.
  EXPECT_EQ(conn->uid == nullptr, c.uid == nullptr);  // the empty texts are not kept
}

// One character too long to be joined with a five-digit port. It lives at namespace scope because
// the case below keeps its c_str() pointer, which a temporary would leave dangling.
const std::string kLongHost(250, 'h');

// The port is joined to the host as "db:1521" only if it is a number from 1 to 65535 and the
// result fits. For "0", "65536", "15x" or a host that is too long, the host is sent alone and the
// connect goes on without an error.
INSTANTIATE_TEST_SUITE_P(
    Open, RequestTest,
    ::testing::Values(
        RequestCase{"Defaults", nullptr, nullptr, nullptr, nullptr, nullptr, 120, CONN_AUTOCOMMIT, "<null>",
                    "Default", "", "", 120, 0},
        RequestCase{"NoLoginTimeout", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, "<null>", "Default",
                    "", "", 0, 0},
        RequestCase{"GivenTexts", "dsn1", "scott", "tiger", "db", nullptr, 5, CONN_READ_ONLY, "db", "dsn1",
                    "scott", "tiger", 5, 1},
        RequestCase{"HostAndPort", nullptr, nullptr, nullptr, "db", "1521", 120, 0, "db:1521", "Default", "",
                    "", 120, 0},
        RequestCase{"PortZero", nullptr, nullptr, nullptr, "db", "0", 120, 0, "db", "Default", "", "", 120, 0},
        RequestCase{"PortTooLarge", nullptr, nullptr, nullptr, "db", "65536", 120, 0, "db", "Default", "", "",
                    120, 0},
        RequestCase{"PortNotANumber", nullptr, nullptr, nullptr, "db", "15x", 120, 0, "db", "Default", "", "",
                    120, 0},
        RequestCase{"HostAndPortTooLong", nullptr, nullptr, nullptr, kLongHost.c_str(), "65535", 120, 0,
                    kLongHost.c_str(), "Default", "", "", 120, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The other side of the limit tested by HostAndPortTooLong: with one character less in the host,
// the colon and the port still fit.
TEST_F(ConnTest, LongestHostAndPortAreJoined) {
  const std::string host(249, 'h');  // 249 + 5 = 254 characters
  SQLHANDLE dbc = NewDbc(NewEnv());
  OdbcConn *conn = ConnOf(dbc);
  conn->cn_dbhost = heap_Strdup(host.c_str());
  conn->port = heap_Strdup("65535");
  ConnOpen(conn, 'A');
  EXPECT_EQ(g_seen.host, host + ":65535");
}

struct NarrowCase {
  const char *name;
  char mode;
  int wideAnswer;  // -1: the agent cannot answer
  int32_t expected;
  // Whether AGENT_WIDE_TEXT must be among the codes asked during the open.
  bool asked;
};

void PrintTo(const NarrowCase &c, std::ostream *os) { *os << c.name; }

class NarrowTest : public ConnTest, public ::testing::WithParamInterface<NarrowCase> {};

// The flag ends as 1 only when a wide connect asks and gets no answer. An answer of 0 clears it
// just like an answer of 1, so having an answer matters, not its value.
TEST_P(NarrowTest, Flag) {
  const NarrowCase &c = GetParam();
  if (c.wideAnswer >= 0) fake_.SetInfo(AGENT_WIDE_TEXT, c.wideAnswer);
  SQLHANDLE dbc = NewDbc(NewEnv());
  OdbcConn *conn = ConnOf(dbc);
  conn->narrowDaeText = 1;  // cleared by the open
  ConnOpen(conn, c.mode);
  ASSERT_EQ(conn->state, CONN_STATE_CONNECTED);
  EXPECT_EQ(conn->narrowDaeText, c.expected);
  bool asked = false;
  for (uint32_t code : g_seen.infoCodes) asked = asked || code == AGENT_WIDE_TEXT;
  EXPECT_EQ(asked, c.asked);
}

// The last row lets the agent answer 1, so the missing question there is due to the narrow mode
// and not to the agent.
INSTANTIATE_TEST_SUITE_P(Open, NarrowTest,
                         ::testing::Values(NarrowCase{"WideAnswered1", 'W', 1, 0, true},
                                           NarrowCase{"WideAnswered0", 'W', 0, 0, true},
                                           NarrowCase{"WideUnanswered", 'W', -1, 1, true},
                                           NarrowCase{"NarrowNeverAsks", 'A', 1, 0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The agent would report 8, but the level 2 chosen beforehand is sent as an option and stays on
// the connection, so the reading must not overwrite an accepted choice.
TEST_F(ConnTest, IsolationChosenBeforeConnectIsSent) {
  fake_.SetInfo(AGENT_TXN_ISOLATION, 8);
  SQLHANDLE dbc = NewDbc(NewEnv());
  OdbcConn *conn = ConnOf(dbc);
  conn->isolation = 2;
  ConnOpen(conn, 'A');
  EXPECT_EQ(fake_.Conn(conn->agentConn)->optionValues[AGENT_TXN_ISOLATION], 2);
  EXPECT_EQ(conn->isolation, 2u);
}

TEST_F(ConnTest, IsolationIsReadBackWhenNotChosenOrRefused) {
  fake_.SetInfo(AGENT_TXN_ISOLATION, 8);
  SQLHANDLE dbc = Connected();
  EXPECT_EQ(ConnOf(dbc)->isolation, 8u);
  // Nothing was chosen, so no option was sent: the 8 above was read from the agent.
  EXPECT_EQ(fake_.Conn(ConnOf(dbc)->agentConn)->optionValues.count(AGENT_TXN_ISOLATION), 0u);

  // Makes the agent refuse the option. The wanted level 4 is then dropped in favour of 8, the one
  // actually in force, and the open still succeeds.
  fake_.SetOptionResult(AGENT_TXN_ISOLATION, 15);
  SQLHANDLE refused = NewDbc(NewEnv());
  ConnOf(refused)->isolation = 4;
  ConnOpen(ConnOf(refused), 'A');
  EXPECT_EQ(ConnOf(refused)->isolation, 8u);
}

// The version sent comes from the environment: 2 after SQLAllocEnv, 3 after SQLAllocHandle.
// Statement emulation is sent only if its flag is set; otherwise the option is left out, not sent
// as 0.
TEST_F(ConnTest, OdbcVersionAndStatementEmulationAreSent) {
  SQLHENV env2 = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env2), SQL_SUCCESS);
  SQLHANDLE v2 = NewDbc(env2);
  ConnOf(v2)->flags = static_cast<int16_t>(ConnOf(v2)->flags | CONN_MULTI_STMT_EMUL);
  ConnOpen(ConnOf(v2), 'A');
  SQLHANDLE v3 = Connected();
  const auto &options2 = fake_.Conn(ConnOf(v2)->agentConn)->optionValues;
  const auto &options3 = fake_.Conn(ConnOf(v3)->agentConn)->optionValues;
  EXPECT_EQ(options2.at(AGENT_ODBC_VERSION), 2);
  EXPECT_EQ(options3.at(AGENT_ODBC_VERSION), 3);
  EXPECT_EQ(options2.at(AGENT_MULTI_STMT_EMUL), 1);
  EXPECT_EQ(options3.count(AGENT_MULTI_STMT_EMUL), 0u);
}

// The count of one server reference shows that the second open was refused before it allocated
// anything.
TEST_F(ConnTest, OpenOnAConnectedConnectionIsASequenceError) {
  SQLHANDLE dbc = Connected();
  ConnOpen(ConnOf(dbc), 'A');
  EXPECT_EQ(ConnOf(dbc)->errorNumber, ERR_FUNCTION_SEQUENCE);
  EXPECT_EQ(fake_.serverRefs(), 1);
}

// The operator table is optional: Connected() itself checks that the connection is open in spite
// of the failure. What remains is a table of kind 0 and a line in the trace.
TEST_F(ConnTest, OperatorTableFailureIsTracedAndLeavesNoTable) {
  TraceFile trace;
  fake_.FailAt(AGENT_SLOT_DRV_GetOpTable, 1, ERR_NOT_CAPABLE);
  SQLHANDLE dbc = Connected();
  EXPECT_EQ(ConnOf(dbc)->opTable.kind, 0);
  EXPECT_TRUE(HasLine(trace.Finish(), "GetOpTable failed for type 1"));
}

// --- ConnOpen failures -------------------------------------------------------------

TEST_F(ConnTest, ServerCannotBeAllocated) {
  TraceFile trace;
  // The agent's own code does not come through: a server that can't be allocated is reported as
  // ERR_CONNECTION_REJECTED, with a text of the driver and native code 0. Such texts carry neither
  // the prefix nor the SQLSTATE that agent messages get.
  fake_.FailAt(AGENT_SLOT_DRV_AllocServer, 1, ERR_GENERAL);
  SQLHANDLE dbc = NewDbc(NewEnv());
  OdbcConn *conn = ConnOf(dbc);
  ConnOpen(conn, 'A');
  EXPECT_EQ(conn->state, CONN_STATE_ALLOCATED);
  EXPECT_EQ(conn->errorNumber, ERR_CONNECTION_REJECTED);
  EXPECT_EQ(conn->serverHandle, 0u);
  EXPECT_EQ(Messages(conn),
            (std::vector<std::pair<std::string, int32_t>>{{"Unable to allocate server handle", 0}}));
  EXPECT_TRUE(HasLine(trace.Finish(), "ConnOpen: Unable to allocate server handle"));
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Connect), 0);
}

// Fails the allocation of the marked options, at a point where the server is already held. The
// open must give the server back and must not go on to the connect.
TEST_F(ConnTest, NoMemoryForTheWideMarker) {
  g_seen.failNextHeapAfterServer = true;
  SQLHANDLE dbc = NewDbc(NewEnv());
  OdbcConn *conn = ConnOf(dbc);
  ConnOpen(conn, 'W');
  // Disarms the failure by hand, because it was armed in the wrapper and not by a scoped
  // HeapFailAt; otherwise it could hit a later allocation if the open had not used it up.
  heap_FailAt(0);
  EXPECT_EQ(conn->state, CONN_STATE_ALLOCATED);
  EXPECT_EQ(conn->errorNumber, ERR_CONNECTION_REJECTED);
  EXPECT_EQ(Messages(conn), (std::vector<std::pair<std::string, int32_t>>{{"Unable to allocate memory", 0}}));
  EXPECT_EQ(fake_.serverRefs(), 0);
  EXPECT_EQ(conn->serverHandle, 0u);
  EXPECT_FALSE(g_seen.haveRequest);
}

// The messages hang on the agent's handles, so they have to be collected before those are
// released. Afterwards the record is back in its allocated state and the same handle can be opened
// again, which also clears the old error number.
TEST_F(ConnTest, FailedConnectCollectsMessagesReleasesTheServerAndCanBeRetried) {
  TraceFile trace;
  fake_.ops().DRV_Connect = &ConnectThenFail;
  SQLHANDLE dbc = NewDbc(NewEnv());
  OdbcConn *conn = ConnOf(dbc);
  ConnOpen(conn, 'A');
  EXPECT_EQ(conn->state, CONN_STATE_ALLOCATED);
  EXPECT_EQ(conn->errorNumber, ERR_RIGHT_TRUNCATION);
  EXPECT_EQ(conn->serverHandle, 0u);
  EXPECT_EQ(conn->agentConn, 0u);
  EXPECT_EQ(fake_.serverRefs(), 0);
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"[Veltra Edition]login refused[SQLSTATE:28000]", 1017},
      {"[Veltra Edition]server note[SQLSTATE:08001]", 7}};
  EXPECT_EQ(Messages(conn), expected);
  EXPECT_TRUE(HasLine(trace.Finish(), "ConnOpen: Unable to allocate connection handle"));

  fake_.ops().DRV_Connect = &RecConnect;
  ConnOpen(conn, 'A');
  EXPECT_EQ(conn->state, CONN_STATE_CONNECTED);
  EXPECT_EQ(conn->errorNumber, ERR_NONE);
  EXPECT_EQ(fake_.serverRefs(), 1);
}

// --- Close and free ------------------------------------------------------------------

TEST_F(ConnTest, DisconnectReleasesTheAgentAndASecondOneIsRefused) {
  SQLHANDLE dbc = Connected();
  OdbcConn *conn = ConnOf(dbc);
  // Seeds one setting and two cached answers. The setting belongs to the application and stays;
  // the cached values describe the agent connection just closed and must not be seen by the next
  // one.
  conn->translateDll = heap_Strdup("xlate.so");
  conn->infoStrings[3] = heap_Strdup("cached");
  conn->infoCache32[7] = 5;
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), 1);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_FreeServer), 1);
  EXPECT_EQ(fake_.serverRefs(), 0);
  EXPECT_EQ(conn->state, CONN_STATE_ALLOCATED);
  EXPECT_EQ(conn->agentConn, 0u);
  EXPECT_STREQ(conn->translateDll, "xlate.so");  // a setting: it survives the disconnect
  EXPECT_EQ(conn->infoStrings[3], nullptr);
  EXPECT_EQ(conn->infoCache32[7], 0xFFFFFFFFu);
  EXPECT_EQ(conn->opTable.kind, 0);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
  EXPECT_EQ(conn->errorNumber, ERR_NOT_CONNECTED);
  // and it connects again
  ConnOpen(conn, 'A');
  EXPECT_EQ(conn->state, CONN_STATE_CONNECTED);
}

// If the agent refuses the disconnect, the connection keeps its state, agent handle and server
// reference, so the caller can try again.
TEST_F(ConnTest, AgentDisconnectErrorKeepsTheConnection) {
  SQLHANDLE dbc = Connected();
  OdbcConn *conn = ConnOf(dbc);
  const uint32_t agentConn = conn->agentConn;
  fake_.FailAt(AGENT_SLOT_DRV_Disconnect, 1, ERR_GENERAL, "link down", "08S01", 99);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
  EXPECT_EQ(conn->errorNumber, ERR_GENERAL);
  EXPECT_EQ(conn->state, CONN_STATE_CONNECTED);
  EXPECT_EQ(conn->agentConn, agentConn);
  EXPECT_EQ(fake_.serverRefs(), 1);
  EXPECT_EQ(Messages(conn), (std::vector<std::pair<std::string, int32_t>>{
                                {"[Veltra Edition]link down[SQLSTATE:08S01]", 99}}));
  // The injected failure covers one call only, so the same disconnect now goes through.
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

TEST_F(ConnTest, FreeingAConnectedConnectionDisconnectsAndFreesIt) {
  SQLHANDLE dbc = Connected();
  // This text and the queued message give the free something to release besides the record itself.
  ConnOf(dbc)->dsn = heap_Strdup("dsn");
  ConnPostMessage(ConnOf(dbc), "queued", 0);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(ConnOf(dbc), nullptr);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), 1);
  EXPECT_EQ(fake_.serverRefs(), 0);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_INVALID_HANDLE);
}

// The free closes first and stops if that fails. The handle stays valid and carries the error, and
// a second free completes the work.
TEST_F(ConnTest, FreeingAConnectionWhoseCloseFailsKeepsIt) {
  SQLHANDLE dbc = Connected();
  fake_.FailAt(AGENT_SLOT_DRV_Disconnect, 1, ERR_GENERAL);
  EXPECT_EQ(SQLFreeConnect(dbc), SQL_ERROR);
  ASSERT_NE(ConnOf(dbc), nullptr);
  EXPECT_EQ(ConnOf(dbc)->errorNumber, ERR_GENERAL);
  EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
}

TEST_F(ConnTest, DisconnectFreesStatementsAndExplicitDescriptors) {
  SQLHANDLE dbc = Connected();
  // The descriptor table is shared by all connections, so a second one with its own descriptor
  // checks that the close frees only what belongs to dbc.
  SQLHANDLE other = Connected();
  SQLHANDLE stmts[2] = {};
  for (SQLHANDLE &stmt : stmts) ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  // Read before the disconnect, since the statement record that leads to it is gone afterwards.
  SQLHANDLE implicitArd = reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(StmtOf(stmts[0])->ard->handleValue));
  SQLHANDLE desc = nullptr, otherDesc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, other, &otherDesc), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  EXPECT_EQ(StmtOf(stmts[0]), nullptr);
  EXPECT_EQ(StmtOf(stmts[1]), nullptr);
  EXPECT_EQ(ConnOf(dbc)->firstStmt, nullptr);
  EXPECT_EQ(DescOf(implicitArd), nullptr);
  EXPECT_EQ(DescOf(desc), nullptr);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_INVALID_HANDLE);
  EXPECT_NE(DescOf(otherDesc), nullptr);  // another connection's
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_FreeStmt), 2);
  EXPECT_EQ(fake_.serverRefs(), 1);
}

// The close reads the shared descriptor table only under its lock: while
// another thread holds it, a disconnect cannot finish.
TEST_F(ConnTest, CloseScansTheDescriptorTableUnderItsLock) {
  SQLHANDLE dbc = Connected();
  HDL_Lock(&DrvDescTable);
  // Written by the closing thread and read by this one while both run, so it has to be atomic.
  std::atomic<bool> done{false};
  std::thread closer([&] {
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    done = true;
  });
  // Gives the other thread time to reach the lock. The unlock below must come before join():
  // joining with the lock held would leave both threads waiting for each other.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());
  HDL_Unlock(&DrvDescTable);
  closer.join();
  EXPECT_TRUE(done.load());
}

// The failed third message must leave the queue as it was: the pops give "one", then "two", then
// null.
TEST_F(ConnTest, MessageQueueIsFirstInFirstOut) {
  SQLHANDLE dbc = NewDbc(NewEnv());
  OdbcConn *conn = ConnOf(dbc);
  ASSERT_TRUE(ConnPostMessage(conn, "one", 1));
  ASSERT_TRUE(ConnPostMessage(conn, "two", 2));
  {
    HeapFailAt fail(1);
    EXPECT_FALSE(ConnPostMessage(conn, "three", 3));
  }
  int32_t native = 0;
  // The caller takes over the popped text and frees it with heap_Free. The native code is
  // optional, as the second pop with a null pointer shows.
  char *text = ConnPopMessage(conn, &native);
  EXPECT_STREQ(text, "one");
  EXPECT_EQ(native, 1);
  heap_Free(text);
  text = ConnPopMessage(conn, nullptr);
  EXPECT_STREQ(text, "two");
  heap_Free(text);
  EXPECT_EQ(ConnPopMessage(conn, &native), nullptr);
}

// --- Shut-down -------------------------------------------------------------------------

TEST_F(ConnTest, ProcessDetachDisconnectsAndFreesEnvironments) {
  SQLHANDLE dbc = Connected();
  SQLHANDLE stmt = nullptr, desc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
  // The statement and the descriptor are left open on purpose, so the detach has to free the whole
  // tree. TearDown calls DrvTerm after this, with no environment left.
  DllProcessDetach();  // everything freed: the sanitizer build checks for leaks
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), 1);
  EXPECT_EQ(fake_.serverRefs(), 0);
  EXPECT_EQ(EnvrFirst(), nullptr);
}

// A detach in the middle of a call must not pull the connection from under it: nothing is
// disconnected and the environment stays listed.
TEST_F(ConnTest, ProcessDetachLeavesABusyEnvironmentAlone) {
  SQLHANDLE dbc = Connected();
  g_inside = [] { DllProcessDetach(); };
  ASSERT_EQ(CallODBC(ce_TestInside, dbc), SQL_SUCCESS);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), 0);
  ASSERT_NE(EnvrFirst(), nullptr);
  EXPECT_EQ(ConnOf(dbc)->state, CONN_STATE_CONNECTED);
  ASSERT_EQ(DrvInit(), 0);  // the tables were kept; TearDown frees the rest
}

// --- Transactions ------------------------------------------------------------------------

TEST_F(ConnTest, EnvironmentWithoutConnectionsCommits) {
  // With no connection to commit there is nothing that can fail, so the result is success.
  SQLHANDLE env = NewEnv();
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_SUCCESS);
}

// The unopened connection is the newer one and so comes first in the list; the single commit shows
// that the loop goes on to the open one after that failure. The error is reported on the
// environment only.
TEST_F(ConnTest, EnvironmentCommitsOpenConnectionsAndReportsTheUnopened) {
  SQLHANDLE env = NewEnv();
  SQLHANDLE open = NewDbc(env);
  ConnOpen(ConnOf(open), 'A');
  Manual(open);
  SQLHANDLE unopened = NewDbc(env);
  ConnOf(unopened)->errorNumber = 0;
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Commit), 1);
  EXPECT_EQ(EnvOf(env)->errorNumber, ERR_NOT_CONNECTED);
  EXPECT_EQ(ConnOf(unopened)->errorNumber, ERR_NONE);  // its own number is kept
  EXPECT_EQ(ConnOf(open)->errorNumber, ERR_NONE);
}

// The list order is second, first, so second gets the failure with a message and first the one
// after it. The environment ends with the number of the last failure, ERR_COMPLETED_WITH_WARNING,
// while the message stays on the connection it came from.
TEST_F(ConnTest, EnvironmentLoopKeepsTheLastFailure) {
  SQLHANDLE env = NewEnv();
  SQLHANDLE first = NewDbc(env);
  ConnOpen(ConnOf(first), 'A');
  Manual(first);
  SQLHANDLE second = NewDbc(env);  // listed first
  ConnOpen(ConnOf(second), 'A');
  Manual(second);
  fake_.FailAt(AGENT_SLOT_DRV_Rollback, 1, ERR_GENERAL, "rollback failed");
  fake_.FailAt(AGENT_SLOT_DRV_Rollback, 2, ERR_COMPLETED_WITH_WARNING);
  // Set beforehand to show that the environment's loop leaves the connection's own error number
  // alone.
  ConnOf(first)->errorNumber = ERR_DRIVER_NOT_LOADED;
  EXPECT_EQ(SQLTransact(env, nullptr, SQL_ROLLBACK), SQL_ERROR);
  EXPECT_EQ(EnvOf(env)->errorNumber, ERR_COMPLETED_WITH_WARNING);
  EXPECT_EQ(ConnOf(first)->errorNumber, ERR_DRIVER_NOT_LOADED);
  EXPECT_EQ(Messages(ConnOf(second)).size(), 1u);
}

// As with freeing, one busy connection is enough to refuse the call for the whole environment,
// with the sequence error kept on the environment.
TEST_F(ConnTest, EnvironmentTransactionWhileAConnectionIsBusy) {
  SQLHANDLE env = NewEnv();
  SQLHANDLE dbc = NewDbc(env);
  ConnOpen(ConnOf(dbc), 'A');
  SQLRETURN inside = SQL_SUCCESS;
  g_inside = [&] { inside = SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT); };
  ASSERT_EQ(CallODBC(ce_TestInside, dbc), SQL_SUCCESS);
  EXPECT_EQ(inside, SQL_ERROR);
  EXPECT_EQ(EnvOf(env)->errorNumber, ERR_FUNCTION_SEQUENCE);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Commit), 0);
}

// The trace line is written before the type is checked, and whatever is not a commit is labelled
// as a rollback. The call is then refused without reaching the agent.
TEST_F(ConnTest, UnknownCompletionTypeIsTracedAsRollback) {
  SQLHANDLE dbc = Connected();
  TraceFile trace;
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, 7), SQL_ERROR);
  EXPECT_EQ(ConnOf(dbc)->errorNumber, ERR_BAD_TRANSACTION_OP);
  EXPECT_TRUE(HasLine(trace.Finish(), "[Rollback]"));
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Rollback), 0);
}

TEST_F(ConnTest, ConnectionCommitAndItsFailure) {
  SQLHANDLE dbc = Connected();
  Manual(dbc);
  TraceFile trace;
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
  // The count of FailAt starts here, not at the first commit of the test: 1 is the next commit,
  // although one has already succeeded.
  fake_.FailAt(AGENT_SLOT_DRV_Commit, 1, ERR_GENERAL, "commit failed", "40001", 60);
  EXPECT_EQ(SQLTransact(nullptr, dbc, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(ConnOf(dbc)->errorNumber, ERR_GENERAL);
  EXPECT_EQ(Messages(ConnOf(dbc)), (std::vector<std::pair<std::string, int32_t>>{
                                       {"[Veltra Edition]commit failed[SQLSTATE:40001]", 60}}));
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Commit), 2);
  EXPECT_TRUE(HasLine(trace.Finish(), "[Commit]"));
}

// With autocommit on, commit and rollback succeed without reaching the
// agent (JDBC drivers refuse them); a closed connection still gets 08003.
TEST_F(ConnTest, AutocommitMakesEndTranANoOp) {
  SQLHANDLE env = NewEnv();
  SQLHANDLE dbc = NewDbc(env);
  ConnOpen(ConnOf(dbc), 'A');
  ASSERT_NE(ConnOf(dbc)->flags & CONN_AUTOCOMMIT, 0);
  // Both failures serve as traps: a commit or rollback that reached the agent would turn the
  // expected success into an error.
  fake_.FailAt(AGENT_SLOT_DRV_Commit, 1, ERR_GENERAL, "autocommit is on");
  fake_.FailAt(AGENT_SLOT_DRV_Rollback, 1, ERR_GENERAL, "autocommit is on");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(env, nullptr, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Commit), 0);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Rollback), 0);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, 7), SQL_ERROR);  // the type is still checked
  SQLHANDLE unopened = NewDbc(env);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, unopened, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(ConnOf(unopened)->errorNumber, ERR_NOT_CONNECTED);
}

// The statement type is accepted and does nothing, even with a connection handle. The other types
// need a handle of their own kind: a connection handle passed as an environment is invalid.
TEST_F(ConnTest, EndTranRouting) {
  SQLHANDLE env = NewEnv();
  SQLHANDLE dbc = NewDbc(env);
  ConnOpen(ConnOf(dbc), 'A');
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_STMT, dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, dbc, SQL_COMMIT), SQL_INVALID_HANDLE);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Commit), 0);
}

TEST_F(ConnTest, TransactFallsBackToTheEnvironment) {
  SQLHANDLE env = NewEnv();
  SQLHANDLE dbc = NewDbc(env);
  ConnOpen(ConnOf(dbc), 'A');
  Manual(dbc);
  SQLHANDLE other = NewDbc(env);
  ConnOpen(ConnOf(other), 'A');
  Manual(other);
  EXPECT_EQ(SQLTransact(env, nullptr, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Commit), 2);
  // A handle that no longer resolves counts like a null one, so SQLTransact turns to the
  // environment. Its two connections are committed again, which takes the count from 2 to 4.
  SQLHANDLE stale = NewDbc(NewEnv());
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, stale), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(env, stale, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Commit), 4);
}

}  // namespace
