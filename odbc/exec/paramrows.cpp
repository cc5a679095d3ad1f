// The parameter row buffer: the application's bound parameter values of
// every paramset row that is not ignored, one column per parameter marker,
// in the storage forms the agent binds from.
//
// The buffer is built in two passes. The first settles each column's plan
// (what a cell holds, its tag and width) from the binding and from every
// kept row's value; the second allocates the rows and fills the cells by
// that plan. No cell ever changes its column's tag or width, so every row
// is read the way it was written.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "odbc/desc/bind.h"
#include "odbc/conv/conv_param.h"
#include "util/errtable.h"
#include "odbc/exec/execute.h"
#include "util/conv.h"
#include "util/ctype_table.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr int64_t kNoLimit = INT64_MAX;
// The part of an output width that the declared column size may ask for:
// a LONGVARCHAR declares 2^31 - 1 characters that no buffer will hold.
constexpr uint64_t kMaxDeclaredOutput = 1u << 20;

bool IsDateType(int32_t sqlType) {
  switch (sqlType) {
    case SQL_DATE: case SQL_TIME: case SQL_TIMESTAMP:
    case SQL_TYPE_DATE: case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP:
      return true;
    default:
      return false;
  }
}
bool IsBinaryType(int32_t sqlType) {
  return sqlType == SQL_BINARY || sqlType == SQL_VARBINARY || sqlType == SQL_LONGVARBINARY;
}
// The room a date-time structure may need in a text column.
int64_t DateMinimum(int32_t sqlType) {
  if (sqlType == SQL_TIMESTAMP || sqlType == SQL_TYPE_TIMESTAMP) return 16;
  return IsDateType(sqlType) ? 6 : 0;
}

// What one paramset row of a binding holds.
enum class RowState : uint8_t { Null, Empty, Value, Withheld };
struct RowValue {
  RowState state;
  const uint8_t *data;  // Value only
  int64_t length;       // bytes of a text or binary value; 0 otherwise
};

RowValue ReadRow(const OdbcStmt *stmt, const ParamBinding *b, uint64_t row, bool v2) {
  const ParamRowAddresses a = ParamAddresses(stmt, b, row);
  const int64_t octet = a.octetLength != nullptr ? *a.octetLength : b->elementSize;
  const int64_t indicator = a.indicator != nullptr ? *a.indicator : 0;
  if (indicator == SQL_NULL_DATA) return {RowState::Null, nullptr, 0};
  if (a.octetLength != nullptr && ParamIsDataAtExec(octet)) {
    if (v2) return {RowState::Withheld, nullptr, 0};
    const void *piece = b->pieces != nullptr && row < b->pieceCount ? b->pieces[row] : nullptr;
    // SQLPutData leaves a buffer for every value it was given, an empty one
    // for an empty value; no buffer means the value sent was SQL_NULL_DATA.
    if (piece == nullptr) return {RowState::Null, nullptr, 0};
    return {RowState::Value, static_cast<const uint8_t *>(piece),
            static_cast<int64_t>(b->pieceLengths[row])};
  }
  if (a.value == nullptr) return {RowState::Null, nullptr, 0};
  int64_t length = 0;
  if (CTypeIsVariable(b->cType)) {
    length = octet == SQL_NTS ? TextNtsLength(b->cType, a.value, b->bufferLength) : octet < 0 ? 0 : octet;
  }
  return {RowState::Value, a.value, length};
}

// The error of an indicator or length that a parameter row may not carry,
// or 0. SQL_DEFAULT_PARAM asks for the parameter's default, which JDBC has no
// way to ask for: 07S01 in every statement. A negative length of a character
// or binary value other than SQL_NTS, SQL_NULL_DATA and data at execution
// (SQL_COLUMN_IGNORE among them) is a bad length (HY090), never an empty value.
int32_t IndicatorError(const OdbcStmt *stmt, const ParamBinding *b, uint64_t row) {
  const ParamRowAddresses a = ParamAddresses(stmt, b, row);
  const int64_t indicator = a.indicator != nullptr ? *a.indicator : 0;
  if (indicator == SQL_NULL_DATA) return 0;
  const int64_t octet = a.octetLength != nullptr ? *a.octetLength : 0;
  if (indicator == SQL_DEFAULT_PARAM || octet == SQL_DEFAULT_PARAM) return ERR_DEFAULT_PARAMETER;
  if (octet >= 0 || octet == SQL_NTS || octet == SQL_NULL_DATA || ParamIsDataAtExec(octet)) return 0;
  return CTypeIsVariable(b->cType) ? ERR_BAD_LENGTH : 0;
}

