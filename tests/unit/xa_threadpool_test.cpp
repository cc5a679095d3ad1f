// The worker-thread layer over the fake agent, no JVM: which thread runs
// each proxied slot in each state of a connection, what a stopped worker
// answers, that submitters blocked on a stopping worker come back, and the
// worker's life over XA opens and the disconnect.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "drv_jdbc/agent_ops.h"
#include "platform/plat_proc.h"
#include "tests/support/fake_agent.h"
#include "util/errnums.h"
#include "util/xa_defs.h"
#include "xa/threadpool.h"

namespace {

using namespace std::chrono_literals;

// The worker-holder fields of the fake's connections, kept by the test the
// way the agent keeps them in its connection records.
std::mutex g_fieldsMutex;
// Global, so it outlives each fixture and its fake. Connect therefore resets the entry of every
// connection it makes; otherwise a handle number used again by a later test could still show a
// pool from an earlier one.
std::map<uint32_t, void *> g_fields;

// Returns the address of the field rather than its value, so that the layer can store a pool
// through it. std::map nodes do not move, so the address stays valid while other connections are
// added. The mutex covers the map lookup, not later reads or writes through the returned pointer.
// A handle the current fake does not know gives nullptr and adds no entry.
void **FakeConnField(uint32_t conn) {
  if (FakeAgent::current() == nullptr || FakeAgent::current()->Conn(conn) == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_fieldsMutex);
  return &g_fields[conn];
}

// A statement has no field of its own: it resolves to its connection's field, so all statements of
// one connection share that connection's pool.
void **FakeStmtField(uint32_t stmt) {
  const FakeStmtRecord *rec = FakeAgent::current() != nullptr ? FakeAgent::current()->Stmt(stmt) : nullptr;
  return rec != nullptr ? FakeConnField(rec->conn) : nullptr;
}

// Linux lists each live thread of the process as a directory under /proc/self/task, named by
// kernel thread id. The ids passed in must therefore be kernel ids, not pthread handles.
bool ThreadAlive(uint32_t tid) {
  struct stat st{};
  return stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &st) == 0;
}

// Waits up to two seconds for a thread to leave the process.
bool ThreadGone(uint32_t tid) {
  // 200 rounds of 10 ms make up the two seconds. A thread's directory can outlast a join for a
  // moment, so a single look right after a stop could still find it.
  for (int i = 0; i < 200 && ThreadAlive(tid); ++i) std::this_thread::sleep_for(10ms);
  return !ThreadAlive(tid);
}

