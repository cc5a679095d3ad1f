// Positions, rowsets, bookmarks and SQLGetInfo items of the cursor state
// (cursor_state.h): what the ODBC layer calls directly to scroll a cursor.
//
// A rowset comes from the agent's scroll slot (DRV_ScrollFetch by
// orientation, or DRV_ExtendedFetch by absolute row) after the start of the new rowset was worked out here for
// keyset-driven and static cursors; the cursor layer serves both slots. An
// agent table without them (the agent alone, under the ODBC layer's unit
// tests) still reads a forward-only cursor's rowsets forward through
// DRV_Fetch, as does a rowset that begins with rows read ahead.
#include <algorithm>
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/sc_int.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"
#include "util/str.h"

namespace {

constexpr uint16_t kInfoFetchDirection = 8;  // SQL_FETCH_DIRECTION
constexpr uint32_t kDirectionNext = 0x1;     // SQL_FD_FETCH_NEXT, which every source takes

// The SQL_FETCH_DIRECTION bit of an orientation.
uint32_t DirectionBit(uint16_t orientation) {
  switch (orientation) {
    case FETCH_NEXT: return 0x1;
    case FETCH_FIRST: return 0x2;
    case FETCH_LAST: return 0x4;
    case FETCH_PRIOR: return 0x8;
    case FETCH_ABSOLUTE: return 0x10;
    case FETCH_RELATIVE: return 0x20;
    case FETCH_BOOKMARK: return 0x80;
    default: return 0;
  }
}

bool IsDynamicOrMixed(const CursorState *state) {
  return state->cursorType == CS_DYNAMIC ||
         (state->cursorType == CS_KEYSET_DRIVEN && state->keysetSize > 0);
}

bool IsKeysetOrStatic(const CursorState *state) {
  return state->cursorType == CS_STATIC ||
         (state->cursorType == CS_KEYSET_DRIVEN && state->keysetSize == 0);
}

// Before the start or after the end: no row of a rowset is current. A
// SetPos on the whole rowset keeps every row's bookmark.
bool OutsideTheResult(const CursorState *state) {
  return state->position == CS_BEFORE_START || state->position == CS_AFTER_END;
}

bool IsIntegerItem(uint16_t type) {
  switch (type) {
    case 8: case 26: case 28: case 43: case 44: case 72: case 78: case 79:
    case 80: case 82: case 83: case 85: case 92: case 93: case 99:
      return true;
    default:
      return false;
  }
}

bool IsTextItem(uint16_t type) { return type == 11 || type == 17 || type == 29 || type == 47; }

void CollectMessages(CursorState *state) {
  const ScsOdbcHooks *hooks = scs_p_OdbcHooks();
  if (state->owner != nullptr && hooks != nullptr && hooks->collectMessages != nullptr) {
    (void)hooks->collectMessages(state->owner);
  }
}

// --- Forward reading (no scroll slot) ------------------------------------------

constexpr uint16_t kMaxRowsPerCall = UINT16_MAX;  // DRV_Fetch counts rows in 16 bits

// Puts the got rows of more after the first delivered rows of the table. The
// table's buffer is grown once to the whole rowset, so a rowset that the
// agent delivers a row per call (rows with long columns) costs linear
// copying, not a reallocation per row.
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
// until the table is full or a call delivers no row (the end of the result;
// an agent delivers one row per call when the result has long columns).
// Delivered rows get status 0. 0 or the agent's error.
int ReadForward(CursorState *state, const AgentOps *ops, RowsetStatusTable *table, uint32_t *delivered) {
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
    // A failure met after these rows is the next rowset's to report.
    if (JDBC_StmtFetchErrorWaits(state->agentStmt)) break;
  }
  if (*delivered > count) *delivered = count;
  for (uint32_t row = 1; row <= *delivered; ++row) RS_SetRowStatus(table, static_cast<int32_t>(row), 0);
  return 0;
}

// Moves rows from..(from + n - 1) of a buffer the caller holds into the
// table's rows, n = what fits and what the buffer has.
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

