// Process-wide state of the ODBC layer: the library-initialised flag, the
// agent thread-safety decision, the global locks, the four handle tables, the
// quiet-mode window and the process-wide agent holder.
//
// Everything here is constant-initialised (no constructor runs at load), so
// the library's ELF constructor may use it whatever order the C++ static
// initialisation takes. DrvInit creates the locks and tables and sets the
// flag; DrvTerm clears the flag and destroys them.
//
// Lock order: the global handle lock is left before a connection's call lock
// is entered; the process-wide call lock is entered inside a call lock; a
// handler may enter the global handle lock inside its call lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "drv_jdbc/agent_ops.h"
#include "util/handle_table.h"
#include "platform/plat_sync.h"

// 1 from the end of DrvInit until DrvTerm; every ODBC call is refused while 0.
extern constinit std::atomic<int32_t> DrvLibInitialised;

// 1 when the first connection's agent declared itself thread-safe; then no
// process-wide call lock is taken. DrvThreadSafeSet is 1 once decided.
extern constinit std::atomic<int32_t> DrvThreadSafe;
extern constinit std::atomic<int32_t> DrvThreadSafeSet;

extern constinit PlatLock DrvHandleLock;   // global handle lock: lookups, busy markers
extern constinit PlatLock DrvCallLock;     // process-wide call lock, for agents not thread-safe
extern constinit PlatLock DrvConnectLock;  // connect critical section

// The four handle tables (seeds 0x0DBC0001 to 0x0DBC0004). Every change of
// them (allocation, release, creation, destruction) is made under the global
// handle lock as well as under the table's own lock, so a lookup made under
// the global handle lock (the call frame's) needs no table lock.
extern constinit HandleTable DrvEnvTable;
extern constinit HandleTable DrvConnTable;
extern constinit HandleTable DrvStmtTable;
extern constinit HandleTable DrvDescTable;
inline constexpr uint32_t kSeedEnv = 0x0DBC0001;
inline constexpr uint32_t kSeedConn = 0x0DBC0002;
inline constexpr uint32_t kSeedStmt = 0x0DBC0003;
inline constexpr uint32_t kSeedDesc = 0x0DBC0004;

// The quiet-mode window of SQL_QUIET_MODE, process-wide (kept by
// odbc/entry/dllmain.cpp, whose message boxes obey it). DRV_QUIET_UNSET
// until an application sets it; 0 means no message boxes.
inline constexpr intptr_t DRV_QUIET_UNSET = -2;
intptr_t DrvQuietWindow();
void DrvSetQuietWindow(intptr_t window);

// The process-wide holder, filled at library attach.
extern constinit AgentHolder DrvAgentHolder;

// On the first call in the process, records whether the holder's agent is
// thread-safe (flag 0x2); later calls do nothing. A connection's open calls
// it, so the first connection's agent decides for the whole process.
void DrvSetThreadSafe(const AgentHolder *holder);
// Forgets the decision (tests only; never exported).
void DrvResetThreadSafe();
