// Text sources (see conv_text.h).
#include "odbc/conv/conv_text.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <ctime>
#include <system_error>

#include "odbc/conv/conv_ctype.h"
#include "odbc/core/trace.h"
#include "util/calendar.h"
#include "util/conv.h"
#include "util/heap.h"

namespace {

// The scaled value of a SQL_NUMERIC_STRUCT: 16 bytes, at most 38 digits.
typedef unsigned __int128 NumericValue;
constexpr int64_t kNumericDigits = 38;

// Exponents beyond this are held at it: far past any value the targets take,
// and small enough that sums of digit counts stay inside 64 bits.
constexpr int64_t kExponentClamp = int64_t{1} << 40;

bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Length of the text up to its first NUL within length bytes.
int64_t TextLength(const char *text, int64_t length) {
  if (text == nullptr || length <= 0) return 0;
  const void *nul = memchr(text, 0, static_cast<size_t>(length));
  return nul == nullptr ? length : static_cast<const char *>(nul) - text;
}

// The width argument of "%.*s" for a text of n bytes.
int TraceWidth(int64_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

SQLRETURN Fail(int32_t *errorSlot, int32_t number) {
  *errorSlot = number;
  return SQL_ERROR;
}

SQLRETURN Warn(int32_t *errorSlot, int32_t number) {
  ConvSetWarning(errorSlot, number);
  return SQL_SUCCESS_WITH_INFO;
}

// A decimal number as written: its sign, where its mantissa lies, how many
// digits stand before and after the point, and the exponent.
struct DecimalText {
  bool negative;
  const unsigned char *mantissa;     // first character of the mantissa
  const unsigned char *mantissaEnd;  // just after its last digit or point
  int64_t intDigits;                 // digits before the point
  int64_t fracDigits;                // digits after it
  int64_t exponent;                  // 0 without one; held within +-kExponentClamp
  bool hasExponent;
};

// Reads white space, an optional sign, digits with at most one point (one
// digit at least), an optional exponent and white space. False unless that
// is the whole text.
bool ScanDecimal(const char *text, int64_t length, DecimalText *out) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + length;
  while (p < end && IsAsciiSpace(*p)) p++;
  out->negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    out->negative = *p == '-';
    p++;
  }
  out->mantissa = p;
  out->intDigits = 0;
  out->fracDigits = 0;
  while (p < end && IsDigit(*p)) {
    p++;
    out->intDigits++;
  }
  if (p < end && *p == '.') {
    p++;
    while (p < end && IsDigit(*p)) {
      p++;
      out->fracDigits++;
    }
  }
  out->mantissaEnd = p;
  if (out->intDigits + out->fracDigits == 0) return false;
  out->exponent = 0;
  out->hasExponent = false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    p++;
    bool negativeExponent = false;
    if (p < end && (*p == '+' || *p == '-')) {
      negativeExponent = *p == '-';
      p++;
    }
    if (p == end || !IsDigit(*p)) return false;
    int64_t exponent = 0;
    for (; p < end && IsDigit(*p); p++)
      if (exponent < kExponentClamp) exponent = exponent * 10 + (*p - '0');
    if (exponent > kExponentClamp) exponent = kExponentClamp;
    out->exponent = negativeExponent ? -exponent : exponent;
    out->hasExponent = true;
  }
  while (p < end && IsAsciiSpace(*p)) p++;
  return p == end;
}

enum class Parse { kOk, kFraction, kInvalid, kOverflow };

// The integer part of a decimal number, truncated toward zero, as a sign and
// a magnitude of at most limitPositive (limitNegative for a '-'). kFraction
// when a non-zero fraction was dropped.
Parse ParseInteger(const char *text, int64_t length, uint64_t limitPositive,
                   uint64_t limitNegative, bool *negative, uint64_t *magnitude) {
  DecimalText d;
  if (!ScanDecimal(text, length, &d)) return Parse::kInvalid;
  const uint64_t limit = d.negative ? limitNegative : limitPositive;
  uint64_t value = 0;
  bool overflow = false;
  bool fraction = false;
  int64_t power = d.intDigits - 1 + d.exponent;  // power of ten of the digit at hand
  int64_t lastIntegerPower = -1;
  for (const unsigned char *p = d.mantissa; p < d.mantissaEnd; p++) {
    if (*p == '.') continue;
    const uint64_t digit = *p - '0';
    if (power >= 0) {
      if (value > limit / 10 || (value == limit / 10 && digit > limit % 10))
        overflow = true;  // later digits are only consumed
      else
        value = value * 10 + digit;
      lastIntegerPower = power;
    } else if (digit != 0) {
      fraction = true;
    }
    power--;
  }
  // The zeros an exponent puts after the last digit.
  for (int64_t i = 0; i < lastIntegerPower && value != 0 && !overflow; i++) {
    if (value > limit / 10)
      overflow = true;
    else
      value *= 10;
  }
  if (overflow) return Parse::kOverflow;
  *negative = d.negative;
  *magnitude = value;
  return fraction ? Parse::kFraction : Parse::kOk;
}

