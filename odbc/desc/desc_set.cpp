// Writing descriptor header fields and applying a descriptor to a statement
// (see desc_set.h).
#include "odbc/desc/desc_set.h"

#include <sqlext.h>

#include <cstring>

#include "odbc/desc/bind.h"
#include "odbc/core/handle_ops.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/desc_get.h"
#include "odbc/core/trace.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

// The IPD record's column size and decimal digits for a re-bind: the exact
// inverse of the IPD mirror of a parameter binding, so that a bind, an apply
// and a re-bind keep the parameter's size and digits.
uint64_t ColumnSizeOf(const DescRecord *ipd) {
  switch (ipd->conciseType) {
    case 1: case 12: case -1: case -2: case -3: case -4: case -8: case -9: case -10: case -11:
    case 91: case 92: case 93:
      return ipd->length;
    default:
      if (ipd->conciseType >= 101 && ipd->conciseType <= 113) return ipd->length;
      return static_cast<uint64_t>(static_cast<int64_t>(ipd->precision));
  }
}
int16_t DecimalDigitsOf(const DescRecord *ipd) {
  switch (ipd->conciseType) {
    case 2: case 3: return ipd->scale;
    case 92: case 93: case 106: case 110: case 112: case 113: return ipd->precision;
    default: return 0;
  }
}


template <typename T>
T *AsPointer(uint64_t value) {
  return reinterpret_cast<T *>(static_cast<uintptr_t>(value));
}

// The read-only fields: writing one is refused before anything else.
bool IsReadOnly(int16_t field) {
  return field == 6 || (field >= 8 && field <= 18) || field == 22 || field == 23 ||
         (field >= 27 && field <= 29) || field == SQL_DESC_NULLABLE || field == SQL_DESC_ALLOC_TYPE;
}

// The record fields whose write unbinds the record first.
bool UnbindsRecord(int16_t field) {
  switch (field) {
    case SQL_DESC_CONCISE_TYPE: case SQL_DESC_DATETIME_INTERVAL_PRECISION: case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_PARAMETER_TYPE: case SQL_DESC_TYPE: case SQL_DESC_LENGTH: case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE: case SQL_DESC_DATETIME_INTERVAL_CODE: case SQL_DESC_NAME: case SQL_DESC_UNNAMED:
    case SQL_DESC_OCTET_LENGTH:
      return true;
    default:
      return false;
  }
}

bool IsImplicitIpd(const OdbcDesc *desc) {
  return desc->allocType == DESC_ALLOC_AUTO && desc->descKind == DESC_KIND_IPD;
}
bool IsImplicitIrd(const OdbcDesc *desc) {
  return desc->allocType == DESC_ALLOC_AUTO && desc->descKind == DESC_KIND_IRD;
}

// The parameter binding of number n when one is stored, else NULL.
ParamBinding *BoundParam(OdbcStmt *stmt, int16_t n) {
  ParamBinding *b = StmtGetParamBinding(static_cast<uint16_t>(n), stmt);
  return b != nullptr && b->number != 0 ? b : nullptr;
}

// Stops the statement from filling or reading record n's buffer: a column
// leaves the bound-column list, a parameter keeps its slot without data.
void UnbindOnStatement(OdbcStmt *stmt, bool row, int16_t n) {
  if (row) {
    StmtUnbindColumn(stmt, static_cast<uint16_t>(n));
  } else if (ParamBinding *b = BoundParam(stmt, n); b != nullptr) {
    b->data = nullptr;
  }
}

// After an IPD write: the parameter binding takes its SQL type, column size,
// decimal digits and (paramType true) parameter type from the record, through
// the same size function as a bind through the descriptors.
SQLRETURN MirrorIpd(OdbcStmt *stmt, int16_t n, const DescRecord *rec, bool paramType) {
  ParamBinding *b = stmt != nullptr ? BoundParam(stmt, n) : nullptr;
  if (b == nullptr) return SQL_SUCCESS;
  ParamBinding copy = *b;
  copy.sqlType = rec->conciseType;
  copy.columnSize = ColumnSizeOf(rec);
  copy.decimalDigits = DecimalDigitsOf(rec);
  if (paramType) copy.paramType = rec->parameterType;
  return StmtStoreParam(stmt, &copy);
}

