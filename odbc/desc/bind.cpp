// Column and parameter bindings (see bind.h).
#include "odbc/desc/bind.h"
#include "odbc/core/handle_ops.h"

#include <cstring>

#include "odbc/conv/conv_ctype.h"
#include "odbc/desc/desc.h"
#include "odbc/core/driver_globals.h"
#include "odbc/core/trace.h"
#include "scrs/cursor/cursor_state.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/sqltype_map.h"
#include "util/rowbuf.h"
#include "util/thread.h"

namespace {

constexpr uint16_t kInfoBookmarkPersistence = 82;  // SQL_BOOKMARK_PERSISTENCE
constexpr int64_t kSetParamValueMax = -1;      // SQL_SETPARAM_VALUE_MAX
constexpr int64_t kBookmarkSize = 8;           // octets of a bookmark value

// Decides who frees the piece buffers of a binding. With cn_hasV2DAE equal to 0 the driver does,
// through FreeColumnPieces and FreeParamPieces; otherwise those two do nothing and StmtStoreParam
// keeps the piece fields exactly as its caller filled them.
bool DriverHoldsPieces(const OdbcStmt *stmt) { return stmt->conn->cn_hasV2DAE == 0; }

int32_t OdbcVersionOf(const OdbcStmt *stmt) { return stmt->conn->env->odbcVersion; }

// SQL types that carry fractional seconds: time, timestamp and the interval
// types with a seconds field.
bool CarriesSeconds(int16_t sqlType) {
  switch (sqlType) {
    case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP: case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_DAY_TO_SECOND: case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
      return true;
    default:
      return false;
  }
}

// Element size of a C type for SQLBindParameter: kElementSizeVariable for
// text and binary, the fixed size for the fixed-size types, 0 for a C type
// that is not accepted.
int64_t BindParamElementSize(int16_t cType) {
  // The variable-length test comes first, so CTypeOctetSize is asked only about the other types,
  // and its 0 passes through as the refusal that the callers test for.
  if (CTypeIsVariable(cType)) return kElementSizeVariable;
  return CTypeOctetSize(cType);
}

// Element size of a C type for SQLSetParam: as SQLBindParameter, except that
// SQLSetParam never took SQL_C_NUMERIC (0: not accepted).
int64_t SetParamElementSize(int16_t cType) {
  if (cType == SQL_C_NUMERIC) return 0;
  return BindParamElementSize(cType);
}

// Builds the type record that StmtStoreParam compares with the stored one. It holds no data
// pointers, so binding the same types to another buffer gives an equal record.
ParamSummary SummaryOf(const ParamBinding &b) {
  ParamSummary s{};
  s.sqlType = b.sqlType;
  s.cType = b.cType;
  // Keeps the low 32 bits only: a column size of 0x100000005 becomes 5, and 0xFFFFFFFF becomes -1.
  s.columnSize = static_cast<int32_t>(static_cast<uint32_t>(b.columnSize));
  s.decimalDigits = b.decimalDigits;
  s.paramType = b.paramType;
  return s;
}

// The piece count stays as it was, so the caller must overwrite or free the binding right
// afterwards, as the callers here do.
void FreeColumnPieces(const OdbcStmt *stmt, BoundColumn *b) {
  if (DriverHoldsPieces(stmt)) FreePieceBuffers(&b->pieces, b->pieceCount, &b->pieceLengths);
}

void FreeParamPieces(const OdbcStmt *stmt, ParamBinding *b) {
  if (DriverHoldsPieces(stmt)) FreePieceBuffers(&b->pieces, b->pieceCount, &b->pieceLengths);
}

// Column 0: the agent must keep bookmarks, and the C type must be one of the
// two bookmark types. The question runs inside the connect critical section
// (inside the caller's call lock).
int32_t CheckBookmarkColumn(OdbcStmt *stmt, int16_t cType) {
  // The agent is asked before the C type is looked at, so a wrong type on an agent without
  // persistent bookmarks gives ERR_NOT_CAPABLE, not ERR_BAD_C_TYPE.
  int32_t persistence = 0;
  int32_t error = 0;
  {
    // The inner block ends the lock scope right after the question; the answer is in locals by
    // then and is judged without the lock.
    const LockScope connectSection(&DrvConnectLock);
    CursorState &cs = stmt->cursorState;
    error = SCS_AgentInfoGet(cs.holder, cs.agentConn, kInfoBookmarkPersistence, &persistence,
                             sizeof persistence, nullptr);
  }
  if (error != 0) return error;
  if (persistence == 0) return ERR_NOT_CAPABLE;
  if (cType != SQL_C_VARBOOKMARK && cType != SQL_C_BOOKMARK) return ERR_BAD_C_TYPE;
  return 0;
}

// IPD fields that depend on the SQL type.
void MirrorIpdSizes(DescRecord *ipd, int16_t sqlType, uint64_t columnSize, int16_t decimalDigits) {
  // Which descriptor field receives the column size depends on the type. DECIMAL with size 10 and
  // 2 digits gives precision 10 and scale 2; a timestamp with size 23 and 3 digits gives length 23
  // and precision 3. Types not listed, such as SQL_INTEGER, leave length, precision and scale
  // untouched.
  switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_BINARY: case SQL_VARBINARY:
    case SQL_LONGVARBINARY: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
    case SQL_GUID: case SQL_TYPE_DATE: case SQL_INTERVAL_YEAR: case SQL_INTERVAL_MONTH:
    case SQL_INTERVAL_DAY: case SQL_INTERVAL_HOUR: case SQL_INTERVAL_MINUTE:
    case SQL_INTERVAL_YEAR_TO_MONTH: case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_DAY_TO_MINUTE: case SQL_INTERVAL_HOUR_TO_MINUTE:
      ipd->length = columnSize;
      break;
    case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP: case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_DAY_TO_SECOND: case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
      ipd->length = columnSize;
      ipd->precision = decimalDigits;
      break;
    case SQL_NUMERIC: case SQL_DECIMAL:
      ipd->precision = static_cast<int16_t>(columnSize);
      ipd->scale = decimalDigits;
      break;
    case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      ipd->precision = static_cast<int16_t>(columnSize);
      break;
    default:
      break;
  }
}

