// The Java VM's handlers for the synchronous signals it relies on (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL: implicit null checks, safepoint polls and stack
// banging in compiled code raise them on purpose). A host that saves and
// restores signal handlers around its own work (test frameworks, crash
// reporters) can leave SIG_DFL behind after the VM started, and the next such
// signal then ends the process. The handlers are recorded once, right after
// the VM was created, and put back where the host left SIG_DFL or SIG_IGN; a
// handler of the host's own is never replaced (such hosts preload the JDK's
// libjsig.so to chain with the VM's).
#pragma once

// Records the current handlers of the four signals as the VM's. Called once,
// by the thread that created the VM, before any other thread uses it.
void plat_SignalsRemember();
// For each recorded signal whose current handler is SIG_DFL or SIG_IGN while
// the recorded one is a handler, installs the recorded one again. Nothing
// before plat_SignalsRemember. Any thread; returns how many were put back.
int plat_SignalsRestore();
