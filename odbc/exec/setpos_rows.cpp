// The row buffers of positioned and bulk operations (see setpos.h): bound
// column addresses and value lengths, the travelling columns, and the update,
// add and delete buffers.
//
// A buffer is built in two passes, as the parameter rows are: the first
// settles each column's plan (what its cells hold, tag and width) from the
// binding and from every target row's value; the second allocates the rows
// and fills them by that plan. No cell changes its column's tag or width, so
// a date-time escape in one row never garbles the other rows.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "odbc/desc/bind.h"
#include "odbc/conv/conv_ctype.h"
#include "odbc/conv/conv_param.h"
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
constexpr uint32_t kMinTextWidth = 16;             // room for a timestamp structure
constexpr uint32_t kBigintWidth = 32;              // 31 characters and a terminator

template <typename T>
T *Advance(T *address, int64_t bytes) {
  return address == nullptr ? nullptr : reinterpret_cast<T *>(reinterpret_cast<char *>(address) + bytes);
}

int64_t ValueLength(OdbcStmt *stmt, const BoundColumn *b, uint32_t k, bool v2) {
  const ColRowAddresses a = BoundColAddresses(stmt, b, k);
  if (a.indicator != nullptr && *a.indicator == SQL_NULL_DATA) return 0;
  const int64_t octet = a.octetLength != nullptr ? *a.octetLength : 0;
  if (a.octetLength != nullptr && ColIsDataAtExec(octet)) {
    if (v2) return 0;
    return b->pieceLengths != nullptr && k < b->pieceCount ? static_cast<int64_t>(b->pieceLengths[k]) : 0;
  }
  if (a.value == nullptr) return 0;
  if (a.octetLength == nullptr) {
    const int16_t cType = BoundColCType(stmt, b);
    return CTypeIsVariable(cType) ? TextNtsLength(cType, a.value, b->bufferLength) : CTypeOctetSize(cType);
  }
  if (octet == SQL_NTS) return TextNtsLength(BoundColCType(stmt, b), a.value, b->bufferLength);
  if (octet < 0) return b->bufferLength > 0 ? b->bufferLength : 0;
  return octet;
}

// What one target row of a column holds.
enum class RowState : uint8_t { Null, Value, Withheld };
struct RowValue {
  RowState state;
  const uint8_t *data;
  int64_t length;  // bytes available at data
};

RowValue ReadRow(OdbcStmt *stmt, const BoundColumn *b, int16_t cType, uint32_t k, bool v2) {
  const ColRowAddresses a = BoundColAddresses(stmt, b, k);
  if (a.indicator != nullptr && *a.indicator == SQL_NULL_DATA) return {RowState::Null, nullptr, 0};
  if (a.octetLength != nullptr && ColIsDataAtExec(*a.octetLength)) {
    if (v2) return {RowState::Withheld, nullptr, 0};
    // A piece is never NULL once a value arrived (an empty value has an
    // empty piece), so a NULL piece is SQL_NULL_DATA or no value at all.
    const void *piece = b->pieces != nullptr && k < b->pieceCount ? b->pieces[k] : nullptr;
    if (piece == nullptr) return {RowState::Null, nullptr, 0};
    return {RowState::Value, static_cast<const uint8_t *>(piece), static_cast<int64_t>(b->pieceLengths[k])};
  }
  if (a.value == nullptr) return {RowState::Null, nullptr, 0};
  if (CTypeIsVariable(cType)) return {RowState::Value, a.value, ValueLength(stmt, b, k, v2)};
  const int64_t size = CTypeOctetSize(cType);
  return {RowState::Value, a.value, size > 0 ? size : ValueLength(stmt, b, k, v2)};
}

enum class CellKind : uint8_t {
  Fixed,       // the value's width bytes
  Text,        // narrow or UTF-16 text, zero-padded; an escape sends its body
  TextPrefixed,  // text holding a NUL: its length, then the text (tags 20, 27)
  Binary,      // LongCell with a heap copy
  DateStruct,  // every value an escape converting to one structure
  Numeric,     // exact decimal text
  SBigint,     // blank-padded text
  UBigint,
  Guid,        // 36 characters
  Copy,        // another C type: its bytes
};

struct ColumnPlan {
  const BoundColumn *b;
  int16_t cType;
  CellKind kind;
  uint32_t tag;
  uint64_t width;
};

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

DateTimeReport EscapeReport(const RowValue &v, bool wide) {
  DateTimeReport report{};
  if (v.state != RowState::Value || v.length <= 0) return report;
  if (wide) {
    uint16_t unit = 0;
    if (v.length >= 2) memcpy(&unit, v.data, sizeof unit);
    if (unit == '{') {
      WCharToDateTime(nullptr, reinterpret_cast<const SQLWCHAR *>(v.data), v.length, nullptr, 0, &report);
    }
  } else if (v.data[0] == '{') {
    CharToDateTime(nullptr, reinterpret_cast<const char *>(v.data), v.length, nullptr, 0, &report);
  }
  return report;
}

