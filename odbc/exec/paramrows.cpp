// The parameter row buffer: the application's bound parameter values of
// every paramset row that is not ignored, one column per parameter marker,
// in the storage forms the agent binds from.
//
// The buffer is built in two passes. The first settles each column's plan
// (what a cell holds, its tag and width) from the binding and from every
// kept row's value; the second allocates the rows and fills the cells by
// that plan. No cell ever changes its column's tag or width, so every row
// is read the way it was written. A row's value, the checks of its length
// and text, an input column's plan and every cell's fill are the one
// planner's (cellplan.h), shared with the SetPos and bulk rows; this file
// says where a paramset row's value lies, which rows are sent, and how an
// output or input/output column is sized for the value coming back.
#include <cstring>

#include "odbc/desc/bind.h"
#include "odbc/exec/cellplan.h"
#include "util/errtable.h"
#include "odbc/exec/execute.h"
#include "util/ctype_table.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// The part of an output width that the declared column size may ask for:
// a LONGVARCHAR declares 2^31 - 1 characters that no buffer will hold.
constexpr uint64_t kMaxDeclaredOutput = 1u << 20;

// Where one paramset row's value of a binding lies.
CellValueAt ValueAt(const OdbcStmt *stmt, const ParamBinding *b, uint64_t row) {
  const ParamRowAddresses a = ParamAddresses(stmt, b, row);
  const void *piece = b->pieces != nullptr && row < b->pieceCount ? b->pieces[row] : nullptr;
  const int64_t pieceLength = piece != nullptr ? static_cast<int64_t>(b->pieceLengths[row]) : 0;
  return {a.value, a.octetLength, a.indicator, piece, pieceLength};
}

CellValue ReadRow(const OdbcStmt *stmt, const ParamBinding *b, uint64_t row, bool v2) {
  return CellReadValue(ValueAt(stmt, b, row), b->cType, b->bufferLength, v2);
}

// The paramset rows that are sent, in order.
struct KeptRows {
  uint64_t *rows;
  int32_t count;
};

// The rows of one binding as the planner reads them.
struct BindingRows {
  const OdbcStmt *stmt;
  const ParamBinding *b;
  const KeptRows *kept;
  bool v2;
};
CellValue ReadKept(const void *context, int32_t i) {
  const auto *r = static_cast<const BindingRows *>(context);
  return ReadRow(r->stmt, r->b, r->kept->rows[i], r->v2);
}

// Width of an output value of the binding: the larger of its buffer and its
// declared size, with the terminator and the length prefix.
CellPlan OutputPlan(const ParamBinding *b) {
  uint64_t declared = b->columnSize < kMaxDeclaredOutput ? b->columnSize : kMaxDeclaredOutput;
  if (b->cType == SQL_C_WCHAR) declared *= 2;
  const uint64_t buffer = b->bufferLength > 0 ? static_cast<uint64_t>(b->bufferLength) : 0;
  uint64_t size = buffer > declared ? buffer : declared;
  const auto minimum = static_cast<uint64_t>(CellDateMinimum(b->sqlType));
  if (size < minimum) size = minimum;
  const auto plan = [](bool wide, uint32_t tag, uint64_t width) {
    return CellPlan{CellKind::Null, wide, false, 0, tag, width};
  };
  switch (b->cType) {
    // Text comes back with its length (a NUL inside it included), with room
    // for the terminator the getter writes.
    case SQL_C_CHAR: return plan(false, TextPrefixedTag(false), TextPrefixedWidth(false, size + 1));
    case SQL_C_WCHAR: return plan(true, TextPrefixedTag(true), TextPrefixedWidth(true, size + 2));
    case SQL_C_BINARY: return plan(false, BT_VBIN4, size + 8);
    case SQL_C_NUMERIC: {
      const uint64_t digits = b->columnSize + 3;
      return plan(false, BT_FIXCHAR, digits > kNumericTextWidth && digits < 256 ? digits : kNumericTextWidth);
    }
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: return plan(false, BT_FIXCHAR, 32);
    case SQL_C_GUID: return plan(false, BT_FIXCHAR, 37);
    default: {
      uint32_t width = 0;
      const uint32_t tag = CTypeCell(b->cType, &width);
      return plan(false, tag, b->elementSize > 0 ? static_cast<uint64_t>(b->elementSize) : width);
    }
  }
}

CellPlan PlanColumn(const OdbcStmt *stmt, const ParamBinding *b, const KeptRows &kept, bool v2) {
  if (b->paramType == SQL_PARAM_OUTPUT) return OutputPlan(b);
  const bool inOut = b->paramType == SQL_PARAM_INPUT_OUTPUT;
  const BindingRows context{stmt, b, &kept, v2};
  const CellColumn column{b->cType, b->sqlType, inOut, stmt->conn->cn_hasParamOp != 0};
  CellPlan plan = CellPlanColumn(column, CellRows{&context, &ReadKept, kept.count}, CellLayout::Parameters);
  if (inOut && (plan.tag == BT_FIXCHAR || plan.tag == BT_FIXWCHAR || plan.tag == BT_VBIN4 ||
                plan.kind == CellKind::TextPrefixed)) {
    const CellPlan out = OutputPlan(b);
    if (out.width > plan.width) plan.width = out.width;
  }
  return plan;
}

}  // namespace

