// Positioned operations on the rowset (SQLSetPos), operations by bookmark
// (SQLBulkOperations), and the row buffers both build from the application's
// bound columns.
//
// Which bound columns travel: every column but the bookmark column whose
// result description exists, is not read-only (stored updatability bits 1)
// and whose octet-length cells do not hold SQL_COLUMN_IGNORE. They travel in
// ascending column order, the order in which the cursor layer generates its
// statements. A column ignored in some target rows and not in others is
// refused (S1C00): one list of columns serves every row.
//
// Addresses of rowset row k follow the fetch's stride rule: row-wise binding
// steps value, octet length and indicator by the bind type; column-wise
// binding steps the value by the buffer length (the octet size of the C type
// for a buffer length of 0) and the two length cells by 8 bytes.
//
// Buffers handed to the agent: with holder flag AGH_CALLER_OWNS_ROWS the row
// buffer and the column list stay the statement's (StmtFreeSetPosBuffers
// frees them); without it the agent owns them once the slot was called, even
// when it refuses. The agent's status arrays are freed by the statement.
//
// Everything runs inside the call frame under the connection's call lock.
// Results are ODBC return codes with the internal error number on the
// statement, unless a function says otherwise.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/exec/cellplan.h"
#include "odbc/core/objects.h"

struct BoundColumn;

// SetPos operations and bulk operations (the ODBC values).
enum : uint16_t {
  SETPOS_POSITION = 0,
  SETPOS_REFRESH = 1,
  SETPOS_UPDATE = 2,
  SETPOS_DELETE = 3,
  SETPOS_ADD = 4,
  BULK_UPDATE = 5,
  BULK_DELETE = 6,
  BULK_FETCH = 7,
};

// --- Bound-column addresses ------------------------------------------------------

// Addresses of rowset row k (0-based) of a bound column; NULL where the
// column has none.
struct ColRowAddresses {
  uint8_t *value;
  int64_t *octetLength;
  int64_t *indicator;
};
[[nodiscard]] ColRowAddresses BoundColAddresses(OdbcStmt *stmt, const BoundColumn *b, uint32_t k);
// The value stride of a bound column in the application's arrays.
[[nodiscard]] int64_t BoundColValueStride(OdbcStmt *stmt, const BoundColumn *b);
// The C type a bound column converts to, SQL_C_DEFAULT and SQL_ARD_TYPE resolved.
[[nodiscard]] int16_t BoundColCType(OdbcStmt *stmt, const BoundColumn *b);
// True for an octet length that withholds the value.
[[nodiscard]] inline bool ColIsDataAtExec(int64_t octetLength) { return CellIsDataAtExec(octetLength); }

// --- Row buffers ------------------------------------------------------------------

// The travelling columns for rows first .. first + count - 1, ascending, as a
// heap array of column numbers (NULL when none travel). With useOperations,
// rows the row operation array ignores are not looked at. 0, ERR_GENERAL (a
// column without a description), ERR_NO_MEMORY, or ERR_NOT_CAPABLE
// (SQL_COLUMN_IGNORE in some rows only).
[[nodiscard]] int32_t StmtTravellingColumns(OdbcStmt *stmt, uint32_t first, uint32_t count, bool useOperations,
                                            uint16_t **outColumns, uint16_t *outCount);

// The update/add row buffer of a SetPos call (row 0: every rowset row) and
// its column list (heap). The V2 form marks withheld values -2 and sends
// escapes as text. Cells are planned and filled by the one planner of
// bound values (cellplan.h) in its rowset layout; a row's bad length is
// ERR_BAD_LENGTH, text that is not well-formed ERR_BAD_TEXT and text for a
// binary column that is not hexadecimal ERR_BAD_CAST_VALUE, as in parameter
// rows, before anything is built. 0, ERR_GENERAL, ERR_NO_MEMORY,
// ERR_NOT_CAPABLE, ERR_BAD_LENGTH, ERR_BAD_TEXT or ERR_BAD_CAST_VALUE; on
// failure nothing is handed out.
[[nodiscard]] int32_t StmtBuildSetPosRows(OdbcStmt *stmt, uint32_t row, RowBuffer **outRows,
                                          uint16_t **outColumns, uint16_t *outCount);
[[nodiscard]] int32_t StmtBuildSetPosRowsV2(OdbcStmt *stmt, uint32_t row, RowBuffer **outRows,
                                            uint16_t **outColumns, uint16_t *outCount);
