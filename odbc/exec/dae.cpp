// SQLParamData and SQLPutData (see dae.h).
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "odbc/desc/bind.h"
#include "odbc/conv/conv_ctype.h"
#include "odbc/conv/conv_param.h"
#include "odbc/conv/conv_utf8.h"
#include "odbc/exec/dae.h"
#include "odbc/exec/execute.h"
#include "odbc/exec/setpos.h"
#include "odbc/core/handle_ops.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/ctype_table.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// Sent to DRV_PutData as the null argument for a NULL value, together with a null piece and size
// 0; a real value sends 0 there, so an empty piece and NULL stay apart.
constexpr int kNullMarker = 0xFFFF;

// The result is in bytes for both types: wstr_Len counts 16-bit units, so three wide characters of
// one unit each give 6.
int64_t TextLength(const void *data, int16_t cType) {
  // SQLPutData gives no buffer length: SQL_NTS text ends only at its NUL.
  if (cType == SQL_C_WCHAR) return 2 * wstr_Len(data, kWstrUnbounded);
  return static_cast<int64_t>(strlen(static_cast<const char *>(data)));
}

// The two LAST states count as column states too: the state moves to LAST when the final column is
// handed out, before its data has arrived.
bool IsColumnState(int16_t state) {
  return state == DAE_SETPOS || state == DAE_BULK || state == DAE_SETPOS_LAST || state == DAE_BULK_LAST;
}

// The columns a bulk update scans (heap), or NULL for SetPos.
uint16_t *ScanColumns(OdbcStmt *stmt, uint16_t *count) {
  *count = 0;
  const int16_t state = stmt->daeState;
  // For SetPos the list stays NULL with a count of 0, and StmtNextDAEColumn is called with just
  // that. For a bulk state the caller owns the list and frees it after each scan step.
  if (state != DAE_BULK && state != DAE_BULK_LAST) return nullptr;
  uint16_t *columns = nullptr;
  if (StmtUpdatableColumns(stmt, &columns, count) != 0) return nullptr;
  return columns;
}

// The bound column a back end's SetPos item names: entry item of the
// travelling columns, found by its number.
BoundColumn *BackendColumn(OdbcStmt *stmt, uint16_t item) {
  const int32_t size = stmt->cursorState.rowsetSize > 0 ? stmt->cursorState.rowsetSize : 1;
  // setPosRow counts from 1, and 0 means the whole rowset. Row 3 asks for the travelling columns
  // of the one row at index 2; row 0 asks for those of all rows from index 0. The item number is a
  // position in that list and not a column number, so the list has to be built for the same rows
  // the operation covers.
  const uint32_t row = stmt->cursorState.setPosRow;
  uint16_t *columns = nullptr;
  uint16_t count = 0;
  if (StmtTravellingColumns(stmt, row == 0 ? 0 : row - 1, row == 0 ? static_cast<uint32_t>(size) : 1, row == 0,
                            &columns, &count) != 0) {
    return nullptr;
  }
  // An item beyond the list gives NULL, which the caller reports as ERR_GENERAL. The list holds
  // column numbers only, so it can be freed while the binding found through it stays in use.
  BoundColumn *b = item < count ? StmtFindBoundCol(columns[item], stmt) : nullptr;
  heap_Free(columns);
  return b;
}

// ODBC 2 and ODBC 3 use different codes for the date-time types (11 and 93 for a timestamp), and
// an application may bind with either, so these tests take both.
bool IsTimestampType(int32_t t) { return t == SQL_TIMESTAMP || t == SQL_TYPE_TIMESTAMP; }
bool IsTimeType(int32_t t) { return t == SQL_TIME || t == SQL_TYPE_TIME; }
bool IsDateType(int32_t t) { return t == SQL_DATE || t == SQL_TYPE_DATE; }
bool IsBinaryType(int32_t t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }

