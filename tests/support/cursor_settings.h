// The settings of an agent statement's cursor state as the cursor layer's
// statement creation fills them (its scs_p_CreateSettings), for unit tests
// of the layer's internals that build the keyset, static result and buffers
// themselves: SCS_Init, the creation's defaults, then the agent's
// information and the data source's SQLGetInfo answers asked through the
// holder (each taken only when its call succeeds). Test-only.
#pragma once

#include <cstdint>

struct AgentHolder;  // drv_jdbc/agent_ops.h
struct CursorState;  // scrs/cursor/cursor_state.h

// Fills a zeroed state. Always 0.
int TestCursorSettings(CursorState *state, uint32_t agentStmt, uint32_t agentConn, AgentHolder *holder,
                       void *owner);
// Frees what TestCursorSettings allocated (the user and DBMS names).
void TestCursorSettingsFree(CursorState *state);