// Consistency table C: the fields that follow a written concise type.
// False for a type that is not listed.
bool ApplyConciseType(DescRecord *r) {
  const int16_t t = r->conciseType;
  switch (t) {
    case 1: case 12: case -1: case -8: case -9: case -10:
      r->type = t; r->intervalCode = 0; r->length = 1; r->precision = 0;
      return true;
    case 2: case 3:
      r->type = t; r->intervalCode = 0; r->scale = 0; r->precision = 38;
      return true;
    case 6:
      r->type = t; r->intervalCode = 0; r->precision = 53;
      return true;
    case 7:
      r->type = t; r->intervalCode = 0; r->precision = 24;
      return true;
    case 4: case 5: case 8: case -2: case -3: case -4: case -5: case -6: case -7:
    case -15: case -16: case -17: case -18: case -25: case -26: case -27: case -28:
      r->type = t; r->intervalCode = 0;
      return true;
    case 9: case 91:
      r->type = 9; r->intervalCode = 1; r->precision = 0;
      return true;
    case 10: case 92:
      r->type = 9; r->intervalCode = 2; r->precision = 0;
      return true;
    case 11: case 93:
      r->type = 9; r->intervalCode = 3; r->precision = 6;
      return true;
    case 99:
      r->type = 99;
      return true;
    default:
      if (t < 101 || t > 113) return false;
      r->type = 10;
      r->intervalCode = static_cast<int16_t>(t - 100);
      r->intervalPrecision = 2;
      if (t == 106 || t == 110 || t == 112 || t == 113) r->precision = 6;
      return true;
  }
}

// Consistency table T: the fields that follow a written verbose type.
bool ApplyVerboseType(DescRecord *r) {
  const int16_t t = r->type;
  switch (t) {
    case 11: case 91: case 92: case 93:
      return false;
    case 9:
      if (r->intervalCode >= 1 && r->intervalCode <= 3) {
        r->conciseType = static_cast<int16_t>(90 + r->intervalCode);
        r->precision = r->intervalCode == 3 ? 6 : 0;
      }
      return true;
    case 10: {
      const int16_t code = r->intervalCode;
      if (code >= 1 && code <= 13) {
        r->conciseType = static_cast<int16_t>(100 + code);
        r->intervalPrecision = 2;
        if (code == 6 || code == 10 || code == 12 || code == 13) r->precision = 6;
      }
      return true;
    }
    default: {
      // Every other listed type is its own concise type; table C's extras
      // are those of table T.
      const int16_t concise = r->conciseType;
      const int16_t code = r->intervalCode;
      r->conciseType = t;
      if (!ApplyConciseType(r) || r->type != t) {
        r->conciseType = concise;
        r->type = t;
        r->intervalCode = code;
        return false;
      }
      r->intervalCode = code;  // table T leaves the interval code
      return true;
    }
  }
}

