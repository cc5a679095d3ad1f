// Thread, event, semaphore, wait-set and critical-section records over the
// platform layer. Each call is a fixed choice of parameters: no time-outs,
// unnamed auto-reset events, and forced thread ends turned into a stop request
// that the thread's own waits honour (a Linux thread cannot be killed safely,
// least of all while it is attached to the Java VM).
#include "util/thread.h"

namespace {

int32_t AddHandle(WaitSet *set, PlatWaitable *handle) {
  if (set->count >= WS_MAX_HANDLES) return 0;
  set->handles[set->count++] = handle;
  return 1;
}

}  // namespace

// --- Threads

ThreadRec *THR_Start(ThreadRec *rec, ThreadStart *start) {
  rec->start = start;
  rec->threadId = 0;
  rec->handle = plat_ThreadStart(THR_Trampoline, start, &rec->threadId);
  return rec;
}

int32_t THR_Trampoline(void *start) {
  ThreadStart *s = static_cast<ThreadStart *>(start);
  return s->routine(s->argument);
}

int32_t THR_Join(ThreadRec *rec) {
  if (!rec->handle) return 0;
  return plat_ThreadJoin(rec->handle, PLAT_INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
}

int32_t THR_Terminate(ThreadRec *rec, int32_t exitCode) {
  if (!rec->handle) return 0;
  return plat_ThreadRequestStop(rec->handle, exitCode) ? 1 : 0;
}

int32_t THR_IsRunning(ThreadRec *rec) {
  return rec->handle && plat_ThreadIsRunning(rec->handle) ? 1 : 0;
}

PlatThread *THR_Handle(ThreadRec *rec) { return rec->handle; }

void THR_Close(ThreadRec *rec) {
  plat_ThreadClose(rec->handle);
  rec->handle = nullptr;
}

// --- Events

PlatEvent *EVT_Create(EventRec *rec, int32_t initiallySignalled) {
  rec->handle = plat_EventCreate(initiallySignalled != 0);
  return rec->handle;
}

int32_t EVT_Set(EventRec *rec) { return plat_EventSet(rec->handle) ? 1 : 0; }

int32_t EVT_Wait(EventRec *rec) {
  if (!rec->handle) return 0;
  return plat_Wait(rec->handle, PLAT_INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
}

PlatEvent *EVT_Handle(EventRec *rec) { return rec->handle; }

void EVT_Close(EventRec *rec) {
  plat_WaitableClose(rec->handle);
  rec->handle = nullptr;
}

// --- Semaphores

PlatSemaphore *SEM_Create(SemaphoreRec *rec, int32_t initialCount, int32_t maximumCount) {
  rec->handle = plat_SemCreate(initialCount, maximumCount);
  return rec->handle;
}

int32_t SEM_Release(SemaphoreRec *rec) { return plat_SemRelease(rec->handle); }

int32_t SEM_Wait(SemaphoreRec *rec) {
  if (!rec->handle) return 0;
  return plat_Wait(rec->handle, PLAT_INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
}

PlatSemaphore *SEM_Handle(SemaphoreRec *rec) { return rec->handle; }

void SEM_Close(SemaphoreRec *rec) {
  plat_WaitableClose(rec->handle);
  rec->handle = nullptr;
}

// --- Wait sets

WaitSet *WS_Clear(WaitSet *set) {
  set->count = 0;
  return set;
}

int32_t WS_AddEvent(WaitSet *set, EventRec *rec) { return AddHandle(set, rec->handle); }

int32_t WS_AddSemaphore(WaitSet *set, SemaphoreRec *rec) { return AddHandle(set, rec->handle); }

int32_t WS_AddThread(WaitSet *set, ThreadRec *rec) {
  return AddHandle(set, plat_ThreadWaitable(rec->handle));
}

int32_t WS_Wait(WaitSet *set, int32_t waitAll) {
  if (set->count <= 0) return -1;
  uint32_t r = plat_WaitMultiple(set->handles, static_cast<uint32_t>(set->count), waitAll != 0,
                                 PLAT_INFINITE);
  return static_cast<int32_t>(r);
}

// --- Critical sections and lock guards

void CS_Init(CriticalSection *cs) { plat_LockInit(cs); }

void CS_Delete(CriticalSection *cs) { plat_LockDestroy(cs); }

void CS_Enter(CriticalSection *cs) { plat_LockEnter(cs); }

void CS_Leave(CriticalSection *cs) { plat_LockLeave(cs); }

void LG_Enter(LockGuard *guard, CriticalSection *cs) {
  guard->section = cs;
  plat_LockEnter(cs);
}

void LG_Leave(LockGuard *guard) {
  if (guard->section) plat_LockLeave(guard->section);
}
