// Fetching a result: the row block that one DRV_Fetch fills and SQLFetch
// hands out row by row, the scrollable and block fetches that copy a rowset
// of the cursor layer into bound arrays (SQLFetchScroll, SQLExtendedFetch,
// and SQLFetch of an ODBC 3 application), SQLGetData on the current row, and
// the release of a statement's result storage.
//
// Where the rows are:
//   - the row block (OdbcStmt::block): rows of the result read ahead, at most
//     rowsPerBlock per DRV_Fetch; currentRow is the index of the next row to
//     hand out, so the row handed out last is currentRow - 1;
//   - the rowset (CursorState::rowset): the rows of the last block or
//     scrollable fetch, with one status each; while it is held, SQLGetData
//     reads the cursor's current row in it.
//
// The data, octet-length and indicator addresses come from the bound-column
// records; the ARD is read only for the bind offset, which is read afresh at
// every fetch. Every fill of a row forgets the SQLGetData continuation.
//
// Results are ODBC return codes with the internal error number on the
// statement. Everything runs inside the call frame under the connection's
// call lock.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/core/handle_ops.h"
#include "odbc/core/objects.h"
#include "odbc/desc/describe.h"
#include "util/coldesc.h"

// Fetch orientations (FETCH_NEXT ...): scrs/cursor/cursor_state.h.

// StmtFillRowset modes.
inline constexpr int32_t kFillFetch = -1;   // scrollable fetch: every row, every bound column
inline constexpr int32_t kFillRefresh = 1;  // SetPos refresh: ignored rows skipped, 2 and 4 become 0
inline constexpr int32_t kFillReread = 3;   // SetPos refresh of rows read again: as kFillRefresh, 2 stays
                                            // (the row changed since it was shown)
inline constexpr int32_t kFillByBookmark = -2;  // fetch by bookmark: every row, the bookmark column left alone
// Every mode but kFillFetch leaves a column alone in a row whose octet-length
// cell holds SQL_COLUMN_IGNORE.

// --- Row block -----------------------------------------------------------------

// The rows of a block: RowsPerBlock (odbc/desc/describe.h); releasing them:
// StmtFreeResult (odbc/core/handle_ops.h).

// Replaces the block with the next rows of the result: describes (its error
// stands), frees the result, then DRV_Fetch. SQL_SUCCESS (a block of 0 rows at
// the end) or SQL_ERROR with the agent's number (messages not collected).
[[nodiscard]] SQLRETURN StmtFetchBlock(OdbcStmt *stmt);

// True while a forward-only fetch has handed out rows of the block and rows
// of it remain (a raise of the rowset size would skip them).
[[nodiscard]] bool HandingOutBlock(const OdbcStmt *stmt);
// The forward-only row number (SQL_ATTR_ROW_NUMBER): rows handed out since
// the execution.
[[nodiscard]] uint64_t ForwardRowNumber(const OdbcStmt *stmt);

// Each bound column takes its ARD record's data, octet-length and indicator
// addresses plus the offset the ARD's bind offset address holds now (a NULL
// address in the record leaves the column's); no offset address is an
// offset of 0. Nothing while the offset is 0 and was 0 at the last refresh
// (OdbcStmt::boundOffset): SQLBindCol and the ARD's address fields set a
// bound column's addresses without an offset.
void StmtRefreshBindings(OdbcStmt *stmt);

// --- Fetch paths -----------------------------------------------------------------

// Who asks StmtFetchRow for a row, and so what it writes besides the columns.
enum class RowFetch : uint8_t {
  kOdbc2,  // SQLFetch of an ODBC 2 application, and the driver's own reads:
           // every bound column, the bookmark column included; nothing else
  kOdbc3,  // SQLFetch or SQLFetchScroll(NEXT) of an ODBC 3 application with
           // rowset size 1: the bookmark column is left alone, as is every
           // column while retrieve-data is off; the IRD status entry
           // and the rows-fetched count are written (SQL_ROW_NOROW and 0
           // first), and the row number counts the row
};
// The forward-only fetch of the block's next row (a new block when it is used
// up) into the bound columns. ERR_FUNCTION_SEQUENCE (S1010) unless the
// statement has a result; SQL_NO_DATA after the last row; the block fetch's
// SQL_ERROR with the agent's messages collected; else the worst column's
// result (the first SQL_ERROR stops the row).
[[nodiscard]] SQLRETURN StmtFetchRow(OdbcStmt *stmt, RowFetch how = RowFetch::kOdbc2);
// SQLFetchScroll, and SQLFetch of an ODBC 3 application (NEXT, 0).
[[nodiscard]] SQLRETURN StmtFetchScroll(OdbcStmt *stmt, uint16_t orientation, int64_t offset);
// The rowset fetch through the cursor layer, also SQLExtendedFetch: rows
// fetched and statuses go where the caller says (NULL: nowhere).
[[nodiscard]] SQLRETURN StmtScrollFetch(OdbcStmt *stmt, uint16_t orientation, int64_t offset,
                                        uint64_t *rowsFetched, uint16_t *rowStatus);
// Copies the cursor's current rowset into the bound columns: row 0 every row,
// row n only row n; mode kFillFetch or kFillRefresh. The statuses go to
// rowStatus when given.
[[nodiscard]] SQLRETURN StmtFillRowset(OdbcStmt *stmt, uint16_t *rowStatus, uint32_t row, int32_t mode);

// Forgets the SQLGetData continuation and its long-data piece: the next
// SQLGetData of any column starts at the beginning of the value. Every fill
// of bound columns ends with it.
void StmtForgetGetData(OdbcStmt *stmt);

// SQLGetData on the row the last fetch delivered (or the cursor's current
// row of the rowset): ERR_FUNCTION_SEQUENCE (S1010) unless the statement
// has a result, 24000 before the first row of a block,
// ERR_BAD_CURSOR_POSITION (S1109) on a deleted row or a row in error.
[[nodiscard]] SQLRETURN StmtGetData(OdbcStmt *stmt, uint16_t column, int16_t cType, void *data,
                                    int64_t bufferLength, int64_t *lengthOrIndicator);

// --- Handlers (call_list.h) ----------------------------------------------------

SQLRETURN DoFetch(OdbcStmt *stmt);
SQLRETURN DoFetchScroll(OdbcStmt *stmt, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN DoExtendedFetch(OdbcStmt *stmt, SQLUSMALLINT fetchType, SQLLEN row, SQLULEN *rowCount,
                          SQLUSMALLINT *rowStatus);
SQLRETURN DoGetData(OdbcStmt *stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER data,
                    SQLLEN bufferLength, SQLLEN *lengthOrIndicator);
