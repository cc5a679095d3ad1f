// The scrollable-cursor state and the cursor services the ODBC layer calls
// directly (not through the agent operations table): initialisation, the
// position within a rowset, rowset fetch, bookmarks, and SQLGetInfo items
// asked of the agent.
//
// A CursorState has three uses (the "use" column of the fields below):
//   - A: every agent statement of the cursor layer holds one, with the
//     objects that emulate the cursor (keyset, static result, caches, row
//     versions) and the auxiliary statements its generated SQL runs on;
//   - O: every ODBC statement holds one: its options, its current rowset and
//     its position (the ODBC layer scrolls through it);
//   - C: every ODBC connection holds one as its default cursor options.
// Each use is embedded in a record that is allocated zeroed; SCS_Init writes
// only its listed defaults.
//
// Positions: 0 before the first row, -3 after the last, -2 the whole rowset
// (or unknown), n > 0 the n-th row of the current rowset. The current row is
// the 1-based result row of rowset row 1 (0 before the start, -3 after the
// end, -1 for dynamic and mixed cursors, whose rows are not numbered).
//
// The cursor layer knows the ODBC statement that owns an O state only
// through the hooks the ODBC layer installs (SCS_SetOdbcHooks).
//
// Results are internal error numbers (util/errnums.h; 0 = success). A state
// is used only under its statement's call lock.
#pragma once

#include <cstdint>

#include "scrs/dsc/dsc.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/rowset.h"
#include "scrs/sql/sql_analysis.h"

struct AgentHolder;       // drv_jdbc/agent_ops.h
struct AgentParamType;    // drv_jdbc/agent_ops.h
struct ColAttrValue;      // util/coldesc.h
struct ColDesc;           // util/coldesc.h
struct DynArray;          // util/dynarr.h
struct RowBuffer;         // util/rowbuf.h
struct StaticResultSet;   // the static cursor's copy of the result
struct ScsHeldPrepares;   // scrs/cursor/sc_int.h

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

// Fetch orientations (the ODBC values).
enum : uint16_t {
  FETCH_NEXT = 1,
  FETCH_FIRST = 2,
  FETCH_LAST = 3,
  FETCH_PRIOR = 4,
  FETCH_ABSOLUTE = 5,
  FETCH_RELATIVE = 6,
  FETCH_BOOKMARK = 8,
  // Not an ODBC orientation (an application's fetch never names it): the
  // rowset last fetched, read again by the keys the cursor holds for it
  // (SQLSetPos's SQL_REFRESH, DRV_ScrollFetch only).
  FETCH_REFRESH = 0x8000,
};

// Position values.
enum : int32_t {
  CS_BEFORE_START = 0,
  CS_WHOLE_ROWSET = -2,
  CS_AFTER_END = -3,
};

// CursorState::mixedWindowState with no usable key window: the next fetch of
// a mixed cursor refills it. Set at creation and by every analysis.
inline constexpr int32_t CS_MIXED_WINDOW_NONE = -6;

// The cursor's identity in the row-version table (VADEZA).
struct RowVersionState {
  void *area;         // the row-version area of the agent environment
  uint32_t hconn;     // the user's agent connection handle
  uint32_t hcurs;     // the user's agent statement handle
  uint32_t auxStmt;   // agent statement on the cursor's auxiliary connection
};

// CursorState::aux2State bits.
enum : uint16_t {
  CS_AUX2_ROWS_BY_KEYS = 0x10,  // the rows-by-keys statement is prepared
  CS_AUX2_VALUES = 0x20,        // the values statement is prepared
};