// Each test gets a new fake agent with the layer installed over it. Calls go in through ops_, and
// the hooks on the fake note which thread each call arrives on.
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JDBC_LibReady = 1;
    // Static, because the layer is handed a pointer to it and uses it after SetUp has returned.
    static const TplRecordAccess kAccess = {FakeConnField, FakeStmtField};
    TPL_SetRecordAccess(&kAccess);
    // The holder starts with the fake's own table. The install swaps in the layer's table, so ops_
    // may be read from the holder only afterwards; read earlier, it would bypass the layer.
    holder_ = AgentHolder{AGH_THREAD_SAFE, &fake_.ops()};
    ASSERT_EQ(TPL_InstallChecked(&holder_), 0);
    ASSERT_EQ(holder_.table, TPL_LayerTable());
    ops_ = holder_.table;
    // The JDBC agent's answers: no worker kept over an XA open, stopped by
    // forced termination.
    fake_.SetInfo(AGENT_KEEP_WORKER, 0);
    // This answer shows up as noStopEvent == 1 in the workers an open creates, which
    // StoppedWorkerAnswersWithoutRunningTheCall checks.
    fake_.SetInfo(AGENT_WORKER_SEMAPHORE_ONLY, 1);
    for (const AgentSlot slot : {AGENT_SLOT_DRV_Disconnect, AGENT_SLOT_DRV_Prepare, AGENT_SLOT_DRV_XaStart,
                                 AGENT_SLOT_DRV_XaOpen, AGENT_SLOT_DRV_XaClose, AGENT_SLOT_DRV_AllocStmt}) {
      // The hook runs on whichever thread reaches the fake, possibly a worker, hence the lock.
      // kProceed lets the fake carry on with its normal answer after the thread is noted.
      fake_.SetHook(slot, [this, slot](uint32_t) {
        std::lock_guard<std::mutex> lock(threadsMutex_);
        threads_[slot].push_back(plat_ThreadId());
        return FakeAgent::kProceed;
      });
    }
    const AgentServerArgs args{nullptr, nullptr, nullptr};
    ASSERT_EQ(ops_->DRV_AllocServer(&args, &server_), 0);
  }
  void TearDown() override {
    TPL_SetRecordAccess(nullptr);
    JDBC_LibReady = 0;
  }

  // A new connection with one statement.
  void Connect(uint32_t *conn, uint32_t *stmt) {
    // The connect itself creates no pool: the field stays null until an XA open, which is the "no
    // pool" state of the tests.
    const AgentConnectRequest request{};
    ASSERT_EQ(ops_->DRV_Connect(server_, &request, conn), 0);
    {
      std::lock_guard<std::mutex> lock(g_fieldsMutex);
      g_fields[*conn] = nullptr;  // a new record's field, as the agent's connect leaves it
    }
    ASSERT_EQ(ops_->DRV_AllocStmt(*conn, stmt), 0);
  }
  // Reads the field without a null check, so conn must be a connection the current fake still
  // knows. The result is nullptr before the first XA open.
  ThreadPool *Pool(uint32_t conn) { return static_cast<ThreadPool *>(*FakeConnField(conn)); }
  // Id of the thread that made the latest hooked call of slot, or 0 if there was none. Only slots
  // given a hook are recorded.
  uint32_t LastThread(AgentSlot slot) {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    return threads_[slot].empty() ? 0 : threads_[slot].back();
  }
  int Calls(AgentSlot slot) {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    return static_cast<int>(threads_[slot].size());
  }
  // Gives 0 both without a pool and with a pool that has no worker, so callers can use 0 for "no
  // worker".
  uint32_t WorkerId(uint32_t conn) {
    ThreadPool *pool = Pool(conn);
    WorkerThread *worker = pool != nullptr ? pool->worker.load() : nullptr;
    return worker != nullptr ? worker->thread.threadId : 0;
  }

  FakeAgent fake_;
  AgentHolder holder_{};
  const AgentOps *ops_ = nullptr;
  uint32_t server_ = 0;
  std::mutex threadsMutex_;
  std::map<int32_t, std::vector<uint32_t>> threads_;
  // One byte of global transaction id, 'g', followed by one byte of branch qualifier, 'b',
  // matching the two lengths of 1.
  XID xid_{1, 1, 1, {'g', 'b'}};
};

// Inactive means opened, with a worker but the XA flag off. AfterClose has the same worker and
// flag, but reaches them through an active phase and a close.
enum class ConnState { NoPool, Inactive, Active, AfterClose };
enum class Where { Caller, Worker, NotCalled };

// One expected call: the slot, the thread the fake must see it on, and the result the caller must
// get back.
struct SlotCase {
  AgentSlot slot;
  Where where;
  int result;
};

struct StateRow {
  const char *name;
  ConnState state;
  std::vector<SlotCase> cases;  // in order; the disconnect last
};

