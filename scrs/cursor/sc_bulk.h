// Bulk operations by bookmark of the cursor layer: SQLBulkOperations's
// SQL_UPDATE_BY_BOOKMARK, SQL_DELETE_BY_BOOKMARK and SQL_FETCH_BY_BOOKMARK
// on keyset-driven and static cursors.
//
// A bookmark is the 1-based number of a row in the cursor's keyset. The
// operation copies the key rows of its bookmarks out of the keyset (and,
// under values concurrency, their compared values out of the values rows),
// then changes the rows by the generated statements of the positioned
// operations (one per bookmark, on auxiliary statement 1), or reads them
// again by the cursor's rowset statement on its own agent statement.
//
// Statuses: one per bookmark in the caller's order (0 fetched, 1 deleted,
// 2 updated, 5 error), allocated by the operation and handed to the caller
// (heap_Free) whatever the outcome once they were made. The application's
// values and the column list of an update belong to the operation from
// entry and are freed on every return. Results are internal error numbers
// (util/errnums.h). Used under the statement's call lock.
#pragma once

#include <cstdint>

struct CursorState;        // scrs/cursor/cursor_state.h
struct RowBuffer;          // util/rowbuf.h
struct RowsetStatusTable;  // scrs/cursor/rowset.h

// The check run before an update by bookmark: every update is accepted. 0.
[[nodiscard]] int scs_p_BulkUpdateCheck(const CursorState *state);

// Carries out operation (SQL_UPDATE_BY_BOOKMARK, SQL_DELETE_BY_BOOKMARK,
// SQL_FETCH_BY_BOOKMARK; any other does nothing and answers 0) for count
// bookmarks. *outStatuses receives count statuses, all 5 until a row is
// done, and *outCount their count; a fetch hands its rowset (count rows in
// the bookmarks' order) to *outRowset on success. values (one row per
// bookmark, one column per listed column) and columns (ascending 1-based
// result column numbers) are the operation's. 0; ERR_GENERAL for missing
// arguments, a count below 1 or beyond INT16_MAX, a cursor without key rows
// or a bookmark outside the key rows held; ERR_NO_MEMORY; the operations'
// results.
[[nodiscard]] int scs_p_BulkOpDispatch(CursorState *state, int32_t operation, const int32_t *bookmarks,
                                       int32_t count, RowBuffer *values, uint16_t *columns, int16_t **outStatuses,
                                       int16_t *outCount, RowsetStatusTable **outRowset);

// A new buffer shaped like rows with count rows: row i is a copy of row
// bookmarks[i] - base - 1 of rows (pointed blocks duplicated: rows keep
// theirs). *out is the caller's and is set only on success. 0; ERR_GENERAL
// for a missing argument, a count below 1 or a bookmark outside rows;
// ERR_NO_MEMORY.
[[nodiscard]] int scs_p_KeysetSubset(RowBuffer *rows, const int32_t *bookmarks, int32_t count, int32_t base,
                                     RowBuffer **out);

// Reads the rows of keys (key rows in ascending bookmark order, one per
// bookmark) by the cursor's rowset statement, built and prepared anew when
// it is not prepared for blocks of keys->rowCount keys. rowset receives
// the rows in the statement's order, a key whose row is gone an empty row
// with status 1 in statuses (indexed like keys; the others 0). *outCount is
// the number of rows that came back. 0 or the first error of the steps.
[[nodiscard]] int scs_p_FetchByBookmark(CursorState *state, RowBuffer *keys, RowsetStatusTable *rowset,
                                        int16_t *statuses, int32_t *outCount);

// DELETE of the row of each key row of keys (compared: their compared
// values under values concurrency, else NULL), status 1 for each row
// deleted, 5 for the others. *outCount and the rows affected become the
// rows deleted. 0; 91 none deleted; 92 fewer than the keys; 21 read-only;
// the updatability check's errors; the prepare's error (also of a text
// completed for a row's NULLs, which ends the loop).
[[nodiscard]] int scs_p_DeleteByBookmark(CursorState *state, const RowBuffer *keys, const RowBuffer *compared,
                                         int16_t *statuses, int32_t *outCount);

// UPDATE of the listed columns of each key row's row to values row j, status
// 2 for each row updated. As the delete, except that 92 needs more than one
// key. values and columns are freed before it returns.
[[nodiscard]] int scs_p_UpdateByBookmark(CursorState *state, uint16_t *columns, RowBuffer *values,
                                         const RowBuffer *keys, const RowBuffer *compared, int16_t *statuses,
                                         int32_t *outCount);

// Puts the rows and statuses of a fetch, which are in ascending bookmark
// order, into the caller's order of bookmarks: the row and status of the
// i-th smallest bookmark go to that bookmark's place. The rowset gets count
// rows and its statuses are the reordered ones. 0; ERR_GENERAL for missing
// arguments; ERR_NO_MEMORY (the rowset and statuses unchanged).
[[nodiscard]] int scs_p_RowsToBookmarkOrder(const int32_t *bookmarks, int32_t count, RowsetStatusTable *rowset,
                                            int16_t *statuses);

// Sorts count values ascending (an exchange sort over unsigned values) and
// gives the permutation: (*outPermutation)[i] is the original index of the
// i-th smallest value (the caller's: heap_Free). 0; ERR_GENERAL for missing arguments; ERR_NO_MEMORY.
[[nodiscard]] int scs_p_SortBookmarks(uint32_t *values, int32_t count, int32_t **outPermutation);