ColumnPlan PlanColumn(OdbcStmt *stmt, const BoundColumn *b, const Span &span) {
  const int16_t cType = BoundColCType(stmt, b);
  ColumnPlan plan{b, cType, CellKind::Fixed, BT_FIXCHAR, 0};
  int64_t longest = 0;
  for (uint32_t k = span.first; k < span.first + span.count; ++k) {
    if (RowIgnored(stmt, span, k)) continue;
    const int64_t n = span.v2 ? BindColValueLengthV2(stmt, b, k) : BindColValueLength(stmt, b, k);
    if (n > longest) longest = n;
  }
  const uint64_t L = static_cast<uint64_t>(longest);
  const uint64_t padded = span.v2 ? L : (L > kMinTextWidth ? L : kMinTextWidth);
  switch (cType) {
    case SQL_C_NUMERIC: {
      int64_t digits = 0;
      for (uint32_t k = span.first; k < span.first + span.count; ++k) {
        const RowValue v = ReadRow(stmt, b, cType, k, span.v2);
        if (v.state != RowState::Value || v.length < static_cast<int64_t>(sizeof(SQL_NUMERIC_STRUCT))) continue;
        SQL_NUMERIC_STRUCT numeric;
        memcpy(&numeric, v.data, sizeof numeric);
        const int64_t n = NumericToText(&numeric, nullptr, 0);
        if (n > digits) digits = n;
      }
      const auto width = static_cast<uint64_t>(digits) + 1;
      return {b, cType, CellKind::Numeric, BT_FIXCHAR, width > kNumericTextWidth ? width : kNumericTextWidth};
    }
    case SQL_C_SBIGINT: return {b, cType, CellKind::SBigint, BT_FIXCHAR, kBigintWidth};
    case SQL_C_UBIGINT: return {b, cType, CellKind::UBigint, BT_FIXCHAR, kBigintWidth};
    case SQL_C_GUID: return {b, cType, CellKind::Guid, BT_FIXCHAR, 36};
    case SQL_C_BINARY: return {b, cType, CellKind::Binary, BT_LONGBIN, sizeof(LongCell)};
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
      const bool wide = cType == SQL_C_WCHAR;
      if (!span.v2) {
        // A structure only when every value converts to the same one.
        bool any = false, all = true;
        DateTimeReport first{};
        for (uint32_t k = span.first; k < span.first + span.count && all; ++k) {
          if (RowIgnored(stmt, span, k)) continue;
          const RowValue v = ReadRow(stmt, b, cType, k, false);
          if (v.state != RowState::Value) continue;
          any = true;
          const DateTimeReport r = EscapeReport(v, wide);
          if (r.tag == 0 || (first.tag != 0 && r.tag != first.tag)) all = false;
          if (first.tag == 0) first = r;
        }
        if (any && all) return {b, cType, CellKind::DateStruct, first.tag, first.width};
      }
      // A zero-padded cell ends at its first NUL: text that holds one goes
      // with its length, as a parameter's does.
      for (uint32_t k = span.first; k < span.first + span.count; ++k) {
        if (RowIgnored(stmt, span, k)) continue;
        const RowValue v = ReadRow(stmt, b, cType, k, span.v2);
        if (v.state == RowState::Value && TextHoldsNul(cType, v.data, v.length)) {
          return {b, cType, CellKind::TextPrefixed, TextPrefixedTag(wide), TextPrefixedWidth(wide, longest)};
        }
      }
      return {b, cType, CellKind::Text, wide ? BT_FIXWCHAR : BT_FIXCHAR, padded + (wide ? 2 : 1)};
    }
    default:
      // Every other fixed-size C type goes in its own cell, as it is.
      if (CTypeOctetSize(cType) > 0) {
        uint32_t width = 0;
        plan.tag = CTypeCell(cType, &width);
        plan.width = width;
        return plan;
      }
      return {b, cType, CellKind::Copy, BT_FIXCHAR, padded + 1};
  }
}

void PutBytes(uint8_t *cell, uint64_t room, const uint8_t *data, int64_t length) {
  const uint64_t n = length > 0 ? (static_cast<uint64_t>(length) < room ? static_cast<uint64_t>(length) : room) : 0;
  if (n > 0) memcpy(cell, data, n);
}

