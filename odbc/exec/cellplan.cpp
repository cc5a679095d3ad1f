// The planner of an application's bound values into agent cells (see
// cellplan.h): the value of a row, the checks of its length and text, the
// plan of a column and the filling of its cells, for parameter rows and for
// the rows of positioned and bulk operations alike.
#include "odbc/exec/cellplan.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "odbc/conv/conv_param.h"
#include "odbc/exec/execute.h"
#include "util/conv.h"
#include "util/ctype_table.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

constexpr int64_t kNoLimit = INT64_MAX;
constexpr uint64_t kRowsetMinText = 16;  // rowset text cells: room for a timestamp structure
constexpr uint64_t kBigintWidth = 32;    // 31 characters and a terminator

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

// What an escape literal at the start of a text value converts to for
// sqlType (0: by the escape's own kind); tag 0 when it is none.
DateTimeReport EscapeReport(const CellValue &v, bool wide, int32_t sqlType) {
  DateTimeReport report{};
  if (v.state != CellState::Value || v.length <= 0) return report;
  if (wide) {
    uint16_t unit = 0;
    if (v.length >= 2) memcpy(&unit, v.data, sizeof unit);
    if (unit == '{') {
      WCharToDateTime(nullptr, reinterpret_cast<const SQLWCHAR *>(v.data), v.length, nullptr, sqlType, &report);
    }
  } else if (v.data[0] == '{') {
    CharToDateTime(nullptr, reinterpret_cast<const char *>(v.data), v.length, nullptr, sqlType, &report);
  }
  return report;
}

// Copies at most room bytes of a value into a zero-filled cell.
void PutBytes(uint8_t *cell, uint64_t room, const uint8_t *data, int64_t length) {
  const uint64_t n = length > 0 ? (static_cast<uint64_t>(length) < room ? static_cast<uint64_t>(length) : room) : 0;
  if (n > 0) memcpy(cell, data, n);
}

// The 64-bit integer of a SQL_C_SBIGINT or SQL_C_UBIGINT value as decimal
// text. Returns the length.
int32_t BigintText(CellKind kind, const CellValue &v, char *text, size_t size) {
  uint64_t bits = 0;
  PutBytes(reinterpret_cast<uint8_t *>(&bits), sizeof bits, v.data, v.length);
  const int n = kind == CellKind::SBigint ? snprintf(text, size, "%" PRId64, static_cast<int64_t>(bits))
                                          : snprintf(text, size, "%" PRIu64, bits);
  return n < 0 ? 0 : n;
}

int64_t NumericLength(const CellValue &v) {
  SQL_NUMERIC_STRUCT numeric{};
  PutBytes(reinterpret_cast<uint8_t *>(&numeric), sizeof numeric, v.data, v.length);
  return NumericToText(&numeric, nullptr, 0);
}

// Hexadecimal text of digits characters (UTF-16 when wide) decoded into
// cell. CellValueError has refused text with any other character before a
// cell is built, so the decoder's answer is already known to be yes.
void PutHex(uint8_t *cell, const uint8_t *data, int64_t digits, bool wide) {
  (void)HexToBinary(cell, data, digits, wide);
}

// A 32-bit length and then the bytes (or the bytes hexadecimal text stands
// for), as many as the cell holds.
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

CellPlan Plan(CellKind kind, uint32_t tag, uint64_t width) { return {kind, false, false, 0, tag, width}; }

// The plan of a text column going to a date-time SQL type, or of a rowset
// column whose SQL type is not known (sqlType 0): the structure when
// every value is an escape that converts to the same kind; else text, an
// escape sending its body. A parameter column with no value at all takes
// the structure its SQL type would have had.
CellPlan DatePlan(const CellRows &rows, bool wide, int32_t sqlType, uint64_t textWidth, bool parameters) {
  bool any = false;
  bool all = true;
  DateTimeReport first{};
  for (int32_t i = 0; i < rows.count; ++i) {
    const CellValue v = rows.read(rows.context, i);
    if (v.state != CellState::Value) continue;
    any = true;
    const DateTimeReport r = EscapeReport(v, wide, sqlType);
    if (r.tag == 0 || (first.tag != 0 && r.tag != first.tag)) all = false;
    if (first.tag == 0) first = r;
  }
  if (!any && parameters) {
    uint32_t tag;
    if (sqlType == SQL_DATE || sqlType == SQL_TYPE_DATE) {
      tag = BT_DATE;
    } else if (!wide && (sqlType == SQL_TIME || sqlType == SQL_TYPE_TIME)) {
      tag = BT_TIME;
    } else {
      tag = BT_TIMESTAMP;
    }
    return {CellKind::DateStruct, wide, false, sqlType, tag, tag == BT_TIMESTAMP ? 16u : 6u};
  }
  if (any && all) return {CellKind::DateStruct, wide, false, sqlType, first.tag, first.width};
  return {CellKind::Text, wide, true, sqlType, wide ? BT_FIXWCHAR : BT_FIXCHAR, textWidth};
}

