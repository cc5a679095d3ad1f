// Reading descriptor fields (see desc_get.h).
#include "odbc/desc/desc_get.h"

#include <cstring>

#include "odbc/desc/bind.h"
#include "odbc/core/handle_ops.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/describe.h"
#include "odbc/core/trace.h"
#include "util/coldesc.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/sqltype_map.h"
#include "util/str.h"

namespace {

constexpr int16_t kAttrExpression = 1055;  // column attribute: the column is an expression
constexpr int64_t kTypeInfoBuffer = 255;   // bytes of a type-information answer
constexpr int16_t kAttrKeyColumn = 1053;   // column attribute: the column is part of a key

int32_t ClampSize(int64_t n) { return n > INT32_MAX ? INT32_MAX : n < 0 ? 0 : static_cast<int32_t>(n); }

bool IsInterval(int16_t t) { return t >= 101 && t <= 113; }
bool IsSignedOrUnsignedInteger(int16_t t) {  // the C integer codes -28..-25 and -18..-15
  return (t >= -28 && t <= -25) || (t >= -18 && t <= -15);
}
bool IsExactOrApproximate(int16_t t) { return t >= 2 && t <= 8; }

// Map R: SQL_DESC_NUM_PREC_RADIX.
int32_t MapRadix(int16_t t) {
  if (t == 6 || t == 7 || t == 8) return 2;
  if (IsSignedOrUnsignedInteger(t) || t == -6 || t == -5 || (t >= 2 && t <= 5)) return 10;
  return 0;
}

// Map Y: SQL_DESC_TYPE, the verbose type of a concise one.
int16_t MapVerboseType(int16_t t) {
  switch (t) {
    case 9: case 10: case 11: case 91: case 92: case 93:
      return 9;
    default:
      return IsInterval(t) ? 10 : t;
  }
}

// Map L: SQL_DESC_LENGTH of a column description.
int64_t MapLength(int16_t t, int64_t columnSize) {
  switch (t) {
    case -7: case -3: case -2: case 9: case 10: case 11: case 91: case 92: case 93: case -6: case -5:
      return columnSize;
    case 1: case 12: case -8: case -9:
      return columnSize;
    default:
      if (IsInterval(t) || IsSignedOrUnsignedInteger(t) || IsExactOrApproximate(t)) return columnSize;
      return 0;
  }
}

// Map P: SQL_DESC_PRECISION of a column description.
int16_t MapPrecision(int16_t t, int32_t columnSize, int16_t decimalDigits) {
  if (IsSignedOrUnsignedInteger(t) || t == -6 || t == -5 || IsExactOrApproximate(t)) {
    return static_cast<int16_t>(columnSize);
  }
  if (t == 10 || t == 11 || t == 92 || t == 93 || t == 106) return decimalDigits;
  return 0;
}

// Map O: SQL_DESC_OCTET_LENGTH of a column description.
int64_t MapOctetLength(int16_t t, int64_t columnSize) {
  switch (t) {
    case 1: case 12: case -1: case -2: case -3: case -4:
      return columnSize;
    case -8: case -9: case -10:
      return 2 * columnSize;
    case 2: case 3:
      return columnSize + 2;
    case 6: case 8:
      return 8;
    case 4: case 7: case -16: case -18:
      return 4;
    case 5: case -15: case -17:
      return 2;
    case -6: case -26: case -28:
      return 1;
    case -5: case -25: case -27:
      return 20;
    case 9: case 10: case 91: case 92:
      return 6;
    case 11: case 93:
      return 16;
    default:
      return IsInterval(t) ? 34 : 0;
  }
}

// SQL_DESC_OCTET_LENGTH of a result column: the driver's type mapping for
// the types it describes (narrow text is UTF-8, up to 4 bytes a character),
// map O for the others.
int64_t IrdOctetLength(int16_t t, int64_t columnSize) {
  const int64_t octets = sqlt_OctetLength(t, columnSize);
  return octets >= 0 ? octets : MapOctetLength(t, columnSize);
}

SQLRETURN OutSmallInt(int16_t v, void *value, int64_t *outLength) {
  if (value != nullptr) std::memcpy(value, &v, sizeof v);
  if (outLength != nullptr) *outLength = sizeof v;
  return SQL_SUCCESS;
}

SQLRETURN OutInteger(int32_t v, void *value, int64_t *outLength) {
  if (value != nullptr) std::memcpy(value, &v, sizeof v);
  if (outLength != nullptr) *outLength = sizeof v;
  return SQL_SUCCESS;
}

// SQLLEN and SQLULEN fields are written whole: a caller's 8-byte variable
// never keeps stale upper bytes.
SQLRETURN OutLen(int64_t v, void *value, int64_t *outLength) {
  if (value != nullptr) std::memcpy(value, &v, sizeof v);
  if (outLength != nullptr) *outLength = sizeof v;
  return SQL_SUCCESS;
}

// A buffer length below 8, read as unsigned, cannot hold a pointer
// (SQL_IS_POINTER, -4, passes).
SQLRETURN OutPointer(OdbcDesc *desc, const void *p, void *value, int64_t bufferLength,
                     int64_t *outLength) {
  if (static_cast<uint64_t>(bufferLength) < sizeof(void *)) return DiagFail(desc, ERR_BAD_ARGUMENT);
  if (value != nullptr) std::memcpy(value, &p, sizeof p);
  if (outLength != nullptr) *outLength = sizeof p;
  return SQL_SUCCESS;
}

SQLRETURN OutText(OdbcDesc *desc, const char *text, void *value, int64_t bufferLength,
                  int64_t *outLength, char mode) {
  const bool cut = mode == 'W' ? DescOutWString(text, value, bufferLength, outLength)
                               : DescOutString(text, value, bufferLength, outLength);
  if (!cut) return SQL_SUCCESS;
  return DiagWarn(desc, ERR_TRUNCATED);
}

// Map T: column `column` of the type information of an SQL type (interval
// types are looked up as 10) into buffer; "" when there is no value. False
// when the lookup failed outright.
bool TypeInfoText(OdbcConn *conn, uint16_t column, int16_t sqlType, char *buffer) {
  buffer[0] = '\0';
  int64_t length = 0;
  const SQLRETURN rc = ConnGetTypeInfoColumn(conn, column, IsInterval(sqlType) ? 10 : sqlType,
                                             buffer, kTypeInfoBuffer, &length);
  if (rc == SQL_ERROR) return false;
  if (rc != SQL_SUCCESS || length == SQL_NULL_DATA) buffer[0] = '\0';
  return true;
}

const char *NameOrLabel(const ColDesc *d) {
  return d->label != nullptr && d->label[0] != '\0' ? d->label : d->name;
}

// Map U: SQL_DESC_UNSIGNED of an SQL type. The signed numeric types are
// signed; every other type (text, binary, date-time, bit) counts as unsigned.
int16_t MapUnsigned(int16_t t) {
  switch (t) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case -5: case -6:
      return SQL_FALSE;
    default:
      return SQL_TRUE;
  }
}

