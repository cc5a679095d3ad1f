// The type matrix through the unixODBC Driver Manager: every scalar type of
// each back end, one value of it per row of a table, read as the default C
// type, SQL_C_CHAR, SQL_C_WCHAR and SQL_C_BINARY through a forward-only, a
// static and a keyset-driven cursor, then written back through bound
// parameters (as the default C type, as text and as NULL) and read again.
// On PostgreSQL the same reads, and writes as text, also go through the
// PostgreSQL ODBC driver on the same server, and every answer and stored
// value must agree except for the commented differences in kAllowed.
// Runs on every back end and both builds, in a
// process time zone that is not UTC (CTest sets TZ, and PGTZ for the other
// driver's session).
//
// One table per back end holds one column per value row (c0, c1, ...); its
// row k=1 holds the values, row k=2 only NULLs. Each cursor reads it twice:
// all columns at once (a long column among them makes the driver read cell
// by cell) and the columns that are not long alone (read by whole blocks),
// so every value passes both roads of the fetch.
//
// An expected outcome is one string: the value as ReadCell renders it;
// "~SSSSS value" for SQL_SUCCESS_WITH_INFO with that first SQLSTATE;
// "!SSSSS" for SQL_ERROR with that SQLSTATE. A default-C-type expectation
// starts with the described SQL type ("INTEGER 42"; character types under
// their narrow names in both builds). A binary expectation "=text" is the
// bytes of the value's text in the column's encoding (UTF-16 for a wide
// column), "=default" the bytes the default C type read gave.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

// What a row expects beyond its reads.
struct Extra {
  const char *writeDefault = nullptr;  // bound as the default C type: nullptr round-trips (reads back
                                       // as asChar), "!SSSSS" is refused, other text reads back so
  const char *writeText = nullptr;     // bound as text: the same
  const char *writeNull = nullptr;     // bound as NULL: nullptr stores NULL, "!SSSSS" is refused
};

struct Value {
  const char *name;        // row name, unique per back end
  const char *column;      // column type as the DDL writes it
  const char *literal;     // the value as an SQL literal
  const char *asDefault;   // SQL_C_DEFAULT: "<SQL type> <value>"
  const char *asChar;      // SQL_C_CHAR
  const char *asWchar;     // SQL_C_WCHAR; nullptr: as asChar
  const char *asBinary;    // SQL_C_BINARY: hex, "=text" or "=default"
  Extra x = {};
};

// --- rendering --------------------------------------------------------------

const char *SqlTypeName(SQLSMALLINT t) {
  switch (t) {
    case SQL_CHAR: case SQL_WCHAR: return "CHAR";
    case SQL_VARCHAR: case SQL_WVARCHAR: return "VARCHAR";
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: return "LONGVARCHAR";
    case SQL_DECIMAL: return "DECIMAL";
    case SQL_NUMERIC: return "NUMERIC";
    case SQL_BIT: return "BIT";
    case SQL_TINYINT: return "TINYINT";
    case SQL_SMALLINT: return "SMALLINT";
    case SQL_INTEGER: return "INTEGER";
    case SQL_BIGINT: return "BIGINT";
    case SQL_REAL: return "REAL";
    case SQL_FLOAT: return "FLOAT";
    case SQL_DOUBLE: return "DOUBLE";
    case SQL_BINARY: return "BINARY";
    case SQL_VARBINARY: return "VARBINARY";
    case SQL_LONGVARBINARY: return "LONGVARBINARY";
    case SQL_TYPE_DATE: return "DATE";
    case SQL_TYPE_TIME: return "TIME";
    case SQL_TYPE_TIMESTAMP: return "TIMESTAMP";
    case SQL_GUID: return "GUID";
    default: return "?";
  }
}

bool IsWideType(SQLSMALLINT t) { return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR; }
bool IsNarrowCharType(SQLSMALLINT t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }
bool IsLongType(SQLSMALLINT t) {
  return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY;
}

// ODBC's default C type of an SQL type (ODBC 3 application), as a driver
// must resolve SQL_C_DEFAULT.
SQLSMALLINT DefaultCType(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
    case SQL_BIT: return SQL_C_BIT;
    case SQL_TINYINT: return SQL_C_STINYINT;
    case SQL_SMALLINT: return SQL_C_SSHORT;
    case SQL_INTEGER: return SQL_C_SLONG;
    case SQL_BIGINT: return SQL_C_SBIGINT;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_FLOAT: case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return SQL_C_BINARY;
    case SQL_TYPE_DATE: return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME: return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    case SQL_GUID: return SQL_C_GUID;
    default: return SQL_C_CHAR;  // CHAR, VARCHAR, LONGVARCHAR, DECIMAL, NUMERIC
  }
}

std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...) {
  char b[128];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  return b;
}

// The value a fixed-size C type holds, as text.
std::string RenderFixed(SQLSMALLINT cType, const unsigned char *p) {
  switch (cType) {
    case SQL_C_BIT: return std::to_string(*p);
    case SQL_C_STINYINT: return std::to_string(*reinterpret_cast<const signed char *>(p));
    case SQL_C_SSHORT: return std::to_string(*reinterpret_cast<const SQLSMALLINT *>(p));
    case SQL_C_SLONG: return std::to_string(*reinterpret_cast<const SQLINTEGER *>(p));
    case SQL_C_SBIGINT: return std::to_string(*reinterpret_cast<const SQLBIGINT *>(p));
    case SQL_C_FLOAT: return Format("%.9g", *reinterpret_cast<const SQLREAL *>(p));
    case SQL_C_DOUBLE: return Format("%.17g", *reinterpret_cast<const SQLDOUBLE *>(p));
    case SQL_C_TYPE_DATE: {
      const auto *d = reinterpret_cast<const SQL_DATE_STRUCT *>(p);
      return Format("%04d-%02u-%02u", d->year, d->month, d->day);
    }
    case SQL_C_TYPE_TIME: {
      const auto *t = reinterpret_cast<const SQL_TIME_STRUCT *>(p);
      return Format("%02u:%02u:%02u", t->hour, t->minute, t->second);
    }
    case SQL_C_TYPE_TIMESTAMP: {
      const auto *t = reinterpret_cast<const SQL_TIMESTAMP_STRUCT *>(p);
      return Format("%04d-%02u-%02u %02u:%02u:%02u.%09u", t->year, t->month, t->day, t->hour, t->minute,
                    t->second, static_cast<unsigned>(t->fraction));
    }
    case SQL_C_GUID: {
      const auto *g = reinterpret_cast<const SQLGUID *>(p);
      return Format("%08x-%04x-%04x-", static_cast<unsigned>(g->Data1), g->Data2, g->Data3) + Hex(g->Data4, 2) +
             "-" + Hex(g->Data4 + 2, 6);
    }
    default: return "?";
  }
}

size_t FixedSize(SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_BIT: case SQL_C_STINYINT: return 1;
    case SQL_C_SSHORT: return 2;
    case SQL_C_SLONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SBIGINT: case SQL_C_DOUBLE: return 8;
    case SQL_C_TYPE_DATE: case SQL_C_TYPE_TIME: return 6;
    case SQL_C_TYPE_TIMESTAMP: case SQL_C_GUID: return 16;
    default: return 0;
  }
}

// What one SQLGetData gave: the outcome string and, on success, the bytes.
struct Cell {
  std::string outcome;
  std::vector<unsigned char> bytes;  // the value's bytes as written (text without terminator)
  SQLSMALLINT cType = 0;             // the C type the bytes are of (SQL_C_DEFAULT resolved)
  bool ok = false;                   // SQL_SUCCESS or SQL_SUCCESS_WITH_INFO with a value
};