// The next rowset of a forward-only cursor, beginning with rows of carry
// (NULL: none), into the state's rowset. 86 when no row is left.
int ForwardRowset(CursorState *state, const AgentOps *ops, RowBuffer *carry, int32_t from,
                  uint32_t *outRowsFetched) {
  if (ops == nullptr || ops->DRV_Fetch == nullptr) return ERR_NOT_CAPABLE;
  RowsetStatusTable *table = nullptr;
  int rc = RS_Create(&table, state->rowsetSize > 0 ? state->rowsetSize : 1);
  if (rc != 0) return rc;
  uint32_t delivered = 0;
  if (carry != nullptr) rc = TakeRows(table, carry, from, &delivered);
  if (rc == 0) rc = ReadForward(state, ops, table, &delivered);
  if (rc == 0 && delivered == 0) rc = ERR_BEYOND_END;
  if (rc != 0) {
    RS_Free(&table);
    return rc;
  }
  state->rowset = table;
  *outRowsFetched = delivered;
  return 0;
}

// Asks the agent's SQL_FETCH_DIRECTION mask once per state, under the ODBC
// layer's connect critical section. A source that cannot answer is taken to
// fetch NEXT only.
void AskFetchDirections(CursorState *state) {
  const ScsOdbcHooks *hooks = scs_p_OdbcHooks();
  const bool lock = hooks != nullptr && hooks->connectLock != nullptr;
  if (lock) hooks->connectLock(true);
  uint32_t mask = 0;
  const int rc = SCS_AgentInfoGet(state->holder, state->agentConn, kInfoFetchDirection, &mask,
                                  sizeof mask, nullptr);
  if (lock) hooks->connectLock(false);
  state->fetchDirections = rc == 0 && mask != 0 ? mask : kDirectionNext;
}

// No rows: the position before the start or after the end, 82.
int NoData(CursorState *state, int32_t position, uint32_t *outRowsFetched) {
  (void)SCS_PositionSet(state, position);
  *outRowsFetched = 0;
  return ERR_NO_DATA;
}

