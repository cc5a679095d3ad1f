// The row buffers of positioned and bulk operations (see setpos.h): bound
// column addresses, the travelling columns, and the update, add and delete
// buffers. What a row's value is and how it goes into a cell is the one
// planner's (cellplan.h); this file says where the values lie and which
// rows a buffer holds.
//
// A buffer is built in two passes, as the parameter rows are: the first
// settles each column's plan (what its cells hold, tag and width) from the
// binding and from every target row's value; the second allocates the rows
// and fills them by that plan. No cell changes its column's tag or width, so
// a date-time escape in one row never garbles the other rows.
#include <cstring>

#include "odbc/desc/bind.h"
#include "odbc/conv/conv_ctype.h"
#include "odbc/exec/cellplan.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/describe.h"
#include "odbc/exec/execute.h"
#include "odbc/exec/setpos.h"
#include "util/errnums.h"
#include "util/ctype_table.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr int64_t kLengthStride = sizeof(SQLLEN);  // column-wise octet lengths and indicators

template <typename T>
T *Advance(T *address, int64_t bytes) {
  return address == nullptr ? nullptr : reinterpret_cast<T *>(reinterpret_cast<char *>(address) + bytes);
}

// Where rowset row k's value of a bound column lies.
CellValueAt ValueAt(OdbcStmt *stmt, const BoundColumn *b, uint32_t k) {
  const ColRowAddresses a = BoundColAddresses(stmt, b, k);
  const void *piece = b->pieces != nullptr && k < b->pieceCount ? b->pieces[k] : nullptr;
  const int64_t pieceLength = piece != nullptr ? static_cast<int64_t>(b->pieceLengths[k]) : 0;
  return {a.value, a.octetLength, a.indicator, piece, pieceLength};
}

// The target rows of a build: rowset rows first .. first + count - 1, with
// the row operation array applied when ignore is set.
struct Span {
  uint32_t first;
  uint32_t count;
  bool ignore;
  bool v2;
};

const uint16_t *Operations(const OdbcStmt *stmt) { return stmt->ard != nullptr ? stmt->ard->arrayStatusPtr : nullptr; }

bool RowIgnored(const OdbcStmt *stmt, const Span &span, uint32_t k) {
  const uint16_t *ops = Operations(stmt);
  return span.ignore && ops != nullptr && ops[k] == SQL_ROW_IGNORE;
}

// One bound column over the target rows, as the planner reads it.
struct ColumnRows {
  OdbcStmt *stmt;
  const BoundColumn *b;
  int16_t cType;
  int32_t sqlType;  // the result column's, which the value converts to (0: not known)
  const Span *span;
};
CellValue ReadRow(const ColumnRows &c, uint32_t i) {
  const uint32_t k = c.span->first + i;
  if (RowIgnored(c.stmt, *c.span, k)) return {CellState::Ignored, nullptr, 0};
  return CellReadValue(ValueAt(c.stmt, c.b, k), c.cType, c.b->bufferLength, c.span->v2);
}
CellValue ReadTarget(const void *context, int32_t i) {
  return ReadRow(*static_cast<const ColumnRows *>(context), static_cast<uint32_t>(i));
}

// The refusal of a row's length or text before anything is built, or 0: the
// parameter rows' rule (SQL_DEFAULT_PARAM is a bad length here).
int32_t ValueError(const ColumnRows &c) {
  for (uint32_t i = 0; i < c.span->count; ++i) {
    const uint32_t k = c.span->first + i;
    if (RowIgnored(c.stmt, *c.span, k)) continue;
    if (const int32_t e = CellLengthError(ValueAt(c.stmt, c.b, k), c.cType, false); e != 0) return e;
    if (const int32_t e = CellValueError(c.cType, c.sqlType, ReadRow(c, i)); e != 0) return e;
  }
  return 0;
}

