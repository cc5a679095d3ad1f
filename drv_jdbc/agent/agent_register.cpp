// The slot names of the agent contract, the process-wide connection
// settings the agent takes over at connect, the library-ready flag, and the
// DYN_CURS_SENSITIVITY setting's parse and name. Registration, the test seam
// and the library hooks are the JDBC agent's (drv_jdbc/agent/j_ops.cpp,
// drv_jdbc/jni/j_config.cpp).
#include "drv_jdbc/agent_ops.h"

#include <cctype>

ConnectOptions DrvConnectOptions = {};
int32_t JDBC_LibReady = 0;

namespace {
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
