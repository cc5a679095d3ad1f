// Locks, events, semaphores, waits, once and thread-local storage on pthreads.
#pragma once

#include <pthread.h>
#include <cstdint>

// Recursive lock standing in for a Windows critical section. Built from a
// mutex, a condition variable, an owner and a count, so that the thread that
// holds it at count 1 may be a different one from the thread that leaves it
// (a call lock may be entered on one thread and left on another).
struct PlatLock {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  uint32_t owner;   // thread id of the holder, 0 when free
  uint32_t count;   // recursion depth
};
#define PLAT_LOCK_INITIALIZER {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0}

void plat_LockInit(PlatLock *lock);
void plat_LockDestroy(PlatLock *lock);
void plat_LockEnter(PlatLock *lock);
bool plat_LockTryEnter(PlatLock *lock);
// Leaves one level; at count 1 any thread may leave.
void plat_LockLeave(PlatLock *lock);

// Waitables: auto-reset events, counting semaphores and thread ends share one
// object so that a wait may name several of them.
struct PlatWaitable;
typedef PlatWaitable PlatEvent;
typedef PlatWaitable PlatSemaphore;

PlatEvent *plat_EventCreate(bool initiallySignalled);   // auto-reset; nullptr on no memory
bool plat_EventSet(PlatEvent *ev);
PlatSemaphore *plat_SemCreate(int32_t initial, int32_t maximum);
// 0 when the release would pass the maximum (nothing changes), else 1.
int plat_SemRelease(PlatSemaphore *sem);
void plat_WaitableClose(PlatWaitable *w);

#define PLAT_WAIT_FAILED 0xFFFFFFFFu
#define PLAT_WAIT_TIMEOUT 0x102u
#define PLAT_INFINITE 0xFFFFFFFFu

// Waits on one waitable: 0 when it was signalled (and consumed), PLAT_WAIT_TIMEOUT,
// or PLAT_WAIT_FAILED (also when the waiting thread was asked to stop).
uint32_t plat_Wait(PlatWaitable *w, uint32_t timeoutMs);
// Waits on n <= 64 waitables. Wait-any returns the lowest signalled index and
// consumes only that item; wait-all consumes all. PLAT_WAIT_FAILED on bad
// arguments or a stop request, PLAT_WAIT_TIMEOUT after the time-out.
uint32_t plat_WaitMultiple(PlatWaitable *const *items, uint32_t n, bool waitAll, uint32_t timeoutMs);

typedef pthread_once_t PlatOnce;
#define PLAT_ONCE_INIT PTHREAD_ONCE_INIT
void plat_Once(PlatOnce *once, void (*fn)());

typedef pthread_key_t PlatTlsKey;
bool plat_TlsAlloc(PlatTlsKey *key);
void plat_TlsFree(PlatTlsKey key);
void *plat_TlsGet(PlatTlsKey key);
bool plat_TlsSet(PlatTlsKey key, void *value);
