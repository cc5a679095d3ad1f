// The DTC entry points on a platform without DTC: nothing can be enlisted,
// and shutdown has nothing to release.
#include "xa/dtc.h"

int32_t DTC_Init() { return -1; }

COdbcResourceDispenser *DTC_CreateDispenser(void * /*transaction*/, int32_t /*serverHandle*/,
                                            uint32_t /*agentConn*/, AgentHolder * /*holder*/,
                                            PlatLock * /*connLock*/, PlatLock * /*callLock*/,
                                            const char * /*connectString*/) {
  return nullptr;
}

int16_t DTC_RMConnect(COdbcResourceDispenser * /*dispenser*/) { return -1; }

int16_t DTC_RMEnlist(COdbcResourceDispenser * /*dispenser*/) { return -1; }

int32_t DTC_ReleaseDispenser(COdbcResourceDispenser * /*dispenser*/) { return -1; }

void DTC_Shutdown() {}

