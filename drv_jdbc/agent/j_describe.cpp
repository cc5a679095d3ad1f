// Column description rules (see j_describe.h).
#include "drv_jdbc/agent/j_describe.h"

#include <strings.h>

#include "util/coldesc.h"
#include "util/jdbc_types.h"
#include "util/rowbuf.h"
#include "util/sqltype_map.h"

namespace {

// Storage of text of the given size in characters (compared unsigned: a
// negative size is taken as huge). The cells carry the value's length, not a
// terminator, so a NUL inside a value is kept with everything after it.
void TextStorage(int32_t size, bool wideColumn, ColDesc *out) {
  // The cast turns -1 into 4294967295, and the 64-bit type keeps the products below from wrapping,
  // so a negative size ends in the long form.
  const uint64_t chars = static_cast<uint32_t>(size);
  // Narrow and wide text switch at the same length: 15000 characters make exactly 60000 and stay
  // fixed, 15001 go long.
  if (chars * 4 > JDBC_LONG_THRESHOLD) {
    out->bufferType = wideColumn ? BT_LONGWCHAR : BT_LONGCHAR;
    out->bufferLength = 0;
  } else {
    out->bufferType = wideColumn ? BT_VWCHAR4 : BT_VCHAR4;
    // Ten characters give 41 for narrow text and 21 for wide. The threshold keeps the result at
    // 60001 or less, so the cast loses nothing.
    out->bufferLength = static_cast<int32_t>(chars * (wideColumn ? 2 : 4) + 1);
  }
}

void Storage(ColDesc *out, uint32_t bufferType, int32_t bufferLength) {
  out->bufferType = static_cast<int32_t>(bufferType);
  out->bufferLength = bufferLength;
}

// Storage of a fixed-size type by its SQL type.
void FixedStorage(int16_t type, ColDesc *out) {
  // TINYINT shares the 16-bit cell, which holds both signed and unsigned bytes. A type without a
  // case, such as SQL_FLOAT, is stored as a double.
  switch (type) {
    case SQL_BIT: Storage(out, BT_BIT, 1); break;
    case SQL_TINYINT:
    case SQL_SMALLINT: Storage(out, BT_I16, 2); break;
    case SQL_INTEGER: Storage(out, BT_I32, 4); break;
    case SQL_REAL: Storage(out, BT_FLOAT, 4); break;
    default: Storage(out, BT_DOUBLE, 8); break;
  }
}

}  // namespace

bool JDBC_TypeNameMayZone(int32_t jdbcType) { return jdbcType == JTYPE_TIME || jdbcType == JTYPE_TIMESTAMP; }

int32_t JDBC_ZonedTypeCode(int32_t jdbcType, const char *typeName) {
  if (typeName == nullptr || !JDBC_TypeNameMayZone(jdbcType)) return jdbcType;
  if (jdbcType == JTYPE_TIMESTAMP && strcasecmp(typeName, "timestamptz") == 0) return JTYPE_TIMESTAMP_WITH_TIMEZONE;
  if (jdbcType == JTYPE_TIME && strcasecmp(typeName, "timetz") == 0) return JTYPE_TIME_WITH_TIMEZONE;
  return jdbcType;
}

bool JDBC_IsMoney(int32_t jdbcType, const char *typeName) {
  return jdbcType == JTYPE_DOUBLE && typeName != nullptr && strcasecmp(typeName, "money") == 0;
}

// Afterwards JDBC_IsMoney answers false for this record, so its answer must be taken before the
// call.
void JDBC_MoneyAsDecimal(JdbcColumnMeta *meta) {
  meta->jdbcType = JTYPE_DECIMAL;
  meta->precision = kMoneyPrecision;
  meta->scale = kMoneyScale;
}

void JDBC_DescribeColumn(const JdbcColumnMeta *meta, const DescribeSettings *settings,
                         ColDesc *out) {
  const JdbcTypeIn in = {meta->jdbcType, meta->precision, meta->scale, meta->displaySize};
  const SqlTypeContext ctx = {settings->odbcVersion, settings->wide,
                              settings->patchNullSizeOfSqlChar, 0};
  const SqlTypeOut t = sqlt_FromJdbc(in, ctx);

  out->sqlType16 = t.sqlType;
  out->sqlType = t.sqlType;
  // Read-only wins if both flags are set; with neither, 3 is SQL_ATTR_READWRITE_UNKNOWN (2) plus
  // one.
  const uint32_t updatable = meta->readOnly != 0 ? 1 : meta->writable != 0 ? 2 : 3;
  out->flags = (static_cast<uint32_t>(meta->nullable) & kColDescNullableMask) |
               updatable << kColDescUpdatableShift |
               (t.kind == STK_TIMESTAMP && meta->jdbcType == JTYPE_TIMESTAMP_WITH_TIMEZONE ? kColDescZoned : 0);
  out->columnSize = t.columnSize;
  out->decimalDigits = t.decimalDigits;
  out->displaySize = t.displaySize;

  const bool wide = t.sqlType == SQL_WCHAR || t.sqlType == SQL_WVARCHAR || t.sqlType == SQL_WLONGVARCHAR;
  // There is no default: a kind without a case would leave the buffer type and length as they were
  // in out, so a new kind needs its own.
  switch (t.kind) {
    case STK_TEXT:
      TextStorage(t.columnSize, wide, out);
      break;
    case STK_LONGTEXT:
      Storage(out, wide ? BT_LONGWCHAR : BT_LONGCHAR, 0);
      break;
    case STK_BINARY: {
      const auto size = static_cast<uint32_t>(t.columnSize);
      // Compared unsigned, so a negative size also goes long and the + 4 below cannot overflow.
      if (size > JDBC_LONG_THRESHOLD) {
        Storage(out, BT_LONGBIN, 0);
      } else if (t.sqlType == SQL_BINARY) {
        Storage(out, BT_FIXBIN, t.columnSize);
      } else {
        Storage(out, BT_VBIN4, t.columnSize + 4);
      }
      break;
    }
    case STK_LONGBINARY:
      Storage(out, BT_LONGBIN, 0);
      break;
    case STK_EXACT:
    case STK_BIGINT:
      // As text: sign, point and the leading zero of DECIMAL(p,p).
      Storage(out, BT_CSTR, t.columnSize + 3);
      // Only sqlType changes; sqlType16 still says BIGINT, and the text storage set above serves
      // both.
      if (settings->jet != 0 && t.sqlType == SQL_BIGINT) out->sqlType = SQL_NUMERIC;
      break;
    case STK_FIXED:
      FixedStorage(t.sqlType, out);
      break;
    case STK_DATE:
      // The size of DATE_STRUCT: three 16-bit fields, as in TIME_STRUCT.
      Storage(out, BT_DATE, 6);
      break;
    case STK_TIME:
      Storage(out, BT_TIME, 6);
      break;
    case STK_TIMESTAMP:
      // The size of TIMESTAMP_STRUCT: six 16-bit fields and a 32-bit fraction.
      Storage(out, BT_TIMESTAMP, 16);
      break;
  }
}