// Map F: SQL_DESC_FIXED_PREC_SCALE.
int16_t MapFixedPrecScale(int16_t t, int16_t decimalDigits) {
  switch (t) {
    case 2: case 3: case 4: case 5: case -6: case -5:
      return decimalDigits != 0 ? SQL_TRUE : SQL_FALSE;
    default:
      return SQL_FALSE;
  }
}

// Map D: SQL_DESC_DATETIME_INTERVAL_CODE of a concise type.
int16_t MapIntervalCode(int16_t t) {
  switch (t) {
    case 9: case 91: return 1;
    case 10: case 92: return 2;
    case 11: case 93: return 3;
    default: return IsInterval(t) ? static_cast<int16_t>(t - 100) : 0;
  }
}

// Map L from the two candidate values.
int64_t MapLengthAB(int16_t t, int64_t a, int64_t b) {
  switch (t) {
    case 1: case 12: case -8: case -9:
      return b;
    case -7: case -3: case -2: case 9: case 10: case 11: case 91: case 92: case 93: case -6: case -5:
      return a;
    default:
      if (IsInterval(t) || IsSignedOrUnsignedInteger(t) || IsExactOrApproximate(t)) return a;
      return 0;
  }
}

// Candidate B of map L for an application binding.
int64_t TextLengthOf(int16_t cType, int64_t bufferLength) {
  return cType == -8 || cType == -9 ? bufferLength / 2 - 1 : bufferLength - 1;
}