// The slot and return code of an integer parse.
SQLRETURN IntegerResult(Parse parse, int32_t *errorSlot) {
  switch (parse) {
    case Parse::kInvalid:
      return Fail(errorSlot, ERR_ASSIGNMENT);
    case Parse::kOverflow:
      return Fail(errorSlot, ERR_OUT_OF_RANGE);
    case Parse::kFraction:
      return Warn(errorSlot, ERR_FRACTION_TRUNCATED);
    case Parse::kOk:
      break;
  }
  return SQL_SUCCESS;
}

// Whether the magnitude of a number that from_chars found out of range lies
// above 1 (an overflow) rather than below it (an underflow): the position of
// its first significant digit plus its exponent (binary for hexadecimal).
bool OrderAboveOne(const char *begin, const char *end, bool hex) {
  int64_t intDigits = 0;
  int64_t leadingZeros = 0;  // zeros after the point before the first significant digit
  bool seen = false;
  bool afterPoint = false;
  const char *p = begin;
  for (; p < end; p++) {
    const char c = *p;
    if (c == '.') {
      afterPoint = true;
      continue;
    }
    if (hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E')) break;
    if (!afterPoint) {
      if (seen || c != '0') {
        seen = true;
        intDigits++;
      }
    } else if (!seen) {
      if (c != '0') break;
      leadingZeros++;
    }
  }
  int64_t order = intDigits > 0 ? intDigits : -leadingZeros;
  if (hex) order *= 4;
  int64_t exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E' || *p == 'p' || *p == 'P')) {
    p++;
    const bool negativeExponent = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) p++;
    for (; p < end && IsDigit(static_cast<unsigned char>(*p)); p++)
      if (exponent < kExponentClamp) exponent = exponent * 10 + (*p - '0');
    if (negativeExponent) exponent = -exponent;
  }
  return order + exponent > 0;
}

// strtod of the C locale over n bytes: white space, a sign, then a decimal,
// hexadecimal ("0x"), infinity or NaN form, which must end the text. No
// number at all reads as 0.0 only in an empty text.
Parse ParseDouble(const char *text, int64_t n, double *out) {
  if (n == 0) {
    *out = 0.0;
    return Parse::kOk;
  }
  const char *p = text;
  const char *end = text + n;
  while (p < end && IsAsciiSpace(static_cast<unsigned char>(*p))) p++;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    p++;
  }
  if (p == end || *p == '+' || *p == '-') return Parse::kInvalid;  // from_chars takes a sign
  double value = 0.0;
  std::from_chars_result r{};
  bool hex = false;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      (IsHexDigit(static_cast<unsigned char>(p[2])) || p[2] == '.')) {
    r = std::from_chars(p + 2, end, value, std::chars_format::hex);
    hex = r.ec != std::errc::invalid_argument;
  }
  if (!hex) r = std::from_chars(p, end, value, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument || r.ptr != end) return Parse::kInvalid;
  if (r.ec == std::errc::result_out_of_range) {
    if (OrderAboveOne(hex ? p + 2 : p, end, hex)) return Parse::kOverflow;
    value = 0.0;
  }
  *out = negative ? -value : value;
  return Parse::kOk;
}

NumericValue PowerOfTen(int64_t n) {
  NumericValue v = 1;
  for (int64_t i = 0; i < n; i++) v *= 10;
  return v;
}

// A new NUL-terminated UTF-8 copy of the units up to the first NUL unit, or
// nullptr on no memory. Its byte length goes to *length.
char *Utf8Copy(const SQLWCHAR *text, int64_t characters, int64_t *length) {
  static const SQLWCHAR kEmpty[1] = {0};
  const int64_t units = wstr_Len(text, characters < INT32_MAX ? characters : INT32_MAX);
  char *copy = utf8_FromWideN(text != nullptr ? text : kEmpty, static_cast<int32_t>(units));
  *length = copy != nullptr ? static_cast<int64_t>(strlen(copy)) : 0;
  return copy;
}

// Frees a heap copy at the end of a scope.
struct HeapCopy {
  char *text;
  ~HeapCopy() { heap_Free(text); }
};