// SCS_GetRowset with the rows of carry first (forward-only NEXT only).
int GetRowset(CursorState *state, uint16_t orientation, int32_t offset, RowBuffer *carry, int32_t from,
              uint32_t *outRowsFetched) {
  uint32_t scratch = 0;
  uint32_t *fetched = outRowsFetched != nullptr ? outRowsFetched : &scratch;
  SCS_RowsetFree(state);
  // While the size changed since the last rowset, NEXT moves by the old one.
  if ((state->flags & CSF_ROWSET_SIZE_CHANGED) == 0) state->previousRowsetSize = state->rowsetSize;
  const bool forwardOnly = state->cursorType == CS_FORWARD_ONLY;
  if (forwardOnly && orientation != FETCH_NEXT) return ERR_BAD_FETCH_TYPE;
  if (state->fetchDirections == 0) AskFetchDirections(state);
  if ((state->fetchDirections & DirectionBit(orientation)) == 0) return ERR_BAD_FETCH_TYPE;
  const bool dynamic = IsDynamicOrMixed(state);
  // After a bulk operation the rowset's place is unknown: only moves that
  // do not start from it.
  if (state->currentRow == -1 && IsKeysetOrStatic(state) && orientation != FETCH_FIRST &&
      orientation != FETCH_LAST && orientation != FETCH_ABSOLUTE && orientation != FETCH_BOOKMARK) {
    return ERR_BAD_FETCH_TYPE;
  }

  if (orientation == FETCH_NEXT && state->position == CS_BEFORE_START) {
    orientation = FETCH_FIRST;
  } else if (orientation == FETCH_PRIOR && state->position == CS_AFTER_END) {
    orientation = FETCH_LAST;
  }
  if (orientation == FETCH_RELATIVE) {
    const bool towardResult = (state->position == CS_AFTER_END && offset < 0) ||
                              (state->position == CS_BEFORE_START && offset > 0);
    const bool awayFromResult = (state->position == CS_AFTER_END && offset > 0) ||
                                (state->position == CS_BEFORE_START && offset < 0);
    if (towardResult) {
      orientation = FETCH_ABSOLUTE;
    } else if (awayFromResult) {
      *fetched = 0;
      return ERR_NO_DATA;
    }
  }
  if (orientation == FETCH_BOOKMARK) {
    if (dynamic) return ERR_BAD_FETCH_TYPE;
    // The bookmark's row plus the offset lies before row 1: the cursor is
    // before the start, as for any other move there.
    if (offset <= 0) {
      (void)SCS_PositionSet(state, CS_BEFORE_START);
      *fetched = 0;
      return ERR_NO_DATA;
    }
    orientation = FETCH_ABSOLUTE;
  }
  if (orientation == FETCH_ABSOLUTE && offset == 0) return NoData(state, CS_BEFORE_START, fetched);

  int32_t row = 0;
  // A PRIOR or RELATIVE move that lands before row 1 but within reach of
  // the first rowset returns that rowset with 01S06.
  bool beforeFirstRowset = false;
  if (forwardOnly) {
    row = state->currentRow + state->previousRowsetSize;
  } else if (dynamic) {
    row = offset;  // the agent moves relatively
  } else {
    int32_t start = scs_p_NextRowsetStart(orientation, offset, state->currentRow, state->rowCount,
                                          state->rowsetSize, state->previousRowsetSize, &row);
    if (orientation == FETCH_RELATIVE && state->currentRow >= 1 && row < 1 &&
        (start == CS_START_BEFORE || start == CS_START_OVERLAP)) {
      // RELATIVE before row 1: before the start from the first rowset or
      // when the move is longer than a rowset, else the first rowset.
      const bool fartherThanRowset = -static_cast<int64_t>(offset) > state->rowsetSize;
      start = state->currentRow == 1 || fartherThanRowset ? CS_START_BEFORE : CS_START_OVERLAP;
    }
    if (start == CS_START_BEFORE) return NoData(state, CS_BEFORE_START, fetched);
    if (start == CS_START_AFTER) return NoData(state, CS_AFTER_END, fetched);
    if (start == CS_START_OVERLAP) {
      beforeFirstRowset = orientation == FETCH_PRIOR || orientation == FETCH_RELATIVE;
      orientation = FETCH_FIRST;
      row = 1;
    }
  }
  state->flags = static_cast<uint16_t>(state->flags & ~CSF_ROWSET_SIZE_CHANGED);

  int rc;
  if (forwardOnly && carry != nullptr) {
    rc = ForwardRowset(state, state->holder != nullptr ? state->holder->table : nullptr, carry, from,
                       fetched);
    if (rc != 0 && rc != ERR_BEYOND_END) CollectMessages(state);
  } else {
    rc = SCS_AgentScrollFetch(state, orientation, row, fetched);
  }
  if (rc == ERR_BEFORE_START) return NoData(state, CS_BEFORE_START, fetched);
  if (rc == ERR_BEYOND_END) return NoData(state, CS_AFTER_END, fetched);
  if (rc == ERR_NO_DATA) {
    // The layer hands out an empty rowset with its no-data answer: nothing
    // lies in the direction of the move.
    SCS_RowsetFree(state);
    return NoData(state, orientation == FETCH_PRIOR ? CS_BEFORE_START : CS_AFTER_END, fetched);
  }
  if (rc == ERR_BEFORE_FIRST_ROWSET) {
    // The agent moved before row 1 and answered with the first rowset.
    beforeFirstRowset = true;
    rc = 0;
  }
  if (rc != 0) return rc;
  state->position = 1;
  if (!dynamic && row <= 0 && state->rowCount >= 0) {
    // LAST, or ABSOLUTE from the end, asked while the row count was not
    // known: the agent counted the rows, and the count places the rowset.
    const int32_t fromEnd = orientation == FETCH_LAST ? -state->rowsetSize : row;
    row = std::max(1, state->rowCount + fromEnd + 1);
  }
  state->currentRow = dynamic ? -1 : row;
  return beforeFirstRowset ? ERR_BEFORE_FIRST_ROWSET : 0;
}

}  // namespace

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
  // The row count of a dynamic or mixed cursor counts the rows of a short
  // rowset or window, not the result's: a row of the rowset is checked by
  // its status instead.
  const bool counted = IsKeysetOrStatic(state) && state->rowCount >= 0;
  if (position < 0 || (counted && position > state->rowCount)) return ERR_BAD_ROW_VALUE;
  state->position = position;
  return 0;
}

