// Dates and times through the unixODBC Driver Manager on every back end and
// both builds, run by CTest once under TZ=UTC and once under
// TZ=America/New_York: a value sent as ODBC's date, time and timestamp
// structures is stored and read back field for field, including a local
// time in New York's daylight-saving gap and a date before the Gregorian
// reform; a field out of range is refused with 22008 and nothing is stored.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

class DateTimes : public E2eTest {
 protected:
  // The table's DDL: the timestamp keeps nine fraction digits where the back
  // end has them (PostgreSQL and Derby keep what they keep, see kMicros).
  std::string TableDdl() const {
    const char *ts = backend() == Backend::kPostgres || backend() == Backend::kDerby ? "TIMESTAMP" : "TIMESTAMP(9)";
    const char *text = backend() == Backend::kPostgres ? "TEXT" : "CLOB";
    return std::string("CREATE TABLE dt_values (k INTEGER, d DATE, t TIME, ts ") + ts + ", note " + text + ")";
  }
  // PostgreSQL keeps microseconds, rounded.
  bool Micros() const { return backend() == Backend::kPostgres; }
};

std::string Text(const DATE_STRUCT &d) {
  char b[32];
  snprintf(b, sizeof b, "%04d-%02u-%02u", d.year, d.month, d.day);
  return b;
}
std::string Text(const TIME_STRUCT &t) {
  char b[32];
  snprintf(b, sizeof b, "%02u:%02u:%02u", t.hour, t.minute, t.second);
  return b;
}
std::string Text(const TIMESTAMP_STRUCT &t) {
  char b[64];
  snprintf(b, sizeof b, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year, t.month, t.day, t.hour, t.minute,
           t.second, static_cast<unsigned>(t.fraction));
  return b;
}

// One value row. The old java.sql classes (Derby's only way) move a local
// time in a gap of the process's zone and a date before 1582-10-15, so
// those rows are not asked of Derby; HSQLDB's calendar has no 1582-10-05 ..
// 1582-10-14 at all (it refuses even the literal).
struct ValueRow {
  const char *name;
  DATE_STRUCT d;
  TIME_STRUCT t;
  TIMESTAMP_STRUCT ts;
  bool derby;   // Derby can carry it
  bool hsqldb;  // HSQLDB can store it
};

const ValueRow kValues[] = {
    {"gap in New York", {2021, 3, 14}, {2, 30, 0}, {2021, 3, 14, 2, 30, 0, 500000000}, false, true},
    {"Julian gap", {1582, 10, 10}, {0, 0, 0}, {1582, 10, 10, 12, 0, 1, 123456000}, false, false},
    {"before the reform", {1000, 1, 1}, {23, 59, 59}, {1000, 1, 1, 23, 59, 59, 0}, false, true},
    {"leap day", {2024, 2, 29}, {23, 59, 59}, {2024, 2, 29, 23, 59, 59, 999999000}, true, true},
    {"year one", {1, 1, 1}, {0, 0, 1}, {1, 1, 1, 0, 0, 0, 1000}, false, true},
    {"ordinary", {2020, 7, 1}, {12, 34, 56}, {2020, 7, 1, 12, 34, 56, 123456789}, true, true},
};

bool Carries(Backend b, const ValueRow &r) {
  if (b == Backend::kDerby) return r.derby;
  if (b == Backend::kHsqldb) return r.hsqldb;
  return true;
}

