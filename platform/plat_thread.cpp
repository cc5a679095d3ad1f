// Threads on pthreads. A thread is detached at once; its record carries an
// "ended" waitable, so joining is a wait that never consumes and works any
// number of times from any thread. The new thread publishes its kernel id
// before plat_ThreadStart returns, runs its routine, then the exit hooks, and
// only then marks itself ended: a join that returns has seen the hooks run.
// After "ended" the thread touches its record only to drop its reference.
#include "platform/plat_thread.h"

#include <atomic>

#include "platform/plat_alloc.h"
#include "platform/plat_int.h"
#include "platform/plat_proc.h"

namespace {

thread_local PlatThread *t_self = nullptr;  // record of the calling thread, if ours

std::atomic<PlatThreadExitHook> g_hooks[PLAT_MAX_EXIT_HOOKS];  // registered exit hooks
std::atomic<uint32_t> g_hookCount{0};                          // slots in use
pthread_mutex_t g_hookMutex = PTHREAD_MUTEX_INITIALIZER;       // serialises registration

void RunExitHooks() {
  uint32_t n = g_hookCount.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < n; i++) {
    PlatThreadExitHook hook = g_hooks[i].load(std::memory_order_acquire);
    if (hook) hook();
  }
}

void FreeRecord(PlatThread *t) {
  pthread_cond_destroy(&t->startCond);
  plat_Free(t);
}

// Drops one reference with the wait mutex held; true when it was the last
// (the caller frees the record after unlocking).
bool DropRefLocked(PlatThread *t) { return --t->refs == 0; }

// Entry of every thread: publish the id, run the routine and the hooks, end.
void *ThreadMain(void *param) {
  PlatThread *t = static_cast<PlatThread *>(param);
  pthread_mutex_t *mutex = platw_Mutex();

  pthread_mutex_lock(mutex);
  t->id = plat_ThreadId();
  t->started = true;
  pthread_cond_signal(&t->startCond);
  pthread_mutex_unlock(mutex);

  t_self = t;
  int32_t result = t->routine(t->arg);
  RunExitHooks();
  t_self = nullptr;

  pthread_mutex_lock(mutex);
  t->exitCode = t->stopRequested ? t->stopCode : result;
  t->ended = true;
  t->end.count = 1;
  platw_SignalLocked(&t->end);
  bool last = DropRefLocked(t);
  pthread_mutex_unlock(mutex);
  if (last) FreeRecord(t);
  return nullptr;
}

}  // namespace

PlatThread *platw_CurrentThread() { return t_self; }

void platt_Release(PlatThread *thread) {
  pthread_mutex_lock(platw_Mutex());
  bool last = DropRefLocked(thread);
  pthread_mutex_unlock(platw_Mutex());
  if (last) FreeRecord(thread);
}

PlatThread *plat_ThreadStart(PlatThreadFn routine, void *arg, uint32_t *outId) {
  if (!routine) return nullptr;
  PlatThread *t = static_cast<PlatThread *>(plat_Calloc(1, sizeof(PlatThread)));
  if (!t) return nullptr;
  t->end.kind = PLAT_WK_THREAD;
  t->end.count = 0;
  t->end.maximum = 1;
  t->routine = routine;
  t->arg = arg;
  t->refs = 2;
  if (pthread_cond_init(&t->startCond, nullptr) != 0) {
    plat_Free(t);
    return nullptr;
  }

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    FreeRecord(t);
    return nullptr;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t handle;
  int rc = pthread_create(&handle, &attr, ThreadMain, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    FreeRecord(t);
    return nullptr;
  }

  pthread_mutex_t *mutex = platw_Mutex();
  pthread_mutex_lock(mutex);
  while (!t->started) pthread_cond_wait(&t->startCond, mutex);
  uint32_t id = t->id;
  pthread_mutex_unlock(mutex);
  if (outId) *outId = id;
  return t;
}

uint32_t plat_ThreadGetId(const PlatThread *thread) { return thread ? thread->id : 0; }

PlatWaitable *plat_ThreadWaitable(PlatThread *thread) { return thread ? &thread->end : nullptr; }

uint32_t plat_ThreadJoin(PlatThread *thread, uint32_t timeoutMs) {
  if (!thread) return PLAT_WAIT_FAILED;
  return plat_Wait(&thread->end, timeoutMs);
}

bool plat_ThreadIsRunning(PlatThread *thread) {
  if (!thread) return false;
  pthread_mutex_lock(platw_Mutex());
  bool running = !thread->ended && !thread->stopRequested;
  pthread_mutex_unlock(platw_Mutex());
  return running;
}

bool plat_ThreadExitCode(PlatThread *thread, int32_t *code) {
  if (!thread) return false;
  pthread_mutex_lock(platw_Mutex());
  bool ended = thread->ended;
  if (ended && code) *code = thread->exitCode;
  pthread_mutex_unlock(platw_Mutex());
  return ended;
}

bool plat_ThreadRequestStop(PlatThread *thread, int32_t exitCode) {
  if (!thread) return false;
  pthread_mutex_lock(platw_Mutex());
  bool posted = !thread->ended;
  if (posted && !thread->stopRequested) {
    thread->stopRequested = true;
    thread->stopCode = exitCode;
    if (thread->waiting) platw_FailWaiterLocked(thread->waiting);
  }
  pthread_mutex_unlock(platw_Mutex());
  return posted;
}

bool plat_ThreadStopRequested() {
  PlatThread *self = t_self;
  if (!self) return false;
  pthread_mutex_lock(platw_Mutex());
  bool stop = self->stopRequested;
  pthread_mutex_unlock(platw_Mutex());
  return stop;
}

void plat_ThreadClose(PlatThread *thread) {
  if (thread) platt_Release(thread);
}

bool plat_ThreadAddExitHook(PlatThreadExitHook hook) {
  if (!hook) return false;
  pthread_mutex_lock(&g_hookMutex);
  uint32_t n = g_hookCount.load(std::memory_order_relaxed);
  bool ok = true;
  bool present = false;
  for (uint32_t i = 0; i < n; i++) {
    if (g_hooks[i].load(std::memory_order_relaxed) == hook) present = true;
  }
  if (!present) {
    if (n < PLAT_MAX_EXIT_HOOKS) {
      g_hooks[n].store(hook, std::memory_order_release);
      g_hookCount.store(n + 1, std::memory_order_release);
    } else {
      ok = false;
    }
  }
  pthread_mutex_unlock(&g_hookMutex);
  return ok;
}
