// Column description rules (see j_describe.h).
#include "drv_jdbc/j_describe.h"

#include "util/coldesc.h"
#include "util/rowbuf.h"

namespace {

// java.sql.Types codes that differ from the ODBC ones.
enum : int32_t {
  kJdbcBoolean = 16,
  kJdbcNChar = -15,
  // The same number as the ODBC kWVarchar below, just as kJdbcRowId equals kWChar. A code's
  // meaning therefore depends on whether JDBC_SqlTypeOfJdbc has already translated it.
  kJdbcNVarchar = -9,
  kJdbcLongNVarchar = -16,
  kJdbcNClob = 2011,
  kJdbcSqlXml = 2009,
  kJdbcRowId = -8,
  kJdbcBlob = 2004,
  kJdbcClob = 2005,
};

// ODBC SQL types.
enum : int32_t {
  kChar = 1,
  kNumeric = 2,
  kDecimal = 3,
  kInteger = 4,
  kSmallint = 5,
  kFloat = 6,
  kReal = 7,
  kDouble = 8,
  kDate = 9,
  kTime = 10,
  kTimestamp = 11,
  kVarchar = 12,
  // java.sql.Types uses these codes for dates and times too, so they pass through the translation
  // unchanged. JDBC_DescribeColumn accepts them beside 9 to 11.
  kTypeDate = 91,
  kTypeTime = 92,
  kTypeTimestamp = 93,
  kLongVarchar = -1,
  kBinary = -2,
  kVarBinary = -3,
  kLongVarBinary = -4,
  kBigint = -5,
  kTinyint = -6,
  kBit = -7,
  kWChar = -8,
  kWVarchar = -9,
  kWLongVarchar = -10,
};

constexpr int32_t kLongSize = 2147483643;      // size of the long narrow and binary types
// Half of kLongSize rounded down, so the size in bytes, 2147483642, still fits an int32_t.
constexpr int32_t kLongWideSize = 1073741821;  // size of the long UTF-16 type

// Storage of text of the given size in characters (compared unsigned: a
// negative size is taken as huge).
void TextStorage(int32_t size, bool wideColumn, ColDesc *out) {
  // 64 bits keep the product from wrapping: 1073741824 * 4 would be 0 in 32 bits and pass for
  // short text. The test takes four bytes per character for wide columns too, so both kinds turn
  // long at the same character count. Below it, 10 characters get 41 bytes narrow or 21 wide.
  const uint64_t chars = static_cast<uint32_t>(size);
  if (chars * 4 > JDBC_LONG_THRESHOLD) {
    out->bufferType = wideColumn ? BT_LONGWCHAR : BT_LONGCHAR;
    out->bufferLength = 0;
  } else {
    out->bufferType = wideColumn ? BT_WSTR : BT_CSTR;
    out->bufferLength = static_cast<int32_t>(chars * (wideColumn ? 2 : 4) + 1);
  }
}

// Leaves columnSize, decimalDigits and sqlType alone; callers set those themselves where the
// defaults don't suit.
void Fixed(ColDesc *out, int32_t display, uint32_t bufferType, int32_t bufferLength) {
  out->displaySize = display;
  out->bufferType = static_cast<int32_t>(bufferType);
  out->bufferLength = bufferLength;
}

}  // namespace

// Codes not listed are returned as they are. Apply it once per type: a second pass would turn
// kWVarchar back into kVarchar.
int32_t JDBC_SqlTypeOfJdbc(int32_t jdbcType) {
  switch (jdbcType) {
    case kJdbcBoolean:
      return kBit;
    case kJdbcNChar:
      return kChar;
    case kJdbcNVarchar:
    case kJdbcRowId:
      return kVarchar;
    case kJdbcLongNVarchar:
    case kJdbcNClob:
    case kJdbcSqlXml:
    case kJdbcClob:
      return kLongVarchar;
    case kJdbcBlob:
      return kLongVarBinary;
    default:
      return jdbcType;
  }
}

