// Row versions of dynamic cursors: with the row-version capability, each
// dynamic cursor records a digest of every row it showed in the table VADEZA
// through an auxiliary connection of its own, so that later fetches can tell
// which rows others changed.
//
// Results are internal error numbers (util/errnums.h). Used under the
// statement's call lock.
#pragma once

#include <cstdint>

struct AgentHolder;      // drv_jdbc/agent_ops.h
struct RowVersionState;  // scrs/cursor_state.h

// Opens this cursor's auxiliary connection and statement (made with the
// user's connect request on connection agentConn) and fills state with the
// cursor's identity (agentConn, agentStmt).
[[nodiscard]] int RVC_Init(RowVersionState *state, AgentHolder *holder, uint32_t agentConn, uint32_t agentStmt,
                           uint32_t paramTypesRequired);
// Deletes the cursor's records from VADEZA.
[[nodiscard]] int RVC_DeleteCursorRows(RowVersionState *state);