// Whether an input text value is well-formed: narrow text UTF-8, wide text
// with every surrogate paired. Other C types always are.
bool WellFormedValue(const ParamBinding *b, const RowValue &v) {
  if (v.state != RowState::Value || v.length <= 0) return true;
  if (b->cType == SQL_C_CHAR) {
    return utf8_IsWellFormed(reinterpret_cast<const char *>(v.data), static_cast<size_t>(v.length));
  }
  if (b->cType == SQL_C_WCHAR) {
    // The application's buffer may be unaligned: units are read by copy.
    const auto units = static_cast<size_t>(v.length) / sizeof(SQLWCHAR);
    const auto unit = [&v](size_t i) {
      SQLWCHAR u;
      memcpy(&u, v.data + i * sizeof u, sizeof u);
      return u;
    };
    for (size_t i = 0; i < units; ++i) {
      const SQLWCHAR u = unit(i);
      if (u < 0xD800 || u > 0xDFFF) continue;
      if (u > 0xDBFF || i + 1 >= units) return false;
      const SQLWCHAR low = unit(++i);
      if (low < 0xDC00 || low > 0xDFFF) return false;
    }
  }
  return true;
}

// --- Column plans ------------------------------------------------------------------

enum class CellKind : uint8_t {
  Null,         // output parameter: every cell NULL
  Fixed,        // the value's width bytes
  Text,         // narrow or UTF-16 text bytes, zero-padded
  TextPrefixed, // text holding a NUL: 32-bit length (bytes, or UTF-16 units), then the text (tags 20, 27)
  Binary,       // 32-bit length, then the bytes (tag 23)
  Hex,          // hexadecimal text as bytes (tag 14, one row)
  HexPrefixed,  // hexadecimal text as 32-bit length and bytes (tag 23)
  DateStruct,   // a date-time escape as its structure
  DateText,     // text; an escape sends its body
  Numeric,      // SQL_NUMERIC_STRUCT as exact decimal text
  SBigint,      // 64-bit integers as text
  UBigint,
  Guid,         // 36 characters
};

struct ColumnPlan {
  CellKind kind;
  bool wide;  // UTF-16 source text (Text, DateStruct, DateText, Hex, HexPrefixed)
  uint32_t tag;
  uint64_t width;
};

// The paramset rows that are sent, in order.
struct KeptRows {
  uint64_t *rows;
  int32_t count;
};

int32_t BigintText(const ParamBinding *b, const uint8_t *data, char *text, size_t size) {
  uint64_t bits;
  memcpy(&bits, data, sizeof bits);
  if (b->cType == SQL_C_SBIGINT) return snprintf(text, size, "%" PRId64, static_cast<int64_t>(bits));
  return snprintf(text, size, "%" PRIu64, bits);
}