// Extends a descriptor to record n when its count is lower; 0 or the error.
int32_t EnsureRecord(OdbcDesc *desc, int32_t n) {
  // Only ever extends: with 5 records, a request for record 3 changes nothing and returns 0.
  return n > desc->recordCount ? DescExtendRecords(desc, n) : 0;
}

// Grows both parameter arrays to hold number, zeroed beyond the old
// entries. 0 or ERR_NO_MEMORY.
int32_t GrowParamArrays(OdbcStmt *stmt, uint16_t number) {
  // Rounds up with nine spare slots so that binding parameters one after the other does not
  // reallocate each time: number 1 gives capacity 10, number 11 gives 20. Number 1020 would give
  // 1029 and is cut to 1024. StmtStoreParam has already refused numbers above kMaxParams, so the
  // cut never goes below number.
  int32_t capacity = number + 9;
  if (capacity > kMaxParams) capacity = kMaxParams;
  auto *bindings = static_cast<ParamBinding *>(heap_Calloc(capacity, sizeof(ParamBinding)));
  auto *summaries = static_cast<ParamSummary *>(heap_Calloc(capacity, sizeof(ParamSummary)));
  // Both arrays must exist before the old ones are touched. If either is missing, the statement
  // keeps its old arrays and capacity, which always describe both arrays together.
  if (bindings == nullptr || summaries == nullptr) {
    heap_Free(bindings);
    heap_Free(summaries);
    return ERR_NO_MEMORY;
  }
  // With capacity 0 there are no old arrays, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (stmt->paramCapacity > 0) {
    // A shallow copy: the piece pointers move to the new array along with the rest. That is why
    // only the old arrays are freed below and not the pieces they refer to.
    std::memcpy(bindings, stmt->paramBindings, stmt->paramCapacity * sizeof(ParamBinding));
    std::memcpy(summaries, stmt->paramSummaries, stmt->paramCapacity * sizeof(ParamSummary));
  }
  // From here on, every ParamBinding pointer obtained earlier from StmtGetParamBinding is stale.
  heap_Free(stmt->paramBindings);
  heap_Free(stmt->paramSummaries);
  stmt->paramBindings = bindings;
  stmt->paramSummaries = summaries;
  stmt->paramCapacity = static_cast<uint16_t>(capacity);
  return 0;
}

