// Locks, waitables and waits on pthreads.
//
// Every waitable and every blocked wait is guarded by one process-wide mutex.
// A wait that cannot complete at once parks a PlatWaiter (on its own stack,
// with its own condition variable) at the end of a list. Whoever signals a
// waitable walks that list oldest first and completes, on the waiter's behalf,
// each wait that the new state satisfies: it consumes what the wait takes,
// stores the result, unlinks the waiter and wakes it. This hands an event or a
// semaphore count to exactly one wait, as the Windows calls do, and lets a
// stop request end one particular thread's wait.
#include "platform/plat_sync.h"

#include <cerrno>
#include <ctime>

#include "platform/plat_alloc.h"
#include "platform/plat_int.h"
#include "platform/plat_proc.h"

struct PlatWaiter {
  PlatWaiter *next;               // list of blocked waits, oldest first
  PlatWaiter *prev;
  PlatWaitable *const *items;     // what the wait names
  uint32_t n;
  bool waitAll;
  bool done;                      // result is final and the waiter is unlinked
  uint32_t result;                // index (wait-any), 0 (wait-all) or PLAT_WAIT_FAILED
  pthread_cond_t cond;            // the waiting thread sleeps here
};

namespace {

pthread_mutex_t g_waitMutex = PTHREAD_MUTEX_INITIALIZER;
PlatWaiter *g_waitHead = nullptr;  // oldest blocked wait
PlatWaiter *g_waitTail = nullptr;  // newest blocked wait

void Link(PlatWaiter *w) {
  w->next = nullptr;
  w->prev = g_waitTail;
  if (g_waitTail) g_waitTail->next = w; else g_waitHead = w;
  g_waitTail = w;
}

void Unlink(PlatWaiter *w) {
  if (w->prev) w->prev->next = w->next; else g_waitHead = w->next;
  if (w->next) w->next->prev = w->prev; else g_waitTail = w->prev;
  w->next = w->prev = nullptr;
}

bool IsSignalled(const PlatWaitable *w) { return w->count > 0; }

// Takes what a satisfied wait takes from w: events reset, semaphores lose one
// count, thread ends stay as they are.
void Consume(PlatWaitable *w) {
  if (w->kind == PLAT_WK_EVENT) w->count = 0;
  else if (w->kind == PLAT_WK_SEM) w->count--;
}

// With the mutex held: completes the wait over items when the current state
// allows it, consuming what it takes; the result goes to *result.
bool TrySatisfy(PlatWaitable *const *items, uint32_t n, bool waitAll, uint32_t *result) {
  if (!waitAll) {
    for (uint32_t i = 0; i < n; i++) {
      if (IsSignalled(items[i])) {
        Consume(items[i]);
        *result = i;
        return true;
      }
    }
    return false;
  }
  for (uint32_t i = 0; i < n; i++) {
    if (!IsSignalled(items[i])) return false;
  }
  for (uint32_t i = 0; i < n; i++) Consume(items[i]);
  *result = 0;
  return true;
}

bool Names(const PlatWaiter *waiter, const PlatWaitable *w) {
  for (uint32_t i = 0; i < waiter->n; i++) {
    if (waiter->items[i] == w) return true;
  }
  return false;
}

// Checks the arguments of a wait: 1..64 items, none null, none twice in a wait-all.
bool ValidWait(PlatWaitable *const *items, uint32_t n, bool waitAll) {
  if (!items || n == 0 || n > PLAT_MAX_WAIT_OBJECTS) return false;
  for (uint32_t i = 0; i < n; i++) {
    if (!items[i]) return false;
    if (waitAll) {
      for (uint32_t j = 0; j < i; j++) {
        if (items[j] == items[i]) return false;
      }
    }
  }
  return true;
}

// Absolute CLOCK_MONOTONIC time timeoutMs from now.
timespec Deadline(uint32_t timeoutMs) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += static_cast<time_t>(timeoutMs / 1000u);
  ts.tv_nsec += static_cast<long>(timeoutMs % 1000u) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec++;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

PlatWaitable *NewWaitable(uint32_t kind, int32_t count, int32_t maximum) {
  PlatWaitable *w = static_cast<PlatWaitable *>(plat_Calloc(1, sizeof(PlatWaitable)));
  if (!w) return nullptr;
  w->kind = kind;
  w->count = count;
  w->maximum = maximum;
  return w;
}

}  // namespace

