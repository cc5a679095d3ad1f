// The cursor layer's combined operations and long data: the agent slots that
// bundle several steps into one call (allocate and prepare; execute and
// describe; describe through a zero-row fetch; a batch of statements) and
// the rowset fetch that sets long values aside with the call that hands
// them out in pieces. The JDBC agent leaves these slots empty; the layer
// fills them from its own statement operations (sc_stmt.h), so every
// caller of the table finds them working. The ODBC layer itself never
// calls them.
//
// Lower calls go through the statement's lower holder (its cursor state's),
// the layer's own operations (SCS_Prepare, SCS_Execute, ...) are called
// directly. Results are internal error numbers (util/errnums.h). Used under
// the statement's connection call lock; no lock of its own.
//
// Long values: a cell of tag 15, 16 or 26 whose value is longer than
// kScsLongAsideBytes bytes (a tag-26 cell's length counts UTF-16 units, so
// its bytes are twice its length) is set aside by SCS_ScrollFetchLong: its
// rowset indicator becomes -3 and the cell moves to the state's long-value
// buffer, from where SCS_GetLongData hands it out in pieces.
#pragma once

#include <cstdint>

struct AgentBatchItem;   // drv_jdbc/agent_ops.h
struct AgentParamType;   // drv_jdbc/agent_ops.h
struct ColAttrValue;     // util/coldesc.h
struct ColDesc;          // util/coldesc.h
struct RowBuffer;        // util/rowbuf.h
struct RowsetStatusTable;  // scrs/cursor/rowset.h

// Values above this many bytes are set aside by the long-value fetch.
inline constexpr uint32_t kScsLongAsideBytes = 60000;

// DRV_AllocPrepare: SCS_AllocStmt on conn; unless the cursor type is 0 the cursor type and
// then the concurrency are set below (any non-zero answer, ERR_OPTION_CHANGED included,
// frees the statement and is returned); SCS_Prepare of sql when given. A
// prepare failure replaces the connection's error list by the statement's
// records before the statement is freed. *outStmt is 0 after every failure.
int SCS_AllocPrepare(uint32_t conn, const char *sql, int32_t concurrency, int32_t cursorType, uint32_t *outStmt);

// DRV_ExecDescribe: sets the rowset size below (a scrollable cursor; ERR_OPTION_CHANGED reads the settled
// size back into *rowsetSize), prepares sql when given, hands params over
// when given (the agent takes them over as SCS_SetParamData does; a failed
// prepare frees them unless the holder leaves rows with the caller), sets
// the types when typeCount is not 0, executes, describes the columns
// (DRV_DescribeCols) and the parameters below and reads the row count
// (negative becomes 0). 80 (output parameters pending) counts as success
// and is the answer at the end; else 0 or the first error.
int SCS_ExecDescribe(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount, AgentParamType *types,
                     int32_t *rowsetSize, uint16_t *outColCount, ColDesc **outCols, uint16_t *outParamCount,
                     ColDesc **outParams, int32_t *outRowCount);
// DRV_ExecDescribe2: as DRV_ExecDescribe, describing the columns with their attribute rows
// (DRV_ColAttributes) when both attribute outs are given (else as DRV_ExecDescribe).
int SCS_ExecDescribe2(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount, AgentParamType *types,
                      int32_t *rowsetSize, uint16_t *outColCount, ColDesc **outCols, uint16_t *outParamCount,
                      ColDesc **outParams, int32_t *outRowCount, int16_t *outAttrCount, ColAttrValue **outAttrs);
// Both: DRV_ExecDescribe2's form when outAttrCount and outAttrs are given, else DRV_ExecDescribe's.
int scs_p_ExecDescribe(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount, AgentParamType *types,
                       int32_t *rowsetSize, uint16_t *outColCount, ColDesc **outCols, uint16_t *outParamCount,
                       ColDesc **outParams, int32_t *outRowCount, int16_t *outAttrCount, ColAttrValue **outAttrs);

// DRV_DescribeFetch: a zero-row DRV_Fetch below into scratch (the caller's buffer, shaped
// by the fetch), then one description per scratch column: storage type and
// element length (the width; half of it for tags 24 and 25; (width - 4) / 2
// for tag 27). The descriptions carry no names; the array is the caller's
// (ColDescs_Free). 0 (no array for 0 columns), 16, 21 for a handle that
// names no statement or a null scratch, or the fetch's error.
int SCS_DescribeFetch(uint32_t stmt, uint16_t *outCount, ColDesc **outDescs, RowBuffer *scratch);

// DRV_ScrollFetchLong: SCS_ScrollFetch, then the long values of the new rowset set aside
// (scs_p_SetLongValuesAside). The fetch's error as it comes (82 included,
// with the empty rowset handed out), or 16.
int SCS_ScrollFetchLong(uint32_t stmt, RowsetStatusTable **outRowset, int32_t offset, int32_t *outRowsFetched,
                        int32_t *outRowCount, uint16_t orientation);
// DRV_GetLongData: the next piece of the value set aside at column, row (both 1-based).
// A forward-only cursor asks the lower DRV_GetData (43 while that slot is
// empty). *outRemaining is the bytes still to come before this piece; a
// piece is at most maxLength bytes (2 x maxLength for a wide value, always
// whole UTF-16 units) and becomes the caller's (heap_Free). A new column or
// row starts at the value's first byte. 0 (with no data once the value is
// handed out); 82 when nothing is set aside there; 21 for a column or row
// out of range or a missing out; 16.
int SCS_GetLongData(uint32_t stmt, int32_t column, int32_t row, uint32_t maxLength, void **outData,
                    int32_t *outLength, int32_t *outType, int32_t *outRemaining);

// DRV_ExecBatch: runs count statements on stmt in order through SCS_Execute2. A SELECT
// item stops the batch with ERR_DDL_DML_ONLY before it runs; so does a CALL whose first
// result column is not a procedure-parameter pseudo-column ("*I", "*O",
// "*B", "*U"). *outRowCounts (the caller's: heap_Free; count entries,
// zeroed) holds each item's row count (-2 when it could not be read,
// negative counts 0), also when the batch stops; *outDone is count when all
// ran, else the index of the item that stopped it. The rows of items that
// ran went to the agent, the rest stay the caller's. 0, 16, 21, 162 or the
// stopping item's error.
int SCS_ExecBatch(uint32_t stmt, uint16_t count, const AgentBatchItem *items, int16_t *outDone,
                  int32_t **outRowCounts);

// Sets the long values of rows aside into aside (see above): aside gets the
// rows' columns and rows; each long column cells of the rowset column's tag
// and width with indicator -1 except where a value was set aside (0); every
// other column only indicators of -1 and width 0. Nothing (0) for a rowset
// without rows or long columns. 16 with aside emptied and rows unchanged.
int scs_p_SetLongValuesAside(RowBuffer *rows, RowBuffer *aside);

// Statement classification of a batch item. Both cut the text in place at
// the end of its first token, so scs_p_IsCall, called after
// scs_p_IsSelect on the same text, reads what scs_p_IsSelect left: the
// first word ends at the first blank, tab, newline, carriage return, form
// feed or '(' (scs_p_IsSelect), and at those or '{', '?', '='
// (scs_p_IsCall). Thus "{call p" and "?=call p" are calls but "? = call p"
// is not. 1 when the first token is "select" (or "call") in any case, else
// 0; a null text or one without a token is neither.
int scs_p_IsSelect(char *text);
int scs_p_IsCall(char *text);