// Stores a parsed value of a fixed size: through OutCopyChar with a target
// length of exactly that size, no terminator and no truncation. The parse's
// 01S07 survives a copy that answers SQL_SUCCESS.
SQLRETURN StoreFixed(const void *value, int64_t size, SQLRETURN parsed, const ConvTarget &to) {
  ConvTarget exact = to;
  exact.bufferLength = size;
  const SQLRETURN rc =
      OutCopyChar(static_cast<const char *>(value), size, size, 0, false, false, exact);
  return rc == SQL_SUCCESS ? parsed : rc;
}

// --- Dates, times and timestamps in text -------------------------------------

// What a date-time text held: which of the ODBC literal forms, its fields,
// and whether fraction digits beyond nanoseconds that are not 0 were dropped.
enum class DateTimeForm { kDate, kTime, kTimestamp };

struct DateTimeText {
  DateTimeForm form;
  TIMESTAMP_STRUCT value;  // the fields the form has; the others 0
  bool fractionCut;        // non-zero digits beyond the ninth were dropped
  bool zoned;              // the time had a zone offset (a zoned type's text)
  int32_t offsetSeconds;   // that offset, east of UTC positive
};

// Largest zone offset a text may give: 18 hours, as java.time allows.
constexpr int32_t kMaxOffsetSeconds = 18 * 3600;

// A cursor over the bytes of a date-time text.
struct Scan {
  const unsigned char *at;
  const unsigned char *end;

  bool Done() const { return at == end; }
  bool Take(unsigned char c) {
    if (at == end || *at != c) return false;
    ++at;
    return true;
  }
  void SkipSpace() {
    while (at != end && IsAsciiSpace(*at)) ++at;
  }
  // Reads between least and most decimal digits into *value; false when
  // fewer stand there, or more follow.
  bool Digits(int least, int most, int *value) {
    int n = 0;
    int v = 0;
    while (at != end && n < most && IsDigit(*at)) {
      v = v * 10 + (*at++ - '0');
      ++n;
    }
    *value = v;
    return n >= least && (at == end || !IsDigit(*at));
  }
};

// "yyyy-mm-dd" (month and day of one or two digits).
bool ScanDate(Scan *s, TIMESTAMP_STRUCT *out) {
  int year = 0;
  int month = 0;
  int day = 0;
  if (!s->Digits(4, 4, &year) || !s->Take('-') || !s->Digits(1, 2, &month) || !s->Take('-') ||
      !s->Digits(1, 2, &day)) {
    return false;
  }
  out->year = static_cast<SQLSMALLINT>(year);
  out->month = static_cast<SQLUSMALLINT>(month);
  out->day = static_cast<SQLUSMALLINT>(day);
  return true;
}

// "hh:mm:ss[.f...]": fields of one or two digits, any number of fraction
// digits of which the first nine are kept.
bool ScanTime(Scan *s, TIMESTAMP_STRUCT *out, bool *fractionCut) {
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!s->Digits(1, 2, &hour) || !s->Take(':') || !s->Digits(1, 2, &minute) || !s->Take(':') ||
      !s->Digits(1, 2, &second)) {
    return false;
  }
  out->hour = static_cast<SQLUSMALLINT>(hour);
  out->minute = static_cast<SQLUSMALLINT>(minute);
  out->second = static_cast<SQLUSMALLINT>(second);
  out->fraction = 0;
  if (!s->Take('.')) return true;
  int digits = 0;
  uint32_t fraction = 0;
  for (; !s->Done() && IsDigit(*s->at); ++s->at, ++digits) {
    if (digits < 9) {
      fraction = fraction * 10 + (*s->at - '0');
    } else if (*s->at != '0') {
      *fractionCut = true;
    }
  }
  if (digits == 0) return false;
  for (int d = digits; d < 9; ++d) fraction *= 10;
  out->fraction = fraction;
  return true;
}

// After a time, the zone offset a zoned type's text carries, if any:
// "+hh", "+hh:mm" or "+hh:mm:ss" (hours of one or two digits, as HSQLDB
// writes "+5:00"), a '-' for west of UTC, or "Z". False for an offset that
// is malformed or beyond 18 hours.
bool ScanOffset(Scan *s, DateTimeText *out) {
  if (s->Take('Z')) {
    out->zoned = true;
    out->offsetSeconds = 0;
    return true;
  }
  if (s->Done() || (*s->at != '+' && *s->at != '-')) return true;
  const bool west = *s->at++ == '-';
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  if (!s->Digits(1, 2, &hours)) return false;
  if (s->Take(':')) {
    if (!s->Digits(2, 2, &minutes)) return false;
    if (s->Take(':') && !s->Digits(2, 2, &seconds)) return false;
  }
  if (minutes > 59 || seconds > 59) return false;
  const int32_t offset = hours * 3600 + minutes * 60 + seconds;
  if (offset > kMaxOffsetSeconds) return false;
  out->zoned = true;
  out->offsetSeconds = west ? -offset : offset;
  return true;
}