pthread_mutex_t *platw_Mutex() { return &g_waitMutex; }

void platw_SignalLocked(PlatWaitable *w) {
  PlatWaiter *waiter = g_waitHead;
  while (waiter && IsSignalled(w)) {
    PlatWaiter *next = waiter->next;
    if (Names(waiter, w) && TrySatisfy(waiter->items, waiter->n, waiter->waitAll, &waiter->result)) {
      waiter->done = true;
      Unlink(waiter);
      pthread_cond_signal(&waiter->cond);
    }
    waiter = next;
  }
}

void platw_FailWaiterLocked(PlatWaiter *waiter) {
  if (waiter->done) return;
  waiter->result = PLAT_WAIT_FAILED;
  waiter->done = true;
  Unlink(waiter);
  pthread_cond_signal(&waiter->cond);
}

// ---------------------------------------------------------------------------
// Recursive lock

namespace {
constexpr uint64_t kDepthMask = 0xFFFFFFFFu;

uint64_t Held(uint32_t self) { return static_cast<uint64_t>(self) << 32 | 1; }
uint32_t HolderOf(uint64_t state) { return static_cast<uint32_t>(state >> 32); }

// One attempt round without waiting: takes a free lock or adds a level to
// the caller's own. False when another thread holds it.
bool TryTake(PlatLock *lock, uint32_t self) {
  uint64_t cur = lock->state.load(std::memory_order_relaxed);
  for (;;) {
    uint64_t next;
    if (cur == 0) {
      next = Held(self);
    } else if (HolderOf(cur) == self) {
      next = cur + 1;
    } else {
      return false;
    }
    // Sequentially consistent: a waiter's announcement (waiters) and its
    // look at state must not pass a leave's release of state and its look
    // at waiters, or a wake-up is lost (see plat_LockLeave).
    if (lock->state.compare_exchange_weak(cur, next, std::memory_order_seq_cst,
                                          std::memory_order_relaxed)) {
      return true;
    }
  }
}
}  // namespace

void plat_LockInit(PlatLock *lock) {
  lock->state.store(0, std::memory_order_relaxed);
  lock->waiters.store(0, std::memory_order_relaxed);
  pthread_mutex_init(&lock->mutex, nullptr);
  pthread_cond_init(&lock->cond, nullptr);
}

void plat_LockDestroy(PlatLock *lock) {
  pthread_cond_destroy(&lock->cond);
  pthread_mutex_destroy(&lock->mutex);
}

void plat_LockEnter(PlatLock *lock) {
  const uint32_t self = plat_ThreadId();
  uint64_t expected = 0;
  if (lock->state.compare_exchange_strong(expected, Held(self), std::memory_order_seq_cst,
                                          std::memory_order_relaxed)) {
    return;
  }
  if (TryTake(lock, self)) return;
  // Held by another thread: announce the wait, then look again under the
  // mutex before each sleep. A leave that frees the lock after the
  // announcement sees it and signals under the same mutex, so the signal
  // cannot fall between the look and the sleep.
  pthread_mutex_lock(&lock->mutex);
  lock->waiters.fetch_add(1, std::memory_order_seq_cst);
  while (!TryTake(lock, self)) pthread_cond_wait(&lock->cond, &lock->mutex);
  lock->waiters.fetch_sub(1, std::memory_order_relaxed);
  pthread_mutex_unlock(&lock->mutex);
}

bool plat_LockTryEnter(PlatLock *lock) { return TryTake(lock, plat_ThreadId()); }

void plat_LockLeave(PlatLock *lock) {
  uint64_t cur = lock->state.load(std::memory_order_relaxed);
  uint64_t next;
  do {
    if (cur == 0) return;  // leaving a free lock changes nothing
    next = (cur & kDepthMask) == 1 ? 0 : cur - 1;
  } while (!lock->state.compare_exchange_weak(cur, next, std::memory_order_seq_cst,
                                              std::memory_order_relaxed));
  if (next == 0 && lock->waiters.load(std::memory_order_seq_cst) != 0) {
    pthread_mutex_lock(&lock->mutex);
    pthread_cond_signal(&lock->cond);
    pthread_mutex_unlock(&lock->mutex);
  }
}

// ---------------------------------------------------------------------------
// Events and semaphores

PlatEvent *plat_EventCreate(bool initiallySignalled) {
  return NewWaitable(PLAT_WK_EVENT, initiallySignalled ? 1 : 0, 1);
}