// Builds the buffer of the listed columns over a span. 0, ERR_GENERAL,
// ERR_NO_MEMORY, ERR_BAD_LENGTH, ERR_BAD_TEXT or ERR_BAD_CAST_VALUE.
int32_t BuildRows(OdbcStmt *stmt, const uint16_t *columns, uint16_t count, const Span &span,
                  RowBuffer **outRows) {
  const CellLayout layout = span.v2 ? CellLayout::RowsetV2 : CellLayout::Rowset;
  auto *sources = static_cast<ColumnRows *>(heap_Calloc(count > 0 ? count : 1, sizeof(ColumnRows)));
  auto *plans = static_cast<CellPlan *>(heap_Calloc(count > 0 ? count : 1, sizeof(CellPlan)));
  auto *rb = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  int32_t rc = sources == nullptr || plans == nullptr || rb == nullptr ? ERR_NO_MEMORY : 0;
  for (uint16_t c = 0; rc == 0 && c < count; ++c) {
    const BoundColumn *b = StmtFindBoundCol(columns[c], stmt);
    if (b == nullptr) {
      rc = ERR_GENERAL;
      break;
    }
    // A bound column's value converts as a parameter of the result
    // column's SQL type would.
    const ColDesc *desc = StmtGetColDesc(stmt, columns[c]);
    sources[c] = ColumnRows{stmt, b, BoundColCType(stmt, b), desc != nullptr ? desc->sqlType : 0, &span};
    rc = ValueError(sources[c]);
  }
  if (rc == 0) rc = RB_Init(rb, count);
  for (uint16_t c = 0; rc == 0 && c < count; ++c) {
    const CellColumn column{sources[c].cType, sources[c].sqlType, false, true};
    plans[c] = CellPlanColumn(column, CellRows{&sources[c], &ReadTarget, static_cast<int32_t>(span.count)}, layout);
    if (plans[c].width == 0 || plans[c].width > UINT32_MAX) plans[c].width = plans[c].width == 0 ? 1 : UINT32_MAX;
    rb->cols[c].tag = plans[c].tag;
    rb->cols[c].width = static_cast<uint32_t>(plans[c].width);
  }
  if (rc == 0) {
    rb->colCount = count;
    rc = RB_AllocRows(rb, static_cast<int32_t>(span.count));
  }
  if (rc == 0) rb->rowCount = static_cast<int32_t>(span.count);
  for (uint32_t i = 0; rc == 0 && i < span.count; ++i) {
    for (uint16_t c = 0; rc == 0 && c < count; ++c) rc = CellFill(plans[c], &rb->cols[c], i, ReadRow(sources[c], i));
  }
  heap_Free(plans);
  heap_Free(sources);
  if (rc != 0) {
    SetPosRowsFree(rb);
    return rc;
  }
  *outRows = rb;
  return 0;
}

Span SetPosSpan(const OdbcStmt *stmt, uint32_t row, bool v2) {
  const int32_t size = stmt->cursorState.rowsetSize > 0 ? stmt->cursorState.rowsetSize : 1;
  if (row == 0) return {0, static_cast<uint32_t>(size), true, v2};
  return {row - 1, 1, false, v2};
}

int32_t BuildSetPos(OdbcStmt *stmt, uint32_t row, bool v2, RowBuffer **outRows, uint16_t **outColumns,
                    uint16_t *outCount) {
  const Span span = SetPosSpan(stmt, row, v2);
  uint16_t *columns = nullptr;
  uint16_t count = 0;
  int32_t rc = StmtTravellingColumns(stmt, span.first, span.count, span.ignore, &columns, &count);
  if (rc != 0) return rc;
  if (!v2) stmt->daeState = DAE_NONE;
  RowBuffer *rows = nullptr;
  rc = BuildRows(stmt, columns, count, span, &rows);
  if (rc != 0) {
    heap_Free(columns);
    return rc;
  }
  *outRows = rows;
  *outColumns = columns;
  *outCount = count;
  return 0;
}

}  // namespace

// --- Addresses and lengths -------------------------------------------------------------

int16_t BoundColCType(OdbcStmt *stmt, const BoundColumn *b) {
  int32_t cType = b->cType;
  if (cType == SQL_ARD_TYPE) {
    const DescRecord *rec = stmt->ard != nullptr ? DescGetRecord(stmt->ard, b->column) : nullptr;
    cType = rec != nullptr ? rec->conciseType : SQL_C_DEFAULT;
  }
  if (cType == SQL_C_DEFAULT) {
    const int32_t version = stmt->conn != nullptr && stmt->conn->env != nullptr ? stmt->conn->env->odbcVersion : 3;
    const int32_t sqlType = b->column >= 1 && b->column <= stmt->colCount && stmt->colDescs != nullptr
                                ? stmt->colDescs[b->column - 1].sqlType
                                : 0;
    const bool wide = sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
    cType = version != 3 && wide ? SQL_C_CHAR : DefaultCType(sqlType, version);
  }
  return static_cast<int16_t>(cType);
}

int64_t BoundColValueStride(OdbcStmt *stmt, const BoundColumn *b) {
  if (stmt->bindType != 0) return stmt->bindType;
  if (b->bufferLength != 0) return b->bufferLength;
  return CTypeOctetSize(BoundColCType(stmt, b));
}

