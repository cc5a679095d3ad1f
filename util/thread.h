// Thread, event, semaphore, wait-set and critical-section records: thin
// wrappers with fixed parameters over the platform layer, used by the
// distributed-transaction worker threads and their task hand-over. All waits
// are without time-out. Results follow the Windows calls the records were
// designed around: WAIT_OBJECT_0 + index for a satisfied wait, WAIT_FAILED on
// failure.
#pragma once

#include <cstdint>

#include "platform/plat_sync.h"
#include "platform/plat_thread.h"

#ifndef WAIT_OBJECT_0
#define WAIT_OBJECT_0 0u
#endif
#ifndef WAIT_FAILED
#define WAIT_FAILED 0xFFFFFFFFu
#endif
#define WS_MAX_HANDLES 64

typedef int32_t (*ThreadRoutine)(void *argument);

// What a thread runs. Belongs to the caller and must live as long as the thread.
struct ThreadStart {
  ThreadRoutine routine;  // result becomes the thread's exit code
  void *argument;
};

struct ThreadRec {
  PlatThread *handle;   // nullptr when the start failed or after THR_Close
  ThreadStart *start;   // the start record used
  uint32_t threadId;    // kernel id of the thread
};

struct EventRec {
  PlatEvent *handle;    // unnamed auto-reset event, nullptr when creation failed
};

struct SemaphoreRec {
  PlatSemaphore *handle;  // unnamed semaphore, nullptr when creation failed
};

// Handles waited on together; cleared and refilled before each wait. Belongs
// to the thread that fills it.
struct WaitSet {
  PlatWaitable *handles[WS_MAX_HANDLES];  // in the order they were added
  int32_t count;                          // handles in use
};

typedef PlatLock CriticalSection;  // recursive for its owner; see plat_sync.h

struct LockGuard {
  CriticalSection *section;  // the section LG_Enter entered
};

// --- Threads
// Stores start in rec and starts a thread running THR_Trampoline(start). The
// record is complete (handle and id) when this returns; a failed start leaves
// the handle empty. Returns rec.
ThreadRec *THR_Start(ThreadRec *rec, ThreadStart *start);
// Thread entry: routine(argument), whose result is the exit code.
int32_t THR_Trampoline(void *start);
// Waits for the thread to end; 1 when it has (at once for an ended thread), else 0.
int32_t THR_Join(ThreadRec *rec);
// Asks the thread to end with exitCode: every platform wait of the thread
// (EVT_Wait, SEM_Wait, WS_Wait, THR_Join) fails from now on, so its routine
// returns; the exit hooks run and the exit code becomes exitCode. Nothing is
// killed and this does not wait. 1 when the request was posted, 0 when the
// handle is empty or the thread has ended already.
int32_t THR_Terminate(ThreadRec *rec, int32_t exitCode);
// 1 while the thread has neither ended nor been asked to end, else 0. Reads
// the state, not the exit code: a routine that returns 259 is not alive.
int32_t THR_IsRunning(ThreadRec *rec);
PlatThread *THR_Handle(ThreadRec *rec);
// Gives the handle back and empties it; the thread may still be running.
void THR_Close(ThreadRec *rec);

// --- Events (auto-reset: a satisfied wait resets the event)
PlatEvent *EVT_Create(EventRec *rec, int32_t initiallySignalled);
int32_t EVT_Set(EventRec *rec);    // 1, or 0 for an empty handle
int32_t EVT_Wait(EventRec *rec);   // 1 when the event was signalled, else 0
PlatEvent *EVT_Handle(EventRec *rec);
void EVT_Close(EventRec *rec);

// --- Semaphores
PlatSemaphore *SEM_Create(SemaphoreRec *rec, int32_t initialCount, int32_t maximumCount);
int32_t SEM_Release(SemaphoreRec *rec);  // 0 when the maximum would be passed (nothing changes)
int32_t SEM_Wait(SemaphoreRec *rec);     // 1 when a count was taken, else 0
PlatSemaphore *SEM_Handle(SemaphoreRec *rec);
void SEM_Close(SemaphoreRec *rec);

// --- Wait sets
WaitSet *WS_Clear(WaitSet *set);
// Append the handle; 1, or 0 when the set already holds 64 handles.
int32_t WS_AddEvent(WaitSet *set, EventRec *rec);
int32_t WS_AddSemaphore(WaitSet *set, SemaphoreRec *rec);
int32_t WS_AddThread(WaitSet *set, ThreadRec *rec);
// -1 at once for an empty set. Otherwise a wait without time-out: for a wait
// for any, WAIT_OBJECT_0 + the lowest position that is signalled, whose event
// or semaphore alone is consumed; for a wait for all, WAIT_OBJECT_0 once all
// are signalled, consuming all. WAIT_FAILED (-1 as a signed value) on failure.
int32_t WS_Wait(WaitSet *set, int32_t waitAll);

// --- Critical sections and lock guards
void CS_Init(CriticalSection *cs);
void CS_Delete(CriticalSection *cs);
void CS_Enter(CriticalSection *cs);
void CS_Leave(CriticalSection *cs);
// Remembers cs and enters it; LG_Leave leaves the remembered section. Callers
// pair them on every path out of the guarded code (LockScope does it for them).
void LG_Enter(LockGuard *guard, CriticalSection *cs);
void LG_Leave(LockGuard *guard);

// Scope form of a LockGuard: enters at construction, leaves at scope end.
class LockScope {
 public:
  explicit LockScope(CriticalSection *cs) { LG_Enter(&guard_, cs); }
  ~LockScope() { LG_Leave(&guard_); }
  LockScope(const LockScope &) = delete;
  LockScope &operator=(const LockScope &) = delete;

 private:
  LockGuard guard_;
};