// The piece a back end receives for one value: 0, ERR_NO_MEMORY, or
// ERR_BAD_CAST_VALUE for text to a binary type that is not hexadecimal
// (nothing is then made); *piece is heap.
int32_t BackendPiece(int16_t cType, int32_t sqlType, const void *data, int64_t length, void **piece,
                     uint32_t *size, uint32_t *tag) {
  // source starts at the caller's data and is moved to scratch where the value must be converted
  // first; the common tail then copies n bytes from it to the heap. A branch that converts also
  // replaces *tag, while the others keep the tag the caller took from the C type.
  const auto *bytes = static_cast<const uint8_t *>(data);
  uint8_t scratch[CONV_NUMERIC_TEXT_SIZE + 8] = {};
  const uint8_t *source = bytes;
  uint64_t n = 0;
  if (cType == SQL_C_CHAR && (IsTimestampType(sqlType) || IsTimeType(sqlType) || IsDateType(sqlType))) {
    *tag = IsTimestampType(sqlType) ? BT_TIMESTAMP : IsTimeType(sqlType) ? BT_TIME : BT_DATE;
    // The structure has a fixed size whatever the length of the text: 16 bytes for a timestamp, 6
    // for a date or a time.
    n = *tag == BT_TIMESTAMP ? 16 : 6;
    CharToDateTime(scratch, reinterpret_cast<const char *>(bytes), length, nullptr, sqlType);
    source = scratch;
  } else if (cType == SQL_C_CHAR && IsBinaryType(sqlType)) {
    *tag = BT_FIXBIN;
    // Two digits make one byte, so the text 0A1B of length 4 becomes a piece of 2 bytes. This
    // branch decodes straight into its own heap block and returns, because the result can be
    // longer than scratch.
    n = static_cast<uint64_t>(length / 2);
    void *out = heap_Malloc(n > 0 ? n : 1);
    if (out == nullptr) return ERR_NO_MEMORY;
    if (!HexToBinary(static_cast<unsigned char *>(out), bytes, length, false)) {
      heap_Free(out);
      return ERR_BAD_CAST_VALUE;
    }
    *piece = out;
    *size = static_cast<uint32_t>(n);
    return 0;
  } else if (CTypeIsVariable(cType)) {
    n = static_cast<uint64_t>(length);
  } else if (cType == SQL_C_SBIGINT || cType == SQL_C_UBIGINT) {
    *tag = BT_FIXCHAR;
    // The value is copied out and not read through a cast pointer, since the application's buffer
    // need not be aligned for a 64-bit integer.
    uint64_t bits;
    memcpy(&bits, bytes, sizeof bits);
    char text[40];
    if (cType == SQL_C_SBIGINT) {
      // The digits are left-justified and padded with blanks to 31 characters, which with the
      // terminator fills the 32 bytes copied below. The longest 64-bit value has 20 characters, so
      // the width never varies: -42 is three characters, 28 blanks and a NUL.
      snprintf(text, sizeof text, "%-*" PRId64, 31, static_cast<int64_t>(bits));
    } else {
      snprintf(text, sizeof text, "%-*" PRIu64, 31, bits);
    }
    memcpy(scratch, text, 32);
    source = scratch;
    n = 32;
  } else if (cType == SQL_C_NUMERIC) {
    // Exact decimal text: a double would lose digits.
    *tag = BT_FIXCHAR;
    SQL_NUMERIC_STRUCT numeric;
    memcpy(&numeric, bytes, sizeof numeric);
    n = static_cast<uint64_t>(NumericToText(&numeric, reinterpret_cast<char *>(scratch), sizeof scratch));
    source = scratch;
  } else {
    // The table's size wins over the length the application gave; the length counts only for a C
    // type with no size in the table.
    const int64_t octets = CTypeOctetSize(cType);
    n = octets > 0 ? static_cast<uint64_t>(octets) : static_cast<uint64_t>(length);
  }
  // An empty value still gets a block of one byte, so a null pointer from the allocator can only
  // mean that memory ran out.
  void *out = heap_Malloc(n > 0 ? n : 1);
  if (out == nullptr) return ERR_NO_MEMORY;
  if (n > 0) memcpy(out, source, n);
  *piece = out;
  *size = static_cast<uint32_t>(n);
  return 0;
}

// Bytes allocated for a row's piece of held bytes: at least 64, then the
// next power of two. The capacity is a function of the length alone, so the
// piece needs no field of its own: a block is grown only when an append
// crosses a power of two, and a value sent in n pieces costs O(log n)
// re-allocations and O(length) copying instead of one of each per piece.
uint64_t PieceCapacity(uint64_t length) {
  constexpr uint64_t kSmallest = 64;
  if (length <= kSmallest) return kSmallest;
  // Doubling has to stop before it wraps: for a length above 2^63 the capacity would overflow to 0
  // and the loop would never end.
  if (length > (uint64_t{1} << 62)) return length;  // the heap refuses it anyway
  // Lengths up to 64 give 64, 65 gives 128 and 1000 gives 1024. AppendPiece compares the
  // capacities of the old and the new length to decide whether to grow, so every block stored as a
  // piece must have been allocated with this function's result.
  uint64_t capacity = kSmallest;
  while (capacity < length) capacity *= 2;
  return capacity;
}

}  // namespace

