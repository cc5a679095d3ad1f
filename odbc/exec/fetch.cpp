// The row block, SQLFetch, SQLGetData and the release of the result storage
// (see fetch.h).
#include "odbc/exec/fetch.h"

#include "odbc/desc/bind.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/describe.h"
#include "odbc/conv/getcolumn.h"
#include "scrs/cursor/rowset.h"
#include "odbc/core/handle_ops.h"
#include "util/errnums.h"
#include "util/rowbuf.h"

namespace {

constexpr uint32_t kBlockBytes = 65535;       // a block of rows stays within 64 KB
constexpr int32_t kOdbcVersion2 = 2;

SQLRETURN Fail(OdbcStmt *stmt, int32_t number) {
  stmt->errorNumber = number;
  return SQL_ERROR;
}

// Forgets what the rows of the current block handed out (rowset, GetData
// piece, position); the block's buffer stays.
void ForgetHandedRows(OdbcStmt *stmt) {
  RS_Free(&stmt->cursorState.rowset);
  StmtFreeLongDataPiece(&stmt->getData);
  stmt->getData.column = 0;
  stmt->getData.rowPlusOne = 0;
  stmt->getData.remaining = 0;
  stmt->currentRow = 0;
}

}  // namespace

// Each cell counts its type's width plus two bytes. Three columns with widths totalling 94 make a
// 100-byte row, so 65535 / 100 gives 655 rows. A row too wide for the block gives 0, which is
// raised to 1. The cast to 16 bits cannot truncate: one column already costs at least 2 bytes, so
// the quotient never exceeds 32767.
uint16_t RowsPerBlock(const ColDesc *descs, uint16_t count) {
  uint64_t rowBytes = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const ColDesc &d = descs[i];
    // A negative length counts as 0 instead of turning into a huge unsigned width.
    const uint32_t length = d.bufferLength > 0 ? static_cast<uint32_t>(d.bufferLength) : 0;
    rowBytes += sizeof(int16_t) + CB_TypeWidth(static_cast<uint32_t>(d.bufferType), length);
  }
  // With no columns the row size is 0; the test avoids dividing by it, and the result becomes one
  // row.
  const uint64_t rows = rowBytes != 0 ? kBlockBytes / rowBytes : 0;
  return static_cast<uint16_t>(rows != 0 ? rows : 1);
}

// Unlike a block fetch, which keeps the buffer for refilling, this gives up the buffer as well.
void StmtFreeResult(OdbcStmt *stmt) {
  RB_Destroy(&stmt->block);
  ForgetHandedRows(stmt);
}

SQLRETURN StmtFetchBlock(OdbcStmt *stmt) {
  if (StmtDescribeCols(stmt) == nullptr) return SQL_ERROR;
  // The agent fills the block's buffer again (kept while the shape stays).
  ForgetHandedRows(stmt);
  const AgentOps *ops = stmt->holder != nullptr ? stmt->holder->table : nullptr;
  if (ops == nullptr || ops->DRV_Fetch == nullptr) return Fail(stmt, ERR_NOT_CAPABLE);
  // An unset rowsPerBlock asks the agent for a single row.
  const uint16_t rows = stmt->rowsPerBlock != 0 ? stmt->rowsPerBlock : 1;
  const int32_t rc = ops->DRV_Fetch(stmt->agentStmt, rows, &stmt->block);
  if (rc != 0) return Fail(stmt, rc);
  return SQL_SUCCESS;
}

// For a block of 10 rows this holds while currentRow is 1 to 9: at 0 nothing was handed out, at 10
// nothing remains.
bool HandingOutBlock(const OdbcStmt *stmt) {
  return stmt->currentRow >= 1 && static_cast<int32_t>(stmt->currentRow) < stmt->block.rowCount;
}

uint64_t ForwardRowNumber(const OdbcStmt *stmt) { return stmt->rowsFetched; }

void StmtRefreshBindings(OdbcStmt *stmt) {
  const OdbcDesc *ard = stmt->ard;
  if (ard == nullptr) return;
  // Without an offset the columns hold the records' own addresses, unless
  // an earlier fetch moved them: then they go back once.
  const int64_t offset = ard->bindOffsetPtr != nullptr ? *ard->bindOffsetPtr : 0;
  if (offset == 0 && stmt->boundOffset == 0) return;
  stmt->boundOffset = offset;
  // Addresses are always computed from the descriptor record, not from the bound column's present
  // address, so offsets of successive fetches do not add up.
  const auto moved = [offset](auto *address) {
    return reinterpret_cast<decltype(address)>(reinterpret_cast<char *>(address) + offset);
  };
  int32_t number = 0;
  // The number is the record's place in the list, starting at 0 for the bookmark record; it
  // advances for skipped records too, which keeps it matched to the column.
  for (const DescRecord *rec = DescGetRecord(ard, 0); rec != nullptr; rec = rec->next, ++number) {
    if (rec->dataPtr == nullptr && rec->indicatorPtr == nullptr && rec->octetLengthPtr == nullptr)
      continue;
    BoundColumn *bound = StmtFindBoundCol(static_cast<uint16_t>(number), stmt);
    if (bound == nullptr) continue;
    if (rec->dataPtr != nullptr) bound->data = moved(static_cast<char *>(rec->dataPtr));
    if (rec->indicatorPtr != nullptr) bound->indicatorPtr = moved(rec->indicatorPtr);
    if (rec->octetLengthPtr != nullptr) bound->octetLengthPtr = moved(rec->octetLengthPtr);
  }
}