constexpr SQLLEN kBuffer = 4096;  // application buffer, bytes
constexpr size_t kGuard = 16;     // guard bytes after it
constexpr unsigned char kFill = 0xA5;

// Reads one cell as cType (SQL_C_DEFAULT resolved by the described
// sqlType), checking the guard bytes, the terminator and the length. A
// fault of the buffer handling is a test failure named by what; for the
// other driver (ours false) it is added to the outcome instead, which its
// comparison with ours then shows.
Cell ReadCell(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT cType, SQLSMALLINT sqlType, Build build,
              const std::string &what, bool ours = true) {
  Cell cell;
  std::string faults;
  const auto fault = [&](const std::string &text) {
    if (ours) {
      ADD_FAILURE() << what << ": " << text;
    } else {
      faults += " <" + text + ">";
    }
  };
  std::vector<unsigned char> buf(kBuffer + kGuard, kFill);
  SQLLEN ind = 123456;
  const SQLRETURN rc = SQLGetData(st, col, cType, buf.data(), kBuffer, &ind);
  for (size_t i = kBuffer; i < buf.size(); ++i) {
    if (buf[i] != kFill) {
      fault("wrote past the buffer");
      break;
    }
  }
  std::string prefix;
  if (rc == SQL_ERROR) {
    cell.outcome = "!" + FirstDiag(SQL_HANDLE_STMT, st, build).state;
    return cell;
  }
  if (rc == SQL_SUCCESS_WITH_INFO) prefix = "~" + FirstDiag(SQL_HANDLE_STMT, st, build).state + " ";
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    cell.outcome = "rc " + std::to_string(rc);
    return cell;
  }
  if (ind == SQL_NULL_DATA) {
    cell.outcome = prefix + "NULL";
    return cell;
  }
  const SQLSMALLINT effective = cType == SQL_C_DEFAULT ? DefaultCType(sqlType) : cType;
  cell.cType = effective;
  std::string value;
  if (effective == SQL_C_CHAR || effective == SQL_C_WCHAR || effective == SQL_C_BINARY) {
    const size_t unit = effective == SQL_C_WCHAR ? 2 : 1;
    const size_t term = effective == SQL_C_BINARY ? 0 : unit;
    if (ind < 0 || ind % static_cast<SQLLEN>(unit) != 0) {
      cell.outcome = prefix + "length " + std::to_string(ind);
      return cell;
    }
    size_t n = static_cast<size_t>(ind);
    if (n + term > static_cast<size_t>(kBuffer)) n = (static_cast<size_t>(kBuffer) - term) / unit * unit;
    if (term != 0 && (buf[n] != 0 || buf[n + unit - 1] != 0)) fault("no terminator at " + std::to_string(n));
    cell.bytes.assign(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n));
    if (effective == SQL_C_CHAR) {
      value.assign(reinterpret_cast<const char *>(buf.data()), n);
    } else if (effective == SQL_C_WCHAR) {
      std::vector<SQLWCHAR> units(n / 2);
      memcpy(units.data(), buf.data(), n);
      value = Narrow(units.data(), units.size());
    } else {
      value = Hex(buf.data(), n);
    }
  } else {
    const size_t size = FixedSize(effective);
    if (static_cast<size_t>(ind) != size) fault("length " + std::to_string(ind) + ", not " + std::to_string(size));
    cell.bytes.assign(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(size));
    value = RenderFixed(effective, buf.data());
  }
  if (cType == SQL_C_DEFAULT) value = std::string(SqlTypeName(sqlType)) + " " + value;
  cell.outcome = prefix + value + faults;
  cell.ok = true;
  return cell;
}

// --- the tables -------------------------------------------------------------

// The text of a REAL or DOUBLE NaN or infinity ("nan", "inf") is no numeric
// literal, so text bound for such a column is refused with 22018, as ODBC's
// conversion of character data to a numeric type says.
constexpr Extra kNotNumericText = {.writeText = "!22018"};

