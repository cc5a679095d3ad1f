// Text sources into every C type: integer bounds and decimal text, doubles
// as strtod reads them, SQL_NUMERIC_STRUCT values (exact beyond 64 bits,
// exponents, long texts and large scales), GUIDs, text copies with UTF-8 and
// UTF-16 cuts, the shared error slot, trace lines, and the same rows under a
// comma-decimal locale.
#include "odbc/conv/conv_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "odbc/conv/conv_ctype.h"
#include "odbc/core/trace.h"
#include "tests/unit/trace_file.h"
#include "tests/unit/getcol_testing.h"
#include "util/heap.h"

namespace {

using getcoltest::Guarded;
using getcoltest::Render;

// Fill of the target and of both guards, shown as '~' in the expected strings. A one-byte target
// holding 254 has this same byte, so a row expecting that value could not tell a written target
// from an untouched one.
constexpr unsigned char kFill = 0xFE;  // never part of UTF-8 text
constexpr SQLRETURN OK = SQL_SUCCESS;
constexpr SQLRETURN INFO = SQL_SUCCESS_WITH_INFO;
constexpr SQLRETURN ERR = SQL_ERROR;
// RunTextCase presets the octet length to this value. It is negative but differs from
// SQL_NO_TOTAL, which some rows expect as a real answer, so the two outcomes cannot be confused.
constexpr int64_t NW = -999;  // octet length not written
// RunTextCase replaces it by strlen, which stops at the first NUL. A row with a NUL inside its
// text must therefore give its length itself, as nulEndsText does with 4 for the bytes 4, 2, NUL,
// x.
constexpr int64_t WHOLE = -1;  // length: the whole text
constexpr bool N = false;     // narrow source
constexpr bool W = true;      // wide source

// Long texts of the table.
const std::string kNines60(60, '9');
// The largest 38-digit number, 10^38 - 1, is below 2^128 (about 3.4 * 10^38) and so fits the 16
// value bytes of SQL_NUMERIC_STRUCT. With scale 1 it would need a 39th digit, which the table
// expects to be out of range.
const std::string kNines38(38, '9');
// One digit more than the numeric accepts: 10^39 - 1 is also above 2^128, so it could not be
// stored in the 16 value bytes.
const std::string kNines39(39, '9');
// 512 characters with the value 1. Together with the next constant it pins the longest text a
// double is read from: both have the same value, so only the length can explain that this one
// converts and the 513-character one is out of range.
const std::string kOneAfter511Zeros = std::string(511, '0') + "1";
const std::string kOneAfter512Zeros = std::string(512, '0') + "1";
// The 1 stands at the 58th decimal place. At scale 60 two zeros are appended, so the stored
// integer is 10^-58 * 10^60 = 100, as the row numeric60CharactersScale60 expects.
const std::string kTinyWithScale60 = "0." + std::string(57, '0') + "1";  // 60 characters

// One conversion: the source and the target record first, then from rc on what the call must leave
// behind. Rows are filled by position, so a field added in the middle shifts the values of every
// row. Rows that expect ERR also expect an unwritten octet length, an untouched target and 0
// consumed bytes.
struct TextCase {
  const char *name;
  bool wide;             // the source is the UTF-16 form of text
  const char *text;      // UTF-8
  int64_t length;        // bytes of the source (UTF-16 bytes for wide rows); WHOLE
  // A total above the length says that the source is only a piece of a longer text.
  // charPieceOfLonger passes 3 of 10 bytes: they fit the buffer, yet the result is a truncation
  // warning with octet length 10. With SQL_NO_TOTAL the same piece succeeds, and SQL_NO_TOTAL
  // comes back as the octet length.
  int64_t total;         // 0: the length
  int32_t cType;
  // What the conversion is told, not always what is allocated. Fixed-size targets ignore it:
  // integerIgnoresBufferLength passes 0 and still expects four bytes to be written.
  int64_t bufferLength;
  // Decimal places of a numeric target. The text is padded or cut to fit: 1.5 at scale 3 is stored
  // as 1500, 12.345 at scale 2 as 1234 with a warning. A negative scale drops integer digits, so
  // 12345 at scale -2 is stored as 123, also with a warning.
  int32_t scale;
  // Zero lets the text decide: "-0.5" reports precision 2 because both digits count. A given
  // precision limits the digits kept. 123.456 with precision 4 and scale 3 becomes 123400 with a
  // warning, since only decimals are lost, while 123.4 with precision 2 fails because integer
  // digits would be lost.
  int32_t precision;
  // Content of the error slot before the call, as if an earlier conversion had left it there. With
  // ERR_TRUNCATED a successful conversion answers INFO and keeps that code, even where it cuts a
  // fraction itself. With ERR_FRACTION_TRUNCATED a clean success answers OK and leaves the slot as
  // it was.
  int32_t slotBefore;
  SQLRETURN rc;
  int32_t slot;
  // For text and binary targets this is the full length the result would need, without the
  // terminator. charCut stores "abcd" of "abcdefgh" and reports 8, so a caller can size its next
  // buffer from it.
  int64_t octetLength;   // NW: not written
  const char *target;    // Render of the target
  // Counted in bytes of the source, not of the target. Cutting "é€日本" after two characters gives 5
  // for the UTF-8 source (2 + 3 bytes) and 4 for the UTF-16 source (two units). Targets that are
  // neither text nor binary expect 0 even on success.
  int64_t consumed;      // source bytes reported as copied
};
// GoogleTest finds this overload through the argument's type and uses it wherever it prints a
// parameter. Without it the structure would be shown as a dump of its bytes, pointers included.
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

// Used twice, by the parameterized suite and by the comma-locale test, so a new row must hold in
// both. Some rows take c_str() of the long strings above, which therefore have to be defined
// earlier in this file: objects at namespace scope are initialized in the order of their
// definitions. Rows do not depend on each other, since each run has its own buffer, slot and
// source.
const TextCase kTextCases[] = {
    // Integers: white space, bounds, signs.
    {"blanksAround42ToLong", N, " 42 ", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "42", 0},
    {"asciiSpacesAround7", N, "\t\n7\r\v\f", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "7", 0},
    {"noBreakSpaceIsNoSpace", N, "\xC2\xA0" "7", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"letterAfter42Invalid", N, "42x", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"blankInside42Invalid", N, "4 2", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"emptyToLongInvalid", N, "", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"signOnlyInvalid", N, "-", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"nulEndsText", N, "42\0x", 4, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "42", 0},
    {"lengthEndsText", N, "4299", 2, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "42", 0},
    {"plusSign", N, "+7", WHOLE, 0, SQL_C_SHORT, 2, 0, 0, 0, OK, 0, 2, "7", 0},
    {"longMin", N, "-2147483648", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "-2147483648", 0},
    {"longMaxPlusOneOutOfRange", N, "2147483648", WHOLE, 0, SQL_C_SLONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"longMinMinusOneOutOfRange", N, "-2147483649", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"minusOneToUlongOutOfRange", N, "-1", WHOLE, 0, SQL_C_ULONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"minusOneToUbigintOutOfRange", N, "-1", WHOLE, 0, SQL_C_UBIGINT, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"minusZeroToUlong", N, "-0", WHOLE, 0, SQL_C_ULONG, 4, 0, 0, 0, OK, 0, 4, "0", 0},
    {"ulongMax", N, "4294967295", WHOLE, 0, SQL_C_ULONG, 4, 0, 0, 0, OK, 0, 4, "4294967295", 0},
    {"ulongMaxPlusOneOutOfRange", N, "4294967296", WHOLE, 0, SQL_C_ULONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"sbigintMin", N, "-9223372036854775808", WHOLE, 0, SQL_C_SBIGINT, 8, 0, 0, 0, OK, 0, 8, "-9223372036854775808", 0},
    {"sbigintMaxPlusOneOutOfRange", N, "9223372036854775808", WHOLE, 0, SQL_C_SBIGINT, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"sbigintMinMinusOneOutOfRange", N, "-9223372036854775809", WHOLE, 0, SQL_C_SBIGINT, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"ubigintMax", N, "18446744073709551615", WHOLE, 0, SQL_C_UBIGINT, 8, 0, 0, 0, OK, 0, 8, "18446744073709551615", 0},
    {"ubigintMaxPlusOneOutOfRange", N, "18446744073709551616", WHOLE, 0, SQL_C_UBIGINT, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"utinyintMax", N, "255", WHOLE, 0, SQL_C_UTINYINT, 1, 0, 0, 0, OK, 0, 1, "255", 0},
    {"utinyintOutOfRange", N, "256", WHOLE, 0, SQL_C_UTINYINT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"stinyintMin", N, "-128", WHOLE, 0, SQL_C_STINYINT, 1, 0, 0, 0, OK, 0, 1, "-128", 0},
    {"tinyintOutOfRange", N, "128", WHOLE, 0, SQL_C_TINYINT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"ushortMax", N, "65535", WHOLE, 0, SQL_C_USHORT, 2, 0, 0, 0, OK, 0, 2, "65535", 0},
    {"sshortOutOfRange", N, "-32769", WHOLE, 0, SQL_C_SSHORT, 2, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"leadingZerosBeyond64Bits", N, "0000000000000000000000000000042", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "42", 0},
    {"integerIgnoresBufferLength", N, "7", WHOLE, 0, SQL_C_LONG, 0, 0, 0, 0, OK, 0, 4, "7", 0},
    // Decimal text into integers: truncated toward zero.
    {"decimalToLongWarns", N, "12.50", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 4, "12", 0},
    {"zeroFractionNoWarning", N, "12.00", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "12", 0},
    {"negativeDecimalTowardZero", N, "-12.9", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 4, "-12", 0},
    {"exponentToLong", N, "1e3", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "1000", 0},
    {"exponentWithPointToShort", N, "1.5E3", WHOLE, 0, SQL_C_SHORT, 2, 0, 0, 0, OK, 0, 2, "1500", 0},
    {"pointAndExponent", N, "0.5e1", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "5", 0},
    {"exponentOutOfRange", N, "1e10", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"hugeExponentOutOfRange", N, "1e99999999999999999999", WHOLE, 0, SQL_C_UBIGINT, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"zeroWithHugeExponent", N, "0e99999999999999999999", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "0", 0},
    {"tinyExponentWarns", N, "7e-99999999999999999999", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 4, "0", 0},
    {"pointFirst", N, ".5", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 4, "0", 0},
    {"pointLast", N, "5.", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "5", 0},
    {"pointOnlyInvalid", N, ".", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"exponentWithoutDigitsInvalid", N, "1e", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"exponentWithoutMantissaInvalid", N, "e5", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"negativeFractionToUlong", N, "-0.5", WHOLE, 0, SQL_C_ULONG, 4, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 4, "0", 0},
    {"decimalSbigintMin", N, "-9223372036854775808.7", WHOLE, 0, SQL_C_SBIGINT, 8, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 8, "-9223372036854775808", 0},
    // BIT: 0 and 1; from 0 to below 2 truncated with 01S07 (104); below 0 or
    // from 2 up 22003 (58); text that is no number 22018 (59).
    {"bitOne", N, "1", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, OK, 0, 1, "1", 0},
    {"bitZero", N, "0", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, OK, 0, 1, "0", 0},
    {"bitOnePointZero", N, "1.0", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, OK, 0, 1, "1", 0},
    {"bitTwoOutOfRange", N, "2", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"bitHalfTruncatesToZero", N, "0.5", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 1, "0", 0},
    {"bitFractionTruncatesToOne", N, "1.234", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 1, "1", 0},
    {"bitJustBelowTwo", N, "1.999", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 1, "1", 0},
    {"bitTwoPointFiveOutOfRange", N, "2.5", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"bitMinusOneOutOfRange", N, "-1", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"bitNegativeFractionOutOfRange", N, "-0.5", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"bitMinusZero", N, "-0", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, OK, 0, 1, "0", 0},
    {"bitLettersAreNoNumber", N, "abc", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"bitEmptyIsNoNumber", N, "", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"bitTrueIsNoNumber", N, "true", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    // The shared slot: a success keeps an earlier 01004, and 01S07 does not replace it.
    {"afterTruncationIntegerAnswersInfo", N, "5", WHOLE, 0, SQL_C_LONG, 4, 0, 0, ERR_TRUNCATED, INFO, ERR_TRUNCATED, 4, "5", 0},
    {"afterTruncationFractionKeeps01004", N, "12.5", WHOLE, 0, SQL_C_LONG, 4, 0, 0, ERR_TRUNCATED, INFO, ERR_TRUNCATED, 4, "12", 0},
    {"afterTruncationDoubleAnswersInfo", N, "2.5", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, ERR_TRUNCATED, INFO, ERR_TRUNCATED, 8, "2.5", 0},
    {"earlierWarningStaysOnSuccess", N, "5", WHOLE, 0, SQL_C_LONG, 4, 0, 0, ERR_FRACTION_TRUNCATED, OK, ERR_FRACTION_TRUNCATED, 4, "5", 0},
    // Doubles and floats: strtod of the C locale.
    {"dollarAndCommas", N, "$1,234.5", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "1234.5", 0},
    {"commaIsNoDecimalPoint", N, "1,5", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "15", 0},
    {"trailingBlankInvalid", N, "1.5 ", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"leadingBlanksAndSign", N, "  -2.5", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "-2.5", 0},
    {"plusSignDouble", N, "+2.5e1", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "25", 0},
    {"twoSignsInvalid", N, "+-1", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"emptyIsZero", N, "", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "0", 0},
    {"dollarOnlyIsZero", N, "$", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "0", 0},
    {"blanksOnlyInvalid", N, "  ", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"hexadecimalForm", N, "0x1p3", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "8", 0},
    {"hexadecimalPrefixOnlyInvalid", N, "0x", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"infinityWord", N, "-Infinity", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "-inf", 0},
    {"beyondDoubleOutOfRange", N, "1e999", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"longMantissaBeyondDoubleOutOfRange", N, "1000000000000000000000000e300", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"belowDoubleIsZero", N, "-1e-999", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "-0", 0},
    {"text512BytesReads", N, kOneAfter511Zeros.c_str(), WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "1", 0},
    {"text513BytesOutOfRange", N, kOneAfter512Zeros.c_str(), WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"floatTenth", N, "0.1", WHOLE, 0, SQL_C_FLOAT, 4, 0, 0, 0, OK, 0, 4, "0.100000001", 0},
    {"floatNarrowsUnchecked", N, "1e300", WHOLE, 0, SQL_C_FLOAT, 4, 0, 0, 0, OK, 0, 4, "inf", 0},
    // SQL_NUMERIC_STRUCT.
    {"numericCutToScaleWarns", N, "12.345", WHOLE, 0, SQL_C_NUMERIC, 19, 2, 5, 0, INFO, ERR_FRACTION_TRUNCATED, 19, "p5 s2 +1234", 0},
    {"numericWhole", N, "12.345", WHOLE, 0, SQL_C_NUMERIC, 19, 3, 6, 0, OK, 0, 19, "p6 s3 +12345", 0},
    {"numericNegativeCountsPrecision", N, "-0.5", WHOLE, 0, SQL_C_NUMERIC, 19, 1, 0, 0, OK, 0, 19, "p2 s1 -5", 0},
    {"numericIntegerDigitsAbovePrecision", N, "123.4", WHOLE, 0, SQL_C_NUMERIC, 19, 0, 2, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"numericScalePadsZeros", N, "1.5", WHOLE, 0, SQL_C_NUMERIC, 19, 3, 0, 0, OK, 0, 19, "p2 s3 +1500", 0},
    {"numericPlusSign", N, "+5", WHOLE, 0, SQL_C_NUMERIC, 19, 0, 0, 0, OK, 0, 19, "p1 s0 +5", 0},
    {"numericMinusZero", N, "-0", WHOLE, 0, SQL_C_NUMERIC, 19, 0, 0, 0, OK, 0, 19, "p1 s0 -0", 0},
    {"numericBlanksAround", N, "  7  ", WHOLE, 0, SQL_C_NUMERIC, 19, 0, 0, 0, OK, 0, 19, "p1 s0 +7", 0},
    {"numericLettersInvalid", N, "abc", WHOLE, 0, SQL_C_NUMERIC, 19, 0, 10, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"numericDigitLetterDigitInvalid", N, "1x5", WHOLE, 0, SQL_C_NUMERIC, 19, 0, 10, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"numericEmptyInvalid", N, "", WHOLE, 0, SQL_C_NUMERIC, 19, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"numericThirtyDigitsExact", N, "123456789012345678901234567890", WHOLE, 0, SQL_C_NUMERIC, 19, 0, 30, 0, OK, 0, 19, "p30 s0 +123456789012345678901234567890", 0},
    {"numericDecimal30x10Exact", N, "12345678901234567890.1234567890", WHOLE, 0, SQL_C_NUMERIC, 19, 10, 0, 0, OK, 0, 19, "p30 s10 +123456789012345678901234567890", 0},
    {"numeric38Nines", N, kNines38.c_str(), WHOLE, 0, SQL_C_NUMERIC, 19, 0, 38, 0, OK, 0, 19, "p38 s0 +99999999999999999999999999999999999999", 0},
    {"numeric39NinesOutOfRange", N, kNines39.c_str(), WHOLE, 0, SQL_C_NUMERIC, 19, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"numeric38NinesScale1OutOfRange", N, kNines38.c_str(), WHOLE, 0, SQL_C_NUMERIC, 19, 1, 38, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"numeric60CharactersOutOfRange", N, kNines60.c_str(), WHOLE, 0, SQL_C_NUMERIC, 19, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"numericScale60OutOfRange", N, "1", WHOLE, 0, SQL_C_NUMERIC, 19, 60, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"numericZeroScale60", N, "0", WHOLE, 0, SQL_C_NUMERIC, 19, 60, 0, 0, OK, 0, 19, "p1 s60 +0", 0},
    {"numeric60CharactersScale60", N, kTinyWithScale60.c_str(), WHOLE, 0, SQL_C_NUMERIC, 19, 60, 0, 0, OK, 0, 19, "p38 s60 +100", 0},
    {"numericExponentApplied", N, "1.5E3", WHOLE, 0, SQL_C_NUMERIC, 19, 0, 0, 0, OK, 0, 19, "p4 s0 +1500", 0},
    {"numericExponentAbovePrecision", N, "1.5E3", WHOLE, 0, SQL_C_NUMERIC, 19, 0, 2, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"numericNegativeExponent", N, "15E-3", WHOLE, 0, SQL_C_NUMERIC, 19, 3, 0, 0, OK, 0, 19, "p3 s3 +15", 0},
    {"numericNegativeExponentCut", N, "1.5e-3", WHOLE, 0, SQL_C_NUMERIC, 19, 2, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 19, "p4 s2 +0", 0},
    {"numericDigitsBeyondPrecisionZeroed", N, "123.456", WHOLE, 0, SQL_C_NUMERIC, 19, 3, 4, 0, INFO, ERR_FRACTION_TRUNCATED, 19, "p4 s3 +123400", 0},
    {"numericNegativeScale", N, "12345", WHOLE, 0, SQL_C_NUMERIC, 19, -2, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 19, "p5 s-2 +123", 0},
    {"numericWarningKeeps01004", N, "12.345", WHOLE, 0, SQL_C_NUMERIC, 19, 2, 5, ERR_TRUNCATED, INFO, ERR_TRUNCATED, 19, "p5 s2 +1234", 0},
    // GUIDs.
    {"guidUpperCase", N, "6F9619FF-8B86-D011-B42D-00C04FC964FF", WHOLE, 0, SQL_C_GUID, 16, 0, 0, 0, OK, 0, 16, "6f9619ff-8b86-d011-b42d-00c04fc964ff", 0},
    {"guidLowerCase", N, "6f9619ff-8b86-d011-b42d-00c04fc964ff", WHOLE, 0, SQL_C_GUID, 16, 0, 0, 0, OK, 0, 16, "6f9619ff-8b86-d011-b42d-00c04fc964ff", 0},
    {"guidNonHexInvalid", N, "6F9619FG-8B86-D011-B42D-00C04FC964FF", WHOLE, 0, SQL_C_GUID, 16, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"guid35CharactersInvalid", N, "6F9619FF-8B86-D011-B42D-00C04FC964F", WHOLE, 0, SQL_C_GUID, 16, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"guidBracedInvalid", N, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", WHOLE, 0, SQL_C_GUID, 16, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"guidWithoutDashInvalid", N, "6F9619FF-8B86+D011-B42D-00C04FC964FF", WHOLE, 0, SQL_C_GUID, 16, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    // Targets text cannot become.
    // Dates, times and timestamps (the ODBC 2 codes alike): the literal forms
    // and their escapes; 22018 (59) for other text, 22008 (60) for a field
    // out of range, 01S07 (104) for a part the target drops.
    {"typeDateFromText", N, " 2024-01-01 ", WHOLE, 0, SQL_C_TYPE_DATE, 6, 0, 0, 0, OK, 0, 6, "2024-01-01", 0},
    {"timeFromText", N, "10:00:00", WHOLE, 0, SQL_C_TIME, 6, 0, 0, 0, OK, 0, 6, "10:00:00", 0},
    {"timestampFromDateText", N, "2024-01-01", WHOLE, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, 0, 0, OK, 0, 16, "2024-01-01 00:00:00 f0", 0},
    {"timestampEscapeNanosecond", N, "{ts '2024-01-01 10:00:00.000000001'}", WHOLE, 0, SQL_C_TIMESTAMP, 16, 0, 0, 0, OK, 0, 16, "2024-01-01 10:00:00 f1", 0},
    {"tenthFractionDigitWarns", N, "2024-01-01 10:00:00.0000000015", WHOLE, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 16, "2024-01-01 10:00:00 f1", 0},
    {"timestampIntoDateWarns", N, "2024-01-01 10:00:00", WHOLE, 0, SQL_C_TYPE_DATE, 6, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 6, "2024-01-01", 0},
    {"dateWarningKeepsEarlierCut", N, "2024-01-01 10:00:00", WHOLE, 0, SQL_C_DATE, 6, 0, 0, ERR_TRUNCATED, INFO, ERR_TRUNCATED, 6, "2024-01-01", 0},
    {"lengthEndsDateText", N, "2024-01-01 10:00:00", 10, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, 0, 0, OK, 0, 16, "2024-01-01 00:00:00 f0", 0},
    {"dayOutOfRange", N, "2024-02-30", WHOLE, 0, SQL_C_TYPE_DATE, 6, 0, 0, 0, ERR, ERR_DATE_OVERFLOW, NW, "~", 0},
    {"centuryIsNoLeapYear", N, "1900-02-29", WHOLE, 0, SQL_C_TYPE_DATE, 6, 0, 0, 0, ERR, ERR_DATE_OVERFLOW, NW, "~", 0},
    {"fourthCenturyIsLeapYear", N, "2000-02-29", WHOLE, 0, SQL_C_TYPE_DATE, 6, 0, 0, 0, OK, 0, 6, "2000-02-29", 0},
    {"yearZeroOutOfRange", N, "0000-01-01", WHOLE, 0, SQL_C_TYPE_DATE, 6, 0, 0, 0, ERR, ERR_DATE_OVERFLOW, NW, "~", 0},
    {"threeDigitFieldIsNoDate", N, "2024-001-01", WHOLE, 0, SQL_C_TYPE_DATE, 6, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"isoSeparatorIsNoTimestamp", N, "2024-01-01T10:00:00", WHOLE, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"escapeOfAnotherForm", N, "{d '10:00:00'}", WHOLE, 0, SQL_C_TYPE_TIME, 6, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"intervalRestricted", N, "1", WHOLE, 0, SQL_C_INTERVAL_DAY, 32, 0, 0, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~", 0},
    {"defaultRestricted", N, "1", WHOLE, 0, SQL_C_DEFAULT, 32, 0, 0, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~", 0},
    // Text copies.
    {"charCut", N, "abcdefgh", WHOLE, 0, SQL_C_CHAR, 5, 0, 0, 0, INFO, ERR_TRUNCATED, 8, "abcd\\0", 4},
    {"charWhole", N, "abcdefgh", WHOLE, 0, SQL_C_CHAR, 9, 0, 0, 0, OK, 0, 8, "abcdefgh\\0", 8},
    {"charBufferZero", N, "abc", WHOLE, 0, SQL_C_CHAR, 0, 0, 0, 0, INFO, ERR_TRUNCATED, 3, "~", 0},
    {"charCutBeforeCharacter", N, "é€日本", WHOLE, 0, SQL_C_CHAR, 7, 0, 0, 0, INFO, ERR_TRUNCATED, 11, "é€\\0~", 5},
    {"charCutBeforeEmoji", N, "a\U0001F600", WHOLE, 0, SQL_C_CHAR, 4, 0, 0, 0, INFO, ERR_TRUNCATED, 5, "a\\0~~", 1},
    {"charPieceOfLonger", N, "abc", WHOLE, 10, SQL_C_CHAR, 10, 0, 0, 0, INFO, ERR_TRUNCATED, 10, "abc\\0~~~~~~", 3},
    {"charPieceWithoutTotal", N, "abc", WHOLE, SQL_NO_TOTAL, SQL_C_CHAR, 5, 0, 0, 0, OK, 0, SQL_NO_TOTAL, "abc\\0~", 3},
    {"charToWideWhole", N, "é€日本", WHOLE, 0, SQL_C_WCHAR, 10, 0, 0, 0, OK, 0, 8, "é€日本\\0", 11},
    {"charToWideCut", N, "é€日本", WHOLE, 0, SQL_C_WCHAR, 7, 0, 0, 0, INFO, ERR_TRUNCATED, 8, "é€\\0~", 5},
    {"charToWideKeepsPairWhole", N, "\U0001F600", WHOLE, 0, SQL_C_WCHAR, 4, 0, 0, 0, INFO, ERR_TRUNCATED, 4, "\\0~", 0},
    {"charToWidePair", N, "a\U0001F600", WHOLE, 0, SQL_C_WCHAR, 8, 0, 0, 0, OK, 0, 6, "a\U0001F600\\0", 5},
    {"charToBinaryCut", N, "abc", WHOLE, 0, SQL_C_BINARY, 2, 0, 0, 0, INFO, ERR_TRUNCATED, 3, "61 62", 2},
    {"charToBinaryWhole", N, "abc", WHOLE, 0, SQL_C_BINARY, 4, 0, 0, 0, OK, 0, 3, "61 62 63 ~~", 3},
    // Wide sources.
    {"wide12ReadsNoFurtherUnit", W, "129", 4, 0, SQL_C_SBIGINT, 8, 0, 0, 0, OK, 0, 8, "12", 0},
    {"wideBlanksAround42", W, " 42 ", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "42", 0},
    {"wideNulUnitEndsText", W, "4\0" "2", 6, 0, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "4", 0},
    {"wideDecimalToLongWarns", W, "12.50", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 4, "12", 0},
    {"wideArabicDigitsInvalid", W, "\xD9\xA1\xD9\xA2", WHOLE, 0, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"wideDollarAndCommas", W, "$1,234.5", WHOLE, 0, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "1234.5", 0},
    {"wideNumericCountsPrecision", W, "-0.5", WHOLE, 0, SQL_C_NUMERIC, 19, 1, 0, 0, OK, 0, 19, "p2 s1 -5", 0},
    {"wideBitTwoOutOfRange", W, "2", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~", 0},
    {"wideBitFractionTruncates", W, "1.5", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 1, "1", 0},
    {"wideBitLettersAreNoNumber", W, "yes", WHOLE, 0, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"wideGuidConverts", W, "6F9619FF-8B86-D011-B42D-00C04FC964FF", WHOLE, 0, SQL_C_GUID, 16, 0, 0, 0, OK, 0, 16, "6f9619ff-8b86-d011-b42d-00c04fc964ff", 0},
    {"wideGuidNonHexInvalid", W, "6F9619FG-8B86-D011-B42D-00C04FC964FF", WHOLE, 0, SQL_C_GUID, 16, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"wideTypeDateFromText", W, "2024-01-01", WHOLE, 0, SQL_C_TYPE_DATE, 6, 0, 0, 0, OK, 0, 6, "2024-01-01", 0},
    {"wideTimeFromDateText", W, "2024-01-01", WHOLE, 0, SQL_C_TYPE_TIME, 6, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"wideToCharCut", W, "é€日本", WHOLE, 0, SQL_C_CHAR, 7, 0, 0, 0, INFO, ERR_TRUNCATED, 11, "é€\\0~", 4},
    {"wideToCharWhole", W, "é€日本", WHOLE, 0, SQL_C_CHAR, 12, 0, 0, 0, OK, 0, 11, "é€日本\\0", 8},
    {"wideToCharPair", W, "a\U0001F600", WHOLE, 0, SQL_C_CHAR, 6, 0, 0, 0, OK, 0, 5, "a\U0001F600\\0", 6},
    {"wideToCharPieceHasNoTotal", W, "ab", WHOLE, 20, SQL_C_CHAR, 6, 0, 0, 0, INFO, ERR_TRUNCATED, SQL_NO_TOTAL, "ab\\0~~~", 4},
    {"wideToWideCut", W, "é€日本", WHOLE, 0, SQL_C_WCHAR, 7, 0, 0, 0, INFO, ERR_TRUNCATED, 8, "é€\\0~", 4},
    {"wideToWideKeepsPairWhole", W, "a\U0001F600", WHOLE, 0, SQL_C_WCHAR, 6, 0, 0, 0, INFO, ERR_TRUNCATED, 6, "a\\0~", 2},
    {"wideToBinaryBytes", W, "ab", WHOLE, 0, SQL_C_BINARY, 3, 0, 0, 0, INFO, ERR_TRUNCATED, 4, "61 00 62", 3},
};

// Runs one row on an exactly sized copy of its source, so that a read past
// the given length is an address error under the sanitizer. With a locale
// name the conversion itself runs under that locale (the checks do not).
void RunTextCase(const TextCase &c, const char *locale = nullptr) {
  // The buffer takes the larger of the row's length and the size of the C type. A fixed-size
  // target is written whole whatever length it is told, so a row with bufferLength 0 would
  // otherwise run into the guard behind the buffer.
  const int64_t fixed = CTypeOctetSize(c.cType);
  Guarded out(static_cast<size_t>(c.bufferLength > fixed ? c.bufferLength : fixed), kFill);
  // Preset with the marker, so that a row expecting NW proves that the conversion did not store a
  // length.
  int64_t octet = NW;
  int32_t slot = c.slotBefore;
  // No row expects a negative count, so -1 left here fails the check. The conversion must report a
  // count even when it returns an error.
  int64_t consumed = -1;
  SQLRETURN rc;
  if (!c.wide) {
    // An explicit length counts bytes of the literal, and the literal must hold at least that
    // many, as they are all copied on the next line.
    const size_t n = c.length == WHOLE ? strlen(c.text) : static_cast<size_t>(c.length);
    // Holds exactly n bytes and no terminator, so the conversion has to rely on the length alone.
    // For an empty text data() may be null, and the length 0 must keep the conversion from reading
    // through it.
    std::vector<char> source(c.text, c.text + n);
    const int64_t length = static_cast<int64_t>(n);
    // Switched as late as possible, because setlocale changes the whole process. The source is
    // already built at this point, so only the conversion sees the comma locale.
    if (locale != nullptr) setlocale(LC_ALL, locale);
    // A total of 0 in the row means that the source is complete, and the length is passed instead.
    // Only an empty text can therefore be run with a total of 0.
    rc = ConvertCHAR(source.data(), length, c.total != 0 ? c.total : length,
                     convtest::To(c.cType, out.data(), c.bufferLength, &octet, &slot, c.scale,
                                  c.precision),
                     &consumed);
  } else {
    // The row's length counts UTF-16 bytes, and half of it is used here as a number of UTF-8
    // bytes. Both count the same characters only for ASCII text, so wide rows with their own
    // length must be ASCII. Example: "129" with length 4 takes 2 bytes, "12", and the 9 never
    // reaches the source.
    const size_t n = c.length == WHOLE ? strlen(c.text) : static_cast<size_t>(c.length) / 2;
    // The string is built with an explicit count so that a NUL inside the text survives.
    // wideNulUnitEndsText needs this: its source is the three units 4, NUL and 2, and the
    // conversion must stop at the NUL by itself.
    std::vector<SQLWCHAR> source = getcoltest::Utf16(std::string(c.text, n));
    // Keeps the source at exactly the units the row asks for. For the ASCII rows this changes
    // nothing; a text that produced fewer units would be filled up with zero units.
    if (c.length != WHOLE) source.resize(static_cast<size_t>(c.length) / 2);
    // ConvertWCHAR takes its length in bytes, two per unit, unlike the WCharTo parsers tested
    // further down, which take a number of units.
    const int64_t length = static_cast<int64_t>(2 * source.size());
    if (locale != nullptr) setlocale(LC_ALL, locale);
    // As in the narrow branch, 0 stands for the length. For a wide piece going into SQL_C_CHAR the
    // UTF-8 length of the rest is not known, so wideToCharPieceHasNoTotal passes 20 and expects
    // SQL_NO_TOTAL instead of a number.
    rc = ConvertWCHAR(source.data(), length, c.total != 0 ? c.total : length,
                     convtest::To(c.cType, out.data(), c.bufferLength, &octet, &slot, c.scale,
                                  c.precision),
                     &consumed);
  }
  // Has to come before the checks: rendering a double under a comma locale could write "1234,5"
  // where the row expects "1234.5". It returns to "C", not to whatever locale was set before.
  if (locale != nullptr) setlocale(LC_ALL, "C");
  // The checks are EXPECT and not ASSERT, so one run of a failing row shows the result code, slot,
  // length and target together.
  EXPECT_EQ(rc, c.rc);
  EXPECT_EQ(slot, c.slot);
  EXPECT_EQ(octet, c.octetLength);
  // The whole buffer is compared, bytes behind the terminator included. "é€\0~" for a 7-byte
  // buffer thus also states that the seventh byte was not written.
  EXPECT_EQ(Render(out, c.cType), c.target);
  EXPECT_EQ(consumed, c.consumed);
  EXPECT_TRUE(out.GuardsIntact());
}

// GoogleTest builds a fresh fixture for each row. It carries no state, since RunTextCase sets up
// what a row needs.
class TextConvertTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextConvertTest, Converts) { RunTextCase(GetParam()); }

// The row's name becomes the last part of the test name and can be used in a filter. GoogleTest
// requires these names to be unique within the suite and made of letters, digits and underscores,
// so a row's name must not contain blanks or dashes.
INSTANTIATE_TEST_SUITE_P(Table, TextConvertTest, ::testing::ValuesIn(kTextCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Zoned date-time text (a time with a zone offset, as the back ends write
// TIME WITH TIME ZONE) into the date-time structures: moved to the local
// date-time of the process's zone, here Asia/Kolkata (+05:30, no daylight
// saving time). An offset that is malformed or beyond 18 hours is no
// date-time text (22018).
const TextCase kZonedCases[] = {
    {"stampEastOfUtc", N, "2020-07-01 10:30:00+05", WHOLE, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, 0, 0, OK, 0, 16, "2020-07-01 11:00:00 f0", 0},
    {"stampWestCrossesMidnight", N, "2020-07-01 23:00:00-03:30", WHOLE, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, 0, 0, OK, 0, 16, "2020-07-02 08:00:00 f0", 0},
    {"stampHsqldbOffsetKeepsFraction", N, "2020-07-01 10:30:00.25+5:00", WHOLE, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, 0, 0, OK, 0, 16, "2020-07-01 11:00:00 f250000000", 0},
    {"stampOffsetSeconds", N, "2020-07-01 00:00:00+05:53:28", WHOLE, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, 0, 0, OK, 0, 16, "2020-06-30 23:36:32 f0", 0},
    {"stampUtcLetter", N, "2020-12-31 20:00:00Z", WHOLE, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, 0, 0, OK, 0, 16, "2021-01-01 01:30:00 f0", 0},
    {"stampIntoDateWarns", N, "2020-07-01 10:30:00+05", WHOLE, 0, SQL_C_TYPE_DATE, 6, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 6, "2020-07-01", 0},
    {"timeEastOfUtc", N, "10:30:00+05", WHOLE, 0, SQL_C_TYPE_TIME, 6, 0, 0, 0, OK, 0, 6, "11:00:00", 0},
    {"timeWestCrossesMidnight", N, "23:00:00-03:30", WHOLE, 0, SQL_C_TYPE_TIME, 6, 0, 0, 0, OK, 0, 6, "08:00:00", 0},
    {"timeOwnZone", N, "10:30:00+05:30", WHOLE, 0, SQL_C_TIME, 6, 0, 0, 0, OK, 0, 6, "10:30:00", 0},
    {"timeFractionWarns", N, "10:30:00.5+05:30", WHOLE, 0, SQL_C_TYPE_TIME, 6, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 6, "10:30:00", 0},
    {"wideTimeUtcLetter", W, "10:30:00Z", WHOLE, 0, SQL_C_TYPE_TIME, 6, 0, 0, 0, OK, 0, 6, "16:00:00", 0},
    {"offsetBeyond18Hours", N, "10:30:00+19", WHOLE, 0, SQL_C_TYPE_TIME, 6, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"offsetMinute60", N, "10:30:00+05:60", WHOLE, 0, SQL_C_TYPE_TIME, 6, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"offsetWithoutHours", N, "10:30:00+", WHOLE, 0, SQL_C_TYPE_TIME, 6, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"offsetOneMinuteDigit", N, "10:30:00+05:3", WHOLE, 0, SQL_C_TYPE_TIME, 6, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
    {"offsetAfterDateOnly", N, "2020-07-01+05", WHOLE, 0, SQL_C_TYPE_DATE, 6, 0, 0, 0, ERR, ERR_ASSIGNMENT, NW, "~", 0},
};

// Sets the process's zone for one test and puts the old one back afterwards, so that other tests
// do not run in it. The rows go through UTC: 10:30:00+05 is 05:30 UTC and thus 11:00 at +05:30.
// With +05:53:28, midnight of July 1 is 18:06:32 UTC on June 30, which gives 23:36:32 on that
// earlier day.
class ZonedTextTest : public ::testing::TestWithParam<TextCase> {
 protected:
  void SetUp() override {
    const char *tz = getenv("TZ");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    saved_ = tz != nullptr ? tz : "";
    // Kept apart from the text, because an unset TZ and an empty one differ: unset selects the
    // system's default zone, while empty is commonly read as UTC.
    hadTz_ = tz != nullptr;
    // The last argument makes setenv replace an existing value; with 0 a TZ already set outside
    // would stay and the expected times would not match.
    setenv("TZ", "Asia/Kolkata", 1);
    // Makes the C library read TZ again. localtime_r, for one, is not required to do so by itself
    // and could go on using the previous zone.
    tzset();
  }
  // GoogleTest also runs this after a failed check, so the zone is restored even when a row does
  // not match.
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Needed in both cases, since changing or removing the variable alone does not update the zone
    // the library has loaded.
    tzset();
  }
  std::string saved_;
  bool hadTz_ = false;
};

// No locale name is passed, so only the zone differs from the plain table test. Time-only rows
// wrap at midnight without a date to carry: 23:00:00-03:30 is 02:30 UTC and becomes 08:00:00.
TEST_P(ZonedTextTest, MovesToTheProcessZone) { RunTextCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, ZonedTextTest, ::testing::ValuesIn(kZonedCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every row again with a comma as the process's decimal point: the parsers
// read the C notation whatever the locale. The locale comes from the build
// tree (LOCPATH) when the system has none with a comma.
TEST(TextConvertLocale, CommaDecimalPointChangesNothing) {
  // Two spellings of one locale are tried because systems list the encoding differently. Which of
  // them is found does not matter, as long as its decimal point is a comma.
  const char *const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
  const char *chosen = nullptr;
  for (const char *name : names)
    if (setlocale(LC_ALL, name) != nullptr && strcmp(localeconv()->decimal_point, ",") == 0) {
      // A successful setlocale in the condition has already put this locale into effect, and the
      // strtod check below relies on that.
      chosen = name;
      break;
    }
  // A name may have loaded without having a comma and still be active, so "C" is set again before
  // leaving. A system without such a locale skips the test instead of failing it.
  if (chosen == nullptr) {
    setlocale(LC_ALL, "C");
    GTEST_SKIP() << "no locale with a comma as decimal point";
  }
  // Under a point locale strtod would stop at the comma and return 1. Without this check the loop
  // could pass without ever testing the comma.
  ASSERT_EQ(strtod("1,5", nullptr), 1.5);  // the locale is in effect
  // From here on RunTextCase switches by itself, only around the conversion, so that building the
  // sources and checking the results stay in "C".
  setlocale(LC_ALL, "C");
  for (const TextCase &c : kTextCases) {
    // The rows share a single test here, so a failure would not show which row it belongs to
    // without this name.
    SCOPED_TRACE(c.name);
    RunTextCase(c, chosen);
  }
}

// ---------------------------------------------------------------------------
// The parsers on their own.

TEST(CharToNumber, WritesSlotOnlyOnFailure) {
  int64_t value = -1;
  // A start value that none of the results checked here uses, so that a success which wrote to the
  // slot, even a 0, would be noticed.
  int32_t slot = 19;
  EXPECT_EQ(CharToNumber("7", 1, 0, 9, &value, &slot), SQL_SUCCESS);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(slot, 19);
  // 10 fits the 64-bit value easily; it fails only because it is above the limit of 9 that the
  // caller passed. The same parser can thus serve integer types of different widths.
  EXPECT_EQ(CharToNumber("10", 2, 0, 9, &value, &slot), SQL_ERROR);
  EXPECT_EQ(slot, 58);
  EXPECT_EQ(value, 7);  // untouched on failure
}

// The result is a raw 64-bit pattern that the caller reads as signed or unsigned according to the
// limits it passed. The smallest signed value is the critical case: its magnitude 2^63 is one more
// than INT64_MAX, so it must not be built as a positive signed number first.
TEST(CharToNumber64, KeepsNegativeLimitAsMagnitude) {
  uint64_t bits = 0;
  int32_t slot = 0;
  EXPECT_EQ(CharToNumber64("-9223372036854775808", 20, INT64_MIN, INT64_MAX, &bits, &slot),
            SQL_SUCCESS);
  // 2^63 as an unsigned number and INT64_MIN in two's complement are this same pattern.
  EXPECT_EQ(bits, 0x8000000000000000ull);
  // The upper limit here does not fit a signed 64-bit integer, so the parser has to compare
  // positive values as unsigned.
  EXPECT_EQ(CharToNumber64("18446744073709551615", 20, 0, UINT64_MAX, &bits, &slot), SQL_SUCCESS);
  EXPECT_EQ(bits, UINT64_MAX);
  EXPECT_EQ(slot, 0);
}

// The wide parsers work on a copy of their text, and an allocation failure has to come back as an
// error in the slot. The second call with the same arguments succeeds, which shows that the first
// one failed for lack of memory and not because of the text.
TEST(WideParsers, NoMemoryForTheCopyIsS1001) {
  const SQLWCHAR text[] = {u'4', u'2'};
  int64_t value = 0;
  int32_t slot = 0;
  heap_FailAt(1);
  EXPECT_EQ(WCharToNumber(text, 2, 0, 100, &value, &slot), SQL_ERROR);
  // Switched off right after the one call under test, so that the repeated call below gets its
  // memory.
  heap_FailAt(0);
  EXPECT_EQ(slot, 16);
  // Cleared so that the code of the failed call is not carried into the next one.
  slot = 0;
  EXPECT_EQ(WCharToNumber(text, 2, 0, 100, &value, &slot), SQL_SUCCESS);
  EXPECT_EQ(value, 42);
}

// Calls the wide parsers directly, with lengths in units. Each input needs more than plain digits
// to be read correctly: a currency sign and a comma, a value beyond the signed range, and a
// fraction to cut.
TEST(WideParsers, ReadTheirCharacters) {
  const std::vector<SQLWCHAR> decimal = getcoltest::Utf16("$1,234.5");
  double d = 0;
  int32_t slot = 0;
  EXPECT_EQ(WCharToDecimal(decimal.data(), static_cast<int64_t>(decimal.size()), &d, &slot),
            SQL_SUCCESS);
  EXPECT_EQ(d, 1234.5);
  // The magnitude 2^64 - 1 fits 64 unsigned bits, but the negative value is far below INT64_MIN.
  // Wrapped to 64 bits it would become 1, so the range has to be checked before the sign is
  // applied.
  const std::vector<SQLWCHAR> big = getcoltest::Utf16("-18446744073709551615");
  uint64_t bits = 0;
  EXPECT_EQ(WCharToNumber64(big.data(), static_cast<int64_t>(big.size()), INT64_MIN, INT64_MAX,
                            &bits, &slot),
            SQL_ERROR);
  EXPECT_EQ(slot, 58);
  const std::vector<SQLWCHAR> numeric = getcoltest::Utf16("12.345");
  SQL_NUMERIC_STRUCT n;
  // Removes the 58 left by the parser above, so that the 104 checked below can only come from this
  // call.
  slot = 0;
  // Scale 2 comes before precision 5 in the argument list. 12.345 is cut to 12.34, not rounded,
  // and stored as 1234, which gives the warning instead of a plain success.
  EXPECT_EQ(WCharToNumeric(numeric.data(), static_cast<int64_t>(numeric.size()), &n, 2, 5, &slot),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(convtest::RenderNumeric(n), "p5 s2 +1234");
  EXPECT_EQ(slot, 104);
}

// Two failures at different stages: "1x5" breaks off after a valid digit, and 60 nines are valid
// text that is too large. In neither case may a part of the result have been stored.
TEST(CharToNumeric, FailureLeavesStructureUntouched) {
  SQL_NUMERIC_STRUCT n;
  // A known pattern in the whole structure, precision, scale and sign included, so that a single
  // changed byte shows up in the loop at the end.
  memset(&n, 0x5A, sizeof n);
  int32_t slot = 0;
  EXPECT_EQ(CharToNumeric("1x5", 3, &n, 0, 10, &slot), SQL_ERROR);
  EXPECT_EQ(CharToNumeric(kNines60.data(), 60, &n, 0, 60, &slot), SQL_ERROR);
  for (size_t i = 0; i < sizeof n; i++) EXPECT_EQ(reinterpret_cast<unsigned char *>(&n)[i], 0x5A);
}

// A text and the precision that CountNumericPrecision must find in it, the count a numeric target
// receives when the caller gives no precision.
struct CountCase {
  const char *name;
  const char *text;
  int32_t precision;
};
void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }
// Without an exponent the digits count as written, leading and trailing zeros included: "-012.340"
// has 6. With an exponent the plain form counts: 1.5E3 is 1500 and gives 4, 15E-3 has three
// decimals, 015, and gives 3. The count is held at 38, and a text without digits gives 0.
const CountCase kCountCases[] = {
    {"everyDigit", "-012.340", 6},
    {"plainExponentForm", "1.5E3", 4},
    {"negativeExponentForm", "15E-3", 3},
    {"heldAt38", "0.0000000000000000000000000000000000000000000001", 38},
    {"noDigits", "abc", 0},
};
class CountNumericPrecisionTest : public ::testing::TestWithParam<CountCase> {};
TEST_P(CountNumericPrecisionTest, Counts) {
  const CountCase &c = GetParam();
  // The length leaves out the terminator, as the parsers expect it.
  EXPECT_EQ(CountNumericPrecision(c.text, static_cast<int64_t>(strlen(c.text))), c.precision);
}
INSTANTIATE_TEST_SUITE_P(Table, CountNumericPrecisionTest, ::testing::ValuesIn(kCountCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Trace lines: the texts are shown within their length.
class TextTraceTest : public ::testing::Test {
 protected:
  // As trace_ is a member, it is constructed before SetUp runs. If tracing cannot be turned on,
  // the fatal assertion makes GoogleTest skip the test body, which would otherwise compare an
  // empty trace.
  void SetUp() override { ASSERT_TRUE(TRC_On()); }
  // The lines written between the header and the footer.
  std::string Body() { return LinesStartingWith(trace_.Finish(), {"Convert", "CharTo"}); }
  TraceFile trace_;
};

// Runs several conversions on the same four digits with lengths 2, 3, 4 and 1. A trace call that
// printed the text without its length would show further digits or read past the array.
TEST_F(TextTraceTest, EachStepWritesItsLineWithinTheLength) {
  const char digits[] = {'1', '2', '3', '4'};  // no terminator
  // Shared by all calls and large enough for the largest target used, the 19 bytes of the numeric.
  // The converted values are not checked; only the trace counts here.
  unsigned char target[32];
  int64_t octet = 0;
  int32_t slot = 0;
  (void)ConvertCHAR(digits, 2, 2, convtest::To(SQL_C_LONG, target, 4, &octet, &slot));
  (void)ConvertCHAR(digits, 3, 3, convtest::To(SQL_C_UBIGINT, target, 8, &octet, &slot));
  (void)ConvertCHAR(digits, 4, 4, convtest::To(SQL_C_DOUBLE, target, 8, &octet, &slot));
  (void)ConvertCHAR(digits, 1, 1, convtest::To(SQL_C_NUMERIC, target, 19, &octet, &slot));
  // The length 2 passed below is one unit. A copy from text to text needs no number parser, so
  // this call adds a single line to the trace.
  const SQLWCHAR wide[] = {u'5'};
  (void)ConvertWCHAR(wide, 2, 2, convtest::To(SQL_C_CHAR, target, 10, &octet, &slot));
  // The number in parentheses is the length of the target buffer, not of the source. SQL_C_LONG
  // goes through CharToNumber and SQL_C_UBIGINT through CharToNumber64. Comparing the text as a
  // whole also fixes the order of the lines: the conversion first, then its parser.
  EXPECT_EQ(Body(),
            "ConvertCHAR: retBufferLength(4) to SQL_C_LONG\n"
            "CharToNumber: 12\n"
            "ConvertCHAR: retBufferLength(8) to SQL_C_UBIGINT\n"
            "CharToNumber64: 123\n"
            "ConvertCHAR: retBufferLength(8) to SQL_C_DOUBLE\n"
            "CharToDecimal: 1234\n"
            "ConvertCHAR: retBufferLength(19) to SQL_C_NUMERIC\n"
            "CharToNumeric: 1\n"
            "ConvertWCHAR: retBufferLength(10) to SQL_C_CHAR\n");
}

}  // namespace
