// The proleptic Gregorian calendar of ODBC's date structures: the one rule
// for leap years, the days of a month and the day count of a date, used
// where dates are read from text and where date parameters are checked.
#pragma once

#include <cstdint>

[[nodiscard]] constexpr bool cal_IsLeapYear(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of month (1-12) of year; 0 for a month outside 1-12.
[[nodiscard]] constexpr int32_t cal_DaysInMonth(int32_t year, int32_t month) {
  constexpr int8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && cal_IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to year-month-day (negative before it), any year.
[[nodiscard]] constexpr int64_t cal_DaysFromCivil(int32_t year, int32_t month, int32_t day) {
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

static_assert(cal_DaysFromCivil(1970, 1, 1) == 0 && cal_DaysFromCivil(2000, 3, 1) == 11017 &&
              cal_DaysFromCivil(1969, 12, 31) == -1);
static_assert(cal_DaysInMonth(2000, 2) == 29 && cal_DaysInMonth(1900, 2) == 28 && cal_DaysInMonth(2024, 2) == 29);