// PostgreSQL 15 (session time zone from TZ; lc_monetary C, so money is in
// dollars). Types ODBC lacks read as text.
const std::vector<Value> &PgValues() {
  static const std::vector<Value> v = {
      {"int2_min", "smallint", "-32768", "SMALLINT -32768", "-32768", nullptr, "=default"},
      {"int2_max", "smallint", "32767", "SMALLINT 32767", "32767", nullptr, "=default"},
      {"int4_min", "integer", "-2147483648", "INTEGER -2147483648", "-2147483648", nullptr, "=default"},
      {"int4_max", "integer", "2147483647", "INTEGER 2147483647", "2147483647", nullptr, "=default"},
      {"int8_min", "bigint", "-9223372036854775808", "BIGINT -9223372036854775808", "-9223372036854775808", nullptr,
       "=default"},
      {"int8_max", "bigint", "9223372036854775807", "BIGINT 9223372036854775807", "9223372036854775807", nullptr,
       "=default"},
      {"numeric_38", "numeric(38,0)", "99999999999999999999999999999999999999",
       "NUMERIC 99999999999999999999999999999999999999", "99999999999999999999999999999999999999", nullptr, "=text"},
      {"numeric_scale", "numeric(40,38)", "-0.00000000000000000000000000000000000001",
       "NUMERIC -0.00000000000000000000000000000000000001", "-0.00000000000000000000000000000000000001", nullptr,
       "=text"},
      {"numeric_free", "numeric", "123456789012345678901234567890.123456789",
       "NUMERIC 123456789012345678901234567890.123456789", "123456789012345678901234567890.123456789", nullptr,
       "=text"},
      {"numeric_nan", "numeric", "'NaN'", "NUMERIC NaN", "NaN", nullptr, "=text"},
      {"numeric_inf", "numeric", "'Infinity'", "NUMERIC Infinity", "Infinity", nullptr, "=text"},
      {"real_max", "real", "'3.4028235e38'", "REAL 3.40282347e+38", "3.4028235e+38", nullptr, "=default"},
      {"real_nan", "real", "'NaN'", "REAL nan", "nan", nullptr, "=default", kNotNumericText},
      {"real_inf", "real", "'Infinity'", "REAL inf", "inf", nullptr, "=default", kNotNumericText},
      {"double_min", "double precision", "'4.9e-324'", "DOUBLE 4.9406564584124654e-324", "5e-324", nullptr,
       "=default"},
      {"double_max", "double precision", "'1.7976931348623157e308'", "DOUBLE 1.7976931348623157e+308",
       "1.7976931348623157e+308", nullptr, "=default"},
      {"double_ninf", "double precision", "'-Infinity'", "DOUBLE -inf", "-inf", nullptr, "=default", kNotNumericText},
      {"double_nan", "double precision", "'NaN'", "DOUBLE nan", "nan", nullptr, "=default", kNotNumericText},
      // money is a DECIMAL of cents: read without its currency sign and group
      // separators, written as a number.
      {"money", "money", "'-12.34'", "DECIMAL -12.34", "-12.34", nullptr, "=text"},
      {"money_grouped", "money", "'-1234567.89'", "DECIMAL -1234567.89", "-1234567.89", nullptr, "=text"},
      {"bool_true", "boolean", "true", "BIT 1", "1", nullptr, "01"},
      {"bool_false", "boolean", "false", "BIT 0", "0", nullptr, "00"},
      {"char", "char(5)", "'ab'", "CHAR ab   ", "ab   ", nullptr, "=text"},
      {"varchar", "varchar(20)", "'gr\u00fc\u00dfe \u20ac'", "VARCHAR gr\u00fc\u00dfe \u20ac", "gr\u00fc\u00dfe \u20ac", nullptr, "=text"},
      {"text", "text", "'line one\nline two'", "LONGVARCHAR line one\nline two", "line one\nline two", nullptr,
       "=text"},
      {"name", "name", "'pg_class'", "LONGVARCHAR pg_class", "pg_class", nullptr, "=text"},
      {"citext", "citext", "'MiXeD'", "LONGVARCHAR MiXeD", "MiXeD", nullptr, "=text"},
      {"bytea", "bytea", "'\\x00ff10'", "LONGVARBINARY 00ff10", "00FF10", nullptr, "00ff10"},
      {"date", "date", "'2024-02-29'", "DATE 2024-02-29", "2024-02-29", nullptr, "=default"},
      // A date before year 1 has no structure form (nor its bytes): 22008;
      // its text keeps the era. Nothing is read to write as the default C
      // type, and text with an era is no ODBC date literal.
      {"date_bc", "date", "'0044-03-15 BC'", "!22008", "0044-03-15 BC", nullptr, "!22008",
       {.writeDefault = "NULL", .writeText = "!22007"}},
      // A year beyond the structure's 16-bit field: 22008 as a structure (and
      // its bytes), in full as text.
      {"date_far", "date", "'294276-12-31'", "!22008", "294276-12-31", nullptr, "!22008",
       {.writeDefault = "NULL", .writeText = "!22007"}},
      // A time as text is hh:mm:ss, the fields of ODBC's time structure.
      {"time", "time", "'23:59:59.999999'", "TIME 23:59:59", "23:59:59", nullptr, "=default"},
      // A zoned time is text that keeps its offset.
      {"timetz", "timetz", "'12:34:56+05:30'", "VARCHAR 12:34:56+05:30", "12:34:56+05:30", nullptr, "=text"},
      {"timestamp", "timestamp", "'2024-02-29 12:34:56.789012'", "TIMESTAMP 2024-02-29 12:34:56.789012000",
       "2024-02-29 12:34:56.789012", nullptr, "=default"},
      {"timestamp_bc", "timestamp", "'2011-02-15 15:49:18 BC'", "!22008", "2011-02-15 15:49:18.000000 BC", nullptr,
       "!22008", {.writeDefault = "NULL", .writeText = "!22007"}},
      {"timestamp_max", "timestamp", "'294276-12-31 23:59:59.999999'", "!22008", "294276-12-31 23:59:59.999999",
       nullptr, "!22008", {.writeDefault = "NULL", .writeText = "!22007"}},
      // 12:00 UTC on 1 July is 09:30 in St John's summer time (UTC-02:30).
      {"timestamptz", "timestamptz", "'2024-07-01 12:00:00+00'", "TIMESTAMP 2024-07-01 09:30:00.000000000",
       "2024-07-01 09:30:00.000000", nullptr, "=default"},
      {"interval", "interval", "'1 year 2 mons 3 days 04:05:06.789'", "VARCHAR 1 year 2 mons 3 days 04:05:06.789",
       "1 year 2 mons 3 days 04:05:06.789", nullptr, "=text"},
      {"uuid", "uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "LONGVARCHAR a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
       "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", nullptr, "=text"},
      {"json", "json", "'{\"a\": [1, 2]}'", "LONGVARCHAR {\"a\": [1, 2]}", "{\"a\": [1, 2]}", nullptr, "=text"},
      {"jsonb", "jsonb", "'{\"b\":1, \"a\":2}'", "LONGVARCHAR {\"a\": 2, \"b\": 1}", "{\"a\": 2, \"b\": 1}", nullptr,
       "=text"},
      {"xml", "xml", "'<a>b</a>'", "LONGVARCHAR <a>b</a>", "<a>b</a>", nullptr, "=text"},
      {"inet", "inet", "'192.168.0.1/24'", "LONGVARCHAR 192.168.0.1/24", "192.168.0.1/24", nullptr, "=text"},
      {"cidr", "cidr", "'10.0.0.0/8'", "LONGVARCHAR 10.0.0.0/8", "10.0.0.0/8", nullptr, "=text"},
      {"macaddr", "macaddr", "'08:00:2b:01:02:03'", "LONGVARCHAR 08:00:2b:01:02:03", "08:00:2b:01:02:03", nullptr,
       "=text"},
      {"bit", "bit(4)", "B'1010'", "VARCHAR 1010", "1010", nullptr, "=text"},
      {"varbit", "bit varying(8)", "B'101'", "VARCHAR 101", "101", nullptr, "=text"},
      {"enum", "tm_mood", "'happy'", "LONGVARCHAR happy", "happy", nullptr, "=text"},
      {"int_array", "integer[]", "'{1,2,NULL}'", "VARCHAR {1,2,NULL}", "{1,2,NULL}", nullptr, "=text"},
      {"domain", "tm_posint", "7", "INTEGER 7", "7", nullptr, "=default"},
  };
  return v;
}

// H2 2.x in memory.
const std::vector<Value> &H2Values() {
  static const std::vector<Value> v = {
      {"boolean", "BOOLEAN", "TRUE", "BIT 1", "1", nullptr, "01"},
      {"tinyint", "TINYINT", "-128", "TINYINT -128", "-128", nullptr, "80"},
      {"smallint", "SMALLINT", "-32768", "SMALLINT -32768", "-32768", nullptr, "=default"},
      {"integer", "INTEGER", "2147483647", "INTEGER 2147483647", "2147483647", nullptr, "=default"},
      {"bigint", "BIGINT", "-9223372036854775808", "BIGINT -9223372036854775808", "-9223372036854775808", nullptr,
       "=default"},
      {"numeric", "NUMERIC(38,4)", "-1234567890123456789012345678901234.5678",
       "NUMERIC -1234567890123456789012345678901234.5678", "-1234567890123456789012345678901234.5678", nullptr,
       "=text"},
      {"decfloat", "DECFLOAT", "1.5E+30", "NUMERIC 1500000000000000000000000000000", "1500000000000000000000000000000",
       nullptr, "=text"},
      {"real", "REAL", "3.4028235E38", "REAL 3.40282347e+38", "3.4028235e+38", nullptr, "=default"},
      {"double", "DOUBLE PRECISION", "-4.9E-324", "DOUBLE -4.9406564584124654e-324", "-5e-324", nullptr, "=default"},
      {"char", "CHAR(4)", "'ab'", "CHAR ab  ", "ab  ", nullptr, "=text"},
      {"varchar", "VARCHAR(20)", "'gr\u00fc\u00dfe \u20ac'", "VARCHAR gr\u00fc\u00dfe \u20ac", "gr\u00fc\u00dfe \u20ac", nullptr, "=text"},
      {"varchar_ignorecase", "VARCHAR_IGNORECASE(10)", "'MiXeD'", "VARCHAR MiXeD", "MiXeD", nullptr, "=text"},
      {"clob", "CLOB", "'line one'", "LONGVARCHAR line one", "line one", nullptr, "=text"},
      {"binary", "BINARY(3)", "X'00ff10'", "BINARY 00ff10", "00FF10", nullptr, "00ff10"},
      {"varbinary", "VARBINARY(8)", "X'0a0b'", "VARBINARY 0a0b", "0A0B", nullptr, "0a0b"},
      {"blob", "BLOB", "X'cafe'", "LONGVARBINARY cafe", "CAFE", nullptr, "cafe"},
      {"date", "DATE", "DATE '2024-02-29'", "DATE 2024-02-29", "2024-02-29", nullptr, "=default"},
      // Text of a date before year 1 is written as PostgreSQL writes it.
      {"date_bc", "DATE", "DATE '-0043-03-15'", "!22008", "0044-03-15 BC", nullptr, "!22008",
       {.writeDefault = "NULL", .writeText = "!22007"}},
      {"time", "TIME(9)", "TIME '23:59:59.123456789'", "TIME 23:59:59", "23:59:59", nullptr, "=default"},
      {"timetz", "TIME WITH TIME ZONE", "TIME WITH TIME ZONE '12:34:56+05:30'", "VARCHAR 12:34:56+05:30",
       "12:34:56+05:30", nullptr, "=text"},
      {"timestamp", "TIMESTAMP(9)", "TIMESTAMP '2024-02-29 12:34:56.123456789'",
       "TIMESTAMP 2024-02-29 12:34:56.123456789", "2024-02-29 12:34:56.123456789", nullptr, "=default"},
      {"timestamptz", "TIMESTAMP WITH TIME ZONE", "TIMESTAMP WITH TIME ZONE '2024-07-01 12:00:00+00'",
       "TIMESTAMP 2024-07-01 09:30:00.000000000", "2024-07-01 09:30:00.000000", nullptr, "=default"},
      {"interval", "INTERVAL DAY TO SECOND", "INTERVAL '3 04:05:06.789' DAY TO SECOND",
       "VARCHAR INTERVAL '3 04:05:06.789' DAY TO SECOND", "INTERVAL '3 04:05:06.789' DAY TO SECOND", nullptr, "=text"},
      // H2 describes UUID as BINARY(16): text is its hexadecimal.
      {"uuid", "UUID", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "BINARY a0eebc999c0b4ef8bb6d6bb9bd380a11",
       "A0EEBC999C0B4EF8BB6D6BB9BD380A11", nullptr, "a0eebc999c0b4ef8bb6d6bb9bd380a11"},
      // Fault: H2 takes a character parameter for a JSON column as a JSON
      // string, so the object comes back quoted.
      {"json", "JSON", "JSON '{\"a\":[1,2]}'", "VARCHAR {\"a\":[1,2]}", "{\"a\":[1,2]}", nullptr, "=text",
       {.writeDefault = "\"{\\\"a\\\":[1,2]}\"", .writeText = "\"{\\\"a\\\":[1,2]}\""}},
      {"enum", "ENUM('sad','happy')", "'happy'", "VARCHAR happy", "happy", nullptr, "=text"},
      // ODBC has no array type: the text H2 gives is not one it takes back.
      {"int_array", "INTEGER ARRAY", "ARRAY[1,2,NULL]", "VARCHAR [1, 2, null]", "[1, 2, null]", nullptr, "=text",
       {.writeDefault = "!22018", .writeText = "!22018"}},
  };
  return v;
}