TEST_P(DateTimes, ValuesReadBackAsSent) {
  const char *tz = getenv("TZ");
  std::printf("[ zone     ] TZ=%s\n", tz != nullptr ? tz : "(unset)");
  ExecQuiet("DROP TABLE dt_values");
  ASSERT_TRUE(Exec(TableDdl()));
  ASSERT_TRUE(Prepare("INSERT INTO dt_values (k, d, t, ts) VALUES (?, ?, ?, ?)"));
  SQLINTEGER k = 0;
  DATE_STRUCT d{};
  TIME_STRUCT t{};
  TIMESTAMP_STRUCT ts{};
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr), "bind k"));
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &d, 0, nullptr), "bind d"));
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, &t, 0, nullptr), "bind t"));
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, &ts, 0, nullptr), "bind ts"));
  int sent = 0;
  for (size_t i = 0; i < sizeof kValues / sizeof kValues[0]; ++i) {
    const ValueRow &r = kValues[i];
    if (!Carries(backend(), r)) continue;
    k = static_cast<SQLINTEGER>(i);
    d = r.d;
    t = r.t;
    ts = r.ts;
    ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), std::string("insert ") + r.name));
    ++sent;
  }
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT k, d, t, ts, CAST(d AS VARCHAR(30)) FROM dt_values ORDER BY k"), "select"));
  SQLINTEGER gotK = 0;
  DATE_STRUCT gotD{};
  TIME_STRUCT gotT{};
  TIMESTAMP_STRUCT gotTs{};
  char dateText[40] = "";
  SQLLEN ind[5] = {};
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, &gotK, 0, &ind[0]), "col k"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_TYPE_DATE, &gotD, 0, &ind[1]), "col d"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 3, SQL_C_TYPE_TIME, &gotT, 0, &ind[2]), "col t"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 4, SQL_C_TYPE_TIMESTAMP, &gotTs, 0, &ind[3]), "col ts"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 5, SQL_C_CHAR, dateText, sizeof dateText, &ind[4]), "col text"));
  int read = 0;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    ASSERT_GE(gotK, 0);
    ASSERT_LT(static_cast<size_t>(gotK), sizeof kValues / sizeof kValues[0]);
    const ValueRow &r = kValues[gotK];
    SCOPED_TRACE(r.name);
    TIMESTAMP_STRUCT want = r.ts;
    if (Micros()) want.fraction = (want.fraction + 500) / 1000 * 1000;
    EXPECT_EQ(Text(gotD), Text(r.d));
    EXPECT_EQ(Text(gotT), Text(r.t));
    EXPECT_EQ(Text(gotTs), Text(want));
    // The back end's own text of the date: what was stored, not only what
    // came back.
    EXPECT_EQ(std::string(dateText), Text(r.d));
    ++read;
  }
  EXPECT_EQ(rc, SQL_NO_DATA) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
  EXPECT_EQ(read, sent);
  SQLFreeStmt(stmt_, SQL_UNBIND);
  SQLFreeStmt(stmt_, SQL_CLOSE);

  // The same values read cell by cell (a long column in the row keeps the
  // block reader out) with SQLGetData.
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT k, d, ts, note FROM dt_values ORDER BY k"), "select again"));
  while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS) {
    SQLINTEGER key = -1;
    DATE_STRUCT cellD{};
    TIMESTAMP_STRUCT cellTs{};
    SQLLEN n = 0;
    ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_SLONG, &key, 0, &n), "get k"));
    ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 2, SQL_C_TYPE_DATE, &cellD, 0, &n), "get d"));
    ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 3, SQL_C_TYPE_TIMESTAMP, &cellTs, 0, &n), "get ts"));
    const ValueRow &r = kValues[key];
    SCOPED_TRACE(r.name);
    TIMESTAMP_STRUCT want = r.ts;
    if (Micros()) want.fraction = (want.fraction + 500) / 1000 * 1000;
    EXPECT_EQ(Text(cellD), Text(r.d));
    EXPECT_EQ(Text(cellTs), Text(want));
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ExecQuiet("DROP TABLE dt_values");
}

// A parameter with a field out of range: 22008, and nothing reaches the table.
struct BadCase {
  const char *name;
  SQLSMALLINT cType;
  SQLSMALLINT sqlType;
  DATE_STRUCT d;
  TIME_STRUCT t;
  TIMESTAMP_STRUCT ts;
  const char *text;   // for SQL_C_CHAR
  const char *field;  // named in the message
};

