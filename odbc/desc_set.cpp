// Writing descriptor header fields and applying a descriptor to a statement
// (see desc_set.h).
#include "odbc/desc_set.h"

#include <sqlext.h>

#include "odbc/bind.h"
#include "odbc/call_frame.h"
#include "odbc/connattr.h"
#include "odbc/desc.h"
#include "odbc/stmtattr.h"

namespace {

// The handle passed in picks the overload, and with it the handle on which the application will
// find the error.
SQLRETURN FailOn(OdbcDesc *desc, int32_t number) {
  desc->errorNumber = number;
  return SQL_ERROR;
}
SQLRETURN FailOn(OdbcStmt *stmt, int32_t number) {
  stmt->errorNumber = number;
  return SQL_ERROR;
}

// One use of the descriptor: stmt is NULL when no statement uses it.
SQLRETURN SetFieldCore(OdbcStmt *stmt, bool application, bool row, OdbcDesc *desc, int16_t field,
                       uint64_t value) {
  switch (field) {
    case SQL_DESC_ARRAY_SIZE:
      if (!application) return FailOn(desc, kErrDescFieldId);
      // A size of 0 keeps the old one, but the steps below still run: with 10 stored, writing 0
      // hands 10 to the statement again.
      if (value != 0) desc->arraySize = value;
      if (stmt == nullptr) return SQL_SUCCESS;
      if (row) return StmtSetOption(stmt, SQL_ROWSET_SIZE, desc->arraySize);
      // The call sets the size and the processed-rows pointer together, so the IPD's present
      // pointer is passed back along with the new size.
      if (const int32_t e = StmtSetParamArray(stmt, desc->arraySize, stmt->ipd->rowsProcessedPtr); e != 0) {
        return FailOn(stmt, e);
      }
      return SQL_SUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR:
      // Accepted on implementation descriptors too, unlike the array size, bind offset and bind
      // type.
      desc->arrayStatusPtr = reinterpret_cast<uint16_t *>(static_cast<uintptr_t>(value));
      return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR:
      if (!application) return FailOn(desc, kErrDescFieldId);
      desc->bindOffsetPtr = reinterpret_cast<int64_t *>(static_cast<uintptr_t>(value));
      return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE:
      if (!application) return FailOn(desc, kErrDescFieldId);
      desc->bindType = static_cast<int32_t>(value);
      // Only the row side keeps a copy on the statement, which must follow the descriptor.
      if (stmt != nullptr && row) stmt->bindType = desc->bindType;
      return SQL_SUCCESS;
    case SQL_DESC_COUNT: {
      if (desc->descKind == DESC_KIND_IRD) return FailOn(desc, kErrDescFieldId);
      const auto n = static_cast<int16_t>(value);
      if (n <= 0) return SQL_SUCCESS;  // lowering to 0 belongs to the record-field work
      if (n < desc->recordCount) {
        DescTruncateRecords(desc, n);
        desc->recordCount = n;
        return SQL_SUCCESS;
      }
      if (const int32_t e = DescExtendRecords(desc, n); e != 0) return FailOn(desc, e);
      // Each parameter needs a record in both descriptors, so a growing APD pulls the IPD along
      // but never shrinks it: for n = 4 an IPD of 2 records grows, one of 6 stays.
      if (stmt != nullptr && application && !row && stmt->ipd->recordCount < n) {
        if (const int32_t e = DescExtendRecords(stmt->ipd, n); e != 0) return FailOn(stmt, e);
      }
      return SQL_SUCCESS;
    }
    default: return FailOn(desc, kErrNotSupported);
  }
}

// The IPD record's column size and decimal digits for a re-bind: the exact
// inverse of the IPD mirror of a parameter binding, so that a bind, an apply
// and a re-bind keep the parameter's size and digits.
uint64_t ColumnSizeOf(const DescRecord *ipd) {
  // Character, binary, date, time and interval types keep their size in length, the rest in
  // precision: a VARCHAR(50) gives 50 from length, a DECIMAL(10,2) gives 10 from precision.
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
  // Exact numerics keep their digits in scale. Time, timestamp and the interval types that include
  // seconds keep them in precision.
  switch (ipd->conciseType) {
    case 2: case 3: return ipd->scale;
    case 92: case 93: case 106: case 110: case 112: case 113: return ipd->precision;
    default: return 0;
  }
}

}  // namespace