// HSQLDB 2.x in memory.
const std::vector<Value> &HsqldbValues() {
  static const std::vector<Value> v = {
      {"boolean", "BOOLEAN", "TRUE", "BIT 1", "1", nullptr, "01"},
      {"tinyint", "TINYINT", "-128", "TINYINT -128", "-128", nullptr, "80"},
      {"smallint", "SMALLINT", "32767", "SMALLINT 32767", "32767", nullptr, "=default"},
      {"integer", "INTEGER", "-2147483648", "INTEGER -2147483648", "-2147483648", nullptr, "=default"},
      {"bigint", "BIGINT", "9223372036854775807", "BIGINT 9223372036854775807", "9223372036854775807", nullptr,
       "=default"},
      {"numeric", "NUMERIC(40,5)", "-12345678901234567890123456789012345.67891",
       "NUMERIC -12345678901234567890123456789012345.67891", "-12345678901234567890123456789012345.67891", nullptr,
       "=text"},
      {"decimal", "DECIMAL(10,2)", "12.50", "DECIMAL 12.50", "12.50", nullptr, "=text"},
      // HSQLDB's REAL is a double.
      {"real", "REAL", "0.5E0", "DOUBLE 0.5", "0.5", nullptr, "=default"},
      {"double", "DOUBLE", "1.7976931348623157E308", "DOUBLE 1.7976931348623157e+308", "1.7976931348623157e+308",
       nullptr, "=default"},
      {"char", "CHAR(4)", "'ab'", "CHAR ab  ", "ab  ", nullptr, "=text"},
      {"varchar", "VARCHAR(20)", "'gr\u00fc\u00dfe \u20ac'", "VARCHAR gr\u00fc\u00dfe \u20ac", "gr\u00fc\u00dfe \u20ac", nullptr, "=text"},
      // HSQLDB's LONGVARCHAR is a long VARCHAR.
      {"longvarchar", "LONGVARCHAR", "'long text'", "VARCHAR long text", "long text", nullptr, "=text"},
      {"clob", "CLOB", "'line one'", "LONGVARCHAR line one", "line one", nullptr, "=text"},
      {"binary", "BINARY(3)", "X'00ff10'", "BINARY 00ff10", "00FF10", nullptr, "00ff10"},
      {"varbinary", "VARBINARY(8)", "X'0a0b'", "VARBINARY 0a0b", "0A0B", nullptr, "0a0b"},
      {"blob", "BLOB", "X'cafe'", "LONGVARBINARY cafe", "CAFE", nullptr, "cafe"},
      {"bit", "BIT(4)", "B'1010'", "VARCHAR 1010", "1010", nullptr, "=text"},
      {"date", "DATE", "DATE '2024-02-29'", "DATE 2024-02-29", "2024-02-29", nullptr, "=default"},
      {"time", "TIME(6)", "TIME '23:59:59.123456'", "TIME 23:59:59", "23:59:59", nullptr, "=default"},
      // HSQLDB writes an offset without its leading zero.
      {"timetz", "TIME(0) WITH TIME ZONE", "TIME '12:34:56+05:30'", "VARCHAR 12:34:56+5:30", "12:34:56+5:30", nullptr,
       "=text"},
      {"timestamp", "TIMESTAMP(9)", "TIMESTAMP '2024-02-29 12:34:56.123456789'",
       "TIMESTAMP 2024-02-29 12:34:56.123456789", "2024-02-29 12:34:56.123456789", nullptr, "=default"},
      {"timestamptz", "TIMESTAMP(0) WITH TIME ZONE", "TIMESTAMP '2024-07-01 12:00:00+00:00'",
       "TIMESTAMP 2024-07-01 09:30:00.000000000", "2024-07-01 09:30:00", nullptr, "=default"},
      {"interval", "INTERVAL DAY TO SECOND(3)", "INTERVAL '3 04:05:06.789' DAY TO SECOND", "VARCHAR 3 04:05:06.789",
       "3 04:05:06.789", nullptr, "=text"},
      {"uuid", "UUID", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "BINARY a0eebc999c0b4ef8bb6d6bb9bd380a11",
       "A0EEBC999C0B4EF8BB6D6BB9BD380A11", nullptr, "a0eebc999c0b4ef8bb6d6bb9bd380a11"},
      // ODBC has no array type: the text HSQLDB gives is not one it takes back.
      {"int_array", "INTEGER ARRAY", "ARRAY[1,2,NULL]", "VARCHAR ARRAY[1,2,NULL]", "ARRAY[1,2,NULL]", nullptr, "=text",
       {.writeDefault = "!42563", .writeText = "!42563"}},
  };
  return v;
}