// A count of 0 succeeds without writing the outputs, so the callers pass pointers that
// FreePieceBuffers has just set to NULL.
int32_t AllocPieces(uint64_t count, void ***pieces, uint64_t **lengths) {
  if (count == 0) return 0;
  *pieces = static_cast<void **>(heap_Calloc(count, sizeof(void *)));
  *lengths = static_cast<uint64_t *>(heap_Calloc(count, sizeof(uint64_t)));
  // One of the two may have succeeded. Both are released and nulled, so the binding never holds
  // one array without the other.
  if (*pieces == nullptr || *lengths == nullptr) {
    heap_Free(*pieces);
    heap_Free(*lengths);
    *pieces = nullptr;
    *lengths = nullptr;
    return ERR_NO_MEMORY;
  }
  return 0;
}

}  // namespace

// --- Columns -----------------------------------------------------------------

int32_t BindColCore(OdbcStmt *stmt, uint16_t column, int16_t cType, void *data,
                    int64_t bufferLength, int64_t *octetLengthPtr, int64_t *indicatorPtr) {
  // The ARD counts its records in 16 bits: refuse before anything is stored.
  if (column > kMaxBindColumn) return ERR_BAD_COLUMN_NUMBER;
  // The length error is kept rather than returned at once, because for column 0 an error from the
  // bookmark check takes precedence over it.
  int32_t error = 0;
  if (bufferLength < 0) {
    error = ERR_BAD_LENGTH;
  } else if (bufferLength == 0 && column > 0 && cType != SQL_C_DEFAULT) {
    // A length of 0 is replaced by the octet size of the C type, so SQL_C_SLONG gets 4.
    // SQL_C_DEFAULT names no concrete type yet and keeps 0, and column 0 has its own rules below.
    bufferLength = CTypeOctetSize(cType);
  }
  if (column == 0) {
    // For example, SQL_C_VARBOOKMARK with a length of 4 is refused with ERR_BAD_LENGTH, while a
    // length of 16 is kept as given.
    const int32_t bookmarkError = CheckBookmarkColumn(stmt, cType);
    if (bookmarkError != 0) {
      error = bookmarkError;
    } else if (cType == SQL_C_BOOKMARK) {
      bufferLength = kBookmarkSize;  // a fixed-size type: its length is ignored
    } else if (error == 0 && bufferLength < kBookmarkSize) {
      // A variable-length bookmark keeps the application's length, the
      // column-wise stride of its array; a buffer too short for one is refused.
      error = ERR_BAD_LENGTH;
    }
  }
  if (error != 0) return error;

  // The ARD record comes first so that a failure leaves no half binding.
  OdbcDesc *ard = stmt->ard;
  if (const int32_t extendError = EnsureRecord(ard, column); extendError != 0) return extendError;

  // A new binding starts without pieces; StmtAllocColDAEBuffers supplies them later, when data at
  // execution needs them.
  const BoundColumn binding{.column = column,
                            .cType = cType,
                            .decimalDigits = 0,
                            .data = data,
                            .bufferLength = bufferLength,
                            .octetLengthPtr = octetLengthPtr,
                            .indicatorPtr = indicatorPtr,
                            .pieceCount = 0,
                            .pieces = nullptr,
                            .pieceLengths = nullptr};
  // The data pointer alone decides between binding and unbinding; a NULL buffer with a length
  // pointer still removes the column.
  if (data != nullptr) {
    if (StmtBindColumn(stmt, &binding) != 0) return ERR_NO_MEMORY;
  } else {
    StmtUnbindColumn(stmt, column);
  }

  // This step runs for an unbind too, so the record then shows a NULL data pointer and agrees with
  // the list.
  DescRecord *record = DescGetRecord(ard, column);
  if (record != nullptr) {
    record->conciseType = cType;
    record->dataPtr = data;
    record->octetLengthPtr = octetLengthPtr;
    record->indicatorPtr = indicatorPtr;
  }
  return 0;
}

// The list is kept in the order of first binding, not by column number. With 1 and 3 bound,
// binding 2 gives 1, 3, 2, and binding 3 again replaces the middle entry where it stands.
int32_t StmtBindColumn(OdbcStmt *stmt, const BoundColumn *binding) {
  // Allocated before the search, so running out of memory returns with the list untouched, even
  // when the column is already bound.
  auto *node = static_cast<BoundColumnNode *>(heap_Calloc(1, sizeof(BoundColumnNode)));
  if (node == nullptr) return ERR_NO_MEMORY;
  node->binding = *binding;
  // Walks the links rather than the nodes. After the loop, link is the head of an empty list or
  // the last node's next field, and appending is the same store for both.
  BoundColumnNode **link = &stmt->boundCols;
  for (; *link != nullptr; link = &(*link)->next) {
    BoundColumnNode *existing = *link;
    if (existing->binding.column == binding->column) {
      // The old pieces must go before the overwrite, which would lose the only pointers to them.
      // The node prepared above is then not needed and is freed.
      FreeColumnPieces(stmt, &existing->binding);
      existing->binding = *binding;
      heap_Free(node);
      return 0;
    }
  }
  *link = node;
  return 0;
}

