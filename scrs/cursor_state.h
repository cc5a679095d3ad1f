// The scrollable-cursor state and the cursor services the ODBC layer calls
// directly (not through the agent operations table): initialisation, the
// position within a rowset, rowset fetch, bookmarks, and SQLGetInfo items
// asked of the agent.
//
// A CursorState has three uses:
//   - every ODBC connection holds one as its default cursor options;
//   - every ODBC statement holds one: its options, its current rowset and
//     its position;
//   - every agent statement of the cursor layer holds one, with the objects
//     that emulate the cursor. Those fields belong to the cursor layer and are
//     inserted among the ones below, in their place in the record.
//
// Positions: 0 before the first row, -3 after the last, -2 the whole rowset
// (or unknown), n > 0 the n-th row of the current rowset. The current row is
// the 1-based result row of rowset row 1 (0 before the start, -3 after the
// end, -1 for dynamic and mixed cursors, whose rows are not numbered).
//
// Results are internal error numbers (0 = success). A state is used only
// under its statement's call lock.
#pragma once

#include <cstdint>

struct AgentHolder;
struct RowBuffer;
struct RowsetStatusTable;  // a rowset: one 16-bit status per row and its rows
struct OdbcStmt;

// Bits of CursorState::flags.
enum CursorFlags : uint16_t {
  CSF_ROWSET_SIZE_CHANGED = 0x1,  // the rowset size changed since the last rowset fetch
  CSF_KEYS_IN_ORDER_BY = 0x2,     // key columns were added to the ORDER BY
  CSF_ROWSET_QUERY = 0x4,         // the rowset query is prepared
  CSF_PARAM_COPY = 0x8,           // a copy of the parameter rows is kept
  CSF_TYPE_BY_OPTION = 0x40,      // cursor type set through DRV_SetOption
  CSF_STATIC_CACHED = 0x80,       // the static result is cached
  CSF_KEYSET_BY_OPTION = 0x100,   // keyset size set through DRV_SetOption
  CSF_ANALYSED = 0x200,           // an analysis is held
  CSF_PREPARE_NEEDED = 0x400,     // prepare again before the next execute
  CSF_DOWNGRADED = 0x800,         // the cursor type or concurrency was lowered at prepare
  CSF_SELECT_REWRITTEN = 0x1000,  // the select list was rewritten
  CSF_BY_CURSOR_LAYER = 0x8000,   // prepared through the cursor layer
};

// Cursor types and concurrencies (the ODBC values).
enum : int32_t {
  CS_FORWARD_ONLY = 0,
  CS_KEYSET_DRIVEN = 1,
  CS_DYNAMIC = 2,
  CS_STATIC = 3,
};
enum : uint32_t {
  CS_READ_ONLY = 1,
  CS_LOCK = 2,
  CS_ROWVER = 3,
  CS_VALUES = 4,
};

// Position values.
enum : int32_t {
  CS_BEFORE_START = 0,
  CS_WHOLE_ROWSET = -2,
  CS_AFTER_END = -3,
};

struct CursorState {
  int32_t rowsetSize;              // rows per rowset; 1 at creation
  int32_t keysetSize;              // 0 = keyset over the whole result; > 0 = mixed cursor
  int32_t rowCount;                // rows in the result when known, -1 unknown
  int32_t cursorType;              // CS_FORWARD_ONLY .. CS_STATIC, as in effect
  uint32_t requestedCursorType;    // as the application asked, kept over a downgrade
  uint32_t concurrency;            // CS_READ_ONLY .. CS_VALUES, as in effect
  uint32_t requestedConcurrency;   // as asked, kept over a downgrade
  uint32_t simulateCursor;         // SQL_SIMULATE_CURSOR; stored only
  uint32_t useBookmarks;           // SQL_USE_BOOKMARKS; non-zero = on
  uint32_t retrieveData;           // SQL_RETRIEVE_DATA; 1 at creation
  uint32_t agentConn;              // agent connection handle
  uint32_t agentStmt;              // agent statement handle
  int32_t position;                // see the file comment
  int32_t currentRow;              // see the file comment
  AgentHolder *holder;             // binding to the agent: the connection's holder here
  void *owner;                     // the OdbcStmt that holds the state, or NULL
  uint32_t compareMode;            // statement attribute 1050; 1 at creation
  uint16_t flags;                  // CursorFlags
  RowsetStatusTable *rowset;       // the current rowset, or NULL
  uint16_t *rowStatusArray;        // the application's row status array of the current fetch
  uint32_t setPosRow;              // row of a SetPos waiting for data at execution
  uint16_t setPosOperation;        // its operation
  uint32_t fetchDirections;        // the agent's SQL_FETCH_DIRECTION mask; 0 = not asked yet
  int32_t previousRowsetSize;      // rowset size of the rowset last fetched
  uint32_t baseColumnAttr;         // statement attribute 1052
  uint32_t keyColumnAttr;          // statement attribute 1054
};

