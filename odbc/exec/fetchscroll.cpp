// SQLFetchScroll, SQLExtendedFetch and the rowset fill (see fetch.h).
#include <climits>
#include <cstring>

#include "odbc/desc/bind.h"
#include "odbc/conv/conv_ctype.h"
#include "odbc/desc/desc.h"
#include "util/errtable.h"
#include "odbc/desc/describe.h"
#include "odbc/exec/fetch.h"
#include "odbc/conv/getcolumn.h"
#include "scrs/cursor/rowset.h"
#include "odbc/core/handle_ops.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

constexpr int64_t kIndicatorStride = sizeof(SQLLEN);  // column-wise octet lengths and indicators
constexpr uint16_t kRowIgnore = SQL_ROW_IGNORE;

SQLRETURN Fail(OdbcStmt *stmt, int32_t number) {
  stmt->errorNumber = number;
  return SQL_ERROR;
}

bool IsMixed(const CursorState &cs) { return cs.cursorType == CS_KEYSET_DRIVEN && cs.keysetSize > 0; }
bool IsDynamicOrMixed(const CursorState &cs) { return cs.cursorType == CS_DYNAMIC || IsMixed(cs); }

int32_t ClampOffset(int64_t offset) {
  if (offset > INT32_MAX) return INT32_MAX;
  if (offset < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(offset);
}

template <typename T>
T *Advance(T *address, int64_t bytes) {
  return address == nullptr ? nullptr
                            : reinterpret_cast<T *>(reinterpret_cast<char *>(address) + bytes);
}

// The value stride of a column-wise bound column: its buffer length, or for
// a buffer length of 0 the octet size of the C type it resolves to (a
// fixed-size type bound with SQL_C_DEFAULT keeps 0 as its length).
int64_t ValueStride(OdbcStmt *stmt, const BoundColumn &b) {
  if (b.bufferLength != 0) return b.bufferLength;
  int32_t cType = b.cType;
  if (cType == SQL_ARD_TYPE) {
    const DescRecord *rec = stmt->ard != nullptr ? DescGetRecord(stmt->ard, b.column) : nullptr;
    cType = rec != nullptr ? rec->conciseType : SQL_C_DEFAULT;
  }
  if (cType == SQL_C_DEFAULT) {
    const int32_t version = stmt->conn != nullptr && stmt->conn->env != nullptr
                                ? stmt->conn->env->odbcVersion
                                : 3;
    const int32_t sqlType = b.column >= 1 && b.column <= stmt->colCount && stmt->colDescs != nullptr
                                ? stmt->colDescs[b.column - 1].sqlType
                                : 0;
    const bool wide = sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
    cType = version != 3 && wide ? SQL_C_CHAR : DefaultCType(sqlType, version);
  }
  return CTypeOctetSize(cType);
}

// Strides of one bound column in the application's arrays.
struct Strides {
  int64_t value;
  int64_t length;  // octet length and indicator
};

}  // namespace

SQLRETURN StmtFetchScroll(OdbcStmt *stmt, uint16_t orientation, int64_t offset) {
  if (stmt->state != STMT_STATE_ACTIVE) return Fail(stmt, ERR_FUNCTION_SEQUENCE);
  CursorState &cs = stmt->cursorState;
  const bool forwardOnly = cs.cursorType == CS_FORWARD_ONLY;
  if (forwardOnly && orientation != FETCH_NEXT) return Fail(stmt, ERR_BAD_FETCH_TYPE);
  if (forwardOnly && cs.rowsetSize == 1) return StmtFetchRow(stmt, RowFetch::kOdbc3);

  uint64_t localCount = 0;
  uint64_t *rowsFetched = stmt->rowsFetchedPtr != nullptr ? stmt->rowsFetchedPtr : &localCount;
  uint16_t *status = stmt->ird != nullptr ? stmt->ird->arrayStatusPtr : nullptr;
  uint16_t *temporary = nullptr;
  if (status == nullptr) {
    const size_t rows = cs.rowsetSize > 0 ? static_cast<size_t>(cs.rowsetSize) : 1;
    temporary = static_cast<uint16_t *>(heap_Malloc(rows * sizeof(uint16_t)));
    if (temporary == nullptr) return Fail(stmt, ERR_NO_MEMORY);
    status = temporary;
  }
  if (orientation == FETCH_BOOKMARK && stmt->fetchBookmarkPtr != nullptr) {
    // A bookmark is the 8-byte value column 0 hands out (SQL_C_BOOKMARK,
    // octet length 8), read whole and unaligned: one beyond the rows a
    // cursor numbers names no row of it.
    uint64_t mark = 0;
    std::memcpy(&mark, stmt->fetchBookmarkPtr, sizeof mark);
    if (mark > static_cast<uint64_t>(INT32_MAX)) {
      heap_Free(temporary);
      return Fail(stmt, ERR_BAD_BOOKMARK);
    }
    offset += static_cast<int64_t>(mark);
  }
  const SQLRETURN rc = StmtScrollFetch(stmt, orientation, offset, rowsFetched, status);
  if (temporary != nullptr) {
    heap_Free(temporary);
    // An application's array stays recorded for SetPos; the temporary one is gone.
    if (cs.rowStatusArray == temporary) cs.rowStatusArray = nullptr;
  }
  if (forwardOnly && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)) stmt->rowsFetched += *rowsFetched;
  return rc;
}

