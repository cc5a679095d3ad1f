// Registration of the JDBC agent's operations table, its library hooks, the
// process-wide connection settings it takes over at connect, and the
// DYN_CURS_SENSITIVITY setting's parse and name.
//
// The agent's own table is not built yet: until it is, registration answers
// 43 (not capable), which makes a connection's open fail with "Unable to
// initialize driver" while the library attach goes on. Unit tests install a
// table of their own through agent_InstallTestTable.
#include "drv_jdbc/agent_ops.h"

#include <cctype>

#include "xa/dtc.h"

ConnectOptions DrvConnectOptions = {};
char JDBC_JarDirectory[480] = "";
int32_t JDBC_LibReady = 0;

namespace {
const AgentOps *g_testTable = nullptr;  // installed by agent_InstallTestTable
uint32_t g_testFlags = 0;               // holder flags that go with it

const char *const kSlotNames[AGENT_SLOT_COUNT] = {
#define AGENT_SLOT_NAME(n, name) #name,
    AGENT_SLOT_LIST(AGENT_SLOT_NAME)
#undef AGENT_SLOT_NAME
};
}  // namespace

const char *agent_SlotName(int32_t slot) {
  if (slot < 0 || slot >= AGENT_SLOT_COUNT) return "?";
  return kSlotNames[slot];
}

void agent_InstallTestTable(const AgentOps *table, uint32_t flags) {
  g_testTable = table;
  g_testFlags = flags;
}

int JDBC_RegisterAgent(AgentHolder *holder) {
  if (g_testTable != nullptr) {
    holder->flags = g_testFlags;
    holder->table = g_testTable;
    return AGS_OK;
  }
  return AGS_NOT_CAPABLE;
}

int JDBC_LibInit() {
  // No registry on this platform: the jar directory stays empty until the
  // Java bridge defines where it comes from.
  JDBC_JarDirectory[0] = '\0';
  return 1;
}

int JDBC_LibTerm() {
  DTC_Shutdown();
  xa_Shutdown();
  return 1;
}

int JDBC_ParseDynCursSensitivity(const char *text) {
  if (text == nullptr) return 0;
  switch (std::toupper(static_cast<unsigned char>(text[0]))) {
    case 'D':
      return 2;
    case 'H':
      return 1;
    default:
      return 0;
  }
}

const char *JDBC_DynCursSensitivityName(int sensitivity) {
  switch (sensitivity) {
    case 1:
      return "HIGH";
    case 2:
      return "DISABLED";
    default:
      return "LOW";
  }
}