bool plat_EventSet(PlatEvent *ev) {
  if (!ev || ev->kind != PLAT_WK_EVENT) return false;
  pthread_mutex_lock(&g_waitMutex);
  ev->count = 1;
  platw_SignalLocked(ev);
  pthread_mutex_unlock(&g_waitMutex);
  return true;
}

PlatSemaphore *plat_SemCreate(int32_t initial, int32_t maximum) {
  if (maximum <= 0 || initial < 0 || initial > maximum) return nullptr;
  return NewWaitable(PLAT_WK_SEM, initial, maximum);
}

int plat_SemRelease(PlatSemaphore *sem) {
  if (!sem || sem->kind != PLAT_WK_SEM) return 0;
  pthread_mutex_lock(&g_waitMutex);
  int ok = sem->count < sem->maximum;
  if (ok) {
    sem->count++;
    platw_SignalLocked(sem);
  }
  pthread_mutex_unlock(&g_waitMutex);
  return ok;
}

void plat_WaitableClose(PlatWaitable *w) {
  if (!w) return;
  if (w->kind == PLAT_WK_THREAD) {
    platt_Release(reinterpret_cast<PlatThread *>(w));  // `end` is the record's first field
    return;
  }
  plat_Free(w);
}

// ---------------------------------------------------------------------------
// Waits

uint32_t plat_Wait(PlatWaitable *w, uint32_t timeoutMs) {
  PlatWaitable *items[1] = {w};
  return plat_WaitMultiple(items, 1, false, timeoutMs);
}

uint32_t plat_WaitMultiple(PlatWaitable *const *items, uint32_t n, bool waitAll, uint32_t timeoutMs) {
  if (!ValidWait(items, n, waitAll)) return PLAT_WAIT_FAILED;
  PlatThread *self = platw_CurrentThread();
  uint32_t result = PLAT_WAIT_FAILED;

  pthread_mutex_lock(&g_waitMutex);
  if (self && self->stopRequested) {
    pthread_mutex_unlock(&g_waitMutex);
    return PLAT_WAIT_FAILED;
  }
  if (TrySatisfy(items, n, waitAll, &result)) {
    pthread_mutex_unlock(&g_waitMutex);
    return result;
  }
  if (timeoutMs == 0) {
    pthread_mutex_unlock(&g_waitMutex);
    return PLAT_WAIT_TIMEOUT;
  }

  PlatWaiter waiter{};
  pthread_condattr_t attr;
  bool condOk = pthread_condattr_init(&attr) == 0;
  if (condOk) {
    condOk = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
             pthread_cond_init(&waiter.cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
  }
  if (!condOk) {
    pthread_mutex_unlock(&g_waitMutex);
    return PLAT_WAIT_FAILED;
  }
  waiter.items = items;
  waiter.n = n;
  waiter.waitAll = waitAll;
  waiter.result = PLAT_WAIT_FAILED;
  Link(&waiter);
  if (self) self->waiting = &waiter;

  timespec deadline{};
  if (timeoutMs != PLAT_INFINITE) deadline = Deadline(timeoutMs);
  while (!waiter.done) {
    int rc = timeoutMs == PLAT_INFINITE ? pthread_cond_wait(&waiter.cond, &g_waitMutex)
                                        : pthread_cond_timedwait(&waiter.cond, &g_waitMutex, &deadline);
    if (!waiter.done && rc == ETIMEDOUT) {
      Unlink(&waiter);
      waiter.result = PLAT_WAIT_TIMEOUT;
      break;
    }
  }
  if (self) self->waiting = nullptr;
  result = waiter.result;
  pthread_mutex_unlock(&g_waitMutex);
  pthread_cond_destroy(&waiter.cond);
  return result;
}

// ---------------------------------------------------------------------------
// Once and thread-local storage

void plat_Once(PlatOnce *once, void (*fn)()) { pthread_once(once, fn); }

bool plat_TlsAlloc(PlatTlsKey *key) { return pthread_key_create(key, nullptr) == 0; }

void plat_TlsFree(PlatTlsKey key) { pthread_key_delete(key); }

void *plat_TlsGet(PlatTlsKey key) { return pthread_getspecific(key); }

bool plat_TlsSet(PlatTlsKey key, void *value) { return pthread_setspecific(key, value) == 0; }
