// JDBC to ODBC type mapping (see sqltype_map.h).
#include "util/sqltype_map.h"

#include "util/jdbc_types.h"

namespace {

// One JDBC type: the ODBC type it becomes (narrow twin), how its sizes are
// found, and the fixed sizes of the types whose sizes never vary.
struct TypeRow {
  int32_t jdbc;      // java.sql.Types code
  int16_t sqlType;   // ODBC type, before the wide and LONG variants
  SqlTypeKind kind;  // size rule
  int32_t size;      // STK_FIXED, STK_BIGINT, date-time: the column size (no fraction)
  int32_t display;   // the same: the display size
  int32_t octets;    // the same: the octet length
  bool asText;       // ODBC lacks the type: the value is carried as its text
};

// Characters of a time-zone offset ("+hh:mm") in a zoned type's precision.
constexpr int64_t kOffsetWidth = 6;

// The table. A JDBC code absent from it is fetched as text, like OTHER.
constexpr TypeRow kTypes[] = {
    // jdbc                      sqlType              kind            size display octets asText
    {JTYPE_CHAR,                   SQL_CHAR,            STK_TEXT,       0, 0, 0, false},
    {JTYPE_VARCHAR,                SQL_VARCHAR,         STK_TEXT,       0, 0, 0, false},
    {JTYPE_LONGVARCHAR,            SQL_LONGVARCHAR,     STK_LONGTEXT,   0, 0, 0, false},
    {JTYPE_CLOB,                   SQL_LONGVARCHAR,     STK_LONGTEXT,   0, 0, 0, false},
    {JTYPE_NCHAR,                  SQL_WCHAR,           STK_TEXT,       0, 0, 0, false},
    {JTYPE_NVARCHAR,               SQL_WVARCHAR,        STK_TEXT,       0, 0, 0, false},
    {JTYPE_LONGNVARCHAR,           SQL_WLONGVARCHAR,    STK_LONGTEXT,   0, 0, 0, false},
    {JTYPE_NCLOB,                  SQL_WLONGVARCHAR,    STK_LONGTEXT,   0, 0, 0, false},
    {JTYPE_BINARY,                 SQL_BINARY,          STK_BINARY,     0, 0, 0, false},
    {JTYPE_VARBINARY,              SQL_VARBINARY,       STK_BINARY,     0, 0, 0, false},
    {JTYPE_ROWID,                  SQL_VARBINARY,       STK_BINARY,     0, 0, 0, false},
    {JTYPE_LONGVARBINARY,          SQL_LONGVARBINARY,   STK_LONGBINARY, 0, 0, 0, false},
    {JTYPE_BLOB,                   SQL_LONGVARBINARY,   STK_LONGBINARY, 0, 0, 0, false},
    {JTYPE_NUMERIC,                SQL_NUMERIC,         STK_EXACT,      0, 0, 0, false},
    {JTYPE_DECIMAL,                SQL_DECIMAL,         STK_EXACT,      0, 0, 0, false},
    {JTYPE_BIT,                    SQL_BIT,             STK_FIXED,      1, 1, 1, false},
    {JTYPE_BOOLEAN,                SQL_BIT,             STK_FIXED,      1, 1, 1, false},
    {JTYPE_TINYINT,                SQL_TINYINT,         STK_FIXED,      3, 4, 1, false},
    {JTYPE_SMALLINT,               SQL_SMALLINT,        STK_FIXED,      5, 6, 2, false},
    {JTYPE_INTEGER,                SQL_INTEGER,         STK_FIXED,      10, 11, 4, false},
    {JTYPE_BIGINT,                 SQL_BIGINT,          STK_BIGINT,     19, 20, 8, false},
    {JTYPE_REAL,                   SQL_REAL,            STK_FIXED,      7, 14, 4, false},
    {JTYPE_FLOAT,                  SQL_FLOAT,           STK_FIXED,      15, 24, 8, false},
    {JTYPE_DOUBLE,                 SQL_DOUBLE,          STK_FIXED,      15, 24, 8, false},
    {JTYPE_DATE,                   SQL_TYPE_DATE,       STK_DATE,       10, 10, 6, false},
    {JTYPE_TIME,                   SQL_TYPE_TIME,       STK_TIME,       8, 8, 6, false},
    {JTYPE_TIMESTAMP,              SQL_TYPE_TIMESTAMP,  STK_TIMESTAMP,  19, 19, 16, false},
    {JTYPE_OTHER,                  SQL_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {JTYPE_JAVA_OBJECT,            SQL_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {JTYPE_DISTINCT,               SQL_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {JTYPE_STRUCT,                 SQL_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {JTYPE_ARRAY,                  SQL_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {JTYPE_REF,                    SQL_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {JTYPE_DATALINK,               SQL_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {JTYPE_SQLXML,                 SQL_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {JTYPE_REF_CURSOR,             SQL_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {JTYPE_NULL,                   SQL_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {JTYPE_TIME_WITH_TIMEZONE,     SQL_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    // A zoned timestamp is read as the local date-time of the session's
    // zone; a zoned time keeps its offset as text.
    {JTYPE_TIMESTAMP_WITH_TIMEZONE, SQL_TYPE_TIMESTAMP, STK_TIMESTAMP,  19, 19, 16, false},
};
constexpr TypeRow kUnknownType = {JTYPE_OTHER, SQL_VARCHAR, STK_TEXT, 0, 0, 0, true};

const TypeRow &RowOfJdbc(int32_t code) {
  for (const TypeRow &row : kTypes) {
    if (row.jdbc == code) return row;
  }
  return kUnknownType;
}

int32_t Clamp(int64_t v) {
  if (v > SQLT_MAX_SIZE) return static_cast<int32_t>(SQLT_MAX_SIZE);
  return v < 0 ? 0 : static_cast<int32_t>(v);
}

// A length the source declares: above 0 and below 2,147,483,647 (which
// JDBC drivers give for "no limit").
bool Bounded(int64_t v) { return v > 0 && v < SQLT_MAX_SIZE; }

bool IsWide(int16_t t) { return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR; }
bool IsNarrowText(int16_t t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }

int16_t WideTwin(int16_t t) {
  switch (t) {
    case SQL_CHAR: return SQL_WCHAR;
    case SQL_VARCHAR: return SQL_WVARCHAR;
    case SQL_LONGVARCHAR: return SQL_WLONGVARCHAR;
    default: return t;
  }
}

// The declared length of a character or binary type: the precision, or the
// display size when that is larger or the only one known; 0 when neither
// bounds it. A binary type's precision is its length in bytes whenever it is
// given: its display size is only a fallback (in hex digits), since a back
// end may display a value in another form (H2 shows a 16-byte UUID in 36
// characters), and a length taken from it would pad the value.
int64_t DeclaredLength(const JdbcTypeIn &in, bool binary) {
  const int64_t p = Bounded(in.precision) ? in.precision : 0;
  int64_t d = Bounded(in.display) ? in.display : 0;
  if (binary) return p > 0 ? p : d / 2;
  return p > d ? p : d;
}

// Fraction digits of a time or timestamp: the scale when given, else what
// the precision says. A precision below the type's shortest column size
// (19 for a timestamp, 8 for a time) can only be the fraction digits
// themselves (PostgreSQL's type information gives 6); one above it is a
// column size with its point and fraction.
int16_t FractionDigits(const JdbcTypeIn &in, int32_t baseSize) {
  int64_t s = in.scale;
  if (s <= 0) {
    const int64_t p = in.precision;
    if (p > 0 && p < baseSize && p <= 9) {
      s = p;
    } else if (p > baseSize + 1) {
      s = p - baseSize - 1;
    }
  }
  if (s < 0) s = 0;
  if (s > 9) s = 9;
  return static_cast<int16_t>(s);
}

void SetLongText(SqlTypeOut *out, bool wide) {
  out->kind = STK_LONGTEXT;
  out->sqlType = wide ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR;
  out->columnSize = wide ? SQLT_LONG_WIDE_SIZE : SQLT_LONG_SIZE;
}

}  // namespace

int32_t sqlt_ToJdbc(int16_t sqlType) {
  int16_t odbc3 = sqlt_ForVersion(sqlType, 3);
  switch (odbc3) {
    case SQL_WCHAR: odbc3 = SQL_CHAR; break;
    case SQL_WVARCHAR: odbc3 = SQL_VARCHAR; break;
    case SQL_WLONGVARCHAR: odbc3 = SQL_LONGVARCHAR; break;
    default: break;
  }
  for (const TypeRow &row : kTypes) {
    if (row.sqlType == odbc3 && !row.asText) return row.jdbc;
  }
  return JTYPE_VARCHAR;
}

bool sqlt_IsOdbcType(int16_t sqlType) {
  if (sqlType == SQL_GUID || (sqlType >= SQL_INTERVAL_YEAR && sqlType <= SQL_INTERVAL_MINUTE_TO_SECOND)) return true;
  const int16_t odbc3 = sqlt_ForVersion(sqlType, 3);
  for (const TypeRow &row : kTypes) {
    if (row.sqlType == odbc3 && !row.asText) return true;
  }
  return false;
}

int16_t sqlt_ForVersion(int16_t sqlType, int32_t odbcVersion) {
  const bool odbc2 = odbcVersion == 2;
  switch (sqlType) {
    case SQL_DATE:
    case SQL_TYPE_DATE: return odbc2 ? SQL_DATE : SQL_TYPE_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME: return odbc2 ? SQL_TIME : SQL_TYPE_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return odbc2 ? SQL_TIMESTAMP : SQL_TYPE_TIMESTAMP;
    default: return sqlType;
  }
}

int16_t sqlt_DatetimeSub(int16_t sqlType) {
  switch (sqlt_ForVersion(sqlType, 3)) {
    case SQL_TYPE_DATE: return 1;
    case SQL_TYPE_TIME: return 2;
    case SQL_TYPE_TIMESTAMP: return 3;
    default: return 0;
  }
}

int16_t sqlt_VerboseType(int16_t sqlType) {
  return sqlt_DatetimeSub(sqlType) != 0 ? SQL_DATETIME : sqlType;
}

// A BIT of more than one bit (PostgreSQL's bit(n), HSQLDB's BIT(n)) is a bit
// string, not a boolean: its JDBC driver hands it over as text ("1010"), so
// a column of it is described and fetched as VARCHAR(n). A type information
// row keeps SQL_BIT: its precision is the type's greatest, not a column's.
bool IsBitString(const JdbcTypeIn &in, const SqlTypeContext &ctx) {
  return in.code == JTYPE_BIT && ctx.typeMaximum == 0 && Bounded(in.precision) && in.precision > 1;
}

SqlTypeOut sqlt_FromJdbc(const JdbcTypeIn &in, const SqlTypeContext &ctx) {
  const TypeRow &row = RowOfJdbc(IsBitString(in, ctx) ? JTYPE_VARCHAR : in.code);
  SqlTypeOut out{};
  out.kind = row.kind;
  out.sqlType = row.sqlType;
  out.fetchedAsText = row.asText ? 1 : 0;
  const bool wide = IsWide(row.sqlType) || (ctx.wideText != 0 && IsNarrowText(row.sqlType));

  switch (row.kind) {
    case STK_TEXT: {
      int64_t n = DeclaredLength(in, false);
      if (n == 0 && ctx.typeMaximum != 0) n = SQLT_MAX_SIZE;
      if (n == 0 && ctx.unknownSize > 0) n = ctx.unknownSize;
      if (n == 0) {
        SetLongText(&out, wide);
      } else {
        out.sqlType = wide ? WideTwin(row.sqlType) : row.sqlType;
        out.columnSize = Clamp(n);
      }
      out.displaySize = out.columnSize;
      break;
    }
    case STK_LONGTEXT: {
      SetLongText(&out, wide);
      out.displaySize = out.columnSize;
      break;
    }
    case STK_BINARY: {
      int64_t n = DeclaredLength(in, true);
      if (n == 0 && ctx.typeMaximum != 0) n = SQLT_MAX_SIZE;
      if (n == 0) {
        out.kind = STK_LONGBINARY;
        out.sqlType = SQL_LONGVARBINARY;
        out.columnSize = SQLT_LONG_SIZE;
      } else {
        out.columnSize = Clamp(n);
      }
      out.displaySize = Clamp(2 * static_cast<int64_t>(out.columnSize));
      break;
    }
    case STK_LONGBINARY:
      out.columnSize = SQLT_LONG_SIZE;
      out.displaySize = Clamp(2 * static_cast<int64_t>(SQLT_LONG_SIZE));
      break;
    case STK_EXACT: {
      int64_t p = Bounded(in.precision) ? in.precision : 0;
      if (p == 0 && Bounded(in.display) && in.display > 2) p = in.display - 2;
      if (p == 0 && ctx.typeMaximum != 0 && in.precision > 0) p = in.precision;
      out.columnSize = Clamp(p);
      out.decimalDigits = static_cast<int16_t>(in.scale > 0 && in.scale <= 32767 ? in.scale : 0);
      out.displaySize = Clamp(p + 2);
      break;
    }
    case STK_FIXED:
    case STK_BIGINT:
    case STK_DATE:
      out.columnSize = row.size;
      out.displaySize = row.display;
      break;
    case STK_TIME:
    case STK_TIMESTAMP: {
      // The precision of a zoned timestamp counts its offset ("+hh:mm") too.
      JdbcTypeIn local = in;
      if (in.code == JTYPE_TIMESTAMP_WITH_TIMEZONE && local.precision > kOffsetWidth) local.precision -= kOffsetWidth;
      int16_t s = FractionDigits(local, row.size);
      // A type information row that gives no fraction (HSQLDB) is sized for
      // the nanoseconds a JDBC timestamp carries.
      if (s == 0 && ctx.typeMaximum != 0 && row.kind == STK_TIMESTAMP && in.precision <= 0) s = 9;
      out.decimalDigits = s;
      out.columnSize = s > 0 ? row.size + 1 + s : row.size;
      out.displaySize = out.columnSize;
      break;
    }
  }
  out.sqlType = sqlt_ForVersion(out.sqlType, ctx.odbcVersion);
  out.sqlDataType = sqlt_VerboseType(out.sqlType);
  out.datetimeSub = sqlt_DatetimeSub(out.sqlType);
  const int64_t octets = sqlt_OctetLength(out.sqlType, out.columnSize);
  out.octetLength = octets >= 0 ? Clamp(octets) : 0;
  return out;
}

int64_t sqlt_OctetLength(int16_t sqlType, int64_t columnSize) {
  const int16_t t = sqlt_ForVersion(sqlType, 3);
  if (IsNarrowText(t)) return columnSize > 0 ? static_cast<int64_t>(Clamp(4 * columnSize)) : 0;
  if (IsWide(t)) return columnSize > 0 ? static_cast<int64_t>(Clamp(2 * columnSize)) : 0;
  for (const TypeRow &row : kTypes) {
    if (row.sqlType != t || row.asText) continue;
    switch (row.kind) {
      case STK_BINARY:
      case STK_LONGBINARY: return columnSize > 0 ? columnSize : 0;
      case STK_EXACT: return columnSize + 2;
      default: return row.octets;
    }
  }
  return -1;
}