SQLRETURN StmtFetchRow(OdbcStmt *stmt, RowFetch how) {
  if (stmt->state != STMT_STATE_ACTIVE) return Fail(stmt, ERR_FUNCTION_SEQUENCE);
  const bool odbc3 = how == RowFetch::kOdbc3;
  StmtRefreshBindings(stmt);
  uint16_t *status = odbc3 && stmt->ird != nullptr ? stmt->ird->arrayStatusPtr : nullptr;
  uint64_t *fetchedCount = odbc3 ? stmt->rowsFetchedPtr : nullptr;
  if (status != nullptr) status[0] = SQL_ROW_NOROW;
  if (fetchedCount != nullptr) *fetchedCount = 0;
  // True both before the first block and once a block is used up. The same test after the fetch
  // finds an empty block, which is the end of the result.
  if (stmt->currentRow >= stmt->block.rowCount) {
    if (StmtFetchBlock(stmt) != SQL_SUCCESS) {
      StmtCollectMessages(stmt);
      return SQL_ERROR;
    }
    if (stmt->currentRow >= stmt->block.rowCount) return SQL_NO_DATA;
  }
  // StmtGetData prefers a held rowset over the block, so one left here would make it read an older
  // row.
  SCS_RowsetFree(&stmt->cursorState);  // the block's row is current now
  stmt->getData.column = 0;
  stmt->getData.rowPlusOne = 0;
  if (status != nullptr) status[0] = SQL_ROW_SUCCESS;
  if (fetchedCount != nullptr) *fetchedCount = 1;
  if (odbc3) stmt->rowsFetched++;
  SQLRETURN result = SQL_SUCCESS;
  if (!odbc3 || stmt->cursorState.retrieveData != SQL_RD_OFF) {
    for (BoundColumnNode *node = stmt->boundCols; node != nullptr; node = node->next) {
      const BoundColumn &b = node->binding;
      if (odbc3 && b.column == 0) continue;
      ColumnTarget target{b.column, b.cType, b.decimalDigits, b.data, b.bufferLength,
                          b.octetLengthPtr, b.indicatorPtr, 0};
      const SQLRETURN rc = GetColumn(stmt, stmt->currentRow, &target, &stmt->block);
      // A later success does not clear an earlier SQL_SUCCESS_WITH_INFO, and SQL_ERROR ends the
      // loop, so it is what the caller gets.
      if (rc != SQL_SUCCESS) result = rc;
      if (rc == SQL_ERROR) break;
    }
  }
  // SQLGetData of a bound column starts from the value's beginning, not
  // where the bound buffer's copy ended.
  StmtForgetGetData(stmt);
  // The position advances only after the columns are read, and even when one failed: StmtGetData
  // then finds this row at currentRow - 1, and the next fetch moves past it.
  stmt->currentRow = static_cast<uint16_t>(stmt->currentRow + 1);
  return result;
}

// The rowset and currentRow stay, so SQLGetData can still read the row just delivered;
// ForgetHandedRows drops those too.
void StmtForgetGetData(OdbcStmt *stmt) {
  StmtFreeLongDataPiece(&stmt->getData);
  stmt->getData.column = 0;
  stmt->getData.rowPlusOne = 0;
  stmt->getData.remaining = 0;
}

SQLRETURN StmtGetData(OdbcStmt *stmt, uint16_t column, int16_t cType, void *data,
                      int64_t bufferLength, int64_t *lengthOrIndicator) {
  if (stmt->state != STMT_STATE_ACTIVE) return Fail(stmt, ERR_FUNCTION_SEQUENCE);
  // SQLGetData has one length argument, so it serves as both the octet-length and the indicator
  // address.
  ColumnTarget target{column, cType, 0, data, bufferLength, lengthOrIndicator, lengthOrIndicator, 0};
  CursorState &cs = stmt->cursorState;
  if (cs.rowset != nullptr) {
    const int16_t status = RS_GetRowStatus(cs.rowset, cs.position);
    if (status == RS_ROW_DELETED || status == RS_ROW_ERROR)
      return Fail(stmt, ERR_BAD_CURSOR_POSITION);
    // The cursor position counts from 1 and the rowset's rows from 0: position 3 reads row 2.
    return GetColumn(stmt, static_cast<uint32_t>(cs.position - 1), &target, cs.rowset->rows);
  }
  // No row of this block handed out yet: before the first fetch, or after
  // the end of the result.
  if (stmt->currentRow == 0) return Fail(stmt, ERR_CURSOR_STATE);
  const int32_t row = static_cast<int32_t>(stmt->currentRow) - 1;
  return GetColumn(stmt, static_cast<uint32_t>(row), &target, &stmt->block);
}

// Without an environment the ODBC 3 path is taken. For a forward-only cursor with rowset size 1,
// StmtFetchScroll comes back to StmtFetchRow in its kOdbc3 mode.
SQLRETURN DoFetch(OdbcStmt *stmt) {
  const OdbcEnv *env = stmt->conn != nullptr ? stmt->conn->env : nullptr;
  if (env != nullptr && env->odbcVersion == kOdbcVersion2) return StmtFetchRow(stmt);
  return StmtFetchScroll(stmt, FETCH_NEXT, 0);
}

SQLRETURN DoGetData(OdbcStmt *stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER data,
                    SQLLEN bufferLength, SQLLEN *lengthOrIndicator) {
  return StmtGetData(stmt, column, cType, data, bufferLength, lengthOrIndicator);
}