// The table shows the routing rule. Prepare moves to the worker only while the XA flag is on,
// whereas XaStart goes to the worker as soon as one exists, even with the flag off. Disconnect
// runs on the caller in all four states, and the worker is gone after it.
TEST_F(LayerTest, EachStateRunsEachSlotOnItsThread) {
  const std::vector<StateRow> rows = {
      {"no pool", ConnState::NoPool,
       {{AGENT_SLOT_DRV_Prepare, Where::Caller, 0},
        {AGENT_SLOT_DRV_ParamData, Where::NotCalled, ERR_NOT_CAPABLE},
        {AGENT_SLOT_DRV_XaStart, Where::NotCalled, XAER_INVAL},
        {AGENT_SLOT_DRV_Disconnect, Where::Caller, 0}}},
      {"inactive", ConnState::Inactive,
       {{AGENT_SLOT_DRV_Prepare, Where::Caller, 0},
        {AGENT_SLOT_DRV_ParamData, Where::NotCalled, ERR_NOT_CAPABLE},
        {AGENT_SLOT_DRV_XaStart, Where::Worker, XA_OK},
        {AGENT_SLOT_DRV_Disconnect, Where::Caller, 0}}},
      {"active", ConnState::Active,
       {{AGENT_SLOT_DRV_Prepare, Where::Worker, 0},
        {AGENT_SLOT_DRV_ParamData, Where::NotCalled, ERR_NOT_CAPABLE},
        {AGENT_SLOT_DRV_XaStart, Where::Worker, XA_OK},
        {AGENT_SLOT_DRV_Disconnect, Where::Caller, 0}}},
      {"after close", ConnState::AfterClose,
       {{AGENT_SLOT_DRV_Prepare, Where::Caller, 0},
        {AGENT_SLOT_DRV_ParamData, Where::NotCalled, ERR_NOT_CAPABLE},
        {AGENT_SLOT_DRV_XaStart, Where::Worker, XA_OK},
        {AGENT_SLOT_DRV_Disconnect, Where::Caller, 0}}},
  };
  const uint32_t self = plat_ThreadId();
  for (const StateRow &row : rows) {
    SCOPED_TRACE(row.name);
    uint32_t conn = 0, stmt = 0;
    Connect(&conn, &stmt);
    uint32_t worker = 0;
    if (row.state != ConnState::NoPool) {
      // The open creates the pool and its worker, so the worker's id can be read only after it
      // returns.
      ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 0, 0), XA_OK);
      worker = WorkerId(conn);
      ASSERT_NE(worker, 0u);
      EXPECT_EQ(LastThread(AGENT_SLOT_DRV_XaOpen), worker);  // the open itself runs on the worker
      EXPECT_NE(worker, self);
    }
    if (row.state == ConnState::Active || row.state == ConnState::AfterClose) {
      // The fake does not set the flag itself, so the test does it by hand. Without this step the
      // row would stay in the inactive state and Prepare would run on the caller.
      ASSERT_EQ(TP_SetXaActive(Pool(conn), 1), 0);  // what a successful agent open does
    }
    if (row.state == ConnState::AfterClose) {
      ASSERT_EQ(ops_->DRV_XaClose(conn, "", 0, 0), XA_OK);
      EXPECT_EQ(LastThread(AGENT_SLOT_DRV_XaClose), worker);
      ASSERT_EQ(TP_SetXaActive(Pool(conn), 0), 0);  // what a successful agent close does
    }
    for (const SlotCase &c : row.cases) {
      SCOPED_TRACE(agent_SlotName(c.slot));
      // The recorded calls pile up over all rows, so each case compares against the count taken
      // just before its own call.
      const int before = Calls(c.slot);
      int result = -1000;
      switch (c.slot) {
        case AGENT_SLOT_DRV_Prepare:
          result = ops_->DRV_Prepare(stmt, "SELECT 1");
          break;
        case AGENT_SLOT_DRV_ParamData: {
          uint16_t item = 0;
          int32_t r = 0;
          void *statuses = nullptr;
          result = ops_->DRV_ParamData(stmt, &item, &r, &statuses, 0);
          break;
        }
        case AGENT_SLOT_DRV_XaStart:
          result = ops_->DRV_XaStart(conn, &xid_, 0, TMNOFLAGS);
          break;
        case AGENT_SLOT_DRV_Disconnect:
          result = ops_->DRV_Disconnect(conn);
          break;
        default:
          FAIL();
      }
      EXPECT_EQ(result, c.result);
      switch (c.where) {
        case Where::NotCalled:
          EXPECT_EQ(Calls(c.slot), before);
          break;
        case Where::Caller:
          EXPECT_EQ(Calls(c.slot), before + 1);
          EXPECT_EQ(LastThread(c.slot), self);
          break;
        case Where::Worker:
          EXPECT_EQ(Calls(c.slot), before + 1);
          EXPECT_EQ(LastThread(c.slot), worker);
          break;
      }
    }
    // The disconnect ended the worker.
    if (worker != 0) {
      EXPECT_TRUE(ThreadGone(worker));
    }
  }
}

TEST_F(LayerTest, UnknownHandlesAndMissingPoolsCallNothing) {
  uint32_t conn = 0, stmt = 0;
  Connect(&conn, &stmt);
  // Drops the connect and the statement allocation from the fake's log, so that the empty log
  // checked below speaks only for the calls in between.
  fake_.ClearCalls();
  // A handle the fake never gave out finds no field. Ordinary slots then answer ERR_BAD_ARGUMENT,
  // while XA slots answer XAER_INVAL, a code from the XA interface's own range.
  EXPECT_EQ(ops_->DRV_Prepare(0x0DBC0001, "SELECT 1"), ERR_BAD_ARGUMENT);
  EXPECT_EQ(ops_->DRV_AllocStmt(0x0DBC0001, &stmt), ERR_BAD_ARGUMENT);
  EXPECT_EQ(ops_->DRV_Disconnect(0x0DBC0001), ERR_BAD_ARGUMENT);
  EXPECT_EQ(ops_->DRV_XaCommit(0x0DBC0001, &xid_, 0, 0), XAER_INVAL);
  EXPECT_EQ(ops_->DRV_XaOpen(0x0DBC0001, 1, "", 0, 0), XAER_INVAL);
  EXPECT_EQ(ops_->DRV_XaCommit(conn, &xid_, 0, 0), XAER_INVAL);  // never opened
  EXPECT_TRUE(fake_.calls().empty());
  EXPECT_EQ(ops_->DRV_Disconnect(conn), 0);
}