void StmtUnbindColumn(OdbcStmt *stmt, uint16_t column) {
  // Going through the link makes removing the first node the same as removing a later one: the
  // link that led to the node is pointed past it before the node is freed.
  for (BoundColumnNode **link = &stmt->boundCols; *link != nullptr; link = &(*link)->next) {
    BoundColumnNode *node = *link;
    if (node->binding.column == column) {
      *link = node->next;
      FreeColumnPieces(stmt, &node->binding);
      heap_Free(node);
      return;
    }
  }
}

BoundColumn *StmtFindBoundCol(uint16_t column, OdbcStmt *stmt) {
  for (BoundColumnNode *node = stmt->boundCols; node != nullptr; node = node->next) {
    // The pointer refers into the list node. Binding other columns does not move it, and
    // re-binding this column changes its contents in place; it becomes invalid once the column is
    // unbound.
    if (node->binding.column == column) return &node->binding;
  }
  return nullptr;
}

void StmtUnbindCols(OdbcStmt *stmt) {
  BoundColumnNode *node = stmt->boundCols;
  // The list is detached first, so the statement never points to a node that is already freed.
  stmt->boundCols = nullptr;
  while (node != nullptr) {
    // The next pointer has to be read before the node is freed.
    BoundColumnNode *next = node->next;
    FreeColumnPieces(stmt, &node->binding);
    heap_Free(node);
    node = next;
  }
  OdbcDesc *ard = stmt->ard;
  if (ard == nullptr || ard->recordCount <= 0) return;
  // The walk starts at record 1, so the bookmark record 0 is not reset. Records are reset while
  // they are still linked, before the truncation drops them.
  for (DescRecord *r = DescGetRecord(ard, 1); r != nullptr; r = r->next) DescResetRecord(r);
  DescTruncateRecords(ard, 0);
  ard->recordCount = 0;
}

// --- Parameters --------------------------------------------------------------

