// The call frame driven through test descriptors: refusal before start-up,
// handle validation, the one-call-per-connection rule across threads, the
// process-wide call lock, clearing of diagnostics, a connection freed by its
// own handler, the failover rule and the trace lines.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "odbc/entry/call_entries.h"
#include "odbc/entry/call_frame.h"
#include "platform/plat_proc.h"
#include "tests/unit/trace_file.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

// --- Test handlers and descriptors -------------------------------------------

int g_runs = 0;                      // handlers run so far
// SetUp puts it back to -1, so a handler that never ran can be told from one that saw error 0.
int32_t g_seenError = -1;            // pending error the handler saw
// Compared with null only and never followed, since the messages may have been freed by the time a
// test looks.
DiagMessage *g_seenMessages = nullptr;  // queue head the handler saw

// Takes its snapshot inside the handler, so it shows the diagnostics as the frame left them before
// the call proper, not as they are afterwards. One template serves all four handle kinds.
template <typename Object>
SQLRETURN Record(Object *object) {
  ++g_runs;
  g_seenError = object->errorNumber;
  g_seenMessages = object->messages;
  return SQL_SUCCESS;
}

// Hands its argument back as the result, which lets a test choose the code the frame has to trace
// or pass to the failover check.
SQLRETURN ReturnCode(OdbcStmt *, SQLSMALLINT code) {
  ++g_runs;
  return code;
}

// The same for a connection handle, so that the failover check can be seen to receive HK_DBC.
SQLRETURN ReturnCodeConn(OdbcConn *, SQLSMALLINT code) {
  ++g_runs;
  return code;
}

// Belongs to an entry without an input handle: the frame has nothing to look up and passes just
// the output argument.
SQLRETURN NoHandle(SQLHENV *out) {
  ++g_runs;
  *out = nullptr;
  return SQL_SUCCESS;
}

// Does nothing, because only the trace line is of interest. The parameters mix pointer, signed,
// unsigned and narrow types to exercise the formatting of each.
SQLRETURN Traced(OdbcStmt *, SQLCHAR *, SQLINTEGER, SQLLEN, SQLUSMALLINT, char) { return SQL_SUCCESS; }

// Holds the calling thread inside the handler until released.
struct Hold {
  // Tells the test thread that the handler is running, so that it can check the held state without
  // sleeping or polling.
  std::binary_semaphore entered{0};
  std::binary_semaphore release{0};
};
// The handler receives only its object, so the semaphores reach it through this global. It points
// at a local of the running test: set it before the worker starts, and join the worker before that
// local goes out of scope.
Hold *g_hold = nullptr;

template <typename Object>
SQLRETURN HoldHere(Object *) {
  // Signalling has to come before blocking; the other way round, both threads would wait for each
  // other for good.
  g_hold->entered.release();
  g_hold->release.acquire();
  return SQL_SUCCESS;
}

// A connection handler that releases its own connection, as freeing a
// connection handle does.
SQLRETURN ReleaseSelf(OdbcConn *conn) {
  // The table entry and the magic number change under one hold of the handle lock, so that no
  // thread taking the lock sees one without the other.
  plat_LockEnter(&DrvHandleLock);
  HDL_Release(&DrvConnTable, conn->handle);
  conn->magic = kMagicFreed;
  plat_LockLeave(&DrvHandleLock);
  // The messages are freed here but the connection is not: the frame still needs it after the
  // handler returns and frees it then. Clearing the pointer keeps the messages from being freed
  // twice.
  DiagFreeMessages(conn->messages);
  conn->messages = nullptr;
  return SQL_SUCCESS;
}