// Derby embedded in memory (no zoned type, no UUID).
const std::vector<Value> &DerbyValues() {
  static const std::vector<Value> v = {
      {"boolean", "BOOLEAN", "TRUE", "BIT 1", "1", nullptr, "01"},
      {"smallint", "SMALLINT", "-32768", "SMALLINT -32768", "-32768", nullptr, "=default"},
      {"integer", "INTEGER", "2147483647", "INTEGER 2147483647", "2147483647", nullptr, "=default"},
      {"bigint", "BIGINT", "-9223372036854775808", "BIGINT -9223372036854775808", "-9223372036854775808", nullptr,
       "=default"},
      {"decimal", "DECIMAL(31,5)", "-12345678901234567890123456.78901", "DECIMAL -12345678901234567890123456.78901",
       "-12345678901234567890123456.78901", nullptr, "=text"},
      {"real", "REAL", "3.4028235E38", "REAL 3.40282347e+38", "3.4028235e+38", nullptr, "=default"},
      {"double", "DOUBLE", "-1.7976931348623157E308", "DOUBLE -1.7976931348623157e+308", "-1.7976931348623157e+308",
       nullptr, "=default"},
      {"char", "CHAR(4)", "'ab'", "CHAR ab  ", "ab  ", nullptr, "=text"},
      {"varchar", "VARCHAR(20)", "'gr\u00fc\u00dfe \u20ac'", "VARCHAR gr\u00fc\u00dfe \u20ac", "gr\u00fc\u00dfe \u20ac", nullptr, "=text"},
      {"long_varchar", "LONG VARCHAR", "'long text'", "LONGVARCHAR long text", "long text", nullptr, "=text"},
      {"clob", "CLOB", "'line one'", "LONGVARCHAR line one", "line one", nullptr, "=text"},
      {"char_bit", "CHAR(3) FOR BIT DATA", "X'00ff10'", "BINARY 00ff10", "00FF10", nullptr, "00ff10"},
      {"varchar_bit", "VARCHAR(8) FOR BIT DATA", "X'0a0b'", "VARBINARY 0a0b", "0A0B", nullptr, "0a0b"},
      {"long_varchar_bit", "LONG VARCHAR FOR BIT DATA", "X'beef'", "LONGVARBINARY beef", "BEEF", nullptr, "beef"},
      // Fault: a NULL bound as SQL_LONGVARBINARY reaches Derby as a NULL of
      // LONGVARBINARY, which its BLOB column refuses.
      {"blob", "BLOB", "CAST(X'cafe' AS BLOB)", "LONGVARBINARY cafe", "CAFE", nullptr, "cafe",
       {.writeNull = "!22018"}},
      {"date", "DATE", "DATE('2024-02-29')", "DATE 2024-02-29", "2024-02-29", nullptr, "=default"},
      {"time", "TIME", "TIME('23:59:59')", "TIME 23:59:59", "23:59:59", nullptr, "=default"},
      {"timestamp", "TIMESTAMP", "TIMESTAMP('2024-02-29 12:34:56.123456789')",
       "TIMESTAMP 2024-02-29 12:34:56.123456789", "2024-02-29 12:34:56.123456789", nullptr, "=default"},
  };
  return v;
}

const std::vector<Value> &ValuesOf(Backend b) {
  switch (b) {
    case Backend::kH2: return H2Values();
    case Backend::kHsqldb: return HsqldbValues();
    case Backend::kDerby: return DerbyValues();
    case Backend::kPostgres: return PgValues();
  }
  return H2Values();
}

// The C types each value is read as, and their names.
struct Read {
  SQLSMALLINT cType;
  const char *name;
};
constexpr Read kReads[] = {
    {SQL_C_DEFAULT, "SQL_C_DEFAULT"},
    {SQL_C_CHAR, "SQL_C_CHAR"},
    {SQL_C_WCHAR, "SQL_C_WCHAR"},
    {SQL_C_BINARY, "SQL_C_BINARY"},
};
constexpr size_t kReadCount = sizeof kReads / sizeof kReads[0];

struct Cursor {
  SQLULEN type;
  const char *name;
};
constexpr Cursor kCursors[] = {
    {SQL_CURSOR_FORWARD_ONLY, "forward-only"},
    {SQL_CURSOR_STATIC, "static"},
    {SQL_CURSOR_KEYSET_DRIVEN, "keyset"},
};

// --- the fixture ------------------------------------------------------------

// The columns of one value as a query reads them: the value's column
// name and what SQLDescribeCol said of it.
struct Column {
  size_t value;  // index into the back end's table
  std::string name;
  SQLSMALLINT sqlType = 0;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
};

// What one query read: per value, per C type, the cell of row k=1; and the
// NULL row's outcomes.
struct Reading {
  std::map<size_t, std::vector<Cell>> values;
  std::map<size_t, std::vector<std::string>> nulls;
};

