// The pure half of parameter binding: a parameter cell read into its value
// class, the setter chosen for the parameter's SQL type with its argument
// converted and range-checked, and the date-time text reader. No JVM here;
// JDBC_BindParams (j_bind.cpp) makes the one call a JbSetter describes.
#include <cerrno>
#include <charconv>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "drv_jdbc/agent/j_bind.h"
#include "util/calendar.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"

namespace {

constexpr char kSource[] = "drv_jdbc/agent/j_bind_value.cpp";

constexpr int kOk = 0;

// ---------------------------------------------------------------------------
// Reading a cell.

// Bytes before the first NUL within max bytes.
int32_t BoundedLen(const uint8_t *p, uint32_t max) {
  const void *nul = memchr(p, 0, max);
  return nul != nullptr ? static_cast<int32_t>(static_cast<const uint8_t *>(nul) - p)
                        : static_cast<int32_t>(max);
}

// Units before the first 0 unit within max units (p may be unaligned).
int32_t BoundedUnits(const uint8_t *p, uint32_t max) {
  for (uint32_t i = 0; i < max; ++i) {
    if (p[2 * i] == 0 && p[2 * i + 1] == 0) return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(max);
}

// A length read from a cell, clamped to 0 .. max.
int32_t Clamp(int64_t len, uint32_t max) {
  if (len < 0) return 0;
  return len > static_cast<int64_t>(max) ? static_cast<int32_t>(max) : static_cast<int32_t>(len);
}

// A value of type T read from an unaligned cell.
template <typename T>
T Load(const uint8_t *cell) {
  T v;
  memcpy(&v, cell, sizeof v);
  return v;
}

void SetSigned(JbValue *out, int32_t v) {
  out->cls = JBV_SIGNED;
  out->i32 = v;
}
void SetUnsigned(JbValue *out, uint32_t v) {
  out->cls = JBV_UNSIGNED;
  out->u32 = v;
}
void SetReal(JbValue *out, double v) {
  out->cls = JBV_REAL;
  out->real = v;
}
void SetText(JbValue *out, const void *p, int32_t count) {
  out->cls = JBV_TEXT;
  out->text = static_cast<const char *>(p);
  out->count = count;
}
void SetWide(JbValue *out, const void *p, int32_t units) {
  out->cls = JBV_WTEXT;
  out->wtext = static_cast<const SQLWCHAR *>(p);
  out->count = units;
}
void SetBinary(JbValue *out, const void *p, int32_t count) {
  out->cls = JBV_BINARY;
  out->bytes = static_cast<const uint8_t *>(p);
  out->count = count;
}

// ---------------------------------------------------------------------------
// Terminated copies of a value's bytes for the C parsers.

class TermCopy {
 public:
  TermCopy() = default;
  ~TermCopy() { heap_Free(heap_); }
  TermCopy(const TermCopy &) = delete;
  TermCopy &operator=(const TermCopy &) = delete;
  // False on no memory.
  [[nodiscard]] bool Set(const char *bytes, int32_t count) {
    char *target = local_;
    if (count >= static_cast<int32_t>(sizeof local_)) {
      heap_ = static_cast<char *>(heap_Malloc(static_cast<size_t>(count) + 1));
      if (heap_ == nullptr) return false;
      target = heap_;
    }
    if (count > 0) memcpy(target, bytes, static_cast<size_t>(count));
    target[count] = '\0';
    text_ = target;
    return true;
  }
  [[nodiscard]] const char *c_str() const { return text_; }

 private:
  char local_[64] = {};
  char *heap_ = nullptr;
  const char *text_ = "";
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Blanks trimmed off both ends of (text, count).
void Trim(const char **text, int32_t *count) {
  while (*count > 0 && IsBlank(**text)) {
    ++*text;
    --*count;
  }
  while (*count > 0 && IsBlank((*text)[*count - 1])) --*count;
}

// Whether count bytes of text name a value that is not a finite number:
// [sign] NaN, Inf or Infinity, in any case (PostgreSQL's numeric has them).
bool IsNonFiniteWord(const char *text, int32_t count) {
  if (count > 0 && (text[0] == '+' || text[0] == '-')) {
    ++text;
    --count;
  }
  // ASCII case folding: the application's locale must not decide.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const std::string_view name : {"nan", "inf", "infinity"}) {
    if (static_cast<size_t>(count) != name.size()) continue;
    size_t i = 0;
    while (i < name.size() && lower(text[i]) == name[i]) ++i;
    if (i == name.size()) return true;
  }
  return false;
}

// A number out of terminated text: [blanks] [sign] digits [. digits]
// [e[sign]digits] [blanks]. *isInteger when it has neither a point nor an
// exponent. 0, ERR_BAD_CAST_VALUE or ERR_OUT_OF_RANGE.
int ParseNumber(const char *text, bool *isInteger, int64_t *integer, double *real) {
  const char *p = text;
  while (IsBlank(*p)) ++p;
  const char *start = p;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  while (*p >= '0' && *p <= '9') {
    ++p;
    digits = true;
  }
  bool integral = true;
  if (*p == '.') {
    integral = false;
    ++p;
    while (*p >= '0' && *p <= '9') {
      ++p;
      digits = true;
    }
  }
  if (!digits) return ERR_BAD_CAST_VALUE;
  if (*p == 'e' || *p == 'E') {
    integral = false;
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!(*p >= '0' && *p <= '9')) return ERR_BAD_CAST_VALUE;
    while (*p >= '0' && *p <= '9') ++p;
  }
  const char *end = p;
  while (IsBlank(*p)) ++p;
  if (*p != '\0') return ERR_BAD_CAST_VALUE;
  errno = 0;
  if (integral) {
    char *stop = nullptr;
    const long long v = strtoll(start, &stop, 10);
    if (errno == ERANGE) return ERR_OUT_OF_RANGE;
    (void)end;
    *isInteger = true;
    *integer = v;
    *real = static_cast<double>(v);
    return kOk;
  }
  const double v = strtod(start, nullptr);
  if (errno == ERANGE && std::isinf(v)) return ERR_OUT_OF_RANGE;
  *isInteger = false;
  *real = v;
  return kOk;
}

// ---------------------------------------------------------------------------
// Setter helpers.

void Text(JbSetter *s, JbSetterKind kind, const char *text, int32_t count, int32_t utf8) {
  s->kind = kind;
  s->text = text;
  s->count = count;
  s->utf8 = utf8;
}
void Bytes(JbSetter *s, JbSetterKind kind, const void *bytes, uint32_t count) {
  s->kind = kind;
  s->bytes = bytes;
  s->byteCount = count;
}
void Integer(JbSetter *s, JbSetterKind kind, int64_t value) {
  s->kind = kind;
  s->integer = value;
}
void Real(JbSetter *s, JbSetterKind kind, double value) {
  s->kind = kind;
  s->real = value;
}
// A number formatted into the scratch area, bound as text of the given kind.
template <typename... A>
void Formatted(JbSetter *s, JbSetterKind kind, const char *format, A... args) {
  const int n = snprintf(s->scratch, sizeof s->scratch, format, args...);
  Text(s, kind, s->scratch, n < 0 ? 0 : n, 0);
}
// The bytes of a number in the scratch area, bound as binary of the given kind.
template <typename T>
void RawBytes(JbSetter *s, JbSetterKind kind, T value) {
  static_assert(sizeof(T) <= sizeof s->scratch);
  memcpy(s->scratch, &value, sizeof value);
  Bytes(s, kind, s->scratch, sizeof value);
}

// The value's text as (bytes, count, mode): text as it stands (mode 0), wide
// text converted to UTF-8 into s->heap (mode 1). 0 or ERR_NO_MEMORY.
int TextOf(const JbValue &v, JbSetter *s, const char **text, int32_t *count, int32_t *utf8) {
  if (v.cls == JBV_TEXT) {
    *text = v.text != nullptr ? v.text : "";
    *count = v.count;
    *utf8 = 0;
    return kOk;
  }
  s->heap = utf8_FromWideN(v.wtext, v.count);
  if (s->heap == nullptr) return ERR_NO_MEMORY;
  *text = s->heap;
  *count = static_cast<int32_t>(utf8_Len(v.wtext, v.count));  // NUL units included
  *utf8 = 1;
  return kOk;
}

bool IsText(const JbValue &v) { return v.cls == JBV_TEXT || v.cls == JBV_WTEXT; }

// Integer-target rules. Each returns 0 with the setter filled, or
// ERR_OUT_OF_RANGE.
int ShortRule(JbSetter *s, int64_t v) {
  if (v < -32768 || v > 32767) {
    log_Write(LOG_ERROR, kSource, __LINE__, "Short value out of range [%d]", static_cast<int>(v));
    return ERR_OUT_OF_RANGE;
  }
  Integer(s, JBS_SHORT, v);
  return kOk;
}
int ByteRule(JbSetter *s, int64_t v) {
  if (v < -128 || v > 127) {
    log_Write(LOG_ERROR, kSource, __LINE__, "Byte value out of range [%d]", static_cast<int>(v));
    return ERR_OUT_OF_RANGE;
  }
  Integer(s, JBS_BYTE, v);
  return kOk;
}
// A REAL takes what rounds to a float: the shortest text of FLT_MAX
// ("3.4028235e+38") lies above it as a double and still rounds to it; only
// from FLT_MAX plus half its last place (2^103) on does rounding overflow.
// An infinity or NaN is a value of the type, not out of its range.
int FloatRule(JbSetter *s, double v) {
  static const double kFloatLimit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  if (std::isfinite(v) && std::fabs(v) >= kFloatLimit) {
    log_Write(LOG_ERROR, kSource, __LINE__, "Float value out of range [%f]", v);
    return ERR_OUT_OF_RANGE;
  }
  Real(s, JBS_FLOAT, v);
  return kOk;
}

// SQL type groups.
enum class Group {
  kText, kDecimal, kInt, kSmall, kTiny, kReal, kDouble, kBit, kLongText, kLongBinary,
  kBinary, kDate, kTime, kTimestamp, kNone
};

Group GroupOf(int32_t sqlType) {
  switch (sqlType) {
    case 1: case 12: case -8: case -9: case -5: return Group::kText;
    case -11: return Group::kText;  // SQL_GUID: its canonical 36-character text
    case 2: case 3: return Group::kDecimal;
    case 4: return Group::kInt;
    case 5: return Group::kSmall;
    case -6: return Group::kTiny;
    case 7: return Group::kReal;
    case 6: case 8: return Group::kDouble;  // ODBC's FLOAT is double precision
    case -7: return Group::kBit;
    case -1: case -10: return Group::kLongText;
    case -4: return Group::kLongBinary;
    case -2: case -3: return Group::kBinary;
    case 9: case 91: return Group::kDate;
    case 10: case 92: return Group::kTime;
    case 11: case 93: return Group::kTimestamp;
    default: return Group::kNone;
  }
}

// A value of an integer or real target as (integer?, i64, double): from a
// number class directly, from text by parsing. 0, ERR_BAD_CAST_VALUE,
// ERR_OUT_OF_RANGE or ERR_NO_MEMORY.
int NumberOf(const JbValue &v, JbSetter *s, bool *isInteger, int64_t *integer, double *real) {
  switch (v.cls) {
    case JBV_SIGNED:
      *isInteger = true;
      *integer = v.i32;
      *real = v.i32;
      return kOk;
    case JBV_UNSIGNED:
      *isInteger = true;
      *integer = v.u32;
      *real = v.u32;
      return kOk;
    case JBV_REAL:
      *isInteger = false;
      *real = v.real;
      return kOk;
    case JBV_TEXT:
    case JBV_WTEXT: {
      const char *text = nullptr;
      int32_t count = 0;
      int32_t utf8 = 0;
      if (const int rc = TextOf(v, s, &text, &count, &utf8); rc != kOk) return rc;
      TermCopy copy;
      if (!copy.Set(text, count)) return ERR_NO_MEMORY;
      return ParseNumber(copy.c_str(), isInteger, integer, real);
    }
    default:
      return ERR_NOT_CAPABLE;
  }
}

// A real truncated towards zero into [lo, hi], else ERR_OUT_OF_RANGE (NaN
// included).
int Truncate(double real, int64_t lo, int64_t hi, int64_t *out) {
  if (!(real > static_cast<double>(lo) - 1.0 && real < static_cast<double>(hi) + 1.0)) {
    return ERR_OUT_OF_RANGE;
  }
  *out = static_cast<int64_t>(real);
  return kOk;
}

// An integer target: the value as an integer within the 32-bit range (text
// and reals truncated and checked), or 58.
int IntegerOf(const JbValue &v, JbSetter *s, int64_t *out) {
  bool isInteger = false;
  int64_t integer = 0;
  double real = 0;
  if (const int rc = NumberOf(v, s, &isInteger, &integer, &real); rc != kOk) return rc;
  if (!isInteger) return Truncate(real, INT32_MIN, INT32_MAX, out);
  if (v.cls != JBV_UNSIGNED && (integer < INT32_MIN || integer > INT32_MAX)) return ERR_OUT_OF_RANGE;
  *out = integer;
  return kOk;
}

int BindInteger(Group group, const JbValue &v, JbSetter *s) {
  if (v.cls == JBV_BINARY) {
    const uint32_t need = group == Group::kInt ? 4 : group == Group::kSmall ? 2 : 1;
    if (static_cast<uint32_t>(v.count) < need) return ERR_OUT_OF_RANGE;
    if (group == Group::kInt) {
      int32_t x;
      memcpy(&x, v.bytes, sizeof x);
      Integer(s, JBS_INT, x);
    } else if (group == Group::kSmall) {
      int16_t x;
      memcpy(&x, v.bytes, sizeof x);
      Integer(s, JBS_SHORT, x);
    } else {
      Integer(s, JBS_BYTE, static_cast<int8_t>(v.bytes[0]));
    }
    return kOk;
  }
  if (v.cls == JBV_DATETIME) return ERR_NOT_CAPABLE;
  int64_t x = 0;
  if (const int rc = IntegerOf(v, s, &x); rc != kOk) return rc;
  if (v.cls == JBV_UNSIGNED) {
    switch (group) {
      case Group::kInt: Integer(s, JBS_LONG, x); return kOk;
      case Group::kSmall:
        if (x > 65535) return ERR_OUT_OF_RANGE;
        Integer(s, JBS_INT, x);
        return kOk;
      default:
        if (x > 255) return ERR_OUT_OF_RANGE;
        Integer(s, JBS_SHORT, x);
        return kOk;
    }
  }
  switch (group) {
    case Group::kInt: Integer(s, JBS_INT, x); return kOk;
    case Group::kSmall: return ShortRule(s, x);
    default: return ByteRule(s, x);
  }
}

int BindFloating(Group group, const JbValue &v, JbSetter *s) {
  if (v.cls == JBV_BINARY) {
    if (group == Group::kReal) {
      if (v.count < 4) return ERR_OUT_OF_RANGE;
      float f;
      memcpy(&f, v.bytes, sizeof f);
      Real(s, JBS_FLOAT, f);
    } else {
      if (v.count < 8) return ERR_OUT_OF_RANGE;
      double d;
      memcpy(&d, v.bytes, sizeof d);
      Real(s, JBS_DOUBLE, d);
    }
    return kOk;
  }
  if (v.cls == JBV_DATETIME) return ERR_NOT_CAPABLE;
  bool isInteger = false;
  int64_t integer = 0;
  double real = 0;
  if (const int rc = NumberOf(v, s, &isInteger, &integer, &real); rc != kOk) return rc;
  if (group == Group::kReal) return FloatRule(s, real);
  Real(s, JBS_DOUBLE, real);
  return kOk;
}

int BindBit(const JbValue &v, JbSetter *s) {
  bool value = false;
  switch (v.cls) {
    case JBV_TEXT:
      value = v.count > 0 && (v.text[0] == 'T' || v.text[0] == 't' || v.text[0] == '1');
      break;
    case JBV_WTEXT:
      value = v.count > 0 && (v.wtext[0] == u'T' || v.wtext[0] == u't' || v.wtext[0] == u'1');
      break;
    case JBV_SIGNED: value = v.i32 != 0; break;
    case JBV_UNSIGNED: value = v.u32 != 0; break;
    case JBV_REAL: value = !(v.real == 0.0); break;  // NaN counts as not 0
    case JBV_BINARY:
      if (v.count < 1) return ERR_OUT_OF_RANGE;
      value = v.bytes[0] != 0;
      break;
    default: return ERR_NOT_CAPABLE;
  }
  Integer(s, JBS_BOOLEAN, value ? 1 : 0);
  return kOk;
}

// A real as the shortest text that reads back to the same value (of its
// float or double source) into the scratch area.
void RealText(JbSetter *s, JbSetterKind kind, const JbValue &v) {
  char *end = s->scratch + sizeof s->scratch;
  const std::to_chars_result r = v.realIsFloat ? std::to_chars(s->scratch, end, static_cast<float>(v.real))
                                               : std::to_chars(s->scratch, end, v.real);
  Text(s, kind, s->scratch, r.ec == std::errc() ? static_cast<int32_t>(r.ptr - s->scratch) : 0, 0);
}

// A date, time or timestamp as ODBC's literal text into the scratch area.
void DateTimeText(JbSetter *s, JbSetterKind kind, const JbValue &v) {
  Text(s, kind, s->scratch, JB_DateTimeLiteral(v.ts, v.dateTag, s->scratch, sizeof s->scratch), 0);
}

// Text, decimal and long-text targets, which take numbers as formatted text
// and dates, times and timestamps as their literal text. Binary data goes
// into a character target unchanged: its bytes are the text, read like
// narrow text (hexadecimal is only for the other direction).
int BindTextual(Group group, const JbValue &v, JbSetter *s) {
  const JbSetterKind textKind = group == Group::kLongText ? JBS_CHAR_STREAM : JBS_STRING;
  const JbSetterKind binKind = group == Group::kLongText ? JBS_BINARY_STREAM : JBS_BYTES;
  if (v.cls == JBV_BINARY && group != Group::kDecimal) {
    Text(s, textKind, v.count > 0 ? reinterpret_cast<const char *>(v.bytes) : "", v.count, 0);
    return kOk;
  }
  if (IsText(v)) {
    const char *text = nullptr;
    int32_t count = 0;
    int32_t utf8 = 0;
    if (const int rc = TextOf(v, s, &text, &count, &utf8); rc != kOk) return rc;
    if (group == Group::kDecimal) {
      // NaN or an infinity goes as text: the back end takes it (PostgreSQL's
      // numeric) or refuses it with its own error, where no BigDecimal can
      // be made of it.
      Trim(&text, &count);
      Text(s, IsNonFiniteWord(text, count) ? JBS_STRING : JBS_BIG_DECIMAL, text, count, utf8);
    } else {
      Text(s, textKind, text, count, utf8);
    }
    return kOk;
  }
  switch (v.cls) {
    case JBV_BINARY: Bytes(s, binKind, v.bytes, static_cast<uint32_t>(v.count)); return kOk;
    case JBV_SIGNED:
      if (group == Group::kDecimal) {
        Integer(s, JBS_INT, v.i32);
      } else {
        Formatted(s, textKind, "%" PRId32, v.i32);
      }
      return kOk;
    case JBV_UNSIGNED:
      if (group == Group::kDecimal) {
        Integer(s, JBS_LONG, v.u32);
      } else {
        Formatted(s, textKind, "%" PRIu32, v.u32);
      }
      return kOk;
    case JBV_REAL:
      if (group == Group::kDecimal) {
        Real(s, JBS_DOUBLE, v.real);
      } else {
        RealText(s, textKind, v);
      }
      return kOk;
    case JBV_DATETIME:
      if (group == Group::kDecimal) return ERR_NOT_CAPABLE;
      DateTimeText(s, textKind, v);
      return kOk;
    default: return ERR_NOT_CAPABLE;
  }
}

// Binary targets, which take numbers as their bytes.
int BindBinary(Group group, const JbValue &v, JbSetter *s) {
  const JbSetterKind binKind = group == Group::kLongBinary ? JBS_BINARY_STREAM : JBS_BYTES;
  if (IsText(v)) {
    const char *text = nullptr;
    int32_t count = 0;
    int32_t utf8 = 0;
    if (const int rc = TextOf(v, s, &text, &count, &utf8); rc != kOk) return rc;
    Text(s, group == Group::kLongBinary ? JBS_CHAR_STREAM : JBS_STRING, text, count, utf8);
    return kOk;
  }
  switch (v.cls) {
    case JBV_BINARY: Bytes(s, binKind, v.bytes, static_cast<uint32_t>(v.count)); return kOk;
    case JBV_SIGNED: RawBytes(s, binKind, v.i32); return kOk;
    case JBV_UNSIGNED: RawBytes(s, binKind, v.u32); return kOk;
    case JBV_REAL: RawBytes(s, binKind, v.real); return kOk;
    default: return ERR_NOT_CAPABLE;
  }
}

int BindDateTime(Group group, const JbValue &v, JbSetter *s) {
  const JbSetterKind kind = group == Group::kDate   ? JBS_DATE
                            : group == Group::kTime ? JBS_TIME
                                                    : JBS_TIMESTAMP;
  if (v.cls == JBV_DATETIME) {
    // A date has no time and a time no date to give: ODBC refuses those
    // conversions; a time bound as a timestamp takes the current date.
    if ((v.dateTag == BT_TIME && kind == JBS_DATE) || (v.dateTag == BT_DATE && kind == JBS_TIME)) {
      return ERR_RESTRICTED_TYPE;
    }
    s->kind = kind;
    s->ts = v.ts;
    if (v.dateTag == BT_TIME && kind == JBS_TIMESTAMP) {
      const time_t now = time(nullptr);
      struct tm local{};
      if (localtime_r(&now, &local) == nullptr) return ERR_GENERAL;
      s->ts.year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
      s->ts.month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
      s->ts.day = static_cast<SQLUSMALLINT>(local.tm_mday);
      s->ts.fraction = 0;
    }
    return kOk;
  }
  if (!IsText(v)) return ERR_NOT_CAPABLE;
  const char *text = nullptr;
  int32_t count = 0;
  int32_t utf8 = 0;
  if (const int rc = TextOf(v, s, &text, &count, &utf8); rc != kOk) return rc;
  TermCopy copy;
  if (!copy.Set(text, count)) return ERR_NO_MEMORY;
  s->ts = {};
  const int rc = JDBC_ParseDateTimeChecked(copy.c_str(), &s->ts);
  if (rc == ERR_DATE_OVERFLOW) {
    // The text's own form names the field: a date part is checked as a
    // timestamp (its time part 0), a time alone as a time.
    const bool dateRead = s->ts.month != 0 || s->ts.day != 0 || s->ts.year != 0;
    (void)JB_CheckDateTime(s->ts, dateRead ? BT_TIMESTAMP : BT_TIME, s->scratch, sizeof s->scratch);
  }
  if (rc != kOk) return rc;
  // A time alone is not a date: a date or timestamp target needs the date part.
  if (kind != JBS_TIME && s->ts.year == 0 && s->ts.month == 0 && s->ts.day == 0) return ERR_BAD_DATETIME;
  s->kind = kind;
  return kOk;
}

// ---------------------------------------------------------------------------
// Date-time text.

// Up to maxDigits digits (at least one) at *p into *out.
bool Digits(const char **p, int maxDigits, int32_t *out) {
  int32_t v = 0;
  int n = 0;
  while (n < maxDigits && **p >= '0' && **p <= '9') {
    v = v * 10 + (**p - '0');
    ++*p;
    ++n;
  }
  *out = v;
  return n > 0;
}

// "hh:mm[:ss[.fraction]]" at *p.
bool TimePart(const char **p, TIMESTAMP_STRUCT *ts, int32_t fields[4]) {
  if (!Digits(p, 2, &fields[0]) || **p != ':') return false;
  ++*p;
  if (!Digits(p, 2, &fields[1])) return false;
  fields[2] = 0;
  fields[3] = 0;
  if (**p == ':') {
    ++*p;
    if (!Digits(p, 2, &fields[2])) return false;
    if (**p == '.') {
      ++*p;
      if (!(**p >= '0' && **p <= '9')) return false;
      int64_t nanos = 0;
      int n = 0;
      while (**p >= '0' && **p <= '9') {
        if (n < 9) {
          nanos = nanos * 10 + (**p - '0');
          ++n;
        }
        ++*p;
      }
      for (; n < 9; ++n) nanos *= 10;
      fields[3] = static_cast<int32_t>(nanos);
    }
  }
  (void)ts;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {


}  // namespace

int JB_CheckDateTime(const TIMESTAMP_STRUCT &ts, uint32_t tag, char *why, size_t size) {
  const auto fail = [&](const char *format, auto... args) {
    if (size > 0) snprintf(why, size, format, args...);
    return ERR_DATE_OVERFLOW;
  };
  if (size > 0) why[0] = '\0';
  if (tag != BT_TIME) {
    const int32_t y = ts.year;
    const int32_t m = ts.month;
    const int32_t d = ts.day;
    if (y < 1 || y > 9999) return fail("year %d", y);
    if (m < 1 || m > 12) return fail("month %d", m);
    if (d < 1 || d > cal_DaysInMonth(y, m)) return fail("day %d of %04d-%02d", d, y, m);
  }
  if (tag != BT_DATE) {
    if (ts.hour > 23) return fail("hour %u", static_cast<unsigned>(ts.hour));
    if (ts.minute > 59) return fail("minute %u", static_cast<unsigned>(ts.minute));
    if (ts.second > 59) return fail("second %u", static_cast<unsigned>(ts.second));
  }
  if (tag == BT_TIMESTAMP && ts.fraction > 999999999u) {
    return fail("fraction %u", static_cast<unsigned>(ts.fraction));
  }
  return kOk;
}

int32_t JB_DateTimeLiteral(const TIMESTAMP_STRUCT &t, uint32_t tag, char *out, size_t size) {
  int n = 0;
  if (tag == BT_DATE) {
    n = snprintf(out, size, "%04d-%02u-%02u", t.year, t.month, t.day);
  } else if (tag == BT_TIME) {
    n = snprintf(out, size, "%02u:%02u:%02u", t.hour, t.minute, t.second);
  } else {
    char fraction[11] = "";
    if (t.fraction != 0) {
      snprintf(fraction, sizeof fraction, ".%09u", static_cast<unsigned>(t.fraction % 1000000000u));
      for (size_t k = strlen(fraction); k > 1 && fraction[k - 1] == '0'; --k) fraction[k - 1] = '\0';
    }
    n = snprintf(out, size, "%04d-%02u-%02u %02u:%02u:%02u%s", t.year, t.month, t.day, t.hour,
                 t.minute, t.second, fraction);
  }
  if (n < 0) return 0;
  return static_cast<size_t>(n) < size ? n : static_cast<int32_t>(size > 0 ? size - 1 : 0);
}

void JB_SetterFree(JbSetter *setter) {
  if (setter == nullptr) return;
  heap_Free(setter->heap);
  setter->heap = nullptr;
}

int JDBC_ReadParamValue(const ColumnBuffer *col, uint32_t row, JbValue *out) {
  *out = JbValue{};
  const uint8_t *cell = CB_Cell(col, row);
  const uint32_t width = col->width;
  switch (col->tag) {
    case BT_FIXCHAR: SetText(out, cell, BoundedLen(cell, width)); return kOk;
    case BT_BIT:
    case BT_U8: SetUnsigned(out, cell[0]); return kOk;
    case BT_I8: SetSigned(out, static_cast<int8_t>(cell[0])); return kOk;
    case BT_I16: SetSigned(out, Load<int16_t>(cell)); return kOk;
    case BT_I32: SetSigned(out, Load<int32_t>(cell)); return kOk;
    case BT_U16: SetUnsigned(out, Load<uint16_t>(cell)); return kOk;
    case BT_U32: SetUnsigned(out, Load<uint32_t>(cell)); return kOk;
    case BT_FLOAT:
      SetReal(out, Load<float>(cell));
      out->realIsFloat = true;
      return kOk;
    case BT_DOUBLE: SetReal(out, Load<double>(cell)); return kOk;
    case BT_DATE: {
      const auto d = Load<DATE_STRUCT>(cell);
      out->cls = JBV_DATETIME;
      out->dateTag = BT_DATE;
      out->ts.year = d.year;
      out->ts.month = d.month;
      out->ts.day = d.day;
      return kOk;
    }
    case BT_TIME: {
      const auto t = Load<TIME_STRUCT>(cell);
      out->cls = JBV_DATETIME;
      out->dateTag = BT_TIME;
      out->ts.hour = t.hour;
      out->ts.minute = t.minute;
      out->ts.second = t.second;
      return kOk;
    }
    case BT_TIMESTAMP:
      out->cls = JBV_DATETIME;
      out->dateTag = BT_TIMESTAMP;
      memcpy(&out->ts, cell, sizeof out->ts);
      return kOk;
    case BT_FIXBIN: SetBinary(out, cell, static_cast<int32_t>(width)); return kOk;
    case BT_LONGCHAR:
    case BT_LONGBIN: {
      const LongCell lc = CB_GetLong(col, row);
      const int32_t n = lc.ptr != nullptr && lc.len > 0 ? lc.len : 0;
      if (col->tag == BT_LONGCHAR) {
        SetText(out, n > 0 ? lc.ptr : "", n);
      } else {
        SetBinary(out, lc.ptr, n);
      }
      return kOk;
    }
    case BT_CSTR: SetText(out, cell, BoundedLen(cell, width)); return kOk;
    case BT_VCHAR1:
    case BT_VCHAR2:
    case BT_VCHAR4:
    case BT_VBIN1:
    case BT_VBIN2:
    case BT_VBIN4: {
      const bool text = col->tag <= BT_VCHAR4;
      const uint32_t base = text ? BT_VCHAR1 : BT_VBIN1;
      const uint32_t prefix = 1u << (col->tag - base);
      if (width < prefix) {
        text ? SetText(out, "", 0) : SetBinary(out, nullptr, 0);
        return kOk;
      }
      const int32_t n = Clamp(CB_ReadPrefix(cell, prefix), width - prefix);
      text ? SetText(out, cell + prefix, n) : SetBinary(out, cell + prefix, n);
      return kOk;
    }
    // UTF-16 text in either build: an ANSI application binds SQL_C_WCHAR too.
    case BT_FIXWCHAR: SetWide(out, cell, BoundedUnits(cell, width / 2)); return kOk;
    case BT_WSTR: SetWide(out, cell, BoundedUnits(cell, width / 2)); return kOk;
    case BT_LONGWCHAR: {
      const LongCell lc = CB_GetLong(col, row);
      const int32_t n = lc.ptr != nullptr && lc.len > 0 ? lc.len : 0;
      static const SQLWCHAR kEmpty[1] = {0};
      SetWide(out, n > 0 ? lc.ptr : kEmpty, n);
      return kOk;
    }
    case BT_VWCHAR4: {
      if (width < 4) {
        SetWide(out, cell, 0);
        return kOk;
      }
      SetWide(out, cell + 4, Clamp(CB_ReadPrefix(cell, 4), (width - 4) / 2));
      return kOk;
    }
    default: break;
  }
  log_Write(LOG_WARNING, kSource, __LINE__, "unknown bind type [%d] in parameters",
            static_cast<int>(col->tag));
  return ERR_NOT_CAPABLE;
}

int JDBC_ChooseSetter(int32_t sqlType, const JbValue &value, JbSetter *out) {
  *out = JbSetter{};
  // A date-time structure with a field out of range is refused whatever it
  // would be bound as: nothing of it reaches the back end.
  if (value.cls == JBV_DATETIME) {
    if (const int rc = JB_CheckDateTime(value.ts, value.dateTag, out->scratch, sizeof out->scratch); rc != kOk) {
      return rc;
    }
  }
  const Group group = GroupOf(sqlType);
  int rc = ERR_NOT_CAPABLE;
  switch (group) {
    case Group::kText:
    case Group::kDecimal:
    case Group::kLongText:
      rc = BindTextual(group, value, out);
      break;
    case Group::kInt:
    case Group::kSmall:
    case Group::kTiny:
      rc = BindInteger(group, value, out);
      break;
    case Group::kReal:
    case Group::kDouble:
      rc = BindFloating(group, value, out);
      break;
    case Group::kBit: rc = BindBit(value, out); break;
    case Group::kLongBinary:
    case Group::kBinary:
      rc = BindBinary(group, value, out);
      break;
    case Group::kDate:
    case Group::kTime:
    case Group::kTimestamp:
      rc = BindDateTime(group, value, out);
      break;
    case Group::kNone: break;
  }
  if (rc != kOk) JB_SetterFree(out);
  return rc;
}

int JDBC_ParseDateTimeChecked(const char *text, TIMESTAMP_STRUCT *out) {
  *out = TIMESTAMP_STRUCT{};
  if (text == nullptr) return ERR_BAD_DATETIME;
  const char *p = text;
  while (IsBlank(*p)) ++p;
  const size_t len = strlen(p);
  int32_t y = 0, m = 0, d = 0;
  int32_t time[4] = {};
  bool hasDate = false;
  bool hasTime = false;
  const char *q = p;
  if (len >= 5 && p[4] == '-') {
    hasDate = Digits(&q, 4, &y) && *q++ == '-' && Digits(&q, 2, &m) && *q++ == '-' &&
              Digits(&q, 2, &d);
  } else {
    const char *r = p;
    int32_t first = 0;
    if (Digits(&r, 2, &first) && *r == '.') {
      hasDate = Digits(&q, 2, &d) && *q++ == '.' && Digits(&q, 2, &m) && *q++ == '.' &&
                Digits(&q, 4, &y);
    }
  }
  if (hasDate) {
    const char *r = q;
    if (IsBlank(*r)) {
      while (IsBlank(*r)) ++r;
      if (*r != '\0') {
        if (!TimePart(&r, out, time)) return ERR_BAD_DATETIME;
        hasTime = true;
      }
    }
    q = r;
  } else {
    q = p;
    if (!TimePart(&q, out, time)) return ERR_BAD_DATETIME;
    hasTime = true;
  }
  while (IsBlank(*q)) ++q;
  if (*q != '\0') return ERR_BAD_DATETIME;
  if (hasDate) {
    out->year = static_cast<SQLSMALLINT>(y);
    out->month = static_cast<SQLUSMALLINT>(m);
    out->day = static_cast<SQLUSMALLINT>(d);
  }
  if (hasTime) {
    out->hour = static_cast<SQLUSMALLINT>(time[0]);
    out->minute = static_cast<SQLUSMALLINT>(time[1]);
    out->second = static_cast<SQLUSMALLINT>(time[2]);
    out->fraction = static_cast<SQLUINTEGER>(time[3]);
  }
  char why[48];
  if (hasDate) return JB_CheckDateTime(*out, hasTime ? BT_TIMESTAMP : BT_DATE, why, sizeof why);
  return JB_CheckDateTime(*out, BT_TIME, why, sizeof why);
}

bool JDBC_ParseDateTime(const char *text, TIMESTAMP_STRUCT *out) {
  return JDBC_ParseDateTimeChecked(text, out) == kOk;
}
