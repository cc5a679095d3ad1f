// The cursor services of the ODBC side: initialisation, positions, bookmarks
// and SQLGetInfo items asked through the cursor's holder (see cursor_state.h).
// The rowset fetch serves NEXT by reading the agent's result forward, which is
// what a forward-only cursor does; other orientations are refused (38 on a
// forward-only cursor, 43 on the others) until scrolling is emulated.
#include "scrs/cursor_state.h"

#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "odbc/objects.h"
#include "scrs/rowset.h"
#include "odbc/stmt.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {
constexpr int kErrRowValue = 39;        // S1107
constexpr int kErrFetchType = 38;       // S1106
constexpr int kErrArgument = 21;        // S1009
constexpr int kErrTruncated = 19;       // 01004
constexpr int kErrOptionType = 27;      // S1092
constexpr int kErrCursorState = 64;     // 24000
constexpr int kErrCursorPosition = 41;  // S1109
constexpr int kErrNotSupported = 1;     // IM001
constexpr int16_t kRowError = 5;        // row status of a row in error
constexpr uint16_t kFetchNext = 1;      // SQL_FETCH_NEXT

bool IsDynamicOrMixed(const CursorState *state) {
  return state->cursorType == CS_DYNAMIC ||
         (state->cursorType == CS_KEYSET_DRIVEN && state->keysetSize > 0);
}

bool HasNoPosition(const CursorState *state) {
  return state->position == CS_BEFORE_START || state->position == CS_AFTER_END ||
         state->position == CS_WHOLE_ROWSET;
}

bool IsIntegerItem(uint16_t type) {
  switch (type) {
    case 8: case 26: case 28: case 43: case 44: case 72: case 78:
    case 79: case 80: case 82: case 83: case 93: case 99:
      return true;
    default:
      return false;
  }
}

bool IsTextItem(uint16_t type) { return type == 11 || type == 17 || type == 29 || type == 47; }
}  // namespace

int SCS_Init(CursorState *state, int32_t agentStmt, uint32_t agentConn, AgentHolder *holder,
             void *owner) {
  state->rowsetSize = 1;
  state->keysetSize = 0;
  state->rowCount = -1;
  state->cursorType = CS_FORWARD_ONLY;
  state->concurrency = CS_READ_ONLY;
  state->simulateCursor = 0;
  state->useBookmarks = 0;
  state->retrieveData = 1;
  state->baseColumnAttr = 0;
  state->keyColumnAttr = 0;
  state->compareMode = 1;
  state->position = 0;
  state->currentRow = 0;
  state->agentStmt = static_cast<uint32_t>(agentStmt);
  state->agentConn = agentConn;
  state->holder = holder;
  state->owner = owner;
  return 0;
}

int SCS_InitFromConnection(CursorState *state, int32_t agentStmt, uint32_t agentConn,
                           AgentHolder *holder, OdbcStmt *owner) {
  SCS_Init(state, agentStmt, agentConn, holder, owner);
  state->fetchDirections = 0;
  state->rowset = nullptr;
  state->rowStatusArray = nullptr;
  if (owner != nullptr && owner->conn != nullptr) {
    const CursorState &defaults = owner->conn->cursorDefaults;
    state->concurrency = defaults.concurrency;
    state->cursorType = defaults.cursorType;
    state->keysetSize = defaults.keysetSize;
    state->retrieveData = defaults.retrieveData;
    state->rowsetSize = defaults.rowsetSize;
    state->simulateCursor = defaults.simulateCursor;
    state->useBookmarks = defaults.useBookmarks;
  }
  return 0;
}

int SCS_PositionSet(CursorState *state, int32_t position) {
  if (position == CS_BEFORE_START || position == CS_AFTER_END) {
    state->position = position;
    state->currentRow = position;
    return 0;
  }
  if (position == CS_WHOLE_ROWSET) {
    state->position = position;
    return 0;
  }
  if (position < 0 || (state->rowCount >= 0 && position > state->rowCount)) return kErrRowValue;
  state->position = position;
  return 0;
}

int SCS_PositionReset(CursorState *state) {
  state->rowCount = -1;
  return SCS_PositionSet(state, CS_BEFORE_START);
}

void SCS_RowsetFree(CursorState *state) { RS_Free(&state->rowset); }