// One of the three literal forms, whole: a date, a time, or a date and a
// time apart by one blank; a time may carry a zone offset.
bool ScanLiteral(Scan *s, DateTimeText *out) {
  const unsigned char *start = s->at;
  Scan probe = *s;
  int ignored = 0;
  // A time starts with one or two digits and a colon; a date with four and a dash.
  if (probe.Digits(1, 2, &ignored) && probe.Take(':')) {
    out->form = DateTimeForm::kTime;
    return ScanTime(s, &out->value, &out->fractionCut) && ScanOffset(s, out);
  }
  s->at = start;
  if (!ScanDate(s, &out->value)) return false;
  out->form = DateTimeForm::kDate;
  if (s->Done() || *s->at != ' ') return true;
  Scan rest = *s;
  rest.SkipSpace();
  if (rest.Done() || !IsDigit(*rest.at)) return true;  // trailing blanks, or not a time: the caller decides
  *s = rest;
  out->form = DateTimeForm::kTimestamp;
  return ScanTime(s, &out->value, &out->fractionCut) && ScanOffset(s, out);
}

// The ODBC escape of a literal: "{d '...'}", "{t '...'}" or "{ts '...'}",
// the keyword in either case and matching the literal's form.
bool ScanEscape(Scan *s, DateTimeText *out) {
  if (!s->Take('{')) return false;
  s->SkipSpace();
  DateTimeForm form;
  const auto lower = [](unsigned char c) { return static_cast<unsigned char>(c | 0x20); };
  if (s->Done()) return false;
  if (lower(*s->at) == 'd') {
    form = DateTimeForm::kDate;
    ++s->at;
  } else if (lower(*s->at) == 't') {
    ++s->at;
    form = DateTimeForm::kTime;
    if (!s->Done() && lower(*s->at) == 's') {
      form = DateTimeForm::kTimestamp;
      ++s->at;
    }
  } else {
    return false;
  }
  s->SkipSpace();
  if (!s->Take('\'') || !ScanLiteral(s, out) || !s->Take('\'')) return false;
  s->SkipSpace();
  return s->Take('}') && out->form == form;
}

// Reads a date, time or timestamp text, or its escape, with blanks around
// it. ERR_NONE, ERR_ASSIGNMENT (not such a text) or ERR_DATE_OVERFLOW (a
// field out of range: month, day of that month, hour to 23, minute and
// second to 59).
int32_t CharToDateTime(const char *text, int64_t length, DateTimeText *out) {
  *out = DateTimeText{};
  const auto *begin = reinterpret_cast<const unsigned char *>(text);
  Scan s{begin, begin + TextLength(text, length)};
  s.SkipSpace();
  const bool read = !s.Done() && *s.at == '{' ? ScanEscape(&s, out) : ScanLiteral(&s, out);
  s.SkipSpace();
  if (!read || !s.Done()) return ERR_ASSIGNMENT;
  const TIMESTAMP_STRUCT &v = out->value;
  if (out->form != DateTimeForm::kTime &&
      (v.year < 1 || v.month < 1 || v.month > 12 || v.day < 1 || v.day > cal_DaysInMonth(v.year, v.month))) {
    return ERR_DATE_OVERFLOW;
  }
  if (v.hour > 23 || v.minute > 59 || v.second > 59) return ERR_DATE_OVERFLOW;
  return ERR_NONE;
}

// Today's date in the process's time zone, into the date fields of ts.
void SetToday(TIMESTAMP_STRUCT *ts) {
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) return;
  ts->year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
  ts->month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
  ts->day = static_cast<SQLUSMALLINT>(local.tm_mday);
}

// A zoned value (date and time at offsetSeconds east of UTC; for a time
// form, today's date in the process's zone) moved to the local date-time of
// the process's zone, which is the session's: the Java VM and so the JDBC
// driver take their default zone from the same TZ. The fraction stays.
// False when the local time cannot be had.
bool ToLocalZone(DateTimeText *dt) {
  TIMESTAMP_STRUCT &v = dt->value;
  if (dt->form == DateTimeForm::kTime) SetToday(&v);
  const int64_t seconds = cal_DaysFromCivil(v.year, v.month, v.day) * 86400 + v.hour * 3600 +
                          v.minute * 60 + v.second - dt->offsetSeconds;
  const time_t instant = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&instant, &local) == nullptr) return false;
  v.year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
  v.month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
  v.day = static_cast<SQLUSMALLINT>(local.tm_mday);
  v.hour = static_cast<SQLUSMALLINT>(local.tm_hour);
  v.minute = static_cast<SQLUSMALLINT>(local.tm_min);
  v.second = static_cast<SQLUSMALLINT>(local.tm_sec);
  return true;
}