// Width of an output value of the binding: the larger of its buffer and its
// declared size, with the terminator and the length prefix.
ColumnPlan OutputPlan(const ParamBinding *b) {
  uint64_t declared = b->columnSize < kMaxDeclaredOutput ? b->columnSize : kMaxDeclaredOutput;
  if (b->cType == SQL_C_WCHAR) declared *= 2;
  const uint64_t buffer = b->bufferLength > 0 ? static_cast<uint64_t>(b->bufferLength) : 0;
  uint64_t size = buffer > declared ? buffer : declared;
  const auto minimum = static_cast<uint64_t>(DateMinimum(b->sqlType));
  if (size < minimum) size = minimum;
  switch (b->cType) {
    // Text comes back with its length (a NUL inside it included), with room
    // for the terminator the getter writes.
    case SQL_C_CHAR: return {CellKind::Null, false, TextPrefixedTag(false), TextPrefixedWidth(false, size + 1)};
    case SQL_C_WCHAR: return {CellKind::Null, true, TextPrefixedTag(true), TextPrefixedWidth(true, size + 2)};
    case SQL_C_BINARY: return {CellKind::Null, false, BT_VBIN4, size + 8};
    case SQL_C_NUMERIC: {
      const uint64_t digits = b->columnSize + 3;
      return {CellKind::Null, false, BT_FIXCHAR, digits > kNumericTextWidth && digits < 256 ? digits
                                                                                          : kNumericTextWidth};
    }
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: return {CellKind::Null, false, BT_FIXCHAR, 32};
    case SQL_C_GUID: return {CellKind::Null, false, BT_FIXCHAR, 37};
    default: {
      uint32_t width = 0;
      const uint32_t tag = CTypeCell(b->cType, &width);
      return {CellKind::Null, false, tag, b->elementSize > 0 ? static_cast<uint64_t>(b->elementSize) : width};
    }
  }
}

// The plan of a text column bound to a date-time SQL type: the structure when
// every value is an escape that converts, the NULL tag when every row is
// NULL, else text.
ColumnPlan DatePlan(const OdbcStmt *stmt, const ParamBinding *b, const KeptRows &kept, bool v2,
                    uint64_t textWidth) {
  const bool wide = b->cType == SQL_C_WCHAR;
  bool anyValue = false;
  bool allConvert = true;
  DateTimeReport first{};
  for (int32_t k = 0; k < kept.count; ++k) {
    const RowValue v = ReadRow(stmt, b, kept.rows[k], v2);
    if (v.state == RowState::Null || v.state == RowState::Withheld) continue;
    anyValue = true;
    DateTimeReport report{};
    if (v.state == RowState::Value && v.length > 0) {
      if (wide) {
        uint16_t unit;
        memcpy(&unit, v.data, sizeof unit);
        if (v.length >= 2 && unit == '{') {
          WCharToDateTime(nullptr, reinterpret_cast<const SQLWCHAR *>(v.data), v.length, nullptr,
                          b->sqlType, &report);
        }
      } else if (v.data[0] == '{') {
        CharToDateTime(nullptr, reinterpret_cast<const char *>(v.data), v.length, nullptr, b->sqlType,
                       &report);
      }
    }
    if (report.tag == 0) allConvert = false;
    if (first.tag == 0) first = report;
  }
  if (!anyValue) {
    // Every row NULL: the structure tag the value would have had.
    uint32_t tag;
    if (b->sqlType == SQL_DATE || b->sqlType == SQL_TYPE_DATE) {
      tag = BT_DATE;
    } else if (!wide && (b->sqlType == SQL_TIME || b->sqlType == SQL_TYPE_TIME)) {
      tag = BT_TIME;
    } else {
      tag = BT_TIMESTAMP;
    }
    return {CellKind::DateStruct, wide, tag, tag == BT_TIMESTAMP ? 16u : 6u};
  }
  if (allConvert) return {CellKind::DateStruct, wide, first.tag, first.width};
  return {CellKind::DateText, wide, wide ? BT_FIXWCHAR : BT_FIXCHAR, textWidth};
}