int SCS_PositionReset(CursorState *state) {
  state->rowCount = -1;
  return SCS_PositionSet(state, CS_BEFORE_START);
}

void SCS_RowsetFree(CursorState *state) { RS_Free(&state->rowset); }

int32_t scs_p_RowsetStartState(int32_t currentRow, int32_t newStart, int32_t rowsetSize, int32_t rowCount) {
  if (rowCount == -1) {
    if (newStart > currentRow) return CS_START_FORWARD;
  } else {
    if (newStart > rowCount) return CS_START_AFTER;
    if (newStart > rowCount - rowsetSize + 1) return CS_START_PAST_END;
  }
  if (newStart <= 1 - rowsetSize) return CS_START_BEFORE;
  if (newStart < 1) return CS_START_OVERLAP;
  return CS_START_INSIDE;
}

int32_t scs_p_NextRowsetStart(uint16_t orientation, int32_t offset, int32_t currentRow, int32_t rowCount,
                              int32_t rowsetSize, int32_t previousRowsetSize, int32_t *outStart) {
  const int32_t cur = currentRow == CS_AFTER_END ? rowCount + 1 : currentRow;
  int32_t start = 0;
  int32_t state = CS_START_FORWARD;
  switch (orientation) {
    case FETCH_NEXT:
      start = cur + previousRowsetSize;
      state = scs_p_RowsetStartState(cur, start, rowsetSize, rowCount);
      break;
    case FETCH_FIRST:
      start = 1;
      state = CS_START_INSIDE;
      break;
    case FETCH_LAST:
      start = rowCount != -1 ? rowCount - rowsetSize + 1 : 0;
      state = CS_START_INSIDE;
      break;
    case FETCH_PRIOR:
      start = cur - rowsetSize;
      state = scs_p_RowsetStartState(cur, start, rowsetSize, rowCount);
      break;
    case FETCH_ABSOLUTE:
      if (offset == 0) {
        start = 0;
        state = CS_START_BEFORE;
      } else if (offset < 0) {
        if (rowCount == -1) {
          start = offset;
          state = CS_START_FORWARD;
        } else {
          start = rowCount + offset + 1;
          state = scs_p_RowsetStartState(cur, start, rowsetSize, rowCount);
          // Farther back than one rowset from the end: wholly before the start.
          if (state == CS_START_OVERLAP && -static_cast<int64_t>(offset) > rowsetSize) state = CS_START_BEFORE;
        }
      } else {
        start = offset;
        state = scs_p_RowsetStartState(cur, start, rowsetSize, rowCount);
      }
      break;
    case FETCH_RELATIVE:
      start = cur + offset;
      state = scs_p_RowsetStartState(cur, start, rowsetSize, rowCount);
      break;
    default:
      break;
  }
  *outStart = start;
  return state;
}

int SCS_GetRowset(CursorState *state, uint16_t orientation, int32_t offset, uint32_t *outRowsFetched) {
  return GetRowset(state, orientation, offset, nullptr, 0, outRowsFetched);
}

int SCS_GetRowsetAfter(CursorState *state, RowBuffer *carry, int32_t from, uint32_t *outRowsFetched) {
  return GetRowset(state, FETCH_NEXT, 0, carry, from, outRowsFetched);
}

