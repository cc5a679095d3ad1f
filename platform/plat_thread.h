// Threads on pthreads: detached threads whose end is a waitable, so that any
// thread may wait for the end any number of times, exit hooks that run on the
// thread after its routine, and a stop request that makes the thread's
// platform waits fail so that its routine returns (nothing is ever killed).
#pragma once

#include <cstdint>

struct PlatThread;
struct PlatWaitable;

typedef int32_t (*PlatThreadFn)(void *arg);  // the thread's routine; result = exit code
typedef void (*PlatThreadExitHook)();         // runs on an ending thread

#define PLAT_MAX_EXIT_HOOKS 8u

// Starts routine(arg) on a new detached thread and returns once the thread
// has published its id (into *outId when outId is not nullptr). nullptr when
// no memory or no thread could be had. The caller owns the record and gives
// it back with plat_ThreadClose, before or after the thread has ended.
PlatThread *plat_ThreadStart(PlatThreadFn routine, void *arg, uint32_t *outId);
// Kernel id of the thread (as plat_ThreadId() on that thread).
uint32_t plat_ThreadGetId(const PlatThread *thread);
// The "ended" waitable of the thread, for plat_Wait/plat_WaitMultiple; a wait
// on it never consumes anything.
PlatWaitable *plat_ThreadWaitable(PlatThread *thread);
// Waits for the thread's end: 0, PLAT_WAIT_TIMEOUT or PLAT_WAIT_FAILED. Any
// thread, any number of times.
uint32_t plat_ThreadJoin(PlatThread *thread, uint32_t timeoutMs);
// True while the thread has not ended and no stop request is pending.
bool plat_ThreadIsRunning(PlatThread *thread);
// True once the thread has ended, with its exit code in *code.
bool plat_ThreadExitCode(PlatThread *thread, int32_t *code);
// Asks the thread to stop: its current platform wait and every later one fail
// with PLAT_WAIT_FAILED, and when it ends its exit code is exitCode, whatever
// its routine returns. Returns true when the request was posted (a second
// request keeps the first code), false when the thread has already ended.
// Does not wait.
bool plat_ThreadRequestStop(PlatThread *thread, int32_t exitCode);
// True when the calling thread was started by plat_ThreadStart and asked to stop.
bool plat_ThreadStopRequested();
// Drops the owner's reference; the record is freed once the thread has ended
// too. nullptr is fine.
void plat_ThreadClose(PlatThread *thread);
// Registers a hook that every thread started by plat_ThreadStart runs after
// its routine, before it is seen as ended. Registering a hook twice keeps one;
// false when PLAT_MAX_EXIT_HOOKS hooks are registered already.
bool plat_ThreadAddExitHook(PlatThreadExitHook hook);
