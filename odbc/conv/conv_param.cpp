// Parameter value conversions (see conv_param.h).
#include "odbc/conv/conv_param.h"

#include <cstdio>
#include <cstring>

#include "odbc/conv/conv_ctype.h"
#include "odbc/conv/conv_numeric.h"
#include "odbc/conv/conv_utf8.h"
#include "util/rowbuf.h"

namespace {

// An escape is parsed from at most this many bytes after its '{'.
constexpr int64_t kEscapeBytes = 49;

// Kinds of escape, named by the hint that each one stands for.
enum EscapeKind : int32_t {
  ESC_NONE = 0,
  ESC_DATE = SQL_DATE,            // {d '...'}
  ESC_TIME = SQL_TIME,            // {t '...'}
  ESC_TIMESTAMP = SQL_TIMESTAMP,  // {ts '...'}
};

// The structure an escape gives, or none.
struct EscapeValue {
  uint32_t tag;    // BT_DATE, BT_TIME, BT_TIMESTAMP, or 0: copy the text unchanged
  uint32_t width;  // bytes of the structure
  union {
    DATE_STRUCT date;
    TIME_STRUCT time;
    TIMESTAMP_STRUCT timestamp;
  } as;            // the structure the tag names
  int64_t bodyStart;  // offset of the body in the text; 0 when the text is no escape
};

bool IsDelimiter(char c, const char *delimiters) {
  return c != '\0' && strchr(delimiters, c) != nullptr;
}

// The next token of a NUL-terminated buffer, as strtok gives it: leading
// delimiters are skipped and the delimiter that ends the token is replaced by
// a NUL. *cursor becomes null once the buffer is used up.
char *NextToken(char **cursor, const char *delimiters) {
  char *p = *cursor;
  if (p == nullptr) return nullptr;
  while (IsDelimiter(*p, delimiters)) p++;
  if (*p == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  char *end = p;
  while (*end != '\0' && !IsDelimiter(*end, delimiters)) end++;
  if (*end != '\0') {
    *end = '\0';
    *cursor = end + 1;
  } else {
    *cursor = nullptr;
  }
  return p;
}

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// atoi of a token in the C locale, saturated at the 32-bit range; 0 for a
// missing token or one without digits.
int32_t TokenValue(const char *token) {
  if (token == nullptr) return 0;
  while (IsAsciiSpace(*token)) token++;
  bool negative = false;
  if (*token == '+' || *token == '-') negative = *token++ == '-';
  int64_t value = 0;
  for (; *token >= '0' && *token <= '9'; token++)
    if (value <= INT32_MAX) value = value * 10 + (*token - '0');
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The leading digits of a token as a fraction of a second in nanoseconds.
uint32_t FractionValue(const char *token) {
  uint32_t nanoseconds = 0;
  int32_t digits = 0;
  if (token != nullptr)
    for (; digits < 9 && token[digits] >= '0' && token[digits] <= '9'; digits++)
      nanoseconds = nanoseconds * 10 + static_cast<uint32_t>(token[digits] - '0');
  for (; digits < 9; digits++) nanoseconds *= 10;
  return nanoseconds;
}

// Decides what an escape text becomes. Reads at most the first
// 1 + kEscapeBytes bytes of text, which must hold min(length, that) bytes;
// length is the whole text's length in bytes.
EscapeValue ParseEscape(const char *text, int64_t length, int32_t hint) {
  EscapeValue result{};
  switch (hint) {
    case 0:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_VARCHAR:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
      break;
    default:
      return result;
  }
  // A NUL-terminated copy of the bytes after the first character.
  char local[kEscapeBytes + 1];
  int64_t localLength = length > 1 ? length - 1 : 0;
  if (localLength > kEscapeBytes) localLength = kEscapeBytes;
  if (localLength > 0) memcpy(local, text + 1, static_cast<size_t>(localLength));
  local[localLength] = '\0';

  EscapeKind kind = ESC_NONE;
  int64_t bodyAt = 0;  // offset of the body in local
  if (local[0] == 'd' && local[1] == ' ') {
    kind = ESC_DATE;
    bodyAt = 3;
  } else if (local[0] == 't' && local[1] == ' ') {
    kind = ESC_TIME;
    bodyAt = 3;
  } else if (local[0] == 't' && local[1] == 's' && local[2] == ' ') {
    kind = ESC_TIMESTAMP;
    bodyAt = 4;
  } else {
    return result;
  }
  if (bodyAt > localLength) bodyAt = localLength;
  result.bodyStart = 1 + bodyAt;

  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t fraction = 0;
  char *cursor = local + bodyAt;
  if (kind == ESC_DATE || kind == ESC_TIMESTAMP) {
    year = TokenValue(NextToken(&cursor, "-/"));
    month = TokenValue(NextToken(&cursor, "-/"));
    day = TokenValue(NextToken(&cursor, "-/ "));
  }
  if (kind == ESC_TIME || kind == ESC_TIMESTAMP) {
    hour = TokenValue(NextToken(&cursor, ":"));
    minute = TokenValue(NextToken(&cursor, ":"));
    second = TokenValue(NextToken(&cursor, ":."));
  }
  if (kind == ESC_TIMESTAMP) fraction = FractionValue(NextToken(&cursor, ":."));

  if (hint == 0) hint = kind;
  switch (hint) {
    case SQL_DATE:
    case SQL_TYPE_DATE:
      if (length < 6) break;
      result.tag = BT_DATE;
      result.width = sizeof(DATE_STRUCT);
      result.as.date.year = static_cast<SQLSMALLINT>(year);
      result.as.date.month = static_cast<SQLUSMALLINT>(month);
      result.as.date.day = static_cast<SQLUSMALLINT>(day);
      break;
    case SQL_TIME:
    case SQL_TYPE_TIME:
      if (length < 6) break;
      result.tag = BT_TIME;
      result.width = sizeof(TIME_STRUCT);
      result.as.time.hour = static_cast<SQLUSMALLINT>(hour);
      result.as.time.minute = static_cast<SQLUSMALLINT>(minute);
      result.as.time.second = static_cast<SQLUSMALLINT>(second);
      break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      if (length < 16) break;
      result.tag = BT_TIMESTAMP;
      result.width = sizeof(TIMESTAMP_STRUCT);
      result.as.timestamp.year = static_cast<SQLSMALLINT>(year);
      result.as.timestamp.month = static_cast<SQLUSMALLINT>(month);
      result.as.timestamp.day = static_cast<SQLUSMALLINT>(day);
      result.as.timestamp.hour = static_cast<SQLUSMALLINT>(hour);
      result.as.timestamp.minute = static_cast<SQLUSMALLINT>(minute);
      result.as.timestamp.second = static_cast<SQLUSMALLINT>(second);
      result.as.timestamp.fraction = fraction;
      break;
    default:  // SQL_VARCHAR
      break;
  }
  return result;
}

// Where the body that starts at start ends: at the first quote, or at the
// end of the count units.
template <typename Unit>
int64_t BodyEnd(const Unit *text, int64_t count, int64_t start) {
  int64_t end = start;
  while (end < count && text[end] != Unit{'\''}) end++;
  return end;
}

// Stores the outcome: the structure into cell and its shape into column, or
// (copyBytes bytes of source) into cell.
void Deliver(const EscapeValue &value, void *cell, ColumnBuffer *column, const void *source,
             int64_t copyBytes) {
  if (value.tag != 0) {
    if (cell != nullptr) memcpy(cell, &value.as, value.width);
    if (column != nullptr) {
      column->tag = value.tag;
      column->width = value.width;
    }
  } else if (cell != nullptr && copyBytes > 0) {
    memcpy(cell, source, static_cast<size_t>(copyBytes));
  }
}

}  // namespace

void CharToDateTime(void *cell, const char *text, int64_t length, ColumnBuffer *column,
                    int32_t hint, DateTimeReport *report) {
  if (length < 0) length = 0;
  const EscapeValue value = ParseEscape(text, length, hint);
  Deliver(value, cell, column, text, length);
  if (report != nullptr) {
    *report = DateTimeReport{value.tag, value.width, 0, 0};
    if (value.bodyStart != 0) {
      report->bodyOffset = value.bodyStart;
      report->bodyLength = BodyEnd(text, length, value.bodyStart) - value.bodyStart;
    }
  }
}

void WCharToDateTime(void *cell, const SQLWCHAR *text, int64_t length, ColumnBuffer *column,
                     int32_t hint, DateTimeReport *report) {
  if (length < 0) length = 0;
  const int64_t units = length / 2;
  // The UTF-8 form of the head that ParseEscape reads (at least its first
  // 1 + kEscapeBytes bytes, whole characters) and the byte length of the
  // whole UTF-8 form, which the minimum lengths are checked against.
  unsigned char head[1 + kEscapeBytes + 4];
  int64_t headBytes = 0;
  int64_t utf8Length = 0;
  for (int64_t i = 0; i < units;) {
    uint32_t codePoint;
    i += ConvUtf16Decode(text + i, units - i, &codePoint);
    if (headBytes <= kEscapeBytes) headBytes += ConvUtf8Encode(codePoint, head + headBytes);
    utf8Length += ConvUtf8Size(codePoint);
  }
  const EscapeValue value = ParseEscape(reinterpret_cast<const char *>(head), utf8Length, hint);
  Deliver(value, cell, column, text, length);
  if (report != nullptr) {
    *report = DateTimeReport{value.tag, value.width, 0, 0};
    if (value.bodyStart != 0) {
      // The escape's head is ASCII, so its offset counts units alike.
      report->bodyOffset = 2 * value.bodyStart;
      report->bodyLength = 2 * (BodyEnd(text, units, value.bodyStart) - value.bodyStart);
    }
  }
}

void NumericToDouble(void *target, const SQL_NUMERIC_STRUCT *numeric, int64_t length) {
  double value = 0.0;
  for (int32_t i = 0; i < SQL_MAX_NUMERIC_LEN; i++)
    if (numeric->val[i] != 0) value += numeric->val[i] * PowerOf(256.0, i);
  value /= PowerOf(10.0, numeric->scale);
  if (numeric->sign == 0) value = -value;
  if (length > static_cast<int64_t>(sizeof value)) length = sizeof value;
  if (length > 0) memcpy(target, &value, static_cast<size_t>(length));
}

int32_t NumericToText(const SQL_NUMERIC_STRUCT *numeric, char *text, int32_t size) {
  __extension__ typedef unsigned __int128 Uint128;
  Uint128 magnitude = 0;
  for (int32_t i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; i--)
    magnitude = (magnitude << 8) | numeric->val[i];

  char digits[40];  // the decimal digits, most significant first
  int32_t digitCount = 0;
  char reversed[40];
  do {
    reversed[digitCount++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  for (int32_t i = 0; i < digitCount; i++) digits[i] = reversed[digitCount - 1 - i];
  const bool zero = digitCount == 1 && digits[0] == '0';

  // Lay the text out in a local buffer of the largest size, then copy.
  char out[CONV_NUMERIC_TEXT_SIZE];
  int32_t n = 0;
  if (numeric->sign == 0 && !zero) out[n++] = '-';
  const int32_t scale = numeric->scale;
  if (scale <= 0) {
    memcpy(out + n, digits, static_cast<size_t>(digitCount));
    n += digitCount;
    if (!zero)
      for (int32_t i = 0; i < -scale; i++) out[n++] = '0';
  } else if (scale < digitCount) {
    memcpy(out + n, digits, static_cast<size_t>(digitCount - scale));
    n += digitCount - scale;
    out[n++] = '.';
    memcpy(out + n, digits + digitCount - scale, static_cast<size_t>(scale));
    n += scale;
  } else {
    out[n++] = '0';
    out[n++] = '.';
    for (int32_t i = 0; i < scale - digitCount; i++) out[n++] = '0';
    memcpy(out + n, digits, static_cast<size_t>(digitCount));
    n += digitCount;
  }
  if (text != nullptr && size > n) {
    memcpy(text, out, static_cast<size_t>(n));
    text[n] = '\0';
  }
  return n;
}

void GuidToChar(char *target, const SQLGUID *guid) {
  char text[37];
  snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
           static_cast<unsigned>(guid->Data1), static_cast<unsigned>(guid->Data2),
           static_cast<unsigned>(guid->Data3), guid->Data4[0], guid->Data4[1], guid->Data4[2],
           guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
  memcpy(target, text, 36);
}

bool HexToBinary(unsigned char *out, const uint8_t *text, int64_t digits, bool wide) {
  const auto digit = [text, wide](int64_t i) {
    if (!wide) return HexDigitValue(text[i]);
    uint16_t unit = 0;
    memcpy(&unit, text + 2 * i, sizeof unit);
    return HexDigitValue(unit);
  };
  for (int64_t i = 0; i < digits; i += 2) {
    const int32_t high = digit(i);
    if (high < 0) return false;
    if (i + 1 == digits) break;  // an odd last digit: no byte
    const int32_t low = digit(i + 1);
    if (low < 0) return false;
    if (out != nullptr) out[i / 2] = static_cast<unsigned char>(16 * high + low);
  }
  return true;
}
