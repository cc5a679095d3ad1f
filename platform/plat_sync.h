// Locks, events, semaphores, waits, once and thread-local storage on pthreads.
// These stand in for the Windows kernel objects that the driver's thread and
// lock wrappers (util/thread.h) were designed around.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

// Recursive lock standing in for a Windows critical section. The thread
// that holds it at count 1 may be a different one from the thread that leaves
// it (a call lock may be entered on one thread and left on another).
// Entering a free lock or one the caller holds, and leaving it, is one atomic
// compare-and-swap on state (every ODBC call takes several of these locks);
// a thread that must wait sleeps on cond under mutex, counted in waiters, and
// a leave that frees the lock wakes one waiter only when waiters is not 0.
struct PlatLock {
  std::atomic<uint64_t> state;     // holder's thread id << 32 | recursion depth; 0 when free
  std::atomic<uint32_t> waiters;   // threads between announcing a wait and taking the lock
  pthread_mutex_t mutex;           // held while a waiter checks state and sleeps
  pthread_cond_t cond;             // signalled when the lock becomes free with waiters
};
#define PLAT_LOCK_INITIALIZER {{0}, {0}, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER}

void plat_LockInit(PlatLock *lock);
void plat_LockDestroy(PlatLock *lock);
// Enters the lock, recursively for its holder; blocks while another thread
// holds it. A stop request (plat_ThreadRequestStop) does not end this wait.
void plat_LockEnter(PlatLock *lock);
// Enters when free or already held by the caller; false (nothing changed) otherwise.
bool plat_LockTryEnter(PlatLock *lock);
// Leaves one level; at count 1 any thread may leave. Leaving a free lock does nothing.
void plat_LockLeave(PlatLock *lock);

// Waitables: auto-reset events, counting semaphores and thread ends share one
// object so that a wait may name several of them.
struct PlatWaitable;
typedef PlatWaitable PlatEvent;
typedef PlatWaitable PlatSemaphore;

PlatEvent *plat_EventCreate(bool initiallySignalled);   // auto-reset; nullptr on no memory
// Signals the event: the oldest wait that it can complete takes it at once,
// otherwise it stays signalled until a wait takes it. false for nullptr.
bool plat_EventSet(PlatEvent *ev);
// A semaphore holding `initial` counts, at most `maximum`; nullptr on no
// memory, maximum <= 0, initial < 0 or initial > maximum.
PlatSemaphore *plat_SemCreate(int32_t initial, int32_t maximum);
// 0 when the release would pass the maximum (nothing changes), else 1.
int plat_SemRelease(PlatSemaphore *sem);
// Frees an event or semaphore; for a thread end (plat_ThreadWaitable) it drops
// the owner's reference as plat_ThreadClose does. nullptr is fine. No wait may
// still name the waitable.
void plat_WaitableClose(PlatWaitable *w);

#define PLAT_WAIT_FAILED 0xFFFFFFFFu
#define PLAT_WAIT_TIMEOUT 0x102u
#define PLAT_INFINITE 0xFFFFFFFFu
#define PLAT_MAX_WAIT_OBJECTS 64u

// Waits on one waitable: 0 when it was signalled (and consumed), PLAT_WAIT_TIMEOUT,
// or PLAT_WAIT_FAILED (also when the waiting thread was asked to stop).
uint32_t plat_Wait(PlatWaitable *w, uint32_t timeoutMs);
// Waits on n <= 64 waitables. Wait-any returns the lowest signalled index and
// consumes only that item; wait-all returns 0 once every item is signalled at
// the same time and consumes them all together. PLAT_WAIT_FAILED on bad
// arguments (n 0 or above 64, a null item, an item twice in a wait-all) or a
// stop request, PLAT_WAIT_TIMEOUT after the time-out (PLAT_INFINITE: none;
// 0: only a test). Waits are served oldest first.
uint32_t plat_WaitMultiple(PlatWaitable *const *items, uint32_t n, bool waitAll, uint32_t timeoutMs);

typedef pthread_once_t PlatOnce;
#define PLAT_ONCE_INIT PTHREAD_ONCE_INIT
// Runs fn exactly once per `once` in the process; later callers wait until it is done.
void plat_Once(PlatOnce *once, void (*fn)());

typedef pthread_key_t PlatTlsKey;
bool plat_TlsAlloc(PlatTlsKey *key);      // false when no key is left
void plat_TlsFree(PlatTlsKey key);
void *plat_TlsGet(PlatTlsKey key);        // nullptr until the thread sets a value
bool plat_TlsSet(PlatTlsKey key, void *value);