// --- Public ------------------------------------------------------------------------

int64_t ParamElementSize(const ParamBinding *b) {
  switch (b->cType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
      return b->bufferLength != 0 ? b->bufferLength : static_cast<int64_t>(b->columnSize);
    case SQL_C_WCHAR:
      return b->bufferLength != 0 ? b->bufferLength : static_cast<int64_t>(b->columnSize * 2);
    default:
      return b->elementSize;
  }
}

ParamRowAddresses ParamAddresses(const OdbcStmt *stmt, const ParamBinding *b, uint64_t row) {
  const OdbcDesc *apd = stmt->apd;
  int64_t offset = 0;
  int64_t bindType = 0;
  if (apd != nullptr) {
    if (apd->bindOffsetPtr != nullptr) offset = *apd->bindOffsetPtr;
    bindType = apd->bindType;
  }
  const uint64_t valueStride = bindType != 0 ? static_cast<uint64_t>(bindType)
                                             : static_cast<uint64_t>(ParamElementSize(b));
  const uint64_t lengthStride = bindType != 0 ? static_cast<uint64_t>(bindType) : sizeof(int64_t);
  // Addresses are computed as integers: the offset may point before the
  // bound address.
  const auto at = [&](const void *base, uint64_t stride) -> uintptr_t {
    if (base == nullptr) return 0;
    return reinterpret_cast<uintptr_t>(base) + row * stride + static_cast<uint64_t>(offset);
  };
  return {reinterpret_cast<uint8_t *>(at(b->data, valueStride)),
          reinterpret_cast<int64_t *>(at(b->octetLengthPtr, lengthStride)),
          reinterpret_cast<int64_t *>(at(b->indicatorPtr, lengthStride))};
}

bool ParamRowIgnored(const OdbcStmt *stmt, uint64_t row) {
  const OdbcDesc *apd = stmt->apd;
  return apd != nullptr && apd->arrayStatusPtr != nullptr && apd->arrayStatusPtr[row] == SQL_PARAM_IGNORE;
}

void ParamRowsFree(RowBuffer *rows) {
  if (rows == nullptr) return;
  RB_Destroy(rows);
  heap_Free(rows);
}

int32_t StmtBuildParamRows(OdbcStmt *stmt, uint16_t count, bool v2, RowBuffer **out) {
  *out = nullptr;
  const uint64_t size = stmt->paramsetSize > 0 ? stmt->paramsetSize : 1;
  KeptRows kept{static_cast<uint64_t *>(heap_Calloc(size, sizeof(uint64_t))), 0};
  auto *plans = static_cast<CellPlan *>(heap_Calloc(count > 0 ? count : 1, sizeof(CellPlan)));
  auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  const auto fail = [&](int32_t error) {
    heap_Free(kept.rows);
    heap_Free(plans);
    ParamRowsFree(rows);
    return error;
  };
  if (kept.rows == nullptr || plans == nullptr || rows == nullptr) return fail(ERR_NO_MEMORY);
  for (uint64_t r = 0; r < size; ++r) {
    if (!ParamRowIgnored(stmt, r)) kept.rows[kept.count++] = r;
  }
  // Text that is not well-formed would reach the back end changed (each bad
  // byte as U+FFFD), and text for a binary type that is not hexadecimal
  // stands for no bytes: refused before anything is sent, as are indicators
  // a row may not carry.
  for (uint16_t i = 0; i < count; ++i) {
    const ParamBinding *b = &stmt->paramBindings[i];
    if (b->paramType == SQL_PARAM_OUTPUT) continue;
    for (int32_t k = 0; k < kept.count; ++k) {
      if (const int32_t e = CellLengthError(ValueAt(stmt, b, kept.rows[k]), b->cType, true); e != 0) return fail(e);
      if (const int32_t e = CellValueError(b->cType, b->sqlType, ReadRow(stmt, b, kept.rows[k], v2)); e != 0) {
        return fail(e);
      }
    }
  }
  if (RB_Init(rows, count) != 0) return fail(ERR_NO_MEMORY);
  rows->colCount = count;
  for (uint16_t i = 0; i < count; ++i) {
    plans[i] = PlanColumn(stmt, &stmt->paramBindings[i], kept, v2);
    if (plans[i].width > UINT32_MAX) return fail(ERR_NO_MEMORY);
    rows->cols[i].tag = plans[i].tag;
    rows->cols[i].width = static_cast<uint32_t>(plans[i].width);
  }
  if (RB_AllocRows(rows, kept.count) != 0) return fail(ERR_NO_MEMORY);
  rows->rowCount = kept.count;
  for (uint16_t i = 0; i < count; ++i) {
    const ParamBinding *b = &stmt->paramBindings[i];
    if (plans[i].kind == CellKind::Null) continue;
    for (int32_t k = 0; k < kept.count; ++k) {
      // Parameter cells hold no heap copies: a fill never fails.
      (void)CellFill(plans[i], &rows->cols[i], static_cast<uint32_t>(k), ReadRow(stmt, b, kept.rows[k], v2));
    }
  }
  heap_Free(kept.rows);
  heap_Free(plans);
  *out = rows;
  return 0;
}