// The IRD's record fields. N is 0 (the bookmark record) or a result column.
SQLRETURN IrdGetField(OdbcDesc *desc, OdbcStmt *stmt, int16_t n, int16_t field, void *value,
                      int64_t bufferLength, int64_t *outLength, char mode) {
  const int32_t pendingOnStmt = stmt->errorNumber;
  int16_t count = 0;
  const int32_t countError = StmtNumResultCols(stmt, &count);
  if (countError != 0) {
    stmt->errorNumber = pendingOnStmt;
    return DiagFail(desc, countError);
  }
  if (n > count) return SQL_NO_DATA;

  // Record 0 answers fixed values, except the table, schema and catalog
  // names, which come from the bookmark column's description (and need
  // bookmarks on).
  const bool namesField = field == SQL_DESC_BASE_TABLE_NAME || field == SQL_DESC_TABLE_NAME ||
                          field == SQL_DESC_SCHEMA_NAME || field == SQL_DESC_CATALOG_NAME;
  const bool bookmark = n == 0 && !namesField;
  const ColDesc *d = nullptr;
  if (!bookmark) {
    d = StmtGetColDesc(stmt, static_cast<uint16_t>(n));
    stmt->errorNumber = pendingOnStmt;
    if (d == nullptr) return DiagFail(desc, ERR_BAD_DESCRIPTOR_INDEX);
  }
  const int16_t type = d != nullptr ? static_cast<int16_t>(d->sqlType & 0xFFFF) : 0;
  const HashTable *attrs = stmt->colAttrs;
  const auto column = static_cast<uint16_t>(n);
  char typeInfo[kTypeInfoBuffer + 1];
  int32_t attr = 0;
  const auto attrInt = [&](int16_t id) {
    return ColAttr_Lookup(attrs, static_cast<uint16_t>(id), column, &attr, nullptr, nullptr) != 0;
  };

  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
      return OutSmallInt(bookmark ? SQL_CHAR : type, value, outLength);
    case SQL_DESC_DISPLAY_SIZE:
      return OutLen(bookmark ? 8 : d->displaySize, value, outLength);
    case SQL_DESC_UNSIGNED:
      return OutSmallInt(bookmark ? SQL_TRUE : MapUnsigned(type), value, outLength);
    case SQL_DESC_FIXED_PREC_SCALE:
      return OutSmallInt(bookmark ? SQL_FALSE : MapFixedPrecScale(type, d->decimalDigits), value, outLength);
    case SQL_DESC_UPDATABLE: {
      if (bookmark) return OutSmallInt(0, value, outLength);
      if (attrInt(SQL_DESC_UPDATABLE)) return OutSmallInt(static_cast<int16_t>(attr), value, outLength);
      const uint32_t bits = (d->flags & kColDescUpdatableMask) >> kColDescUpdatableShift;
      return OutSmallInt(bits != 0 ? static_cast<int16_t>(bits - 1) : SQL_ATTR_READWRITE_UNKNOWN, value,
                         outLength);
    }
    case SQL_DESC_AUTO_UNIQUE_VALUE:
      return OutInteger(!bookmark && attrInt(SQL_DESC_AUTO_UNIQUE_VALUE) ? attr : 0, value, outLength);
    case SQL_DESC_CASE_SENSITIVE: {
      if (bookmark) return OutInteger(SQL_TRUE, value, outLength);
      if (attrInt(SQL_DESC_CASE_SENSITIVE)) return OutInteger(attr, value, outLength);
      const bool text = type == 1 || type == 12 || type == -1 || type == -8 || type == -9 || type == -10;
      return OutInteger(text ? SQL_TRUE : SQL_FALSE, value, outLength);
    }
    case SQL_DESC_SEARCHABLE: {
      if (bookmark) return OutSmallInt(0, value, outLength);
      if (attrInt(SQL_DESC_SEARCHABLE)) return OutSmallInt(static_cast<int16_t>(attr), value, outLength);
      int16_t searchable = SQL_PRED_BASIC;
      if (type == 1 || type == 12 || type == -8 || type == -9) searchable = SQL_PRED_SEARCHABLE;
      if (type == -2 || type == -3 || type == -4) searchable = SQL_PRED_NONE;
      return OutSmallInt(searchable, value, outLength);
    }
    case SQL_DESC_TYPE_NAME: {
      const char *text = nullptr;
      if (!bookmark && ColAttr_Lookup(attrs, SQL_DESC_TYPE_NAME, column, nullptr, &text, nullptr)) {
        return OutText(desc, text, value, bufferLength, outLength, mode);
      }
      if (!TypeInfoText(stmt->conn, 1, bookmark ? SQL_CHAR : type, typeInfo)) return SQL_ERROR;
      return OutText(desc, typeInfo, value, bufferLength, outLength, mode);
    }
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
      return OutText(desc, d->table, value, bufferLength, outLength, mode);
    case SQL_DESC_SCHEMA_NAME:
      return OutText(desc, d->schema, value, bufferLength, outLength, mode);
    case SQL_DESC_CATALOG_NAME:
      return OutText(desc, d->catalog, value, bufferLength, outLength, mode);
    case SQL_DESC_LABEL:
      return OutText(desc, bookmark ? "BOOKMARK" : NameOrLabel(d), value, bufferLength, outLength, mode);
    case SQL_DESC_NAME:
      return OutText(desc, bookmark ? "BOOKMARK" : NameOrLabel(d), value, bufferLength, outLength, mode);
    case SQL_DESC_BASE_COLUMN_NAME: {
      if (bookmark) return OutText(desc, "BOOKMARK", value, bufferLength, outLength, mode);
      int32_t expression = 0;
      if ((d->flags & kColDescNoBaseColumn) != 0 ||
          (ColAttr_Lookup(attrs, kAttrExpression, column, &expression, nullptr, nullptr) &&
           expression == 1)) {
        return OutText(desc, "", value, bufferLength, outLength, mode);
      }
      // The underlying column; a description without one (a catalog
      // layout) has only its label.
      return OutText(desc, d->name[0] != '\0' ? d->name : NameOrLabel(d), value, bufferLength,
                     outLength, mode);
    }
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX: {
      if (bookmark) return OutText(desc, "", value, bufferLength, outLength, mode);
      const char *text = nullptr;
      if (ColAttr_Lookup(attrs, static_cast<uint16_t>(field), column, nullptr, &text, nullptr)) {
        return OutText(desc, text, value, bufferLength, outLength, mode);
      }
      const uint16_t infoColumn = field == SQL_DESC_LITERAL_PREFIX ? 4 : 5;
      if (!TypeInfoText(stmt->conn, infoColumn, type, typeInfo)) return SQL_ERROR;
      return OutText(desc, typeInfo, value, bufferLength, outLength, mode);
    }
    case SQL_DESC_LOCAL_TYPE_NAME:
      return OutText(desc, "", value, bufferLength, outLength, mode);
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: {
      const DescRecord *rec = DescGetRecord(desc, n);
      return OutInteger(rec != nullptr ? rec->intervalPrecision : 0, value, outLength);
    }
    case SQL_DESC_NUM_PREC_RADIX:
      return OutInteger(bookmark ? 0 : MapRadix(type), value, outLength);
    case SQL_DESC_ROWVER:
      return OutSmallInt(!bookmark && attrInt(SQL_DESC_ROWVER) ? static_cast<int16_t>(attr) : 0, value,
                         outLength);
    case SQL_DESC_TYPE:
      return OutSmallInt(bookmark ? SQL_CHAR : MapVerboseType(type), value, outLength);
    case SQL_DESC_LENGTH:
      return OutLen(bookmark ? 8 : MapLength(type, d->columnSize), value, outLength);
    case SQL_DESC_PRECISION:
      return OutSmallInt(bookmark ? 0 : MapPrecision(type, d->columnSize, d->decimalDigits), value,
                         outLength);
    case SQL_DESC_SCALE:
      return OutSmallInt(!bookmark && (type == SQL_NUMERIC || type == SQL_DECIMAL) ? d->decimalDigits : 0,
                         value, outLength);
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      return OutSmallInt(bookmark ? 0 : MapIntervalCode(type), value, outLength);
    case SQL_DESC_NULLABLE:
      return OutSmallInt(bookmark ? 0 : static_cast<int16_t>(d->flags & kColDescNullableMask), value,
                         outLength);
    case SQL_DESC_UNNAMED:
      return OutSmallInt(!bookmark && d->name[0] == '\0' ? SQL_UNNAMED : SQL_NAMED, value, outLength);
    case SQL_DESC_OCTET_LENGTH:
      return OutLen(bookmark ? 8 : IrdOctetLength(type, d->columnSize), value, outLength);
    case kAttrKeyColumn:
      return OutSmallInt(!bookmark && attrInt(kAttrKeyColumn) ? static_cast<int16_t>(attr) : 0, value,
                         outLength);
    case SQL_DESC_PARAMETER_TYPE:
    case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_DATA_PTR:
      return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
    default:
      return DiagFail(desc, ERR_NOT_SUPPORTED);
  }
}