// Defaults: rowset size 1, keyset size 0, row count -1, forward-only,
// read-only, simulate cursor 0, use bookmarks 0, retrieve data 1, compare
// mode 1, position 0, current row 0, base- and key-column attributes 0, and
// the handles, holder and owner given. Returns 0.
int SCS_Init(CursorState *state, int32_t agentStmt, uint32_t agentConn, AgentHolder *holder,
             void *owner);
// SCS_Init, then no fetch directions, rowset or row status array, and the
// owner's connection defaults (concurrency, cursor type, keyset size,
// retrieve data, rowset size, simulate cursor, use bookmarks). Returns 0.
int SCS_InitFromConnection(CursorState *state, int32_t agentStmt, uint32_t agentConn,
                           AgentHolder *holder, OdbcStmt *owner);
// Row count unknown, then SCS_PositionSet(0). Returns 0.
int SCS_PositionReset(CursorState *state);
// 0 and -3 set the position and the current row; -2 the position only; n > 0
// the position. 39 (S1107) for another negative value or a row beyond a
// known row count; nothing changes then.
int SCS_PositionSet(CursorState *state, int32_t position);
// Frees the current rowset.
void SCS_RowsetFree(CursorState *state);
// Fetches the rowset at an orientation (1 NEXT, 2 FIRST, 3 LAST, 4 PRIOR, 5
// ABSOLUTE, 6 RELATIVE, 8 BOOKMARK) and leaves it as the current rowset,
// rows delivered with status 0, the others 3. Frees the previous rowset
// first; 38 (S1106) for anything but NEXT on a forward-only cursor, 43
// (S1C00) for anything but NEXT on the others (scrolling is not emulated
// yet). NEXT reads the result forward: 0 with position 1; 82 (no data) with
// position -3 and *outRowsFetched 0 when no row is left; the agent's error
// after its messages were collected onto the owner.
int SCS_GetRowset(CursorState *state, uint16_t orientation, int32_t offset, uint32_t *outRowsFetched);
// SCS_GetRowset(NEXT) on a forward-only cursor whose owner holds rows of the
// result it has not handed out yet: the rowset begins with rows from.. of
// carry (moved out of it), and only the rest is read from the agent.
int SCS_GetRowsetAfter(CursorState *state, RowBuffer *carry, int32_t from, uint32_t *outRowsFetched);
// Bookmark of a 0-based row of the current rowset: 0; 21 (S1009) without an
// out or for a row not below the rowset size; 64 (24000) without a current
// position; 43 (S1C00) unless the cursor is static or keyset-driven without a
// keyset size; 41 (S1109) for a row in error, also when no rowset is held.
int SCS_BookmarkGet(CursorState *state, uint32_t row, int32_t *outBookmark);
// The row's bookmark (current row + row) for keyset-driven and static
// cursors, 0 for the others: 0, 21, 64 or 41 as above.
int SCS_RowBookmarkGet(CursorState *state, uint32_t row, int32_t *outBookmark);
// Asks the agent connection for a SQLGetInfo item through the holder:
// integer items (8, 26, 28, 43, 44, 72, 78, 79, 80, 82, 83, 93, 99) need 4
// bytes (21 below); text items (11, 17, 29, 47) are cut to the buffer without
// a terminator and answer 19 when they do not fit; *outLength (when given) is
// 4 or the text's length. Any other item: 27 (S1092). The agent's error is
// returned as it comes.
int SCS_AgentInfoGet(AgentHolder *holder, uint32_t agentConn, uint16_t infoType, void *buffer,
                     int16_t bufferLength, int16_t *outLength);

// Row statuses of a rowset (defined with the rowset table).
// Frees the rowset with its rows and clears the pointer.
void RS_Free(RowsetStatusTable **rowset);
// The 16-bit status of a 1-based row (0 success, 1 deleted, 2 updated, 3 no
// row, 4 added, 5 error); 5 without a table or outside it.
int16_t RS_GetRowStatus(RowsetStatusTable *rowset, int32_t row);