SQLRETURN DescSetField(OdbcDesc *desc, int16_t n, int16_t field, uint64_t value, int32_t /*length*/,
                       char /*mode*/) {
  (void)n;  // header fields ignore the record number
  if (desc->allocType == DESC_ALLOC_AUTO) {
    return SetFieldCore(desc->ownerStatement, DescIsApplication(desc), DescIsRow(desc), desc, field, value);
  }
  // Explicit: every statement of the connection that uses it.
  bool used = false;
  SQLRETURN result = SQL_SUCCESS;
  OdbcConn *conn = desc->ownerConnection;
  // Without a connection the loop does not run, and the write falls through to the unused case
  // below.
  for (OdbcStmt *stmt = conn != nullptr ? conn->firstStmt : nullptr; stmt != nullptr; stmt = stmt->next) {
    // One explicit descriptor can be both ARD and APD of the same statement. It is then written
    // twice, once with the row steps and once with the parameter steps.
    for (int use = 0; use < 2; ++use) {
      const bool row = use == 0;
      if ((row ? stmt->ard : stmt->apd) != desc) continue;
      used = true;
      const SQLRETURN rc = SetFieldCore(stmt, true, row, desc, field, value);
      // Statements visited earlier keep the new value; nothing is rolled back.
      if (rc == SQL_ERROR) return rc;
      if (rc == SQL_SUCCESS_WITH_INFO) result = rc;
    }
  }
  // Only the descriptor's own fields change here. The row argument has no effect without a
  // statement.
  if (!used) return SetFieldCore(nullptr, true, false, desc, field, value);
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
    // SQL_SUCCESS_WITH_INFO is accepted. On failure the old bindings are already gone and no
    // column has been bound yet.
    if (StmtSetAttr(stmt, step.attribute, step.value, step.length, 'A') == SQL_ERROR) return kErrAttrGeneral;
  }
  int32_t number = 0;
  // The list starts with record 0, the bookmark column, so a recordCount of 3 visits up to four
  // records, 0 to 3. The position in the list serves as the column number, so unbound records must
  // still be counted.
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
    if (StmtSetAttr(stmt, step.attribute, step.value, 8, 'A') == SQL_ERROR) return kErrAttrGeneral;
  }
  // The loop below takes the SQL side of each parameter from the IPD, so it must have at least as
  // many records as the APD. Going through DescSetField puts the IPD through the usual count
  // checks.
  if (stmt->ipd->recordCount < apd->recordCount &&
      DescSetField(stmt->ipd, 0, SQL_DESC_COUNT, static_cast<uint64_t>(apd->recordCount), 2, 'A') != SQL_SUCCESS) {
    return kErrAttrGeneral;
  }
  // Parameters are numbered from 1: record 0 of an APD binds nothing.
  for (int32_t number = 1; number <= apd->recordCount; ++number) {
    const DescRecord *rec = DescGetRecord(apd, number);
    const DescRecord *ipd = DescGetRecord(stmt->ipd, number);
    // A missing record on either side ends the walk, and the call still returns 0.
    if (rec == nullptr || ipd == nullptr) break;
    if (rec->dataPtr == nullptr) continue;
    // The APD record supplies the C type and the buffers; the IPD record supplies direction, SQL
    // type, size and digits.
    if (BindParamCore(stmt, static_cast<uint16_t>(number), ipd->parameterType, rec->conciseType, ipd->conciseType,
                      ColumnSizeOf(ipd), DecimalDigitsOf(ipd), rec->dataPtr, rec->octetLength, rec->octetLengthPtr,
                      rec->indicatorPtr) != SQL_SUCCESS) {
      // The fallback matters because returning a statement number of 0 would read as success.
      return stmt->errorNumber != 0 ? int32_t(stmt->errorNumber) : kErrAttrGeneral;
    }
  }
  return 0;
}
