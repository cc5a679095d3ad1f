// Stand-ins for the cursor layer's and the worker-thread layer's
// installation: neither layer is built yet, so both leave the holder on the
// JDBC agent's own table.
#include "drv_jdbc/j_layers.h"

#include "drv_jdbc/agent_ops.h"

int SCS_LayerInstall(AgentHolder * /*holder*/) { return 0; }

int TPL_InstallChecked(AgentHolder *holder) {
  return holder == nullptr || holder->flags == 0 ? AGS_NOT_CAPABLE : 0;
}