// True for the record field identifiers some descriptor kind answers.
bool IsRecordField(int16_t field) {
  switch (field) {
    case 2: case 6: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16:
    case 17: case 18: case 22: case 23: case 26: case 27: case 28: case 29: case 32: case 33: case 35:
    case kAttrKeyColumn:
      return true;
    default:
      return field >= SQL_DESC_TYPE && field <= SQL_DESC_OCTET_LENGTH;  // 1002 .. 1013
  }
}

// The record fields of an application descriptor (implicit ARD or APD, or
// explicit). On an implicit one the binding answers first.
SQLRETURN AppGetField(OdbcDesc *desc, int16_t n, int16_t field, void *value, int64_t bufferLength,
                      int64_t *outLength) {
  OdbcStmt *stmt = desc->allocType == DESC_ALLOC_AUTO ? desc->ownerStatement : nullptr;
  const BoundColumn *col = nullptr;
  const ParamBinding *par = nullptr;
  if (stmt != nullptr && desc->descKind == DESC_KIND_ARD) {
    col = StmtFindBoundCol(static_cast<uint16_t>(n), stmt);
  } else if (stmt != nullptr && desc->descKind == DESC_KIND_APD) {
    par = StmtGetParamBinding(static_cast<uint16_t>(n), stmt);
    if (par != nullptr && par->number == 0) par = nullptr;  // an unbound slot
  }
  const bool bound = col != nullptr || par != nullptr;
  const int16_t cType = col != nullptr ? col->cType : par != nullptr ? par->cType : 0;
  const int64_t bufLen = col != nullptr ? col->bufferLength : par != nullptr ? par->bufferLength : 0;
  const DescRecord *rec = DescGetRecord(desc, n);
  // Fields read from the record when nothing is bound, or always.
  const auto needRecord = [&](bool fromBinding) { return !(fromBinding && bound) && rec == nullptr; };

  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
      if (needRecord(true)) return DiagFail(desc, ERR_GENERAL);
      return OutSmallInt(bound ? cType : rec->conciseType, value, outLength);
    case SQL_DESC_TYPE:
      if (needRecord(true)) return DiagFail(desc, ERR_GENERAL);
      return OutSmallInt(bound ? MapVerboseType(cType) : rec->type, value, outLength);
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      if (needRecord(true)) return DiagFail(desc, ERR_GENERAL);
      return OutSmallInt(bound ? MapIntervalCode(cType) : rec->intervalCode, value, outLength);
    case SQL_DESC_NUM_PREC_RADIX:
      if (needRecord(true)) return DiagFail(desc, ERR_GENERAL);
      return OutInteger(bound ? MapRadix(cType) : rec->numPrecRadix, value, outLength);
    case SQL_DESC_LENGTH: {
      if (needRecord(true)) return DiagFail(desc, ERR_GENERAL);
      if (!bound) return OutLen(static_cast<int64_t>(rec->length), value, outLength);
      const int64_t a = col != nullptr ? bufLen - 1 : par->elementSize;
      return OutLen(MapLengthAB(cType, a, TextLengthOf(cType, bufLen)), value, outLength);
    }
    case SQL_DESC_OCTET_LENGTH:
      if (needRecord(true)) return DiagFail(desc, ERR_GENERAL);
      return OutLen(bound ? MapOctetLength(cType, bufLen) : rec->octetLength, value, outLength);
    case SQL_DESC_OCTET_LENGTH_PTR: {
      if (needRecord(true)) return DiagFail(desc, ERR_GENERAL);
      const int64_t *p = col != nullptr ? col->octetLengthPtr : par != nullptr ? par->octetLengthPtr
                                                                               : rec->octetLengthPtr;
      return OutPointer(desc, p, value, bufferLength, outLength);
    }
    case SQL_DESC_INDICATOR_PTR: {
      if (needRecord(true)) return DiagFail(desc, ERR_GENERAL);
      const int64_t *p = col != nullptr ? col->indicatorPtr : par != nullptr ? par->indicatorPtr
                                                                             : rec->indicatorPtr;
      return OutPointer(desc, p, value, bufferLength, outLength);
    }
    case SQL_DESC_DATA_PTR: {
      // An implicit descriptor's data pointer is the binding's: a record
      // whose column or parameter is not bound reads NULL.
      if (stmt == nullptr && rec == nullptr) return DiagFail(desc, ERR_GENERAL);
      const void *p = col != nullptr ? col->data : par != nullptr ? par->data
                                                 : stmt != nullptr ? nullptr : rec->dataPtr;
      return OutPointer(desc, p, value, bufferLength, outLength);
    }
    case SQL_DESC_PRECISION:
      if (rec == nullptr) return DiagFail(desc, ERR_GENERAL);
      return OutSmallInt(rec->precision, value, outLength);
    case SQL_DESC_SCALE:
      if (rec == nullptr) return DiagFail(desc, ERR_GENERAL);
      return OutSmallInt(rec->scale, value, outLength);
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
      return OutInteger(rec != nullptr ? rec->intervalPrecision : 0, value, outLength);
    default:
      return DiagFail(desc, IsRecordField(field) ? ERR_BAD_DESCRIPTOR_TYPE : ERR_NOT_SUPPORTED);
  }
}