// The number after the name is the clear flag: 1 empties the object's diagnostics before the
// handler runs, 0 keeps them. Names leave out the SQL prefix, which the trace adds, so this one
// appears as SQLTestEnv.
constexpr auto ce_TestEnv = MakeCallEntry<HK_ENV>("TestEnv", 1, 0, "", &Record<OdbcEnv>);
constexpr auto ce_TestConn = MakeCallEntry<HK_DBC>("TestConn", 1, 0, "", &Record<OdbcConn>);
constexpr auto ce_TestStmt = MakeCallEntry<HK_STMT>("TestStmt", 1, 0, "", &Record<OdbcStmt>);
// Differs from TestStmt only in its clear flag, so a pair of calls isolates the effect of that
// flag.
constexpr auto ce_TestStmtKeep = MakeCallEntry<HK_STMT>("TestStmtKeep", 0, 0, "", &Record<OdbcStmt>);
constexpr auto ce_TestDesc = MakeCallEntry<HK_DESC>("TestDesc", 1, 0, "", &Record<OdbcDesc>);
constexpr auto ce_TestHoldStmt = MakeCallEntry<HK_STMT>("TestHoldStmt", 1, 0, "", &HoldHere<OdbcStmt>);
constexpr auto ce_TestCode = MakeCallEntry<HK_STMT, SQLSMALLINT>("TestCode", 1, 0, "", &ReturnCode);
constexpr auto ce_TestCodeKeep = MakeCallEntry<HK_STMT, SQLSMALLINT>("TestCodeKeep", 0, 0, "", &ReturnCode);
constexpr auto ce_TestCodeConn = MakeCallEntry<HK_DBC, SQLSMALLINT>("TestCodeConn", 1, 0, "", &ReturnCodeConn);
constexpr auto ce_TestNoHandle = MakeCallEntry<HK_NONE, SQLHENV *>("TestNoHandle", 1, 0, "phenv=%lX", &NoHandle);
constexpr auto ce_TestReleaseSelf = MakeCallEntry<HK_DBC>("TestReleaseSelf", 1, 0, "", &ReleaseSelf);
// The format covers the first four arguments after the handle; the trailing char has no place in
// it and so must not show up in the trace.
constexpr auto ce_TestTraced = MakeCallEntry<HK_STMT, SQLCHAR *, SQLINTEGER, SQLLEN, SQLUSMALLINT, char>(
    "TestTraced", 1, 0, "szSqlStr=%lX cbSqlStr=%d cbValue=%ld fOption=%u", &Traced);
// Ten characters, repeated 25 times below to give exactly 250. The bar and the number that follow
// begin at character 251, just past the cut the trace makes.
#define TEN "0123456789"
constexpr auto ce_TestLong = MakeCallEntry<HK_STMT, SQLSMALLINT>(
    "TestLong", 1, 0, TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN
    TEN TEN TEN TEN TEN "|%d", &ReturnCode);
#undef TEN

// --- Fixture -----------------------------------------------------------------

void *H(uint32_t value) { return reinterpret_cast<void *>(static_cast<uintptr_t>(value)); }

// Puts the node at the front of the queue, so the head pointer changes with each post. Node and
// text both come from the driver's heap because DiagFreeMessages releases them later; zeroed
// memory leaves the other fields empty.
void Post(DiagMessage **queue, const char *text) {
  auto *node = static_cast<DiagMessage *>(heap_Calloc(1, sizeof(DiagMessage)));
  node->text = heap_Strdup(text);
  node->next = *queue;
  *queue = node;
}

