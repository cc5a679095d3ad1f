// The Java VM's handlers for the synchronous signals it relies on (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL: implicit null checks, safepoint polls and stack
// banging in compiled code raise them on purpose). A host that installs
// handlers of its own after the VM started (test frameworks, crash
// reporters) turns those routine signals into a crash, and one that saves and
// restores handlers around its work can leave SIG_DFL behind.
//
// The handlers are recorded once, right after the VM was created. Before each
// call that enters Java the driver looks at them again:
//   - SIG_DFL or SIG_IGN where the VM had a handler: the VM's handler is
//     installed again;
//   - a handler of the host's own: the chaining handler of this unit is
//     installed in its place. It hands every signal to the VM's dispatcher
//     first (JVM_handle_linux_signal with abort_if_unrecognized 0, the entry
//     the JDK's libjsig chaining relies on) and passes a signal the VM does
//     not claim to the host's handler as the host installed it (SA_SIGINFO or
//     not; SIG_DFL and SIG_IGN act as the default action for a fault).
// Looking costs one sigaction() query of SIGSEGV per call (the signal the VM
// raises routinely); the other three are looked at when SIGSEGV changed and
// on every PLAT_SIGNAL_FULL_CHECK_EVERY-th call.
#pragma once

#include <signal.h>

#include <cstdint>

// The VM's signal dispatcher: non-zero when the signal was the VM's and is
// handled; with abortIfUnrecognized 0 it returns 0 for any other signal
// instead of ending the process.
typedef int (*PlatVmSignalFn)(int sig, siginfo_t *info, void *context, int abortIfUnrecognized);

// Calls between two looks at all four signals when SIGSEGV did not change.
inline constexpr uint32_t PLAT_SIGNAL_FULL_CHECK_EVERY = 32;

// Records the current handlers of the four signals as the VM's, and the VM's
// dispatcher (null: a host's own handler is then left alone). Called once, by
// the thread that created the VM, before any other thread uses it.
void plat_SignalsRemember(PlatVmSignalFn vmDispatch);
// Looks at every recorded signal: SIG_DFL or SIG_IGN where the VM had a
// handler gets the VM's handler back, a host's own handler is chained behind
// the VM's dispatcher (see above). Nothing before plat_SignalsRemember. Any
// thread; returns how many handlers were installed.
int plat_SignalsRestore();
// The per-call form of plat_SignalsRestore: looks at SIGSEGV, and at all four
// when SIGSEGV changed or every PLAT_SIGNAL_FULL_CHECK_EVERY-th call. Any
// thread; how many handlers were installed.
int plat_SignalsCheck();
// Whether sig's current handler is the chaining handler of this unit.
bool plat_SignalIsChained(int sig);