SQLRETURN StmtScrollFetch(OdbcStmt *stmt, uint16_t orientation, int64_t offset,
                          uint64_t *rowsFetched, uint16_t *rowStatus) {
  if (stmt->conn == nullptr || stmt->conn->cn_hasScrlCurs == 0)
    return Fail(stmt, ERR_NOT_SUPPORTED);
  StmtRefreshBindings(stmt);
  CursorState &cs = stmt->cursorState;
  cs.rowStatusArray = rowStatus;
  const bool forwardOnly = cs.cursorType == CS_FORWARD_ONLY;
  if (stmt->paramsetSize > 1 && orientation != FETCH_NEXT && !forwardOnly) {
    return Fail(stmt, ERR_ARRAYS_WITH_POSITIONED);
  }
  if ((forwardOnly && orientation != FETCH_NEXT) ||
      (IsDynamicOrMixed(cs) && orientation == FETCH_BOOKMARK)) {
    return Fail(stmt, ERR_BAD_FETCH_TYPE);
  }
  if (IsMixed(cs) && cs.keysetSize < cs.rowsetSize) return Fail(stmt, ERR_BAD_ROW_VALUE);
  if (orientation == FETCH_ABSOLUTE && offset == 0) {
    (void)SCS_PositionSet(&cs, CS_BEFORE_START);
    if (rowsFetched != nullptr) *rowsFetched = 0;
    return SQL_NO_DATA;
  }
  if (stmt->state != STMT_STATE_ACTIVE) return Fail(stmt, ERR_CURSOR_STATE);
  if (StmtDescribeCols(stmt) == nullptr) return SQL_ERROR;

  uint32_t fetched = 0;
  int r;
  if (forwardOnly && stmt->currentRow < stmt->block.rowCount) {
    // Rows the block read ahead but did not hand out come first: releasing
    // the block would skip them. The block goes once they are all handed out.
    StmtFreeLongDataPiece(&stmt->getData);
    r = SCS_GetRowsetAfter(&cs, &stmt->block, stmt->currentRow, &fetched);
    if (r == 0) {
      const uint32_t fromBlock = static_cast<uint32_t>(stmt->block.rowCount - stmt->currentRow);
      const uint32_t taken = fetched < fromBlock ? fetched : fromBlock;
      stmt->currentRow = static_cast<uint16_t>(stmt->currentRow + taken);
      if (stmt->currentRow >= stmt->block.rowCount) {
        RB_Destroy(&stmt->block);
        stmt->currentRow = 0;
      }
    }
  } else {
    StmtFreeResult(stmt);
    r = SCS_GetRowset(&cs, orientation, ClampOffset(offset), &fetched);
  }
  // A new rowset: the bookmarks a bulk operation remembered are those of
  // the one before.
  stmt->fetchedMarkFirst = 0;
  stmt->fetchedMarkLast = -1;
  if (r == ERR_NO_DATA) {
    if (rowsFetched != nullptr) *rowsFetched = 0;
    return SQL_NO_DATA;
  }
  const bool beforeFirstRowset = r == ERR_BEFORE_FIRST_ROWSET;
  if (r != 0 && !beforeFirstRowset) return Fail(stmt, r);
  if (rowsFetched != nullptr) *rowsFetched = fetched;
  const SQLRETURN filled = StmtFillRowset(stmt, rowStatus, 0, kFillFetch);
  if (beforeFirstRowset && filled == SQL_SUCCESS) {
    // The move asked for rows before the first: the first rowset, with 01S06.
    stmt->errorNumber = ERR_BEFORE_FIRST_ROWSET;
    return SQL_SUCCESS_WITH_INFO;
  }
  return filled;
}