class TypeMatrix : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (size_t i = 0; i < ValuesOf(backend()).size(); ++i) {
      const Value &v = ValuesOf(backend())[i];
      if (Available(v)) live_.push_back(i);
    }
  }

  const std::vector<Value> &values() const { return ValuesOf(backend()); }
  static std::string ColumnName(size_t i) { return "c" + std::to_string(i); }

  // citext is an extension: its row runs only where it can be created.
  bool Available(const Value &v) {
    if (strcmp(v.column, "citext") != 0) return true;
    if (!citextChecked_) {
      citextChecked_ = true;
      citext_ = SQL_SUCCEEDED(ExecDirect(stmt_, "CREATE EXTENSION IF NOT EXISTS citext"));
      SQLFreeStmt(stmt_, SQL_CLOSE);
      if (!citext_) std::printf("[ skipped  ] citext: the extension is not available\n");
    }
    return citext_;
  }

  // Creates tm_read (the values in row 1, NULLs in row 2) and an empty
  // tm_write of the same columns, with the types they need.
  bool CreateTables() {
    ExecQuiet("DROP TABLE tm_read");
    ExecQuiet("DROP TABLE tm_write");
    if (backend() == Backend::kPostgres) {
      ExecQuiet("DROP TYPE tm_mood");
      ExecQuiet("DROP DOMAIN tm_posint");
      if (!Exec("CREATE TYPE tm_mood AS ENUM ('sad', 'happy')") ||
          !Exec("CREATE DOMAIN tm_posint AS integer CHECK (VALUE > 0)")) {
        return false;
      }
    }
    std::string columns = "k INTEGER NOT NULL PRIMARY KEY";
    for (size_t i : live_) columns += ", " + ColumnName(i) + " " + values()[i].column;
    if (!Exec("CREATE TABLE tm_read (" + columns + ")") || !Exec("CREATE TABLE tm_write (" + columns + ")") ||
        !Exec("INSERT INTO tm_read (k) VALUES (1)") || !Exec("INSERT INTO tm_read (k) VALUES (2)")) {
      return false;
    }
    bool ok = true;
    for (size_t i : live_) {
      SCOPED_TRACE(values()[i].name);
      ok = Exec("UPDATE tm_read SET " + ColumnName(i) + " = " + values()[i].literal + " WHERE k = 1") && ok;
    }
    return ok;
  }

  void DropTables() {
    ExecQuiet("DROP TABLE tm_read");
    ExecQuiet("DROP TABLE tm_write");
    if (backend() == Backend::kPostgres) {
      ExecQuiet("DROP TYPE tm_mood");
      ExecQuiet("DROP DOMAIN tm_posint");
    }
  }

  // SELECT k, then each value column once per C type of kReads, from table.
  static std::string Select(const std::vector<Column> &cols, const std::string &table) {
    std::string sql = "SELECT k";
    for (const Column &c : cols) {
      for (size_t r = 0; r < kReadCount; ++r) sql += ", " + c.name;
    }
    return sql + " FROM " + table + " ORDER BY k";
  }

  // Runs the query of cols on st (its cursor type already set), describes
  // its columns into cols and reads rows k=1 and k=2 with SQLGetData.
  bool ReadAll(SQLHSTMT st, const std::string &table, std::vector<Column> *cols, Build build, Reading *out,
               const std::string &what, bool ours = true) {
    const std::string sql = Select(*cols, table);
    if (!Check(ExecDirect(st, sql), SQL_HANDLE_STMT, st, what + ": " + sql)) return false;
    for (size_t c = 0; c < cols->size(); ++c) {
      Column &col = (*cols)[c];
      SQLSMALLINT nameLength = 0, nullable = 0;
      SQLCHAR name[64];
      const SQLUSMALLINT first = static_cast<SQLUSMALLINT>(2 + c * kReadCount);
      if (!Check(SQLDescribeCol(st, first, name, sizeof name, &nameLength, &col.sqlType, &col.size, &col.digits,
                                &nullable),
                 SQL_HANDLE_STMT, st, what + ": SQLDescribeCol")) {
        return false;
      }
    }
    SQLRETURN rc;
    int row = 0;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      ++row;
      SQLINTEGER k = 0;
      SQLLEN ind = 0;
      if (!Check(SQLGetData(st, 1, SQL_C_SLONG, &k, 0, &ind), SQL_HANDLE_STMT, st, what + ": k")) return false;
      if (k != row) {
        ADD_FAILURE() << what << ": row " << row << " has k " << k;
        return false;
      }
      for (size_t c = 0; c < cols->size(); ++c) {
        const Column &col = (*cols)[c];
        for (size_t r = 0; r < kReadCount; ++r) {
          const SQLUSMALLINT n = static_cast<SQLUSMALLINT>(2 + c * kReadCount + r);
          const std::string where = what + ": " + values()[col.value].name + " as " + kReads[r].name;
          Cell cell = ReadCell(st, n, kReads[r].cType, col.sqlType, build, where, ours);
          if (k == 1) {
            out->values[col.value].push_back(std::move(cell));
          } else {
            out->nulls[col.value].push_back(cell.outcome);
          }
        }
      }
    }
    const bool ended = Check(rc == SQL_NO_DATA ? SQL_SUCCESS : rc, SQL_HANDLE_STMT, st, what + ": SQLFetch");
    SQLFreeStmt(st, SQL_CLOSE);
    if (ended && row != 2) ADD_FAILURE() << what << ": " << row << " rows, not 2";
    return ended && row == 2;
  }

  // The value columns of every live row.
  std::vector<Column> AllColumns() const {
    std::vector<Column> cols;
    for (size_t i : live_) cols.push_back({i, ColumnName(i)});
    return cols;
  }

  // Sets the cursor type of st (read-only); false with a failure if the
  // driver changed it.
  bool SetCursor(SQLHSTMT st, const Cursor &cursor) {
    if (!Check(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursor.type), 0),
               SQL_HANDLE_STMT, st, std::string("cursor ") + cursor.name) ||
        !Check(SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0),
               SQL_HANDLE_STMT, st, "read only")) {
      return false;
    }
    return true;
  }

  // Checks the cells of one reading against the table.
  void Expect(const Reading &got, const std::string &what) {
    for (const auto &[index, cells] : got.values) {
      const Value &v = values()[index];
      SCOPED_TRACE(std::string(v.name) + " (" + v.column + " " + v.literal + "), " + what);
      const std::string want[kReadCount] = {v.asDefault, v.asChar, v.asWchar != nullptr ? v.asWchar : v.asChar,
                                            v.asBinary};
      for (size_t r = 0; r < kReadCount && r < cells.size(); ++r) {
        std::string expected = want[r];
        if (r == 3 && expected == "=text") expected = TextBytes(cells);
        if (r == 3 && expected == "=default") expected = cells[0].ok ? Hex(cells[0].bytes.data(), cells[0].bytes.size()) : "?";
        EXPECT_EQ(cells[r].outcome, expected) << kReads[r].name;
      }
      for (const std::string &n : got.nulls.at(index)) EXPECT_EQ(n, "NULL");
    }
  }

  // The hex of a value's text in its column's encoding: the bytes of the
  // wide read for a wide column, of the narrow read otherwise.
  std::string TextBytes(const std::vector<Cell> &cells) const {
    const bool wideColumn = cells[0].cType == SQL_C_WCHAR || (wide() && cells[0].cType != SQL_C_CHAR);
    const Cell &text = wideColumn ? cells[2] : cells[1];
    return text.ok ? Hex(text.bytes.data(), text.bytes.size()) : "?";
  }

  // The C type of text in this build: SQL_C_WCHAR (Unicode) or SQL_C_CHAR.
  SQLSMALLINT TextCType() const { return wide() ? SQL_C_WCHAR : SQL_C_CHAR; }

  // Prepares on st an UPDATE of column c of tm_write's row k and executes
  // it with the value bound as cType with c's described SQL type, size and
  // digits: source's bytes, or NULL when source is null. The return code of
  // the SQLPrepare or SQLExecute that ended it; the caller closes st.
  SQLRETURN WriteCell(SQLHSTMT st, const Column &c, SQLSMALLINT cType, const Cell *source, SQLINTEGER k) {
    const SQLRETURN prepared = PrepareStmt(st, "UPDATE tm_write SET " + c.name + " = ? WHERE k = ?");
    if (!SQL_SUCCEEDED(prepared)) return prepared;
    std::vector<unsigned char> bytes;
    if (source != nullptr) bytes = source->bytes;
    bytes.resize(bytes.size() + 2, 0);  // room for a terminator the driver need not read
    SQLLEN length = source == nullptr ? SQL_NULL_DATA : static_cast<SQLLEN>(source->bytes.size());
    SQLRETURN rc = SQLBindParameter(st, 1, SQL_PARAM_INPUT, cType, c.sqlType, c.size, c.digits, bytes.data(),
                                    static_cast<SQLLEN>(bytes.size()), &length);
    if (SQL_SUCCEEDED(rc)) {
      rc = SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr);
    }
    return SQL_SUCCEEDED(rc) ? SQLExecute(st) : rc;
  }

  // Character columns are described as wide in the Unicode build, narrow in
  // the ANSI one.
  void ExpectCharacterTypes(const std::vector<Column> &cols) {
    for (const Column &c : cols) {
      SCOPED_TRACE(values()[c.value].name);
      if (wide()) {
        EXPECT_FALSE(IsNarrowCharType(c.sqlType)) << c.sqlType;
      } else {
        EXPECT_FALSE(IsWideType(c.sqlType)) << c.sqlType;
      }
    }
  }

  std::vector<size_t> live_;  // rows that run: available here
  std::set<std::pair<size_t, SQLINTEGER>> refused_;  // writes (value, k) refused as expected
  bool citextChecked_ = false;
  bool citext_ = false;
};

// Every value as every C type through each cursor type, all columns in one
// query and the columns that are not long in another.
TEST_P(TypeMatrix, Reads) {
  ASSERT_TRUE(CreateTables());
  for (const Cursor &cursor : kCursors) {
    std::vector<Column> all = AllColumns();
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<Column> cols;
      if (pass == 0) {
        cols = all;
      } else {
        for (const Column &c : all) {
          if (!IsLongType(c.sqlType)) cols.push_back(c);
        }
      }
      const std::string what = std::string(cursor.name) + (pass == 0 ? ", all columns" : ", no long column");
      SQLHSTMT st = SQL_NULL_HSTMT;
      ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st), "SQLAllocHandle"));
      Reading got;
      const bool ok = SetCursor(st, cursor) && ReadAll(st, "tm_read", &cols, target().build, &got, what);
      SQLULEN type = 0;
      SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
      SQLFreeHandle(SQL_HANDLE_STMT, st);
      if (!ok) continue;
      EXPECT_EQ(type, cursor.type) << what << ": the driver changed the cursor type";
      if (pass == 0) {
        all = cols;
        ExpectCharacterTypes(cols);
      }
      Expect(got, what);
    }
  }
  DropTables();
}

