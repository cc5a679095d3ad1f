// The cursor layer's statement operations: the agent operations the layer
// takes over (prepare analyses the statement, execute builds the keyset or
// caches the static result, scroll fetch serves every cursor type, SetPos
// runs the positioned operations), and the creation and destruction of a
// statement's cursor state. Results are internal error numbers
// (util/errnums.h).
#pragma once

#include <cstdint>

struct AgentHolder;  // drv_jdbc/agent_ops.h
struct CursorState;  // scrs/cursor_state.h

// Fills the state of a new agent statement: defaults, then the agent's and
// the data source's answers through the holder, each taken only on success.
// The all-static flag already set is kept. 0 or an error number.
[[nodiscard]] int SCS_Create(CursorState *state, int32_t agentStmt, uint32_t agentConn, AgentHolder *holder,
                             void *owner);
// Frees everything the state owns (auxiliary statements, keyset, static
// result, row versions and their connection, buffers).
void SCS_Destroy(CursorState *state);