CellPlan TextPlan(const CellColumn &c, const CellRows &rows, CellLayout layout, int64_t longest,
                  bool nulInText, const CellValue &single) {
  const bool wide = c.cType == SQL_C_WCHAR;
  const uint64_t unit = wide ? 2 : 1;
  const auto bytes = static_cast<uint64_t>(longest);
  if (layout != CellLayout::Parameters) {
    // What the text converts to is the column's SQL type's, as for a
    // parameter: hexadecimal digits for a binary column, an escape literal
    // only for a date-time column (or one whose type is not known); any
    // other column takes the text as it stands.
    if (IsBinaryType(c.sqlType)) {
      return {CellKind::LongHex, wide, false, c.sqlType, BT_LONGBIN, sizeof(LongCell)};
    }
    const bool escapes = c.sqlType == 0 || IsDateType(c.sqlType);
    const uint64_t text = layout == CellLayout::Rowset && bytes < kRowsetMinText ? kRowsetMinText : bytes;
    if (layout == CellLayout::Rowset && escapes) {
      const CellPlan date = DatePlan(rows, wide, c.sqlType, text + unit, false);
      if (date.kind == CellKind::DateStruct) return date;
    }
    if (nulInText) {
      return {CellKind::TextPrefixed, wide, false, c.sqlType, TextPrefixedTag(wide), TextPrefixedWidth(wide, longest)};
    }
    return {CellKind::Text, wide, escapes, c.sqlType, wide ? BT_FIXWCHAR : BT_FIXCHAR, text + unit};
  }
  int64_t length = longest;
  if (length < CellDateMinimum(c.sqlType)) length = CellDateMinimum(c.sqlType);
  uint64_t width = static_cast<uint64_t>(length) + (c.terminator ? unit : 0);
  if (width == 0) width = unit;
  // Character data for a binary type is hexadecimal text, two characters a
  // byte, narrow or UTF-16 alike.
  if (IsBinaryType(c.sqlType)) {
    const int64_t perByte = wide ? 4 : 2;
    if (rows.count == 1 && !c.inOut) {
      const uint64_t hexWidth = single.state == CellState::Value ? static_cast<uint64_t>(single.length / perByte) : width;
      return {CellKind::Hex, wide, false, c.sqlType, BT_FIXBIN, hexWidth};
    }
    return {CellKind::HexPrefixed, wide, false, c.sqlType, BT_VBIN4,
            CB_TypeWidth(BT_VBIN4, static_cast<uint32_t>(longest / perByte))};
  }
  if (IsDateType(c.sqlType)) return DatePlan(rows, wide, c.sqlType, width, true);
  // An input/output value always goes with its length: its cell takes the
  // output back, which may hold a NUL too.
  if (nulInText || c.inOut) {
    return {CellKind::TextPrefixed, wide, false, c.sqlType, TextPrefixedTag(wide),
            TextPrefixedWidth(wide, longest)};
  }
  return {CellKind::Text, wide, false, c.sqlType, wide ? BT_FIXWCHAR : BT_FIXCHAR, width};
}

}  // namespace

// --- One row's value ---------------------------------------------------------------

CellValue CellReadValue(const CellValueAt &at, int16_t cType, int64_t bufferLength, bool v2) {
  if (at.indicator != nullptr && *at.indicator == SQL_NULL_DATA) return {CellState::Null, nullptr, 0};
  if (at.octetLength != nullptr && CellIsDataAtExec(*at.octetLength)) {
    if (v2) return {CellState::Withheld, nullptr, 0};
    // SQLPutData leaves a buffer for every value it was given, an empty one
    // for an empty value; no buffer means SQL_NULL_DATA or no value at all.
    if (at.piece == nullptr) return {CellState::Null, nullptr, 0};
    return {CellState::Value, static_cast<const uint8_t *>(at.piece), at.pieceLength};
  }
  if (at.value == nullptr) return {CellState::Null, nullptr, 0};
  const int64_t size = CTypeOctetSize(cType);
  if (!CTypeIsVariable(cType) && size > 0) return {CellState::Value, at.value, size};
  // No octet-length cell: text and binary end at their terminator.
  const int64_t octet = at.octetLength != nullptr ? *at.octetLength : SQL_NTS;
  const int64_t length = octet == SQL_NTS ? TextNtsLength(cType, at.value, bufferLength) : octet < 0 ? 0 : octet;
  return {CellState::Value, at.value, length};
}

