// Zoned date-time types and values ODBC has no room for, through the
// unixODBC Driver Manager on PostgreSQL, H2 and HSQLDB in both builds, run
// by CTest under TZ=America/New_York (a zone with daylight saving time, so
// a reader that uses UTC, a fixed offset or the stored offset shows):
//   - timestamptz / TIMESTAMP WITH TIME ZONE read as the local date-time of
//     the session's zone (which the JDBC driver takes from the VM's, and the
//     VM from TZ), as a structure and as text, through every cursor type,
//     by the block reader and cell by cell (a long column in the row);
//   - timetz / TIME WITH TIME ZONE read as text as the back end writes it
//     and as a time structure in the local zone;
//   - parameters bound to those columns store the same instant;
//   - PostgreSQL's dates before year 1 keep their era as text and are
//     refused (22008) as structures;
//   - text and fractional numbers into SQL_C_BIT and SQL_C_NUMERIC: 22018
//     for text that is no number, 01S07 for a dropped fraction.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr char kZone[] = "America/New_York";

std::string Text(const TIMESTAMP_STRUCT &t) {
  char b[64];
  snprintf(b, sizeof b, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year, t.month, t.day, t.hour, t.minute,
           t.second, static_cast<unsigned>(t.fraction));
  return b;
}
std::string Text(const TIME_STRUCT &t) {
  char b[32];
  snprintf(b, sizeof b, "%02u:%02u:%02u", t.hour, t.minute, t.second);
  return b;
}

// The local time of day in New York today of a UTC time of day: a time with
// a zone has no date, so it is moved by the offset of today.
std::string TodayInZone(int utcHour, int utcMinute) {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  long minutes = (utcHour * 60 + utcMinute + local.tm_gmtoff / 60) % 1440;
  if (minutes < 0) minutes += 1440;
  char b[16];
  snprintf(b, sizeof b, "%02ld:%02ld:00", minutes / 60, minutes % 60);
  return b;
}

// One stored row: a zoned timestamp and a zoned time, each with the local
// value New York reads of it.
struct ZonedRow {
  int key;
  const char *stored;      // the zoned timestamp as stored (UTC)
  const char *local;       // its local date-time in New York
  const char *localText;   // the same as text
  const char *storedTime;  // the zoned time as stored
  int utcHour;             // that time in UTC
  int utcMinute;
};
extern const ZonedRow kRows[3];

class Zoned : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (backend() == Backend::kDerby) GTEST_SKIP() << "Derby has no zoned types";
    const char *tz = getenv("TZ");
    ASSERT_TRUE(tz != nullptr && strcmp(tz, kZone) == 0) << "run under TZ=" << kZone;
  }
  bool Postgres() const { return backend() == Backend::kPostgres; }
  // A SELECT of expressions without a table.
  std::string Select(const std::string &list) const {
    return "SELECT " + list + (backend() == Backend::kHsqldb ? " FROM (VALUES(0))" : "");
  }
  // The table: a key, a zoned timestamp, a zoned time and a long column that
  // keeps the block reader out when selected.
  bool MakeTable() {
    ExecQuiet("DROP TABLE zt");
    const std::string ddl =
        Postgres() ? "CREATE TABLE zt (k INTEGER PRIMARY KEY, ts TIMESTAMPTZ, tt TIMETZ, note TEXT)"
                   : "CREATE TABLE zt (k INTEGER PRIMARY KEY, ts TIMESTAMP WITH TIME ZONE, "
                     "tt TIME WITH TIME ZONE, note CLOB)";
    if (!Exec(ddl)) return false;
    // HSQLDB types a literal by its offset and knows no WITH in one.
    const bool hsqldb = backend() == Backend::kHsqldb;
    const std::string stamp = hsqldb ? "TIMESTAMP '" : "TIMESTAMP WITH TIME ZONE '";
    const std::string time = hsqldb ? "TIME '" : "TIME WITH TIME ZONE '";
    for (const ZonedRow &r : kRows) {
      const std::string insert = std::string("INSERT INTO zt VALUES (") + std::to_string(r.key) + ", " +
                                 stamp + r.stored + "', " + time + r.storedTime + "', 'n')";
      if (!Exec(insert)) return false;
    }
    return true;
  }
  bool SetCursor(SQLULEN type) {
    const SQLRETURN rc = SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
    return rc == SQL_SUCCESS_WITH_INFO || CheckStmt(rc, "cursor type");
  }

};

