// Numeric sources: the converters of bit, integer, float and double cells into
// every C type a number can become, and the SQL_NUMERIC_STRUCT builder they
// share. They follow the converter conventions of conv_ctype.h; to.scale and
// to.precision (from the ARD or APD record) matter only for SQL_C_NUMERIC.
//
// Integer sources carry their bits and a signed flag. By target:
// - SQL_C_CHAR, SQL_C_WCHAR: decimal text, truncation allowed (01004);
// - SQL_C_BIT: only 0 or 1, else 22003;
// - a narrower integer target, or the signed target of the source's width:
//   the value (signed or unsigned by the flag) must lie in its range, else
//   22003 with nothing written;
// - the unsigned target of the source's width or any wider integer target:
//   the bits sign- or zero-extended and copied unchecked (-1 as a signed
//   16-bit value into SQL_C_USHORT gives 65535);
// - SQL_C_FLOAT, SQL_C_DOUBLE: the value converted;
// - SQL_C_BINARY: the source's bytes; bufferLength 0 gives 01004, a
//   bufferLength above 0 but below the size gives 22003;
// - SQL_C_NUMERIC: DoubleToNumeric, precision 0 meaning 2 (byte), 4 (short)
//   or 9 (long);
// - anything else (dates, times, GUID, intervals): 07006.
// Floating sources: text with 17 (double) or 8 (float) significant digits;
// integer and BIT targets take values in range only and truncate toward zero,
// the range test comes first (-0.9 into SQL_C_ULONG is 22003); NaN and the
// infinities are 22003 for every integer, BIT and NUMERIC target; a double
// into SQL_C_FLOAT narrows without a range test; NUMERIC precision 0 means
// 15 (double) or 7 (float).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/conv/conv_ctype.h"

[[nodiscard]] SQLRETURN ConvertBYTE(uint8_t value, bool isSigned, const ConvTarget &to);
[[nodiscard]] SQLRETURN ConvertSHORT(uint16_t value, bool isSigned, const ConvTarget &to);
[[nodiscard]] SQLRETURN ConvertLONG(uint32_t value, bool isSigned, const ConvTarget &to);
[[nodiscard]] SQLRETURN ConvertFLOAT(float value, const ConvTarget &to);
[[nodiscard]] SQLRETURN ConvertDOUBLE(double value, const ConvTarget &to);

// Builds a SQL_NUMERIC_STRUCT from a double: sign, scale, precision and the
// value times 10^scale as a 128-bit little-endian integer, its fraction
// dropped without a warning. 22003 (SQL_ERROR, out untouched) for NaN, the
// infinities, a scaled value above 1e38, or a precision above 15 with a value
// of at least 1e16; a precision above 15 otherwise answers 01S07 with
// SQL_SUCCESS_WITH_INFO, whether or not digits are lost.
[[nodiscard]] SQLRETURN DoubleToNumeric(double value, SQL_NUMERIC_STRUCT *out, int32_t scale,
                                        int32_t precision, int32_t *errorSlot);

// x to the integer power n: repeated multiplication, or division for n below 0.
[[nodiscard]] double PowerOf(double x, int32_t n);

// Splits x (0 <= x < 2^128) into 16 base-256 digits, least significant first;
// the fraction is dropped.
void DoubleToNumericBytes(double x, unsigned char out[16]);

// Room FormatDouble needs, terminator included.
inline constexpr int32_t CONV_DOUBLE_TEXT_SIZE = 32;

// Writes what "%.*g" prints in the C locale with digits significant digits
// (clamped to 1..17) into buffer (CONV_DOUBLE_TEXT_SIZE bytes) with a NUL;
// returns the text's length. Independent of the process locale.
int32_t FormatDouble(char *buffer, double value, int32_t digits);

// Writes the shortest text that reads back to exactly value (std::to_chars
// without a precision: "-1e-05", "0.1", "1.7976931348623157e+308") into
// buffer (CONV_DOUBLE_TEXT_SIZE bytes) with a NUL; returns its length. At
// most 24 characters for a double, 15 for a float. Independent of the
// process locale.
int32_t FormatShortest(char *buffer, double value);
int32_t FormatShortest(char *buffer, float value);

// Removes one '.' that ends the text; returns the text's new length.
int32_t StripTrailingDot(char *text);
