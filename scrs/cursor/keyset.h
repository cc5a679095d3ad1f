// The keyset of a cursor: the key values of the rows it can show, with a
// status per key row. Keyset-driven cursors hold every key of the result
// (in memory or spilled by the dataset cache); mixed and dynamic cursors
// hold a window of keys that is refilled as the application scrolls.
//
// Indexing. The statuses and the key rows are indexed differently:
//   - statuses cover the whole keyset of a keyset-driven cursor and are
//     indexed by absolute row number (0-based); for a mixed or dynamic
//     cursor they cover the window's positions (keyset size entries);
//     statusCount says how many there are;
//   - key rows hold only what is loaded: row i of keyRows is key row
//     windowStart + i (every key when the cache kept them in memory,
//     windowStart 0).
// Fetch and positioned-operation code bounds its row ranges by the keyset's
// row count (statusCount, the cursor's row count), never by keyRows'
// rowCount, which is only the loaded window.
//
// One per CursorState, created with it. Ownership: the keyset owns its
// status array, its key row buffer, its key-column list and its cache's
// files. Used under the statement's call lock. Results are internal error
// numbers (util/errnums.h).
#pragma once

#include <cstdint>

#include "scrs/dsc/dsc.h"

struct CursorState;  // scrs/cursor/cursor_state.h
struct DynArray;     // util/dynarr.h
struct RowBuffer;    // util/rowbuf.h
struct SqlAnalysis;  // scrs/sql/sql_analysis.h

struct Keyset {
  int16_t *statuses;     // ODBC row status per key row (whole keyset, or per window position)
  int32_t statusCount;   // entries in statuses
  RowBuffer *keyRows;    // one column per key column: every key, or the loaded window
  int32_t windowStart;   // key row number of keyRows' row 0; -1 after a fill that spilled
  uint8_t tableCount;    // tables the key columns come from
  DynArray *keyColumns;  // TblColDesc of each key column, in key order
  DatasetCache cache;    // the keys of the whole result
};

// A new zeroed keyset in *out: window start 0, cache initialised, an empty
// key row buffer. 0; ERR_GENERAL without out; ERR_NO_MEMORY (nothing kept).
[[nodiscard]] int KS_Create(Keyset **out);
// Empties the key rows, frees the statuses, closes the cache (its files
// vanish) and sets the window start to 0. Null is ignored.
void KS_Reset(Keyset *keyset);
// KS_Reset, then frees the key-column list.
void KS_Clear(Keyset *keyset);
// KS_Clear, then frees the keyset and clears the pointer.
void KS_Destroy(Keyset **keyset);

// The three text builders replace the analysis's output text by its
// regenerated tree with the fragment spliced in (the analysis's tree is
// marked for good). ERR_GENERAL without a marker or key columns; the
// analyser's errors; ERR_NO_MEMORY.
//
// Select list replaced by the key columns, in key order.
[[nodiscard]] int ks_KeySelectBuild(SqlAnalysis *analysis, const Keyset *keyset);
// The predicate of n key rows: " WHERE ( k1 = ? AND k2 = ? OR ... )", or
// "WHERE ( ... ) AND (condition)" when the statement has its own WHERE.
// ERR_GENERAL for n <= 0. With dropCondition the statement's own condition
// goes (SCR_MarkWhereReplaced): " WHERE ( ... )" alone.
[[nodiscard]] int KS_KeyWhereBuild(SqlAnalysis *analysis, const Keyset *keyset, int32_t n,
                                   int32_t dropCondition = 0);
// The predicate of a single key column's rows by one array parameter:
// " WHERE ( k = ANY(?) )", or, with the statement's own condition as a
// filter (SCR_MarkWhereAsFilter), "WHERE ( k = ANY(?) ) AND (CASE WHEN
// (condition) THEN 1 END = 1)".
// ERR_GENERAL unless the keyset has exactly one key column. With
// dropCondition the statement's own condition goes: " WHERE ( k = ANY(?) )".
[[nodiscard]] int KS_KeyArrayWhereBuild(SqlAnalysis *analysis, const Keyset *keyset, int32_t dropCondition = 0);
// The key columns that carry no ordering mark appended to the ORDER BY (one
// is started when there is none), up to the data source's maximum of ORDER
// BY columns counted from the cursor's ORDER BY list.
[[nodiscard]] int KS_KeyOrderByBuild(SqlAnalysis *analysis, const CursorState *cursor);