ColumnPlan InputPlan(const OdbcStmt *stmt, const ParamBinding *b, const KeptRows &kept, bool v2) {
  const bool paramOp = stmt->conn->cn_hasParamOp != 0;
  const bool inOut = b->paramType == SQL_PARAM_INPUT_OUTPUT;
  int64_t longest = 0;
  int32_t values = 0;
  RowValue single{RowState::Null, nullptr, 0};
  bool nulInText = false;  // a character value holds a NUL within its length
  for (int32_t k = 0; k < kept.count; ++k) {
    const RowValue v = ReadRow(stmt, b, kept.rows[k], v2);
    if (v.state != RowState::Value) continue;
    ++values;
    single = v;
    if (!nulInText) nulInText = TextHoldsNul(b->cType, v.data, v.length);
    int64_t length = v.length;
    if (b->cType == SQL_C_NUMERIC) {
      SQL_NUMERIC_STRUCT numeric;
      memcpy(&numeric, v.data, sizeof numeric);
      length = NumericToText(&numeric, nullptr, 0);
    } else if (b->cType == SQL_C_SBIGINT || b->cType == SQL_C_UBIGINT) {
      char text[32];
      length = BigintText(b, v.data, text, sizeof text);
    }
    if (length > longest) longest = length;
  }

  switch (b->cType) {
    case SQL_C_NUMERIC: {
      const auto width = static_cast<uint64_t>(longest) + 1;
      return {CellKind::Numeric, false, BT_FIXCHAR, width > kNumericTextWidth ? width : kNumericTextWidth};
    }
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: {
      const CellKind kind = b->cType == SQL_C_SBIGINT ? CellKind::SBigint : CellKind::UBigint;
      // Without parameter arrays there is one row: the column is its text.
      const uint64_t width = paramOp || values == 0 || inOut ? 32 : static_cast<uint64_t>(longest);
      return {kind, false, BT_FIXCHAR, width};
    }
    case SQL_C_GUID:
      return {CellKind::Guid, false, BT_FIXCHAR, 36};
    case SQL_C_BINARY:
      return {CellKind::Binary, false, BT_VBIN4, static_cast<uint64_t>(longest) + 8};
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
      const bool wide = b->cType == SQL_C_WCHAR;
      int64_t length = longest;
      if (length < DateMinimum(b->sqlType)) length = DateMinimum(b->sqlType);
      uint64_t width = static_cast<uint64_t>(length) + (paramOp ? (wide ? 2 : 1) : 0);
      if (width == 0) width = wide ? 2 : 1;
      // Character data for a binary type is hexadecimal text, two
      // characters a byte, narrow or UTF-16 alike.
      if (IsBinaryType(b->sqlType)) {
        const int64_t perByte = wide ? 4 : 2;
        if (kept.count == 1 && !inOut) {
          if (single.state == RowState::Value) {
            return {CellKind::Hex, wide, BT_FIXBIN, static_cast<uint64_t>(single.length / perByte)};
          }
          return {CellKind::Hex, wide, BT_FIXBIN, width};
        }
        return {CellKind::HexPrefixed, wide, BT_VBIN4,
                CB_TypeWidth(BT_VBIN4, static_cast<uint32_t>(longest / perByte))};
      }
      if (IsDateType(b->sqlType)) return DatePlan(stmt, b, kept, v2, width);
      // A zero-padded cell ends at its first NUL: text that holds one goes
      // with its length, so the value reaches the back end whole. An
      // input/output value always does: its cell takes the output back,
      // which may hold a NUL too.
      if (nulInText || inOut) {
        return {CellKind::TextPrefixed, wide, TextPrefixedTag(wide), TextPrefixedWidth(wide, longest)};
      }
      return {CellKind::Text, wide, wide ? BT_FIXWCHAR : BT_FIXCHAR, width};
    }
    default: {
      uint32_t width = 0;
      const uint32_t tag = CTypeCell(b->cType, &width);
      return {CellKind::Fixed, false, tag,
              b->elementSize > 0 ? static_cast<uint64_t>(b->elementSize) : width};
    }
  }
}

ColumnPlan PlanColumn(const OdbcStmt *stmt, const ParamBinding *b, const KeptRows &kept, bool v2) {
  if (b->paramType == SQL_PARAM_OUTPUT) return OutputPlan(b);
  ColumnPlan plan = InputPlan(stmt, b, kept, v2);
  if (b->paramType == SQL_PARAM_INPUT_OUTPUT && (plan.tag == BT_FIXCHAR || plan.tag == BT_FIXWCHAR ||
                                                 plan.tag == BT_VBIN4 || plan.kind == CellKind::TextPrefixed)) {
    const ColumnPlan out = OutputPlan(b);
    if (out.width > plan.width) plan.width = out.width;
  }
  return plan;
}

// --- Cells -------------------------------------------------------------------------

// Hexadecimal text of length bytes (UTF-16 when wide) decoded into cell.
void PutHex(uint8_t *cell, const uint8_t *data, int64_t digits, bool wide) {
  if (wide) {
    WHexToBinary(cell, data, digits);
  } else {
    HexToBinary(cell, reinterpret_cast<const char *>(data), digits);
  }
}

