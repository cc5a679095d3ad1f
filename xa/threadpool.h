// The worker-thread layer: the outermost layer of the agent operations
// table. Once an agent connection has been opened for XA, its agent calls
// run on one thread of its own (the connection's worker) instead of on
// whichever application or transaction-manager thread makes them:
//   - the ten XA slots (DRV_XaClose to DRV_XaStart) run on the worker
//     whenever the connection has one;
//   - the connection and statement slots DRV_AllocStmt, DRV_FreeStmt,
//     DRV_Prepare, DRV_Execute, DRV_Fetch, DRV_CloseCursor, DRV_MoreResults,
//     DRV_ParamData, DRV_PutData, DRV_Execute2 and DRV_Execute2Ex run on it
//     only while the connection is in XA mode;
//   - DRV_Disconnect runs on the calling thread and then ends the worker.
// A proxy that does not hand its call over calls the slot of the table
// below (remembered at installation) on the calling thread.
//
// A connection's worker holder (ThreadPool) hangs from its agent record
// (JDBC_ConnWorkerField). Calls reach the worker through a one-slot channel
// (TaskChannel): a submitter holds slotFree for the whole hand-over, stores
// its task, releases taskReady and waits on done. A hand-over either runs
// the task or fails: when the worker ends, it closes its channel and wakes
// the submitter whose task it did not take; every later submitter fails at
// once. A failed hand-over answers ERR_WORKER_ASSIGN (171) from the
// connection and statement proxies and XAER_RMERR (-3) from the XA proxies,
// and the call has not run.
//
// Threading: the ThreadPool fields are relaxed atomics. A connection's
// calls are serialised by the ODBC layer's call lock, except the XA calls,
// which the channel serialises. A call made on a connection's own worker
// (an XA open that runs agent calls of its connection) runs inline.
#pragma once

#include <atomic>
#include <cstdint>

#include "util/thread.h"

struct AgentHolder;
struct AgentOps;
struct WorkerThread;

// One call handed to a worker: fn(arg), whose result the run routine keeps
// in its call record. ran is set by the worker once fn has returned.
struct Task {
  int (*fn)(void *arg);
  void *arg;
  std::atomic<int32_t> ran;  // 1 once fn has run on the worker
};

// The one-slot hand-over between the submitters and one worker.
struct TaskChannel {
  Task *current;                  // the task being handed over
  SemaphoreRec taskReady;         // 0 of 1: released when current holds a task
  SemaphoreRec slotFree;          // 1 of 1: held by one submitter for the whole hand-over
  EventRec done;                  // auto-reset: set when the task has run, or the worker ended
  WorkerThread *owner;            // the worker that reads this channel
  std::atomic<int32_t> closed;    // 1 once the worker has stopped taking tasks
  std::atomic<int32_t> inFlight;  // submitters inside TC_Submit
};

// One worker thread.
struct WorkerThread {
  ThreadRec thread;                  // the running thread
  EventRec stopEvent;                // auto-reset: ends the worker's wait when it waits on it
  TaskChannel channel;
  std::atomic<int32_t> noStopEvent;  // 1: waits on taskReady only; stopped by THR_Terminate
  ThreadStart start;                 // {WT_Main, this worker}
};

// The worker holder of one agent connection.
struct ThreadPool {
  std::atomic<int32_t> enabled;         // the pool has a worker thread
  std::atomic<int32_t> xaActive;        // the connection is in XA mode (TP_SetXaActive only)
  std::atomic<int32_t> keep;            // the pool survives the connection's next XA open
  std::atomic<WorkerThread *> worker;   // null when enabled is 0
};

// --- The pool ---------------------------------------------------------------
// A new pool (heap), initialised with TP_Init(enable); NULL when memory or
// the worker's objects could not be had.
[[nodiscard]] ThreadPool *TP_Create(int32_t enable);
// enabled = enable, xaActive 0, keep 1; with enable non-zero a worker is
// created and started. 0, or ERR_NO_MEMORY (no worker: enabled reads 1 and
// every hand-over fails).
int TP_Init(ThreadPool *pool, int32_t enable);
// Stops the pool's worker (WT_Stop) and frees it; the pool stays the caller's.
void TP_Destroy(ThreadPool *pool);
// TP_Destroy, then frees the pool. NULL is fine.
void TP_Free(ThreadPool *pool);
// xaActive = (flag != 0): 0, or ERR_BAD_ARGUMENT for NULL.
int TP_SetXaActive(ThreadPool *pool, int32_t flag);
// xaActive, 0 for NULL.
int TP_IsXaActive(const ThreadPool *pool);
// Runs fn(arg) on the pool's worker and waits for it: 1 when it ran, 0 when
// the hand-over failed (no worker, worker ended, or a failed wait). On the
// worker itself, fn runs inline.
[[nodiscard]] int TP_RunTask(ThreadPool *pool, int (*fn)(void *), void *arg);

// --- The worker -------------------------------------------------------------
// Creates the stop event and the channel and starts the thread: 1, or 0
// when an object or the thread could not be had (what was made is closed).
int WT_Init(WorkerThread *worker);
// Ends the thread and waits for its end, then waits until no submitter is
// left in the channel and closes the worker's objects. With noStopEvent the
// thread is asked to end (THR_Terminate: its wait fails), otherwise its stop
// event is set. A task already taken runs to its end first.
void WT_Stop(WorkerThread *worker);
// The thread routine: takes and runs tasks until its wait ends without one;
// then closes the channel. Returns 0.
int32_t WT_Main(void *worker);
// Hands fn(arg) to the worker and waits: 1 when it ran, 0 otherwise.
int WT_Submit(WorkerThread *worker, int (*fn)(void *), void *arg);

// --- The channel ------------------------------------------------------------
int TC_Init(TaskChannel *channel, WorkerThread *owner);  // 1, or 0 (nothing left open)
void TC_Close(TaskChannel *channel);
// The submitter's side: 1 when the task ran, 0 when it did not.
int TC_Submit(TaskChannel *channel, Task *task);
// The worker's side: the next task, or NULL when the wait ended without one.
Task *TC_WaitTask(TaskChannel *channel, int32_t noStopEvent, EventRec *stopEvent);
// Marks the task run and wakes its submitter.
void TC_Done(TaskChannel *channel, Task *task);

// --- The layer --------------------------------------------------------------
// Where the layer finds a connection's worker-holder field: by connection
// handle, and by statement handle through its owning connection. NULL when
// the handle names no record. The agent's record fields by default
// (JDBC_ConnWorkerField, JDBC_StmtWorkerField).
struct TplRecordAccess {
  void **(*connField)(uint32_t conn);
  void **(*stmtField)(uint32_t stmt);
};
// Test seam: replaces the record access (copied); NULL restores the agent's.
void TPL_SetRecordAccess(const TplRecordAccess *access);

// Holder flags 0: ERR_NOT_CAPABLE and nothing changes. Otherwise TPL_Install
// and 0.
int TPL_InstallChecked(AgentHolder *holder);
// Remembers the holder's table as the table below, builds the layer table
// from it (once per table below) and points the holder at the layer table.
// A holder that already points at the layer table is left as it is.
void TPL_Install(AgentHolder *holder);
// The layer's table (for tests).
const AgentOps *TPL_LayerTable();
// Installs the layer's hooks in the agent (install, XA-mode flag); at
// library load, before the first registration.
void TPL_Register();

// Does nothing: called where a shutdown has nothing of this layer to end.
void NoOpHook();