SQLRETURN BindParamCore(OdbcStmt *stmt, uint16_t number, int16_t ioType, int16_t cType,
                        int16_t sqlType, uint64_t columnSize, int16_t decimalDigits, void *data,
                        int64_t bufferLength, int64_t *octetLengthPtr, int64_t *indicatorPtr) {
  // An input value needs either a buffer or an indicator, since the indicator alone can say NULL.
  // A pure output parameter may lack both.
  if (data == nullptr && indicatorPtr == nullptr && ioType != SQL_PARAM_OUTPUT) {
    return DiagFail(stmt, ERR_BAD_ARGUMENT);
  }
  // Negative digits are refused only where they count fractional seconds; a DECIMAL with scale -2
  // passes this test.
  if (decimalDigits < 0 && CarriesSeconds(sqlType)) {
    return DiagFail(stmt, ERR_BAD_SCALE);
  }
  if (cType == SQL_C_DEFAULT) {
    const int32_t version = OdbcVersionOf(stmt);
    // The bounds are the values -10 and -8, so the range holds exactly SQL_WLONGVARCHAR,
    // SQL_WVARCHAR and SQL_WCHAR. Applications that did not ask for ODBC 3 behaviour get these as
    // narrow text.
    if (version != SQL_OV_ODBC3 && sqlType >= SQL_WLONGVARCHAR && sqlType <= SQL_WCHAR) {
      cType = SQL_C_CHAR;
    } else {
      cType = DefaultCType(sqlType, version == SQL_OV_ODBC3 ? 3 : 2);
    }
  }
  // Must follow the resolution of SQL_C_DEFAULT, so that the size belongs to the type that is
  // stored. Text and binary give -3, which passes the test for 0.
  const int64_t elementSize = BindParamElementSize(cType);
  if (elementSize == 0) {
    return DiagFail(stmt, ERR_RESTRICTED_TYPE);
  }

  // A BufferLength of -1 marks the binding as input whatever ioType says; with other lengths
  // ioType is stored.
  const ParamBinding binding{
      .number = number,
      .cType = cType,
      .elementSize = elementSize,
      .sqlType = sqlType,
      .columnSize = columnSize,
      .decimalDigits = decimalDigits,
      .data = data,
      .octetLengthPtr = octetLengthPtr,
      .indicatorPtr = indicatorPtr,
      .bufferLength = bufferLength,
      .paramType = bufferLength == kSetParamValueMax ? static_cast<int16_t>(SQL_PARAM_INPUT) : ioType,
      .pieceCount = 0,
      .pieces = nullptr,
      .pieceLengths = nullptr};
  if (TRC_On()) {
    TRC_Printf("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d cbValueMax=%d",
               static_cast<int>(number), static_cast<int>(cType), static_cast<int>(sqlType),
               static_cast<long>(columnSize), static_cast<int>(decimalDigits),
               static_cast<int>(elementSize), static_cast<int>(bufferLength));
  }

  // Both descriptors first, so that a failure leaves the bindings as they were.
  OdbcDesc *apd = stmt->apd;
  OdbcDesc *ipd = stmt->ipd;
  // A number outside 1 to 1024 must not extend the descriptors. It goes on to StmtStoreParam,
  // which refuses it with ERR_BAD_PARAMETER_NUMBER.
  if (number >= 1 && number <= kMaxParams) {
    int32_t extendError = EnsureRecord(apd, number);
    if (extendError == 0) extendError = EnsureRecord(ipd, number);
    if (extendError != 0) {
      return DiagFail(stmt, extendError);
    }
  }
  // StmtStoreParam has already put its error number on the statement, so none is set here.
  if (StmtStoreParam(stmt, &binding) != SQL_SUCCESS) return SQL_ERROR;

  // Written field by field: setting descriptor fields would re-bind.
  if (DescRecord *a = DescGetRecord(apd, number); a != nullptr) {
    // The APD record shows the resolved C type, not the SQL_C_DEFAULT the application may have
    // passed.
    a->conciseType = cType;
    a->dataPtr = data;
    a->indicatorPtr = indicatorPtr;
    a->octetLengthPtr = octetLengthPtr;
  }
  if (DescRecord *p = DescGetRecord(ipd, number); p != nullptr) {
    p->conciseType = sqlType;
    p->parameterType = ioType;
    MirrorIpdSizes(p, sqlType, columnSize, decimalDigits);
  }
  return SQL_SUCCESS;
}

SQLRETURN StmtStoreParam(OdbcStmt *stmt, const ParamBinding *binding) {
  const uint16_t number = binding->number;
  if (number == 0 || number > kMaxParams) {
    return DiagFail(stmt, ERR_BAD_PARAMETER_NUMBER);
  }
  // The capacity grows only after the range check, which GrowParamArrays relies on.
  if (number > stmt->paramCapacity && GrowParamArrays(stmt, number) != 0) {
    return DiagFail(stmt, ERR_NO_MEMORY);
  }
  // Taken after the growth step, which may have replaced the array. Parameter numbers start at 1,
  // so number 1 is entry 0.
  ParamBinding *slot = &stmt->paramBindings[number - 1];
  ParamBinding copy = *binding;
  // When the driver holds the pieces, those of the earlier binding are freed before the slot is
  // overwritten, and the new binding starts with none, whatever the caller passed in.
  if (DriverHoldsPieces(stmt)) {
    copy.pieceCount = 0;
    copy.pieces = nullptr;
    copy.pieceLengths = nullptr;
    FreeParamPieces(stmt, slot);
  }
  *slot = copy;
  const ParamSummary summary = SummaryOf(copy);
  ParamSummary *held = &stmt->paramSummaries[number - 1];
  // Comparing bytes is the same as comparing fields here, because the record's three 32-bit and
  // two 16-bit fields leave no padding. A new buffer address alone keeps STMT_TYPES_SENT; a column
  // size changed from 10 to 20 clears it.
  if (std::memcmp(held, &summary, sizeof summary) != 0) {
    stmt->flags &= static_cast<uint16_t>(~STMT_TYPES_SENT);
    *held = summary;
  }
  return SQL_SUCCESS;
}

