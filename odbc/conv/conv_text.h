// Text sources: ConvertCHAR (UTF-8 text) and ConvertWCHAR (UTF-16 text) into
// every C type text can become, and the parsers that read integers, doubles,
// SQL_NUMERIC_STRUCT values and GUIDs out of text. They follow the converter
// conventions of conv_ctype.h: the error slot is written only on failure or
// with a warning (ConvSetWarning), never cleared.
//
// Text is given with a length in bytes; a NUL before the end also ends it for
// every parser. Parsing never depends on the process locale: white space is
// the ASCII set (blank, \t, \n, \v, \f, \r) and the decimal point is '.'.
//
// By target C type (both converters unless said):
// - SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY: copied, widened or narrowed by the
//   output-copy routines, truncation allowed (01004). SQL_C_BINARY receives
//   the source bytes as they are (UTF-8 or UTF-16), without terminator.
// - SQL_C_BIT, the integer types: a decimal number in the target's range,
//   truncated toward zero; a dropped non-zero fraction warns 01S07. SQL_C_BIT
//   takes only a value equal to 0 or 1 and answers 22003 for any other text.
// - SQL_C_FLOAT, SQL_C_DOUBLE: CharToDecimal (the float narrowed unchecked).
// - SQL_C_NUMERIC: CharToNumeric; a precision of 0 is counted from the text.
// - SQL_C_GUID: CharToGuid (wide text converted first).
// - date, time and timestamp types (ODBC 2 and 3 codes): a date
//   "yyyy-mm-dd", a time "hh:mm:ss", a timestamp "yyyy-mm-dd hh:mm:ss[.f...]"
//   or the escape of one ({d '...'}, {t '...'}, {ts '...'}), blanks around
//   it ignored. Text of another shape, a date into a time or a time into a
//   date is 22018; a field out of range (month, the day of that month, hour
//   to 23, minute and second to 59) 22008. What the target cannot hold is
//   dropped with 01S07: a time that is not midnight into a date, a fraction
//   that is not 0 into a time, digits beyond nanoseconds. A time into a
//   timestamp takes today's date (the process's time zone).
// - anything else: 07006.
// Fixed-size results are stored whatever bufferLength says, through
// OutCopyChar (so a 01004 earlier in the call keeps answering
// SQL_SUCCESS_WITH_INFO); the octet length receives their size.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>

#include "odbc/conv/conv_ctype.h"
#include "util/errnums.h"

// True for the C date, time and timestamp types, ODBC 2 and 3 codes alike.
[[nodiscard]] bool IsDateTimeType(int32_t cType);

// Longest text CharToDecimal reads (bytes); longer ones are 22003.
inline constexpr int64_t CONV_DECIMAL_TEXT_MAX = 512;

// Converts length bytes of UTF-8 text. total is the length of the whole
// remaining value (equal to length for a value held whole; a long-value
// piece passes the back end's figure, possibly SQL_NO_TOTAL); only the text
// targets read it. to.scale and to.precision matter for SQL_C_NUMERIC only.
// consumed (may be null) receives the source bytes that reached a text or
// binary target, so that a caller can continue after a cut; 0 otherwise.
[[nodiscard]] SQLRETURN ConvertCHAR(const char *text, int64_t length, int64_t total,
                                    const ConvTarget &to, int64_t *consumed = nullptr);

// The same for UTF-16 text of length bytes (total in bytes as well). Into
// SQL_C_CHAR the octet length is the UTF-8 length of the value. Numbers are
// parsed from a UTF-8 copy of the text.
[[nodiscard]] SQLRETURN ConvertWCHAR(const SQLWCHAR *text, int64_t length, int64_t total,
                                     const ConvTarget &to, int64_t *consumed = nullptr);

// Reads a decimal number: white space, an optional sign, digits with at most
// one '.', an optional exponent (e or E, optional sign, digits), white space.
// The value truncated toward zero must lie within lowest and highest (a
// '-' allows the magnitude -lowest); *value receives it. SQL_SUCCESS, or
// SQL_SUCCESS_WITH_INFO with 01S07 when a non-zero fraction was dropped;
// 22005 for text that is no number, 22003 out of range (value untouched).
[[nodiscard]] SQLRETURN CharToNumber(const char *text, int64_t length, int64_t lowest,
                                     int64_t highest, int64_t *value, int32_t *errorSlot);
// The same with 64-bit bounds: lowest down to -2^63, highest up to 2^64 - 1.
// *value receives the two's-complement bits of the result.
[[nodiscard]] SQLRETURN CharToNumber64(const char *text, int64_t length, int64_t lowest,
                                       uint64_t highest, uint64_t *value, int32_t *errorSlot);

// Reads a double as strtod does in the C locale, after dropping one leading
// '$' and every ','. An empty text is 0.0; anything left after the number
// (trailing blanks included) is 22005; a text over CONV_DECIMAL_TEXT_MAX
// bytes or a value beyond the double range is 22003. A value below the
// smallest double reads as 0.
[[nodiscard]] SQLRETURN CharToDecimal(const char *text, int64_t length, double *value,
                                      int32_t *errorSlot);

// Reads a decimal number (as CharToNumber) into a SQL_NUMERIC_STRUCT with the
// given scale and precision. '-' gives sign 0 (also for zero). The value is
// scaled by 10^scale, its exponent applied; fraction digits beyond the scale
// are cut with 01S07. 22003 when the integer digits of the value exceed the
// precision or the scaled value needs more than 38 digits; when the kept
// digits exceed the precision, those beyond it become 0, with 01S07.
// *value is written whole on success only.
[[nodiscard]] SQLRETURN CharToNumeric(const char *text, int64_t length, SQL_NUMERIC_STRUCT *value,
                                      int32_t scale, int32_t precision, int32_t *errorSlot);

// The precision ConvertCHAR gives CharToNumeric when the descriptor holds 0:
// every digit of the text; for text with an exponent, the digits of its plain
// form (1.5E3 counts 4, 15E-3 counts 3). At most 38.
[[nodiscard]] int32_t CountNumericPrecision(const char *text, int64_t length);

// Reads a GUID written XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX: ERR_ASSIGNMENT
// (22018; 22005 to ODBC 2) unless the text is 36 characters with the four
// dashes in place and a hexadecimal digit everywhere else.
[[nodiscard]] SQLRETURN CharToGuid(const char *text, int64_t length, SQLGUID *value,
                                   int32_t *errorSlot);

// The wide parsers: the same on characters UTF-16 units (up to the first NUL
// unit), read from a UTF-8 copy (S1001 when no copy can be made).
[[nodiscard]] SQLRETURN WCharToNumber(const SQLWCHAR *text, int64_t characters, int64_t lowest,
                                      int64_t highest, int64_t *value, int32_t *errorSlot);
[[nodiscard]] SQLRETURN WCharToNumber64(const SQLWCHAR *text, int64_t characters,
                                        int64_t lowest, uint64_t highest, uint64_t *value,
                                        int32_t *errorSlot);
[[nodiscard]] SQLRETURN WCharToDecimal(const SQLWCHAR *text, int64_t characters, double *value,
                                       int32_t *errorSlot);
[[nodiscard]] SQLRETURN WCharToNumeric(const SQLWCHAR *text, int64_t characters,
                                       SQL_NUMERIC_STRUCT *value, int32_t scale,
                                       int32_t precision, int32_t *errorSlot);