TEST_P(DateTimes, FieldsOutOfRangeAre22008) {
  const BadCase cases[] = {
      {"month 13 day 45", SQL_C_TYPE_DATE, SQL_TYPE_DATE, {2020, 13, 45}, {}, {}, nullptr, "month 13"},
      {"February 29 of 2021", SQL_C_TYPE_DATE, SQL_TYPE_DATE, {2021, 2, 29}, {}, {}, nullptr, "day 29 of 2021-02"},
      {"April 31", SQL_C_TYPE_DATE, SQL_TYPE_DATE, {2021, 4, 31}, {}, {}, nullptr, "day 31 of 2021-04"},
      {"day 0", SQL_C_TYPE_DATE, SQL_TYPE_DATE, {2021, 1, 0}, {}, {}, nullptr, "day 0 of 2021-01"},
      {"year 0", SQL_C_TYPE_DATE, SQL_TYPE_DATE, {0, 1, 1}, {}, {}, nullptr, "year 0"},
      {"hour 24", SQL_C_TYPE_TIME, SQL_TYPE_TIME, {}, {24, 0, 0}, {}, nullptr, "hour 24"},
      {"minute 60", SQL_C_TYPE_TIME, SQL_TYPE_TIME, {}, {23, 60, 0}, {}, nullptr, "minute 60"},
      {"second 60", SQL_C_TYPE_TIME, SQL_TYPE_TIME, {}, {23, 59, 60}, {}, nullptr, "second 60"},
      {"fraction 10^9", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, {}, {}, {2020, 1, 1, 0, 0, 0, 1000000000}, nullptr, "fraction 1000000000"},
      {"timestamp Feb 30", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, {}, {}, {2020, 2, 30, 1, 0, 0, 0}, nullptr, "day 30 of 2020-02"},
      {"timestamp to a date column", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, {}, {}, {2020, 1, 1, 24, 0, 0, 0}, nullptr, "hour 24"},
      {"date as text to VARCHAR", SQL_C_TYPE_DATE, SQL_VARCHAR, {2020, 13, 1}, {}, {}, nullptr, "month 13"},
      {"text Feb 30", SQL_C_CHAR, SQL_TYPE_DATE, {}, {}, {}, "2021-02-30", "day 30 of 2021-02"},
      {"text timestamp Feb 29", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, {}, {}, {}, "2021-02-29 10:00:00", "day 29 of 2021-02"},
      {"text hour 25", SQL_C_CHAR, SQL_TYPE_TIME, {}, {}, {}, "25:00:00", "hour 25"},
      {"escape month 13", SQL_C_CHAR, SQL_TYPE_DATE, {}, {}, {}, "{d '2020-13-45'}", "month 13"},
  };
  ExecQuiet("DROP TABLE dt_bad");
  ASSERT_TRUE(Exec("CREATE TABLE dt_bad (d DATE, t TIME, ts TIMESTAMP, v VARCHAR(40))"));
  for (const BadCase &c : cases) {
    SCOPED_TRACE(c.name);
    const char *column = c.sqlType == SQL_TYPE_DATE ? "d" : c.sqlType == SQL_TYPE_TIME ? "t"
                         : c.sqlType == SQL_VARCHAR ? "v" : "ts";
    ASSERT_TRUE(Prepare(std::string("INSERT INTO dt_bad (") + column + ") VALUES (?)"));
    const void *value = c.text != nullptr ? static_cast<const void *>(c.text)
                        : c.cType == SQL_C_TYPE_DATE ? static_cast<const void *>(&c.d)
                        : c.cType == SQL_C_TYPE_TIME ? static_cast<const void *>(&c.t)
                                                     : static_cast<const void *>(&c.ts);
    SQLLEN len = c.text != nullptr ? static_cast<SQLLEN>(strlen(c.text)) : 0;
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 30, 0,
                                           const_cast<void *>(value), 0, c.text != nullptr ? &len : nullptr),
                          "bind"));
    const SQLRETURN rc = SQLExecute(stmt_);
    const std::string diag = Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_EQ(rc, SQL_ERROR) << diag;
    const Diag first = FirstDiag(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_EQ(first.state, "22008") << diag;
    EXPECT_NE(first.message.find(c.field), std::string::npos) << diag;
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM dt_bad"), "0");
  ExecQuiet("DROP TABLE dt_bad");
}

INSTANTIATE_TEST_SUITE_P(Zones, DateTimes, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
