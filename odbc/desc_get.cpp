// Reading descriptor fields (see desc_get.h).
#include "odbc/desc_get.h"

#include <cstring>

#include "odbc/binding_pending.h"
#include "odbc/desc.h"
#include "odbc/describe.h"
#include "odbc/trace.h"
#include "util/coldesc.h"
#include "util/conv.h"
#include "util/str.h"

namespace {

constexpr int16_t kAttrExpression = 1055;  // column attribute: the column is an expression
// IrdGetField's array is one byte longer than this limit, so a 255-byte answer still leaves a byte
// spare.
constexpr int64_t kTypeInfoBuffer = 255;   // bytes of a type-information answer

// Narrows a 64-bit buffer length for the copy routines without wrapping: -1 becomes 0, and
// 4294967301, which a plain cast would turn into 5, becomes INT32_MAX.
int32_t ClampSize(int64_t n) { return n > INT32_MAX ? INT32_MAX : n < 0 ? 0 : static_cast<int32_t>(n); }

bool IsInterval(int16_t t) { return t >= 101 && t <= 113; }
// SQL_TINYINT (-6) and SQL_BIGINT (-5) lie outside both ranges, so the maps below that want them
// test for them separately.
bool IsSignedOrUnsignedInteger(int16_t t) {  // the C integer codes -28..-25 and -18..-15
  return (t >= -28 && t <= -25) || (t >= -18 && t <= -15);
}
bool IsExactOrApproximate(int16_t t) { return t >= 2 && t <= 8; }

// Map R: SQL_DESC_NUM_PREC_RADIX.
int32_t MapRadix(int16_t t) {
  // The approximate types (float, real, double) answer radix 2, exact numerics and integers 10. 0
  // means that no radix applies, as for character or date types.
  if (t == 6 || t == 7 || t == 8) return 2;
  if (IsSignedOrUnsignedInteger(t) || t == -6 || t == -5 || (t >= 2 && t <= 5)) return 10;
  return 0;
}

// Map Y: SQL_DESC_TYPE, the verbose type of a concise one.
int16_t MapVerboseType(int16_t t) {
  // The input is a concise code, so 10 is the ODBC 2 time type and maps to 9 like 92 does. The 10
  // returned below is the verbose interval type: 103 gives 10.
  switch (t) {
    case 9: case 10: case 11: case 91: case 92: case 93:
      return 9;
    default:
      return IsInterval(t) ? 10 : t;
  }
}

// Map L: SQL_DESC_LENGTH of a column description.
int32_t MapLength(int16_t t, int32_t columnSize) {
  switch (t) {
    case -7: case -3: case -2: case 9: case 10: case 11: case 91: case 92: case 93: case -6: case -5:
      return columnSize;
    case 1: case 12: case -8: case -9:
      return columnSize;
    default:
      // Codes that match neither the lists above nor these ranges answer 0, among them the long
      // types -1, -4 and -10.
      if (IsInterval(t) || IsSignedOrUnsignedInteger(t) || IsExactOrApproximate(t)) return columnSize;
      return 0;
  }
}

// Map P: SQL_DESC_PRECISION of a column description.
int16_t MapPrecision(int16_t t, int32_t columnSize, int16_t decimalDigits) {
  // Numbers take their precision from the column size, time types from the decimal digits: a
  // DECIMAL(10,2) answers 10, a type 93 column with 6 digits answers 6, and a character column 0.
  if (IsSignedOrUnsignedInteger(t) || t == -6 || t == -5 || IsExactOrApproximate(t)) {
    return static_cast<int16_t>(columnSize);
  }
  if (t == 10 || t == 11 || t == 92 || t == 93 || t == 106) return decimalDigits;
  return 0;
}

// Map O: SQL_DESC_OCTET_LENGTH of a column description.
int32_t MapOctetLength(int16_t t, int32_t columnSize) {
  // Character and binary sizes count bytes already, while wide types need two bytes per unit: size
  // 20 gives 20 for type 12 but 40 for type -9. A DECIMAL of 10 digits gives 12; the other numeric
  // types have fixed lengths, whatever the column size.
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

// Must list the same fields as the switch in IrdGetField. A field added only there is refused in
// DescGetField before the switch is reached.
bool IsServedField(int16_t field) {
  switch (field) {
    case SQL_DESC_TYPE_NAME: case SQL_DESC_BASE_COLUMN_NAME: case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LITERAL_PREFIX: case SQL_DESC_LITERAL_SUFFIX: case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NUM_PREC_RADIX: case SQL_DESC_TYPE: case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION: case SQL_DESC_SCALE: case SQL_DESC_UNNAMED:
    case SQL_DESC_OCTET_LENGTH:
      return true;
    default:
      return false;
  }
}

SQLRETURN Fail(OdbcDesc *desc, int32_t error) {
  desc->errorNumber = error;
  return SQL_ERROR;
}

// Copies bytes because value may be unaligned. No buffer length is checked, so the caller must
// provide 2 bytes; the length is reported even when value is NULL.
SQLRETURN OutSmallInt(int16_t v, void *value, int64_t *outLength) {
  if (value != nullptr) std::memcpy(value, &v, sizeof v);
  if (outLength != nullptr) *outLength = sizeof v;
  return SQL_SUCCESS;
}

// Same contract as OutSmallInt, but 4 bytes wide. Which of the two a field uses fixes the width
// the caller has to read back.
SQLRETURN OutInteger(int32_t v, void *value, int64_t *outLength) {
  if (value != nullptr) std::memcpy(value, &v, sizeof v);
  if (outLength != nullptr) *outLength = sizeof v;
  return SQL_SUCCESS;
}

// Turns the writers' cut flag into a return code. *outLength holds the full length even after a
// cut, so the caller can retry with a larger buffer.
SQLRETURN OutText(OdbcDesc *desc, const char *text, void *value, int64_t bufferLength,
                  int64_t *outLength, char mode) {
  const bool cut = mode == 'W' ? DescOutWString(text, value, bufferLength, outLength)
                               : DescOutString(text, value, bufferLength, outLength);
  if (!cut) return SQL_SUCCESS;
  desc->errorNumber = kErrDescGetTruncated;
  return SQL_SUCCESS_WITH_INFO;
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
  // Anything but plain success, SQL_NO_DATA and a truncated answer included, counts as no value,
  // and whatever the lookup left in the buffer is dropped.
  if (rc != SQL_SUCCESS || length == SQL_NULL_DATA) buffer[0] = '\0';
  return true;
}

const char *NameOrLabel(const ColDesc *d) {
  return d->label != nullptr && d->label[0] != '\0' ? d->label : d->name;
}

// The IRD's record fields. N is 0 (the bookmark record) or a result column.
SQLRETURN IrdGetField(OdbcDesc *desc, OdbcStmt *stmt, int16_t n, int16_t field, void *value,
                      int64_t bufferLength, int64_t *outLength, char mode) {
  // The describe calls put their errors on the statement, but a descriptor read must report on the
  // descriptor only. The statement's pending number is saved here and put back after them.
  const int32_t pendingOnStmt = stmt->errorNumber;
  int16_t count = 0;
  const int32_t countError = StmtNumResultCols(stmt, &count);
  if (countError != 0) {
    stmt->errorNumber = pendingOnStmt;
    return Fail(desc, countError);
  }
  // The count leaves out hidden columns: with 3 visible columns, record 4 answers SQL_NO_DATA.
  // Record 0 passes even when the count is 0.
  if (n > count) return SQL_NO_DATA;

  // Record 0 answers fixed values, except the table name, which comes from
  // the bookmark column's description (and needs bookmarks on).
  const bool bookmark = n == 0 && field != SQL_DESC_BASE_TABLE_NAME;
  // Stays NULL exactly when bookmark is true, so each case below must test bookmark before it
  // reads d. The base table name needs no test, because bookmark is false for that field.
  const ColDesc *d = nullptr;
  if (!bookmark) {
    d = StmtGetColDesc(stmt, static_cast<uint16_t>(n));
    stmt->errorNumber = pendingOnStmt;
    // The number StmtGetColDesc left on the statement is gone by now; the descriptor gets
    // kErrDescIndex instead.
    if (d == nullptr) return Fail(desc, kErrDescIndex);
  }
  // Only the low 16 bits carry the type, read as signed: 0xFFF7 becomes -9.
  const int16_t type = d != nullptr ? static_cast<int16_t>(d->sqlType & 0xFFFF) : 0;
  const HashTable *attrs = stmt->colAttrs;
  const auto column = static_cast<uint16_t>(n);
  char typeInfo[kTypeInfoBuffer + 1];

  switch (field) {
    case SQL_DESC_TYPE_NAME: {
      const char *text = nullptr;
      // A type name from the column attribute table wins over the general type information, whose
      // column 1 is the type name. The bookmark skips the table and is looked up as SQL_CHAR.
      if (!bookmark && ColAttr_Lookup(attrs, SQL_DESC_TYPE_NAME, column, nullptr, &text, nullptr)) {
        return OutText(desc, text, value, bufferLength, outLength, mode);
      }
      if (!TypeInfoText(stmt->conn, 1, bookmark ? SQL_CHAR : type, typeInfo)) return SQL_ERROR;
      return OutText(desc, typeInfo, value, bufferLength, outLength, mode);
    }
    case SQL_DESC_BASE_COLUMN_NAME: {
      if (bookmark) return OutText(desc, "BOOKMARK", value, bufferLength, outLength, mode);
      int32_t expression = 0;
      // A computed column has no base column, so its name is empty. Only the value 1 counts as an
      // expression; a missing attribute or another value falls through to the label or name.
      if (ColAttr_Lookup(attrs, kAttrExpression, column, &expression, nullptr, nullptr) &&
          expression == 1) {
        return OutText(desc, "", value, bufferLength, outLength, mode);
      }
      return OutText(desc, NameOrLabel(d), value, bufferLength, outLength, mode);
    }
    case SQL_DESC_BASE_TABLE_NAME:
      return OutText(desc, d->table, value, bufferLength, outLength, mode);
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX: {
      if (bookmark) return OutText(desc, "", value, bufferLength, outLength, mode);
      const char *text = nullptr;
      if (ColAttr_Lookup(attrs, static_cast<uint16_t>(field), column, nullptr, &text, nullptr)) {
        return OutText(desc, text, value, bufferLength, outLength, mode);
      }
      // Columns 4 and 5 of the SQLGetTypeInfo result hold the literal prefix and suffix.
      const uint16_t infoColumn = field == SQL_DESC_LITERAL_PREFIX ? 4 : 5;
      if (!TypeInfoText(stmt->conn, infoColumn, type, typeInfo)) return SQL_ERROR;
      return OutText(desc, typeInfo, value, bufferLength, outLength, mode);
    }
    case SQL_DESC_LOCAL_TYPE_NAME:
      return OutText(desc, "", value, bufferLength, outLength, mode);
    case SQL_DESC_NUM_PREC_RADIX:
      return OutInteger(bookmark ? 0 : MapRadix(type), value, outLength);
    case SQL_DESC_TYPE:
      return OutSmallInt(bookmark ? SQL_CHAR : MapVerboseType(type), value, outLength);
    case SQL_DESC_LENGTH:
      return OutInteger(bookmark ? 8 : MapLength(type, d->columnSize), value, outLength);
    case SQL_DESC_PRECISION:
      return OutSmallInt(bookmark ? 0 : MapPrecision(type, d->columnSize, d->decimalDigits), value,
                         outLength);
    case SQL_DESC_SCALE:
      // Only exact numerics have a scale: DECIMAL(10,2) answers 2. The fractional digits of a
      // timestamp are reported as precision, and its scale is 0.
      return OutSmallInt(!bookmark && (type == SQL_NUMERIC || type == SQL_DECIMAL) ? d->decimalDigits : 0,
                         value, outLength);
    case SQL_DESC_UNNAMED:
      // Goes by the name alone, so a column with a label but an empty name is still SQL_UNNAMED.
      return OutSmallInt(!bookmark && d->name[0] == '\0' ? SQL_UNNAMED : SQL_NAMED, value, outLength);
    case SQL_DESC_OCTET_LENGTH:
      return OutInteger(bookmark ? 8 : MapOctetLength(type, d->columnSize), value, outLength);
    default:
      return Fail(desc, kErrDescGetUnsupported);
  }
}

const char *KindName(const OdbcDesc *desc) {
  // Tested before the kind, so an explicitly allocated descriptor is traced as USER whatever its
  // descKind says.
  if (desc->allocType == DESC_ALLOC_USER) return "USER";
  switch (desc->descKind) {
    case DESC_KIND_IRD: return "IRD";
    case DESC_KIND_ARD: return "ARD";
    case DESC_KIND_IPD: return "IPD";
    case DESC_KIND_APD: return "APD";
    default: return "UNKNOWN_DESC";
  }
}

}  // namespace

bool DescOutString(const char *text, void *buffer, int64_t bufferLength, int64_t *outLength) {
  if (text == nullptr) text = "";
  // Set before the NULL check, so a call without a buffer is a pure length query and never counts
  // as cut. "BOOKMARK" reports 8 even if only 5 bytes are offered.
  if (outLength != nullptr) *outLength = static_cast<int64_t>(std::strlen(text));
  if (buffer == nullptr) return false;
  return str_CopyOutFull(text, static_cast<char *>(buffer), ClampSize(bufferLength), nullptr) != 0;
}

bool DescOutWString(const char *text, void *buffer, int64_t bufferLength, int64_t *outLength) {
  if (text == nullptr) text = "";
  // Counts bytes without the terminator: "BOOKMARK" reports 16 and needs a buffer of 18.
  if (outLength != nullptr) *outLength = 2 * utf8_CharCount(text, SQL_NTS);
  if (buffer == nullptr) return false;
  return utf8_ToWideBufB(text, static_cast<SQLWCHAR *>(buffer), ClampSize(bufferLength), nullptr) != 0;
}

SQLRETURN DescGetField(OdbcDesc *desc, int16_t recNumber, int16_t field, void *value,
                       int64_t bufferLength, int64_t *outLength, char mode) {
  const bool ird = desc->descKind == DESC_KIND_IRD && desc->ownerStatement != nullptr;
  if (TRC_On()) TRC_Printf("Descriptor Type: %s", KindName(desc));
  // These checks run before the statement is consulted, so a wrong descriptor, a negative record
  // or an unserved field gives the same error in any statement state.
  if (!ird) return Fail(desc, kErrDescGetUnsupported);
  if (recNumber < 0) return Fail(desc, kErrDescIndex);
  if (!IsServedField(field)) return Fail(desc, kErrDescGetUnsupported);
  return IrdGetField(desc, desc->ownerStatement, recNumber, field, value, bufferLength, outLength,
                     mode);
}
