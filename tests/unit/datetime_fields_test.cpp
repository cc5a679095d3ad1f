// Date-time parameters without a JVM: the field check every date, time and
// timestamp value passes before anything is bound (22008 with the field
// named), the text forms that reach it, the literal text a value is sent as
// where a driver takes text, and the per-driver choice of Java classes.
#include <gtest/gtest.h>
#include <sql.h>

#include <cstring>
#include <ctime>
#include <string>

#include "drv_jdbc/agent/j_bind.h"
#include "drv_jdbc/agent/j_datetime.h"
#include "util/errnums.h"
#include "util/rowbuf.h"

namespace {

// One row per check. The braces in ts fill the ODBC structure in its own order: year, month, day,
// hour, minute, second, fraction, with the fraction in billionths of a second.
struct FieldCase {
  const char *name;
  uint32_t tag;
  TIMESTAMP_STRUCT ts;
  int rc;
  const char *why;  // the field named, "" when valid
};

// Runs the same body once per row of kFieldCases, so a new rule needs only a new row.
class DateTimeFields : public testing::TestWithParam<FieldCase> {};

TEST_P(DateTimeFields, Checked) {
  const FieldCase &c = GetParam();
  char why[48];
  // Filled with a non-zero byte so that a valid value has to write an empty string itself. With a
  // zeroed buffer the "" rows would pass even if the check never touched it.
  memset(why, 0x7E, sizeof why);
  EXPECT_EQ(JB_CheckDateTime(c.ts, c.tag, why, sizeof why), c.rc);
  EXPECT_STREQ(why, c.why);
}

// Month13 also carries day 45 and expects the month, which pins the order: the month is judged
// before the day, whose limit depends on it. That is why a bad day is reported with its year and
// month. 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 has one. The tag
// decides which fields count: a date passes with hour 99, a time passes with month 0, and a
// timestamp has both halves checked.
const FieldCase kFieldCases[] = {
    {"Month13", BT_DATE, {2020, 13, 45, 0, 0, 0, 0}, ERR_DATE_OVERFLOW, "month 13"},
    {"Month0", BT_DATE, {2020, 0, 1, 0, 0, 0, 0}, ERR_DATE_OVERFLOW, "month 0"},
    {"Feb30", BT_DATE, {2020, 2, 30, 0, 0, 0, 0}, ERR_DATE_OVERFLOW, "day 30 of 2020-02"},
    {"Feb29NotLeap", BT_DATE, {2021, 2, 29, 0, 0, 0, 0}, ERR_DATE_OVERFLOW, "day 29 of 2021-02"},
    {"Feb29Century", BT_DATE, {1900, 2, 29, 0, 0, 0, 0}, ERR_DATE_OVERFLOW, "day 29 of 1900-02"},
    {"Feb29Leap400", BT_DATE, {2000, 2, 29, 0, 0, 0, 0}, 0, ""},
    // Proleptic Gregorian: 1500 is no leap year there (it was in the Julian calendar).
    {"Feb29Year1500", BT_DATE, {1500, 2, 29, 0, 0, 0, 0}, ERR_DATE_OVERFLOW, "day 29 of 1500-02"},
    {"JulianGap", BT_DATE, {1582, 10, 10, 0, 0, 0, 0}, 0, ""},
    {"April31", BT_DATE, {2021, 4, 31, 0, 0, 0, 0}, ERR_DATE_OVERFLOW, "day 31 of 2021-04"},
    {"Day0", BT_DATE, {2021, 1, 0, 0, 0, 0, 0}, ERR_DATE_OVERFLOW, "day 0 of 2021-01"},
    {"Year0", BT_DATE, {0, 1, 1, 0, 0, 0, 0}, ERR_DATE_OVERFLOW, "year 0"},
    {"YearNegative", BT_DATE, {-5, 1, 1, 0, 0, 0, 0}, ERR_DATE_OVERFLOW, "year -5"},
    {"Year10000", BT_DATE, {10000, 1, 1, 0, 0, 0, 0}, ERR_DATE_OVERFLOW, "year 10000"},
    {"DateIgnoresTime", BT_DATE, {2021, 1, 1, 99, 99, 99, 0}, 0, ""},
    {"Hour24", BT_TIME, {0, 0, 0, 24, 0, 0, 0}, ERR_DATE_OVERFLOW, "hour 24"},
    {"Minute60", BT_TIME, {0, 0, 0, 23, 60, 0, 0}, ERR_DATE_OVERFLOW, "minute 60"},
    {"Second60", BT_TIME, {0, 0, 0, 23, 59, 60, 0}, ERR_DATE_OVERFLOW, "second 60"},
    {"TimeIgnoresDate", BT_TIME, {0, 0, 0, 23, 59, 59, 0}, 0, ""},
    {"FractionMax", BT_TIMESTAMP, {2020, 1, 1, 23, 59, 59, 999999999}, 0, ""},
    {"Fraction1e9", BT_TIMESTAMP, {2020, 1, 1, 0, 0, 0, 1000000000}, ERR_DATE_OVERFLOW, "fraction 1000000000"},
    {"TimestampDay", BT_TIMESTAMP, {2020, 2, 30, 1, 0, 0, 0}, ERR_DATE_OVERFLOW, "day 30 of 2020-02"},
    {"TimestampHour", BT_TIMESTAMP, {2020, 2, 3, 24, 0, 0, 0}, ERR_DATE_OVERFLOW, "hour 24"},
};
// The row's name becomes the last part of the test's name, so it must be unique in the table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fields, DateTimeFields, testing::ValuesIn(kFieldCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A value reaching the setter choice: a bad structure is refused for every
// target (date, text), a text form by the target's type; the field named in
// the setter's scratch area for the message.
struct SetterCase {
  const char *name;
  int32_t sqlType;
  uint32_t tag;           // BT_DATE / BT_TIME / BT_TIMESTAMP cell, or 0 for text
  TIMESTAMP_STRUCT ts;    // the cell's fields
  const char *text;       // text value
  int rc;
  // Compared only when rc is ERR_DATE_OVERFLOW; in the other rows "" is a filler.
  const char *why;
};

class DateTimeSetter : public testing::TestWithParam<SetterCase> {};

TEST_P(DateTimeSetter, Chooses) {
  const SetterCase &c = GetParam();
  // Zeroed first, because each branch sets only the members its own kind of value uses.
  JbValue v{};
  if (c.tag != 0) {
    v.cls = JBV_DATETIME;
    v.dateTag = c.tag;
    v.ts = c.ts;
  } else {
    v.cls = JBV_TEXT;
    v.text = c.text;
    // Length in bytes without the terminator.
    v.count = static_cast<int32_t>(strlen(c.text));
  }
  JbSetter s;
  EXPECT_EQ(JDBC_ChooseSetter(c.sqlType, v, &s), c.rc);
  if (c.rc == ERR_DATE_OVERFLOW) {
    EXPECT_STREQ(s.scratch, c.why);
  }
  // Reached for refused values too, since the checks above do not stop the test. A failed choice
  // must therefore still leave a setter that can be freed.
  JB_SetterFree(&s);
}

// Three refusals are kept apart: a field out of range gives ERR_DATE_OVERFLOW, text of the wrong
// form for the target gives ERR_BAD_DATETIME, and a cell whose kind cannot become the target gives
// ERR_RESTRICTED_TYPE. TimestampToDate shows that a cell is checked by its own tag, not the
// target's: as a plain date its fraction would have been ignored. ValidTimestamp is an hour that
// US clocks skipped that day, and it must still be accepted.
const SetterCase kSetterCases[] = {
    {"DateMonth13", SQL_TYPE_DATE, BT_DATE, {2020, 13, 45, 0, 0, 0, 0}, nullptr, ERR_DATE_OVERFLOW, "month 13"},
    {"DateToVarchar", SQL_VARCHAR, BT_DATE, {2020, 13, 1, 0, 0, 0, 0}, nullptr, ERR_DATE_OVERFLOW, "month 13"},
    {"TimeHour24", SQL_TYPE_TIME, BT_TIME, {0, 0, 0, 24, 0, 0, 0}, nullptr, ERR_DATE_OVERFLOW, "hour 24"},
    {"TimestampToDate", SQL_TYPE_DATE, BT_TIMESTAMP, {2020, 1, 1, 0, 0, 0, 1000000000}, nullptr,
     ERR_DATE_OVERFLOW, "fraction 1000000000"},
    {"ValidTimestamp", SQL_TYPE_TIMESTAMP, BT_TIMESTAMP, {2021, 3, 14, 2, 30, 0, 0}, nullptr, 0, ""},
    {"TextFeb30", SQL_TYPE_DATE, 0, {}, "2021-02-30", ERR_DATE_OVERFLOW, "day 30 of 2021-02"},
    {"TextTimestampFeb29", SQL_TYPE_TIMESTAMP, 0, {}, "2021-02-29 10:00:00", ERR_DATE_OVERFLOW,
     "day 29 of 2021-02"},
    {"TextHour25", SQL_TYPE_TIME, 0, {}, "25:00:00", ERR_DATE_OVERFLOW, "hour 25"},
    {"TextTimeToDate", SQL_TYPE_DATE, 0, {}, "10:20:30", ERR_BAD_DATETIME, ""},
    {"TextTimeToTimestamp", SQL_TYPE_TIMESTAMP, 0, {}, "10:20", ERR_BAD_DATETIME, ""},
    {"TextDateToTimestamp", SQL_TYPE_TIMESTAMP, 0, {}, "1582-10-10", 0, ""},
    {"TimeCellToDate", SQL_TYPE_DATE, BT_TIME, {0, 0, 0, 10, 0, 0, 0}, nullptr, ERR_RESTRICTED_TYPE, ""},
    {"DateCellToTime", SQL_TYPE_TIME, BT_DATE, {2020, 1, 1, 0, 0, 0, 0}, nullptr, ERR_RESTRICTED_TYPE, ""},
};

// A time bound as a timestamp takes today's date (ODBC's rule), read
// around the call so a midnight in between cannot fail the test.
TEST(DateTimeSetterToday, TimeCellToTimestamp) {
  JbValue v{};
  v.cls = JBV_DATETIME;
  v.dateTag = BT_TIME;
  // Year, month and day stay 0 from the initializer, so a real date in the result cannot have come
  // from the cell.
  v.ts.hour = 7;
  v.ts.minute = 8;
  v.ts.second = 9;
  // Packs the local date into one number, so 14 March 2021 gives 20210314. tm_year counts from
  // 1900 and tm_mon from 0, hence the two additions.
  const auto today = [] {
    const time_t now = time(nullptr);
    struct tm local{};
    localtime_r(&now, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  };
  const int before = today();
  JbSetter s;
  ASSERT_EQ(JDBC_ChooseSetter(SQL_TYPE_TIMESTAMP, v, &s), 0);
  const int after = today();
  const int got = s.ts.year * 10000 + s.ts.month * 100 + s.ts.day;
  // Across a New Year midnight, for example, before is 20201231 and after is 20210101, and either
  // is right.
  EXPECT_TRUE(got == before || got == after) << got;
  EXPECT_EQ(s.kind, JBS_TIMESTAMP);
  // 7 * 10000 + 8 * 100 + 9 = 70809, so the time of day must come through unchanged.
  EXPECT_EQ(s.ts.hour * 10000 + s.ts.minute * 100 + s.ts.second, 70809);
  JB_SetterFree(&s);
}
INSTANTIATE_TEST_SUITE_P(Values, DateTimeSetter, testing::ValuesIn(kSetterCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DateTimeLiteral, TextOfEachKind) {
  // A year below 1000 and one-digit fields show the zero padding. The fraction of 120000000
  // billionths is .12 once its trailing zeros are dropped, which makes 10 + 1 + 8 + 3 = 22
  // characters.
  const TIMESTAMP_STRUCT t{987, 3, 4, 5, 6, 7, 120000000};
  char b[40];
  EXPECT_EQ(JB_DateTimeLiteral(t, BT_DATE, b, sizeof b), 10);
  EXPECT_STREQ(b, "0987-03-04");
  EXPECT_EQ(JB_DateTimeLiteral(t, BT_TIME, b, sizeof b), 8);
  EXPECT_STREQ(b, "05:06:07");
  EXPECT_EQ(JB_DateTimeLiteral(t, BT_TIMESTAMP, b, sizeof b), 22);
  EXPECT_STREQ(b, "0987-03-04 05:06:07.12");
  // A zero fraction leaves out the decimal point as well, giving 19 characters.
  const TIMESTAMP_STRUCT whole{2020, 12, 31, 23, 59, 59, 0};
  EXPECT_EQ(JB_DateTimeLiteral(whole, BT_TIMESTAMP, b, sizeof b), 19);
  EXPECT_STREQ(b, "2020-12-31 23:59:59");
  // Eight bytes hold seven characters and the terminator. The result is the length actually
  // written, 7, not the 10 that the full date needs as snprintf would report.
  char small[8];
  EXPECT_EQ(JB_DateTimeLiteral(whole, BT_DATE, small, sizeof small), 7);
  EXPECT_STREQ(small, "2020-12");
}

TEST(DateTimeMode, ByDriver) {
  struct Row {
    const char *product;
    int32_t major, minor;
    AgentDateTimeMode mode;
  };
  // The first four rows share version 4.2 and differ only by product, so the name can override the
  // version. For a name with no rule of its own the version decides: 4.1 is legacy and 5.0 is not,
  // so major must be compared before minor, as 0 is less than 2. A null name is accepted and goes
  // by version too.
  const Row rows[] = {
      {"H2", 4, 2, ADT_JAVA_TIME},
      {"HSQL Database Engine", 4, 2, ADT_TEXT_IN},
      {"PostgreSQL", 4, 2, ADT_TEXT_OTHER},
      {"Apache Derby", 4, 2, ADT_LEGACY},
      {"Some Database", 4, 1, ADT_LEGACY},
      {"Some Database", 5, 0, ADT_JAVA_TIME},
      {nullptr, 4, 2, ADT_JAVA_TIME},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(JDBC_DateTimeModeFor(r.product, r.major, r.minor), r.mode)
        << (r.product != nullptr ? r.product : "(null)") << " " << r.major << "." << r.minor;
  }
}

}  // namespace