void PutPrefixed(uint8_t *cell, uint64_t width, const uint8_t *data, int64_t length, bool hex, bool wide) {
  const int64_t digits = wide ? length / 2 : length;
  uint64_t bytes = static_cast<uint64_t>(hex ? digits / 2 : length);
  if (bytes > width - 4) bytes = width - 4;
  const auto prefix = static_cast<uint32_t>(bytes);
  memcpy(cell, &prefix, sizeof prefix);
  if (hex) {
    PutHex(cell + 4, data, static_cast<int64_t>(bytes * 2), wide);
  } else if (bytes > 0) {
    memcpy(cell + 4, data, bytes);
  }
}

void PutText(uint8_t *cell, uint64_t width, const uint8_t *data, int64_t length) {
  const uint64_t n = static_cast<uint64_t>(length) < width ? static_cast<uint64_t>(length) : width;
  if (n > 0) memcpy(cell, data, n);
}

void FillCell(const ParamBinding *b, const ColumnPlan &plan, ColumnBuffer *col, int32_t k,
              const RowValue &v) {
  if (v.state == RowState::Null) return;
  if (v.state == RowState::Withheld) {
    col->ind[k] = kRbIndDataAtExec;
    return;
  }
  col->ind[k] = kRbIndValue;
  uint8_t *cell = CB_Cell(col, static_cast<uint64_t>(k));
  if (v.state == RowState::Empty) return;  // zero bytes; a prefix of 0
  switch (plan.kind) {
    case CellKind::Null:
      col->ind[k] = kRbIndNull;
      return;
    case CellKind::Fixed:
      memcpy(cell, v.data, plan.width);
      return;
    case CellKind::Text:
      PutText(cell, plan.width, v.data, v.length);
      return;
    case CellKind::TextPrefixed:
      PutTextPrefixed(cell, plan.width, plan.wide, v.data, v.length);
      return;
    case CellKind::Binary:
      PutPrefixed(cell, plan.width, v.data, v.length, false, false);
      return;
    case CellKind::Hex: {
      int64_t digits = plan.wide ? v.length / 2 : v.length;
      if (static_cast<uint64_t>(digits) > plan.width * 2) digits = static_cast<int64_t>(plan.width * 2);
      PutHex(cell, v.data, digits, plan.wide);
      return;
    }
    case CellKind::HexPrefixed:
      PutPrefixed(cell, plan.width, v.data, v.length, true, plan.wide);
      return;
    case CellKind::DateStruct:
      if (plan.wide) {
        WCharToDateTime(cell, reinterpret_cast<const SQLWCHAR *>(v.data), v.length, nullptr, b->sqlType);
      } else {
        CharToDateTime(cell, reinterpret_cast<const char *>(v.data), v.length, nullptr, b->sqlType);
      }
      return;
    case CellKind::DateText: {
      DateTimeReport report{};
      if (plan.wide) {
        uint16_t unit = 0;
        if (v.length >= 2) memcpy(&unit, v.data, sizeof unit);
        if (unit == '{') {
          WCharToDateTime(nullptr, reinterpret_cast<const SQLWCHAR *>(v.data), v.length, nullptr,
                          b->sqlType, &report);
        }
      } else if (v.length > 0 && v.data[0] == '{') {
        CharToDateTime(nullptr, reinterpret_cast<const char *>(v.data), v.length, nullptr, b->sqlType,
                       &report);
      }
      if (report.bodyLength > 0) {
        PutText(cell, plan.width, v.data + report.bodyOffset, report.bodyLength);
      } else {
        PutText(cell, plan.width, v.data, v.length);
      }
      return;
    }
    case CellKind::Numeric: {
      SQL_NUMERIC_STRUCT numeric;
      memcpy(&numeric, v.data, sizeof numeric);
      (void)NumericToText(&numeric, reinterpret_cast<char *>(cell), static_cast<int32_t>(plan.width));
      return;
    }
    case CellKind::SBigint:
    case CellKind::UBigint: {
      char text[32];
      const int32_t n = BigintText(b, v.data, text, sizeof text);
      PutText(cell, plan.width, reinterpret_cast<const uint8_t *>(text), n);
      return;
    }
    case CellKind::Guid: {
      SQLGUID guid;
      memcpy(&guid, v.data, sizeof guid);
      GuidToChar(reinterpret_cast<char *>(cell), &guid);
      return;
    }
  }
}

}  // namespace

