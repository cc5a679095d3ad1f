// Row versions of dynamic cursors (see sc_rowver.h).
//
// Placeholders: both operations answer 0 and touch nothing, so a dynamic
// cursor runs without row versions. They are reached only with the
// row-version capability (agent information AGENT_ROW_VERSIONS, on when the
// connection's dynamic-cursor sensitivity is HIGH); the VADEZA operations
// replace them.
#include "scrs/sc_rowver.h"

#include "util/errnums.h"

int RVC_Init(RowVersionState * /*state*/, AgentHolder * /*holder*/, uint32_t /*agentConn*/, uint32_t /*agentStmt*/,
             uint32_t /*paramTypesRequired*/) {
  return ERR_NONE;
}

int RVC_DeleteCursorRows(RowVersionState * /*state*/) { return ERR_NONE; }
