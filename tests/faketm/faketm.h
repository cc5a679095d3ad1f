// A fake transaction manager for tests: a shared library that the driver
// loads as its provider (KVB_DTC_PROVIDER names its path) and that a test
// drives through the C functions below. A unit test links it; an end-to-end
// test dlopens the same path and so shares the driver's instance. Test-only:
// never installed.
//
// Objects, with their counts (all must be back to 0 at the end of a test):
//   - the transaction manager (IUnknown) that oletx_GetTransactionManager
//     gives; its QueryInterface hands out a FakePipe;
//   - FakePipe (IDtcToXaHelperSinglePipe): XARMCreate records its arguments
//     and returns cookie n (1, 2, ...); ConvertTridToXID gives format
//     0x00445443, the transaction's 16-byte id and the 4-byte cookie;
//     EnlistWithRM AddRefs the resource and returns a FakeEnlistment;
//   - FakeEnlistment: records each Done call (HRESULT, thread) and signals;
//   - FakeTransaction (ITransaction), made by faketm_NewTransaction.
// A knob per method makes it fail with a chosen HRESULT.
//
// The password: XARMCreate's connect string holds it. The fake keeps it in
// memory for its recovery and never writes it anywhere.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The methods a knob can make fail.
enum {
  FAKETM_GET_TM = 0,       // oletx_GetTransactionManager
  FAKETM_QI_PIPE = 1,      // the transaction manager's QueryInterface for the pipe
  FAKETM_XARMCREATE = 2,
  FAKETM_CONVERT = 3,      // ConvertTridToXID
  FAKETM_ENLIST = 4,       // EnlistWithRM
  FAKETM_KNOB_COUNT = 5,
};

// The Done calls of an enlistment.
enum {
  FAKETM_DONE_PREPARE = 0,
  FAKETM_DONE_COMMIT = 1,
  FAKETM_DONE_ABORT = 2,
  FAKETM_DONE_KINDS = 3,
};

// Clears the knobs and the records (not the live objects).
void faketm_Reset(void);
// hr 0 clears the knob.
void faketm_SetFailure(int method, int32_t hr);

// A new transaction (an ITransaction*) with one reference, the caller's.
void *faketm_NewTransaction(void);
void faketm_ReleaseTransaction(void *transaction);

// Phase 1: PrepareRequest to every enlisted resource on one new thread,
// waiting for every Done. S_OK when every vote succeeded (read-only
// included), else the first failing vote. With a log path set
// (faketm_SetLog), a successful phase 1 records the commit decision there.
int32_t faketm_Prepare(void *transaction);
// Phase 2 on another new thread: CommitRequest to the voters that answered
// S_OK (commit non-zero), or AbortRequest to every resource; waits for their
// Done calls, then releases the resources. S_OK, or the first failure.
int32_t faketm_Finish(void *transaction, int commit);
// Prepare, a pause, then Finish: commit when phase 1 succeeded.
int32_t faketm_Commit(void *transaction, uint32_t pauseMs);
// AbortRequest to every resource on a new thread, then releases them.
int32_t faketm_Abort(void *transaction);
// TMDown to every resource on a new thread (nothing released).
int32_t faketm_TmDown(void *transaction);
// Releases the resources the transaction still holds (as at its end).
void faketm_ReleaseResources(void *transaction);
// Forgets the resources unreleased (they are gone already, as after the
// driver's shutdown) and releases the fake's own enlistment objects.
void faketm_DropResources(void *transaction);

// --- Observation ---
// The number of resources enlisted in the transaction (so far).
int32_t faketm_Enlisted(void *transaction);
// Done calls of a kind over the transaction's enlistments, the last HRESULT
// given (0x7FFFFFFF when none) and the thread that made it.
int32_t faketm_DoneCount(void *transaction, int kind);
int32_t faketm_LastDone(void *transaction, int kind);
uint32_t faketm_DoneThread(void *transaction, int kind);
// Phase calls the fake made of each kind (prepare, commit, abort, TMDown = 3).
int32_t faketm_PhaseCalls(void *transaction, int kind);
// Live fake objects other than transactions (managers, pipes, enlistments),
// resource references the fake holds, and cookies not released.
int32_t faketm_LiveObjects(void);
int32_t faketm_HeldResources(void);
int32_t faketm_LiveCookies(void);
// XARMCreate calls, and the client DLL name of the last one into out.
int32_t faketm_XarmCreates(void);
void faketm_LastClientDll(char *out, int32_t size);
// 1 when the last XARMCreate's connect string equals text.
int faketm_LastDsnIs(const char *text);
// Getter calls made by the driver.
int32_t faketm_GetterCalls(void);

// --- Recovery ---
// The file where successful phase 1 decisions are appended (one XID in hex
// per line; no connect string): NULL keeps them in memory only.
void faketm_SetLog(const char *path);
// Recovery through the driver's GetXaSwitch: loads the driver library (or
// finds it loaded), xa_open with connectString (NULL: the last XARMCreate's),
// xa_recover, then commits each branch of this fake's format that the log
// (in memory and file) decided to commit and rolls back the others, and
// xa_close. 0 on success with the counts, else the failing XA code or -100
// when the library or GetXaSwitch cannot be had.
int32_t faketm_Recover(const char *driverLibrary, const char *connectString, int32_t *committed,
                       int32_t *rolledBack);
// Rolls back every branch of the transaction through the driver's
// GetXaSwitch (as after a resource went away without an outcome: such a
// branch is not listed by xa_recover until it is prepared). 0, the first
// failing XA code, or -100 as for faketm_Recover.
int32_t faketm_RollbackBranches(void *transaction, const char *driverLibrary, const char *connectString);

#ifdef __cplusplus
}
#endif