// Builds fresh handle tables for each test and owns the objects made through the New functions
// until TearDown. Fresh tables also make handle values predictable: the first statement of a test
// gets 30000 in hexadecimal, which the trace test relies on.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seeds and tables are paired by index, so the two arrays must keep the same order.
    const uint32_t seeds[] = {kSeedEnv, kSeedConn, kSeedStmt, kSeedDesc};
    HandleTable *tables[] = {&DrvEnvTable, &DrvConnTable, &DrvStmtTable, &DrvDescTable};
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(HDL_Create(tables[i], seeds[i]), 0);
      // Worker and test threads look up handles in these tables at the same time.
      HDL_EnableLock(tables[i]);
    }
    DrvResetThreadSafe();
    // Thread-safe is the starting point because otherwise a handler parked by HoldHere would keep
    // the process-wide lock, and a call on another connection could not get through.
    SetThreadSafe(true);
    // Until this is set every call is refused, so it comes after the tables are ready.
    DrvLibInitialised = 1;
    // These globals outlive a test and would carry over its counts.
    g_runs = 0;
    g_seenError = -1;
    g_seenMessages = nullptr;
  }

  void TearDown() override {
    // Undone first, before the objects and tables behind the calls go away.
    DrvLibInitialised = 0;
    DrvResetThreadSafe();
    // A hook installed by a test may refer to that test's locals, so it must not survive into the
    // next one.
    frame_SetFailoverCheck(nullptr);
    for (OdbcEnv *env : envs_) Free(env);
    // Connections need more than the generic Free: their two locks have to be destroyed while the
    // memory is still there.
    for (OdbcConn *conn : conns_) {
      plat_LockDestroy(&conn->connLock);
      plat_LockDestroy(&conn->callLock);
      Free(conn);
    }
    for (OdbcStmt *stmt : stmts_) Free(stmt);
    for (OdbcDesc *desc : descs_) Free(desc);
    // The tables hold only pointers to the objects, which were freed one by one above.
    HDL_Destroy(&DrvEnvTable);
    HDL_Destroy(&DrvConnTable);
    HDL_Destroy(&DrvStmtTable);
    HDL_Destroy(&DrvDescTable);
  }

  // Works for every handle kind because each has a messages member; queued messages are released
  // before the object that holds their head.
  template <typename Object>
  static void Free(Object *object) {
    DiagFreeMessages(object->messages);
    heap_Free(object);
  }

  // The driver keeps its first decision on thread safety, so without the reset a second choice
  // within one test would have no effect.
  static void SetThreadSafe(bool threadSafe) {
    DrvResetThreadSafe();
    const AgentHolder holder{threadSafe ? AGH_THREAD_SAFE : 0u, nullptr};
    DrvSetThreadSafe(&holder);
  }

  // The object starts out zeroed, with no error, no messages and no busy marker, and then gets its
  // magic number and table entry. The caller stores the handle itself, because descriptors keep it
  // in a field of another name.
  template <typename Object>
  static Object *Alloc(uint32_t magic, HandleTable *table, uint32_t *handle) {
    auto *object = static_cast<Object *>(heap_Calloc(1, sizeof(Object)));
    object->magic = magic;
    EXPECT_EQ(HDL_Alloc(table, handle, object), 0);
    return object;
  }

  OdbcEnv *NewEnv() {
    OdbcEnv *env = nullptr;
    env = Alloc<OdbcEnv>(kMagicEnv, &DrvEnvTable, &envHandle_);
    env->handle = envHandle_;
    envs_.push_back(env);
    return env;
  }
  // The locks are not usable in their zeroed state and must be initialised before the first call;
  // TearDown destroys them again.
  OdbcConn *NewConn() {
    uint32_t handle = 0;
    auto *conn = Alloc<OdbcConn>(kMagicConn, &DrvConnTable, &handle);
    conn->handle = handle;
    plat_LockInit(&conn->connLock);
    plat_LockInit(&conn->callLock);
    conns_.push_back(conn);
    return conn;
  }
  // The connection given here is the one a call on the statement marks as busy.
  OdbcStmt *NewStmt(OdbcConn *conn) {
    uint32_t handle = 0;
    auto *stmt = Alloc<OdbcStmt>(kMagicStmt, &DrvStmtTable, &handle);
    stmt->handle = handle;
    stmt->conn = conn;
    stmts_.push_back(stmt);
    return stmt;
  }
  // A connection without a statement makes an explicit descriptor, a statement without a
  // connection an implicit one. For the latter the frame can reach the connection only by way of
  // the statement.
  OdbcDesc *NewDesc(OdbcConn *conn, OdbcStmt *stmt) {
    uint32_t handle = 0;
    auto *desc = Alloc<OdbcDesc>(kMagicDesc, &DrvDescTable, &handle);
    desc->handleValue = handle;
    desc->ownerConnection = conn;
    desc->ownerStatement = stmt;
    descs_.push_back(desc);
    return desc;
  }
  // The connection is freed by the frame: the fixture no longer owns it.
  void Disown(OdbcConn *conn) { std::erase(conns_, conn); }

  uint32_t envHandle_ = 0;
  std::vector<OdbcEnv *> envs_;
  std::vector<OdbcConn *> conns_;
  std::vector<OdbcStmt *> stmts_;
  std::vector<OdbcDesc *> descs_;
};

// Gives the prefix the trace puts before a call, the thread id in upper-case hexadecimal within
// brackets. It must run on the same thread as the traced call to match.
std::string Thread() {
  char text[32];
  std::snprintf(text, sizeof text, "[%lX]", static_cast<unsigned long>(plat_ThreadId()));
  return text;
}

// --- Tests -------------------------------------------------------------------

TEST_F(FrameTest, BeforeStartUpEveryCallFailsWithoutTrace) {
  OdbcStmt *stmt = NewStmt(NewConn());
  TraceFile trace;
  // Cleared only after the objects exist, so the handle is valid and start-up is the only reason
  // left for the refusal.
  DrvLibInitialised = 0;
  SQLHENV env = H(1);
  EXPECT_EQ(CallODBC(ce_TestStmt, H(stmt->handle)), SQL_ERROR);
  EXPECT_EQ(CallODBC(ce_TestNoHandle, &env), SQL_ERROR);
  EXPECT_EQ(g_runs, 0);
  EXPECT_EQ(stmt->errorNumber, ERR_NONE);
  // The trace may hold lines of its own, so the check looks for the names of the calls instead of
  // expecting an empty trace.
  for (const std::string &line : trace.Finish()) {
    EXPECT_EQ(line.find("SQLTest"), std::string::npos) << line;
  }
}