int SCS_AgentScrollFetch(CursorState *state, uint16_t orientation, int32_t row, uint32_t *outRowsFetched) {
  const AgentOps *ops = state->holder != nullptr ? state->holder->table : nullptr;
  const ScsOdbcHooks *hooks = scs_p_OdbcHooks();
  const bool byOrientation = state->owner != nullptr && hooks != nullptr &&
                             hooks->fetchesByOrientation != nullptr &&
                             hooks->fetchesByOrientation(state->owner);
  const bool hasSlot = ops != nullptr && (byOrientation ? ops->DRV_ScrollFetch != nullptr
                                                        : ops->DRV_ExtendedFetch != nullptr);
  uint32_t scratch = 0;
  uint32_t *out = outRowsFetched != nullptr ? outRowsFetched : &scratch;
  int rc;
  if (hasSlot) {
    // The slots count in signed 32 bits.
    int32_t fetched = 0;
    int32_t rowCount = state->rowCount;
    rc = byOrientation ? ops->DRV_ScrollFetch(state->agentStmt, &state->rowset, row, &fetched, &rowCount,
                                              orientation)
                       : ops->DRV_ExtendedFetch(state->agentStmt, &state->rowset, row, &fetched, &rowCount);
    // ERR_BEFORE_FIRST_ROWSET is a warning with a rowset.
    if (rc == 0 || rc == ERR_BEFORE_FIRST_ROWSET) {
      state->rowCount = rowCount;
      *out = fetched > 0 ? static_cast<uint32_t>(fetched) : 0;
    }
  } else if (state->cursorType == CS_FORWARD_ONLY) {
    // A table without the cursor layer: a forward-only cursor reads its
    // rowsets forward.
    rc = ForwardRowset(state, ops, nullptr, 0, out);
    if (rc == ERR_NOT_CAPABLE || rc == ERR_BEYOND_END) return rc;  // no agent error to collect
  } else {
    return ERR_NOT_CAPABLE;
  }
  if (rc != 0 && rc != ERR_BEFORE_FIRST_ROWSET) CollectMessages(state);
  return rc;
}

int SCS_BookmarkGet(CursorState *state, uint32_t row, int32_t *outBookmark) {
  if (outBookmark == nullptr || row >= static_cast<uint32_t>(state->rowsetSize)) return ERR_BAD_ARGUMENT;
  *outBookmark = 0;
  if (OutsideTheResult(state)) return ERR_CURSOR_STATE;
  if (!IsKeysetOrStatic(state)) return ERR_NOT_CAPABLE;
  return SCS_RowBookmarkGet(state, row, outBookmark);
}

int SCS_RowBookmarkGet(CursorState *state, uint32_t row, int32_t *outBookmark) {
  if (outBookmark == nullptr) return ERR_BAD_ARGUMENT;
  *outBookmark = 0;
  if (state->cursorType == CS_FORWARD_ONLY || IsDynamicOrMixed(state)) return 0;
  if (row >= static_cast<uint32_t>(state->rowsetSize)) return ERR_BAD_ARGUMENT;
  if (OutsideTheResult(state)) return ERR_CURSOR_STATE;
  if (RS_GetRowStatus(state->rowset, static_cast<int32_t>(row) + 1) == RS_ROW_ERROR) {
    return ERR_BAD_CURSOR_POSITION;
  }
  *outBookmark = static_cast<int32_t>(row) + state->currentRow;
  return 0;
}

int SCS_AgentInfoGet(AgentHolder *holder, uint32_t agentConn, uint16_t infoType, void *buffer,
                     int16_t bufferLength, int16_t *outLength) {
  const bool isInt = IsIntegerItem(infoType);
  if (!isInt && !IsTextItem(infoType)) return ERR_BAD_OPTION;
  if (holder == nullptr || holder->table == nullptr || holder->table->DRV_GetInfo == nullptr) {
    return ERR_NOT_SUPPORTED;
  }
  uint16_t agentLength = 0;
  if (isInt) {
    int32_t value = 0;
    const int rc = holder->table->DRV_GetInfo(agentConn, agent_GetInfoIntCode(infoType), &value,
                                              sizeof value, &agentLength);
    if (rc != 0) return rc;
    if (bufferLength < 4) return ERR_BAD_ARGUMENT;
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
  if (outLength != nullptr) *outLength = static_cast<int16_t>(n);
  if (n < room) {
    if (buffer != nullptr) std::memcpy(buffer, text, n + 1);
    return 0;
  }
  // Cut to whole UTF-8 characters that leave room for the terminator, so
  // that the buffer always reads as a string.
  if (buffer != nullptr && room > 0) {
    const size_t cut = str_CutUtf8(text, n, room - 1);
    std::memcpy(buffer, text, cut);
    static_cast<char *>(buffer)[cut] = '\0';
  }
  return ERR_TRUNCATED;
}
