// Parameter value conversions: the few application values that change form
// before the agent can bind them. ODBC date, time and timestamp escapes given
// as text become structures, SQL_NUMERIC_STRUCT values become doubles or
// exact decimal text, GUID structures become text and hexadecimal text
// becomes bytes. Pure functions of their arguments.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>

struct ColumnBuffer;

// What CharToDateTime makes of a text.
// The body of an escape is the text after its opening quote, up to the
// closing quote or the end of the text; it is reported whenever the text
// reads as a {d, {t or {ts escape, converted or not.
struct DateTimeReport {
  uint32_t tag;        // BT_DATE, BT_TIME or BT_TIMESTAMP; 0 when the text is copied unchanged
  uint32_t width;      // 6, 6 or 16 with a structure; 0 otherwise
  int64_t bodyOffset;  // where the body starts, in bytes of the source; 0 when no escape
  int64_t bodyLength;  // bytes of the body; 0 when no escape
};

// Turns an escape "{d 'y-m-d'}", "{t 'h:m:s'}" or "{ts 'y-m-d h:m:s.f'}" of
// length bytes (not NUL-terminated; at most its first 50 bytes are parsed)
// into a structure, by the type hint: the parameter's SQL type, or 0 to take
// the kind from the escape.
// - Hints 9/91 write a DATE_STRUCT, 10/92 a TIME_STRUCT (length at least 6),
//   11/93 a TIMESTAMP_STRUCT (length at least 16); a date escape with hint
//   11 gives a zero time, a timestamp escape with hint 9 its date part.
// - Fields are split at "-/" (the day at "-/ ") and ":" (the second at ":.");
//   a missing field is 0; the fraction is padded or cut to 9 digits (.5 is
//   500000000 ns).
// - Any other hint, a text that is no escape, or a length below the minimum:
//   the length bytes are copied into the cell unchanged.
// cell (may be null) receives the structure or the copy. column (may be
// null) takes the structure's tag and width when a structure is written.
// report (may be null) tells what was or would be written: with a null cell
// and column the call only reports.
void CharToDateTime(void *cell, const char *text, int64_t length, ColumnBuffer *column,
                    int32_t hint, DateTimeReport *report = nullptr);

// The same for UTF-16 text of length bytes. The escape is read from its UTF-8
// form; when no structure is written the cell receives the original UTF-16
// bytes. The report's body offset and length count bytes of the UTF-16 text.
void WCharToDateTime(void *cell, const SQLWCHAR *text, int64_t length, ColumnBuffer *column,
                     int32_t hint, DateTimeReport *report = nullptr);

// Writes the value of a numeric as a double: the 16 value bytes as an
// unsigned integer, divided by 10^scale (a negative scale multiplies),
// negated for sign 0; the precision is not read. length bytes of the double
// (at most 8; callers pass 8) are copied into target.
void NumericToDouble(void *target, const SQL_NUMERIC_STRUCT *numeric, int64_t length);

// Room for the longest NumericToText result, terminator included: 39 digits,
// a sign and 128 zeros of scale -128.
inline constexpr int32_t CONV_NUMERIC_TEXT_SIZE = 172;

// The exact decimal text of a numeric, without exponent: "-" for sign 0 and a
// value other than 0, a point placed by the scale ("0." first when the scale
// is at or above the digit count), zeros appended for a negative scale.
// Writes the text and a NUL when size allows both (else nothing) and returns
// the text's length.
int32_t NumericToText(const SQL_NUMERIC_STRUCT *numeric, char *text, int32_t size);

// Writes the 36 characters of a GUID as XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX
// (upper case), without a terminator.
void GuidToChar(char *target, const SQLGUID *guid);

// Decodes hexadecimal text of digits characters into digits / 2 bytes at
// out, high nibble first: narrow text one byte a character, or with wide
// UTF-16 read unit by unit (no alignment needed). Every character must be a
// hexadecimal digit of either case (HexDigitValue; a unit beyond ASCII never
// is): false at the first that is not, with the bytes before its pair
// written. An odd last digit is checked but gives no byte. A null out only
// checks the text.
[[nodiscard]] bool HexToBinary(unsigned char *out, const uint8_t *text, int64_t digits, bool wide);