const ZonedRow kRows[3] = {
    {1, "2020-07-01 10:30:00+00:00", "2020-07-01 06:30:00.000000000", "2020-07-01 06:30:00.000000",
     "10:30:00+00:00", 10, 30},
    // Standard time, and the local date is the day before.
    {2, "2020-01-15 03:15:00+00:00", "2020-01-14 22:15:00.000000000", "2020-01-14 22:15:00.000000",
     "23:45:00+05:30", 18, 15},
    // The day New York skips 02:00 to 03:00 (07:00 UTC), with a fraction.
    {3, "2021-03-14 07:30:00.5+00:00", "2021-03-14 03:30:00.500000000", "2021-03-14 03:30:00.500000",
     "00:10:00-03:00", 3, 10},
};

// How the rows are read: a cursor type, and whether a long column in the row
// makes the driver read cell by cell.
struct ReadWay {
  const char *name;
  SQLULEN cursor;
  bool cellByCell;
};

const ReadWay kWays[] = {
    {"forward only", SQL_CURSOR_FORWARD_ONLY, false},
    {"forward only, cell by cell", SQL_CURSOR_FORWARD_ONLY, true},
    {"static", SQL_CURSOR_STATIC, false},
    {"static, cell by cell", SQL_CURSOR_STATIC, true},
    {"keyset", SQL_CURSOR_KEYSET_DRIVEN, false},
    {"keyset, cell by cell", SQL_CURSOR_KEYSET_DRIVEN, true},
    {"dynamic", SQL_CURSOR_DYNAMIC, false},
    {"dynamic, cell by cell", SQL_CURSOR_DYNAMIC, true},
};

TEST_P(Zoned, ReadAsLocalDateTimeThroughEveryCursor) {
  ASSERT_TRUE(MakeTable());
  for (const ReadWay &way : kWays) {
    SCOPED_TRACE(way.name);
    ASSERT_TRUE(SetCursor(way.cursor));
    const std::string sql = std::string("SELECT k, ts, ts, tt, tt") + (way.cellByCell ? ", note" : "") +
                            " FROM zt ORDER BY k";
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, sql), "select"));
    SQLINTEGER key = 0;
    TIMESTAMP_STRUCT ts{};
    char tsText[64] = "";
    TIME_STRUCT tt{};
    char ttText[64] = "";
    SQLLEN ind[5] = {};
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, &key, 0, &ind[0]), "col k"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_TYPE_TIMESTAMP, &ts, 0, &ind[1]), "col ts"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 3, SQL_C_CHAR, tsText, sizeof tsText, &ind[2]), "col ts text"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 4, SQL_C_TYPE_TIME, &tt, 0, &ind[3]), "col tt"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 5, SQL_C_CHAR, ttText, sizeof ttText, &ind[4]), "col tt text"));
    size_t read = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS) {
      ASSERT_LT(read, sizeof kRows / sizeof kRows[0]);
      const ZonedRow &r = kRows[read++];
      SCOPED_TRACE(r.stored);
      EXPECT_EQ(key, r.key);
      EXPECT_EQ(Text(ts), r.local);
      EXPECT_STREQ(tsText, r.localText);
      EXPECT_EQ(Text(tt), TodayInZone(r.utcHour, r.utcMinute));
      // The zoned time as text keeps its offset: the back end's own text.
      EXPECT_NE(strpbrk(ttText, "+-"), nullptr) << ttText;
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_EQ(read, sizeof kRows / sizeof kRows[0]);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  ASSERT_TRUE(SetCursor(SQL_CURSOR_FORWARD_ONLY));
  // The text of the zoned time is what the back end writes of it.
  for (const ZonedRow &r : kRows) {
    const std::string where = " FROM zt WHERE k = " + std::to_string(r.key);
    EXPECT_EQ(Scalar("SELECT tt" + where), Scalar("SELECT CAST(tt AS VARCHAR(40))" + where)) << r.storedTime;
  }
  ExecQuiet("DROP TABLE zt");
}

// The same now() / CURRENT_TIMESTAMP a client reads first: a zoned timestamp
// of this instant, read as a structure, is the local date-time of now.
TEST_P(Zoned, CurrentTimestampReadsAsLocalNow) {
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, Select("CURRENT_TIMESTAMP")), "select"));
  ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "fetch"));
  TIMESTAMP_STRUCT ts{};
  SQLLEN ind = 0;
  ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_TYPE_TIMESTAMP, &ts, 0, &ind), "get"));
  const time_t now = time(nullptr);
  struct tm t {};
  t.tm_year = ts.year - 1900;
  t.tm_mon = ts.month - 1;
  t.tm_mday = ts.day;
  t.tm_hour = ts.hour;
  t.tm_min = ts.minute;
  t.tm_sec = ts.second;
  t.tm_isdst = -1;
  const time_t read = mktime(&t);
  EXPECT_LT(labs(static_cast<long>(read - now)), 120L) << Text(ts);
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