// Every value written through a bound parameter, into a column of its type,
// and read back: k=1 bound as its default C type (the bytes the read gave),
// k=2 as text (SQL_C_WCHAR in the Unicode build, SQL_C_CHAR in the ANSI
// one), k=3 as NULL; each with the SQL type, size and digits the column is
// described with. Read back as text, each must equal the original's text.
TEST_P(TypeMatrix, Writes) {
  ASSERT_TRUE(CreateTables());
  std::vector<Column> cols = AllColumns();
  Reading original;
  ASSERT_TRUE(ReadAll(stmt_, "tm_read", &cols, target().build, &original, "original"));
  ASSERT_TRUE(Exec("INSERT INTO tm_write (k) VALUES (1)"));
  ASSERT_TRUE(Exec("INSERT INTO tm_write (k) VALUES (2)"));
  ASSERT_TRUE(Exec("INSERT INTO tm_write (k) VALUES (3)"));
  for (const Column &c : cols) {
    const Value &v = values()[c.value];
    SCOPED_TRACE(v.name);
    const std::vector<Cell> &cells = original.values.at(c.value);
    for (SQLINTEGER k = 1; k <= 3; ++k) {
      const Cell &source = k == 1 ? cells[0] : cells[wide() ? 2 : 1];
      if (k < 3 && !source.ok) continue;  // nothing read to write back; the read failed above
      const std::string what = std::string("write k=") + std::to_string(k) + " as " +
                               (k == 1 ? "default C type" : k == 2 ? "text" : "NULL");
      const char *expected = k == 1 ? v.x.writeDefault : k == 2 ? v.x.writeText : v.x.writeNull;
      const char *refusal = expected != nullptr && expected[0] == '!' ? expected : nullptr;
      const SQLRETURN rc = WriteCell(stmt_, c, k == 1 ? source.cType : TextCType(), k == 3 ? nullptr : &source, k);
      if (refusal == nullptr) {
        CheckStmt(rc, what);
      } else {
        EXPECT_EQ(rc, SQL_ERROR) << what;
        EXPECT_EQ("!" + FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, refusal) << what;
        refused_.insert({c.value, k});
      }
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    }
  }
  // Read back: the text of each written cell is the original's.
  std::string sql = "SELECT k";
  for (const Column &c : cols) sql += ", " + c.name;
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, sql + " FROM tm_write ORDER BY k"), "read back"));
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    SQLINTEGER k = 0;
    SQLLEN ind = 0;
    ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_SLONG, &k, 0, &ind), "k"));
    for (size_t i = 0; i < cols.size(); ++i) {
      const Column &c = cols[i];
      const Value &v = values()[c.value];
      SCOPED_TRACE(std::string(v.name) + ", written k=" + std::to_string(k));
      const Cell back = ReadCell(stmt_, static_cast<SQLUSMALLINT>(2 + i), SQL_C_CHAR, c.sqlType, target().build, v.name);
      const std::vector<Cell> &cells = original.values.at(c.value);
      const char *expected = k == 1 ? v.x.writeDefault : k == 2 ? v.x.writeText : nullptr;
      std::string want = expected != nullptr ? expected : cells[1].outcome;
      if (k == 3 || refused_.count({c.value, k}) != 0) want = "NULL";
      EXPECT_EQ(back.outcome, want);
    }
  }
  EXPECT_EQ(rc, SQL_NO_DATA) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  DropTables();
}

// --- the PostgreSQL ODBC driver beside ours ----------------------------------

// The reads of kReads as bits (read r is 1 << r), and the write, for the
// list below.
constexpr unsigned kAsDefault = 1, kAsChar = 2, kAsWchar = 4, kAsBinary = 8;
constexpr unsigned kAsText = kAsChar | kAsWchar;
constexpr unsigned kAsWritten = 16;  // the value a text parameter stored

// Where the two drivers answer differently, and why that is no fault of
// ours: a difference ODBC allows (the rule is given), or a gap of the other
// driver where ours answers as ODBC says. rows lists row names separated by
// blanks, "*" for every row; build limits an entry to one build; theirs,
// when set, is the other driver's answer the entry allows.
struct AllowedDifference {
  const char *rows;
  unsigned reads;      // kAs... bits
  int build;           // kBoth, or a Build
  const char *theirs;  // nullptr: any answer
  const char *reason;
};

constexpr int kBoth = -1;
constexpr int kAnsiOnly = static_cast<int>(Build::kAnsi);
constexpr int kUnicodeOnly = static_cast<int>(Build::kUnicode);

constexpr AllowedDifference kAllowed[] = {
    // --- Allowed by ODBC.
    // The SQL type a data source type maps to is the driver's (ODBC "SQL
    // Data Types": the driver's mapping, listed by SQLGetTypeInfo), and the
    // default C type follows it: the other driver describes double
    // precision as SQL_FLOAT, bool as SQL_VARCHAR ("1"/"0", its
    // BoolsAsChar), uuid as SQL_GUID, and types of no ODBC type as VARCHAR
    // where ours gives LONGVARCHAR.
    {"double_min double_max double_ninf double_nan bool_true bool_false uuid name citext inet cidr macaddr enum "
     "json jsonb",
     kAsDefault, kAnsiOnly, nullptr, "SQL type mapping"},
    {"double_min double_max double_ninf double_nan bool_true bool_false", kAsDefault, kUnicodeOnly, nullptr,
     "SQL type mapping"},
    // ODBC defines no text for an approximate number's NaN or infinity:
    // ours writes "nan", "inf", the other PostgreSQL's "NaN", "Infinity".
    {"real_nan real_inf double_ninf double_nan", kAsText, kBoth, nullptr, "text of NaN and infinities"},
    // money has no ODBC type: ours maps it to DECIMAL and writes the number
    // ("-12.34"), the other passes PostgreSQL's currency text ("-$12.34").
    {"money money_grouped", kAsText, kBoth, nullptr, "money as text"},
    // ODBC's text of SQL_TYPE_TIME is hh:mm:ss, the fields of its time
    // structure (and of the {t 'hh:mm:ss'} literal); the other driver
    // passes PostgreSQL's text with fraction digits.
    {"time", kAsText, kBoth, nullptr, "fraction digits in time text"},
    // ODBC's text of SQL_TYPE_TIMESTAMP is yyyy-mm-dd hh:mm:ss[.f...], the
    // fraction optional: ours writes as many fraction digits as the column
    // has, the other PostgreSQL's text, which drops a fraction of 0.
    {"timestamptz timestamp_bc", kAsText, kBoth, nullptr, "fraction digits in timestamp text"},
    // Character data bound for a date-time SQL type must be an ODBC date,
    // time or timestamp literal (ODBC appendix D, "C to SQL: Character"):
    // ours refuses text with an era or a year of more than four digits, the
    // other passes the text to the server.
    {"date_bc timestamp_bc date_far timestamp_max", kAsWritten, kBoth, nullptr, "date-time text that is no literal"},
    // Binary data as text is two hexadecimal digits a byte (ODBC appendix
    // D, binary to SQL_C_CHAR); the case of the digits is not fixed. The
    // other driver writes a GUID's text in upper case, ours passes
    // PostgreSQL's uuid text.
    {"bytea uuid", kAsText, kBoth, nullptr, "hex digit case"},
    // Character data as SQL_C_BINARY is the bytes of the data in the
    // column's character type: ours describes text as wide in the Unicode
    // build (UTF-16 bytes), the other hands UTF-8.
    {"char varchar text json jsonb xml", kAsBinary, kUnicodeOnly, nullptr, "encoding of SQL_C_BINARY text"},
    // A uuid the other driver maps to SQL_GUID reads as SQL_C_BINARY as
    // the GUID structure; ours, text, as the text's bytes.
    {"uuid", kAsBinary, kBoth, nullptr, "SQL_C_BINARY of a GUID"},
    // Character data bound for a numeric SQL type must be a numeric literal
    // (ODBC appendix D, "C to SQL: Character", 22018 otherwise): ours
    // refuses the "nan"/"inf" it reads, the other stores its "NaN" text.
    {"real_nan real_inf double_ninf double_nan", kAsWritten, kBoth, nullptr, "text of NaN and infinities"},
    // --- Gaps of the other driver, where ours answers as ODBC's conversion
    // tables (appendix D) say.
    // Every SQL type converts to SQL_C_BINARY; the other driver refuses it
    // for numbers, bool, date-times and types of no ODBC type.
    {"*", kAsBinary, kBoth, "!07006", "the other driver's SQL_C_BINARY gap"},
    // The other driver's ANSI library refuses SQL_C_WCHAR.
    {"*", kAsWchar, kAnsiOnly, "!07006", "the other driver's ANSI library has no SQL_C_WCHAR"},
    // The default C type of SQL_WCHAR/SQL_WVARCHAR/SQL_WLONGVARCHAR is
    // SQL_C_WCHAR; the other driver's Unicode library hands narrow text.
    {"char varchar text name citext interval json jsonb xml inet cidr macaddr varbit enum int_array uuid timetz",
     kAsDefault, kUnicodeOnly, nullptr, "the other driver's SQL_C_DEFAULT of a wide column is narrow"},
    // A date before year 1 or after 32767 has no ODBC structure form (22008,
    // appendix D, SQL to C: date "Data value is not a valid date"); the
    // other driver drops the era, or wraps or empties a year beyond four
    // digits, as a structure and as text.
    {"date_bc date_far timestamp_max", kAsDefault | kAsText, kBoth, nullptr, "the other driver's years out of range"},
    {"timestamp_bc", kAsDefault, kBoth, nullptr, "the other driver's years out of range"},
    // The other driver describes money as SQL_FLOAT, yet its SQL_C_DOUBLE
    // is not the value.
    {"money money_grouped", kAsDefault, kBoth, nullptr, "the other driver's money as SQL_C_DOUBLE"},
};

