#include "tests/support/cursor_settings.h"

#include <sqlext.h>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor_state.h"
#include "util/heap.h"

namespace {

// An agent information integer, or fallback when the call fails.
int32_t AgentInt(const AgentHolder *holder, uint32_t conn, uint32_t code, int32_t fallback) {
  int32_t value = 0;
  uint16_t length = 0;
  if (holder->table->DRV_GetInfo(conn, code, &value, sizeof value, &length) != 0) return fallback;
  return value;
}

// A SQLGetInfo integer item, or fallback when the call fails.
int32_t InfoInt(AgentHolder *holder, uint32_t conn, uint16_t item, int32_t fallback) {
  int32_t value = 0;
  int16_t length = 0;
  if (SCS_AgentInfoGet(holder, conn, item, &value, sizeof value, &length) != 0) return fallback;
  return value;
}

// A SQLGetInfo text item as a heap copy, or null when the call fails.
char *InfoText(AgentHolder *holder, uint32_t conn, uint16_t item) {
  char text[509] = {};
  int16_t length = 0;
  if (SCS_AgentInfoGet(holder, conn, item, text, sizeof text, &length) != 0) return nullptr;
  return heap_Strdup(text);
}

}  // namespace

int TestCursorSettings(CursorState *state, uint32_t agentStmt, uint32_t agentConn, AgentHolder *holder,
                       void *owner) {
  (void)SCS_Init(state, static_cast<int32_t>(agentStmt), agentConn, holder, owner);
  state->terminatorCount = 0;
  state->paramTypesRequired = 0;
  state->lockByUpdate = 0;
  state->rowVersionCapability = 0;
  state->mixedWindowState = CS_MIXED_WINDOW_NONE;
  state->flags = 0;
  SCR_Init(&state->mainAnalysis);
  SCR_Init(&state->keyAnalysis);
  SCR_Init(&state->aux2Analysis);
  state->quoteChar = 0;
  state->identifierCase = 1;
  state->quotedIdentifierCase = 4;
  state->maxParams = 255;
  state->orderingCount = 0;
  state->valuesWindowStart = 0;
  DSC_Init(&state->valuesCache);
  state->rowsAffected = -1;
  state->wideIdentifiers = 0;
  state->maxOrderByColumns = 0;
  if (holder == nullptr || holder->table == nullptr) return 0;

  state->terminatorCount = AgentInt(holder, agentConn, AGENT_HAS_PARAM_ARRAYS, 0) != 0 ? 1 : 0;
  state->paramTypesRequired = AgentInt(holder, agentConn, AGENT_NEED_BIND, 0) != 0 ? 1 : 0;
  state->lockByUpdate = AgentInt(holder, agentConn, AGENT_LOCK_BY_UPDATE, 0) != 0 ? 1 : 0;
  state->rowVersionCapability = AgentInt(holder, agentConn, AGENT_ROW_VERSIONS, 0) != 0 ? 1 : 0;
  state->maxParams = AgentInt(holder, agentConn, AGENT_MAX_PARAMS, state->maxParams);
  state->wideIdentifiers = static_cast<uint32_t>(AgentInt(holder, agentConn, AGENT_WIDE_TEXT, 0));

  char quote[2] = {};
  int16_t length = 0;
  if (SCS_AgentInfoGet(holder, agentConn, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length) == 0) {
    state->quoteChar = quote[0] == ' ' ? 0 : quote[0];
  }
  state->identifierCase = static_cast<uint32_t>(InfoInt(holder, agentConn, SQL_IDENTIFIER_CASE, 1));
  state->quotedIdentifierCase = static_cast<uint32_t>(InfoInt(holder, agentConn, SQL_QUOTED_IDENTIFIER_CASE, 4));
  state->nullCollation = static_cast<int16_t>(InfoInt(holder, agentConn, SQL_NULL_COLLATION, 0));
  int32_t catalogUsage = 0;
  if (SCS_AgentInfoGet(holder, agentConn, SQL_CATALOG_USAGE, &catalogUsage, sizeof catalogUsage, &length) == 0) {
    state->noCatalogs = catalogUsage == 0 ? 1 : 0;
  }
  state->userName = InfoText(holder, agentConn, SQL_USER_NAME);
  state->dbmsName = InfoText(holder, agentConn, SQL_DBMS_NAME);
  state->maxOrderByColumns =
      static_cast<int16_t>(InfoInt(holder, agentConn, SQL_MAX_COLUMNS_IN_ORDER_BY, 0));
  return 0;
}

void TestCursorSettingsFree(CursorState *state) {
  heap_Free(state->userName);
  state->userName = nullptr;
  heap_Free(state->dbmsName);
  state->dbmsName = nullptr;
}