void JDBC_DescribeColumn(const JdbcColumnMeta *meta, const DescribeSettings *settings,
                         ColDesc *out) {
  // Translation has to come before the wide step, because the wide codes it produces overlap JDBC
  // ones.
  int32_t type = JDBC_SqlTypeOfJdbc(meta->jdbcType);
  if (settings->wide != 0) {
    if (type == kLongVarchar) type = kWLongVarchar;
    if (type == kChar) type = kWChar;
    if (type == kVarchar) type = kWVarchar;
  }
  const int32_t p = meta->precision;
  const int32_t s = meta->scale;
  const int32_t d = meta->displaySize;
  // With negPrecFix a negative precision counts as missing; without it, just 0 does.
  const bool precisionUsable = settings->negPrecFix != 0 ? p > 0 : p != 0;

  // sqlType16 keeps this value, while some cases below replace sqlType: code 91 ends as 91 here
  // and 9 there.
  out->sqlType16 = static_cast<int16_t>(type);
  out->sqlType = type;
  // 1 is read-only, 2 writable, 3 neither reported; read-only wins if both are set.
  const uint32_t updatable = meta->readOnly != 0 ? 1 : meta->writable != 0 ? 2 : 3;
  out->flags = (static_cast<uint32_t>(meta->nullable) & kColDescNullableMask) |
               updatable << kColDescUpdatableShift;
  out->columnSize = p;
  out->decimalDigits = static_cast<int16_t>(s);

  switch (type) {
    case kChar:
    case kVarchar:
    case kWChar:
    case kWVarchar: {
      const int32_t shown = d == 0 ? settings->patchNullSizeOfSqlChar : d;
      // The larger of the two when the precision is usable: precision 20 with display size 10
      // gives 20, precision 0 gives 10.
      const int32_t size = precisionUsable && p >= shown ? p : shown;
      out->columnSize = size;
      out->displaySize = size;
      out->decimalDigits = 0;
      TextStorage(size, type == kWChar || type == kWVarchar, out);
      break;
    }
    case kBigint:
    case kNumeric:
    case kDecimal:
      if (precisionUsable) {
        // Room for a sign and a decimal point, plus the terminator in the buffer: precision 10
        // displays in 12 and is stored in 13.
        Fixed(out, p + 2, BT_CSTR, p + 3);
      } else {
        // The reverse step: display size 12 gives a decimal precision of 10, while a bigint keeps
        // the display size itself.
        out->columnSize = type == kBigint ? d : d - 2;
        Fixed(out, d, BT_CSTR, d + 1);
      }
      if (settings->jet != 0 && type == kBigint) out->sqlType = kNumeric;
      break;
    case kBit:
      Fixed(out, 3, BT_BIT, 1);
      break;
    case kTinyint:
      Fixed(out, 4, BT_I16, 2);
      break;
    case kSmallint:
      Fixed(out, 6, BT_I16, 2);
      break;
    case kInteger:
      Fixed(out, 11, BT_I32, 4);
      break;
    case kReal:
      Fixed(out, 13, BT_FLOAT, 4);
      break;
    case kFloat:
    case kDouble:
      Fixed(out, 22, BT_DOUBLE, 8);
      break;
    case kLongVarchar:
      out->columnSize = kLongSize;
      Fixed(out, kLongSize, BT_LONGCHAR, 0);
      break;
    case kWLongVarchar:
      out->columnSize = kLongWideSize;
      Fixed(out, kLongWideSize, BT_LONGWCHAR, 0);
      break;
    case kBinary:
    case kVarBinary: {
      // The display size counts two hex digits per byte, so precision 0 with display size 32 means
      // 16 bytes.
      const int32_t size = p > d / 2 ? p : d / 2;
      out->columnSize = size;
      out->displaySize = size * 2;
      if (static_cast<uint32_t>(size) > JDBC_LONG_THRESHOLD) {
        out->bufferType = BT_LONGBIN;
        out->bufferLength = 0;
      } else if (type == kBinary) {
        out->bufferType = BT_FIXBIN;
        out->bufferLength = size;
      } else {
        out->bufferType = BT_VBIN4;
        // Four extra bytes for the length prefix that JDBC_ReadCell writes before the value.
        out->bufferLength = size + 4;
      }
      break;
    }
    case kLongVarBinary:
      out->columnSize = kLongSize;
      Fixed(out, kLongSize, BT_LONGBIN, 0);
      break;
    case kDate:
    case kTypeDate:
      out->columnSize = 10;
      Fixed(out, 10, BT_DATE, 6);
      out->sqlType = kDate;
      break;
    case kTime:
    case kTypeTime:
      // hh:mm:ss takes 8; a scale of 3 adds the point and three digits, making 12. The buffer
      // stays at 6 bytes, as TIME_STRUCT has no fraction.
      out->columnSize = s > 0 ? 9 + s : 8;
      out->decimalDigits = static_cast<int16_t>(s > 0 ? s : 0);
      Fixed(out, out->columnSize, BT_TIME, 6);
      out->sqlType = kTime;
      break;
    case kTimestamp:
    case kTypeTimestamp:
      // The same rule on 19 characters: scale 6 gives 26.
      out->columnSize = s > 0 ? 20 + s : 19;
      out->decimalDigits = static_cast<int16_t>(s > 0 ? s : 0);
      Fixed(out, out->columnSize, BT_TIMESTAMP, 16);
      out->sqlType = kTimestamp;
      break;
    default: {
      // Unknown to the driver (OTHER, JAVA_OBJECT, ARRAY, ...): as text.
      const int32_t shown = d == 0 ? settings->patchNullSizeOfSqlChar : d;
      out->displaySize = p;
      // Narrow storage even when the wide setting is on; the type code stays as the driver
      // reported it.
      TextStorage(p > shown ? p : shown, false, out);
      break;
    }
  }
}