namespace {
constexpr uint16_t kMaxRowsPerCall = UINT16_MAX;  // DRV_Fetch counts rows in 16 bits

// Puts the got rows of more after the first delivered rows of the table,
// moving their long blocks. The table's buffer is grown once to the whole
// rowset, so a rowset that the agent delivers a row per call (rows with long
// columns) costs linear copying, not a reallocation per row. 0 or the
// copy's error.
int AppendRows(RowsetStatusTable *table, RowBuffer *more, uint32_t delivered, uint32_t got) {
  int rc = 0;
  if (table->rows->rowCapacity < static_cast<int32_t>(delivered + got)) {
    RowBuffer *grown = nullptr;
    rc = RB_CreateLike(&grown, table->rows, table->count);
    for (uint32_t r = 0; rc == 0 && r < delivered; ++r) rc = RB_CopyRow(grown, table->rows, r, r, 1);
    if (rc != 0) {
      if (grown != nullptr) RB_Destroy(grown);
      heap_Free(grown);
      return rc;
    }
    RB_Destroy(table->rows);
    heap_Free(table->rows);
    table->rows = grown;
  }
  for (uint32_t i = 0; rc == 0 && i < got; ++i) rc = RB_CopyRow(table->rows, more, delivered + i, i, 1);
  return rc;
}

// Reads rows forward into the table after the *delivered rows it holds,
// through DRV_Fetch, until the table is full or a call delivers no row (the
// end of the result; an agent may deliver one row per call). Delivered rows
// get status 0. 0 or the agent's error (the rows read so far stay).
int ReadForward(CursorState *state, RowsetStatusTable *table, uint32_t *delivered) {
  const AgentOps *ops = state->holder != nullptr ? state->holder->table : nullptr;
  if (ops == nullptr || ops->DRV_Fetch == nullptr) return AGS_NOT_CAPABLE;
  const uint32_t count = static_cast<uint32_t>(table->count);
  while (*delivered < count) {
    const uint32_t rest = count - *delivered;
    const uint16_t want = static_cast<uint16_t>(rest < kMaxRowsPerCall ? rest : kMaxRowsPerCall);
    int rc = 0;
    uint32_t got = 0;
    if (*delivered == 0) {
      rc = ops->DRV_Fetch(state->agentStmt, want, table->rows);  // the agent shapes the buffer
      if (rc == 0) got = static_cast<uint32_t>(table->rows->rowCount);
    } else {
      RowBuffer more{};
      rc = ops->DRV_Fetch(state->agentStmt, want, &more);
      if (rc == 0) got = static_cast<uint32_t>(more.rowCount);
      if (got > rest) got = rest;  // never more than the rowset holds
      if (rc == 0 && got > 0) rc = AppendRows(table, &more, *delivered, got);
      RB_Destroy(&more);
    }
    if (rc != 0) return rc;
    if (got == 0) break;
    *delivered += got;
  }
  if (*delivered > count) *delivered = count;
  for (uint32_t row = 1; row <= *delivered; ++row) {
    RS_SetRowStatus(table, static_cast<int32_t>(row), 0);
  }
  return 0;
}

// Moves rows from..(from + n - 1) of a buffer the caller holds into the
// table's rows, n = what fits and what the buffer has. 0 or the copy's error.
int TakeRows(RowsetStatusTable *table, RowBuffer *carry, int32_t from, uint32_t *delivered) {
  const int32_t available = carry->rowCount - from;
  const int32_t n = available < table->count ? available : table->count;
  if (n <= 0) return 0;
  int rc = RB_CreateLike(&table->rows, carry, table->count);
  for (int32_t i = 0; rc == 0 && i < n; ++i) {
    rc = RB_CopyRow(table->rows, carry, static_cast<uint32_t>(i), static_cast<uint32_t>(from + i), 1);
  }
  if (rc == 0) *delivered = static_cast<uint32_t>(n);
  return rc;
}

// The NEXT rowset read forward, beginning with rows of carry (NULL: none).
int ForwardRowset(CursorState *state, uint16_t orientation, RowBuffer *carry, int32_t from,
                  uint32_t *outRowsFetched) {
  SCS_RowsetFree(state);
  if ((state->flags & CSF_ROWSET_SIZE_CHANGED) == 0) state->previousRowsetSize = state->rowsetSize;
  if (orientation != kFetchNext) {
    return state->cursorType == CS_FORWARD_ONLY ? kErrFetchType : AGS_NOT_CAPABLE;
  }
  RowsetStatusTable *table = nullptr;
  int rc = RS_Create(&table, state->rowsetSize > 0 ? state->rowsetSize : 1);
  if (rc != 0) return rc;
  uint32_t delivered = 0;
  if (carry != nullptr) rc = TakeRows(table, carry, from, &delivered);
  if (rc == 0) rc = ReadForward(state, table, &delivered);
  if (rc != 0) {
    if (state->owner != nullptr) StmtCollectMessages(static_cast<OdbcStmt *>(state->owner));
    RS_Free(&table);
    return rc;
  }
  if (outRowsFetched != nullptr) *outRowsFetched = delivered;
  if (delivered == 0) {
    RS_Free(&table);
    SCS_PositionSet(state, CS_AFTER_END);
    return AGS_NO_DATA;
  }
  state->position = 1;
  state->currentRow = state->currentRow > 0 ? state->currentRow + state->previousRowsetSize : 1;
  state->flags = static_cast<uint16_t>(state->flags & ~CSF_ROWSET_SIZE_CHANGED);
  state->rowset = table;
  return 0;
}
}  // namespace