// A date-time text into a date, time or timestamp structure, by ODBC's
// rules for character data (a time with a zone offset, as a zoned type's
// text carries it, first moved to the process's zone): a date has no time form and a time no date form
// (22018); a timestamp into a date drops a time that is not midnight, into a
// time a fraction that is not 0, with 01S07; a time into a timestamp takes
// today's date.
SQLRETURN ConvertDateTimeText(const char *text, int64_t length, const ConvTarget &to) {
  DateTimeText dt;
  if (const int32_t rc = CharToDateTime(text, length, &dt); rc != ERR_NONE) return Fail(to.errorSlot, rc);
  if (dt.zoned && !ToLocalZone(&dt)) return Fail(to.errorSlot, ERR_DATE_OVERFLOW);
  TIMESTAMP_STRUCT &v = dt.value;
  bool cut = dt.fractionCut;
  switch (to.cType) {
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
      if (dt.form == DateTimeForm::kTime) return Fail(to.errorSlot, ERR_ASSIGNMENT);
      cut = v.hour != 0 || v.minute != 0 || v.second != 0 || v.fraction != 0 || dt.fractionCut;
      const DATE_STRUCT date{v.year, v.month, v.day};
      return StoreFixed(&date, sizeof date, cut ? Warn(to.errorSlot, ERR_FRACTION_TRUNCATED) : SQL_SUCCESS, to);
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
      if (dt.form == DateTimeForm::kDate) return Fail(to.errorSlot, ERR_ASSIGNMENT);
      cut = v.fraction != 0 || dt.fractionCut;
      const TIME_STRUCT time{v.hour, v.minute, v.second};
      return StoreFixed(&time, sizeof time, cut ? Warn(to.errorSlot, ERR_FRACTION_TRUNCATED) : SQL_SUCCESS, to);
    }
    default:
      if (dt.form == DateTimeForm::kTime && !dt.zoned) SetToday(&v);
      return StoreFixed(&v, sizeof v, cut ? Warn(to.errorSlot, ERR_FRACTION_TRUNCATED) : SQL_SUCCESS, to);
  }
}

}  // namespace

bool IsDateTimeType(int32_t cType) {
  switch (cType) {
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

namespace {

// Bounds and width of the integer C types read through CharToNumber.
struct IntegerBounds {
  int64_t lowest;
  int64_t highest;
  int32_t width;
};

bool SmallIntegerBounds(int32_t cType, IntegerBounds *out) {
  const CTypeRow *row = CTypeFind(cType);
  if (row == nullptr || row->typeClass != CTypeClass::kInteger || row->octetSize > 4) return false;
  *out = {row->lowest, static_cast<int64_t>(row->highest), row->octetSize};
  return true;
}

// Every target parsed from text, on UTF-8 text of length bytes. The wide
// converter comes here with a UTF-8 copy.
SQLRETURN ConvertParsed(const char *text, int64_t length, const ConvTarget &to) {
  IntegerBounds bounds;
  if (SmallIntegerBounds(to.cType, &bounds)) {
    int64_t value = 0;
    const SQLRETURN rc =
        CharToNumber(text, length, bounds.lowest, bounds.highest, &value, to.errorSlot);
    if (rc == SQL_ERROR) return rc;
    unsigned char bytes[8];
    const uint64_t bits = static_cast<uint64_t>(value);
    memcpy(bytes, &bits, sizeof bits);  // little-endian: the low bytes come first
    return StoreFixed(bytes, bounds.width, rc, to);
  }
  switch (to.cType) {
    case SQL_C_BIT: {
      // 0 and 1 as they are; a number from 0 to below 2 truncated to 0 or 1
      // with 01S07; a number below 0 or from 2 up 22003; no number 22018.
      bool negative = false;
      uint64_t magnitude = 0;
      const Parse parse = ParseInteger(text, TextLength(text, length), 1, 0, &negative, &magnitude);
      if (parse == Parse::kInvalid) return Fail(to.errorSlot, ERR_ASSIGNMENT);
      if (parse == Parse::kOverflow || (negative && parse == Parse::kFraction))
        return Fail(to.errorSlot, ERR_OUT_OF_RANGE);
      const unsigned char bit = static_cast<unsigned char>(magnitude);
      return StoreFixed(&bit, 1, parse == Parse::kFraction ? Warn(to.errorSlot, ERR_FRACTION_TRUNCATED) : SQL_SUCCESS, to);
    }
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
      const bool isSigned = to.cType == SQL_C_SBIGINT;
      uint64_t bits = 0;
      const SQLRETURN rc = CharToNumber64(text, length, isSigned ? INT64_MIN : 0,
                                          isSigned ? INT64_MAX : UINT64_MAX, &bits, to.errorSlot);
      if (rc == SQL_ERROR) return rc;
      return StoreFixed(&bits, 8, rc, to);
    }
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
      double value = 0.0;
      const SQLRETURN rc = CharToDecimal(text, length, &value, to.errorSlot);
      if (rc == SQL_ERROR) return rc;
      if (to.cType == SQL_C_DOUBLE) return StoreFixed(&value, 8, rc, to);
      const float narrowed = static_cast<float>(value);
      return StoreFixed(&narrowed, 4, rc, to);
    }
    case SQL_C_NUMERIC: {
      const int32_t precision =
          to.precision != 0 ? to.precision : CountNumericPrecision(text, length);
      SQL_NUMERIC_STRUCT numeric;
      const SQLRETURN rc =
          CharToNumeric(text, length, &numeric, to.scale, precision, to.errorSlot);
      if (rc == SQL_ERROR) return rc;
      if (to.data != nullptr) memcpy(to.data, &numeric, sizeof numeric);
      if (to.octetLength != nullptr) *to.octetLength = sizeof numeric;
      return rc;
    }
    case SQL_C_GUID: {
      SQLGUID guid;
      const SQLRETURN rc = CharToGuid(text, length, &guid, to.errorSlot);
      if (rc == SQL_ERROR) return rc;
      return StoreFixed(&guid, sizeof guid, rc, to);
    }
    default:
      if (IsDateTimeType(to.cType)) return ConvertDateTimeText(text, length, to);
      return Fail(to.errorSlot, ERR_RESTRICTED_TYPE);
  }
}

// True for the C types ConvertParsed reads from text.
bool IsParsedType(int32_t cType) {
  IntegerBounds bounds;
  if (SmallIntegerBounds(cType, &bounds)) return true;
  switch (cType) {
    case SQL_C_BIT:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_NUMERIC:
    case SQL_C_GUID:
      return true;
    default:
      return IsDateTimeType(cType);
  }
}

}  // namespace

