// Internals shared by the platform files that implement waits: the layout of
// a waitable, the one mutex that guards every waitable and waiter, and the
// thread record whose end is itself a waitable. Nothing outside platform/
// includes this header.
#pragma once

#include <pthread.h>
#include <cstdint>

#include "platform/plat_sync.h"
#include "platform/plat_thread.h"

// What a waitable stands for; decides when it is signalled and what a
// satisfied wait takes from it.
enum PlatWaitKind : uint32_t {
  PLAT_WK_EVENT = 1,   // auto-reset event: count 0 or 1, a wait takes it to 0
  PLAT_WK_SEM = 2,     // counting semaphore: a wait takes one count
  PLAT_WK_THREAD = 3,  // thread end: count 1 once ended, never taken
};

struct PlatWaitable {
  uint32_t kind;     // PlatWaitKind
  int32_t count;     // signalled while > 0
  int32_t maximum;   // semaphore maximum; 1 for events and thread ends
};

struct PlatWaiter;

// A thread started by plat_ThreadStart. Two references keep it alive: the
// owner's (dropped by plat_ThreadClose) and the thread's own (dropped when it
// has ended); the last one frees it. The fields from `id` on are guarded by
// platw_Mutex(); routine and arg are fixed before the thread starts.
struct PlatThread {
  PlatWaitable end;         // signalled once the thread has ended; must stay first
  PlatThreadFn routine;     // the thread's routine and its argument
  void *arg;
  pthread_cond_t startCond; // the creator waits here until the id is published
  uint32_t id;              // kernel thread id, published before plat_ThreadStart returns
  bool started;             // id published
  bool ended;               // routine and exit hooks done; end is signalled
  bool stopRequested;       // set by plat_ThreadRequestStop; every later wait fails
  int32_t stopCode;         // exit code that replaces the routine's result
  int32_t exitCode;         // valid once ended
  uint32_t refs;            // owner + thread, see above
  PlatWaiter *waiting;      // the wait the thread is blocked in, or nullptr
};

// The mutex that guards all waitables, waiters and thread records.
pthread_mutex_t *platw_Mutex();
// Thread record of the calling thread when plat_ThreadStart made it, else nullptr.
PlatThread *platw_CurrentThread();
// Called with the mutex held after w became signalled: satisfies the waiters
// that can now complete, oldest first, consuming what each one takes.
void platw_SignalLocked(PlatWaitable *w);
// Called with the mutex held: ends the wait `waiter` with PLAT_WAIT_FAILED.
void platw_FailWaiterLocked(PlatWaiter *waiter);
// Drops the owner's reference of a thread record (plat_WaitableClose of a thread end).
void platt_Release(PlatThread *thread);