ColRowAddresses BoundColAddresses(OdbcStmt *stmt, const BoundColumn *b, uint32_t k) {
  const int64_t lengthStride = stmt->bindType != 0 ? stmt->bindType : kLengthStride;
  return {Advance(static_cast<uint8_t *>(b->data), static_cast<int64_t>(k) * BoundColValueStride(stmt, b)),
          Advance(b->octetLengthPtr, static_cast<int64_t>(k) * lengthStride),
          Advance(b->indicatorPtr, static_cast<int64_t>(k) * lengthStride)};
}

// --- Columns and buffers ---------------------------------------------------------------

int32_t StmtTravellingColumns(OdbcStmt *stmt, uint32_t first, uint32_t count, bool useOperations,
                              uint16_t **outColumns, uint16_t *outCount) {
  uint16_t bound = 0;
  for (BoundColumnNode *node = stmt->boundCols; node != nullptr; node = node->next) bound++;
  auto *columns = static_cast<uint16_t *>(heap_Calloc(bound > 0 ? bound : 1, sizeof(uint16_t)));
  if (columns == nullptr) return ERR_NO_MEMORY;
  const uint16_t *ops = useOperations ? Operations(stmt) : nullptr;
  uint16_t n = 0;
  for (BoundColumnNode *node = stmt->boundCols; node != nullptr; node = node->next) {
    const BoundColumn *b = &node->binding;
    if (b->column == 0) continue;
    uint32_t ignored = 0, rows = 0;
    for (uint32_t k = first; k < first + count; ++k) {
      if (ops != nullptr && ops[k] == SQL_ROW_IGNORE) continue;
      rows++;
      const ColRowAddresses a = BoundColAddresses(stmt, b, k);
      if (a.octetLength != nullptr && *a.octetLength == SQL_COLUMN_IGNORE) ignored++;
    }
    if (ignored > 0 && ignored < rows) {
      heap_Free(columns);
      return ERR_NOT_CAPABLE;
    }
    if (ignored > 0) continue;
    const ColDesc *desc = StmtGetColDesc(stmt, b->column);
    if (desc == nullptr) {
      heap_Free(columns);
      return ERR_GENERAL;
    }
    if (((desc->flags & kColDescUpdatableMask) >> kColDescUpdatableShift) == SQL_ATTR_READONLY + 1) continue;
    // Ascending column order.
    uint16_t at = n;
    while (at > 0 && columns[at - 1] > b->column) {
      columns[at] = columns[at - 1];
      --at;
    }
    columns[at] = b->column;
    n++;
  }
  if (n == 0) {
    heap_Free(columns);
    columns = nullptr;
  }
  *outColumns = columns;
  *outCount = n;
  return 0;
}

int32_t StmtBuildSetPosRows(OdbcStmt *stmt, uint32_t row, RowBuffer **outRows, uint16_t **outColumns,
                            uint16_t *outCount) {
  return BuildSetPos(stmt, row, false, outRows, outColumns, outCount);
}
int32_t StmtBuildSetPosRowsV2(OdbcStmt *stmt, uint32_t row, RowBuffer **outRows, uint16_t **outColumns,
                              uint16_t *outCount) {
  return BuildSetPos(stmt, row, true, outRows, outColumns, outCount);
}

int32_t StmtBuildDeleteRows(OdbcStmt *stmt, uint32_t row, RowBuffer **outRows) {
  if (outRows == nullptr) return ERR_GENERAL;
  const Span span = SetPosSpan(stmt, row, false);
  auto *rb = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  int32_t rc = rb == nullptr ? ERR_NO_MEMORY : RB_Init(rb, 1);
  if (rc == 0) {
    rb->cols[0].tag = BT_BIT;
    rb->cols[0].width = 1;
    rb->colCount = 1;
    rc = RB_AllocRows(rb, static_cast<int32_t>(span.count));
  }
  if (rc != 0) {
    SetPosRowsFree(rb);
    return rc;
  }
  rb->rowCount = static_cast<int32_t>(span.count);
  for (uint32_t i = 0; i < span.count; ++i) {
    if (RowIgnored(stmt, span, span.first + i)) rb->cols[0].ind[i] = kRbIndIgnored;
  }
  *outRows = rb;
  return 0;
}

int32_t StmtBuildBookmarkRows(OdbcStmt *stmt, const uint16_t *columns, uint16_t count, RowBuffer **outRows) {
  stmt->daeState = DAE_NONE;
  const uint32_t n = stmt->cursorState.rowsetSize > 0 ? static_cast<uint32_t>(stmt->cursorState.rowsetSize) : 1;
  return BuildRows(stmt, columns, count, Span{0, n, false, false}, outRows);
}

void SetPosRowsFree(RowBuffer *rows) {
  if (rows == nullptr) return;
  RB_Destroy(rows);
  heap_Free(rows);
}
