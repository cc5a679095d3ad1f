// GetColumn and the long-value piece of a statement (see getcolumn.h).
#include "odbc/conv/getcolumn.h"

#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "odbc/conv/conv_binary.h"
#include "odbc/conv/conv_ctype.h"
#include "odbc/conv/conv_numeric.h"
#include "odbc/conv/conv_text.h"
#include "odbc/conv/conv_utf8.h"
#include "odbc/core/handle_ops.h"
#include "util/errtable.h"
#include "odbc/core/trace.h"
#include "scrs/cursor/cursor_state.h"
#include "util/heap.h"

namespace {

// --- Services ------------------------------------------------------------------

// The statement's result descriptions, described by the agent when the
// statement has none cached yet.
const ColDesc *StatementDescriptions(OdbcStmt *stmt, uint16_t *count) {
  const ColDesc *descs = StmtDescribeCols(stmt);
  *count = descs != nullptr ? stmt->colCount : 0;
  return descs;
}

// Record n of a descriptor, through the descriptor unit.
int32_t DescriptorRecord(OdbcDesc *desc, uint16_t n, GetColumnDescFields *out) {
  const DescRecord *rec = desc != nullptr ? DescGetRecord(desc, n) : nullptr;
  if (rec == nullptr) return 0;
  out->conciseType = rec->conciseType;
  out->precision = rec->precision;
  out->scale = rec->scale;
  return 1;
}

void CollectStatementMessages(OdbcStmt *stmt) { (void)StmtCollectMessages(stmt); }

constexpr GetColumnLinks kBuiltInLinks{&StatementDescriptions, &DescriptorRecord,
                                       &CollectStatementMessages};
const GetColumnLinks *g_links = &kBuiltInLinks;

// --- Small helpers ----------------------------------------------------------------

SQLRETURN Fail(int32_t *errorSlot, int32_t number) {
  *errorSlot = number;
  return SQL_ERROR;
}

// The conversions' target record of a caller's target once its C type is
// settled: filled once per cell.
ConvTarget TargetOf(const ColumnTarget *target, int32_t cType, int32_t *errorSlot,
                    int32_t scale = 0, int32_t precision = 0, uint16_t decimalDigits = 0) {
  return ConvTarget{.cType = cType,
                    .data = target->data,
                    .bufferLength = target->bufferLength,
                    .octetLength = target->octetLength,
                    .indicator = target->indicator,
                    .errorSlot = errorSlot,
                    .scale = scale,
                    .precision = precision,
                    .decimalDigits = decimalDigits};
}

int32_t OdbcVersion(const OdbcStmt *stmt) {
  return stmt->conn != nullptr && stmt->conn->env != nullptr ? stmt->conn->env->odbcVersion : 3;
}

// The statement's result descriptions through the service, with the call's
// slot handed over and back: nullptr with *errorSlot set on failure.
const ColDesc *DescribeCols(OdbcStmt *stmt, uint16_t *count, int32_t *errorSlot) {
  stmt->errorNumber = *errorSlot;
  const ColDesc *descs = g_links->describeCols(stmt, count);
  *errorSlot = stmt->errorNumber;
  if (descs == nullptr && *errorSlot == 0) *errorSlot = ERR_GENERAL;
  return descs;
}

// How a value is converted: the family decides the converter of a piece and
// whether a cut value continues over further calls.
enum class Family { kText, kWide, kBinary, kOther };

Family PieceFamily(uint32_t tag) {
  switch (tag) {
    case BT_FIXBIN:
    case BT_LONGBIN:
    case BT_VBIN1:
    case BT_VBIN2:
    case BT_VBIN4:
      return Family::kBinary;
    default:
      return BT_IsWide(tag) ? Family::kWide : Family::kText;
  }
}

// A value to convert: the bytes the converter reads and their tag.
struct Value {
  uint32_t tag;          // BufferType of the cell or piece
  const uint8_t *bytes;  // value bytes (text without prefix or terminator)
  int64_t length;        // bytes at hand
  int64_t total;         // length of the whole remaining value
};

// Bytes of a UTF-16 text up to its first NUL unit within bytes.
int64_t WideTextBytes(const uint8_t *cell, int64_t bytes) {
  int64_t n = 0;
  for (; n + 2 <= bytes; n += 2) {
    uint16_t unit;
    memcpy(&unit, cell + n, 2);
    if (unit == 0) break;
  }
  return n;
}

// The value of a held cell, read within the cell: false for a tag outside 1
// to 27 or a cell too narrow for its tag.
bool HeldValue(const ColumnBuffer *col, uint32_t row, Value *out) {
  const uint8_t *cell = CB_Cell(col, row);
  const uint32_t width = col->width;
  out->tag = col->tag;
  out->bytes = cell;
  switch (col->tag) {
    case BT_FIXCHAR: {  // ends at its first NUL
      const void *nul = memchr(cell, 0, width);
      out->length = nul != nullptr ? static_cast<const uint8_t *>(nul) - cell : width;
      break;
    }
    case BT_CSTR: {
      const void *nul = memchr(cell, 0, width);
      out->length = nul != nullptr ? static_cast<const uint8_t *>(nul) - cell : width;
      break;
    }
    case BT_FIXBIN:
      out->length = width;
      break;
    case BT_LONGCHAR:
    case BT_LONGBIN:
    case BT_LONGWCHAR: {
      if (width < sizeof(LongCell)) return false;
      const LongCell c = CB_GetLong(col, row);
      out->bytes = static_cast<const uint8_t *>(c.ptr);
      const int64_t len = c.ptr != nullptr && c.len > 0 ? c.len : 0;
      out->length = col->tag == BT_LONGWCHAR ? 2 * len : len;
      break;
    }
    case BT_VCHAR1:
    case BT_VCHAR2:
    case BT_VCHAR4:
    case BT_VBIN1:
    case BT_VBIN2:
    case BT_VBIN4:
    case BT_VWCHAR4: {
      const uint32_t size = BT_PrefixSize(col->tag);
      if (width < size) return false;
      const int64_t room = CB_ValueRoom(col->tag, width);
      const int64_t length = int64_t{CB_ReadPrefix(cell, size)} * (BT_IsWide(col->tag) ? 2 : 1);
      out->bytes = cell + size;
      out->length = length < room ? length : room;  // never beyond the cell
      break;
    }
    case BT_FIXWCHAR:  // ends at its first NUL unit
    case BT_WSTR:
      out->length = WideTextBytes(cell, width);
      break;
    default: {
      const uint32_t size = BT_FixedWidth(col->tag);
      if (size == 0 || width < size) return false;
      out->length = size;
      break;
    }
  }
  out->total = out->length;
  return true;
}

// Exact numbers held as text (BIGINT, DECIMAL, NUMERIC) have no GUID or
// date-time form: ODBC makes those conversions 07006, like the integers held
// as binary, rather than a failure to parse the number's text.
bool HasNoGuidOrDateTimeForm(int32_t sqlType, int32_t cType) {
  if (sqlType != SQL_BIGINT && sqlType != SQL_DECIMAL && sqlType != SQL_NUMERIC) return false;
  return cType == SQL_C_GUID || IsDateTimeType(cType);
}

// Converts text, wide text or binary bytes; consumed receives the source
// bytes the target took.
SQLRETURN ConvertBytes(Family family, const Value &v, const ConvTarget &to, int64_t *consumed) {
  switch (family) {
    case Family::kBinary:
      return ConvertBINARY(v.bytes, v.length, v.total, to, consumed);
    case Family::kWide:
      return ConvertWCHAR(reinterpret_cast<const SQLWCHAR *>(v.bytes), v.length, v.total,
                          to, consumed);
    default:
      return ConvertCHAR(reinterpret_cast<const char *>(v.bytes), v.length, v.total, to, consumed);
  }
}

// True for the tags of narrow or wide text.
bool IsTextTag(uint32_t tag) {
  switch (tag) {
    case BT_FIXCHAR:
    case BT_LONGCHAR:
    case BT_CSTR:
    case BT_VCHAR1:
    case BT_VCHAR2:
    case BT_VCHAR4:
    case BT_FIXWCHAR:
    case BT_WSTR:
    case BT_LONGWCHAR:
    case BT_VWCHAR4:
      return true;
    default:
      return false;
  }
}

// Converts a held value by its tag (bytes from HeldValue).
SQLRETURN ConvertHeld(const Value &v, const ConvTarget &to, Family *family, int64_t *consumed) {
  *consumed = 0;
  *family = Family::kOther;
  if (IsTextTag(v.tag) || PieceFamily(v.tag) == Family::kBinary) {
    *family = PieceFamily(v.tag);
    return ConvertBytes(*family, v, to, consumed);
  }
  const uint8_t *b = v.bytes;
  switch (v.tag) {
    case BT_BIT:
    case BT_I8:
    case BT_U8:
      return ConvertBYTE(b[0], v.tag == BT_I8, to);
    case BT_I16:
    case BT_U16: {
      uint16_t value;
      memcpy(&value, b, 2);
      return ConvertSHORT(value, v.tag == BT_I16, to);
    }
    case BT_I32:
    case BT_U32: {
      uint32_t value;
      memcpy(&value, b, 4);
      return ConvertLONG(value, v.tag == BT_I32, to);
    }
    case BT_FLOAT: {
      float value;
      memcpy(&value, b, 4);
      return ConvertFLOAT(value, to);
    }
    case BT_DOUBLE: {
      double value;
      memcpy(&value, b, 8);
      return ConvertDOUBLE(value, to);
    }
    case BT_DATE: {
      DATE_STRUCT value;
      memcpy(&value, b, sizeof value);
      return ConvertDATE(value, to);
    }
    case BT_TIME: {
      TIME_STRUCT value;
      memcpy(&value, b, sizeof value);
      return ConvertTIME(value, to);
    }
    case BT_TIMESTAMP: {
      TIMESTAMP_STRUCT value;
      memcpy(&value, b, sizeof value);
      return ConvertTIMESTAMP(value, to);
    }
    default:
      return Fail(to.errorSlot, ERR_RESTRICTED_TYPE);
  }
}

// Converts a value (held, or a piece when piece is set) for the request. A
// BIGINT or TINYINT column read as SQL_C_BINARY is converted aside to its own
// integer C type (binaryAs: SQL_C_SBIGINT, SQL_C_STINYINT; 0 for none), so
// the bytes are those of the column's integer, whatever cell holds it, then
// copied under the application's bufferLength like any integer into binary.
SQLRETURN ConvertValue(const Value &v, bool piece, const ConvTarget &to, int32_t binaryAs,
                       Family *family, int64_t *consumed) {
  if (binaryAs == 0) {
    if (!piece) return ConvertHeld(v, to, family, consumed);
    *family = PieceFamily(v.tag);
    return ConvertBytes(*family, v, to, consumed);
  }
  int64_t bits = 0;
  int64_t ignored = 0;
  ConvTarget aside = to;
  aside.cType = binaryAs;
  aside.data = &bits;
  aside.bufferLength = sizeof bits;
  aside.octetLength = &ignored;
  const SQLRETURN rc = ConvertValue(v, piece, aside, 0, family, consumed);
  *family = Family::kOther;
  *consumed = 0;
  if (rc == SQL_ERROR) return rc;
  const int64_t size = CTypeOctetSize(binaryAs);
  const SQLRETURN copy = OutCopyChar(reinterpret_cast<const char *>(&bits), size, size, 0, false, false, to);
  return copy == SQL_SUCCESS ? rc : copy;
}

// The viewed bytes of the piece a GetDataState holds: for the pointer tags
// the block its pair points to, else the piece itself.
uint8_t *PieceBytes(const GetDataState *state) {
  if (state->pieceData == nullptr) return nullptr;
  if (!BT_IsPointer(state->bufferType)) return static_cast<uint8_t *>(state->pieceData);
  LongCell c;
  memcpy(&c, state->pieceData, sizeof c);
  return static_cast<uint8_t *>(c.ptr);
}

// After a new piece arrived: remaining becomes the length of its viewed
// bytes (for the pointer tags the pair's length, in bytes).
void ViewNewPiece(GetDataState *state) {
  if (!BT_IsPointer(state->bufferType) || state->pieceData == nullptr) return;
  LongCell c;
  memcpy(&c, state->pieceData, sizeof c);
  const int64_t len = c.ptr != nullptr && c.len > 0 ? c.len : 0;
  state->remaining = static_cast<uint32_t>(state->bufferType == BT_LONGWCHAR ? 2 * len : len);
}

Value PieceValue(const GetDataState *state) {
  Value v;
  v.tag = state->bufferType;
  v.bytes = PieceBytes(state);
  v.length = v.bytes != nullptr ? state->remaining : 0;
  v.total = state->total;
  return v;
}

// Piece size asked of the agent for a C type and buffer length L.
uint32_t PieceSize(int32_t cType, int64_t bufferLength, bool wideColumn) {
  int64_t size = bufferLength > 0 ? bufferLength : 0;
  if (bufferLength > 0) {
    if (cType == SQL_C_CHAR)
      size = bufferLength - 1;
    else if (cType == SQL_C_WCHAR)
      size = (bufferLength - 1) / 2;
    else if (cType == SQL_C_BINARY && wideColumn)
      size = bufferLength / 2;
  }
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

// What remains of the cell after a conversion. A cut text, wide text or
// binary value into a text or binary target continues over later calls;
// anything else is finished (remaining 0, no recorded C type), so that a
// further call answers SQL_NO_DATA.
void RecordRest(GetDataState *state, SQLRETURN rc, int32_t cType, Family family, const Value &v,
                int64_t consumed, bool isLong) {
  const bool textTarget = cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY;
  if (rc != SQL_SUCCESS_WITH_INFO || !textTarget || family == Family::kOther) {
    state->remaining = 0;
    state->cType = 0;
    return;
  }
  state->cType = cType;
  if (consumed < 0) consumed = 0;
  if (consumed > v.length) consumed = v.length;
  const int64_t left = v.length - consumed;
  if (!isLong) {
    state->pieceData = const_cast<uint8_t *>(v.bytes) + consumed;
    state->remaining = static_cast<uint32_t>(left);
    return;
  }
  // A long piece cut short: its rest moves to the front of the piece and is
  // returned before the next piece is asked for.
  if (left > 0 && consumed > 0) memmove(PieceBytes(state), v.bytes + consumed, left);
  state->remaining = static_cast<uint32_t>(left);
  if (state->total > 0) {
    const int64_t rest = state->total - consumed;
    state->total = static_cast<int32_t>(rest > left ? rest : left);
  }
}

// True for a C type that receives terminated text.
bool IsTextTarget(int32_t cType) { return cType == SQL_C_CHAR || cType == SQL_C_WCHAR; }

// Room for text in a target of bufferLength bytes once the terminator is
// kept: bytes for SQL_C_CHAR, whole units (in bytes) for SQL_C_WCHAR.
int64_t TextRoom(int32_t cType, int64_t bufferLength) {
  if (cType == SQL_C_WCHAR) return bufferLength >= 2 ? (bufferLength - 2) & ~int64_t{1} : 0;
  return bufferLength >= 1 ? bufferLength - 1 : 0;
}

// Writes count bytes and the terminator of cType into a text target.
void PutText(int32_t cType, void *data, const uint8_t *bytes, int64_t count) {
  uint8_t *out = static_cast<uint8_t *>(data);
  if (count > 0) memcpy(out, bytes, static_cast<size_t>(count));
  out[count] = 0;
  if (cType == SQL_C_WCHAR) out[count + 1] = 0;
}

// The first character of a text value in the target's form: its bytes go
// to form (up to CONV_MAX_CHAR_BYTES), the source bytes it takes to
// *sourceBytes; returns the form's length. It encodes as the output-copy
// routines do, so pieces cut here and there concatenate to the value those
// routines would give whole.
static_assert(sizeof(GetDataState::carry) >= CONV_MAX_CHAR_BYTES, "the carry holds any one character");
int32_t FirstCharForm(Family family, const Value &v, int32_t cType, uint8_t *form,
                      int64_t *sourceBytes) {
  uint32_t codePoint;
  if (family == Family::kWide) {
    uint16_t units[2];
    const int64_t count = v.length / 2 < 2 ? v.length / 2 : 2;
    memcpy(units, v.bytes, static_cast<size_t>(2 * count));
    const int32_t step = ConvUtf16Decode(units, count, &codePoint);
    *sourceBytes = 2 * step;
    if (cType == SQL_C_WCHAR) {
      memcpy(form, v.bytes, static_cast<size_t>(2 * step));
      return 2 * step;
    }
    return ConvUtf8Encode(codePoint, form);
  }
  const int32_t step = ConvUtf8Decode(v.bytes, v.length, &codePoint);
  *sourceBytes = step;
  if (cType == SQL_C_CHAR) {
    memcpy(form, v.bytes, static_cast<size_t>(step));
    return step;
  }
  uint16_t units[2];
  int32_t count = 1;
  if (ConvUtf16Size(codePoint) == 2) {
    units[0] = static_cast<uint16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
    units[1] = static_cast<uint16_t>(0xDC00 + (codePoint & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<uint16_t>(codePoint);
  }
  memcpy(form, units, static_cast<size_t>(2 * count));
  return 2 * count;
}

// The length of a text value in the target's form, as the converter reports
// it (SQL_NO_TOTAL included), without writing anything.
int64_t MeasureText(Family family, const Value &v, const ConvTarget &to) {
  int64_t length = 0;
  int32_t scratch = 0;
  int64_t ignored = 0;
  ConvTarget measure = to;
  measure.data = nullptr;
  measure.bufferLength = 0;
  measure.octetLength = &length;
  measure.errorSlot = &scratch;
  (void)ConvertBytes(family, v, measure, &ignored);
  return length;
}

// Text into SQL_C_CHAR or SQL_C_WCHAR, held whole by the statement. The
// output-copy routines cut at whole characters; when not even one whole
// character fits, its first bytes (or UTF-16 unit) are handed out and the
// rest of it is kept in the state's carry, returned first by the next call.
// So every call with room for one byte (one unit) makes progress, and the
// pieces concatenated give the value exactly. consumed receives the source
// bytes taken, as for ConvertBytes.
SQLRETURN ConvertTextCarry(GetDataState *state, Family family, const Value &v, const ConvTarget &to,
                           int64_t *consumed) {
  *consumed = 0;
  const int64_t room = TextRoom(to.cType, to.bufferLength);
  const int64_t carry = state->carryLength;
  if (carry == 0) {
    uint8_t form[CONV_MAX_CHAR_BYTES];
    int64_t sourceBytes = 0;
    if (v.length == 0 || room == 0) return ConvertBytes(family, v, to, consumed);
    const int32_t formLength = FirstCharForm(family, v, to.cType, form, &sourceBytes);
    if (formLength <= room) return ConvertBytes(family, v, to, consumed);
    const int64_t whole = MeasureText(family, v, to);
    if (to.octetLength != nullptr) *to.octetLength = whole;
    PutText(to.cType, to.data, form, room);
    memcpy(state->carry, form + room, static_cast<size_t>(formLength - room));
    state->carryLength = static_cast<uint8_t>(formLength - room);
    *consumed = sourceBytes;
    ConvSetWarning(to.errorSlot, ERR_TRUNCATED);
    return SQL_SUCCESS_WITH_INFO;
  }
  // The rest of a character cut by the previous call comes first.
  if (room < carry) {
    const int64_t rest = MeasureText(family, v, to);
    if (to.octetLength != nullptr) *to.octetLength = rest == SQL_NO_TOTAL ? rest : carry + rest;
    if (to.bufferLength > 0 && to.data != nullptr) {
      PutText(to.cType, to.data, state->carry, room);
      memmove(state->carry, state->carry + room, static_cast<size_t>(carry - room));
      state->carryLength = static_cast<uint8_t>(carry - room);
    }
    ConvSetWarning(to.errorSlot, ERR_TRUNCATED);
    return SQL_SUCCESS_WITH_INFO;
  }
  PutText(to.cType, to.data, state->carry, carry);
  state->carryLength = 0;
  int64_t restLength = 0;
  ConvTarget after = to;
  after.data = static_cast<uint8_t *>(to.data) + carry;
  after.bufferLength = to.bufferLength - carry;
  after.octetLength = &restLength;
  const SQLRETURN rc = ConvertBytes(family, v, after, consumed);
  if (to.octetLength != nullptr)
    *to.octetLength = restLength == SQL_NO_TOTAL ? restLength : carry + restLength;
  return rc;
}

// A NULL cell: -1 in the indicator, or 22002 without an indicator. The
// target stays as it was: applications bind text at its described size,
// which for an unbounded column is gigabytes that a fill would touch.
SQLRETURN NullValue(const ConvTarget &to) {
  if (to.indicator == nullptr) return Fail(to.errorSlot, ERR_INDICATOR_REQUIRED);
  *to.indicator = SQL_NULL_DATA;
  return SQL_SUCCESS;
}

// SQL_C_DEFAULT for a column description (nullptr: none): narrow text for a
// wide column under ODBC 2, else DefaultCType. A bufferLength of 0 receives
// the resolved type's size.
int32_t ResolveDefault(const OdbcStmt *stmt, const ColDesc *desc, ColumnTarget *target) {
  const int32_t sqlType = desc != nullptr ? desc->sqlType : 0;
  const int32_t version = OdbcVersion(stmt);
  const bool wide = sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
  const int32_t cType = version != 3 && wide ? SQL_C_CHAR : DefaultCType(sqlType, version);
  if (target->bufferLength == 0) target->bufferLength = CTypeOctetSize(cType);
  return cType;
}

SQLRETURN Bookmark(OdbcStmt *stmt, uint32_t row, ColumnTarget *target, int32_t *errorSlot) {
  if (target->cType != SQL_C_BINARY && target->cType != SQL_C_UBIGINT)
    return Fail(errorSlot, ERR_BAD_C_TYPE);
  if (target->data == nullptr) return Fail(errorSlot, ERR_BAD_ARGUMENT);
  int32_t bookmark = 0;
  const int32_t r = SCS_BookmarkGet(&stmt->cursorState, row, &bookmark);
  if (r != 0) return Fail(errorSlot, r);
  return GetColumnPutBookmark(bookmark, target, errorSlot);
}

// Fetches a piece for the cell and makes its bytes the view; the agent's
// error, or ERR_NO_DATA when nothing is left.
int32_t NextPiece(OdbcStmt *stmt, int32_t cType, int64_t bufferLength, bool wideColumn) {
  const int32_t r = StmtGetLongDataPiece(stmt, PieceSize(cType, bufferLength, wideColumn));
  if (r == 0) ViewNewPiece(&stmt->getData);
  return r;
}

bool WideColumn(const ColDesc *desc, const ColumnBuffer *col) {
  return BT_IsWide(desc != nullptr ? static_cast<uint32_t>(desc->bufferType) : col->tag);
}

// Continuation of the cell GetDataState names.
SQLRETURN Continue(OdbcStmt *stmt, uint32_t row, ColumnTarget *target, RowBuffer *rows,
                   int32_t *errorSlot) {
  GetDataState *state = &stmt->getData;
  const ColumnBuffer *col = &rows->cols[target->column - 1];
  const bool isLong = col->ind[row] == kRbIndLongAside;
  if (state->cType == 0 || (!isLong && state->remaining == 0 && state->carryLength == 0))
    return SQL_NO_DATA;
  // SQL_C_DEFAULT and SQL_ARD_TYPE stand for the type the cell was started with.
  if (target->cType != state->cType && target->cType != SQL_C_DEFAULT &&
      target->cType != SQL_ARD_TYPE)
    return SQL_NO_DATA;
  const int32_t cType = state->cType;
  if (isLong && state->remaining == 0) {
    uint16_t count = 0;
    const ColDesc *descs = g_links->describeCols(stmt, &count);
    const ColDesc *desc = descs != nullptr && target->column <= count ? &descs[target->column - 1]
                                                                      : nullptr;
    const int32_t r = NextPiece(stmt, cType, target->bufferLength, WideColumn(desc, col));
    if (r != 0) {
      state->cType = 0;
      return r == ERR_NO_DATA ? SQL_NO_DATA : Fail(errorSlot, r);
    }
  }
  if (target->data == nullptr) {
    state->remaining = 0;
    state->cType = 0;
    return Fail(errorSlot, ERR_BAD_ARGUMENT);
  }
  Value v;
  if (isLong) {
    v = PieceValue(state);
  } else {
    v = Value{state->bufferType, static_cast<const uint8_t *>(state->pieceData), state->remaining,
              state->remaining};
  }
  const ConvTarget to = TargetOf(target, cType, errorSlot);
  Family family = PieceFamily(v.tag);
  int64_t consumed = 0;
  const SQLRETURN rc = !isLong && IsTextTarget(cType) && IsTextTag(v.tag)
                           ? ConvertTextCarry(state, family, v, to, &consumed)
                           : ConvertValue(v, true, to, false, &family, &consumed);
  RecordRest(state, rc, cType, family, v, consumed, isLong);
  return rc;
}

// A cell not started before.
SQLRETURN NewCell(OdbcStmt *stmt, uint32_t row, ColumnTarget *target, RowBuffer *rows,
                  int32_t *errorSlot, bool outputMode) {
  if (target->indicator != nullptr) *target->indicator = 0;
  if (row >= static_cast<uint32_t>(rows->rowCount)) {
    if (TRC_On())
      TRC_Printf("GetColumn: row out of range (%d,%d)", static_cast<int>(row), rows->rowCount);
    return Fail(errorSlot, ERR_CURSOR_STATE);
  }
  const ColumnBuffer *col = &rows->cols[target->column - 1];

  // The column's description, and the decimal digits of a timestamp.
  const ColDesc *desc = nullptr;
  uint16_t decimalDigits;
  if (outputMode && stmt->unresolvedKinds != 0) {
    decimalDigits = static_cast<uint16_t>(target->decimalDigits);
  } else {
    uint16_t count = 0;
    const ColDesc *descs = DescribeCols(stmt, &count, errorSlot);
    if (descs == nullptr) return SQL_ERROR;
    if (target->column <= count) desc = &descs[target->column - 1];
    decimalDigits = desc != nullptr ? static_cast<uint16_t>(desc->decimalDigits) : 0;
  }

  // The C type.
  int32_t cType = target->cType;
  int32_t binaryAs = 0;
  const auto resolve = [&]() {
    if (cType == SQL_C_DEFAULT) {
      cType = ResolveDefault(stmt, desc, target);
    } else if (cType == SQL_C_BINARY && desc != nullptr && desc->sqlType == SQL_BIGINT) {
      cType = SQL_C_SBIGINT;
      binaryAs = SQL_C_SBIGINT;
    } else if (cType == SQL_C_BINARY && desc != nullptr && desc->sqlType == SQL_TINYINT) {
      cType = SQL_C_STINYINT;
      binaryAs = SQL_C_STINYINT;
    }
  };
  resolve();

  // The cell becomes the one GetDataState names.
  GetDataState *state = &stmt->getData;
  StmtFreeLongDataPiece(state);
  state->column = target->column;
  state->rowPlusOne = static_cast<uint16_t>(row + 1);
  state->pieceData = nullptr;
  state->bufferType = col->tag;
  state->remaining = 0;
  state->total = 0;
  state->cType = 0;
  state->carryLength = 0;

  // Precision and scale, and SQL_ARD_TYPE, from the record of the ARD (the
  // APD for output parameters).
  int32_t scale = 0;
  int32_t precision = 0;
  if (target->cType == SQL_ARD_TYPE || cType == SQL_C_NUMERIC) {
    OdbcDesc *descriptor = outputMode ? stmt->apd : stmt->ard;
    const uint16_t number = target->descRecord != 0 ? target->descRecord : target->column;
    GetColumnDescFields fields{};
    const bool found = descriptor != nullptr && g_links->descRecord(descriptor, number, &fields) != 0;
    if (target->cType == SQL_ARD_TYPE) {
      if (!found) return Fail(errorSlot, ERR_BAD_DESCRIPTOR_INDEX);
      cType = fields.conciseType;
      resolve();
    }
    if (cType == SQL_C_NUMERIC && found) {
      precision = fields.precision;
      scale = fields.scale;
    }
  }

  // The one target record of the cell, read by every conversion below.
  const ConvTarget to = TargetOf(target, cType, errorSlot, scale, precision, decimalDigits);
  const int16_t indicator = col->ind[row];
  if (indicator == kRbIndNull) return NullValue(to);
  if (desc != nullptr && HasNoGuidOrDateTimeForm(desc->sqlType, cType)) {
    return Fail(errorSlot, ERR_RESTRICTED_TYPE);
  }

  Value v;
  bool isLong = false;
  if (indicator == kRbIndLongAside) {
    isLong = true;
    const int32_t r = NextPiece(stmt, cType, target->bufferLength, WideColumn(desc, col));
    if (r == ERR_NO_DATA)
      return state->total == -1 ? NullValue(to) : SQL_NO_DATA;
    if (r != 0) return Fail(errorSlot, r);
    if (target->data == nullptr) return Fail(errorSlot, ERR_BAD_ARGUMENT);
    v = PieceValue(state);
  } else {
    if (target->data == nullptr) return Fail(errorSlot, ERR_BAD_ARGUMENT);
    if (!HeldValue(col, row, &v)) return Fail(errorSlot, ERR_RESTRICTED_TYPE);
  }
  Family family = PieceFamily(v.tag);
  int64_t consumed = 0;
  const SQLRETURN rc = !isLong && IsTextTarget(cType) && IsTextTag(v.tag)
                           ? ConvertTextCarry(state, family, v, to, &consumed)
                           : ConvertValue(v, isLong, to, binaryAs, &family, &consumed);
  RecordRest(state, rc, cType, family, v, consumed, isLong);
  return rc;
}

SQLRETURN Run(OdbcStmt *stmt, uint32_t row, ColumnTarget *target, RowBuffer *rows,
              int32_t *errorSlot) {
  bool outputMode = false;
  if (*errorSlot == ERR_OUTPUT_PARAMETERS) {
    *errorSlot = 0;
    outputMode = true;
  }
  const uint16_t colCount = rows != nullptr ? rows->colCount : 0;
  if ((target->column == 0 && stmt->cursorState.useBookmarks == 0) || target->column > colCount) {
    if (TRC_On())
      TRC_Printf("GetColumn: col out of range (%d,%d)", static_cast<int>(target->column),
                 static_cast<int>(colCount));
    return Fail(errorSlot, ERR_BAD_COLUMN_NUMBER);
  }
  if (target->column == 0) return Bookmark(stmt, row, target, errorSlot);
  const GetDataState *state = &stmt->getData;
  if (state->column == target->column && state->rowPlusOne != 0 &&
      state->rowPlusOne == row + 1u && row < static_cast<uint32_t>(rows->rowCount))
    return Continue(stmt, row, target, rows, errorSlot);
  return NewCell(stmt, row, target, rows, errorSlot, outputMode);
}

}  // namespace

SQLRETURN GetColumn(OdbcStmt *stmt, uint32_t row, ColumnTarget *target, RowBuffer *rows) {
  int32_t slot = stmt->errorNumber;
  const SQLRETURN rc = Run(stmt, row, target, rows, &slot);
  stmt->errorNumber = slot;
  return rc;
}

int32_t StmtGetLongDataPiece(OdbcStmt *stmt, uint32_t maxLength) {
  GetDataState *state = &stmt->getData;
  StmtFreeLongDataPiece(state);
  state->remaining = 0;
  const AgentOps *ops = stmt->holder != nullptr ? stmt->holder->table : nullptr;
  if (ops == nullptr || ops->DRV_GetData == nullptr) return ERR_NOT_CAPABLE;
  void *data = nullptr;
  int32_t length = 0;
  int32_t type = 0;
  int32_t total = 0;
  const int r = ops->DRV_GetData(stmt->agentStmt, state->column, state->rowPlusOne, maxLength,
                                 &data, &length, &type, &total);
  if (r != 0) {
    heap_Free(data);
    g_links->collectMessages(stmt);
    return r;
  }
  if (BT_IsPointer(static_cast<uint32_t>(type)) && data != nullptr &&
      length < static_cast<int32_t>(sizeof(LongCell))) {
    heap_Free(data);  // a pointer piece without its {length, pointer} pair
    return ERR_GENERAL;
  }
  state->pieceData = data;
  state->remaining = length > 0 ? static_cast<uint32_t>(length) : 0;
  state->bufferType = static_cast<uint32_t>(type);
  state->total = total;
  state->ownsPiece = data != nullptr ? 1 : 0;
  if (length > 0) return 0;
  if (total != 0 && maxLength == 0) return 0;
  return ERR_NO_DATA;
}

void StmtFreeLongDataPiece(GetDataState *state) {
  if (state->ownsPiece == 1 && state->pieceData != nullptr) {
    if (BT_IsPointer(state->bufferType)) {
      LongCell c;
      memcpy(&c, state->pieceData, sizeof c);
      heap_Free(c.ptr);
    }
    heap_Free(state->pieceData);
    state->pieceData = nullptr;
  }
  state->ownsPiece = 0;
}

void GetColumnSetLinks(const GetColumnLinks *links) {
  g_links = links != nullptr ? links : &kBuiltInLinks;
}

SQLRETURN GetColumnPutBookmark(int32_t bookmark, ColumnTarget *target, int32_t *errorSlot) {
  const int64_t value = bookmark;  // sign-extended
  if (target->indicator != nullptr) *target->indicator = 0;
  if (target->cType == SQL_C_UBIGINT) {
    memcpy(target->data, &value, sizeof value);
    if (target->octetLength != nullptr) *target->octetLength = sizeof value;
    return SQL_SUCCESS;
  }
  // Binary: at most bufferLength bytes.
  const ConvTarget to = TargetOf(target, SQL_C_BINARY, errorSlot);
  return OutCopyChar(reinterpret_cast<const char *>(&value), sizeof value, sizeof value, 0, false,
                     true, to);
}