// The key query built on the main analysis without parsing its output text
// again: the main analysis' tree holds the statement with one splice marker
// (where KS_KeyOrderByBuild put the key columns), and its output text is
// that text with the marker replaced; the select list, which comes before
// the marker, is replaced in the output text by the key columns. *outText
// (heap_Free) is what ks_KeySelectBuild gives on a fresh analysis of the
// output text, written as the tree wrote it. ERR_GENERAL when the tree and
// the output text are not in that relation (nothing handed out: the caller
// analyses the output text instead); ERR_NO_MEMORY.
[[nodiscard]] int ks_KeyQueryFromMain(const CursorState *cursor, char **outText);
// Builds the whole keyset of a keyset-driven (or updatable static) cursor:
// the statement with the key columns as select list and the key columns
// added to its ORDER BY, run on auxiliary statement 1 with the user's
// parameters, every key read into the cache; the cursor's row count becomes
// the number of keys, one status 0 per key. 0; the analyser's and the
// agent's errors (a failed prepare moves auxiliary statement 1's records to
// the cursor's own statement); the cache's errors; ERR_NO_MEMORY.
[[nodiscard]] int KS_GetKeySet_KSD(CursorState *cursor);
// Reads again the key columns of the rows whose keys are keys' rows first,
// first + 1, ... (a rowset's worth), in blocks that fit the data source's
// maximum of parameters, on auxiliary statement 2. *out receives a new row
// buffer (RB_Destroy, heap_Free) with what was read, also after an error.
// ERR_NOT_CAPABLE when no block can be built (nothing prepared); the
// analyser's and the agent's errors; ERR_NO_MEMORY.
[[nodiscard]] int KS_ReadRowsByKeys(CursorState *cursor, RowBuffer *keys, int32_t first, RowBuffer **out);
// One parameter row of count groups of rows' columns, taken from rows
// index .. index + n - 1 (the last row taken repeats in the groups beyond).
// Text widths are measured per value (addTerminator makes room for the
// terminator of fixed text; measureFixed measures fixed text too). With
// dropNull, the columns holding a NULL in any row taken are left out:
// *droppedCount receives their number and *droppedMap (heap_Free) one
// entry per column, 1 for those left out. 0; ERR_GENERAL (no columns, no
// out, count < n, n <= 0, index beyond the rows, dropNull without its
// outs); ERR_NO_MEMORY (nothing handed out).
[[nodiscard]] int KS_RowsToParams(const RowBuffer *rows, int32_t index, int32_t count, int32_t n, RowBuffer **out,
                                  int32_t addTerminator = 0, int32_t measureFixed = 0, int32_t dropNull = 0,
                                  int32_t *droppedCount = nullptr, int16_t **droppedMap = nullptr);
// Refills the key window of a mixed or dynamic cursor for an orientation (1
// NEXT, 2 FIRST, 3 LAST, 4 PRIOR, 5 ABSOLUTE at row offset, counted from the
// end when negative, never 0, 6 RELATIVE by offset) with a seek query on
// auxiliary statement 1 (two for a backward RELATIVE move shorter than the
// keyset size: the row it lands on, then the window from there):
// keyset-size keys in the statement's order, their statuses (0 held, 3
// beyond), and the new boundary rows. A RELATIVE move counts the window's
// rows as they were read (the boundary rows), the table as it is now
// outside them. 0; ERR_NO_DATA when no key lies in the direction asked; the
// analyser's and the agent's errors; ERR_NO_MEMORY.
[[nodiscard]] int KS_RefillWindow(CursorState *cursor, uint16_t orientation, int32_t offset);
// The key rows of the window with their ordering columns as a new buffer in
// *out (the seek values of the next move: the first, the last, or for a
// RELATIVE move within the window the row it lands on); the key rows then
// keep only their key columns. 0; ERR_GENERAL without key rows; row-buffer
// errors.
[[nodiscard]] int scs_p_BoundaryRows(CursorState *state, RowBuffer **out);
