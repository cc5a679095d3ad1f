/*
 * Passes a test's arguments to the cursor layer's own settings routine, and later frees the two
 * name strings, nulling each pointer so a repeated call finds no stale address.
 */
#include "tests/support/cursor_settings.h"

#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/sc_stmt.h"
#include "util/heap.h"

int TestCursorSettings(CursorState *state, uint32_t agentStmt, uint32_t agentConn, AgentHolder *holder,
                       void *owner) {
  return scs_p_CreateSettings(state, static_cast<int32_t>(agentStmt), agentConn, holder, owner);
}

void TestCursorSettingsFree(CursorState *state) {
  heap_Free(state->userName);
  state->userName = nullptr;
  heap_Free(state->dbmsName);
  state->dbmsName = nullptr;
}