TEST_F(LayerTest, StoppedWorkerAnswersWithoutRunningTheCall) {
  uint32_t conn = 0, stmt = 0;
  Connect(&conn, &stmt);
  ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 0, 0), XA_OK);
  ASSERT_EQ(TP_SetXaActive(Pool(conn), 1), 0);
  WorkerThread *worker = Pool(conn)->worker.load();
  ASSERT_EQ(worker->noStopEvent.load(), 1);  // the agent's answer to 0x22010018
  const uint32_t tid = worker->thread.threadId;
  // Ends the thread behind the pool's back: the pool still points at the worker and the XA flag is
  // still on, so the calls below are routed to a thread that no longer runs. The join makes sure
  // it has ended before the first of them.
  ASSERT_EQ(THR_Terminate(&worker->thread, 0), 1);
  ASSERT_EQ(THR_Join(&worker->thread), 1);
  const int starts = Calls(AGENT_SLOT_DRV_XaStart), prepares = Calls(AGENT_SLOT_DRV_Prepare);
  // The same dead worker is reported in the slot's own terms: XAER_RMERR from an XA slot,
  // ERR_WORKER_ASSIGN from the others.
  EXPECT_EQ(ops_->DRV_XaStart(conn, &xid_, 0, 0), XAER_RMERR);
  EXPECT_EQ(ops_->DRV_Prepare(stmt, "SELECT 1"), ERR_WORKER_ASSIGN);
  uint32_t another = 0;
  EXPECT_EQ(ops_->DRV_AllocStmt(conn, &another), ERR_WORKER_ASSIGN);
  EXPECT_EQ(Calls(AGENT_SLOT_DRV_XaStart), starts);
  EXPECT_EQ(Calls(AGENT_SLOT_DRV_Prepare), prepares);
  // Still succeeds, since the disconnect runs on the caller and does not need the worker to take a
  // task.
  EXPECT_EQ(ops_->DRV_Disconnect(conn), 0);
  EXPECT_TRUE(ThreadGone(tid));
}

TEST_F(LayerTest, ReplacingOpenStartsANewWorkerOutsideXaMode) {
  uint32_t conn = 0, stmt = 0;
  Connect(&conn, &stmt);
  int activeAtOpen = -1;
  // Notes the thread as the fixture's hook does, because LastThread is used below, and also
  // samples the XA flag while the open is running.
  fake_.SetHook(AGENT_SLOT_DRV_XaOpen, [&](uint32_t c) {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    threads_[AGENT_SLOT_DRV_XaOpen].push_back(plat_ThreadId());
    activeAtOpen = TP_IsXaActive(Pool(c));
    return FakeAgent::kProceed;
  });
  ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 0, 0), XA_OK);
  ThreadPool *first = Pool(conn);
  const uint32_t firstWorker = WorkerId(conn);
  ASSERT_EQ(TP_SetXaActive(first, 1), 0);
  // Taken after the first open. The same count after the second open shows that the new worker got
  // its settings without further questions to the agent.
  const int asked = fake_.CallCount(AGENT_SLOT_DRV_GetInfo);
  EXPECT_EQ(asked, 2);  // keep, then the semaphore-only wait

  ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 0, 0), XA_OK);
  const uint32_t secondWorker = WorkerId(conn);
  EXPECT_NE(secondWorker, firstWorker);
  EXPECT_EQ(LastThread(AGENT_SLOT_DRV_XaOpen), secondWorker);
  // The flag was set to 1 before the second open, so 0 here means it was already cleared when the
  // agent's open ran, not only after it returned.
  EXPECT_EQ(activeAtOpen, 0);
  EXPECT_EQ(TP_IsXaActive(Pool(conn)), 0);
  EXPECT_EQ(Pool(conn)->keep.load(), 0);
  EXPECT_EQ(Pool(conn)->worker.load()->noStopEvent.load(), 1);  // taken over, not asked again
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_GetInfo), asked);
  EXPECT_TRUE(ThreadGone(firstWorker));
  EXPECT_EQ(ops_->DRV_Disconnect(conn), 0);
  EXPECT_TRUE(ThreadGone(secondWorker));
}