struct BadHandleCase {
  const char *name;
  // Selects the branch of the switch in the test below; the numbers in the case table must match
  // its labels.
  int which;  // what the handle value names
};
void PrintTo(const BadHandleCase &c, std::ostream *os) { *os << c.name; }

class FrameBadHandleTest : public FrameTest, public ::testing::WithParamInterface<BadHandleCase> {};

TEST_P(FrameBadHandleTest, AnswersInvalidHandle) {
  OdbcConn *conn = NewConn();
  OdbcStmt *stmt = NewStmt(conn);
  uint32_t value = 0;
  switch (GetParam().which) {
    case 0:  // a connection handle given to a statement call
      value = conn->handle;
      break;
    case 1:  // a statement handle released from its table
      value = stmt->handle;
      // The object itself stays alive and is freed by the fixture; only the lookup may fail here.
      HDL_Release(&DrvStmtTable, stmt->handle);
      break;
    case 2:  // the object's magic number says freed
      value = stmt->handle;
      // The handle still resolves to an object this time, so the refusal has to come from the
      // check of the magic number.
      stmt->magic = kMagicFreed;
      break;
    case 3:  // a statement table entry holding a connection
      // The lookup succeeds and finds a live object, but its magic number is a connection's. The
      // frame must therefore compare with the kind it expects and not merely rule out freed
      // objects.
      ASSERT_EQ(HDL_Alloc(&DrvStmtTable, &value, conn), 0);
      break;
    default:  // never issued
      value = 0x00030077;
      break;
  }
  EXPECT_EQ(CallODBC(ce_TestStmt, H(value)), SQL_INVALID_HANDLE);
  EXPECT_EQ(g_runs, 0);
  // A refused call must not leave the connection marked as busy, or later calls on it would be
  // refused as well.
  EXPECT_EQ(conn->busy, nullptr);
}

const BadHandleCase kBadHandleCases[] = {
    {"wrongKind", 0}, {"released", 1}, {"freedMagic", 2}, {"otherMagic", 3}, {"neverIssued", 4},
};
INSTANTIATE_TEST_SUITE_P(Handles, FrameBadHandleTest, ::testing::ValuesIn(kBadHandleCases),
                         [](const auto &info) { return std::string(info.param.name); });