int SCS_GetRowset(CursorState *state, uint16_t orientation, int32_t /*offset*/,
                  uint32_t *outRowsFetched) {
  return ForwardRowset(state, orientation, nullptr, 0, outRowsFetched);
}

int SCS_GetRowsetAfter(CursorState *state, RowBuffer *carry, int32_t from, uint32_t *outRowsFetched) {
  return ForwardRowset(state, kFetchNext, carry, from, outRowsFetched);
}

int SCS_BookmarkGet(CursorState *state, uint32_t row, int32_t *outBookmark) {
  if (outBookmark == nullptr || row >= static_cast<uint32_t>(state->rowsetSize)) return kErrArgument;
  *outBookmark = 0;
  if (HasNoPosition(state)) return kErrCursorState;
  const bool keyset = state->cursorType == CS_KEYSET_DRIVEN && state->keysetSize == 0;
  if (!keyset && state->cursorType != CS_STATIC) return AGS_NOT_CAPABLE;
  return SCS_RowBookmarkGet(state, row, outBookmark);
}

int SCS_RowBookmarkGet(CursorState *state, uint32_t row, int32_t *outBookmark) {
  if (outBookmark == nullptr) return kErrArgument;
  *outBookmark = 0;
  if (state->cursorType == CS_FORWARD_ONLY || IsDynamicOrMixed(state)) return 0;
  if (row >= static_cast<uint32_t>(state->rowsetSize)) return kErrArgument;
  if (HasNoPosition(state)) return kErrCursorState;
  if (RS_GetRowStatus(state->rowset, static_cast<int32_t>(row) + 1) == kRowError) {
    return kErrCursorPosition;
  }
  *outBookmark = static_cast<int32_t>(row) + state->currentRow;
  return 0;
}

int SCS_AgentInfoGet(AgentHolder *holder, uint32_t agentConn, uint16_t infoType, void *buffer,
                     int16_t bufferLength, int16_t *outLength) {
  const bool isInt = IsIntegerItem(infoType);
  if (!isInt && !IsTextItem(infoType)) return kErrOptionType;
  if (holder == nullptr || holder->table == nullptr || holder->table->DRV_GetInfo == nullptr) {
    return kErrNotSupported;
  }
  uint16_t agentLength = 0;
  if (isInt) {
    int32_t value = 0;
    const int rc = holder->table->DRV_GetInfo(agentConn, agent_GetInfoIntCode(infoType), &value,
                                              sizeof value, &agentLength);
    if (rc != 0) return rc;
    if (bufferLength < 4) return kErrArgument;
    if (buffer != nullptr) std::memcpy(buffer, &value, sizeof value);
    if (outLength != nullptr) *outLength = 4;
    return 0;
  }
  char text[256] = "";
  const int rc = holder->table->DRV_GetInfo(agentConn, agent_GetInfoTextCode(infoType), text,
                                            sizeof text, &agentLength);
  if (rc != 0) return rc;
  text[sizeof text - 1] = '\0';
  const size_t n = std::strlen(text);
  const size_t room = bufferLength > 0 ? static_cast<size_t>(bufferLength) : 0;
  int result = 0;
  if (n >= room) {
    if (buffer != nullptr) std::memcpy(buffer, text, room);
    result = kErrTruncated;
  } else if (buffer != nullptr) {
    std::memcpy(buffer, text, n + 1);
  }
  if (outLength != nullptr) *outLength = static_cast<int16_t>(n);
  return result;
}