ParamBinding *StmtGetParamBinding(uint16_t number, OdbcStmt *stmt) {
  // Numbers start at 1, so 0 is refused rather than wrapping to an index before the array. The
  // returned pointer holds only until the arrays grow or are reset.
  if (number == 0 || number > stmt->paramCapacity) return nullptr;
  return &stmt->paramBindings[number - 1];
}

void StmtResetParams(OdbcStmt *stmt) {
  // The pieces are reachable only through the bindings, so they are freed before the array is.
  for (uint16_t i = 0; i < stmt->paramCapacity; ++i) FreeParamPieces(stmt, &stmt->paramBindings[i]);
  heap_Free(stmt->paramBindings);
  heap_Free(stmt->paramSummaries);
  stmt->paramBindings = nullptr;
  stmt->paramSummaries = nullptr;
  // With capacity 0, StmtGetParamBinding finds nothing and the next StmtStoreParam allocates new
  // arrays.
  stmt->paramCapacity = 0;
  RowBuffer *rows = stmt->paramRows;
  stmt->paramRows = nullptr;
  // Unless the holder keeps row buffers on the caller's side, the agent took
  // the buffer over when it was handed to it.
  if (rows != nullptr && stmt->holder != nullptr && (stmt->holder->flags & AGH_CALLER_OWNS_ROWS) != 0) {
    // First the buffer's contents, then the RowBuffer object itself, which is a separate heap
    // block.
    RB_Destroy(rows);
    heap_Free(rows);
  }
  // The type records are gone, so types sent earlier no longer describe any binding.
  stmt->flags &= static_cast<uint16_t>(~STMT_TYPES_SENT);
}

// --- Pieces ------------------------------------------------------------------

void FreePieceBuffers(void ***pieces, uint64_t count, uint64_t **pieceLengths) {
  // The count is used only when the piece array exists, so a binding without pieces may be passed
  // with any count. The count goes in by value; callers that keep the binding must set it to 0
  // themselves.
  if (*pieces != nullptr) {
    for (uint64_t i = 0; i < count; ++i) heap_Free((*pieces)[i]);
    heap_Free(*pieces);
  }
  heap_Free(*pieceLengths);
  *pieces = nullptr;
  *pieceLengths = nullptr;
}

// Works on every slot up to the capacity, bound or not: capacity 10 and a paramset of 3 rows give
// ten pairs of arrays with 3 entries each. After a failure, the earlier slots have new arrays, the
// failing one has none, and the later ones still have their old ones.
int32_t StmtAllocParamDAEBuffers(OdbcStmt *stmt) {
  const uint64_t rows = stmt->paramsetSize;
  for (uint16_t i = 0; i < stmt->paramCapacity; ++i) {
    ParamBinding *b = &stmt->paramBindings[i];
    FreePieceBuffers(&b->pieces, b->pieceCount, &b->pieceLengths);
    // Set before the allocation, so that a failure leaves a count of 0 beside the NULL pointers.
    // The real count is stored only once both arrays exist.
    b->pieceCount = 0;
    if (AllocPieces(rows, &b->pieces, &b->pieceLengths) != 0) return ERR_NO_MEMORY;
    b->pieceCount = rows;
  }
  return 0;
}

int32_t StmtAllocColDAEBuffers(OdbcStmt *stmt) {
  const CursorState &cs = stmt->cursorState;
  // A rowset size of 0 or below counts as 0, because the cast would turn a negative one into a
  // huge row count.
  const uint32_t rowsetSize = cs.rowsetSize > 0 ? static_cast<uint32_t>(cs.rowsetSize) : 0;
  // The larger value gives the SetPos row an entry even beyond the rowset: rowset size 1 with row
  // 5 gives 5 entries, rowset size 10 with row 0 gives 10. If both are 0, the columns end up
  // without arrays and the call still succeeds.
  const uint32_t rows = rowsetSize > cs.setPosRow ? rowsetSize : cs.setPosRow;
  for (BoundColumnNode *node = stmt->boundCols; node != nullptr; node = node->next) {
    BoundColumn *b = &node->binding;
    FreePieceBuffers(&b->pieces, b->pieceCount, &b->pieceLengths);
    b->pieceCount = 0;
    if (AllocPieces(rows, &b->pieces, &b->pieceLengths) != 0) return ERR_NO_MEMORY;
    b->pieceCount = rows;
  }
  return 0;
}

// --- Parameter arrays --------------------------------------------------------