// While a statement call is held on one thread, calls on the same connection
// are refused and calls on another connection are served.
TEST_F(FrameTest, BusyConnectionRefusesOtherCallsOnIt) {
  OdbcConn *conn = NewConn();
  OdbcStmt *running = NewStmt(conn);
  OdbcStmt *sibling = NewStmt(conn);
  OdbcDesc *explicitDesc = NewDesc(conn, nullptr);
  OdbcDesc *implicitDesc = NewDesc(nullptr, sibling);
  OdbcConn *otherConn = NewConn();
  OdbcStmt *otherStmt = NewStmt(otherConn);
  // With a message already queued, a refused call that wrongly cleared the diagnostics would be
  // noticed.
  for (auto *queue : {&conn->messages, &sibling->messages, &explicitDesc->messages,
                      &implicitDesc->messages}) {
    Post(queue, "earlier failure");
  }

  Hold hold;
  g_hold = &hold;
  // Starts as an error so that the success checked at the end can come only from the held call.
  SQLRETURN heldResult = SQL_ERROR;
  std::thread worker([&] { heldResult = CallODBC(ce_TestHoldStmt, H(running->handle)); });
  // From here on the worker is known to be inside the handler, and the busy marker names the
  // statement whose call is running.
  hold.entered.acquire();
  EXPECT_EQ(conn->busy, static_cast<void *>(running));

  struct Case {
    const char *name;
    SQLRETURN result;
    int32_t error;
    // The entries have different types, so each call is wrapped; the two accessors read the live
    // object, before or after the call as needed.
    std::function<SQLRETURN()> call;
    std::function<int32_t()> errorOf;
    std::function<DiagMessage *()> queueOf;
  };
  // A second call on the running statement itself reports SQL_STILL_EXECUTING and sets no error.
  // Calls on the other objects of that connection fail with a function sequence error, whichever
  // way the object leads to the connection.
  const Case cases[] = {
      {"sameStatement", SQL_STILL_EXECUTING, ERR_NONE, [&] { return CallODBC(ce_TestStmt, H(running->handle)); },
       [&] { return int32_t(running->errorNumber); }, [&] { return running->messages; }},
      {"siblingStatement", SQL_ERROR, ERR_FUNCTION_SEQUENCE,
       [&] { return CallODBC(ce_TestStmt, H(sibling->handle)); },
       [&] { return int32_t(sibling->errorNumber); }, [&] { return sibling->messages; }},
      {"explicitDescriptor", SQL_ERROR, ERR_FUNCTION_SEQUENCE,
       [&] { return CallODBC(ce_TestDesc, H(explicitDesc->handleValue)); },
       [&] { return int32_t(explicitDesc->errorNumber); }, [&] { return explicitDesc->messages; }},
      {"implicitDescriptor", SQL_ERROR, ERR_FUNCTION_SEQUENCE,
       [&] { return CallODBC(ce_TestDesc, H(implicitDesc->handleValue)); },
       [&] { return int32_t(implicitDesc->errorNumber); }, [&] { return implicitDesc->messages; }},
      {"theConnection", SQL_ERROR, ERR_FUNCTION_SEQUENCE, [&] { return CallODBC(ce_TestConn, H(conn->handle)); },
       [&] { return int32_t(conn->errorNumber); }, [&] { return conn->messages; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the head pointer is enough: clearing the queue or putting a message in front would
    // both change it. For the running statement it is null before and after.
    DiagMessage *before = c.queueOf();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(c.errorOf(), c.error);
    EXPECT_EQ(c.queueOf(), before);  // the earlier diagnostics stay
  }
  // HoldHere does not count its run, so 0 means that none of the refused calls reached its
  // handler.
  EXPECT_EQ(g_runs, 0);
  EXPECT_EQ(CallODBC(ce_TestStmt, H(otherStmt->handle)), SQL_SUCCESS);
  EXPECT_EQ(g_runs, 1);

  hold.release.release();
  // The join has to come before heldResult is read, since the worker writes it.
  worker.join();
  EXPECT_EQ(heldResult, SQL_SUCCESS);
  EXPECT_EQ(conn->busy, nullptr);
  // The statement that was refused a moment ago is now served, and as this entry clears
  // diagnostics, the message kept until now disappears.
  EXPECT_EQ(CallODBC(ce_TestStmt, H(sibling->handle)), SQL_SUCCESS);
  EXPECT_EQ(sibling->messages, nullptr);
}

struct ProcessLockCase {
  const char *name;
  bool threadSafe;
  bool lockHeld;
};
void PrintTo(const ProcessLockCase &c, std::ostream *os) { *os << c.name; }

class FrameProcessLockTest : public FrameTest,
                             public ::testing::WithParamInterface<ProcessLockCase> {};

// For an agent that is not thread-safe the frame holds DrvCallLock while a handler runs, which
// serialises calls even across connections; for a thread-safe agent it leaves the lock alone.
TEST_P(FrameProcessLockTest, HeldAroundHandlersOnlyForAgentsNotThreadSafe) {
  SetThreadSafe(GetParam().threadSafe);
  OdbcStmt *stmt = NewStmt(NewConn());
  Hold hold;
  g_hold = &hold;
  std::thread worker([&] { (void)CallODBC(ce_TestHoldStmt, H(stmt->handle)); });
  hold.entered.acquire();
  // Probed from the test thread while the worker sits in the handler. Trying instead of waiting is
  // essential, because a held lock is not given up before the release further down.
  const bool free = plat_LockTryEnter(&DrvCallLock);
  if (free) plat_LockLeave(&DrvCallLock);
  EXPECT_EQ(!free, GetParam().lockHeld);
  hold.release.release();
  worker.join();
  // Whatever the agent, the lock must be free once the call has returned.
  ASSERT_TRUE(plat_LockTryEnter(&DrvCallLock));
  plat_LockLeave(&DrvCallLock);
}

const ProcessLockCase kProcessLockCases[] = {
    {"threadSafeAgent", true, false},
    {"agentNotThreadSafe", false, true},
};
INSTANTIATE_TEST_SUITE_P(Agents, FrameProcessLockTest, ::testing::ValuesIn(kProcessLockCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FrameTest, FirstThreadSafetyDecisionHolds) {
  // SetUp has already made a decision, which would otherwise win over both calls below.
  DrvResetThreadSafe();
  const AgentHolder unsafe{0, nullptr};
  const AgentHolder safe{AGH_THREAD_SAFE, nullptr};
  DrvSetThreadSafe(&unsafe);
  DrvSetThreadSafe(&safe);
  // The first agent's answer stands: not thread-safe followed by thread-safe stays 0, and the
  // reverse order stays 1.
  EXPECT_EQ(DrvThreadSafe.load(), 0);
  DrvResetThreadSafe();
  DrvSetThreadSafe(&safe);
  DrvSetThreadSafe(&unsafe);
  EXPECT_EQ(DrvThreadSafe.load(), 1);
}

TEST_F(FrameTest, ClearFlagEmptiesDiagnosticsBeforeTheHandler) {
  OdbcEnv *env = NewEnv();
  OdbcStmt *stmt = NewStmt(NewConn());
  struct Case {
    const char *name;
    std::function<SQLRETURN()> call;
    // Points at the object's own queue head, so the loop can both fill it and look at it after the
    // call.
    DiagMessage **queue;
    AtomicCell<int32_t> *error;
    bool cleared;
  };
  const Case cases[] = {
      {"statementClears", [&] { return CallODBC(ce_TestStmt, H(stmt->handle)); }, &stmt->messages,
       &stmt->errorNumber, true},
      {"statementKeeps", [&] { return CallODBC(ce_TestStmtKeep, H(stmt->handle)); }, &stmt->messages,
       &stmt->errorNumber, false},
      {"environmentClears", [&] { return CallODBC(ce_TestEnv, H(env->handle)); }, &env->messages,
       &env->errorNumber, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Queue and error number are both set anew for each case, since two cases share one statement
    // and the first of them empties it.
    Post(c.queue, "queued");
    *c.error = 17;
    EXPECT_EQ(c.call(), SQL_SUCCESS);
    // Values seen inside the handler prove that the clearing happens before it runs; the queue is
    // looked at once more after the call to show that the kept message is still there.
    EXPECT_EQ(g_seenError, c.cleared ? 0 : 17);
    EXPECT_EQ(g_seenMessages == nullptr, c.cleared);
    EXPECT_EQ(*c.queue == nullptr, c.cleared);
  }
}

TEST_F(FrameTest, ConnectionReleasedByItsHandlerIsFreedAfterTheCall) {
  OdbcConn *conn = NewConn();
  Post(&conn->messages, "queued");
  int failoverCalls = 0;
  // The hook is a lambda without captures, so it reaches the local counter through a static
  // pointer. TearDown removes the hook before another test could call it.
  static int *s_calls = nullptr;
  s_calls = &failoverCalls;
  frame_SetFailoverCheck([](OdbcConn *, int32_t, SQLRETURN rc) -> SQLRETURN {
    ++*s_calls;
    return rc;
  });
  conn->failoverCallback = [](int32_t, void *, void *) -> int32_t { return 0; };
  // Copied beforehand, because the connection no longer exists after the call.
  const uint32_t value = conn->handle;
  // Without this the fixture would destroy the locks and free the memory a second time.
  Disown(conn);
  EXPECT_EQ(CallODBC(ce_TestReleaseSelf, H(value)), SQL_SUCCESS);
  EXPECT_EQ(failoverCalls, 0);
  // The freed value names nothing any more; ASan reports a leak or a use
  // after free of the connection.
  EXPECT_EQ(CallODBC(ce_TestConn, H(value)), SQL_INVALID_HANDLE);
}

struct FailoverCase {
  const char *name;
  SQLRETURN result;
  bool callback;
  bool clears;
  // Expected to be true only when the result is something other than SQL_SUCCESS, a callback is
  // set and the entry clears diagnostics.
  bool checked;
};
void PrintTo(const FailoverCase &c, std::ostream *os) { *os << c.name; }

class FrameFailoverTest : public FrameTest, public ::testing::WithParamInterface<FailoverCase> {};

// Kept outside the tests because the hooks cannot capture. The fixture does not reset it, so each
// test that uses it does so first.
struct FailoverSeen {
  int calls = 0;
  int32_t kind = 0;
  void *busy = nullptr;
};
FailoverSeen g_failover;

TEST_P(FrameFailoverTest, RunsForFailedClearingCallsWithACallback) {
  const FailoverCase &c = GetParam();
  OdbcConn *conn = NewConn();
  OdbcStmt *stmt = NewStmt(conn);
  if (c.callback) conn->failoverCallback = [](int32_t, void *, void *) -> int32_t { return 0; };
  g_failover = {};
  // Answers with a fixed code of its own, so that a failed call returning SQL_SUCCESS_WITH_INFO
  // shows that the hook's answer replaces the handler's.
  frame_SetFailoverCheck([](OdbcConn *conn, int32_t kind, SQLRETURN) -> SQLRETURN {
    ++g_failover.calls;
    g_failover.kind = kind;
    g_failover.busy = conn->busy;
    return SQL_SUCCESS_WITH_INFO;
  });
  const SQLRETURN result = c.clears ? CallODBC(ce_TestCode, H(stmt->handle), c.result)
                                    : CallODBC(ce_TestCodeKeep, H(stmt->handle), c.result);
  EXPECT_EQ(g_failover.calls, c.checked ? 1 : 0);
  EXPECT_EQ(result, c.checked ? SQL_SUCCESS_WITH_INFO : c.result);
  if (c.checked) {
    // The kind names the handle the application called with, here a statement, although the hook
    // is given the connection.
    EXPECT_EQ(g_failover.kind, HK_STMT);
    EXPECT_EQ(g_failover.busy, static_cast<void *>(stmt));  // the marker still names the call
  }
  // The marker goes only after the hook has returned, and it goes whether or not the hook ran.
  EXPECT_EQ(conn->busy, nullptr);
}

// The first three rows show that warnings and SQL_NO_DATA count as much as errors do. Each of the
// last three takes away one condition: the failing result, the callback or the clearing entry.
const FailoverCase kFailoverCases[] = {
    {"error", SQL_ERROR, true, true, true},
    {"successWithInfo", SQL_SUCCESS_WITH_INFO, true, true, true},
    {"noData", SQL_NO_DATA, true, true, true},
    {"success", SQL_SUCCESS, true, true, false},
    {"noCallback", SQL_ERROR, false, true, false},
    {"diagnosticCall", SQL_ERROR, true, false, false},
};
INSTANTIATE_TEST_SUITE_P(Results, FrameFailoverTest, ::testing::ValuesIn(kFailoverCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FrameTest, ConnectionCallsReachTheFailoverCheckWithTheirKind) {
  OdbcConn *conn = NewConn();
  conn->failoverCallback = [](int32_t, void *, void *) -> int32_t { return 0; };
  g_failover = {};
  frame_SetFailoverCheck([](OdbcConn *conn, int32_t kind, SQLRETURN rc) -> SQLRETURN {
    ++g_failover.calls;
    g_failover.kind = kind;
    g_failover.busy = conn->busy;
    return rc;
  });
  // This hook passes the result through, so the handler's SQL_ERROR comes back unchanged. For a
  // connection call the busy marker is the connection itself.
  EXPECT_EQ(CallODBC(ce_TestCodeConn, H(conn->handle), SQLSMALLINT{SQL_ERROR}), SQL_ERROR);
  EXPECT_EQ(g_failover.calls, 1);
  EXPECT_EQ(g_failover.kind, HK_DBC);
  EXPECT_EQ(g_failover.busy, static_cast<void *>(conn));
}

TEST_F(FrameTest, TraceLinesOfACall) {
  OdbcStmt *stmt = NewStmt(NewConn());
  TraceFile trace;
  SQLHENV env = H(0x5);
  // An address wider than 32 bits shows that pointers are printed in full. It is only formatted
  // and never followed.
  auto *text = reinterpret_cast<SQLCHAR *>(static_cast<uintptr_t>(0x7FEDCBA98765ULL));
  // The negative values check that signed arguments keep their sign at both widths, and 65535 that
  // an unsigned 16-bit value is not printed as -1.
  ASSERT_EQ(CallODBC(ce_TestTraced, H(stmt->handle), text, SQLINTEGER{-3}, SQLLEN{-5},
                     SQLUSMALLINT{65535}, 'A'),
            SQL_SUCCESS);
  ASSERT_EQ(CallODBC(ce_TestStmt, H(stmt->handle)), SQL_SUCCESS);
  ASSERT_EQ(CallODBC(ce_TestNoHandle, &env), SQL_SUCCESS);
  const std::vector<std::string> lines = trace.Finish();
  const std::string t = Thread();
  char envArg[64];
  // The trace shows the address of the output argument, not the handle value stored there, so the
  // expected text has to be built at run time.
  std::snprintf(envArg, sizeof envArg, "phenv=%lX", static_cast<unsigned long>(
                                                        reinterpret_cast<uintptr_t>(&env)));
  // Each call writes an empty line, its name with the handle, its arguments and its result. An
  // empty format leaves out the argument line, as for TestStmt, and an entry without a handle
  // leaves out the hStmt part.
  const std::vector<std::string> expected = {
      "",
      t + " SQLTestTraced hStmt=30000",
      "szSqlStr=7FEDCBA98765 cbSqlStr=-3 cbValue=-5 fOption=65535",
      t + " SQLTestTraced: returning SQL_SUCCESS",
      "",
      t + " SQLTestStmt hStmt=30000",
      t + " SQLTestStmt: returning SQL_SUCCESS",
      "",
      t + " SQLTestNoHandle",
      envArg,
      t + " SQLTestNoHandle: returning SQL_SUCCESS",
  };
  // The trace's own header and footer lines surround the calls' lines.
  size_t first = 0;
  while (first < lines.size() && lines[first] != expected[1]) ++first;
  // The search stops at the first call's name line, and the empty line expected before it is one
  // earlier. At position 0 the unsigned subtraction below would wrap around.
  ASSERT_GT(first, 0u);
  // Also covers a name line that was not found: first then equals the number of lines, and the 11
  // expected lines cannot fit behind it.
  ASSERT_LE(first - 1 + expected.size(), lines.size());
  const std::vector<std::string> tail(lines.begin() + static_cast<long>(first - 1),
                                      lines.begin() + static_cast<long>(first - 1 + expected.size()));
  EXPECT_EQ(tail, expected);
}

TEST_F(FrameTest, TraceNamesEveryResult) {
  OdbcStmt *stmt = NewStmt(NewConn());
  struct Case {
    SQLSMALLINT result;
    const char *name;
  };
  // The traced names are not all the constants' own: SQL_NO_DATA appears as NO_DATA_FOUND, and 7
  // stands for a code the trace has no name for.
  const Case cases[] = {
      {SQL_SUCCESS, "SUCCESS"},
      {SQL_SUCCESS_WITH_INFO, "SUCCESS_WITH_INFO"},
      {SQL_STILL_EXECUTING, "STILL_EXECUTING"},
      {SQL_NEED_DATA, "NEED_DATA"},
      {SQL_NO_DATA, "NO_DATA_FOUND"},
      {SQL_ERROR, "ERROR"},
      {SQL_INVALID_HANDLE, "INVALID_HANDLE"},
      {7, "UNKNOWN_ERROR"},
  };
  TraceFile trace;
  // All calls run within one trace, whose lines are read only after Finish. With no failover hook
  // installed, every code comes back as the handler gave it.
  for (const Case &c : cases) EXPECT_EQ(CallODBC(ce_TestCode, H(stmt->handle), c.result), c.result);
  const std::vector<std::string> lines = trace.Finish();
  for (const Case &c : cases) {
    EXPECT_TRUE(HasLine(lines, Thread() + " SQLTestCode: returning SQL_" + c.name)) << c.name;
  }
}

TEST_F(FrameTest, TraceCutsTheArgumentLineAt250Characters) {
  OdbcStmt *stmt = NewStmt(NewConn());
  TraceFile trace;
  EXPECT_EQ(CallODBC(ce_TestLong, H(stmt->handle), SQLSMALLINT{0}), SQL_SUCCESS);
  const std::vector<std::string> lines = trace.Finish();
  // 25 rounds of ten characters reach exactly 250. The expected line ends there, without the bar
  // and the number the format adds after it.
  std::string expected;
  while (expected.size() < 250) expected += "0123456789";
  EXPECT_TRUE(HasLine(lines, expected)) << "no argument line of the first 250 characters";
}

TEST_F(FrameTest, InvalidHandleIsTracedToo) {
  TraceFile trace;
  // No statement was created, so the value resolves to nothing. Unlike a call before start-up, the
  // refusal is still traced, both on entry and on return.
  EXPECT_EQ(CallODBC(ce_TestStmt, H(0x00030042)), SQL_INVALID_HANDLE);
  const std::vector<std::string> lines = trace.Finish();
  // The handle is written in hexadecimal without leading zeros, so 0x00030042 reads 30042.
  EXPECT_TRUE(HasLine(lines, Thread() + " SQLTestStmt hStmt=30042"));
  EXPECT_TRUE(HasLine(lines, Thread() + " SQLTestStmt: returning SQL_INVALID_HANDLE"));
}

TEST(CallEntries, OnlyDiagnosticReadsAndEnvironmentAllocationKeepDiagnostics) {
  int keeping = 0;
  // Goes through the infos of the driver's real entries, not the test entries above, and looks
  // only at those whose clear flag is 0.
  for (int i = 0; i < kOdbcCallCount; ++i) {
    const CallEntryInfo *info = kOdbcCallInfos[i];
    if (info->clearDiagnostics != 0) continue;
    ++keeping;
    const std::string name = info->name;
    // A call that reads diagnostics must not empty the queue it is about to read. AllocHandle is
    // allowed only in the form without an input handle, where there is no object to clear.
    EXPECT_TRUE(name.starts_with("Error") || name.starts_with("GetDiag") ||
                (name == "AllocHandle" && info->handleKind == HK_NONE))
        << name;
  }
  // Fixes the number of such entries, so adding or removing one has to be reflected here on
  // purpose.
  EXPECT_EQ(keeping, 23);
}

}  // namespace