// --- Public ------------------------------------------------------------------------

int64_t TextNtsLength(int16_t cType, const uint8_t *data, int64_t bufferLength) {
  const int64_t limit = bufferLength > 0 ? bufferLength : kNoLimit;
  if (cType == SQL_C_WCHAR) {
    int64_t units = 0;
    for (;;) {
      if ((units + 1) * 2 > limit) break;
      uint16_t unit;
      memcpy(&unit, data + units * 2, sizeof unit);
      if (unit == 0) break;
      ++units;
    }
    return units * 2;
  }
  int64_t n = 0;
  while (n < limit && data[n] != 0) ++n;
  return n;
}

bool TextHoldsNul(int16_t cType, const uint8_t *data, int64_t length) {
  if (data == nullptr || length <= 0) return false;
  if (cType == SQL_C_CHAR) return memchr(data, 0, static_cast<size_t>(length)) != nullptr;
  if (cType != SQL_C_WCHAR) return false;
  for (int64_t i = 0; i + 1 < length; i += 2) {
    if (data[i] == 0 && data[i + 1] == 0) return true;
  }
  return false;
}

uint32_t TextPrefixedTag(bool wide) { return wide ? BT_VWCHAR4 : BT_VCHAR4; }

uint64_t TextPrefixedWidth(bool wide, int64_t longest) {
  const uint64_t bytes = longest > 0 ? static_cast<uint64_t>(longest) : 0;
  const uint64_t units = wide ? bytes / 2 : bytes;
  return units > UINT32_MAX ? UINT64_MAX : CB_TypeWidth(TextPrefixedTag(wide), static_cast<uint32_t>(units));
}

void PutTextPrefixed(uint8_t *cell, uint64_t width, bool wide, const uint8_t *data, int64_t length) {
  // UTF-16 text counts its prefix in units, narrow text in bytes.
  const uint64_t unit = wide ? 2 : 1;
  const uint64_t room = width > 4 ? (width - 4) / unit : 0;
  uint64_t units = length > 0 ? static_cast<uint64_t>(length) / unit : 0;
  if (units > room) units = room;
  const auto prefix = static_cast<uint32_t>(units);
  if (width >= sizeof prefix) memcpy(cell, &prefix, sizeof prefix);
  if (units > 0) memcpy(cell + 4, data, units * unit);
}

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

int64_t ParamValueLength(const OdbcStmt *stmt, const ParamBinding *b, uint64_t row) {
  const RowValue v = ReadRow(stmt, b, row, false);
  return v.state == RowState::Value ? v.length : 0;
}

int64_t ParamValueLengthV2(const OdbcStmt *stmt, const ParamBinding *b, uint64_t row) {
  const RowValue v = ReadRow(stmt, b, row, true);
  return v.state == RowState::Value ? v.length : 0;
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
  auto *plans = static_cast<ColumnPlan *>(heap_Calloc(count > 0 ? count : 1, sizeof(ColumnPlan)));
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
  // byte as U+FFFD): refused before anything is sent, as are indicators a
  // row may not carry.
  for (uint16_t i = 0; i < count; ++i) {
    const ParamBinding *b = &stmt->paramBindings[i];
    if (b->paramType == SQL_PARAM_OUTPUT) continue;
    for (int32_t k = 0; k < kept.count; ++k) {
      if (const int32_t e = IndicatorError(stmt, b, kept.rows[k]); e != 0) return fail(e);
      if (!WellFormedValue(b, ReadRow(stmt, b, kept.rows[k], v2))) return fail(ERR_BAD_TEXT);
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
      FillCell(b, plans[i], &rows->cols[i], k, ReadRow(stmt, b, kept.rows[k], v2));
    }
  }
  heap_Free(kept.rows);
  heap_Free(plans);
  *out = rows;
  return 0;
}
