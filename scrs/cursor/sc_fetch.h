// Fetch engines of the cursor layer's scrollable cursors, and the compared
// values and row locks that go with their rowsets.
//
//   keyset-driven  the rowset's rows are read again by blocks of their keys
//                  (sc_fetch_keyset.cpp);
//   mixed          a key window of keyset-size rows moves through the
//                  result, rowsets are read by key within it;
//   dynamic        every fetch seeks a fresh key window in the statement's
//                  order, then reads the rows of those keys
//                  (sc_fetch_dynstat.cpp);
//   static         rowsets come from the static result set read once per
//                  execution.
// Values concurrency keeps the compared column values of every rowset row;
// lock concurrency locks the rowset's rows with dummy UPDATEs
// (sc_optconc.cpp).
//
// Row numbers: see each function. Every agent call goes through the state's
// lower holder: rowset statements on the cursor's own agent statement, locks
// on auxiliary statement 1, rows-by-keys and values queries on auxiliary
// statement 2. Results are internal error numbers (util/errnums.h). Used
// under the statement's call lock.
#pragma once

#include <cstdint>

struct CursorState;        // scrs/cursor/cursor_state.h
struct RowBuffer;          // util/rowbuf.h
struct RowsetStatusTable;  // scrs/cursor/rowset.h
struct SqlAnalysis;        // scrs/sql/sql_analysis.h

// Keyset-driven and mixed cursors.
//
// The rowset starting at row: for keyset size 0 the absolute 1-based row
// (negative counts from the end, 0 the last full rowset); for a mixed cursor
// the 0-based index of the rowset's first row in the key window. 0;
// ERR_BEFORE_START / ERR_BEYOND_END with the position moved;
// ERR_NO_MEMORY; the agent's and the analyser's errors.
[[nodiscard]] int scs_p_FetchKeyset(CursorState *state, RowsetStatusTable *rowset, int32_t row);
// Places the key window of a mixed cursor for an orientation (1 NEXT,
// 2 FIRST, 3 LAST, 4 PRIOR, 6 RELATIVE by offset), then fetches the rowset.
// ERR_BAD_FETCH_TYPE for other orientations; ERR_NO_DATA past the end.
[[nodiscard]] int scs_p_ScrollMixed(CursorState *state, int32_t offset, uint16_t orientation,
                                    RowsetStatusTable *rowset);
// Puts the rows read for key rows first - windowStart .. (a rowset's worth,
// bounded by the keyset's status count) in the order of their keys: the
// keys are read again by the same statement, so the k-th key read names the
// k-th row read, and each key row takes the row found under its key value.
// A key row without its row gets an empty row at its place in rows and key
// status 1 (statuses indexed by keyset row number). 0, or the re-read's or
// a row copy's error.
[[nodiscard]] int scs_p_MarkDeletedRows(CursorState *state, RowBuffer *rows, RowBuffer *keys, int32_t first,
                                        int32_t windowStart, int16_t *statuses);

// True when the statement orders its rows by something other than key
// columns: a block's rows may then come back in another order than its
// keys.
[[nodiscard]] bool scs_p_OrderMayMove(const CursorState *state);

// Dynamic and static cursors.
//
// A dynamic cursor's scroll: orientation and offset as for mixed cursors.
// ERR_BAD_FETCH_TYPE, ERR_NO_DATA, ERR_BEFORE_START,
// ERR_BEYOND_END, ERR_KEYSET_UPDATES after three mismatched reads,
// ERR_ERROR_IN_ROW, the steps' errors.
[[nodiscard]] int scs_p_ScrollDynamic(CursorState *state, int32_t offset, uint16_t orientation,
                                      RowsetStatusTable *rowset);
// One dynamic fetch: key window refill, rowset statement, rows, values.
[[nodiscard]] int scs_p_FetchDynamic(CursorState *state, uint16_t orientation, int32_t offset,
                                     RowsetStatusTable *rowset);