SQLRETURN ConvertCHAR(const char *text, int64_t length, int64_t total, const ConvTarget &to,
                      int64_t *consumed) {
  if (consumed != nullptr) *consumed = 0;
  if (TRC_On())
    TRC_Printf("ConvertCHAR: retBufferLength(%ld) to %s", static_cast<long>(to.bufferLength),
               CTypeName(to.cType));
  if (length < 0) length = 0;
  switch (to.cType) {
    case SQL_C_CHAR:
      return OutCopyChar(text, length, length, total, true, true, to, consumed);
    case SQL_C_WCHAR:
      return OutCopyCharToWChar(text, length, length, total, true, true, to, consumed);
    case SQL_C_BINARY:
      return OutCopyChar(text, length, length, total, false, true, to, consumed);
    default:
      return ConvertParsed(text, length, to);
  }
}

SQLRETURN ConvertWCHAR(const SQLWCHAR *text, int64_t length, int64_t total,
                       const ConvTarget &to, int64_t *consumed) {
  if (consumed != nullptr) *consumed = 0;
  if (TRC_On())
    TRC_Printf("ConvertWCHAR: retBufferLength(%ld) to %s", static_cast<long>(to.bufferLength),
               CTypeName(to.cType));
  if (length < 0) length = 0;
  switch (to.cType) {
    case SQL_C_CHAR: {
      const int64_t totalUnits = total == SQL_NO_TOTAL ? SQL_NO_TOTAL : total / 2;
      return OutCopyWCharToChar(text, length / 2, length / 2, totalUnits, true, true, to,
                                consumed);
    }
    case SQL_C_WCHAR:
      return OutCopyWChar(text, length, length, total, true, true, to, consumed);
    case SQL_C_BINARY:
      return OutCopyChar(reinterpret_cast<const char *>(text), length, length, total, false,
                         true, to, consumed);
    default:
      break;
  }
  if (!IsParsedType(to.cType)) return Fail(to.errorSlot, ERR_RESTRICTED_TYPE);
  int64_t copyLength = 0;
  const HeapCopy copy{Utf8Copy(text, length / 2, &copyLength)};
  if (copy.text == nullptr) return Fail(to.errorSlot, ERR_NO_MEMORY);
  return ConvertParsed(copy.text, copyLength, to);
}

