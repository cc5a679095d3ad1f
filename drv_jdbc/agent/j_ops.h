// The JDBC agent's operations table and its registration (JDBC_RegisterAgent
// is declared with the agent contract, drv_jdbc/agent_ops.h).
//
// Slots whose operations are not built yet hold stubs that log at level 3
// "agent slot %d not built" and answer ERR_NOT_SUPPORTED (IM001); the XA
// stubs (55-64) answer -3 (XAER_RMERR). The slots the JDBC agent leaves empty
// (36-42, 44-50, 52, 54 and 65) are null.
#pragma once

#include "drv_jdbc/agent_ops.h"

// The agent's own table (constant data; layers copy it).
[[nodiscard]] const AgentOps *JDBC_AgentTable();