// Values bound as parameters to the zoned columns store the instant they
// name: equal to the row stored by literal.
TEST_P(Zoned, ParametersRoundTrip) {
  ASSERT_TRUE(MakeTable());
  struct ParamCase {
    const char *name;
    int from;  // the literal row whose values are sent
    bool asText;
  };
  const ParamCase cases[] = {
      {"summer time as structures", 1, false},
      {"standard time as structures", 2, false},
      {"a fraction on the gap day as structures", 3, false},
      {"summer time as zoned text", 1, true},
      {"standard time as zoned text", 2, true},
  };
  int key = 100;
  for (const ParamCase &c : cases) {
    SCOPED_TRACE(c.name);
    const ZonedRow &r = kRows[c.from - 1];
    ++key;
    ASSERT_TRUE(Prepare("INSERT INTO zt (k, ts, tt) VALUES (?, ?, ?)"));
    SQLINTEGER k = key;
    TIMESTAMP_STRUCT ts{};
    char tsText[64] = "";
    char ttText[64] = "";
    SQLLEN tsLen = SQL_NTS;
    SQLLEN ttLen = SQL_NTS;
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr), "bind k"));
    if (c.asText) {
      snprintf(tsText, sizeof tsText, "%s", r.stored);
      // Text with an offset is no ODBC timestamp literal: it travels as
      // character data, which the back end reads by the column's type.
      ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                                             tsText, sizeof tsText, &tsLen), "bind ts text"));
    } else {
      // The local date-time the column read back.
      const char *l = r.local;
      ts.year = static_cast<SQLSMALLINT>(atoi(l));
      ts.month = static_cast<SQLUSMALLINT>(atoi(l + 5));
      ts.day = static_cast<SQLUSMALLINT>(atoi(l + 8));
      ts.hour = static_cast<SQLUSMALLINT>(atoi(l + 11));
      ts.minute = static_cast<SQLUSMALLINT>(atoi(l + 14));
      ts.second = static_cast<SQLUSMALLINT>(atoi(l + 17));
      ts.fraction = static_cast<SQLUINTEGER>(atol(l + 20));
      ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                                             29, 6, &ts, 0, nullptr), "bind ts"));
    }
    snprintf(ttText, sizeof ttText, "%s", r.storedTime);
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, ttText,
                                           sizeof ttText, &ttLen), "bind tt text"));
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "insert"));
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    const std::string same = "SELECT COUNT(*) FROM zt a, zt b WHERE a.k = " + std::to_string(key) +
                             " AND b.k = " + std::to_string(r.key) + " AND a.ts = b.ts AND a.tt = b.tt";
    EXPECT_EQ(Scalar(same), "1") << "stored " << Scalar("SELECT CAST(ts AS VARCHAR(60)) FROM zt WHERE k = " +
                                                        std::to_string(key));
  }
  ExecQuiet("DROP TABLE zt");
}

// One value read into one C type with SQLGetData.
struct ValueCase {
  const char *name;
  const char *pg;      // the select list on PostgreSQL (nullptr: not asked)
  const char *h2;      // on H2 and HSQLDB
  SQLSMALLINT cType;
  SQLRETURN rc;
  const char *state;   // of the first record ("" for none)
  const char *value;   // as shown by Show
};

// A C value as short text: text as is, BIT and NUMERIC as numbers.
std::string Show(SQLSMALLINT cType, const unsigned char *buffer) {
  switch (cType) {
    case SQL_C_BIT: return std::to_string(buffer[0]);
    case SQL_C_NUMERIC: {
      SQL_NUMERIC_STRUCT n;
      memcpy(&n, buffer, sizeof n);
      unsigned long long v = 0;
      for (int i = 7; i >= 0; --i) v = v * 256 + n.val[i];
      return std::string(n.sign != 0 ? "" : "-") + std::to_string(v) + " s" + std::to_string(n.scale);
    }
    default: return reinterpret_cast<const char *>(buffer);
  }
}