// SQLSetPos's SQL_REFRESH on a keyset-driven, mixed or dynamic cursor: the
// rows of the rowset last fetched read again from the database by the keys
// the cursor holds for them (the rowset keeps its rows: nothing is sought
// again), into rowset, each at its key's place; a key whose row is gone
// gets an empty row and status 1. The compared values (and locks) are
// taken again as a fetch takes them, for the whole rowset when row is 0;
// for row n (1-based) only that row's compared values are renewed, the
// others keep those the application was shown. 0; ERR_CURSOR_STATE without
// a rowset; ERR_NOT_CAPABLE for other cursor types; the fetch's errors.
[[nodiscard]] int scs_p_RefreshRowset(CursorState *state, RowsetStatusTable *rowset, int32_t row);
// The rowset starting at row of the static result set (row as for keyset
// size 0), read once per execution.
[[nodiscard]] int scs_p_FetchStatic(CursorState *state, RowsetStatusTable *rowset, int32_t row);

// Compared values and row locks.
//
// Fills the state's values rows for the rowset starting at keyset row row
// (0-based), in blocks of perBlock keys (last in the last block). params,
// when given, is a parameter row holding the block's keys (and the user's
// parameters) for a single block; it becomes the callee's (handed to the
// agent or freed). 0; ERR_NO_MEMORY; the steps' errors.
[[nodiscard]] int scs_p_GetOptConcColVals(CursorState *state, RowBuffer *params, int32_t row, int32_t blocks,
                                          int32_t perBlock, int32_t last);
// The values query of a statement text into analysis: the statement with the
// compared columns as its select list (the table-column list; in compare
// mode 2 the statement's own select list, kept as it is). 0; ERR_GENERAL
// without a select-list marker or compared columns; the analyser's errors.
[[nodiscard]] int scs_p_BuildValuesQuery(CursorState *state, const char *text, SqlAnalysis *analysis);
// Reads the compared values of the listed rowset rows again (after
// positioned updates of a dynamic cursor), each by its key
// (scs_p_RenewComparedValues with the same indexes). 0 or the steps' errors.
[[nodiscard]] int scs_p_RefreshOptConcValues(CursorState *state, const int32_t *rows, int32_t count);
// After the cursor's own UPDATE of rows: their compared values become what
// the database holds now, so that the next UPDATE or DELETE of them is
// checked against what the cursor wrote, not against what it fetched before.
// Row i is read by the key of key row keyIndexes[i] (of the loaded key rows)
// with the values query restricted to that key, on the state's renew
// statement (prepared at its first use after an analysis or a close, then
// kept), into values row valuesIndexes[i]; while the values cache is spilled (a
// static cursor), also into that row of its files (the values window start
// plus the index). A row that no longer meets the statement's condition,
// and indexes outside the rows held, keep their values. 0; the analyser's,
// the agent's, the row copy's and the cache's errors.
[[nodiscard]] int scs_p_RenewComparedValues(CursorState *state, const int32_t *keyIndexes,
                                            const int32_t *valuesIndexes, int32_t count);
// Whether the keyed UPDATE of a values-concurrency cursor can return the
// compared values of the row it changed itself ("UPDATE ... RETURNING"
// with the values query's select list), one round trip instead of the
// UPDATE and scs_p_RenewComparedValues' read. Only where that read and the
// returned row cannot differ: a data source that takes RETURNING
// (PostgreSQL), a keyset-driven cursor comparing its table's columns
// (compare mode 1) over one table, a statement without markers whose
// condition, if any, names the key columns alone (scs_p_ConditionOnKeysOnly:
// the changed row still meets it, as the read would find). The SET list
// must not change a key column either (the read looks the old key up); the
// caller checks that. Decided once per analysis (updateReturns).
[[nodiscard]] bool scs_p_UpdateReturnsValues(CursorState *state);
// " RETURNING c1, c2": the values query's select list (compare mode 1) as
// the RETURNING clause of the keyed UPDATE; heap text, or null when memory
// runs out.
[[nodiscard]] char *scs_p_ReturningClause(const CursorState *state);
// Locks keyset rows first .. first + count - 1 whose status is 0 or 2 with a
// dummy UPDATE each, on auxiliary statement 1. The range ends at the
// keyset's last row (its statuses), not at the key rows loaded; a spilled
// keyset's window is moved over chunks of at most half its size. 0 (also
// when no row is to be locked); ERR_ERROR_IN_ROW, logged, when not every
// row was locked; the prepare's error.
[[nodiscard]] int scs_p_LockRows(CursorState *state, int32_t first, int32_t count);