SQLRETURN StmtFillRowset(OdbcStmt *stmt, uint16_t *rowStatus, uint32_t row, int32_t mode) {
  CursorState &cs = stmt->cursorState;
  RowsetStatusTable *rowset = cs.rowset;
  const int32_t rowsetSize = cs.rowsetSize > 0 ? cs.rowsetSize : 1;
  const uint32_t first = row == 0 ? 0 : row - 1;
  const uint32_t end = row == 0 ? static_cast<uint32_t>(rowsetSize) : row;

  // Strides, once per call: column-wise binding steps values by the buffer
  // length and lengths by 8; row-wise binding steps all three by the row size.
  uint32_t columns = 0;
  for (BoundColumnNode *node = stmt->boundCols; node != nullptr; node = node->next) columns++;
  Strides *strides = nullptr;
  if (columns > 0) {
    strides = static_cast<Strides *>(heap_Malloc(columns * sizeof(Strides)));
    if (strides == nullptr) return Fail(stmt, ERR_NO_MEMORY);
    uint32_t i = 0;
    for (BoundColumnNode *node = stmt->boundCols; node != nullptr; node = node->next, ++i) {
      if (stmt->bindType != 0) {
        strides[i] = Strides{stmt->bindType, stmt->bindType};
      } else {
        strides[i] = Strides{ValueStride(stmt, node->binding), kIndicatorStride};
      }
    }
  }

  const uint16_t *operations = stmt->ard != nullptr ? stmt->ard->arrayStatusPtr : nullptr;
  const bool retrieve = cs.retrieveData != SQL_RD_OFF;
  const bool unnumbered = IsDynamicOrMixed(cs);
  SQLRETURN result = SQL_SUCCESS;
  uint32_t rowsFetched = 0;
  uint32_t rowsInError = 0;
  bool stop = false;
  for (uint32_t k = first; k < end && !stop; ++k) {
    const bool refresh = mode == kFillRefresh || mode == kFillReread;
    if (refresh && operations != nullptr && operations[k] == kRowIgnore) continue;
    stmt->getData.column = 0;
    stmt->getData.rowPlusOne = 0;
    const int16_t rowState = RS_GetRowStatus(rowset, static_cast<int32_t>(k) + 1);
    if (rowStatus != nullptr) rowStatus[k] = static_cast<uint16_t>(rowState);
    if (rowState == RS_ROW_NOROW) continue;
    rowsFetched++;
    if (rowState == RS_ROW_ERROR) {
      rowsInError++;
      stmt->errorNumber = ERR_GENERAL;
      if (result == SQL_SUCCESS) result = SQL_SUCCESS_WITH_INFO;
      continue;
    }
    const bool bookmarksOnly = rowState == RS_ROW_DELETED || !retrieve;
    uint32_t i = 0;
    for (BoundColumnNode *node = stmt->boundCols; node != nullptr; node = node->next, ++i) {
      const BoundColumn &b = node->binding;
      if (bookmarksOnly && b.cType != SQL_C_UBIGINT && b.cType != SQL_C_BINARY) continue;
      // The application's bookmarks name the rows it asked for, in its order.
      if (mode == kFillByBookmark && b.column == 0) continue;
      const int64_t lengthStep = static_cast<int64_t>(k) * strides[i].length;
      int64_t *octetLength = Advance(b.octetLengthPtr, lengthStep);
      // SQL_COLUMN_IGNORE is an input of SQLSetPos and SQLBulkOperations: a
      // fetch by bookmark and a refresh leave such a column alone, a
      // scrollable fetch writes every bound column (its length is an output).
      if (mode != kFillFetch && octetLength != nullptr && *octetLength == SQL_COLUMN_IGNORE) continue;
      ColumnTarget target{b.column,
                          b.cType,
                          b.decimalDigits,
                          Advance(static_cast<char *>(b.data), static_cast<int64_t>(k) * strides[i].value),
                          b.bufferLength,
                          octetLength,
                          Advance(b.indicatorPtr, lengthStep),
                          0};
      SQLRETURN rc;
      if (b.column == 0 && unnumbered) {
        // Dynamic and mixed cursors number no rows: their bookmarks are 0,
        // as SQL_ATTR_ROW_NUMBER gives, rather than a refusal that would
        // fail every fetch of a cursor with its bookmark column bound.
        int32_t slot = stmt->errorNumber;
        rc = GetColumnPutBookmark(0, &target, &slot);
        stmt->errorNumber = slot;
      } else {
        rc = GetColumn(stmt, k, &target, rowset->rows);
      }
      if (rc != SQL_SUCCESS) result = rc;
      if (rc == SQL_ERROR) {
        stop = true;
        break;
      }
    }
    if (refresh && rowStatus != nullptr &&
        ((rowState == RS_ROW_UPDATED && mode == kFillRefresh) || rowState == RS_ROW_ADDED)) {
      rowStatus[k] = SQL_ROW_SUCCESS;
    }
  }
  heap_Free(strides);
  StmtForgetGetData(stmt);
  if (rowsFetched > 0 && rowsInError == rowsFetched && result == SQL_SUCCESS_WITH_INFO) return SQL_ERROR;
  return result;
}

SQLRETURN DoFetchScroll(OdbcStmt *stmt, SQLSMALLINT orientation, SQLLEN offset) {
  return StmtFetchScroll(stmt, static_cast<uint16_t>(orientation), offset);
}

SQLRETURN DoExtendedFetch(OdbcStmt *stmt, SQLUSMALLINT fetchType, SQLLEN row, SQLULEN *rowCount,
                          SQLUSMALLINT *rowStatus) {
  return StmtScrollFetch(stmt, fetchType, row, rowCount, rowStatus);
}
