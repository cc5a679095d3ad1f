// Process-wide state of the ODBC layer (see driver_globals.h).
#include "odbc/core/driver_globals.h"

constinit std::atomic<int32_t> DrvLibInitialised{0};
constinit std::atomic<int32_t> DrvThreadSafe{0};
constinit std::atomic<int32_t> DrvThreadSafeSet{0};

constinit PlatLock DrvHandleLock = PLAT_LOCK_INITIALIZER;
constinit PlatLock DrvCallLock = PLAT_LOCK_INITIALIZER;
constinit PlatLock DrvConnectLock = PLAT_LOCK_INITIALIZER;

constinit HandleTable DrvEnvTable = {};
constinit HandleTable DrvConnTable = {};
constinit HandleTable DrvStmtTable = {};
constinit HandleTable DrvDescTable = {};

constinit AgentHolder DrvAgentHolder = {};

void DrvSetThreadSafe(const AgentHolder *holder) {
  // Callers hold the connect critical section, so two first calls cannot meet.
  if (DrvThreadSafeSet.load() != 0) return;
  DrvThreadSafe.store((holder->flags & AGH_THREAD_SAFE) != 0 ? 1 : 0);
  DrvThreadSafeSet.store(1);
}

void DrvResetThreadSafe() {
  DrvThreadSafeSet.store(0);
  DrvThreadSafe.store(0);
}