// With the keep answer at 1, a second open reuses the worker instead of replacing it.
TEST_F(LayerTest, KeptPoolKeepsItsWorkerAndFailedDisconnectKeepsIt) {
  fake_.SetInfo(AGENT_KEEP_WORKER, 1);
  fake_.SetInfo(AGENT_WORKER_SEMAPHORE_ONLY, 0);  // stopped through its stop event
  uint32_t conn = 0, stmt = 0;
  Connect(&conn, &stmt);
  ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 0, 0), XA_OK);
  const uint32_t worker = WorkerId(conn);
  ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 0, 0), XA_OK);
  EXPECT_EQ(WorkerId(conn), worker);
  // Makes the next disconnect fail once. The worker must survive that, because the connection
  // stays usable: XaStart still runs on it, and the second disconnect succeeds and ends it.
  fake_.FailAt(AGENT_SLOT_DRV_Disconnect, 1, ERR_GENERAL);
  EXPECT_EQ(ops_->DRV_Disconnect(conn), ERR_GENERAL);
  EXPECT_TRUE(ThreadAlive(worker));
  EXPECT_EQ(ops_->DRV_XaStart(conn, &xid_, 0, 0), XA_OK);
  EXPECT_EQ(LastThread(AGENT_SLOT_DRV_XaStart), worker);
  EXPECT_EQ(ops_->DRV_Disconnect(conn), 0);
  EXPECT_TRUE(ThreadGone(worker));
}

TEST(ThreadPoolTest, XaActiveFlag) {
  EXPECT_EQ(TP_SetXaActive(nullptr, 1), ERR_BAD_ARGUMENT);
  EXPECT_EQ(TP_IsXaActive(nullptr), 0);
  ThreadPool *pool = TP_Create(0);  // a pool without a worker
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->worker.load(), nullptr);
  EXPECT_EQ(pool->keep.load(), 1);
  EXPECT_EQ(TP_IsXaActive(pool), 0);
  // Any nonzero value is stored as 1, so 5 reads back as 1.
  EXPECT_EQ(TP_SetXaActive(pool, 5), 0);
  EXPECT_EQ(pool->xaActive.load(), 1);
  EXPECT_EQ(TP_SetXaActive(pool, 0), 0);
  EXPECT_EQ(TP_IsXaActive(pool), 0);
  int runs = 0;
  // The task would return 1 if it ran, so a result of 0 together with runs == 0 shows that a pool
  // without a worker does not run the task, not even on the caller.
  EXPECT_EQ(TP_RunTask(pool, [](void *n) { return ++*static_cast<int *>(n); }, &runs), 0);
  EXPECT_EQ(runs, 0);
  TP_Free(pool);
}

// A refused install must leave the holder as it was, with the lower table still in place.
TEST(ThreadPoolTest, InstallRefusesHolderWithoutFlags) {
  AgentOps lower{};
  AgentHolder holder{0, &lower};
  EXPECT_EQ(TPL_InstallChecked(&holder), ERR_NOT_CAPABLE);
  EXPECT_EQ(holder.table, &lower);
}