// --- Pieces ------------------------------------------------------------------------------

int32_t AppendPiece(void **pieces, uint64_t *pieceLengths, uint64_t pieceCount, uint64_t row, int16_t cType,
                    const void *data, int64_t length) {
  if (data == nullptr) return ERR_BAD_ARGUMENT;
  if (length < 0 && length != SQL_NTS && length != SQL_NULL_DATA) return ERR_BAD_ARGUMENT;
  if (pieces == nullptr || pieceLengths == nullptr || row >= pieceCount) return ERR_GENERAL;
  // NULL drops whatever was collected for the row. A null piece pointer is what marks the value as
  // NULL; data put after it starts a new value from length 0.
  if (length == SQL_NULL_DATA) {
    heap_Free(pieces[row]);
    pieces[row] = nullptr;
    pieceLengths[row] = 0;
    return 0;
  }
  const int64_t fixed = CTypeIsVariable(cType) ? 0 : CTypeOctetSize(cType);
  // A second call for a fixed-size value replaces the first and does not append. The new block is
  // made before the old one is freed, so a failed allocation leaves the row as it was.
  if (fixed > 0) {
    // A fixed-size value is its octet size, whatever the length says.
    void *value = heap_Malloc(static_cast<size_t>(PieceCapacity(static_cast<uint64_t>(fixed))));
    if (value == nullptr) return ERR_NO_MEMORY;
    memcpy(value, data, static_cast<size_t>(fixed));
    heap_Free(pieces[row]);
    pieces[row] = value;
    pieceLengths[row] = static_cast<uint64_t>(fixed);
    return 0;
  }
  if (length == SQL_NTS) length = TextLength(data, cType);
  const uint64_t held = pieces[row] != nullptr ? pieceLengths[row] : 0;
  const uint64_t total = held + static_cast<uint64_t>(length);
  void *grown = pieces[row];
  // With 60 bytes held, 10 more make 70 and the capacity goes from 64 to 128, so the block grows;
  // 3 more would fit in place. The null test is needed on its own because nothing held also has
  // capacity 64. It also gives a zero-length piece a block, which keeps an empty string distinct
  // from NULL.
  if (grown == nullptr || PieceCapacity(total) > PieceCapacity(held)) {
    grown = heap_Realloc(pieces[row], static_cast<size_t>(PieceCapacity(total)));
    if (grown == nullptr) return ERR_NO_MEMORY;
  }
  if (length > 0) memcpy(static_cast<uint8_t *>(grown) + held, data, static_cast<size_t>(length));
  // The row's pointer and length change only here, after the copy, so they always describe the
  // same block.
  pieces[row] = grown;
  pieceLengths[row] = total;
  return 0;
}

int32_t WideDataToNarrow(void **piece, uint32_t *size, uint32_t *type) {
  // Works on a piece that BackendPiece made, replacing it with a new UTF-8 block and changing the
  // tag and size to match. Pieces with other tags pass through untouched.
  if (*type != BT_FIXWCHAR) return 0;
  *type = BT_FIXCHAR;
  const auto *units = static_cast<const uint16_t *>(*piece);
  const int64_t count = *size / 2;
  uint64_t bytes = 0;
  // The first pass only measures, because UTF-8 can be longer than the UTF-16 it comes from: a
  // euro sign is 2 bytes before and 3 after. The decoder returns the units it used, two for a
  // surrogate pair. The second pass must decode in the same way, or it would write past the
  // measured size.
  for (int64_t i = 0; i < count;) {
    uint32_t cp;
    i += ConvUtf16Decode(units + i, count - i, &cp);
    bytes += static_cast<uint64_t>(ConvUtf8Size(cp));
  }
  auto *out = static_cast<unsigned char *>(heap_Malloc(bytes > 0 ? bytes : 1));
  if (out == nullptr) {
    // The source is freed and cleared on failure too, so the caller can return the error without
    // freeing anything.
    heap_Free(*piece);
    *piece = nullptr;
    return ERR_NO_MEMORY;
  }
  uint64_t at = 0;
  for (int64_t i = 0; i < count;) {
    uint32_t cp;
    i += ConvUtf16Decode(units + i, count - i, &cp);
    at += static_cast<uint64_t>(ConvUtf8Encode(cp, out + at));
  }
  heap_Free(*piece);
  *piece = out;
  *size = static_cast<uint32_t>(bytes);
  return 0;
}