// SQL_DESC_NAME's new text: mode 'W' converts UTF-16 of a byte count (or
// SQL_NTS), mode 'A' copies up to the NUL (SQL_NTS) or exactly length bytes.
char *NameCopy(uint64_t value, int32_t length, char mode) {
  if (mode == 'W') {
    const int32_t units = length == SQL_NTS ? SQL_NTS : length < 0 ? 0 : length / 2;
    return utf8_FromWideN(AsPointer<const SQLWCHAR>(value), units);
  }
  const char *text = AsPointer<const char>(value);
  if (length == SQL_NTS) return heap_Strdup(text);
  const size_t n = length < 0 ? 0 : static_cast<size_t>(length);
  auto *copy = static_cast<char *>(heap_Malloc(n + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// Binds record n after its data pointer was set: a column through the
// column core, a parameter with the IPD record's types and sizes. A column
// record whose type or length cannot make a binding (record 0 before it has
// a bookmark type, or with a buffer too short for a bookmark) fails the
// consistency check, HY021 on the descriptor; other refusals are reported
// on the descriptor too, the handle the application called.
SQLRETURN BindRecord(OdbcStmt *stmt, OdbcDesc *desc, bool row, int16_t n, const DescRecord *rec) {
  if (row) {
    const int32_t e = BindColCore(stmt, static_cast<uint16_t>(n), rec->conciseType, rec->dataPtr,
                                  rec->octetLength, rec->octetLengthPtr, rec->indicatorPtr);
    if (e == 0) return SQL_SUCCESS;
    const bool inconsistent = e == ERR_BAD_C_TYPE || e == ERR_BAD_LENGTH;
    return DiagFail(desc, inconsistent ? ERR_INCONSISTENT_DESCRIPTOR : e);
  }
  const DescRecord *ipd = DescGetRecord(stmt->ipd, n);
  if (ipd == nullptr) return DiagFail(stmt, ERR_GENERAL);
  return BindParamCore(stmt, static_cast<uint16_t>(n), ipd->parameterType, rec->conciseType, ipd->conciseType,
                       ColumnSizeOf(ipd), DecimalDigitsOf(ipd), rec->dataPtr, rec->octetLength,
                       rec->octetLengthPtr, rec->indicatorPtr);
}

// SQL_DESC_COUNT below the record count: the bindings above n go first.
void LowerCount(OdbcStmt *stmt, bool row, OdbcDesc *desc, int16_t n) {
  if (stmt != nullptr) {
    if (row && n == 0 && stmt->ard == desc) {
      StmtUnbindCols(stmt);
    } else if (row) {
      for (BoundColumnNode *node = stmt->boundCols; node != nullptr;) {
        BoundColumnNode *next = node->next;
        if (node->binding.column > n) StmtUnbindColumn(stmt, node->binding.column);
        node = next;
      }
    } else if (DescIsApplication(desc)) {
      for (uint16_t i = static_cast<uint16_t>(n + 1); i <= stmt->paramCapacity; ++i) {
        UnbindOnStatement(stmt, false, static_cast<int16_t>(i));
      }
    }
  }
  if (n < desc->recordCount) {
    DescTruncateRecords(desc, n);
    desc->recordCount = n;
  }
}

// One use of the descriptor, header fields: stmt is NULL when no statement
// uses it.
SQLRETURN SetHeaderField(OdbcStmt *stmt, bool application, bool row, OdbcDesc *desc, int16_t field,
                         uint64_t value) {
  switch (field) {
    case SQL_DESC_ARRAY_SIZE:
      if (!application) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      // A statement waiting for data at execution still reads its arrays.
      if (stmt != nullptr && int16_t(stmt->daeState) != DAE_NONE) return DiagFail(desc, ERR_FUNCTION_SEQUENCE);
      if (value != 0) desc->arraySize = value;
      if (stmt == nullptr) return SQL_SUCCESS;
      if (row) return StmtSetOption(stmt, SQL_ROWSET_SIZE, desc->arraySize);
      if (const int32_t e = StmtSetParamArray(stmt, desc->arraySize, stmt->ipd->rowsProcessedPtr); e != 0) {
        return DiagFail(stmt, e);
      }
      return SQL_SUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR:
      desc->arrayStatusPtr = AsPointer<uint16_t>(value);
      return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR:
      if (!application) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      desc->bindOffsetPtr = AsPointer<int64_t>(value);
      return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE:
      if (!application) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      desc->bindType = static_cast<int32_t>(value);
      if (stmt != nullptr && row) stmt->bindType = desc->bindType;
      return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
      // NULL withdraws the variable like any other value.
      if (application) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      desc->rowsProcessedPtr = AsPointer<uint64_t>(value);
      if (stmt == nullptr) return SQL_SUCCESS;
      if (IsImplicitIrd(desc)) {
        stmt->rowsFetchedPtr = desc->rowsProcessedPtr;
      } else if (const int32_t e = StmtSetParamArray(stmt, stmt->apd->arraySize, desc->rowsProcessedPtr);
                 e != 0) {
        return DiagFail(stmt, e);
      }
      return SQL_SUCCESS;
    case SQL_DESC_COUNT: {
      if (IsImplicitIrd(desc)) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      const auto n = static_cast<int16_t>(value);
      if (n < 0) return DiagFail(desc, ERR_BAD_DESCRIPTOR_INDEX);
      if (n <= desc->recordCount) {
        // Lowering (0 included) unbinds and drops the records above n.
        LowerCount(stmt, row, desc, n);
        return SQL_SUCCESS;
      }
      if (const int32_t e = DescExtendRecords(desc, n); e != 0) return DiagFail(desc, e);
      if (stmt != nullptr && application && !row && stmt->ipd->recordCount < n) {
        if (const int32_t e = DescExtendRecords(stmt->ipd, n); e != 0) return DiagFail(stmt, e);
      }
      return SQL_SUCCESS;
    }
    default:
      return DiagFail(desc, ERR_NOT_SUPPORTED);
  }
}

bool IsHeaderField(int16_t field) {
  switch (field) {
    case SQL_DESC_ARRAY_SIZE: case SQL_DESC_ARRAY_STATUS_PTR: case SQL_DESC_BIND_OFFSET_PTR:
    case SQL_DESC_BIND_TYPE: case SQL_DESC_ROWS_PROCESSED_PTR: case SQL_DESC_COUNT:
      return true;
    default:
      return false;
  }
}

// One use of the descriptor, record fields.
SQLRETURN SetRecordField(OdbcStmt *stmt, bool application, bool row, OdbcDesc *desc, int16_t n,
                         int16_t field, uint64_t value, int32_t length, char mode) {
  if (IsImplicitIrd(desc)) return DiagFail(desc, ERR_MODIFY_IRD);
  if (n < 0 || (n == 0 && !row)) return DiagFail(desc, ERR_BAD_DESCRIPTOR_INDEX);
  // A statement waiting for data at execution reads its buffers still.
  if (stmt != nullptr && application && int16_t(stmt->daeState) != DAE_NONE) return DiagFail(desc, ERR_FUNCTION_SEQUENCE);
  if (n > desc->recordCount) {
    if (const int32_t e = DescExtendRecords(desc, n); e != 0) return DiagFail(desc, e);
    if (stmt != nullptr && application && !row && stmt->ipd->recordCount < n) {
      if (const int32_t e = DescExtendRecords(stmt->ipd, n); e != 0) return DiagFail(desc, e);
    }
  }
  DescRecord *rec = DescGetRecord(desc, n);
  if (rec == nullptr) return DiagFail(desc, ERR_GENERAL);
  const bool ipd = IsImplicitIpd(desc);
  const bool has = value != 0;

  if (UnbindsRecord(field) && application) {
    // A record whose type or size changes holds no buffer any more.
    rec->dataPtr = nullptr;
    if (stmt != nullptr) UnbindOnStatement(stmt, row, n);
  }

  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
      if (has) rec->conciseType = static_cast<int16_t>(value);
      if (!ApplyConciseType(rec)) return DiagFail(desc, ERR_BAD_OPTION);
      if (ipd) {
        rec->parameterType = SQL_PARAM_INPUT;
        return MirrorIpd(stmt, n, rec, false);
      }
      return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
      if (has) rec->intervalPrecision = static_cast<int32_t>(value);
      return SQL_SUCCESS;
    case SQL_DESC_NUM_PREC_RADIX:
      if (has) rec->numPrecRadix = static_cast<int32_t>(value);
      return SQL_SUCCESS;
    case SQL_DESC_PARAMETER_TYPE:
      if (application) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      if (!has) return SQL_SUCCESS;
      rec->parameterType = static_cast<int16_t>(value);
      return ipd ? MirrorIpd(stmt, n, rec, true) : SQL_SUCCESS;
    case SQL_DESC_TYPE:
      if (!has) return SQL_SUCCESS;
      rec->type = static_cast<int16_t>(value);
      if (!ApplyVerboseType(rec)) return DiagFail(desc, ERR_BAD_OPTION);
      return ipd ? MirrorIpd(stmt, n, rec, false) : SQL_SUCCESS;
    case SQL_DESC_LENGTH:
      if (!has) return SQL_SUCCESS;
      rec->length = static_cast<uint32_t>(value);
      return ipd ? MirrorIpd(stmt, n, rec, false) : SQL_SUCCESS;
    case SQL_DESC_PRECISION:
      if (!has) return SQL_SUCCESS;
      rec->precision = static_cast<int16_t>(value);
      return ipd ? MirrorIpd(stmt, n, rec, false) : SQL_SUCCESS;
    case SQL_DESC_SCALE:
      if (!has) return SQL_SUCCESS;
      rec->scale = static_cast<int16_t>(value);
      return ipd ? MirrorIpd(stmt, n, rec, false) : SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      if (!has) return SQL_SUCCESS;
      rec->intervalCode = static_cast<int16_t>(value);
      if (rec->type == 9) rec->conciseType = static_cast<int16_t>(rec->intervalCode + 90);
      if (rec->type == 10) rec->conciseType = static_cast<int16_t>(rec->intervalCode + 100);
      return ipd ? MirrorIpd(stmt, n, rec, false) : SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH:
      if (has) rec->octetLength = static_cast<int32_t>(value);
      return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_INDICATOR_PTR: {
      // NULL withdraws the variable: the binding stops writing it too.
      if (!application) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      int64_t *p = AsPointer<int64_t>(value);
      const bool octet = field == SQL_DESC_OCTET_LENGTH_PTR;
      (octet ? rec->octetLengthPtr : rec->indicatorPtr) = p;
      if (stmt == nullptr) return SQL_SUCCESS;
      if (row) {
        if (BoundColumn *b = StmtFindBoundCol(static_cast<uint16_t>(n), stmt); b != nullptr) {
          (octet ? b->octetLengthPtr : b->indicatorPtr) = p;
        }
      } else if (ParamBinding *b = BoundParam(stmt, n); b != nullptr) {
        (octet ? b->octetLengthPtr : b->indicatorPtr) = p;
      }
      return SQL_SUCCESS;
    }
    case SQL_DESC_DATA_PTR:
      if (!application) return SQL_SUCCESS;
      rec->dataPtr = AsPointer<void>(value);
      if (stmt == nullptr) return SQL_SUCCESS;
      if (!has) {
        // NULL unbinds the column or parameter.
        UnbindOnStatement(stmt, row, n);
        return SQL_SUCCESS;
      }
      return BindRecord(stmt, desc, row, n, rec);
    case SQL_DESC_NAME: {
      if (application || row) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      if (!has) return SQL_SUCCESS;
      char *name = NameCopy(value, length, mode);
      if (name == nullptr) return DiagFail(desc, ERR_NO_MEMORY);
      heap_Free(rec->name);
      rec->name = name;
      if (name[0] != '\0') rec->unnamed = SQL_NAMED;
      return SQL_SUCCESS;
    }
    case SQL_DESC_UNNAMED:
      if (!has) return SQL_SUCCESS;
      if (application || value != SQL_UNNAMED) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      rec->unnamed = SQL_UNNAMED;
      return SQL_SUCCESS;
    default:
      return DiagFail(desc, ERR_NOT_SUPPORTED);
  }
}

// DescSetFieldCore: one use of the descriptor.
SQLRETURN SetFieldCore(OdbcStmt *stmt, bool application, bool row, OdbcDesc *desc, int16_t n,
                       int16_t field, uint64_t value, int32_t length, char mode) {
  if (IsHeaderField(field)) return SetHeaderField(stmt, application, row, desc, field, value);
  return SetRecordField(stmt, application, row, desc, n, field, value, length, mode);
}

}  // namespace

SQLRETURN DescSetField(OdbcDesc *desc, int16_t n, int16_t field, uint64_t value, int32_t length, char mode) {
  if (TRC_On()) TRC_Printf("Descriptor Type: %s", DescKindName(desc));
  if (IsReadOnly(field)) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
  if (desc->allocType == DESC_ALLOC_AUTO) {
    return SetFieldCore(desc->ownerStatement, DescIsApplication(desc), DescIsRow(desc), desc, n, field, value,
                        length, mode);
  }
  // Explicit: every statement of the connection that uses it.
  bool used = false;
  SQLRETURN result = SQL_SUCCESS;
  OdbcConn *conn = desc->ownerConnection;
  for (OdbcStmt *stmt = conn != nullptr ? conn->firstStmt : nullptr; stmt != nullptr; stmt = stmt->next) {
    for (int use = 0; use < 2; ++use) {
      const bool row = use == 0;
      if ((row ? stmt->ard : stmt->apd) != desc) continue;
      used = true;
      const SQLRETURN rc = SetFieldCore(stmt, true, row, desc, n, field, value, length, mode);
      if (rc == SQL_ERROR) return rc;
      if (rc == SQL_SUCCESS_WITH_INFO) result = rc;
    }
  }
  if (!used) return SetFieldCore(nullptr, true, false, desc, n, field, value, length, mode);
  return result;
}

int32_t DescApplyARD(OdbcStmt *stmt, OdbcDesc *ard) {
  // Bindings made through the previous ARD must not stay live.
  while (stmt->boundCols != nullptr) StmtUnbindColumn(stmt, stmt->boundCols->binding.column);
  const struct {
    int32_t attribute;
    uint64_t value;
    int32_t length;
  } steps[] = {
      {SQL_ATTR_ROW_BIND_OFFSET_PTR, reinterpret_cast<uintptr_t>(ard->bindOffsetPtr), 8},
      {SQL_ATTR_ROW_BIND_TYPE, static_cast<uint32_t>(ard->bindType), 4},
      {SQL_ATTR_ROW_OPERATION_PTR, reinterpret_cast<uintptr_t>(ard->arrayStatusPtr), 8},
      {SQL_ATTR_ROW_ARRAY_SIZE, ard->arraySize, 8},
  };
  for (const auto &step : steps) {
    if (StmtSetAttr(stmt, step.attribute, step.value, step.length, 'A') == SQL_ERROR) return ERR_GENERAL;
  }
  int32_t number = 0;
  for (DescRecord *rec = ard->records; rec != nullptr && number <= ard->recordCount; rec = rec->next, ++number) {
    if (rec->dataPtr == nullptr) continue;
    const int32_t e = BindColCore(stmt, static_cast<uint16_t>(number), rec->conciseType, rec->dataPtr,
                                  rec->octetLength, rec->octetLengthPtr, rec->indicatorPtr);
    if (e != 0) return e;
  }
  return 0;
}

int32_t DescApplyAPD(OdbcStmt *stmt, OdbcDesc *apd) {
  // Bindings made through the previous APD must not stay live.
  StmtResetParams(stmt);
  const struct {
    int32_t attribute;
    uint64_t value;
  } steps[] = {
      {SQL_ATTR_PARAM_BIND_OFFSET_PTR, reinterpret_cast<uintptr_t>(apd->bindOffsetPtr)},
      {SQL_ATTR_PARAM_BIND_TYPE, static_cast<uint32_t>(apd->bindType)},
      {SQL_ATTR_PARAM_OPERATION_PTR, reinterpret_cast<uintptr_t>(apd->arrayStatusPtr)},
      {SQL_ATTR_PARAMSET_SIZE, apd->arraySize},
  };
  for (const auto &step : steps) {
    if (StmtSetAttr(stmt, step.attribute, step.value, 8, 'A') == SQL_ERROR) return ERR_GENERAL;
  }
  if (stmt->ipd->recordCount < apd->recordCount &&
      DescSetField(stmt->ipd, 0, SQL_DESC_COUNT, static_cast<uint64_t>(apd->recordCount), 2, 'A') != SQL_SUCCESS) {
    return ERR_GENERAL;
  }
  // Parameters are numbered from 1: record 0 of an APD binds nothing.
  for (int32_t number = 1; number <= apd->recordCount; ++number) {
    const DescRecord *rec = DescGetRecord(apd, number);
    const DescRecord *ipd = DescGetRecord(stmt->ipd, number);
    if (rec == nullptr || ipd == nullptr) break;
    if (rec->dataPtr == nullptr) continue;
    if (BindParamCore(stmt, static_cast<uint16_t>(number), ipd->parameterType, rec->conciseType, ipd->conciseType,
                      ColumnSizeOf(ipd), DecimalDigitsOf(ipd), rec->dataPtr, rec->octetLength, rec->octetLengthPtr,
                      rec->indicatorPtr) != SQL_SUCCESS) {
      return stmt->errorNumber != 0 ? int32_t(stmt->errorNumber) : ERR_GENERAL;
    }
  }
  return 0;
}

SQLRETURN DoSetDescField(OdbcDesc *desc, SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                         SQLINTEGER length, char mode) {
  return DescSetField(desc, recNumber, field, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)), length,
                      mode);
}