int32_t StmtSetParamArray(OdbcStmt *stmt, uint64_t rows, uint64_t *processed) {
  // Neither outcome of this test changes the statement: a size of 1 is accepted as what such an
  // agent does anyway.
  if (stmt->conn->cn_hasParamOp == 0) return rows == 1 ? 0 : ERR_NOT_SUPPORTED;
  // The size is kept in 32 bits: a larger one would wrap to a wrong size.
  if (rows == 0 || rows > UINT32_MAX) return ERR_BAD_ROW_VALUE;
  // Reached only with a valid size, so a refused call keeps the earlier size and pointer.
  stmt->paramsetSize = rows;
  stmt->paramsProcessed = processed;
  return 0;
}

// --- Handlers ----------------------------------------------------------------

SQLRETURN DoBindCol(OdbcStmt *stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER data,
                    SQLLEN bufferLength, SQLLEN *strLenOrInd) {
  if (StmtRefuseWhileDataPending(stmt)) return SQL_ERROR;
  // SQLBindCol has a single pointer for length and indicator, so it is passed for both; the core
  // keeps them apart for descriptor records, where they can differ.
  const int32_t error =
      BindColCore(stmt, column, cType, data, bufferLength, strLenOrInd, strLenOrInd);
  // BindColCore only returns its error number, so it is recorded on the statement here;
  // BindParamCore does that itself.
  if (error == 0) return SQL_SUCCESS;
  return DiagFail(stmt, error);
}

SQLRETURN DoBindParameter(OdbcStmt *stmt, SQLUSMALLINT number, SQLSMALLINT ioType,
                          SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                          SQLSMALLINT decimalDigits, SQLPOINTER data, SQLLEN bufferLength,
                          SQLLEN *strLenOrInd) {
  if (StmtRefuseWhileDataPending(stmt)) return SQL_ERROR;
  // A type ODBC does not define is refused here (HY004), not at execute.
  if (!sqlt_IsOdbcType(sqlType)) {
    stmt->errorNumber = ERR_BAD_SQL_TYPE;
    return SQL_ERROR;
  }
  return BindParamCore(stmt, number, ioType, cType, sqlType, columnSize, decimalDigits, data,
                       bufferLength, strLenOrInd, strLenOrInd);
}

SQLRETURN DoSetParam(OdbcStmt *stmt, SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType,
                     SQLULEN precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN *strLenOrInd) {
  // Unlike DoBindParameter, this handler stores the binding directly and leaves the APD and IPD
  // records as they are.
  if (StmtRefuseWhileDataPending(stmt)) return SQL_ERROR;
  // The parameter is always input here, so there is no exception for output as in BindParamCore.
  if (data == nullptr && strLenOrInd == nullptr) {
    return DiagFail(stmt, ERR_BAD_ARGUMENT);
  }
  // Refused for every SQL type, where BindParamCore refuses a negative scale only for types with
  // seconds.
  if (scale < 0) {
    return DiagFail(stmt, ERR_BAD_SCALE);
  }
  if (cType == SQL_C_DEFAULT) {
    cType = DefaultCType(sqlType, OdbcVersionOf(stmt) == SQL_OV_ODBC3 ? 3 : 2);
  }
  // SQL_C_NUMERIC gives 0 here and ends in ERR_RESTRICTED_TYPE, though BindParamCore does not
  // single it out.
  const int64_t elementSize = SetParamElementSize(cType);
  if (elementSize == 0) {
    return DiagFail(stmt, ERR_RESTRICTED_TYPE);
  }
  const ParamBinding binding{.number = number,
                             .cType = cType,
                             .elementSize = elementSize,
                             .sqlType = sqlType,
                             .columnSize = precision,
                             .decimalDigits = scale,
                             .data = data,
                             .octetLengthPtr = strLenOrInd,
                             .indicatorPtr = strLenOrInd,
                             .bufferLength = 0,
                             .paramType = SQL_PARAM_INPUT,
                             .pieceCount = 0,
                             .pieces = nullptr,
                             .pieceLengths = nullptr};
  if (TRC_On()) {
    TRC_Printf("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d", static_cast<int>(number),
               static_cast<int>(cType), static_cast<int>(sqlType), static_cast<long>(precision),
               static_cast<int>(scale), static_cast<int>(elementSize));
  }
  // The parameter number is checked only in this call, so a number out of range still appears in
  // the trace line above.
  return StmtStoreParam(stmt, &binding);
}