// Registration stacks the layer last, and the agent reaches a connection's
// pool only through the hooks the layer installs.
TEST(ThreadPoolTest, RegistrationStacksTheLayerAndTheAgentReachesThePool) {
  // Must come before JDBC_RegisterAgent, which builds the table into the empty holder and puts the
  // registered layer on top.
  TPL_Register();
  AgentHolder holder{};
  ASSERT_EQ(JDBC_RegisterAgent(&holder), 0);
  EXPECT_EQ(holder.table, TPL_LayerTable());
  ThreadPool *pool = TP_Create(0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(JDBC_PoolSetXaActive(pool, 3), 0);
  EXPECT_EQ(JDBC_PoolIsXaActive(pool), 1);
  EXPECT_EQ(JDBC_PoolSetXaActive(nullptr, 1), ERR_BAD_ARGUMENT);
  // Removes both effects of TPL_Register: the next registration gets a table without the layer,
  // and the flag query no longer reaches the pool, although the pool's flag is still 1.
  JDBC_SetWorkerHooks(nullptr);
  AgentHolder bare{};
  ASSERT_EQ(JDBC_RegisterAgent(&bare), 0);
  EXPECT_NE(bare.table, TPL_LayerTable());
  EXPECT_EQ(JDBC_PoolIsXaActive(pool), 0);  // without the layer no connection is in XA mode
  TP_Free(pool);
}

// Submitters blocked on a worker that is being stopped: the task the worker
// has taken runs to its end, every other submitter returns 0 without its
// task running, whether the worker is stopped by its event or by forced
// termination.
class BlockedSubmitters : public ::testing::TestWithParam<int32_t> {};

// Shared between the test and the tasks on the worker, hence the atomics. entered tells that the
// worker has taken the task, open lets it finish, and runs counts finished tasks.
struct Gate {
  std::atomic<int> entered{0};
  std::atomic<bool> open{false};
  std::atomic<int> runs{0};
};

// Holds the worker busy until the test opens the gate, so that further submitters have to wait
// behind it.
int BlockingTask(void *arg) {
  auto *gate = static_cast<Gate *>(arg);
  gate->entered.store(1);
  while (!gate->open.load()) std::this_thread::sleep_for(1ms);
  gate->runs.fetch_add(1);
  return 0;
}

int CountingTask(void *arg) {
  static_cast<Gate *>(arg)->runs.fetch_add(1);
  return 0;
}

TEST_P(BlockedSubmitters, ReturnWhenTheWorkerStops) {
  auto *worker = new WorkerThread();
  ASSERT_EQ(WT_Init(worker), 1);
  worker->noStopEvent.store(GetParam());
  Gate first, others;
  // Runs on its own thread because WT_Submit does not return until the task is over, and the task
  // waits for the gate.
  auto holder = std::async(std::launch::async, [&] { return WT_Submit(worker, BlockingTask, &first); });
  while (first.entered.load() == 0) std::this_thread::sleep_for(1ms);
  std::vector<std::future<int>> waiting;
  for (int i = 0; i < 3; ++i)
    waiting.push_back(std::async(std::launch::async, [&] { return WT_Submit(worker, CountingTask, &others); }));
  while (worker->channel.inFlight.load() < 4) std::this_thread::sleep_for(1ms);
  // The stop must begin while the first task still holds the worker. Were the gate opened first,
  // the worker could take one of the waiting tasks and others.runs would not stay 0.
  auto stopper = std::async(std::launch::async, [&] { WT_Stop(worker); });
  // Nothing signals that WT_Stop is under way, so the pause gives it time to get there before the
  // gate opens.
  std::this_thread::sleep_for(50ms);
  first.open.store(true);
  ASSERT_EQ(holder.wait_for(5s), std::future_status::ready);
  // BlockingTask returns 0, so this 1 is not the task's result but the submit's word that the task
  // was run.
  EXPECT_EQ(holder.get(), 1);
  for (auto &f : waiting) {
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(f.get(), 0);
  }
  ASSERT_EQ(stopper.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(first.runs.load(), 1);
  EXPECT_EQ(others.runs.load(), 0);
  // Only after the stopper and all four submitters have returned, since each of them uses the
  // worker.
  delete worker;
}

// Parameter 0 stops the worker by its event and 1 by forced termination; the lambda turns these
// into the test name suffixes StopEvent and Terminated.
INSTANTIATE_TEST_SUITE_P(StopKinds, BlockedSubmitters, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t> &info) {
                           return info.param != 0 ? std::string("Terminated") : std::string("StopEvent");
                         });

// A task that queued another one on its own worker would wait for a thread that is itself busy
// waiting. Running the inner task at once on the same thread avoids that, and the 1 it returns
// comes out through both TP_RunTask calls.
TEST(ThreadPoolTest, TaskOnTheWorkerRunsInline) {
  ThreadPool *pool = TP_Create(1);
  ASSERT_NE(pool, nullptr);
  struct Nested {
    ThreadPool *pool;
    int inner = 0;
  } nested{pool};
  auto outer = [](void *arg) {
    auto *n = static_cast<Nested *>(arg);
    return TP_RunTask(n->pool, [](void *inner) { return *static_cast<int *>(inner) = 1; }, &n->inner);
  };
  EXPECT_EQ(TP_RunTask(pool, outer, &nested), 1);
  EXPECT_EQ(nested.inner, 1);
  TP_Free(pool);
}

}  // namespace