// The delete row buffer: one bit column, NULL cells, -4 for rows a row-0
// call ignores. 0, ERR_GENERAL (no out address) or ERR_NO_MEMORY.
[[nodiscard]] int32_t StmtBuildDeleteRows(OdbcStmt *stmt, uint32_t row, RowBuffer **outRows);
// The update row buffer of a bulk update over rows 0 .. n - 1 for the listed
// columns (the row operation array is not consulted). 0, ERR_GENERAL,
// ERR_NO_MEMORY, ERR_BAD_LENGTH, ERR_BAD_TEXT or ERR_BAD_CAST_VALUE.
[[nodiscard]] int32_t StmtBuildBookmarkRows(OdbcStmt *stmt, const uint16_t *columns, uint16_t count,
                                            RowBuffer **outRows);
// Destroys and frees a heap row buffer; NULL is fine.
void SetPosRowsFree(RowBuffer *rows);

// --- SetPos ----------------------------------------------------------------------

SQLRETURN DoSetPos(OdbcStmt *stmt, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock);
// A lock other than SQL_LOCK_NO_CHANGE is S1C00; then StmtSetPosV2 with
// cn_hasV2DAE, else StmtSetPos.
[[nodiscard]] SQLRETURN StmtSetPosDispatch(OdbcStmt *stmt, int32_t row, uint16_t operation, uint16_t lock);
// The driver-collected path. In data-at-execution state 8 (the continuation)
// it goes straight to building and sending the update or add.
[[nodiscard]] SQLRETURN StmtSetPos(OdbcStmt *stmt, int32_t row, uint16_t operation);
// The agent-requested path: ERR_AGENT_NEEDS_DATA leaves data-at-execution
// state 2 and SQL_NEED_DATA.
[[nodiscard]] SQLRETURN StmtSetPosV2(OdbcStmt *stmt, int32_t row, uint16_t operation);
// Finishes an agent-requested update or add (the statement's error number is
// the agent's answer): statuses applied, buffers freed.
[[nodiscard]] SQLRETURN StmtSetPosComplete(OdbcStmt *stmt);
// Fresh piece arrays, the scan at the first target row, and SQL_NEED_DATA
// (state 2, or 3 with a column list, which also switches cn_hasV2DAE off)
// when a column waits for data; SQL_SUCCESS otherwise, SQL_ERROR with
// ERR_FUNCTION_SEQUENCE while data is pending already.
[[nodiscard]] SQLRETURN StmtSetPosCheckDAE(OdbcStmt *stmt, uint32_t row, const uint16_t *columns,
                                           uint16_t count);
// 1 with the scan position (daeScanIndex = bound-column list position,
// daeParamsetRow = rowset row) on the next withheld value, else 0 with the
// position back at (0, 0). A column list restricts the columns scanned.
[[nodiscard]] int32_t StmtNextDAEColumn(OdbcStmt *stmt, const uint16_t *columns, uint16_t count);
// The bound column at a position of the bound-column list, or NULL.
[[nodiscard]] BoundColumn *StmtBoundColAt(OdbcStmt *stmt, int32_t position);
// Frees the agent's status array, and the row buffer and column list when
// the holder keeps them (AGH_CALLER_OWNS_ROWS); clears all three.
void StmtFreeSetPosBuffers(OdbcStmt *stmt);

// --- BulkOperations --------------------------------------------------------------

SQLRETURN DoBulkOperations(OdbcStmt *stmt, SQLSMALLINT operation);
// In data-at-execution state 9 (the continuation) it builds and sends the
// kept bulk update.
[[nodiscard]] SQLRETURN StmtBulkOperations(OdbcStmt *stmt, uint16_t operation);
// The bound bookmarks of rows 0 .. n - 1 (64-bit values at the binding's
// stride, after the bind offset) as a heap array of 32-bit bookmarks. 0;
// ERR_GENERAL without a bookmark binding; ERR_NO_MEMORY;
// ERR_BOOKMARK_OUTSIDE_ROWSET for a bookmark outside the rowset
// StmtRememberFetchedMarks remembered or outside 1 .. INT32_MAX (the array
// is handed out still).
[[nodiscard]] int32_t StmtGetBookmarks(OdbcStmt *stmt, int32_t **outBookmarks);
// Remembers the bookmarks of the rowset the last scrollable fetch brought
// (its start and the rowset size it was fetched with) while the cursor
// knows the rowset's start; a bulk operation makes the start unknown, and
// the bookmarks remembered before it stay valid until the next fetch.
void StmtRememberFetchedMarks(OdbcStmt *stmt);
// The columns a bulk update sends (heap list, ascending). 0, ERR_GENERAL,
// ERR_NO_MEMORY, ERR_NOT_CAPABLE.
[[nodiscard]] int32_t StmtUpdatableColumns(OdbcStmt *stmt, uint16_t **outColumns, uint16_t *outCount);