// The IPD's record fields: the parameter description first, then the record.
SQLRETURN IpdGetField(OdbcDesc *desc, OdbcStmt *stmt, int16_t n, int16_t field, void *value,
                      int64_t bufferLength, int64_t *outLength, char mode) {
  if (!IsRecordField(field)) return DiagFail(desc, ERR_NOT_SUPPORTED);
  const int32_t pendingOnStmt = stmt->errorNumber;
  const ColDesc *p = StmtGetParamDesc(stmt, static_cast<uint16_t>(n));
  stmt->errorNumber = pendingOnStmt;
  const int16_t type = p != nullptr ? static_cast<int16_t>(p->sqlType & 0xFFFF) : 0;
  const DescRecord *rec = DescGetRecord(desc, n);
  // Every other field needs the record when there is no description.
  switch (field) {
    case SQL_DESC_CASE_SENSITIVE:
      return OutInteger(SQL_TRUE, value, outLength);
    case SQL_DESC_NULLABLE:
      return OutSmallInt(SQL_NULLABLE, value, outLength);
    case SQL_DESC_LOCAL_TYPE_NAME:
      return OutText(desc, "", value, bufferLength, outLength, mode);
    case SQL_DESC_PARAMETER_TYPE: {
      const ParamBinding *b = StmtGetParamBinding(static_cast<uint16_t>(n), stmt);
      return OutSmallInt(b != nullptr && b->number != 0 ? b->paramType : 0, value, outLength);
    }
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
      return OutInteger(rec != nullptr ? rec->intervalPrecision : 0, value, outLength);
    default:
      break;
  }
  if (rec == nullptr && (p == nullptr || field == SQL_DESC_NAME || field == SQL_DESC_UNNAMED)) {
    return DiagFail(desc, ERR_GENERAL);
  }
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
      return OutSmallInt(p != nullptr ? type : rec->conciseType, value, outLength);
    case SQL_DESC_UNSIGNED:
      return OutSmallInt(p != nullptr ? MapUnsigned(type) : rec->unsignedFlag, value, outLength);
    case SQL_DESC_FIXED_PREC_SCALE:
      return OutSmallInt(p != nullptr ? MapFixedPrecScale(type, p->decimalDigits) : rec->fixedPrecScale,
                         value, outLength);
    case SQL_DESC_TYPE_NAME: {
      char typeInfo[kTypeInfoBuffer + 1];
      if (!TypeInfoText(stmt->conn, 1, p != nullptr ? type : rec->conciseType, typeInfo)) return SQL_ERROR;
      return OutText(desc, typeInfo, value, bufferLength, outLength, mode);
    }
    case SQL_DESC_NUM_PREC_RADIX:
      return OutInteger(p != nullptr ? MapRadix(type) : rec->numPrecRadix, value, outLength);
    case SQL_DESC_TYPE:
      return OutSmallInt(p != nullptr ? MapVerboseType(type) : rec->type, value, outLength);
    case SQL_DESC_LENGTH:
      return OutLen(p != nullptr ? MapLength(type, p->columnSize) : static_cast<int64_t>(rec->length), value,
                    outLength);
    case SQL_DESC_PRECISION:
      return OutSmallInt(p != nullptr ? MapPrecision(type, p->columnSize, p->decimalDigits) : rec->precision,
                         value, outLength);
    case SQL_DESC_SCALE:
      return OutSmallInt(p != nullptr ? (type == SQL_NUMERIC || type == SQL_DECIMAL ? p->decimalDigits : 0)
                                      : rec->scale,
                         value, outLength);
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      return OutSmallInt(p != nullptr ? MapIntervalCode(type) : rec->intervalCode, value, outLength);
    case SQL_DESC_OCTET_LENGTH:
      return OutLen(p != nullptr ? MapOctetLength(type, p->columnSize) : rec->octetLength, value, outLength);
    case SQL_DESC_NAME:
      return OutText(desc, rec->name, value, bufferLength, outLength, mode);
    case SQL_DESC_UNNAMED:
      return OutSmallInt(rec->unnamed, value, outLength);
    default:
      return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
  }
}