struct CursorState {                    // use
  int32_t rowsetSize;                   // all  rows per rowset; 1 at creation
  int32_t keysetSize;                   // all  0 = keyset over the whole result; > 0 = mixed cursor
  int32_t rowCount;                     // A O  rows in the result when known, -1 unknown
  int32_t cursorType;                   // all  CS_FORWARD_ONLY .. CS_STATIC, as in effect
  uint32_t requestedCursorType;         // A    as the application asked, kept over a downgrade
  uint32_t concurrency;                 // all  CS_READ_ONLY .. CS_VALUES, as in effect
  uint32_t requestedConcurrency;        // A    as asked, kept over a downgrade
  uint32_t simulateCursor;              // all  SQL_SIMULATE_CURSOR; stored only
  uint32_t useBookmarks;                // all  SQL_USE_BOOKMARKS; non-zero = on
  uint32_t retrieveData;                // all  SQL_RETRIEVE_DATA; 1 at creation
  uint32_t agentConn;                   // A O  agent connection handle
  uint32_t agentStmt;                   // A O  agent statement handle the state belongs to
  int32_t position;                     // A O  see the file comment
  int32_t currentRow;                   // A O  see the file comment
  AgentHolder *holder;                  // A O  binding to the agent: the layer's lower binding (A),
                                        //      the connection's holder (O)
  void *owner;                          // A O  the AgentStmtRec (A) or ODBC statement (O) holding it
  uint32_t compareMode;                 // A    statement attribute 1050; 1 at creation
  uint32_t terminatorCount;             // A    agent information 0x22010004
  int32_t mixedWindowState;             // A    key window of a mixed cursor; -6 at creation
  Keyset *keyset;                       // A
  uint16_t flags;                       // A O  CursorFlags
  uint8_t oneRowPrepared;               // A    the agent ran the statement at prepare under a row limit
                                        //      of one (a keyset read by keys needs only its description)
  DynArray *tables;                     // A    TblDesc of the analysed tables
  DynArray *tableColumns;               // A    TblColDesc
  DynArray *orderBy;                    // A    OrderByDesc
  DynArray *selectColumns;              // A    TblColDesc of the select list
  RowBuffer *paramCopy;                 // A    copy of the application's parameter rows
  DynArray *markerClauses;              // A    ScrClause (uint8_t) of each marker of the SELECT, in
                                        //      text order; null when not known
  RowBuffer *valuesRows;                // A    compared values of values concurrency
  uint16_t analysisFlagsCopy;           // A    AnalysisFlags of the main analysis
  char *text;                           // A    heap copy of the prepared text
  SqlAnalysis mainAnalysis;             // A    kind -1 while no analysis is held
  uint32_t aux1Stmt;                    // A    key queries and positioned statements; 0 until used
  SqlAnalysis keyAnalysis;              // A    of the statements run on aux1Stmt
  uint32_t aux2Stmt;                    // A    rows-by-keys and values queries; 0 until used
  SqlAnalysis aux2Analysis;             // A    of the statements run on aux2Stmt
  uint16_t aux2State;                   // A    CS_AUX2_* bits
  uint32_t updateStmt;                  // A    keyed UPDATEs of SetPos and bulk operations, kept
                                        //      prepared between calls; 0 until used
  char *updateText;                     // A    heap copy of the text prepared on updateStmt; null
                                        //      when it holds none to reuse
  uint32_t renewStmt;                   // A    the compared values of one row by its key, read after
                                        //      the cursor's own UPDATE; 0 until used
  uint16_t renewPrepared;               // A    1 while renewStmt holds that query for this analysis
  uint16_t updateReturns;               // A    0 undecided for this analysis; 1 the compared values are
                                        //      read again on renewStmt; 2 the keyed UPDATE returns them
  uint16_t resultColCount;              // A    entries in resultCols
  ColDesc *resultCols;                  // A    result descriptions, described once
  RowsetStatusTable *rowset;            // A O  the current rowset, or NULL
  uint16_t *rowStatusArray;             // O    the application's row status array of the current fetch
  uint32_t setPosRow;                   // A    row of the running positioned operation
  uint16_t setPosOperation;             // A    its operation
  uint32_t fetchDirections;             // O    the agent's SQL_FETCH_DIRECTION mask; 0 = not asked yet
  int32_t previousRowsetSize;           // O    rowset size of the rowset last fetched
  uint32_t paramTypesRequired;          // A    agent information 0x22010002
  uint16_t genParamTypeCount;           // A    entries in genParamTypes
  AgentParamType *genParamTypes;        // A    types of the markers of generated statements
  uint16_t userParamTypeCount;          // A    entries in userParamTypes
  AgentParamType *userParamTypes;       // A    copy of the application's parameter types
  uint32_t lockByUpdate;                // A    agent information 0x22010007: lock rows by UPDATE
  char quoteChar;                       // A    identifier quote; 0 when the source answered a blank
  uint32_t quotedIdentifierCase;        // A    SQL_QUOTED_IDENTIFIER_CASE; 4 at creation
  uint32_t identifierCase;              // A    SQL_IDENTIFIER_CASE; 1 at creation
  int32_t maxParams;                    // A    agent information 0x22010009; 255 at creation
  uint32_t keyArrays;                   // A    agent information 0x22010022: key lookups by one array parameter
  char *userName;                       // A    SQL_USER_NAME
  char *dbmsName;                       // A    SQL_DBMS_NAME
  RowBuffer *boundaryRows;              // A    key rows of a mixed or dynamic window with their
                                        //      ordering columns: the seek values of the next move
  int16_t nullCollation;                // A    SQL_NULL_COLLATION
  RowVersionState rowVersions;          // A
  uint16_t orderingCount;               // A
  StaticResultSet *staticResult;        // A
  DatasetCache valuesCache;             // A    compared values (values concurrency)
  int32_t valuesWindowStart;            // A    window start of valuesCache
  RowBuffer *setPosValues;              // A    the application's values of the running SetPos
  uint16_t *setPosColumns;              // A    its column list
  int32_t rowsAffected;                 // A    rows changed by the last positioned or bulk operation
  uint32_t rowVersionCapability;        // A    agent information 0x2201000B
  uint32_t noCatalogs;                  // A    1 when SQL_CATALOG_USAGE answered 0
  uint32_t baseColumnAttr;              // all  statement attribute 1052
  uint32_t keyColumnAttr;               // all  statement attribute 1054
  RowBuffer *longValues;                // A    values set aside by the long-value rowset fetch
  int16_t longDataColumn;               // A    column of the value read in pieces
  int16_t longDataRow;                  // A    its row
  int32_t longDataOffset;               // A    bytes already handed out
  uint32_t longDataRemaining;           // A    bytes still to hand out
  uint32_t wideIdentifiers;             // A    agent information 0x22010013
  uint32_t allStatic;                   // A    the connection emulates multiple active statements:
                                        //      every statement is static, cached at execute
  int16_t maxOrderByColumns;            // A    SQL_MAX_COLUMNS_IN_ORDER_BY; 0 = no limit
  ScsHeldPrepares *heldPrepares;        // A    statements a dynamic cursor keeps prepared while open;
                                        //      null until the first (sc_held.cpp)
};

