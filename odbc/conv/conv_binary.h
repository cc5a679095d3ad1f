// Binary, date, time and timestamp sources: the converters of the cells that
// are neither text nor numbers. They follow the converter conventions of
// conv_ctype.h.
//
// ConvertBINARY by target:
// - SQL_C_BINARY: the bytes, cut to the buffer with 01004.
// - SQL_C_CHAR: two upper-case hexadecimal digits per byte and a NUL. A
//   buffer of L bytes shows (L - 1) / 2 bytes when the whole text does not
//   fit (01004); the octet length is 2 x total (SQL_NO_TOTAL kept).
// - SQL_C_WCHAR: the same in UTF-16: (L - 2) / 4 bytes shown when cut, the
//   octet length 4 x total.
// - anything else: 07006.
// A piece of a longer value (total above length) that fits answers 01004.
//
// Date, time and timestamp cells become their structure, another date-time
// structure (the missing parts 0; a timestamp into a date drops a time that
// is not midnight, into a time a fraction that is not 0, with 01S07), the
// structure's bytes (SQL_C_BINARY, cut with 01004) or text:
//   date "YYYY-MM-DD", time "hh:mm:ss": never cut; 22003 when text and
//     terminator do not fit a buffer above 0 bytes;
//   timestamp "YYYY-MM-DD hh:mm:ss[.fffffffff]": cut with 01004.
// The year is written in full (four digits at least) as the year of its
// era, " BC" after a year before 1; the other fields at most 99. A year
// before 1 has no structure form, nor a year a cell keeps beyond the 16-bit
// field (rowbuf.h, kRbWideYear), and so no structure's bytes: 22008. Any
// other target (a date into SQL_C_TIME ...) is 07006.
// Structure targets are written whatever bufferLength says, with their size
// as octet length and SQL_SUCCESS.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>

#include "odbc/conv/conv_ctype.h"

// Converts length bytes of a binary value. total is the length of the whole
// remaining value (length for a value held whole; a long-value piece passes
// the back end's figure, possibly SQL_NO_TOTAL; 0 means length). consumed
// (may be null) receives the source bytes the target received in full, so
// that a caller can continue after a cut; 0 for other targets.
[[nodiscard]] SQLRETURN ConvertBINARY(const void *bytes, int64_t length, int64_t total,
                                      const ConvTarget &to, int64_t *consumed = nullptr);

[[nodiscard]] SQLRETURN ConvertDATE(DATE_STRUCT date, const ConvTarget &to);
[[nodiscard]] SQLRETURN ConvertTIME(TIME_STRUCT time, const ConvTarget &to);

// to.decimalDigits is the least number of fraction digits shown in text: the
// fraction is written with 9 digits, then trailing zeros are removed while
// more than decimalDigits remain; 0 shows no fraction and no point.
[[nodiscard]] SQLRETURN ConvertTIMESTAMP(TIMESTAMP_STRUCT timestamp, const ConvTarget &to);