// Header fields (record number ignored).
SQLRETURN HeaderGetField(OdbcDesc *desc, int16_t field, void *value, int64_t bufferLength,
                         int64_t *outLength) {
  const bool implicit = desc->allocType == DESC_ALLOC_AUTO;
  OdbcStmt *stmt = implicit ? desc->ownerStatement : nullptr;
  const int16_t kind = implicit ? desc->descKind : static_cast<int16_t>(DESC_KIND_EXPLICIT);
  const bool application = DescIsApplication(desc);
  switch (field) {
    case SQL_DESC_ARRAY_SIZE:
      if (!application) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      if (kind == DESC_KIND_ARD) return OutLen(stmt->cursorState.rowsetSize, value, outLength);
      if (kind == DESC_KIND_APD) return OutLen(static_cast<int64_t>(stmt->paramsetSize), value, outLength);
      return OutLen(static_cast<int64_t>(desc->arraySize), value, outLength);
    case SQL_DESC_ARRAY_STATUS_PTR:
      return OutPointer(desc, desc->arrayStatusPtr, value, bufferLength, outLength);
    case SQL_DESC_BIND_OFFSET_PTR:
      if (!application) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      return OutPointer(desc, desc->bindOffsetPtr, value, bufferLength, outLength);
    case SQL_DESC_BIND_TYPE:
      if (!application) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      return OutInteger(kind == DESC_KIND_ARD ? stmt->bindType : desc->bindType, value, outLength);
    case SQL_DESC_ROWS_PROCESSED_PTR:
      if (application) return DiagFail(desc, ERR_BAD_DESCRIPTOR_TYPE);
      return OutPointer(desc, kind == DESC_KIND_IRD ? stmt->rowsFetchedPtr : stmt->paramsProcessed, value,
                        bufferLength, outLength);
    case SQL_DESC_COUNT: {
      if (kind != DESC_KIND_IRD) return OutSmallInt(desc->recordCount, value, outLength);
      const int32_t pendingOnStmt = stmt->errorNumber;
      int16_t count = 0;
      const int32_t e = StmtNumResultCols(stmt, &count);
      stmt->errorNumber = pendingOnStmt;
      if (e != 0) return DiagFail(desc, e);
      return OutSmallInt(count, value, outLength);
    }
    case SQL_DESC_ALLOC_TYPE:
      return OutSmallInt(desc->allocType, value, outLength);
    default:
      return DiagFail(desc, ERR_NOT_SUPPORTED);
  }
}