// --- What the cursor layer needs of the ODBC layer --------------------------
// The ODBC layer installs these before it makes its first statement state;
// an O state's owner is then its ODBC statement. Without hooks (unit tests
// of the cursor layer alone) no messages are collected, DRV_ExtendedFetch is used, no
// connection defaults are copied and the fetch-direction query takes no lock.
struct ScsOdbcHooks {
  // After a failed agent call: the agent's records into the owner's
  // diagnostics. True when any arrived.
  bool (*collectMessages)(void *owner);
  // The owner's connection fetches rowsets by orientation (cn_hasDynMixCurs).
  bool (*fetchesByOrientation)(void *owner);
  // The default cursor options of the owner's connection, or NULL.
  const CursorState *(*connectionDefaults)(void *owner);
  // Enters (true) or leaves (false) the ODBC layer's connect critical section.
  void (*connectLock)(bool enter);
};
// Installs the hooks (kept by pointer; NULL removes them).
void SCS_SetOdbcHooks(const ScsOdbcHooks *hooks);

// --- State operations ---------------------------------------------------------

// Writes the defaults (rowset size 1, keyset size 0, row count -1,
// forward-only, read-only, simulate cursor 0, use bookmarks 0, retrieve data
// 1, row-version capability 0, base- and key-column attributes 0, compare
// mode 1, position 0, current row 0) and the handles, holder and owner given.
// Nothing else is touched: the embedding record was allocated zeroed, and the
// all-static flag keeps what the agent set. Returns 0.
int SCS_Init(CursorState *state, int32_t agentStmt, uint32_t agentConn, AgentHolder *holder,
             void *owner);
// SCS_Init, then no fetch directions, rowset or row status array, and the
// owner's connection defaults (concurrency, cursor type, keyset size,
// retrieve data, rowset size, simulate cursor, use bookmarks). Returns 0.
int SCS_InitFromConnection(CursorState *state, int32_t agentStmt, uint32_t agentConn,
                           AgentHolder *holder, void *owner);
// Hands the agent the hooks through which it creates, frees and sets the
// options of its statements' states (JDBC_SetCursorStateHooks): a state on
// the heap per agent statement, SCS_Init'ed with no owner. SCS_RegisterLayer
// calls it at library load.
void SCS_InstallAgentHooks();

