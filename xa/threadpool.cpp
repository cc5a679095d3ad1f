// The worker-thread layer: worker holders, worker threads, their one-slot
// task channel, and the proxies that hand a connection's agent calls to its
// worker. See threadpool.h for the contract.
#include "xa/threadpool.h"

#include <chrono>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "drv_jdbc/agent_ops.h"
#include "platform/plat_proc.h"
#include "util/errnums.h"
#include "util/heap_ptr.h"
#include "util/hook_slot.h"
#include "util/xa_defs.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Waits, without a platform wait, until pred() holds: for a thread whose
// platform waits fail (it was asked to stop) and that must still not leave
// while a worker may touch its task.
template <typename Pred>
void PollUntil(Pred pred) {
  while (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// --- The channel ----------------------------------------------------------------

int TC_Init(TaskChannel *channel, WorkerThread *owner) {
  channel->current = nullptr;
  channel->owner = owner;
  channel->closed.store(0);
  channel->inFlight.store(0);
  channel->taskReady.handle = nullptr;
  channel->slotFree.handle = nullptr;
  channel->done.handle = nullptr;
  if (SEM_Create(&channel->taskReady, 0, 1) == nullptr || SEM_Create(&channel->slotFree, 1, 1) == nullptr ||
      EVT_Create(&channel->done, 0) == nullptr) {
    TC_Close(channel);
    return 0;
  }
  return 1;
}

void TC_Close(TaskChannel *channel) {
  SEM_Close(&channel->taskReady);
  SEM_Close(&channel->slotFree);
  EVT_Close(&channel->done);
}

// The submitter holds slotFree from its check of closed to the end of its
// task, so the worker meets at most one task it did not take when it ends:
// it closes the channel and then sets done, which wakes that submitter.
// done may also carry a stale signal (a worker that ended with nobody
// waiting, a submitter that left by polling): a wake-up counts only once the
// task has run or the channel is closed.
int TC_Submit(TaskChannel *channel, Task *task) {
  channel->inFlight.fetch_add(1);
  int ran = 0;
  if (channel->closed.load() == 0 && THR_IsRunning(&channel->owner->thread) != 0 &&
      SEM_Wait(&channel->slotFree) != 0) {
    if (channel->closed.load() == 0) {
      task->ran.store(0);
      channel->current = task;
      if (SEM_Release(&channel->taskReady) != 0) {
        auto settled = [&] { return task->ran.load() != 0 || channel->closed.load() != 0; };
        while (!settled()) {
          if (EVT_Wait(&channel->done) == 0) {
            // This thread's waits fail (it was asked to stop); the task may
            // already be the worker's, so stay until it is settled.
            PollUntil(settled);
          }
        }
        ran = task->ran.load();
      }
    }
    (void)SEM_Release(&channel->slotFree);
  }
  channel->inFlight.fetch_sub(1);
  return ran;
}

Task *TC_WaitTask(TaskChannel *channel, int32_t noStopEvent, EventRec *stopEvent) {
  if (noStopEvent != 0) return SEM_Wait(&channel->taskReady) != 0 ? channel->current : nullptr;
  WaitSet set;
  WS_Clear(&set);
  if (WS_AddEvent(&set, stopEvent) == 0 || WS_AddSemaphore(&set, &channel->taskReady) == 0) return nullptr;
  // The stop event has the lower index: with both signalled, the stop wins.
  return WS_Wait(&set, 0) == static_cast<int32_t>(WAIT_OBJECT_0 + 1) ? channel->current : nullptr;
}

void TC_Done(TaskChannel *channel, Task *task) {
  task->ran.store(1);
  // The submitter may return as soon as it sees ran: task is not touched again.
  (void)EVT_Set(&channel->done);
}

// --- The worker -----------------------------------------------------------------

int32_t WT_Main(void *argument) {
  auto *worker = static_cast<WorkerThread *>(argument);
  TaskChannel *channel = &worker->channel;
  while (Task *task = TC_WaitTask(channel, worker->noStopEvent.load(kRelaxed), &worker->stopEvent)) {
    (void)task->fn(task->arg);
    TC_Done(channel, task);
  }
  channel->closed.store(1);
  (void)EVT_Set(&channel->done);
  return 0;
}

int WT_Init(WorkerThread *worker) {
  worker->noStopEvent.store(0, kRelaxed);
  worker->thread = ThreadRec{};
  worker->stopEvent.handle = nullptr;
  if (EVT_Create(&worker->stopEvent, 0) == nullptr) return 0;
  if (TC_Init(&worker->channel, worker) == 0) {
    EVT_Close(&worker->stopEvent);
    return 0;
  }
  worker->start = ThreadStart{WT_Main, worker};
  if (THR_Start(&worker->thread, &worker->start)->handle == nullptr) {
    TC_Close(&worker->channel);
    EVT_Close(&worker->stopEvent);
    return 0;
  }
  return 1;
}

void WT_Stop(WorkerThread *worker) {
  if (worker->noStopEvent.load(kRelaxed) != 0)
    (void)THR_Terminate(&worker->thread, 0);
  else
    (void)EVT_Set(&worker->stopEvent);
  (void)THR_Join(&worker->thread);
  // The worker closed its channel on its way out: submitters still inside
  // leave at once, and none may be left when the objects go.
  worker->channel.closed.store(1);
  (void)EVT_Set(&worker->channel.done);
  PollUntil([&] { return worker->channel.inFlight.load() == 0; });
  THR_Close(&worker->thread);
  TC_Close(&worker->channel);
  EVT_Close(&worker->stopEvent);
}

int WT_Submit(WorkerThread *worker, int (*fn)(void *), void *arg) {
  Task task{fn, arg, {0}};
  return TC_Submit(&worker->channel, &task);
}

// --- The pool -------------------------------------------------------------------

int TP_Init(ThreadPool *pool, int32_t enable) {
  pool->enabled.store(enable, kRelaxed);
  pool->xaActive.store(0, kRelaxed);
  pool->keep.store(1, kRelaxed);
  pool->worker.store(nullptr, kRelaxed);
  if (enable == 0) return 0;
  HeapPtr<WorkerThread> worker = heap_New<WorkerThread>();
  if (worker == nullptr || WT_Init(worker.get()) == 0) return ERR_NO_MEMORY;
  pool->worker.store(worker.release(), kRelaxed);
  return 0;
}

ThreadPool *TP_Create(int32_t enable) {
  HeapPtr<ThreadPool> pool = heap_New<ThreadPool>();
  if (pool == nullptr || TP_Init(pool.get(), enable) != 0) return nullptr;
  return pool.release();
}

void TP_Destroy(ThreadPool *pool) {
  const HeapPtr<WorkerThread> worker(pool->worker.exchange(nullptr, kRelaxed));
  if (worker != nullptr) WT_Stop(worker.get());
}

void TP_Free(ThreadPool *pool) {
  if (pool == nullptr) return;
  TP_Destroy(pool);
  heap_Delete(pool);
}

int TP_SetXaActive(ThreadPool *pool, int32_t flag) {
  if (pool == nullptr) return ERR_BAD_ARGUMENT;
  pool->xaActive.store(flag != 0 ? 1 : 0, kRelaxed);
  return 0;
}

int TP_IsXaActive(const ThreadPool *pool) { return pool != nullptr ? pool->xaActive.load(kRelaxed) : 0; }

int TP_RunTask(ThreadPool *pool, int (*fn)(void *), void *arg) {
  WorkerThread *worker = pool != nullptr ? pool->worker.load(kRelaxed) : nullptr;
  if (worker == nullptr) return 0;
  if (worker->thread.handle != nullptr && worker->thread.threadId == plat_ThreadId()) {
    // A call of the worker's own task: handing it over would wait for ever.
    (void)fn(arg);
    return 1;
  }
  return WT_Submit(worker, fn, arg);
}

void NoOpHook() {}

// --- The layer ------------------------------------------------------------------

namespace {

PlatLock g_installLock = PLAT_LOCK_INITIALIZER;      // guards the building of g_layer
AgentOps g_layer;                                    // the layer's table
std::atomic<const AgentOps *> g_lower{nullptr};      // the table below, remembered at installation

const TplRecordAccess kAgentAccess = {JDBC_ConnWorkerField, JDBC_StmtWorkerField};
HookSlot<TplRecordAccess> g_access{&kAgentAccess};  // replaced by tests only

const TplRecordAccess &Access() { return *g_access.Get(); }

ThreadPool *PoolOf(void **field) { return static_cast<ThreadPool *>(*field); }

template <typename First, typename... Rest>
uint32_t FirstHandle(First first, Rest...) {
  return static_cast<uint32_t>(first);
}

// One proxied slot: its call record and run routine, and the proxies built on
// them. Member is the slot's field in AgentOps; the lower slot is read from
// the table below when the call record is packed.
template <auto Member, typename Fn = std::remove_reference_t<decltype(std::declval<AgentOps &>().*Member)>>
struct Slot;
template <auto Member, typename... A>
struct Slot<Member, int (*)(A...)> {
  using Fn = int (*)(A...);
  struct Call {
    Fn fn;                  // the lower slot
    std::tuple<A...> args;  // the slot's arguments in order
    int result;             // the lower slot's answer
  };

  static Fn Lower() { return g_lower.load(std::memory_order_acquire)->*Member; }

  static int Run(void *record) {
    auto *call = static_cast<Call *>(record);
    call->result = std::apply(call->fn, call->args);
    return 0;
  }

  // fn(a...) on the pool's worker; failed when the hand-over fails.
  static int HandOver(ThreadPool *pool, Fn fn, int failed, A... a) {
    Call call{fn, std::tuple<A...>(a...), 0};
    return TP_RunTask(pool, Run, &call) != 0 ? call.result : failed;
  }

  // Connection and statement slots: on the worker while in XA mode.
  template <bool ByConnection>
  static int Statement(A... a) {
    const uint32_t handle = FirstHandle(a...);
    void **field = ByConnection ? Access().connField(handle) : Access().stmtField(handle);
    if (field == nullptr) return ERR_BAD_ARGUMENT;
    const Fn fn = Lower();
    if (fn == nullptr) return ERR_NOT_CAPABLE;  // an empty slot below is never called
    ThreadPool *pool = PoolOf(field);
    if (pool == nullptr || pool->xaActive.load(kRelaxed) == 0 || pool->enabled.load(kRelaxed) == 0)
      return fn(a...);
    return HandOver(pool, fn, ERR_WORKER_ASSIGN, a...);
  }

  // XA slots: on the worker whenever the connection has one.
  static int Xa(A... a) {
    void **field = Access().connField(FirstHandle(a...));
    if (field == nullptr || PoolOf(field) == nullptr) return XAER_INVAL;
    const Fn fn = Lower();
    if (fn == nullptr) return XAER_RMERR;
    ThreadPool *pool = PoolOf(field);
    if (pool->enabled.load(kRelaxed) == 0) return fn(a...);
    return HandOver(pool, fn, XAER_RMERR, a...);
  }
};

// A flag the agent declares through DRV_GetInfo: 1 when it answers 0 with a
// non-zero value.
int32_t AgentFlag(uint32_t conn, uint32_t code) {
  const AgentOps *lower = g_lower.load(std::memory_order_acquire);
  if (lower->DRV_GetInfo == nullptr) return 0;
  int32_t value = 0;
  uint16_t length = 0;
  return lower->DRV_GetInfo(conn, code, &value, sizeof value, &length) == 0 && value != 0 ? 1 : 0;
}

// DRV_XaOpen. A connection whose pool is not kept gets a fresh pool (xaActive 0,
// a new worker); the old one is stopped and freed first. The flags of a new
// pool come from the agent the first time, then from the pool they replace.
int TPL_XaOpen(uint32_t conn, int32_t enable, const char *xaInfo, int32_t rmid, int32_t flags) {
  using S = Slot<&AgentOps::DRV_XaOpen>;
  void **field = Access().connField(conn);
  if (field == nullptr) return XAER_INVAL;
  ThreadPool *pool = PoolOf(field);
  const bool existed = pool != nullptr;
  int32_t keep = 0;
  int32_t noStopEvent = 0;
  if (existed) {
    keep = pool->keep.load(kRelaxed);
    const WorkerThread *worker = pool->worker.load(kRelaxed);
    noStopEvent = worker != nullptr ? worker->noStopEvent.load(kRelaxed) : 0;
    if (keep == 0) {
      *field = nullptr;
      TP_Free(pool);
      pool = nullptr;
    }
  }
  if (pool == nullptr) {
    pool = TP_Create(enable);
    if (pool == nullptr) return XAER_RMERR;
    if (!existed) {
      keep = AgentFlag(conn, AGENT_KEEP_WORKER);
      noStopEvent = AgentFlag(conn, AGENT_WORKER_SEMAPHORE_ONLY);
    }
    pool->keep.store(keep, kRelaxed);
    if (WorkerThread *worker = pool->worker.load(kRelaxed); worker != nullptr)
      worker->noStopEvent.store(noStopEvent, kRelaxed);
    *field = pool;
  }
  const S::Fn fn = S::Lower();
  if (fn == nullptr) return XAER_RMERR;
  if (pool->enabled.load(kRelaxed) == 0) return fn(conn, enable, xaInfo, rmid, flags);
  return S::HandOver(pool, fn, XAER_RMERR, conn, enable, xaInfo, rmid, flags);
}

// DRV_Disconnect: on the calling thread; a successful disconnect ends the worker. The
// pool is taken first, since the disconnect frees the record that holds it.
int TPL_Disconnect(uint32_t conn) {
  void **field = Access().connField(conn);
  if (field == nullptr) return ERR_BAD_ARGUMENT;
  ThreadPool *pool = PoolOf(field);
  const AgentOps *lower = g_lower.load(std::memory_order_acquire);
  if (lower->DRV_Disconnect == nullptr) return ERR_NOT_CAPABLE;
  const int result = lower->DRV_Disconnect(conn);
  if (result == 0) TP_Free(pool);
  return result;
}

template <auto Member>
constexpr auto kStmt = &Slot<Member>::template Statement<false>;
template <auto Member>
constexpr auto kXa = &Slot<Member>::Xa;

void FillLayer(AgentOps *t) {
  t->DRV_Disconnect = TPL_Disconnect;
  t->DRV_AllocStmt = &Slot<&AgentOps::DRV_AllocStmt>::template Statement<true>;
  t->DRV_FreeStmt = kStmt<&AgentOps::DRV_FreeStmt>;
  t->DRV_Prepare = kStmt<&AgentOps::DRV_Prepare>;
  t->DRV_Execute = kStmt<&AgentOps::DRV_Execute>;
  t->DRV_Fetch = kStmt<&AgentOps::DRV_Fetch>;
  t->DRV_CloseCursor = kStmt<&AgentOps::DRV_CloseCursor>;
  t->DRV_MoreResults = kStmt<&AgentOps::DRV_MoreResults>;
  t->DRV_ParamData = kStmt<&AgentOps::DRV_ParamData>;
  t->DRV_PutData = kStmt<&AgentOps::DRV_PutData>;
  t->DRV_Execute2 = kStmt<&AgentOps::DRV_Execute2>;
  t->DRV_Execute2Ex = kStmt<&AgentOps::DRV_Execute2Ex>;
  t->DRV_XaClose = kXa<&AgentOps::DRV_XaClose>;
  t->DRV_XaCommit = kXa<&AgentOps::DRV_XaCommit>;
  t->DRV_XaComplete = kXa<&AgentOps::DRV_XaComplete>;
  t->DRV_XaEnd = kXa<&AgentOps::DRV_XaEnd>;
  t->DRV_XaForget = kXa<&AgentOps::DRV_XaForget>;
  t->DRV_XaOpen = TPL_XaOpen;
  t->DRV_XaPrepare = kXa<&AgentOps::DRV_XaPrepare>;
  t->DRV_XaRecover = kXa<&AgentOps::DRV_XaRecover>;
  t->DRV_XaRollback = kXa<&AgentOps::DRV_XaRollback>;
  t->DRV_XaStart = kXa<&AgentOps::DRV_XaStart>;
}

int HookSetXaActive(void *pool, int32_t flag) { return TP_SetXaActive(static_cast<ThreadPool *>(pool), flag); }
int HookIsXaActive(void *pool) { return TP_IsXaActive(static_cast<const ThreadPool *>(pool)); }

}  // namespace

void TPL_SetRecordAccess(const TplRecordAccess *access) { g_access.Set(access, &kAgentAccess); }

void TPL_Install(AgentHolder *holder) {
  if (holder == nullptr || holder->table == nullptr || holder->table == &g_layer) return;
  plat_LockEnter(&g_installLock);
  // The table below never changes after the first registration, so the
  // layer is built once; a different table below (a test's) rebuilds it.
  if (g_lower.load(std::memory_order_acquire) != holder->table) {
    g_layer = *holder->table;
    FillLayer(&g_layer);
    g_lower.store(holder->table, std::memory_order_release);
  }
  plat_LockLeave(&g_installLock);
  holder->table = &g_layer;
}

int TPL_InstallChecked(AgentHolder *holder) {
  if (holder == nullptr || holder->flags == 0) return ERR_NOT_CAPABLE;
  TPL_Install(holder);
  return 0;
}

const AgentOps *TPL_LayerTable() { return &g_layer; }

void TPL_Register() {
  static const AgentWorkerHooks kHooks = {TPL_InstallChecked, HookSetXaActive, HookIsXaActive};
  JDBC_SetWorkerHooks(&kHooks);
}