int32_t CellLengthError(const CellValueAt &at, int16_t cType, bool defaultIsParameter) {
  const int64_t indicator = at.indicator != nullptr ? *at.indicator : 0;
  if (indicator == SQL_NULL_DATA) return 0;
  const int64_t octet = at.octetLength != nullptr ? *at.octetLength : 0;
  if (defaultIsParameter && (indicator == SQL_DEFAULT_PARAM || octet == SQL_DEFAULT_PARAM)) {
    return ERR_DEFAULT_PARAMETER;
  }
  if (octet >= 0 || octet == SQL_NTS || octet == SQL_NULL_DATA || CellIsDataAtExec(octet)) return 0;
  return CTypeIsVariable(cType) ? ERR_BAD_LENGTH : 0;
}

int32_t CellValueError(int16_t cType, int32_t sqlType, const CellValue &v) {
  if (v.state != CellState::Value || v.length <= 0) return 0;
  if ((cType == SQL_C_CHAR || cType == SQL_C_WCHAR) && IsBinaryType(sqlType)) {
    const bool wide = cType == SQL_C_WCHAR;
    return HexToBinary(nullptr, v.data, wide ? v.length / 2 : v.length, wide) ? 0 : ERR_BAD_CAST_VALUE;
  }
  if (cType == SQL_C_CHAR) {
    return utf8_IsWellFormed(reinterpret_cast<const char *>(v.data), static_cast<size_t>(v.length)) ? 0 : ERR_BAD_TEXT;
  }
  if (cType == SQL_C_WCHAR) {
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
      if (u > 0xDBFF || i + 1 >= units) return ERR_BAD_TEXT;
      const SQLWCHAR low = unit(++i);
      if (low < 0xDC00 || low > 0xDFFF) return ERR_BAD_TEXT;
    }
  }
  return 0;
}

// --- Text values in cells ----------------------------------------------------------

int64_t TextNtsLength(int16_t cType, const uint8_t *data, int64_t bufferLength) {
  const int64_t limit = bufferLength > 0 ? bufferLength : kNoLimit;
  if (cType == SQL_C_WCHAR) return 2 * wstr_Len(data, limit / 2);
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

// --- Column plans ------------------------------------------------------------------

int64_t CellDateMinimum(int32_t sqlType) {
  if (sqlType == SQL_TIMESTAMP || sqlType == SQL_TYPE_TIMESTAMP) return 16;
  return IsDateType(sqlType) ? 6 : 0;
}

CellPlan CellPlanColumn(const CellColumn &c, const CellRows &rows, CellLayout layout) {
  const bool parameters = layout == CellLayout::Parameters;
  const bool isBigint = c.cType == SQL_C_SBIGINT || c.cType == SQL_C_UBIGINT;
  int64_t longest = 0;  // bytes of the longest value; for numerics and big integers, of its text
  int32_t values = 0;
  CellValue single{CellState::Null, nullptr, 0};
  bool nulInText = false;  // a character value holds a NUL within its length
  for (int32_t i = 0; i < rows.count; ++i) {
    const CellValue v = rows.read(rows.context, i);
    if (v.state != CellState::Value) continue;
    ++values;
    single = v;
    if (!nulInText) nulInText = TextHoldsNul(c.cType, v.data, v.length);
    int64_t length = v.length;
    if (c.cType == SQL_C_NUMERIC) {
      length = NumericLength(v);
    } else if (isBigint) {
      char text[kBigintWidth + 8];
      length = BigintText(c.cType == SQL_C_SBIGINT ? CellKind::SBigint : CellKind::UBigint, v, text, sizeof text);
    }
    if (length > longest) longest = length;
  }

  switch (c.cType) {
    case SQL_C_NUMERIC: {
      const auto width = static_cast<uint64_t>(longest) + 1;
      return Plan(CellKind::Numeric, BT_FIXCHAR, width > kNumericTextWidth ? width : kNumericTextWidth);
    }
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
      // The digits alone, in every layout: blanks after them would be
      // stored as they are in a text column. A parameter column of one row
      // without parameter arrays is exactly its text.
      CellPlan plan = Plan(c.cType == SQL_C_SBIGINT ? CellKind::SBigint : CellKind::UBigint, BT_FIXCHAR, kBigintWidth);
      if (parameters && !c.terminator && values > 0 && !c.inOut) plan.width = static_cast<uint64_t>(longest);
      return plan;
    }
    case SQL_C_GUID:
      return Plan(CellKind::Guid, BT_FIXCHAR, 36);
    case SQL_C_BINARY:
      if (!parameters) return Plan(CellKind::LongBinary, BT_LONGBIN, sizeof(LongCell));
      return Plan(CellKind::Binary, BT_VBIN4, static_cast<uint64_t>(longest) + 8);
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
      return TextPlan(c, rows, layout, longest, nulInText, single);
    default: {
      // Every other fixed-size C type goes in its own cell, as it is.
      if (CTypeOctetSize(c.cType) > 0) {
        uint32_t width = 0;
        const uint32_t tag = CTypeCell(c.cType, &width);
        return Plan(CellKind::Fixed, tag, width);
      }
      const auto bytes = static_cast<uint64_t>(longest);
      const uint64_t text = layout == CellLayout::Rowset && bytes < kRowsetMinText ? kRowsetMinText : bytes;
      return Plan(CellKind::Copy, BT_FIXCHAR, text + 1);
    }
  }
}