// --- Positions, rowsets and bookmarks ------------------------------------------

// Rowset start states of scs_p_NextRowsetStart.
enum : int32_t {
  CS_START_FORWARD = 0,  // a forward move while the row count is not known
  CS_START_BEFORE = 1,   // the rowset lies wholly before the start
  CS_START_OVERLAP = 2,  // it starts before row 1 but reaches into the result
  CS_START_INSIDE = 3,   // it starts inside the result
  CS_START_PAST_END = 4, // it runs past the end
  CS_START_AFTER = 5,    // it starts after the last row
};

// Row count unknown, then SCS_PositionSet(0). Returns 0.
int SCS_PositionReset(CursorState *state);
// 0 and -3 set the position and the current row; -2 the position only; n > 0
// the position. ERR_BAD_ROW_VALUE for another negative value or a row
// beyond a known row count; nothing changes then.
int SCS_PositionSet(CursorState *state, int32_t position);
// Frees the current rowset.
void SCS_RowsetFree(CursorState *state);
// Fetches the rowset at an orientation (1 NEXT, 2 FIRST, 3 LAST, 4 PRIOR, 5
// ABSOLUTE, 6 RELATIVE, 8 BOOKMARK) of an ODBC state and leaves it as the
// current rowset (the previous one is freed first). 0 with position 1;
// ERR_BEFORE_FIRST_ROWSET (a warning) with the first rowset when a PRIOR or
// RELATIVE move of a keyset-driven or static cursor lands before row 1
// within a rowset's reach; ERR_BAD_FETCH_TYPE for an orientation the
// cursor or the agent does not take; ERR_NO_DATA with *outRowsFetched 0 and
// the position before the start or after the end; the agent's error after
// its messages were collected onto the owner. While the agent's scroll slot
// is empty, a forward-only cursor reads forward through DRV_Fetch and any
// other answers ERR_NOT_CAPABLE.
int SCS_GetRowset(CursorState *state, uint16_t orientation, int32_t offset, uint32_t *outRowsFetched);
// SCS_GetRowset(NEXT) on a forward-only cursor whose owner holds rows of the
// result it has not handed out yet: the rowset begins with rows from.. of
// carry (moved out of it), and only the rest is read from the agent.
int SCS_GetRowsetAfter(CursorState *state, RowBuffer *carry, int32_t from, uint32_t *outRowsFetched);
// One rowset from the agent: DRV_ScrollFetch when the owner's
// connection fetches by orientation, else DRV_ExtendedFetch, into
// the state's rowset and row count. The agent's answer; on an error the
// owner collects the agent's records. ERR_NOT_CAPABLE while the slot is
// empty.
int SCS_AgentScrollFetch(CursorState *state, uint16_t orientation, int32_t row, uint32_t *outRowsFetched);
// Start row of the next rowset of a keyset-driven or static cursor and its
// CS_START_* state (a current row of -3 counts as count + 1).
int32_t scs_p_NextRowsetStart(uint16_t orientation, int32_t offset, int32_t currentRow, int32_t rowCount,
                              int32_t rowsetSize, int32_t previousRowsetSize, int32_t *outStart);
// CS_START_* state of a new rowset start against the current row, the rowset
// size and the row count (-1 unknown).
int32_t scs_p_RowsetStartState(int32_t currentRow, int32_t newStart, int32_t rowsetSize, int32_t rowCount);
// Bookmark of a 0-based row of the current rowset: 0; ERR_BAD_ARGUMENT
// without an out or for a row not below the rowset size; ERR_CURSOR_STATE
// without a current position; ERR_NOT_CAPABLE unless the cursor is static or
// keyset-driven without a keyset size; ERR_BAD_CURSOR_POSITION for a row in
// error, also when no rowset is held.
int SCS_BookmarkGet(CursorState *state, uint32_t row, int32_t *outBookmark);
// The row's bookmark (current row + row, its number in the result) for
// keyset-driven and static cursors, 0 for the others: 0, ERR_BAD_ARGUMENT,
// ERR_CURSOR_STATE or ERR_BAD_CURSOR_POSITION as above.
int SCS_RowBookmarkGet(CursorState *state, uint32_t row, int32_t *outBookmark);
// Asks the agent connection for a SQLGetInfo item through the holder:
// integer items (8, 26, 28, 43, 44, 72, 78, 79, 80, 82, 83, 85, 92, 93, 99)
// need 4 bytes (ERR_BAD_ARGUMENT below) and *outLength 4; text items (11, 17,
// 29, 47) are copied with their terminator, and a text that does not fit is
// cut to whole UTF-8 characters within bufferLength - 1 bytes and terminated
// (ERR_TRUNCATED), with its full length in *outLength. Any other item:
// ERR_BAD_OPTION; no usable holder: ERR_NOT_SUPPORTED. The agent's error is returned as it comes.
int SCS_AgentInfoGet(AgentHolder *holder, uint32_t agentConn, uint16_t infoType, void *buffer,
                     int16_t bufferLength, int16_t *outLength);