// --- Driver-collected variant --------------------------------------------------------------

SQLRETURN StmtNextParamNeedingData(OdbcStmt *stmt, void **token) {
  // The row is copied before the scan below moves on, so that SQLPutData stores into the row of
  // the value being asked for and not that of the one after it.
  stmt->daeCurrentRow = stmt->daeParamsetRow;
  if (stmt->paramsProcessed != nullptr) *stmt->paramsProcessed = uint64_t{stmt->daeParamsetRow} + 1;
  // Reached on the call after the last value was handed out: its data is now complete, and the
  // statement runs with the collected pieces.
  if (stmt->daeState == DAE_EXECUTE_LAST) return StmtExecuteParams(stmt);
  // daeScanIndex already points at the next withheld parameter, found by the call before. This one
  // is handed out, and the scan resumes one past it.
  stmt->daeCurrentItem = stmt->daeScanIndex;
  stmt->daeScanIndex = static_cast<int16_t>(stmt->daeScanIndex + 1);
  ParamBinding *b = &stmt->paramBindings[stmt->daeCurrentItem];
  if (b->pieces != nullptr && stmt->daeCurrentRow < b->pieceCount) {
    // A piece left from an earlier execution must go first, since AppendPiece would add to it. If
    // the application then puts no data, the missing piece reads as NULL.
    heap_Free(b->pieces[stmt->daeCurrentRow]);
    b->pieces[stmt->daeCurrentRow] = nullptr;
    b->pieceLengths[stmt->daeCurrentRow] = 0;
  }
  if (token != nullptr) *token = b->data;
  // Looks one value ahead: when none is left the state becomes LAST now, while this value is still
  // returned with SQL_NEED_DATA.
  if (StmtNextDAEParam(stmt) == 0) stmt->daeState = DAE_EXECUTE_LAST;
  return SQL_NEED_DATA;
}

SQLRETURN StmtNextColNeedingData(OdbcStmt *stmt, void **token) {
  stmt->daeCurrentRow = stmt->daeParamsetRow;
  // When all columns have their data, the operation is entered again with the row and operation
  // saved when it began; daeState is still the LAST value at that point.
  if (stmt->daeState == DAE_SETPOS_LAST) {
    return StmtSetPos(stmt, static_cast<int32_t>(stmt->cursorState.setPosRow), stmt->cursorState.setPosOperation);
  }
  if (stmt->daeState == DAE_BULK_LAST) return StmtBulkOperations(stmt, stmt->bulkOperation);
  stmt->daeCurrentItem = stmt->daeScanIndex;
  stmt->daeScanIndex = static_cast<int16_t>(stmt->daeScanIndex + 1);
  BoundColumn *b = StmtBoundColAt(stmt, stmt->daeCurrentItem);
  if (b == nullptr) return DiagFail(stmt, ERR_GENERAL);
  const uint32_t row = stmt->daeCurrentRow;
  if (b->pieces != nullptr && row < b->pieceCount) {
    heap_Free(b->pieces[row]);
    b->pieces[row] = nullptr;
    b->pieceLengths[row] = 0;
  }
  // The token is the value address for this row, with the binding's offset and stride applied, so
  // each row of a rowset gives its own.
  if (token != nullptr) *token = BoundColAddresses(stmt, b, row).value;
  uint16_t count = 0;
  uint16_t *columns = ScanColumns(stmt, &count);
  const bool more = StmtNextDAEColumn(stmt, columns, count) != 0;
  heap_Free(columns);
  // The state must be read before it is replaced: a bulk operation ends in its own LAST state,
  // which decides which operation the next call resumes.
  if (!more) stmt->daeState = stmt->daeState == DAE_BULK ? DAE_BULK_LAST : DAE_SETPOS_LAST;
  return SQL_NEED_DATA;
}