SQLRETURN CharToNumber(const char *text, int64_t length, int64_t lowest, int64_t highest,
                       int64_t *value, int32_t *errorSlot) {
  const int64_t n = TextLength(text, length);
  if (TRC_On()) TRC_Printf("CharToNumber: %.*s", TraceWidth(n), text != nullptr ? text : "");
  bool negative = false;
  uint64_t magnitude = 0;
  const uint64_t limitNegative = lowest < 0 ? 0 - static_cast<uint64_t>(lowest) : 0;
  const uint64_t limitPositive = highest > 0 ? static_cast<uint64_t>(highest) : 0;
  const Parse parse =
      ParseInteger(text, n, limitPositive, limitNegative, &negative, &magnitude);
  const SQLRETURN rc = IntegerResult(parse, errorSlot);
  if (rc != SQL_ERROR)
    *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return rc;
}

SQLRETURN CharToNumber64(const char *text, int64_t length, int64_t lowest, uint64_t highest,
                         uint64_t *value, int32_t *errorSlot) {
  const int64_t n = TextLength(text, length);
  if (TRC_On()) TRC_Printf("CharToNumber64: %.*s", TraceWidth(n), text != nullptr ? text : "");
  bool negative = false;
  uint64_t magnitude = 0;
  // The magnitude of -2^63 does not fit int64: it is kept in uint64.
  const uint64_t limitNegative = lowest < 0 ? 0 - static_cast<uint64_t>(lowest) : 0;
  const Parse parse = ParseInteger(text, n, highest, limitNegative, &negative, &magnitude);
  const SQLRETURN rc = IntegerResult(parse, errorSlot);
  if (rc != SQL_ERROR) *value = negative ? 0 - magnitude : magnitude;
  return rc;
}

SQLRETURN CharToDecimal(const char *text, int64_t length, double *value, int32_t *errorSlot) {
  const int64_t n = TextLength(text, length);
  if (TRC_On()) TRC_Printf("CharToDecimal: %.*s", TraceWidth(n), text != nullptr ? text : "");
  if (n > CONV_DECIMAL_TEXT_MAX) return Fail(errorSlot, ERR_OUT_OF_RANGE);
  char buffer[CONV_DECIMAL_TEXT_MAX + 1];
  int64_t used = 0;
  for (int64_t i = text != nullptr && n > 0 && text[0] == '$' ? 1 : 0; i < n; i++)
    if (text[i] != ',') buffer[used++] = text[i];
  double result = 0.0;
  switch (ParseDouble(buffer, used, &result)) {
    case Parse::kInvalid:
      return Fail(errorSlot, ERR_ASSIGNMENT);
    case Parse::kOverflow:
      return Fail(errorSlot, ERR_OUT_OF_RANGE);
    default:
      break;
  }
  *value = result;
  return SQL_SUCCESS;
}

int32_t CountNumericPrecision(const char *text, int64_t length) {
  const int64_t n = TextLength(text, length);
  int64_t count = 0;
  DecimalText d;
  if (ScanDecimal(text, n, &d) && d.hasExponent) {
    const int64_t intPlain = d.intDigits + d.exponent;
    const int64_t fracPlain = d.fracDigits - d.exponent;
    count = (intPlain > 0 ? intPlain : 0) + (fracPlain > 0 ? fracPlain : 0);
  } else {
    for (int64_t i = 0; i < n; i++)
      if (IsDigit(static_cast<unsigned char>(text[i]))) count++;
  }
  return static_cast<int32_t>(count < kNumericDigits ? count : kNumericDigits);
}