// --- Shared routines of the cursor layer (A states) -----------------------------

struct AgentErrorList;  // drv_jdbc/jni/j_errors.h

// Before a new analysis: frees the text, the three analyses, the rowset, the
// result descriptions and both parameter-type arrays (counts 0), empties the
// table list (with its entries' strings), the table-column, ORDER BY and
// select-column lists, and zeroes the flags and the auxiliary-2 state; the
// statements kept prepared are forgotten (scs_p_ForgetKeptStatements).
void scs_p_ResetAnalysis(CursorState *state);
// The kept UPDATE text and the kept values query of one row are forgotten,
// so that their next use prepares them again. At a new analysis (the next
// execution may bring other tables and key columns); the cursor's close
// also frees both agent statements, and so does the state's destruction.
void scs_p_ForgetKeptStatements(CursorState *state);
// *stmt, or a new agent statement on the state's connection when it is 0.
// 0; ERR_GENERAL when the agent cannot allocate one.
[[nodiscard]] int scs_p_KeptStatement(CursorState *state, uint32_t *stmt);
// Moves the error records of both auxiliary statements to the end of the
// error list of the statement the state belongs to; unknown and 0 handles
// are skipped. Nothing happens without an owner.
void scs_p_CollectHelperErrors(CursorState *state);
// Appends every record of from to the end of to, leaving from empty.
void scs_p_MoveErrors(AgentErrorList *to, AgentErrorList *from);
// Sets the keep-existing flag of an agent statement's error list, so that
// errors of successive calls accumulate; an unknown handle is ignored.
void scs_p_SetKeepErrors(uint32_t agentStmt, int32_t flag);
// Splits the rowset into blocks of generated statements that each carry at
// most k = (maximum parameters - user parameters) / key columns keys: the
// number of blocks, the rows of the last one and the rows per block. A key
// lookup by one array parameter (scs_p_KeyArrayLookup) takes the whole
// rowset in one block. 0; ERR_NOT_CAPABLE, nothing written, without a keyset or
// key columns or when k < 1.
int scs_p_GetBlockSizes(const CursorState *state, int32_t *outBlocks, int32_t *outLastRows,
                        int32_t *outRowsPerBlock);
// The first record whose column name equals the wanted one (bytes,
// case-sensitive), and whose table and owner names equal the wanted ones
// where those are not empty; its index in *outIndex (when given). NULL when
// none matches or nothing is wanted.
TblColDesc *scs_p_FindColDesc(TblColDesc *records, uint32_t count, const TblColDesc *wanted,
                              uint32_t *outIndex);
// Splices a fragment into a regenerated statement text: *outText receives a
// new heap string (heap_Free) holding text with its first splice marker
// (SCR_SPLICE_MARKER) replaced by fragment (null: nothing), every other byte
// copied as it is, so a 0xFF in the user's text stays. ERR_GENERAL, nothing
// stored, when text holds no marker or an argument is missing; ERR_NO_MEMORY.
int scs_p_SpliceText(const char *text, const char *fragment, char **outText);
// For a statement whose select list the layer rewrote (CSF_SELECT_REWRITTEN)
// and a column within its select-column list: replaces the names of desc
// that nameFlags asks for (1 label, 2 table, 4 schema, 8 catalog) by the
// base names the layer knows, without their quotes (a label that is not the
// column's own name, a column alias, stays), and fills the unreported rows
// 1053 (key column) and 1055 (expression) of table (rowStep apart from row
// column, attrCount attributes), marking them reported. Always 0.
int SCS_ColAttrGet(CursorState *state, int32_t column, ColDesc *desc, int32_t nameFlags, int32_t rowStep,
                   int32_t attrCount, ColAttrValue *table);
