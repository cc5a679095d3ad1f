// Generated statements a dynamic cursor keeps prepared while it is open (see
// sc_int.h). Each entry remembers the text handed to the agent and what the
// agent kept of it, so that a later prepare of the same text can be skipped
// while the agent statement still holds that statement; anything else that
// prepared on the statement in between shows as another record, another
// text or no prepared statement at all.
#include <cstring>
#include <new>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/sc_int.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

void FreeEntry(ScsHeldPrepare *entry) {
  heap_Free(entry->text);
  heap_Free(entry->agentText);
  *entry = ScsHeldPrepare{};
}

// The entry of stmt, or null.
ScsHeldPrepare *FindEntry(ScsHeldPrepares *held, uint32_t stmt) {
  if (held == nullptr || stmt == 0) return nullptr;
  for (ScsHeldPrepare &entry : held->entries) {
    if (entry.stmt == stmt) return &entry;
  }
  return nullptr;
}

// True when the agent statement still holds the prepared statement the
// entry recorded.
bool StillHeld(const ScsHeldPrepare &entry, const char *text) {
  if (entry.text == nullptr || entry.agentText == nullptr || std::strcmp(entry.text, text) != 0) return false;
  AgentStmtCursorView view;
  if (!scs_p_FindStmt(entry.stmt, &view)) return false;
  return view.prepared && view.record == entry.record && view.text != nullptr &&
         std::strcmp(view.text, entry.agentText) == 0;
}

// Records text as prepared on stmt (the agent's view read now). Without
// memory, or without a view of the statement, nothing is recorded: the next
// prepare then simply happens.
void Remember(CursorState *state, uint32_t stmt, const char *text) {
  AgentStmtCursorView view;
  if (!scs_p_FindStmt(stmt, &view) || !view.prepared || view.text == nullptr) return;
  if (state->heldPrepares == nullptr) {
    void *memory = heap_Calloc(1, sizeof(ScsHeldPrepares));
    if (memory == nullptr) return;
    state->heldPrepares = new (memory) ScsHeldPrepares{};
  }
  ScsHeldPrepare *entry = nullptr;
  for (ScsHeldPrepare &e : state->heldPrepares->entries) {
    if (e.stmt == 0) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) return;
  entry->text = heap_Strdup(text);
  entry->agentText = heap_Strdup(view.text);
  if (entry->text == nullptr || entry->agentText == nullptr) {
    FreeEntry(entry);
    return;
  }
  entry->stmt = stmt;
  entry->record = view.record;
}

}  // namespace

int scs_p_PrepareGenerated(CursorState *state, uint32_t stmt, const char *text) {
  if (state == nullptr || state->holder == nullptr || state->holder->table == nullptr || text == nullptr)
    return ERR_GENERAL;
  const AgentOps *ops = state->holder->table;
  const bool dynamic = state->cursorType == CS_DYNAMIC;
  ScsHeldPrepare *entry = FindEntry(state->heldPrepares, stmt);
  if (dynamic && entry != nullptr && StillHeld(*entry, text)) return ERR_NONE;
  if (entry != nullptr) FreeEntry(entry);
  const int rc = ops->DRV_Prepare(stmt, text);
  if (rc == ERR_NONE && dynamic) Remember(state, stmt, text);
  return rc;
}

void scs_p_DropHeldPrepares(CursorState *state) {
  if (state == nullptr || state->heldPrepares == nullptr) return;
  for (ScsHeldPrepare &entry : state->heldPrepares->entries) FreeEntry(&entry);
  heap_Free(state->heldPrepares);
  state->heldPrepares = nullptr;
}
