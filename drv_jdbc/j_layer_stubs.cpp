// Stand-in for the worker-thread layer's installation: the layer is not
// built yet, so the holder keeps the table below it.
#include "drv_jdbc/j_layers.h"

#include "drv_jdbc/agent_ops.h"
#include "util/errnums.h"

int TPL_InstallChecked(AgentHolder *holder) {
  return holder == nullptr || holder->flags == 0 ? ERR_NOT_CAPABLE : 0;
}