SQLRETURN CharToNumeric(const char *text, int64_t length, SQL_NUMERIC_STRUCT *value,
                        int32_t scale, int32_t precision, int32_t *errorSlot) {
  const int64_t n = TextLength(text, length);
  if (TRC_On()) TRC_Printf("CharToNumeric: %.*s", TraceWidth(n), text != nullptr ? text : "");
  DecimalText d;
  if (!ScanDecimal(text, n, &d)) return Fail(errorSlot, ERR_ASSIGNMENT);

  // The value is the mantissa's digits M times 10^lastPower; the structure
  // holds it times 10^scale: M with `drop` low digits cut, then `pad` zeros.
  const int64_t digitCount = d.intDigits + d.fracDigits;
  const int64_t lastPower = d.exponent - d.fracDigits;
  const int64_t shift = lastPower + scale;
  const int64_t drop = shift < 0 ? -shift : 0;
  const int64_t pad = shift > 0 ? shift : 0;
  const int64_t keptDigits = digitCount > drop ? digitCount - drop : 0;

  NumericValue kept = 0;
  int64_t keptSignificant = 0;  // significant digits of the kept part
  int64_t significant = 0;      // significant digits of M
  int64_t index = 0;
  for (const unsigned char *p = d.mantissa; p < d.mantissaEnd; p++) {
    if (*p == '.') continue;
    const int32_t digit = *p - '0';
    if (significant > 0 || digit != 0) {
      significant++;
      if (index < keptDigits && ++keptSignificant <= kNumericDigits) kept = kept * 10 + digit;
    }
    index++;
  }
  const int64_t integerDigits =
      significant == 0 || significant + lastPower < 0 ? 0 : significant + lastPower;
  if (integerDigits > precision) return Fail(errorSlot, ERR_OUT_OF_RANGE);
  if (keptSignificant > 0 && keptSignificant + pad > kNumericDigits)
    return Fail(errorSlot, ERR_OUT_OF_RANGE);

  bool warn = drop > 0;  // fraction digits cut to the scale
  if (keptSignificant > precision) {
    // Digits beyond the precision, all in the fraction here, become 0.
    warn = true;
    kept -= kept % PowerOfTen(keptSignificant - (precision > 0 ? precision : 0));
  }
  if (kept != 0) kept *= PowerOfTen(pad);

  memset(value, 0, sizeof *value);
  value->precision = static_cast<SQLCHAR>(precision);
  value->scale = static_cast<SQLSCHAR>(scale);
  value->sign = d.negative ? 0 : 1;
  for (int i = 0; i < SQL_MAX_NUMERIC_LEN; i++)
    value->val[i] = static_cast<SQLCHAR>(kept >> (8 * i));
  return warn ? Warn(errorSlot, ERR_FRACTION_TRUNCATED) : SQL_SUCCESS;
}

SQLRETURN CharToGuid(const char *text, int64_t length, SQLGUID *value, int32_t *errorSlot) {
  // Text of another shape is no GUID: 22018 (22005 to ODBC 2), as for any
  // text that is not a value of the target type.
  if (TextLength(text, length) != 36) return Fail(errorSlot, ERR_ASSIGNMENT);
  for (int i = 0; i < 36; i++) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const auto c = static_cast<unsigned char>(text[i]);
    if (dash ? c != '-' : HexDigitValue(c) < 0) return Fail(errorSlot, ERR_ASSIGNMENT);
  }
  // Hexadecimal digits from..from+count-1 as one number.
  const auto hex = [text](int from, int count) {
    uint32_t v = 0;
    for (int i = from; i < from + count; i++)
      v = (v << 4) | static_cast<uint32_t>(HexDigitValue(static_cast<unsigned char>(text[i])));
    return v;
  };
  value->Data1 = hex(0, 8);
  value->Data2 = static_cast<uint16_t>(hex(9, 4));
  value->Data3 = static_cast<uint16_t>(hex(14, 4));
  value->Data4[0] = static_cast<unsigned char>(hex(19, 2));
  value->Data4[1] = static_cast<unsigned char>(hex(21, 2));
  for (int i = 0; i < 6; i++) value->Data4[2 + i] = static_cast<unsigned char>(hex(24 + 2 * i, 2));
  return SQL_SUCCESS;
}

SQLRETURN WCharToNumber(const SQLWCHAR *text, int64_t characters, int64_t lowest,
                        int64_t highest, int64_t *value, int32_t *errorSlot) {
  int64_t length = 0;
  const HeapCopy copy{Utf8Copy(text, characters, &length)};
  if (copy.text == nullptr) return Fail(errorSlot, ERR_NO_MEMORY);
  return CharToNumber(copy.text, length, lowest, highest, value, errorSlot);
}

SQLRETURN WCharToNumber64(const SQLWCHAR *text, int64_t characters, int64_t lowest,
                          uint64_t highest, uint64_t *value, int32_t *errorSlot) {
  int64_t length = 0;
  const HeapCopy copy{Utf8Copy(text, characters, &length)};
  if (copy.text == nullptr) return Fail(errorSlot, ERR_NO_MEMORY);
  return CharToNumber64(copy.text, length, lowest, highest, value, errorSlot);
}

SQLRETURN WCharToDecimal(const SQLWCHAR *text, int64_t characters, double *value,
                         int32_t *errorSlot) {
  int64_t length = 0;
  const HeapCopy copy{Utf8Copy(text, characters, &length)};
  if (copy.text == nullptr) return Fail(errorSlot, ERR_NO_MEMORY);
  return CharToDecimal(copy.text, length, value, errorSlot);
}

SQLRETURN WCharToNumeric(const SQLWCHAR *text, int64_t characters, SQL_NUMERIC_STRUCT *value,
                         int32_t scale, int32_t precision, int32_t *errorSlot) {
  int64_t length = 0;
  const HeapCopy copy{Utf8Copy(text, characters, &length)};
  if (copy.text == nullptr) return Fail(errorSlot, ERR_NO_MEMORY);
  return CharToNumeric(copy.text, length, value, scale, precision, errorSlot);
}