// Each SQLParamData call closes the value before it and names the next one, until a call finds the
// LAST state and runs the operation. The state alone decides whether parameters or bound columns
// are walked.
SQLRETURN StmtParamDataNext(OdbcStmt *stmt, void **token) {
  const int16_t state = stmt->daeState;
  if (state == DAE_NONE) return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
  if (state == DAE_EXECUTE || state == DAE_EXECUTE_LAST) return StmtNextParamNeedingData(stmt, token);
  if (IsColumnState(state)) return StmtNextColNeedingData(stmt, token);
  return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
}

SQLRETURN StmtPutDataLocal(OdbcStmt *stmt, const void *data, int64_t length) {
  const int16_t state = stmt->daeState;
  if (state == DAE_NONE) return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
  int32_t rc = 0;
  const uint32_t row = stmt->daeCurrentRow;
  // LAST is accepted here because it is set when the final value is handed out, before its pieces
  // are put; refusing it would lose the last value of each execution.
  if (state == DAE_EXECUTE || state == DAE_EXECUTE_LAST) {
    if (stmt->daeCurrentItem < 0 || stmt->daeCurrentItem >= stmt->paramCapacity) return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
    ParamBinding *b = &stmt->paramBindings[stmt->daeCurrentItem];
    rc = AppendPiece(b->pieces, b->pieceLengths, b->pieceCount, row, b->cType, data, length);
  } else if (IsColumnState(state)) {
    BoundColumn *b = StmtBoundColAt(stmt, stmt->daeCurrentItem);
    if (b == nullptr) return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
    // The C type is resolved through the statement, where a parameter's is taken from its binding
    // as it stands; it decides whether pieces append or replace.
    rc = AppendPiece(b->pieces, b->pieceLengths, b->pieceCount, row, BoundColCType(stmt, b), data, length);
  } else {
    return SQL_SUCCESS;
  }
  return rc == 0 ? SQL_SUCCESS : DiagFail(stmt, rc);
}

// --- Back-end variant -----------------------------------------------------------------------

SQLRETURN StmtParamDataBackend(OdbcStmt *stmt, void **token) {
  const int16_t state = stmt->daeState;
  if (state == DAE_NONE) return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
  const AgentOps *ops = stmt->holder != nullptr ? stmt->holder->table : nullptr;
  uint16_t item = 0;
  int32_t row = 0;
  void *statuses = nullptr;
  const int32_t answer = ops != nullptr && ops->DRV_ParamData != nullptr
                             ? ops->DRV_ParamData(stmt->agentStmt, &item, &row, &statuses, 0)
                             : ERR_NOT_CAPABLE;
  // The array the agent returns becomes the statement's, and the one held before is freed here.
  if (statuses != nullptr) {
    heap_Free(stmt->setPosStatuses);
    stmt->setPosStatuses = static_cast<uint16_t *>(statuses);
  }
  if (stmt->paramsProcessed != nullptr && row >= 0) *stmt->paramsProcessed = static_cast<uint64_t>(row) + 1;
  stmt->daeAgentParam = item;
  // The agent keeps its own place among the withheld values, so this variant does no scan: it
  // turns the item and row of the answer into the binding whose token the application gets.
  if (answer == ERR_AGENT_NEEDS_DATA) {
    if (state == DAE_EXECUTE) {
      if (item >= stmt->paramCapacity) return DiagFail(stmt, ERR_GENERAL);
      stmt->daeCurrentRow = static_cast<uint32_t>(row);
      if (token != nullptr) *token = stmt->paramBindings[item].data;
      return SQL_NEED_DATA;
    }
    if (state == DAE_SETPOS) {
      // The agent counts rows from the first one it was sent, so for a single-row operation on row
      // 3 its row 0 becomes rowset index 2. With setPosRow 0 the whole rowset was sent and the
      // numbers already agree.
      if (stmt->cursorState.setPosRow > 0) row += static_cast<int32_t>(stmt->cursorState.setPosRow) - 1;
      BoundColumn *b = BackendColumn(stmt, item);
      if (b == nullptr || row < 0) return DiagFail(stmt, ERR_GENERAL);
      // Here daeCurrentItem holds a column number, which StmtPutDataBackend looks up with
      // StmtFindBoundCol; the driver-collected variant stores a position for StmtBoundColAt in the
      // same field.
      stmt->daeCurrentItem = static_cast<int16_t>(b->column);
      stmt->daeCurrentRow = static_cast<uint32_t>(row);
      if (token != nullptr) *token = BoundColAddresses(stmt, b, stmt->daeCurrentRow).value;
      return SQL_NEED_DATA;
    }
    return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
  }
  // Any other answer, success included, ends the exchange. It is left in errorNumber before the
  // finishing step is called with the statement.
  stmt->errorNumber = answer;
  if (state == DAE_EXECUTE) {
    stmt->daeState = DAE_NONE;
    const int32_t sent = stmt->paramRows != nullptr ? stmt->paramRows->rowCount : 0;
    return StmtExecuteFinish(stmt, sent);
  }
  if (state == DAE_SETPOS) return StmtSetPosComplete(stmt);
  return SQL_ERROR;
}