bool IsHeaderField(int16_t field) {
  switch (field) {
    case SQL_DESC_ARRAY_SIZE: case SQL_DESC_ARRAY_STATUS_PTR: case SQL_DESC_BIND_OFFSET_PTR:
    case SQL_DESC_BIND_TYPE: case SQL_DESC_ROWS_PROCESSED_PTR: case SQL_DESC_COUNT:
    case SQL_DESC_ALLOC_TYPE:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool DescOutString(const char *text, void *buffer, int64_t bufferLength, int64_t *outLength) {
  if (text == nullptr) text = "";
  if (outLength != nullptr) *outLength = static_cast<int64_t>(std::strlen(text));
  if (buffer == nullptr) return false;
  return str_CopyOutFull(text, static_cast<char *>(buffer), ClampSize(bufferLength), nullptr) != 0;
}

bool DescOutWString(const char *text, void *buffer, int64_t bufferLength, int64_t *outLength) {
  if (text == nullptr) text = "";
  if (outLength != nullptr) *outLength = 2 * utf8_CharCount(text, SQL_NTS);
  if (buffer == nullptr) return false;
  return utf8_ToWideBufB(text, static_cast<SQLWCHAR *>(buffer), ClampSize(bufferLength), nullptr) != 0;
}

SQLRETURN DescGetField(OdbcDesc *desc, int16_t recNumber, int16_t field, void *value,
                       int64_t bufferLength, int64_t *outLength, char mode) {
  if (TRC_On()) TRC_Printf("Descriptor Type: %s", DescKindName(desc));
  const bool implicit = desc->allocType == DESC_ALLOC_AUTO;
  if (implicit && desc->ownerStatement == nullptr) return DiagFail(desc, ERR_GENERAL);
  if (IsHeaderField(field)) return HeaderGetField(desc, field, value, bufferLength, outLength);

  const int16_t kind = implicit ? desc->descKind : static_cast<int16_t>(DESC_KIND_EXPLICIT);
  if (recNumber < 0 || (recNumber == 0 && (kind == DESC_KIND_IPD || kind == DESC_KIND_APD))) {
    return DiagFail(desc, ERR_BAD_DESCRIPTOR_INDEX);
  }
  OdbcStmt *stmt = implicit ? desc->ownerStatement : nullptr;
  if (kind == DESC_KIND_IRD) {
    return IrdGetField(desc, stmt, recNumber, field, value, bufferLength, outLength, mode);
  }
  if (recNumber > desc->recordCount) return SQL_NO_DATA;
  if (kind == DESC_KIND_IPD) return IpdGetField(desc, stmt, recNumber, field, value, bufferLength, outLength, mode);
  return AppGetField(desc, recNumber, field, value, bufferLength, outLength);
}

SQLRETURN DoGetDescField(OdbcDesc *desc, SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                         SQLINTEGER bufferLength, SQLINTEGER *stringLength, char mode) {
  int64_t length = 0;
  const SQLRETURN rc = DescGetField(desc, recNumber, field, value, bufferLength, &length, mode);
  if (stringLength != nullptr && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)) {
    *stringLength = length > INT32_MAX ? INT32_MAX : static_cast<SQLINTEGER>(length);
  }
  return rc;
}