// The reason that allows row's answers to differ for the read or write in
// bit in build b when the other driver answered theirs, or nullptr.
const char *AllowedReason(const char *row, unsigned bit, Build b, const std::string &theirs) {
  for (const AllowedDifference &a : kAllowed) {
    if ((a.reads & bit) == 0 || (a.build != kBoth && a.build != static_cast<int>(b))) continue;
    if (a.theirs != nullptr && theirs != a.theirs) continue;
    const std::string rows = std::string(" ") + a.rows + " ";
    if (rows == " * " || rows.find(std::string(" ") + row + " ") != std::string::npos) return a.reason;
  }
  return nullptr;
}

// The PostgreSQL rows read the same way through the PostgreSQL ODBC driver
// on the same server (forward-only, all columns; each build against that
// driver's matching library), and written by both drivers as text bound
// with the SQL type each describes: every answer, and every value stored,
// must be ours, or differ only as kAllowed says.
TEST_P(TypeMatrix, SameAsPostgresOdbc) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "the other driver is PostgreSQL's";
  if (access("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", R_OK) != 0) {
    if (StrictBackends()) FAIL() << "the PostgreSQL ODBC driver (odbc-postgresql) is missing under CI";
    GTEST_SKIP() << "the PostgreSQL ODBC driver (odbc-postgresql) is not installed";
  }
  ASSERT_TRUE(CreateTables());
  std::vector<Column> ours = AllColumns();
  Reading mine;
  ASSERT_TRUE(ReadAll(stmt_, "tm_read", &ours, target().build, &mine, "ours"));
  ASSERT_TRUE(Exec("INSERT INTO tm_write (k) VALUES (1)"));
  ASSERT_TRUE(Exec("INSERT INTO tm_write (k) VALUES (2)"));

  // The other driver reads, then writes row k=2 as ours writes row k=1.
  SQLHDBC peer = SQL_NULL_HDBC;
  SQLHSTMT st = SQL_NULL_HSTMT;
  ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &peer), SQL_HANDLE_ENV, env_, "SQLAllocHandle(DBC)"));
  const std::string dsn = PostgresOdbcConnectString();
  Reading theirs;
  std::vector<Column> cols = AllColumns();
  const bool read = Check(DriverConnect(peer, dsn, nullptr), SQL_HANDLE_DBC, peer, "SQLDriverConnect " + dsn) &&
                    Check(SQLAllocHandle(SQL_HANDLE_STMT, peer, &st), SQL_HANDLE_DBC, peer, "SQLAllocHandle") &&
                    ReadAll(st, "tm_read", &cols, target().build, &theirs, "PostgreSQL ODBC", false);
  const size_t text = wide() ? 2 : 1;  // the read the writes bind: kReads' SQL_C_WCHAR or SQL_C_CHAR
  if (read) {
    for (size_t i = 0; i < ours.size(); ++i) {
      const Cell &mineText = mine.values.at(ours[i].value)[text];
      const Cell &theirText = theirs.values.at(cols[i].value)[text];
      if (mineText.ok) (void)WriteCell(stmt_, ours[i], TextCType(), &mineText, 1);
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
      if (theirText.ok) (void)WriteCell(st, cols[i], TextCType(), &theirText, 2);
      SQLFreeStmt(st, SQL_CLOSE);
      SQLFreeStmt(st, SQL_RESET_PARAMS);
    }
  }
  if (st != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, st);
  SQLDisconnect(peer);
  SQLFreeHandle(SQL_HANDLE_DBC, peer);
  ASSERT_TRUE(read);

  for (const auto &[index, cells] : mine.values) {
    const Value &v = values()[index];
    SCOPED_TRACE(v.name);
    const std::vector<Cell> &other = theirs.values.at(index);
    for (size_t r = 0; r < kReadCount; ++r) {
      if (cells[r].outcome == other[r].outcome ||
          AllowedReason(v.name, 1u << r, target().build, other[r].outcome) != nullptr) {
        continue;
      }
      ADD_FAILURE() << kReads[r].name << ": ours \"" << cells[r].outcome << "\", PostgreSQL ODBC \""
                    << other[r].outcome << "\"";
    }
    for (size_t r = 0; r < kReadCount; ++r) EXPECT_EQ(theirs.nulls.at(index)[r], "NULL") << kReads[r].name;
  }

  // What each driver stored, read back through ours as text.
  std::string sql = "SELECT k";
  for (const Column &c : ours) sql += ", " + c.name;
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, sql + " FROM tm_write ORDER BY k"), "read back"));
  std::vector<std::string> stored[2];
  for (int row = 0; row < 2 && SQL_SUCCEEDED(SQLFetch(stmt_)); ++row) {
    for (size_t i = 0; i < ours.size(); ++i) {
      stored[row].push_back(ReadCell(stmt_, static_cast<SQLUSMALLINT>(2 + i), SQL_C_CHAR, ours[i].sqlType,
                                     target().build, "read back")
                                .outcome);
    }
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(stored[1].size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    const char *name = values()[ours[i].value].name;
    if (stored[0][i] == stored[1][i] || AllowedReason(name, kAsWritten, target().build, stored[1][i]) != nullptr) {
      continue;
    }
    ADD_FAILURE() << name << " written as text: ours stored \"" << stored[0][i] << "\", PostgreSQL ODBC \""
                  << stored[1][i] << "\"";
  }
  DropTables();
}

INSTANTIATE_TEST_SUITE_P(Types, TypeMatrix, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
