// The proleptic Gregorian calendar of ODBC's date structures: the one rule
// for leap years and the days of a month, used where dates are read from
// text and where date parameters are checked.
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

static_assert(cal_DaysInMonth(2000, 2) == 29 && cal_DaysInMonth(1900, 2) == 28 && cal_DaysInMonth(2024, 2) == 29);