SQLRETURN StmtPutDataBackend(OdbcStmt *stmt, const void *data, int64_t length) {
  const int16_t state = stmt->daeState;
  if (state == DAE_NONE) return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
  if (state != DAE_EXECUTE && state != DAE_SETPOS) return SQL_SUCCESS;
  if (data == nullptr) return DiagFail(stmt, ERR_BAD_ARGUMENT);
  if (length < 0 && length != SQL_DEFAULT_PARAM && length != SQL_NTS && length != SQL_NULL_DATA) {
    return DiagFail(stmt, ERR_BAD_ARGUMENT);
  }
  int16_t cType = SQL_C_CHAR;
  int32_t sqlType = 0;
  if (state == DAE_EXECUTE) {
    if (stmt->daeAgentParam < 0 || stmt->daeAgentParam >= stmt->paramCapacity) return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
    const ParamBinding *b = &stmt->paramBindings[stmt->daeAgentParam];
    cType = b->cType;
    sqlType = b->sqlType;
  } else {
    BoundColumn *b = StmtFindBoundCol(static_cast<uint16_t>(stmt->daeCurrentItem), stmt);
    if (b == nullptr) return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
    cType = BoundColCType(stmt, b);
  }
  uint32_t width = 0;
  // The tag and width come from the C type first; BackendPiece and WideDataToNarrow change the tag
  // when they change the form of the value. A NULL goes out with the tag unchanged.
  uint32_t tag = CTypeCell(cType, &width);
  if (length == SQL_DEFAULT_PARAM) return DiagFail(stmt, ERR_NOT_CAPABLE);
  int nullMarker = 0;
  void *piece = nullptr;
  uint32_t size = 0;
  if (length == SQL_NULL_DATA) {
    nullMarker = kNullMarker;
  } else {
    // SQL_NTS on a fixed-size type has no terminator to look for, so the cell width stands in as
    // its length.
    if (length == SQL_NTS) length = CTypeIsVariable(cType) ? TextLength(data, cType) : width;
    if (const int32_t rc = BackendPiece(cType, sqlType, data, length, &piece, &size, &tag); rc != 0) {
      return DiagFail(stmt, rc);
    }
    // The recoding comes after the piece is built because it works on the heap copy; the
    // application's buffer is never changed.
    if (stmt->conn->narrowDaeText != 0) {
      if (const int32_t rc = WideDataToNarrow(&piece, &size, &tag); rc != 0) return DiagFail(stmt, rc);
    }
  }
  const AgentOps *ops = stmt->holder != nullptr ? stmt->holder->table : nullptr;
  const int32_t answer = ops != nullptr && ops->DRV_PutData != nullptr
                             ? ops->DRV_PutData(stmt->agentStmt, static_cast<int>(tag), nullMarker, piece, size)
                             : ERR_NOT_CAPABLE;
  // The piece belongs to this call and is freed whatever the agent answered; each SQLPutData
  // builds and sends its own, and nothing is collected in the binding.
  heap_Free(piece);
  return answer == 0 ? SQL_SUCCESS : DiagFail(stmt, answer);
}

// --- Handlers --------------------------------------------------------------------------------

SQLRETURN DoParamData(OdbcStmt *stmt, SQLPOINTER *token) {
  // SQLParamData and SQLPutData must choose by the same flag, because the two variants track the
  // current value in different fields and number it differently.
  if (stmt->conn->cn_hasV2DAE != 0) return StmtParamDataBackend(stmt, token);
  return StmtParamDataNext(stmt, token);
}

SQLRETURN DoPutData(OdbcStmt *stmt, SQLPOINTER data, SQLLEN length) {
  if (stmt->conn->cn_hasV2DAE != 0) return StmtPutDataBackend(stmt, data, length);
  return StmtPutDataLocal(stmt, data, length);
}