// Fills one cell; 0 or ERR_NO_MEMORY.
int32_t FillCell(const ColumnPlan &plan, ColumnBuffer *col, uint32_t i, const RowValue &v) {
  if (v.state == RowState::Null) return 0;
  if (v.state == RowState::Withheld) {
    col->ind[i] = kRbIndDataAtExec;
    return 0;
  }
  col->ind[i] = kRbIndValue;
  uint8_t *cell = CB_Cell(col, i);
  switch (plan.kind) {
    case CellKind::Fixed:
      PutBytes(cell, plan.width, v.data, v.length);
      return 0;
    case CellKind::Text: {
      const bool wide = plan.cType == SQL_C_WCHAR;
      const uint64_t room = plan.width - (wide ? 2 : 1);
      const DateTimeReport r = EscapeReport(v, wide);
      if (r.bodyLength > 0) {
        PutBytes(cell, room, v.data + r.bodyOffset, r.bodyLength);
      } else {
        PutBytes(cell, room, v.data, v.length);
      }
      return 0;
    }
    case CellKind::TextPrefixed:
      PutTextPrefixed(cell, plan.width, plan.cType == SQL_C_WCHAR, v.data, v.length);
      return 0;
    case CellKind::Binary: {
      const size_t n = v.length > 0 ? static_cast<size_t>(v.length) : 0;
      void *block = heap_Malloc(n > 0 ? n : 1);
      if (block == nullptr) {
        col->ind[i] = kRbIndNull;
        return ERR_NO_MEMORY;
      }
      if (n > 0) memcpy(block, v.data, n);
      CB_SetLong(col, i, LongCell{static_cast<int32_t>(n), 0, block});
      return 0;
    }
    case CellKind::DateStruct:
      if (plan.cType == SQL_C_WCHAR) {
        WCharToDateTime(cell, reinterpret_cast<const SQLWCHAR *>(v.data), v.length, nullptr, 0);
      } else {
        CharToDateTime(cell, reinterpret_cast<const char *>(v.data), v.length, nullptr, 0);
      }
      return 0;
    case CellKind::Numeric: {
      SQL_NUMERIC_STRUCT numeric{};
      PutBytes(reinterpret_cast<uint8_t *>(&numeric), sizeof numeric, v.data, v.length);
      (void)NumericToText(&numeric, reinterpret_cast<char *>(cell), static_cast<int32_t>(plan.width));
      return 0;
    }
    case CellKind::SBigint:
    case CellKind::UBigint: {
      uint64_t bits = 0;
      PutBytes(reinterpret_cast<uint8_t *>(&bits), sizeof bits, v.data, v.length);
      char text[kBigintWidth + 8];
      const int pad = static_cast<int>(kBigintWidth - 1);
      if (plan.kind == CellKind::SBigint) {
        snprintf(text, sizeof text, "%-*" PRId64, pad, static_cast<int64_t>(bits));
      } else {
        snprintf(text, sizeof text, "%-*" PRIu64, pad, bits);
      }
      memcpy(cell, text, kBigintWidth);
      return 0;
    }
    case CellKind::Guid: {
      SQLGUID guid{};
      PutBytes(reinterpret_cast<uint8_t *>(&guid), sizeof guid, v.data, v.length);
      GuidToChar(reinterpret_cast<char *>(cell), &guid);
      return 0;
    }
    case CellKind::Copy:
      PutBytes(cell, plan.width - 1, v.data, v.length);
      return 0;
  }
  return 0;
}

// Builds the buffer of the listed columns over a span. 0 or ERR_NO_MEMORY.
int32_t BuildRows(OdbcStmt *stmt, const uint16_t *columns, uint16_t count, const Span &span,
                  RowBuffer **outRows) {
  auto *plans = static_cast<ColumnPlan *>(heap_Calloc(count > 0 ? count : 1, sizeof(ColumnPlan)));
  auto *rb = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  int32_t rc = plans == nullptr || rb == nullptr ? ERR_NO_MEMORY : RB_Init(rb, count);
  for (uint16_t c = 0; rc == 0 && c < count; ++c) {
    const BoundColumn *b = StmtFindBoundCol(columns[c], stmt);
    if (b == nullptr) {
      rc = ERR_GENERAL;
      break;
    }
    plans[c] = PlanColumn(stmt, b, span);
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
    const uint32_t k = span.first + i;
    const bool ignored = RowIgnored(stmt, span, k);
    for (uint16_t c = 0; rc == 0 && c < count; ++c) {
      if (ignored) {
        rb->cols[c].ind[i] = kRbIndIgnored;
        continue;
      }
      rc = FillCell(plans[c], &rb->cols[c], i, ReadRow(stmt, plans[c].b, plans[c].cType, k, span.v2));
    }
  }
  heap_Free(plans);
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

int64_t BindColValueLength(OdbcStmt *stmt, const BoundColumn *b, uint32_t k) { return ValueLength(stmt, b, k, false); }
int64_t BindColValueLengthV2(OdbcStmt *stmt, const BoundColumn *b, uint32_t k) { return ValueLength(stmt, b, k, true); }

int64_t BindColMaxLength(OdbcStmt *stmt, const BoundColumn *b, uint32_t first, uint32_t count) {
  int64_t longest = 0;
  for (uint32_t k = first; k < first + count; ++k) {
    const int64_t n = BindColValueLength(stmt, b, k);
    if (n > longest) longest = n;
  }
  return longest;
}
int64_t BindColMaxLengthV2(OdbcStmt *stmt, const BoundColumn *b, uint32_t first, uint32_t count) {
  int64_t longest = 0;
  for (uint32_t k = first; k < first + count; ++k) {
    const int64_t n = BindColValueLengthV2(stmt, b, k);
    if (n > longest) longest = n;
  }
  return longest;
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
