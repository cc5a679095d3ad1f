// JDBC to ODBC type mapping (see sqltypes.h).
#include "util/sqltypes.h"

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

// java.sql.Types codes that ODBC lacks or numbers differently.
enum : int32_t {
  kJdbcNull = 0,
  kJdbcBoolean = 16,
  kJdbcDatalink = 70,
  kJdbcOther = 1111,
  kJdbcJavaObject = 2000,
  kJdbcDistinct = 2001,
  kJdbcStruct = 2002,
  kJdbcArray = 2003,
  kJdbcBlob = 2004,
  kJdbcClob = 2005,
  kJdbcRef = 2006,
  kJdbcSqlXml = 2009,
  kJdbcNClob = 2011,
  kJdbcRefCursor = 2012,
  kJdbcTimeWithTimezone = 2013,
  kJdbcTimestampWithTimezone = 2014,
  kJdbcRowId = -8,
  kJdbcNChar = -15,
  kJdbcNVarchar = -9,
  kJdbcLongNVarchar = -16,
};

// The table. A JDBC code absent from it is fetched as text, like OTHER.
constexpr TypeRow kTypes[] = {
    // jdbc                      sqlType               kind            size display octets asText
    {SQLT_CHAR,                  SQLT_CHAR,            STK_TEXT,       0, 0, 0, false},
    {SQLT_VARCHAR,               SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, false},
    {SQLT_LONGVARCHAR,           SQLT_LONGVARCHAR,     STK_LONGTEXT,   0, 0, 0, false},
    {kJdbcClob,                  SQLT_LONGVARCHAR,     STK_LONGTEXT,   0, 0, 0, false},
    {kJdbcNChar,                 SQLT_WCHAR,           STK_TEXT,       0, 0, 0, false},
    {kJdbcNVarchar,              SQLT_WVARCHAR,        STK_TEXT,       0, 0, 0, false},
    {kJdbcLongNVarchar,          SQLT_WLONGVARCHAR,    STK_LONGTEXT,   0, 0, 0, false},
    {kJdbcNClob,                 SQLT_WLONGVARCHAR,    STK_LONGTEXT,   0, 0, 0, false},
    {SQLT_BINARY,                SQLT_BINARY,          STK_BINARY,     0, 0, 0, false},
    {SQLT_VARBINARY,             SQLT_VARBINARY,       STK_BINARY,     0, 0, 0, false},
    {kJdbcRowId,                 SQLT_VARBINARY,       STK_BINARY,     0, 0, 0, false},
    {SQLT_LONGVARBINARY,         SQLT_LONGVARBINARY,   STK_LONGBINARY, 0, 0, 0, false},
    {kJdbcBlob,                  SQLT_LONGVARBINARY,   STK_LONGBINARY, 0, 0, 0, false},
    {SQLT_NUMERIC,               SQLT_NUMERIC,         STK_EXACT,      0, 0, 0, false},
    {SQLT_DECIMAL,               SQLT_DECIMAL,         STK_EXACT,      0, 0, 0, false},
    {SQLT_BIT,                   SQLT_BIT,             STK_FIXED,      1, 1, 1, false},
    {kJdbcBoolean,               SQLT_BIT,             STK_FIXED,      1, 1, 1, false},
    {SQLT_TINYINT,               SQLT_TINYINT,         STK_FIXED,      3, 4, 1, false},
    {SQLT_SMALLINT,              SQLT_SMALLINT,        STK_FIXED,      5, 6, 2, false},
    {SQLT_INTEGER,               SQLT_INTEGER,         STK_FIXED,      10, 11, 4, false},
    {SQLT_BIGINT,                SQLT_BIGINT,          STK_BIGINT,     19, 20, 8, false},
    {SQLT_REAL,                  SQLT_REAL,            STK_FIXED,      7, 14, 4, false},
    {SQLT_FLOAT,                 SQLT_FLOAT,           STK_FIXED,      15, 24, 8, false},
    {SQLT_DOUBLE,                SQLT_DOUBLE,          STK_FIXED,      15, 24, 8, false},
    {SQLT_TYPE_DATE,             SQLT_TYPE_DATE,       STK_DATE,       10, 10, 6, false},
    {SQLT_TYPE_TIME,             SQLT_TYPE_TIME,       STK_TIME,       8, 8, 6, false},
    {SQLT_TYPE_TIMESTAMP,        SQLT_TYPE_TIMESTAMP,  STK_TIMESTAMP,  19, 19, 16, false},
    {kJdbcOther,                 SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {kJdbcJavaObject,            SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {kJdbcDistinct,              SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {kJdbcStruct,                SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {kJdbcArray,                 SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {kJdbcRef,                   SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {kJdbcDatalink,              SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {kJdbcSqlXml,                SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {kJdbcRefCursor,             SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {kJdbcNull,                  SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {kJdbcTimeWithTimezone,      SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, true},
    {kJdbcTimestampWithTimezone, SQLT_VARCHAR,         STK_TEXT,       0, 0, 0, true},
};
constexpr TypeRow kUnknownType = {kJdbcOther, SQLT_VARCHAR, STK_TEXT, 0, 0, 0, true};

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

bool IsWide(int16_t t) { return t == SQLT_WCHAR || t == SQLT_WVARCHAR || t == SQLT_WLONGVARCHAR; }
bool IsNarrowText(int16_t t) { return t == SQLT_CHAR || t == SQLT_VARCHAR || t == SQLT_LONGVARCHAR; }

int16_t WideTwin(int16_t t) {
  switch (t) {
    case SQLT_CHAR: return SQLT_WCHAR;
    case SQLT_VARCHAR: return SQLT_WVARCHAR;
    case SQLT_LONGVARCHAR: return SQLT_WLONGVARCHAR;
    default: return t;
  }
}

// The declared length of a character or binary type: the precision, or the
// display size (in hex digits for binary) when that is larger or the only
// one known; 0 when neither bounds it.
int64_t DeclaredLength(const JdbcTypeIn &in, bool binary) {
  const int64_t p = Bounded(in.precision) ? in.precision : 0;
  int64_t d = Bounded(in.display) ? in.display : 0;
  if (binary) d /= 2;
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
  out->sqlType = wide ? SQLT_WLONGVARCHAR : SQLT_LONGVARCHAR;
  out->columnSize = wide ? SQLT_LONG_WIDE_SIZE : SQLT_LONG_SIZE;
}

}  // namespace

int16_t sqlt_ForVersion(int16_t sqlType, int32_t odbcVersion) {
  const bool odbc2 = odbcVersion == 2;
  switch (sqlType) {
    case SQLT_DATETIME:
    case SQLT_TYPE_DATE: return odbc2 ? SQLT_DATETIME : SQLT_TYPE_DATE;
    case SQLT_TIME2:
    case SQLT_TYPE_TIME: return odbc2 ? SQLT_TIME2 : SQLT_TYPE_TIME;
    case SQLT_TIMESTAMP2:
    case SQLT_TYPE_TIMESTAMP: return odbc2 ? SQLT_TIMESTAMP2 : SQLT_TYPE_TIMESTAMP;
    default: return sqlType;
  }
}

int16_t sqlt_DatetimeSub(int16_t sqlType) {
  switch (sqlt_ForVersion(sqlType, 3)) {
    case SQLT_TYPE_DATE: return 1;
    case SQLT_TYPE_TIME: return 2;
    case SQLT_TYPE_TIMESTAMP: return 3;
    default: return 0;
  }
}

int16_t sqlt_VerboseType(int16_t sqlType) {
  return sqlt_DatetimeSub(sqlType) != 0 ? SQLT_DATETIME : sqlType;
}

SqlTypeOut sqlt_FromJdbc(const JdbcTypeIn &in, const SqlTypeContext &ctx) {
  const TypeRow &row = RowOfJdbc(in.code);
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
        out.sqlType = SQLT_LONGVARBINARY;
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
      int16_t s = FractionDigits(in, row.size);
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