// --- Cells -------------------------------------------------------------------------

int32_t CellFill(const CellPlan &plan, ColumnBuffer *col, uint32_t i, const CellValue &v) {
  switch (v.state) {
    case CellState::Null: return 0;
    case CellState::Ignored: col->ind[i] = kRbIndIgnored; return 0;
    case CellState::Withheld: col->ind[i] = kRbIndDataAtExec; return 0;
    case CellState::Value: break;
  }
  col->ind[i] = kRbIndValue;
  uint8_t *cell = CB_Cell(col, i);
  switch (plan.kind) {
    case CellKind::Null:
      col->ind[i] = kRbIndNull;
      return 0;
    case CellKind::Fixed:
      PutBytes(cell, plan.width, v.data, v.length);
      return 0;
    case CellKind::Text: {
      const DateTimeReport r = plan.escapes ? EscapeReport(v, plan.wide, plan.sqlType) : DateTimeReport{};
      if (r.bodyLength > 0) {
        PutBytes(cell, plan.width, v.data + r.bodyOffset, r.bodyLength);
      } else {
        PutBytes(cell, plan.width, v.data, v.length);
      }
      return 0;
    }
    case CellKind::TextPrefixed:
      PutTextPrefixed(cell, plan.width, plan.wide, v.data, v.length);
      return 0;
    case CellKind::Binary:
      PutPrefixed(cell, plan.width, v.data, v.length, false, false);
      return 0;
    case CellKind::LongBinary:
    case CellKind::LongHex: {
      // Hexadecimal text is two digits (narrow or UTF-16) a byte; an odd
      // last digit is dropped, as in a parameter's cell.
      const bool hex = plan.kind == CellKind::LongHex;
      const int64_t digits = plan.wide ? v.length / 2 : v.length;
      const int64_t bytes = hex ? digits / 2 : v.length;
      const size_t n = bytes > 0 ? static_cast<size_t>(bytes) : 0;
      void *block = heap_Malloc(n > 0 ? n : 1);
      if (block == nullptr) {
        col->ind[i] = kRbIndNull;
        return ERR_NO_MEMORY;
      }
      if (hex) {
        PutHex(static_cast<uint8_t *>(block), v.data, bytes * 2, plan.wide);
      } else if (n > 0) {
        memcpy(block, v.data, n);
      }
      CB_SetLong(col, i, LongCell{static_cast<int32_t>(n), 0, block});
      return 0;
    }
    case CellKind::Hex: {
      int64_t digits = plan.wide ? v.length / 2 : v.length;
      if (static_cast<uint64_t>(digits) > plan.width * 2) digits = static_cast<int64_t>(plan.width * 2);
      PutHex(cell, v.data, digits, plan.wide);
      return 0;
    }
    case CellKind::HexPrefixed:
      PutPrefixed(cell, plan.width, v.data, v.length, true, plan.wide);
      return 0;
    case CellKind::DateStruct:
      if (plan.wide) {
        WCharToDateTime(cell, reinterpret_cast<const SQLWCHAR *>(v.data), v.length, nullptr, plan.sqlType);
      } else {
        CharToDateTime(cell, reinterpret_cast<const char *>(v.data), v.length, nullptr, plan.sqlType);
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
      char text[kBigintWidth + 8];
      const int32_t n = BigintText(plan.kind, v, text, sizeof text);
      PutBytes(cell, plan.width, reinterpret_cast<const uint8_t *>(text), n);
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