const ValueCase kValues[] = {
    // Dates before year 1 (PostgreSQL writes the era).
    {"BC timestamp as text", "'2011-02-15 15:49:18 BC'::timestamp", nullptr, SQL_C_CHAR, SQL_SUCCESS, "",
     "2011-02-15 15:49:18.000000 BC"},
    {"BC date as text", "'0044-03-15 BC'::date", nullptr, SQL_C_CHAR, SQL_SUCCESS, "", "0044-03-15 BC"},
    {"1 BC date as text", "'0001-12-31 BC'::date", nullptr, SQL_C_CHAR, SQL_SUCCESS, "", "0001-12-31 BC"},
    {"BC timestamp as a structure", "'2011-02-15 15:49:18 BC'::timestamp", nullptr, SQL_C_TYPE_TIMESTAMP,
     SQL_ERROR, "22008", nullptr},
    {"BC date as a structure", "'0044-03-15 BC'::date", nullptr, SQL_C_TYPE_DATE, SQL_ERROR, "22008", nullptr},
    {"AD date as text", "'0044-03-15'::date", "DATE '0044-03-15'", SQL_C_CHAR, SQL_SUCCESS, "", "0044-03-15"},
    // SQL_C_BIT: 0 or 1 as they are; a fraction below 2 cut with 01S07;
    // text that is no number 22018.
    {"text into BIT", "'abc'::varchar", "CAST('abc' AS VARCHAR(10))", SQL_C_BIT, SQL_ERROR, "22018", nullptr},
    {"REAL 1.234 into BIT", "1.234::real", "CAST(1.234 AS REAL)", SQL_C_BIT, SQL_SUCCESS_WITH_INFO, "01S07", "1"},
    {"DOUBLE 1.234 into BIT", "1.234::double precision", "CAST(1.234 AS DOUBLE)", SQL_C_BIT,
     SQL_SUCCESS_WITH_INFO, "01S07", "1"},
    {"NUMERIC 1.234 into BIT", "1.234::numeric(6,3)", "CAST(1.234 AS NUMERIC(6,3))", SQL_C_BIT,
     SQL_SUCCESS_WITH_INFO, "01S07", "1"},
    {"NUMERIC 0.5 into BIT", "0.5::numeric(6,3)", "CAST(0.5 AS NUMERIC(6,3))", SQL_C_BIT,
     SQL_SUCCESS_WITH_INFO, "01S07", "0"},
    {"money 1.23 into BIT", "1.23::money", nullptr, SQL_C_BIT, SQL_SUCCESS_WITH_INFO, "01S07", "1"},
    {"DOUBLE 2.5 into BIT", "2.5::double precision", "CAST(2.5 AS DOUBLE)", SQL_C_BIT, SQL_ERROR, "22003", nullptr},
    {"NUMERIC -0.5 into BIT", "-0.5::numeric(6,3)", "CAST(-0.5 AS NUMERIC(6,3))", SQL_C_BIT, SQL_ERROR, "22003",
     nullptr},
    {"INTEGER 1 into BIT", "1::integer", "CAST(1 AS INTEGER)", SQL_C_BIT, SQL_SUCCESS, "", "1"},
    // SQL_C_NUMERIC at the default scale 0: a dropped fraction is 01S07.
    {"REAL 1.234 into NUMERIC", "1.234::real", "CAST(1.234 AS REAL)", SQL_C_NUMERIC, SQL_SUCCESS_WITH_INFO, "01S07",
     "1 s0"},
    {"DOUBLE 1.234 into NUMERIC", "1.234::double precision", "CAST(1.234 AS DOUBLE)", SQL_C_NUMERIC,
     SQL_SUCCESS_WITH_INFO, "01S07", "1 s0"},
    {"REAL 3 into NUMERIC", "3::real", "CAST(3 AS REAL)", SQL_C_NUMERIC, SQL_SUCCESS, "", "3 s0"},
};

TEST_P(Zoned, ValuesAreNotChangedSilently) {
  for (const ValueCase &c : kValues) {
    const char *list = Postgres() ? c.pg : c.h2;
    if (list == nullptr) continue;
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, Select(list)), "select"));
    ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "fetch"));
    unsigned char buffer[64];
    memset(buffer, 0, sizeof buffer);
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(stmt_, 1, c.cType, buffer, sizeof buffer, &ind);
    const std::string diag = Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_EQ(rc, c.rc) << diag;
    EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, c.state) << diag;
    if (c.value != nullptr && SQL_SUCCEEDED(rc)) {
      EXPECT_EQ(Show(c.cType, buffer), c.value);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Zoned, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
